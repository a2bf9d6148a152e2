// SPDX-License-Identifier: Apache-2.0
// gettext set-up for qltab.
#include "qltab/i18n.h"

#include <iconv.h>
#include <langinfo.h>
#include <libintl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#if !defined(QLTAB_INSTALLED_LOCALEDIR) || !defined(QLTAB_LOCALEDIR_FROM_BINDIR)
#error "QLTAB_INSTALLED_LOCALEDIR and QLTAB_LOCALEDIR_FROM_BINDIR are set by qltab/CMakeLists.txt"
#endif

namespace qltab::i18n {

namespace {
bool ready = false;
bool due = false; // SetUpDue was called
} // namespace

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

bool Init() {
    ready = true;
    const bool locale_set = std::setlocale(LC_ALL, "") != nullptr;
    bindtextdomain(TEXT_DOMAIN, LocaleDir());
    bind_textdomain_codeset(TEXT_DOMAIN, "UTF-8"); // each message converted whole at its output
    textdomain(TEXT_DOMAIN);
    return locale_set;
}

namespace {

bool NonEmpty(const char* value) {
    return value != nullptr && *value != '\0';
}

bool IsC(const char* name) {
    return std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0 || std::strcmp(name, "C.UTF-8") == 0 ||
           std::strcmp(name, "C.utf8") == 0;
}

// Every category of the environment's locale is C (C, POSIX, or C in UTF-8),
// with no LANGUAGE list and no LOCPATH: the messages are the English texts
// and pass as they are (ToLocale), the system's error texts too, whether the
// locale is set up or not; so none is loaded for them.
bool PlainC() {
    if (NonEmpty(std::getenv("LANGUAGE")) || NonEmpty(std::getenv("LOCPATH"))) return false;
    static constexpr const char* CATEGORIES[] = {"LC_CTYPE",    "LC_NUMERIC",   "LC_TIME",        "LC_COLLATE",
                                                 "LC_MONETARY", "LC_MESSAGES",  "LC_PAPER",       "LC_NAME",
                                                 "LC_ADDRESS",  "LC_TELEPHONE", "LC_MEASUREMENT", "LC_IDENTIFICATION"};
    const char* all = std::getenv("LC_ALL");
    if (NonEmpty(all)) return IsC(all);
    const char* lang = std::getenv("LANG");
    for (const char* category : CATEGORIES) {
        const char* value = std::getenv(category);
        if (!NonEmpty(value)) value = NonEmpty(lang) ? lang : "C";
        if (!IsC(value)) return false;
    }
    return true;
}

} // namespace

void Prepare() {
    if (ready) return;
    if (PlainC()) {
        ready = true; // the C locale the program starts in is the one asked for
        return;
    }
    Init();
}

void SetUpDue() {
    due = true;
}

void PrepareIfDue() {
    if (due) Prepare();
}

std::string ToLocale(std::string_view utf8) {
    Prepare();
    const std::string codeset = nl_langinfo(CODESET);
    if (codeset == "UTF-8" || codeset == "ANSI_X3.4-1968" || codeset.empty()) return std::string(utf8);
    iconv_t cd = iconv_open(codeset.c_str(), "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(utf8);
    std::string out;
    out.resize(utf8.size() * 2 + 8);
    char* in = const_cast<char*>(utf8.data());
    std::size_t in_left = utf8.size();
    char* o = out.data();
    std::size_t out_left = out.size();
    while (in_left > 0) {
        if (iconv(cd, &in, &in_left, &o, &out_left) != static_cast<std::size_t>(-1)) break;
        if (errno == E2BIG) {
            const std::size_t used = static_cast<std::size_t>(o - out.data());
            out.resize(out.size() * 2);
            o = out.data() + used;
            out_left = out.size() - used;
            continue;
        }
        // A character the code set lacks, or bytes that are no UTF-8: one '?' for it.
        if (out_left == 0) continue;
        *o++ = '?';
        --out_left;
        std::size_t skip = 1;
        while (skip < in_left && (static_cast<unsigned char>(in[skip]) & 0xC0) == 0x80) ++skip;
        in += skip;
        in_left -= skip;
    }
    out.resize(static_cast<std::size_t>(o - out.data()));
    iconv_close(cd);
    return out;
}

std::optional<std::string> FromLocale(std::string_view text) {
    Prepare();
    const std::string codeset = nl_langinfo(CODESET);
    if (codeset == "UTF-8" || codeset == "ANSI_X3.4-1968" || codeset.empty()) return std::string(text);
    iconv_t cd = iconv_open("UTF-8", codeset.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(text);
    std::string out(text.size() * 4 + 8, '\0');
    char* in = const_cast<char*>(text.data());
    std::size_t in_left = text.size();
    char* o = out.data();
    std::size_t out_left = out.size();
    const bool done = iconv(cd, &in, &in_left, &o, &out_left) != static_cast<std::size_t>(-1) && in_left == 0;
    iconv_close(cd);
    if (!done) return std::nullopt;
    out.resize(static_cast<std::size_t>(o - out.data()));
    return out;
}

const char* Translate(const char* msgid) {
    Prepare(); // the locale is set up by the first message
    return dgettext(TEXT_DOMAIN, msgid);
}

} // namespace qltab::i18n
