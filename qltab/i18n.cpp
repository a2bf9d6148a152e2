// SPDX-License-Identifier: Apache-2.0
// gettext set-up for qltab.
#include "qltab/i18n.h"

#include <libintl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <string>


#if !defined(QLTAB_INSTALLED_LOCALEDIR) || !defined(QLTAB_LOCALEDIR_FROM_BINDIR)
#error "QLTAB_INSTALLED_LOCALEDIR and QLTAB_LOCALEDIR_FROM_BINDIR are set by qltab/CMakeLists.txt"
#endif

namespace qltab::i18n {

const char* LocaleDir() {
    const char* dir = std::getenv("QLTAB_LOCALEDIR");
    if (dir != nullptr && *dir != '\0') return dir;
    // Where the install put the catalogues beside the program (its prefix
    // may be another than the configured one: cmake --install --prefix).
    static const std::string found = [] {
        char exe[4096];
        const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        if (n > 0) {
            const std::string path(exe, static_cast<std::size_t>(n));
            const std::string candidate = path.substr(0, path.rfind('/') + 1) + QLTAB_LOCALEDIR_FROM_BINDIR;
            struct stat st {};
            if (stat(candidate.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return candidate;
        }
        return std::string(QLTAB_INSTALLED_LOCALEDIR);
    }();
    return found.c_str();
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
