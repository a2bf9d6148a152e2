// SPDX-License-Identifier: Apache-2.0
// qlemu: the control of the emulated resident system (load, unload, status).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/resident_calls.h"
#include "quilan/state.h"

namespace {

// Runs one command on an emulated resident whose state is kept in the file that quilan::StatePath
// names. The entry point turns argv into string views, picks the command by its first word and
// hands the remaining words on. Loading gathers the options into one settings object and stores it
// only after each option has parsed and quilan::CheckSettings has raised nothing, so a bad command
// line leaves the stored state alone. Refusals go through one helper that prints a line on stderr
// and yields exit status 1, which the callers return directly.
constexpr const char* HELP = "usage: qlemu load [options]\n"
                             "       qlemu unload\n"
                             "       qlemu status\n"
                             "       qlemu --help\n"
                             "       qlemu --version\n"
                             "\n"
                             "Controls the emulated resident Chinese system. Its state is the file\n"
                             "$QL_RESIDENT, else $XDG_RUNTIME_DIR/quilan/resident (an absolute directory\n"
                             "of the user's own with mode 0700), else $XDG_STATE_HOME/quilan/resident or\n"
                             "~/.local/state/quilan/resident, else (no home directory)\n"
                             "/tmp/quilan-$UID/resident; the first use of the resident creates it loaded\n"
                             "with the defaults.\n"
                             "\n"
                             "load      resets every setting to its default, applies the options and\n"
                             "          marks the resident loaded (the hotkey lists get the default keys)\n"
                             "unload    marks the resident absent; its settings stay for the next load\n"
                             "status    shows every setting and both hotkey lists\n"
                             "--version prints the version of the package\n"
                             "\n"
                             "options of load (defaults in brackets), as --opt VALUE or --opt=VALUE:\n"
                             "  --language N     message language 0-15 (0 Big5, 1 GB, 2 blank) [0]\n"
                             "  --high N         code-set setting high (display), 0-15 [0]\n"
                             "  --low N          code-set setting low, 0-15 [0]\n"
                             "  --available L    code sets that convert: a list like 0,11,13, or none;\n"
                             "                   tables exist for 0, 11 and 13; 14 always converts [0,11,13]\n"
                             "  --version HEX    version word returned by AH=91h; not 0000 or 9100 [1F00]\n"
                             "  --status HEX     status byte at offset 0080h (bit 0: ask for Chinese mode) [00]\n"
                             "  --no-hotkeys     no hotkey tables (the descriptor offset at 03BEh is 0)\n"
                             "  --list1 N        words in hotkey list 1, 0-20 [15]\n"
                             "  --list2 N        words in hotkey list 2, 0-20 [8]\n";

// Writes value only on success, so a caller's variable keeps its old content after a refusal. The
// limit of 8 characters keeps the text within 32 bits even in base 16, and it counts a closing h
// too.
bool ParseNumber(std::string_view text, int base, unsigned long max, unsigned long& value) {
    if (text.empty() || text.size() > 8) {
        return false;
    }
    std::string s(text);
    // A hexadecimal number may end in h: "1F00h" is read as 1F00. A lone "h" keeps its letter and
    // is then refused as having no digits.
    if (base == 16 && s.size() > 1 && (s.back() == 'h' || s.back() == 'H')) {
        s.pop_back();
    }
    char* end = nullptr;
    // strtoul sets errno on overflow but does not clear it on success, so an old value would make
    // a good number fail.
    errno = 0;
    const unsigned long v = std::strtoul(s.c_str(), &end, base);
    // strtoul accepts a sign and wraps negatives, so a leading sign is refused here. The end
    // pointer must have moved and must stand on the terminator, which refuses "abc" as well as
    // "12x".
    if (end == s.c_str() || *end != '\0' || errno != 0 || s[0] == '-' || s[0] == '+' || v > max) {
        return false;
    }
    value = v;
    return true;
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "qlemu: %s\n", message.c_str());
    return 1;
}

// Bit n of the mask stands for code set n: "0,11,13" gives 0001h + 0800h + 2000h = 2801h. On
// failure the mask may hold the part of the list already read, so the caller must drop it, as Load
// does by returning.
bool ParseCodeSets(std::string_view text, uint16_t& mask) {
    mask = 0;
    if (text == "none") {
        return true;
    }
    std::size_t start = 0;
    // The test includes start == size so that a trailing comma is seen: after "0," start is 2, the
    // item is empty and ParseNumber refuses it. An empty text is refused the same way.
    while (start <= text.size()) {
        const std::size_t comma = text.find(',', start);
        const std::string_view item =
            text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        unsigned long n = 0;
        if (!ParseNumber(item, 10, 15, n)) {
            return false;
        }
        // A repeated number sets the same bit again, so "0,0" means the same as "0".
        mask = static_cast<uint16_t>(mask | (1u << n));
        if (comma == std::string_view::npos) {
            break;
        }
        start = comma + 1;
    }
    return true;
}

// Begins with default settings rather than the stored ones, so an option that is not given falls
// back to its default. When an option is repeated, the last value wins.
int Load(const std::vector<std::string_view>& args) {
    quilan::Settings s;
    for (std::size_t i = 0; i < args.size(); ++i) {
        // --opt=value is --opt value.
        std::string_view opt = args[i];
        std::string_view inline_value;
        bool has_inline = false;
        // Splits at the first '=' only: "--high=3" becomes "--high" and "3". The flag is needed
        // beside the value because "--high=" has an empty inline value, which must be refused and
        // not replaced by the next argument.
        if (const std::size_t eq = opt.find('='); opt.starts_with("--") && eq != std::string_view::npos) {
            inline_value = opt.substr(eq + 1);
            opt = opt.substr(0, eq);
            has_inline = true;
        }
        if (opt == "--no-hotkeys") {
            if (has_inline) {
                return Fail("option --no-hotkeys takes no value");
            }
            s.hotkeys = false;
            continue;
        }
        // A new option with a value must be added here and to the chain below, whose last branch
        // takes whatever is left as one of the two list options.
        const bool takes_value = opt == "--language" || opt == "--high" || opt == "--low" || opt == "--available" ||
                                 opt == "--version" || opt == "--status" || opt == "--list1" || opt == "--list2";
        if (!takes_value) {
            return Fail("unknown option '" + std::string(opt) + "' (see qlemu --help)");
        }
        // Tested after the name, so an unknown option at the end of the line is reported as
        // unknown and not as lacking a value.
        if (!has_inline && i + 1 >= args.size()) {
            return Fail("option " + std::string(opt) + " needs a value");
        }
        // The next argument is consumed whatever it looks like: in "--high --low" the text "--low"
        // becomes the value, and ParseNumber then refuses it.
        const std::string_view value = has_inline ? inline_value : args[++i];
        unsigned long n = 0;
        const auto bad = [&](const char* what) {
            return Fail("bad value '" + std::string(value) + "' for " + std::string(opt) + ": " + what);
        };
        if (opt == "--language") {
            if (!ParseNumber(value, 10, 15, n)) {
                return bad("a language is 0 to 15");
            }
            s.language = static_cast<uint8_t>(n);
        } else if (opt == "--high" || opt == "--low") {
            if (!ParseNumber(value, 10, 15, n)) {
                return bad("a code set is 0 to 15");
            }
            (opt == "--high" ? s.code_set_high : s.code_set_low) = static_cast<uint8_t>(n);
        } else if (opt == "--available") {
            if (!ParseCodeSets(value, s.available)) {
                return bad("a list of code sets 0 to 15 such as 0,11,13, or none");
            }
        } else if (opt == "--version") {
            if (!ParseNumber(value, 16, 0xFFFF, n)) {
                return bad("a version word is 4 hexadecimal digits");
            }
            // Both words lie within the 16-bit range that the parse accepts, so they need a test
            // of their own.
            if (n == 0x0000 || n == protocol::INFO) {
                return bad("the programs would read this version word as an absent resident");
            }
            s.version = static_cast<uint16_t>(n);
        } else if (opt == "--status") {
            if (!ParseNumber(value, 16, 0xFF, n)) {
                return bad("a status byte is 2 hexadecimal digits");
            }
            s.status_byte = static_cast<uint8_t>(n);
        } else {
            // The limit comes from LIST_ROOM, but the message and the help text spell out 20, so
            // all three must change together.
            if (!ParseNumber(value, 10, quilan::area::LIST_ROOM, n)) {
                return bad("a hotkey list holds 0 to 20 words");
            }
            (opt == "--list1" ? s.list1_count : s.list2_count) = static_cast<uint16_t>(n);
        }
    }
    // Judges the finished settings as a whole, so the order of the options does not matter. An
    // empty string means no objection.
    if (const std::string why = quilan::CheckSettings(s); !why.empty()) {
        return Fail(why);
    }
    std::string error;
    const std::string path = quilan::StatePath();
    if (!quilan::LoadResident(path, s, error)) {
        return Fail(quilan::RefusalMessage(path, error));
    }
    return 0;
}

int Unload() {
    std::string error;
    const std::string path = quilan::StatePath();
    if (!quilan::UnloadResident(path, error)) {
        return Fail(quilan::RefusalMessage(path, error));
    }
    return 0;
}

int Status() {
    std::string error;
    const std::string path = quilan::StatePath();
    quilan::Status status;
    if (!quilan::ReadStatus(path, status, error)) {
        return Fail(quilan::RefusalMessage(path, error));
    }
    const std::string text = quilan::FormatStatus(status);
    std::fwrite(text.data(), 1, text.size(), stdout);
    // Buffered output may fail only when it is flushed, for instance on a full disk, so the exit
    // status is taken from the flush.
    return std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    // The views point into argv, which lasts for the whole run, so they can be passed on without
    // copying the text.
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    // A missing command is an error, so the help goes to stderr with status 1; when asked for, it
    // goes to stdout with status 0.
    if (args.empty()) {
        std::fputs(HELP, stderr);
        return 1;
    }
    const std::string_view command = args[0];
    const std::vector<std::string_view> rest(args.begin() + 1, args.end());
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(HELP, stdout);
        return 0;
    }
    // This is the command in first place. After "load" the same word is an option that sets the
    // resident's version word.
    if (command == "--version") {
        if (!rest.empty()) {
            return Fail("--version takes no options (see qlemu --help)");
        }
        std::printf("qlemu (quilan-tools) %s\n", QL_PACKAGE_VERSION);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (command == "load") {
        return Load(rest);
    }
    // Surplus words are refused before the command runs, so "unload x" changes nothing. "load" has
    // already been dealt with because it does take options.
    if ((command == "unload" || command == "status") && !rest.empty()) {
        return Fail(std::string(command) + " takes no options (see qlemu --help)");
    }
    if (command == "unload") {
        return Unload();
    }
    if (command == "status") {
        return Status();
    }
    return Fail("unknown command '" + std::string(command) + "' (see qlemu --help)");
}
