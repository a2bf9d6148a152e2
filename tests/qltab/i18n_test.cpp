// SPDX-License-Identifier: Apache-2.0
// qltab's messages come out translated from the build tree's catalogues:
// LANGUAGE chooses, LC_ALL=C.UTF-8 lets gettext translate, QLTAB_LOCALEDIR
// points at build/share/locale.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "qltab/i18n.h"
#include "tests/support/environment.h"

namespace {

// gtest builds a fresh fixture for each test, so locale_ is constructed before SetUp and destroyed
// after TearDown, outside the changes both make to the process.
class QltabMessages : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) {
            GTEST_SKIP() << "the C.UTF-8 locale is missing (apt-get install locales)";
        }
        setenv("LC_ALL", "C.UTF-8", 1);
        setenv("QLTAB_LOCALEDIR", QLTAB_BUILD_LOCALEDIR, 1);
    }
    // gtest calls this after a skipped SetUp too; unsetting a variable that was never set does no
    // harm. The variables are removed, not put back to earlier values.
    void TearDown() override {
        unsetenv("LANGUAGE");
        unsetenv("QLTAB_LOCALEDIR");
        unsetenv("LC_ALL");
    }
    const qltest::LocaleGuard locale_; // SetUp changes it
};

TEST_F(QltabMessages, TranslatedUnderLanguage) {
    struct Case {
        const char* language;
        const char* msgid;
        const char* want;
    };
    const Case cases[] = {
        {"zh_TW", "is a directory", "是目錄"},
        {"zh_TW", "cannot open", "無法開啟"},
        {"zh_CN", "cannot open", "无法打开"},
        {"zh_CN", "{1} given more than once", "{1} 指定了不止一次"},
        {"en", "cannot open", "cannot open"}, // no catalogue: English
        {"zh_TW", "a message with no translation", "a message with no translation"},
    };
    for (const Case& c : cases) {
        setenv("LANGUAGE", c.language, 1);
        // Init runs again after each change of LANGUAGE, because the cases share one process and
        // the language changes between them.
        EXPECT_TRUE(qltab::i18n::Init());
        EXPECT_STREQ(_(c.msgid), c.want) << c.language << ": " << c.msgid;
    }
}

TEST_F(QltabMessages, LocaleDirectoryFromTheEnvironmentOrTheInstall) {
    EXPECT_STREQ(qltab::i18n::LocaleDir(), QLTAB_BUILD_LOCALEDIR);
    // An empty value counts as no value: LocaleDir must then give another directory, of which only
    // the leading slash is checked.
    setenv("QLTAB_LOCALEDIR", "", 1);
    EXPECT_STRNE(qltab::i18n::LocaleDir(), QLTAB_BUILD_LOCALEDIR);
    EXPECT_EQ(std::string(qltab::i18n::LocaleDir()).substr(0, 1), "/");
}

} // namespace
