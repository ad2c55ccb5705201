/*
 * Reads kobpack's command line into the global `options` and fetches what those options point to:
 * the password, the archive comment and the self-extractor stub. parse_options has to run first,
 * since warn, get_password, get_comment and get_stub read `options` and take no settings as
 * arguments. Failures do not travel back to the caller: a wrong command line ends the process in
 * usage_error with status 2, and a failure to read or accept something ends it in die with status
 * 1. A getter that returns has therefore delivered a value that passed its checks.
 */
#include "pack/kobpack_cli.h"

#include <getopt.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frame/version.h"
#include "pack/archive_writer.h"
#include "pack/sfx_image.h"
#include "runtime/cp437.h"

// An option is spelt out in several places: this text, the long names and the letter string in
// parse_options, and the switch there. A change to one needs the others. The target names are not
// listed here, because print_help appends them from TARGETS.
static const char USAGE[] =
    "Usage: kobpack [OPTION]... OUTPUT PATH...\n"
    "       kobpack [OPTION]... --attach ARCHIVE OUTPUT\n"
    "Write the files and directories PATH (directories with everything below\n"
    "them) into the KOB archive OUTPUT, or into the self-extractor OUTPUT.\n"
    "\n"
    "  -m, --method N         0 stored, 1 best (default), 2 lazy, 3 fast\n"
    "  -s, --sfx              make a self-extractor (the static stub of the target)\n"
    "      --target NAME      the machine the self-extractor runs on (see below)\n"
    "      --stub FILE        make a self-extractor with this stub\n"
    "  -V, --volume-size SIZE no file of the set larger than SIZE bytes\n"
    "                         (suffix k or M); more volumes are OUTPUT with its\n"
    "                         last two characters replaced by 01, 02, ...\n"
    "  -p, --password         garble the data with a password asked on the terminal\n"
    "      --password-file FILE  the password is the first line of FILE\n"
    "  -c, --comment FILE     the archive comment (UTF-8; a first line \"))...\"\n"
    "                         gives the self-extractor its switches)\n"
    "  -t, --text PATTERN     files whose name matches become text entries\n"
    "                         (CR LF stored as LF); may be repeated\n"
    "  -x, --exclude PATTERN  leave out what matches: the path below the PATH it\n"
    "                         came from, or any name when PATTERN has no '/'; a\n"
    "                         directory with everything below it; may be repeated\n"
    "  -L, --dereference      pack what symbolic links point to, not the links\n"
    "      --label TEXT       add a volume-label entry\n"
    "      --attach ARCHIVE   make the self-extractor OUTPUT from ARCHIVE (an archive\n"
    "                         or a self-extractor), with --target or --stub\n"
    "  -j, --jobs N           compress on N cores (default: all, as many as fit\n"
    "                         into 64 MiB of memory: at most 16, 12 with 20,000\n"
    "                         files); the archive is the same for every N\n"
    "  -q, --quiet            no progress line and no warnings\n"
    "  -h, --help             show this help\n"
    "      --version          show the version\n"
    "\n"
    "With SOURCE_DATE_EPOCH set, the archive's times are that moment and no\n"
    "entry's time is later: the same inputs give the same bytes.\n";

Options options;

// For errors after which the run cannot go on. A message may hold several lines, as the list of
// colliding names from collect_inputs does.
[[noreturn]] void die(const std::string& message) {
    // Each line of a message of several is one of kobpack's.
    for (std::size_t at = 0; at <= message.size();) {
        // Without a further line end, find gives npos and min turns that into the message's size.
        // `at` then becomes size + 1 and the loop ends; an empty message still prints one line.
        std::size_t end = std::min(message.find('\n', at), message.size());
        std::fprintf(stderr, "kobpack: %.*s\n", int(end - at), message.data() + at);
        at = end + 1;
    }
    // std::exit runs no destructors of local objects, so this clean-up cannot be left to objects
    // on the stack of the callers.
    remove_temporaries_at_once();
    std::exit(1);
}

[[noreturn]] void usage_error(const std::string& message) {
    std::fprintf(stderr, "kobpack: %s\nTry 'kobpack --help' for more information.\n",
                 message.c_str());
    std::exit(2);
}

void warn(const std::string& message) {
    if (!options.quiet) std::fprintf(stderr, "kobpack: warning: %s\n", message.c_str());
}

static void print_help() {
    std::fputs(USAGE, stdout);
    std::string dir = stub_directory();
    std::printf("\nTargets (--target NAME; stubs in %s):\n", dir.c_str());
    for (const char* t : TARGETS) {
        // F_OK asks only whether the file exists; whether it can be read shows when get_stub loads
        // it.
        bool have = access(stub_file(dir, t).c_str(), F_OK) == 0;
        bool own = std::strcmp(t, OWN_TARGET) == 0;
        std::printf("  %-22s %s%s%s\n", t, have ? "stub here" : "no stub here",
                    own ? ", this machine's (the default)" : "",
                    have ? "" : ("; needs " + toolchain_packages(t)).c_str());
    }
}

// A decimal number with at most one suffix letter: "1440k" gives 1440 * 1024 = 1,474,560, while
// "12kB" is refused because a character is left behind the suffix.
static uint64_t parse_size(const char* text) {
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(text, &end, 10);
    // strtoull accepts a minus sign and wraps the value round to a huge one, so the sign is tested
    // in the text itself. `end == text` means that no digit was found.
    if (errno != 0 || end == text || *text == '-') usage_error(std::string("bad size: ") + text);
    uint64_t factor = 1;
    if (*end == 'k' || *end == 'K')
        factor = 1024, ++end;
    else if (*end == 'M' || *end == 'm')
        factor = 1024 * 1024, ++end;
    // The division tests for overflow before the product is formed. Zero is refused too, and
    // parse_options relies on that: a volume_size other than 0 means that -V was given.
    if (*end != 0 || v == 0 || v > UINT64_MAX / factor)
        usage_error(std::string("bad size: ") + text);
    return v * factor;
}

void parse_options(int argc, char** argv) {
    // Options without a short letter get values from 256 up, above any character that getopt_long
    // can return for a letter.
    enum { STUB = 256, TARGET, PASSWORD_FILE, LABEL, ATTACH, VERSION };
    static const option longs[] = {
        {"method", required_argument, nullptr, 'm'},
        {"sfx", no_argument, nullptr, 's'},
        {"stub", required_argument, nullptr, STUB},
        {"target", required_argument, nullptr, TARGET},
        {"volume-size", required_argument, nullptr, 'V'},
        {"password", no_argument, nullptr, 'p'},
        {"password-file", required_argument, nullptr, PASSWORD_FILE},
        {"comment", required_argument, nullptr, 'c'},
        {"text", required_argument, nullptr, 't'},
        {"exclude", required_argument, nullptr, 'x'},
        {"dereference", no_argument, nullptr, 'L'},
        {"jobs", required_argument, nullptr, 'j'},
        {"label", required_argument, nullptr, LABEL},
        {"attach", required_argument, nullptr, ATTACH},
        {"quiet", no_argument, nullptr, 'q'},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, VERSION},
        {nullptr, 0, nullptr, 0},
    };
    // getopt_long prints nothing itself, so that its errors come out in usage_error's form and
    // with its exit status.
    opterr = 0;
    // The '+' ends the options at the first other argument: in "-m 2 out.kob a -q" the "-q" is a
    // PATH. The ':' behind it makes a missing value come back as ':' and not as '?', which gives
    // it a message of its own.
    for (int c; (c = getopt_long(argc, argv, "+:m:sV:pc:t:x:Lj:qh", longs, nullptr)) != -1;) {
        switch (c) {
            case 'm':
                if (std::strlen(optarg) != 1 || optarg[0] < '0' || optarg[0] > '3')
                    usage_error(std::string("method must be 0 to 3: ") + optarg);
                // A repeated -m replaces the value before it, as with the other single-valued
                // options; only -t and -x collect their values.
                options.method = optarg[0] - '0';
                break;
            case 's':
                options.sfx = true;
                break;
            case STUB:
                // Naming a stub or a target asks for a self-extractor by itself, so -s is not
                // needed with either.
                options.sfx = true, options.stub = optarg;
                break;
            case TARGET: {
                bool known = false;
                for (const char* t : TARGETS) known = known || std::strcmp(t, optarg) == 0;
                if (!known) {
                    std::string names;
                    for (const char* t : TARGETS) names += std::string(" ") + t;
                    usage_error(std::string("unknown target: ") + optarg + " (known:" + names +
                                ")");
                }
                options.sfx = true, options.target = optarg;
                break;
            }
            case 'V':
                options.volume_size = parse_size(optarg);
                break;
            case 'p':
                options.ask_password = true;
                break;
            case PASSWORD_FILE:
                options.password_file = optarg;
                break;
            case 'c':
                options.comment_file = optarg;
                break;
            case 't':
                options.text_patterns.push_back(optarg);
                break;
            case 'x':
                options.excludes.push_back(optarg);
                break;
            case 'L':
                options.dereference = true;
                break;
            case 'j': {
                char* end = nullptr;
                unsigned long n = std::strtoul(optarg, &end, 10);
                // An empty value leaves `*end` at 0 but gives n == 0, and a number too large for
                // strtoul comes back as ULONG_MAX, so the range test catches both without a look
                // at errno.
                if (*optarg == '-' || *end != 0 || n == 0 || n > 256)
                    usage_error(std::string("jobs must be 1 to 256: ") + optarg);
                options.threads = unsigned(n);
                break;
            }
            case LABEL:
                // The flag is kept apart from the text so that an empty label still counts as
                // given.
                options.label = optarg, options.has_label = true;
                break;
            case ATTACH:
                options.attach = optarg;
                break;
            case 'q':
                options.quiet = true;
                break;
            case 'h':
                // Acts as soon as it is reached: a wrong option before it is reported instead, one
                // behind it is not looked at.
                print_help();
                std::exit(0);
            case VERSION:
                std::puts("kobpack " VIZIRAZ_RELEASE);
                std::exit(0);
            case ':':
                usage_error(std::string("option needs a value: ") + argv[optind - 1]);
            default:
                usage_error(std::string("unknown option: ") + argv[optind - 1]);
        }
    }
    if (!options.stub.empty() && !options.target.empty())
        usage_error("--stub and --target name two stubs; give one");
    if (optind >= argc) usage_error("no OUTPUT given");
    // The first argument behind the options is OUTPUT, and what follows is taken as PATHs in the
    // order given.
    options.output = argv[optind++];
    for (; optind < argc; ++optind) options.paths.push_back(argv[optind]);
    if (!options.attach.empty()) {
        if (!options.paths.empty()) usage_error("--attach takes no PATH");
        if (options.volume_size || options.ask_password || !options.password_file.empty() ||
            !options.comment_file.empty() || !options.text_patterns.empty() ||
            !options.excludes.empty() || options.has_label || options.dereference)
            usage_error("--attach takes only --target, --stub and -q");
        // The result of --attach is a self-extractor by definition. With neither --stub nor
        // --target, get_stub falls back on OWN_TARGET.
        options.sfx = true;
    } else if (options.paths.empty()) {
        usage_error("no PATH given");
    }
    // get_password looks at the file first, so with both given the terminal would never be asked.
    if (options.ask_password && !options.password_file.empty())
        usage_error("-p and --password-file exclude each other");
}

// Returns the bytes as they are, zero bytes and CR LF included; cutting and converting are left to
// the callers.
std::string read_text_file(const std::string& path) {
    Bytes b;
    std::string error;
    if (!read_whole_file(path, &b, &error)) die(error);
    return std::string(b.begin(), b.end());
}

// The prompt goes to stderr, which keeps it out of redirected standard output. If tcgetattr fails,
// `tty` is no terminal and the line is read without touching any settings.
std::string ask_line_without_echo(FILE* tty, const char* prompt) {
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    termios saved{}, quiet{};
    int fd = fileno(tty);
    bool is_tty = tcgetattr(fd, &saved) == 0;
    if (is_tty) {
        quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        // TCSAFLUSH also throws away input not yet read, so keys pressed before the prompt do not
        // become part of the password.
        tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    char line[512];
    bool got = std::fgets(line, sizeof line, tty) != nullptr;
    // The settings go back before the test of `got`, because die does not return and would leave
    // the terminal without echo.
    if (is_tty) tcsetattr(fd, TCSAFLUSH, &saved);
    // The Enter key was not echoed either, so the cursor still stands behind the prompt.
    std::fputc('\n', stderr);
    if (!got) die("no password given");
    // Without a line end, as when input stops early, strcspn gives the full length and the 0 lands
    // on the one already there.
    line[std::strcspn(line, "\r\n")] = 0;
    return line;
}

// In code page 437, as the extractor compares it.
std::string get_password() {
    std::string utf8;
    if (!options.password_file.empty()) {
        utf8 = read_text_file(options.password_file);
        // Only the first line counts, with either kind of line end: "abc\r\nxyz" gives "abc".
        // Without a line end, find_first_of gives npos and substr keeps the whole text.
        utf8 = utf8.substr(0, utf8.find_first_of("\r\n"));
    } else {
        // /dev/tty is the controlling terminal, so the question reaches the user even when
        // standard input is redirected.
        FILE* tty = std::fopen("/dev/tty", "r+");
        if (!tty) die("-p needs a terminal; use --password-file");
        utf8 = ask_line_without_echo(tty, "Password: ");
        std::string again = ask_line_without_echo(tty, "Repeat password: ");
        std::fclose(tty);
        if (again != utf8) die("the passwords differ");
    }
    // Holds for both sources: a password file whose first line is blank ends here as well.
    if (utf8.empty()) die("the password is empty");
    return utf8_to_cp437(utf8);
}

std::string get_comment() {
    std::string text = read_text_file(options.comment_file);
    Bytes lf = text_to_stored(text);
    std::string cp = utf8_to_cp437(std::string(lf.begin(), lf.end()));
    if (cp.find('\0') != std::string::npos) die("the comment holds a zero byte");
    // Measured after the conversion, where a character takes one byte: an é counts once, though it
    // has two bytes in UTF-8. A comment of 2047 passes and one of 2048 is refused.
    if (cp.size() > 2047) die("the comment is longer than 2047 characters");
    return cp;
}

// A path from --stub is used as it is, without a search; otherwise find_stub looks for the stub of
// the chosen target.
Bytes get_stub() {
    std::string path = options.stub;
    if (path.empty()) {
        std::string note, error;
        path = find_stub(options.target.empty() ? OWN_TARGET : options.target, &note, &error);
        if (path.empty()) die(error);
        // Printed directly and not through warn, so -q does not silence it.
        if (!note.empty()) std::fprintf(stderr, "kobpack: note: %s\n", note.c_str());
    }
    Bytes stub;
    std::string error;
    if (!read_whole_file(path, &stub, &error)) die(error + " (the self-extractor stub)");
    return stub;
}
