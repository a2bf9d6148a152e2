// SPDX-License-Identifier: Apache-2.0
// gettext set-up for qltab.
#include "qltab/i18n.h"

#include <libintl.h>

#include <clocale>
#include <cstdlib>

#ifndef QLTAB_INSTALLED_LOCALEDIR
#error "QLTAB_INSTALLED_LOCALEDIR is set by qltab/CMakeLists.txt"
#endif

namespace qltab::i18n {

const char* LocaleDir() {
    const char* dir = std::getenv("QLTAB_LOCALEDIR");
    return dir != nullptr && *dir != '\0' ? dir : QLTAB_INSTALLED_LOCALEDIR;
}

namespace {
bool ready = false;
}

bool Init() {
    ready = true;
    const bool locale_set = std::setlocale(LC_ALL, "") != nullptr;
    bindtextdomain(TEXT_DOMAIN, LocaleDir());
    textdomain(TEXT_DOMAIN);
    return locale_set;
}

const char* Translate(const char* msgid) {
    if (!ready) {
        Init(); // the locale is set up by the first message
    }
    return dgettext(TEXT_DOMAIN, msgid);
}

} // namespace qltab::i18n
