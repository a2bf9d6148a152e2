// SPDX-License-Identifier: Apache-2.0
#include "qltab/options.h"

#include <getopt.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "qltab/i18n.h"
#include "qltab/status.h"
#include "qltab/tr.h"

namespace qltab {

namespace {

// Turns the command line into an Options, or ends the run with help, the version or a usage error.
// ParseOptions takes the first word as the command, derives from it the set of options it may
// have, and lets getopt_long walk the rest. Each option found is first checked against that set
// and only then has its value checked and stored. The words left over become the arguments, whose
// number is not checked here. An exit status comes back when there is nothing more to do, and
// nullopt when the command should run.
constexpr const char* VERSION_TEXT = "qltab (quilan-tools) 1.0.0";

// N_ only marks the text for the catalogues, since a constant cannot be translated when it is
// defined; Tr does that where it is printed. It is one message, so a change to any line of it
// changes the whole text the translators work from. It is printed as an argument of "%s", not as a
// format.
constexpr const char* USAGE = N_("Usage: qltab COMMAND [OPTION]... ARGUMENT...\n"
                                 "Convert the association tables of the input system to editable text and back.\n"
                                 "\n"
                                 "Commands:\n"
                                 "  export TABLE... [-o FILE|DIR|-]  the text of each table (standard output\n"
                                 "                                   for one table without -o; a directory\n"
                                 "                                   gets NAME.txt for each NAME.tab)\n"
                                 "  build TEXT... -o TABLE|DIR       a new table from texts of one table type\n"
                                 "                                   (a directory gets NAME.tab for each\n"
                                 "                                   NAME.txt)\n"
                                 "  merge TEXT... TABLE              the texts merged into an existing table\n"
                                 "  check FILE...                    tables and texts checked, nothing written\n"
                                 "  info TABLE...                    type, code set, records, entries, bytes and\n"
                                 "                                   the use of the three blocks (--json)\n"
                                 "  diff A B                         two tables, or a table and a text, compared\n"
                                 "                                   by key (--round-trip TABLE: against its\n"
                                 "                                   own UTF-8 text)\n"
                                 "  lookup TABLE CHARACTER           the entries of every record of a key, in\n"
                                 "                                   the order offered\n"
                                 "  import LIST... --type=0|1 --code-set=0|11|13 -o TABLE\n"
                                 "                                   a new table from phrase lists (PHRASE or\n"
                                 "                                   PHRASE WEIGHT lines, rime dictionaries;\n"
                                 "                                   .gz and .bz2 read as they are)\n"
                                 "\n"
                                 "Options:\n"
                                 "  -o, --output=PATH      the target (- for standard output)\n"
                                 "      --encoding=NAME    utf-8, big5, gb2312 or euc-kr (export: of the text\n"
                                 "                         written, UTF-8 by default; build, merge: of the texts\n"
                                 "                         read, detected by default; import: of the lists,\n"
                                 "                         UTF-8 by default)\n"
                                 "      --legacy           export exactly as lexvan does: the legacy code set,\n"
                                 "                         CR LF line ends, the /IC header and 1Ah at the end\n"
                                 "      --force            replace an existing table (build, import), or replace\n"
                                 "                         an edited text or write a text over a table (export)\n"
                                 "      --strict           fail where a line or an entry would be left out\n"
                                 "      --json             info: one JSON array of the tables\n"
                                 "      --round-trip       diff: what a UTF-8 text of the table would change\n"
                                 "      --format=FORMAT    export: text (the table's text, by default) or phrases\n"
                                 "                         (PHRASE<TAB>WEIGHT lines for ibus-table and rime; a\n"
                                 "                         directory gets NAME.phrases.txt)\n"
                                 "      --type=0|1         import: a characters (0) or a phrases (1) table\n"
                                 "      --code-set=N       import: 0 (Big5), 11 (EUC-KR) or 13 (GB 2312)\n"
                                 "      --fit              import: the entries of highest weight that fit, where\n"
                                 "                         the lists need more room than a table has\n"
                                 "      --per-key=N        import: at most N entries a key\n"
                                 "      --report=FILE      import: every phrase left out, and why\n"
                                 "  -h, --help             this help, then exit\n"
                                 "      --version          the version, then exit\n"
                                 "\n"
                                 "Exit status: 0 all converted; 1 failure, nothing written; 2 written, but\n"
                                 "some lines or entries were left out (each named on standard error).\n"
                                 "diff: 0 the same, 1 different, 2 trouble. lookup: 0 found, 1 no record for\n"
                                 "the key, 2 trouble.\n");

} // namespace

// A returned value is the exit status, with whatever had to be said already printed; o may then be
// filled only in part. nullopt means that o is complete.
std::optional<int> ParseOptions(int argc, char** argv, Options& o) {
    // Without this test argv[1] would be the null pointer that ends argv, and no string can be
    // made from it.
    if (argc < 2) {
        Print(stderr, "qltab: %s\n%s\n", Tr("no command given"), Tr("Try 'qltab --help' for more information."));
        return EXIT_FAILED;
    }
    const std::string first = argv[1];
    // Before a command these words must match exactly. After one they go through getopt_long,
    // which also takes unambiguous abbreviations such as --vers.
    if (first == "--help" || first == "-h") {
        Print(stdout, "%s", Tr(USAGE));
        return EXIT_DONE;
    }
    if (first == "--version") {
        std::printf("%s\n", VERSION_TEXT);
        return EXIT_DONE;
    }
    o.command = first;
    // A new command needs its name here and a row in takes below; without that row it would be
    // left with no options, as lookup is.
    const bool known = o.command == "export" || o.command == "build" || o.command == "merge" || o.command == "check" ||
                       o.command == "info" || o.command == "diff" || o.command == "lookup" || o.command == "import";
    if (!known) {
        Print(stderr, "qltab: %s: '%s'\n%s\n", Tr("unknown command"), first.c_str(),
              Tr("Try 'qltab --help' for more information."));
        return EXIT_FAILED;
    }

    enum {
        // Starting at 256 keeps these values clear of the characters getopt_long returns itself:
        // 'o', 'h', ':' and '?'.
        OPT_ENCODING = 256,
        OPT_LEGACY,
        OPT_FORCE,
        OPT_STRICT,
        OPT_VERSION,
        OPT_JSON,
        OPT_ROUND_TRIP,
        OPT_FORMAT,
        OPT_TYPE,
        OPT_CODE_SET,
        OPT_FIT,
        OPT_PER_KEY,
        OPT_REPORT
    };
    // With a null flag in each row, getopt_long returns the row's last value. --output and --help
    // return the letters of their short forms, so each pair shares one case below. The row of
    // zeros ends the table and must stay last.
    static const option LONG[] = {
        {"output", required_argument, nullptr, 'o'},
        {"encoding", required_argument, nullptr, OPT_ENCODING},
        {"legacy", no_argument, nullptr, OPT_LEGACY},
        {"force", no_argument, nullptr, OPT_FORCE},
        {"strict", no_argument, nullptr, OPT_STRICT},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, OPT_VERSION},
        {"json", no_argument, nullptr, OPT_JSON},
        {"round-trip", no_argument, nullptr, OPT_ROUND_TRIP},
        {"format", required_argument, nullptr, OPT_FORMAT},
        {"type", required_argument, nullptr, OPT_TYPE},
        {"code-set", required_argument, nullptr, OPT_CODE_SET},
        {"fit", no_argument, nullptr, OPT_FIT},
        {"per-key", required_argument, nullptr, OPT_PER_KEY},
        {"report", required_argument, nullptr, OPT_REPORT},
        {nullptr, 0, nullptr, 0},
    };
    // The options each command takes; any other is a usage error.
    enum Given : unsigned {
        // Each value is a bit of its own, so that a command's options add up to one mask. build
        // has 1 + 2 + 8 + 16 = 27; --json is 32, and 27 & 32 is 0, so build refuses it.
        G_OUTPUT = 1,
        G_ENCODING = 2,
        G_LEGACY = 4,
        G_FORCE = 8,
        G_STRICT = 16,
        G_JSON = 32,
        G_ROUND = 64,
        G_FORMAT = 128,
        // One bit is enough for the five, as a command takes either all of them or none.
        G_IMPORT = 256 // --type, --code-set, --fit, --per-key, --report
    };
    // lookup has no row and falls to the final 0: it takes only --help and --version, which have
    // no bit.
    const unsigned takes = o.command == "export"   ? G_OUTPUT | G_ENCODING | G_LEGACY | G_FORCE | G_STRICT | G_FORMAT
                           : o.command == "import" ? G_OUTPUT | G_ENCODING | G_FORCE | G_IMPORT
                           : o.command == "build"  ? G_OUTPUT | G_ENCODING | G_FORCE | G_STRICT
                           : o.command == "merge"  ? G_ENCODING | G_STRICT
                           : o.command == "check"  ? G_ENCODING | G_STRICT
                           : o.command == "info"   ? G_JSON
                           : o.command == "diff"   ? G_ENCODING | G_ROUND
                                                   : 0u;
    // diff and lookup say trouble with 2 (1 is an answer of theirs).
    const int usage_status = o.command == "diff" || o.command == "lookup" ? EXIT_PARTIAL : EXIT_FAILED;

    optind = 0; // a fresh scan (Main may run more than once in a process)
    // getopt_long prints nothing of its own; the messages come from the cases below, where they
    // can be translated.
    opterr = 0;
    // The command word takes the place of the program's name, which getopt_long skips. For "qltab
    // info a.tab", sub_argv[0] is "info" and the scan starts at "a.tab".
    const int sub_argc = argc - 1;
    char** sub_argv = argv + 1;
    for (;;) {
        // The leading colon makes a missing value come back as ':' instead of '?', so that it gets
        // its own message.
        const int c = getopt_long(sub_argc, sub_argv, ":o:h", LONG, nullptr);
        if (c == -1) break;
        // Help, the version and getopt_long's own error results get 0, which passes the test below
        // for every command.
        const unsigned bit = c == 'o'              ? G_OUTPUT
                             : c == OPT_ENCODING   ? G_ENCODING
                             : c == OPT_LEGACY     ? G_LEGACY
                             : c == OPT_FORCE      ? G_FORCE
                             : c == OPT_STRICT     ? G_STRICT
                             : c == OPT_JSON       ? G_JSON
                             : c == OPT_ROUND_TRIP ? G_ROUND
                             : c == OPT_FORMAT     ? G_FORMAT
                             : c == OPT_TYPE || c == OPT_CODE_SET || c == OPT_FIT || c == OPT_PER_KEY || c == OPT_REPORT
                                 ? G_IMPORT
                                 : 0u;
        // Tested ahead of the switch, so an option the command does not take is refused whatever
        // its value is, and nothing of it is stored.
        if (bit != 0 && (takes & bit) == 0) {
            std::string shown = sub_argv[optind - 1];
            if (c == 'o' && shown.rfind("--", 0) != 0) shown = "-o"; // "-o FILE", "-oFILE"
            // Only the option's name is wanted: "--type=1" is shown as "--type".
            if (const std::size_t eq = shown.find('='); eq != std::string::npos) shown.resize(eq);
            Print(stderr, "qltab: %s\n%s\n", Fill(Tr("{1} is not an option of {2}"), {shown, o.command}).c_str(),
                  Tr("Try 'qltab --help' for more information."));
            return usage_status;
        }
        switch (c) {
        case 'o':
            // Two targets: which one was meant is not for the program to guess.
            if (o.output) {
                Print(stderr, "qltab: %s\n%s\n", Fill(Tr("{1} given more than once"), {"-o"}).c_str(),
                      Tr("Try 'qltab --help' for more information."));
                return usage_status;
            }
            o.output = optarg;
            break;
        case OPT_ENCODING: {
            o.encoding = EncodingByName(optarg);
            if (!o.encoding) {
                Print(stderr, "qltab: %s: '%s' (utf-8, big5, gb2312, euc-kr)\n", Tr("unknown encoding"), optarg);
                return EXIT_FAILED;
            }
            break;
        }
        case OPT_LEGACY: o.legacy = true; break;
        case OPT_FORCE: o.force = true; break;
        case OPT_STRICT: o.strict = true; break;
        case OPT_JSON: o.json = true; break;
        case OPT_ROUND_TRIP: o.round_trip = true; break;
        case OPT_FORMAT:
            // Once other words are refused here, the comparison below is false only for "text".
            // That lets a later --format=text undo an earlier --format=phrases.
            if (std::string_view(optarg) != "text" && std::string_view(optarg) != "phrases") {
                Print(stderr, "qltab: %s: '%s' (text, phrases)\n", Tr("unknown format"), optarg);
                return EXIT_FAILED;
            }
            o.phrases = std::string_view(optarg) == "phrases";
            break;
        case OPT_TYPE:
        case OPT_CODE_SET:
        case OPT_PER_KEY: {
            // A number of decimal digits, in range for the option.
            const std::string_view v(optarg);
            // Nine digits at most keep the number within a long of 32 bits, so stol cannot throw
            // for its range. Signs, spaces and an empty value are not digits and give -1, which
            // none of the three tests below accepts. Leading zeros are allowed and stay decimal:
            // "011" is 11.
            const bool digits = !v.empty() && v.size() <= 9 && v.find_first_not_of("0123456789") == v.npos;
            const long n = digits ? std::stol(std::string(v)) : -1;
            // Each test joins the option with its own range, so a number out of range drops to the
            // final else. --code-set=12 gives n = 12, matches none of 0, 11 and 13, and ends in
            // the message; --per-key=0 fails n >= 1 in the same way.
            if (c == OPT_TYPE && (n == 0 || n == 1)) {
                o.type = static_cast<int>(n);
            } else if (c == OPT_CODE_SET && (n == 0 || n == 11 || n == 13)) {
                o.code_set = static_cast<int>(n);
            } else if (c == OPT_PER_KEY && n >= 1) {
                o.per_key = static_cast<uint32_t>(n);
            } else {
                const char* takes_text = c == OPT_TYPE ? Tr("--type takes 0 (characters) or 1 (phrases)")
                                         : c == OPT_CODE_SET
                                             ? Tr("--code-set takes 0 (Big5), 11 (EUC-KR) or 13 (GB 2312)")
                                             : Tr("--per-key takes a number of entries of at least 1");
                Print(stderr, "qltab: %s: '%s'\n%s\n", takes_text, optarg,
                      Tr("Try 'qltab --help' for more information."));
                return EXIT_FAILED;
            }
            break;
        }
        case OPT_FIT: o.fit = true; break;
        case OPT_REPORT: o.report_file = optarg; break;
        // Ends the scan at once, so options after it are not looked at. One before it has been
        // checked already: "info --force --help" is refused for --force.
        case 'h': Print(stdout, "%s", Tr(USAGE)); return EXIT_DONE;
        case OPT_VERSION: std::printf("%s\n", VERSION_TEXT); return EXIT_DONE;
        case ':':
            // The option stood last, so the word just consumed is the option itself. As ':' has no
            // bit, this message comes even for an option that the command does not take.
            Print(stderr, "qltab: %s: '%s'\n%s\n", Tr("option needs a value"), sub_argv[optind - 1],
                  Tr("Try 'qltab --help' for more information."));
            return usage_status;
        // getopt_long's '?' lands here: an unknown option, an ambiguous abbreviation such as --fo
        // (--force or --format), or a value given to an option that takes none, such as --force=1.
        default:
            Print(stderr, "qltab: %s: '%s'\n%s\n", Tr("unknown option"), sub_argv[optind - 1],
                  Tr("Try 'qltab --help' for more information."));
            return usage_status;
        }
    }
    // GNU getopt_long moves the words that are not options behind those that are, keeping their
    // order, so options may stand anywhere. "export a.tab -o out b.tab" leaves a.tab and b.tab
    // here.
    for (int i = optind; i < sub_argc; ++i) o.args.emplace_back(sub_argv[i]);

    return std::nullopt;
}

} // namespace qltab
