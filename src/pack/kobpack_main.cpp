// kobpack: makes KOB archives and self-extractors from files and
// directories, or a self-extractor from an existing archive.
#include <fcntl.h>
#include <getopt.h>
#include <malloc.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "archive/crc32.h"
#include "archive/entry_header.h"
#include "archive/posix_record.h"
#include "console/cp437.h"
#include "frame/version.h"
#include "pack/archive_writer.h"
#include "pack/input_files.h"
#include "pack/pack_pipeline.h"
#include "pack/sfx_image.h"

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

// The machines a self-extractor can be made for, each with a stub
// viziraz-NAME in the stub directory.
static const char* const TARGETS[] = {"linux-x86_64", "linux-aarch64", "windows-x86_64"};

// The stub of a target beside kobpack: viziraz-TARGET, a Windows program
// with the suffix that its linker gives it.
static std::string stub_file(const std::string& dir, const std::string& target) {
    std::string path = dir + "/viziraz-" + target;
    if (target.compare(0, 8, "windows-") == 0) path += ".exe";
    return path;
}
#if defined(__x86_64__)
static const char OWN_TARGET[] = "linux-x86_64";
#elif defined(__aarch64__)
static const char OWN_TARGET[] = "linux-aarch64";
#else
static const char OWN_TARGET[] = "";
#endif

struct Options {
    int method = 1;
    bool sfx = false;
    std::string stub;
    std::string target;
    uint64_t volume_size = 0;
    bool ask_password = false;
    std::string password_file;
    std::string comment_file;
    std::vector<std::string> text_patterns;
    std::vector<std::string> excludes;
    unsigned threads = 0;  // 0: the processors available
    std::string label;
    bool has_label = false;
    std::string attach;
    bool quiet = false;
    std::string output;
    std::vector<std::string> paths;
};

static Options options;
static ArchiveWriter writer;

[[noreturn]] static void die(const std::string& message) {
    std::fprintf(stderr, "kobpack: %s\n", message.c_str());
    abandon_archive(writer);
    std::exit(1);
}

[[noreturn]] static void usage_error(const std::string& message) {
    std::fprintf(stderr, "kobpack: %s\nTry 'kobpack --help' for more information.\n",
                 message.c_str());
    std::exit(2);
}

static void warn(const std::string& message) {
    if (!options.quiet) std::fprintf(stderr, "kobpack: warning: %s\n", message.c_str());
}

// The stubs lie in lib/viziraz beside the folder of kobpack: in the build
// tree (build/src/kobpack, build/lib/viziraz) as in an installed one
// (PREFIX/bin/kobpack, PREFIX/lib/viziraz). "" when kobpack cannot tell
// where it is.
static std::string stub_directory() {
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "";
    self[n] = 0;
    std::string dir(self);
    dir.erase(dir.find_last_of('/'));
    std::size_t up = dir.find_last_of('/');
    return (up == std::string::npos ? std::string(".") : dir.substr(0, up)) + "/lib/viziraz";
}

// The Debian packages that bring a target's toolchain, which the build of
// kobpack needs to make that target's stub.
static std::string toolchain_packages(const std::string& target) {
    if (target == OWN_TARGET) return "the package musl-tools";
    if (target == "linux-aarch64") return "the packages g++-aarch64-linux-gnu and musl-dev:arm64";
    if (target == "linux-x86_64") return "the packages g++-x86-64-linux-gnu and musl-dev:amd64";
    return "the package g++-mingw-w64-x86-64-win32";
}

static void print_help() {
    std::fputs(USAGE, stdout);
    std::string dir = stub_directory();
    std::printf("\nTargets (--target NAME; stubs in %s):\n", dir.c_str());
    for (const char* t : TARGETS) {
        bool have = access(stub_file(dir, t).c_str(), F_OK) == 0;
        bool own = std::strcmp(t, OWN_TARGET) == 0;
        std::printf("  %-22s %s%s%s\n", t, have ? "stub here" : "no stub here",
                    own ? ", this machine's (the default)" : "",
                    have ? "" : ("; needs " + toolchain_packages(t)).c_str());
    }
}

static uint64_t parse_size(const char* text) {
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(text, &end, 10);
    if (errno != 0 || end == text || *text == '-') usage_error(std::string("bad size: ") + text);
    uint64_t factor = 1;
    if (*end == 'k' || *end == 'K')
        factor = 1024, ++end;
    else if (*end == 'M' || *end == 'm')
        factor = 1024 * 1024, ++end;
    if (*end != 0 || v == 0 || v > UINT64_MAX / factor)
        usage_error(std::string("bad size: ") + text);
    return v * factor;
}

static void parse_options(int argc, char** argv) {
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
        {"jobs", required_argument, nullptr, 'j'},
        {"label", required_argument, nullptr, LABEL},
        {"attach", required_argument, nullptr, ATTACH},
        {"quiet", no_argument, nullptr, 'q'},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, VERSION},
        {nullptr, 0, nullptr, 0},
    };
    opterr = 0;
    for (int c; (c = getopt_long(argc, argv, "+:m:sV:pc:t:x:j:qh", longs, nullptr)) != -1;) {
        switch (c) {
            case 'm':
                if (std::strlen(optarg) != 1 || optarg[0] < '0' || optarg[0] > '3')
                    usage_error(std::string("method must be 0 to 3: ") + optarg);
                options.method = optarg[0] - '0';
                break;
            case 's':
                options.sfx = true;
                break;
            case STUB:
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
            case 'j': {
                char* end = nullptr;
                unsigned long n = std::strtoul(optarg, &end, 10);
                if (*optarg == '-' || *end != 0 || n == 0 || n > 256)
                    usage_error(std::string("jobs must be 1 to 256: ") + optarg);
                options.threads = unsigned(n);
                break;
            }
            case LABEL:
                options.label = optarg, options.has_label = true;
                break;
            case ATTACH:
                options.attach = optarg;
                break;
            case 'q':
                options.quiet = true;
                break;
            case 'h':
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
    options.output = argv[optind++];
    for (; optind < argc; ++optind) options.paths.push_back(argv[optind]);
    if (!options.attach.empty()) {
        if (!options.paths.empty()) usage_error("--attach takes no PATH");
        if (options.volume_size || options.ask_password || !options.password_file.empty() ||
            !options.comment_file.empty() || !options.text_patterns.empty() ||
            !options.excludes.empty() || options.has_label)
            usage_error("--attach takes only --target, --stub and -q");
        options.sfx = true;
    } else if (options.paths.empty()) {
        usage_error("no PATH given");
    }
    if (options.ask_password && !options.password_file.empty())
        usage_error("-p and --password-file exclude each other");
}

static std::string read_text_file(const std::string& path) {
    Bytes b;
    std::string error;
    if (!read_whole_file(path, &b, &error)) die(error);
    return std::string(b.begin(), b.end());
}

static std::string ask_line_without_echo(FILE* tty, const char* prompt) {
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    termios saved{}, quiet{};
    int fd = fileno(tty);
    bool is_tty = tcgetattr(fd, &saved) == 0;
    if (is_tty) {
        quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    char line[512];
    bool got = std::fgets(line, sizeof line, tty) != nullptr;
    if (is_tty) tcsetattr(fd, TCSAFLUSH, &saved);
    std::fputc('\n', stderr);
    if (!got) die("no password given");
    line[std::strcspn(line, "\r\n")] = 0;
    return line;
}

// In code page 437, as the extractor compares it.
static std::string get_password() {
    std::string utf8;
    if (!options.password_file.empty()) {
        utf8 = read_text_file(options.password_file);
        utf8 = utf8.substr(0, utf8.find_first_of("\r\n"));
    } else {
        FILE* tty = std::fopen("/dev/tty", "r+");
        if (!tty) die("-p needs a terminal; use --password-file");
        utf8 = ask_line_without_echo(tty, "Password: ");
        std::string again = ask_line_without_echo(tty, "Repeat password: ");
        std::fclose(tty);
        if (again != utf8) die("the passwords differ");
    }
    if (utf8.empty()) die("the password is empty");
    return utf8_to_cp437(utf8);
}

static std::string get_comment() {
    std::string text = read_text_file(options.comment_file);
    Bytes lf = text_to_stored(text);
    std::string cp = utf8_to_cp437(std::string(lf.begin(), lf.end()));
    if (cp.find('\0') != std::string::npos) die("the comment holds a zero byte");
    if (cp.size() > 2047) die("the comment is longer than 2047 characters");
    return cp;
}

static Bytes get_stub() {
    std::string path = options.stub;
    if (path.empty()) {
        std::string target = options.target.empty() ? OWN_TARGET : options.target;
        if (target.empty()) die("no target is this machine's own; use --target or --stub");
        std::string dir = stub_directory();
        if (dir.empty()) die("cannot find the directory of kobpack; use --stub");
        path = stub_file(dir, target);
        if (access(path.c_str(), F_OK) != 0)
            die("no self-extractor stub for " + target + ": looked for " + path + "; its " +
                "toolchain comes with " + toolchain_packages(target) +
                ": install it and build kobpack again");
        // A build without musl leaves its own program as the stub, with a
        // note of what that needs on the machine that runs it.
        Bytes needs;
        std::string ignored;
        if (read_whole_file(path + ".needs", &needs, &ignored)) {
            std::string text(needs.begin(), needs.end());
            text = text.substr(0, text.find('\n'));
            std::fprintf(stderr, "kobpack: note: the self-extractor's stub for %s %s\n",
                         target.c_str(), text.c_str());
        }
    }
    Bytes stub;
    std::string error;
    if (!read_whole_file(path, &stub, &error)) die(error + " (the self-extractor stub)");
    return stub;
}

static std::string base_name(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

static bool progress_shown = false;

// The line fits the terminal: a line that wrapped would stay on the screen.
// Too long a name loses its middle.
static void show_progress(std::size_t index, std::size_t count, const std::string& name) {
    if (options.quiet || !isatty(2)) return;
    std::string head = "[" + std::to_string(index + 1) + "/" + std::to_string(count) + "] ";
    struct winsize ws {};
    std::size_t width = ioctl(2, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 ? ws.ws_col : 80;
    std::size_t room = width > head.size() + 1 ? width - head.size() - 1 : 0;
    std::string shown = name;  // code page 437: one byte, one column
    if (shown.size() > room) {
        if (room < 5) {
            shown = shown.substr(0, room);
        } else {
            std::size_t keep = room - 3;
            std::string tail = shown.substr(shown.size() - (keep - keep / 2));
            shown.resize(keep / 2);
            shown.append("...").append(tail);
        }
    }
    std::fprintf(stderr, "\r%s%s\033[K", head.c_str(), cp437_to_utf8(shown).c_str());
    std::fflush(stderr);
    progress_shown = true;
}

static void end_progress() {
    if (progress_shown) std::fputs("\r\033[K", stderr);
    progress_shown = false;
}

static bool is_text(const InputFile& f) {
    for (const std::string& p : options.text_patterns)
        if (matches_pattern(p, f.host_path)) return true;
    return false;
}

static EntrySource file_source(const InputFile& f, const std::string& password) {
    EntrySource s;
    s.name = f.name;
    s.file_type = is_text(f) ? TYPE_TEXT : TYPE_BINARY;
    s.method = options.method;
    s.timestamp = f.timestamp;
    s.file_mode = f.file_mode;
    s.password = password;
    s.garble_modifier = uint8_t(crc32_of(f.name.data(), f.name.size()) ^ f.timestamp);
    s.permissions = int(f.permissions);
    s.host_name = f.host_name;
    return s;
}

// SOURCE_DATE_EPOCH, the convention of reproducible builds: the moment the
// archive says it was made, and the latest time an entry may carry. 0 when
// unset; a value that is no number of seconds is refused.
static std::time_t source_date_epoch() {
    const char* text = std::getenv("SOURCE_DATE_EPOCH");
    if (!text || !*text) return 0;
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(text, &end, 10);
    if (errno != 0 || *end != 0 || v <= 0) die(std::string("bad SOURCE_DATE_EPOCH: ") + text);
    return std::time_t(v);
}

static uint32_t now_timestamp() {
    std::time_t epoch = source_date_epoch();
    return dos_timestamp(epoch != 0 ? epoch : std::time(nullptr));
}

// No output file may be one of the inputs: written, it would destroy the
// data it is made of. Compared by device and inode, so that no other
// spelling of a name slips through; every volume name counts.
static void refuse_inputs_as_output(const std::vector<InputFile>& inputs) {
    for (int index = 0; index <= (options.volume_size ? 99 : 0); ++index) {
        std::string name = index == 0 ? options.output : volume_name(options.output, index);
        struct stat st;
        if (stat(name.c_str(), &st) != 0) continue;
        for (const InputFile& f : inputs)
            if (f.device == uint64_t(st.st_dev) && f.inode == uint64_t(st.st_ino))
                die(name + " is one of the inputs (" + f.host_path + "); not overwritten");
    }
}

// Memory is what bounds the workers: about 12 MiB whatever their number (the
// program, the files read ahead, the writer's buffer), up to 512 bytes for
// each input (its names and entry, all known before the first is packed:
// they are sorted), and at most 3.25 MiB a worker (a segment of 1 MiB, its
// packed bits, the match finder and the parser's arrays). Measured peaks on
// 200 MB of random bytes, the worst case (packed bits as large as the
// data), into volumes of 50 MB: 15.6 MiB on one worker, 53.6 MiB on 15,
// 55.8 MiB on 16; with 20,000 small files beside it 67.9 MiB on 16, 56.0 MiB
// on the 12 that the budget gives; on the benchmark corpus (2,778 files)
// 16.4 / 30.3 / 39.9 MiB on 1 / 8 / 15.
constexpr std::size_t MEMORY_BUDGET_KIB = 64 * 1024;
constexpr std::size_t MEMORY_BASE_KIB = 12 * 1024;
constexpr std::size_t MEMORY_PER_WORKER_KIB = 3328;
constexpr std::size_t MEMORY_PER_FILE_BYTES = 512;

// The processors this process may run on (its affinity, as taskset or a
// container sets it), as many as the memory budget allows with `files`
// inputs; at least one.
static unsigned default_threads(std::size_t files) {
    cpu_set_t set;
    unsigned n = 0;
    if (sched_getaffinity(0, sizeof set, &set) == 0) n = unsigned(CPU_COUNT(&set));
    if (n == 0) n = std::thread::hardware_concurrency();
    std::size_t taken = MEMORY_BASE_KIB + files * MEMORY_PER_FILE_BYTES / 1024;
    std::size_t room = taken < MEMORY_BUDGET_KIB ? MEMORY_BUDGET_KIB - taken : 0;
    std::size_t most = room / MEMORY_PER_WORKER_KIB;
    if (n > most) n = unsigned(most);
    return n == 0 ? 1 : n;
}

static void pack() {
    std::vector<InputFile> inputs;
    std::vector<std::string> warnings;
    std::string error;
    if (!collect_inputs(options.paths, &inputs, &warnings, &error, options.excludes,
                        source_date_epoch()))
        die(error);
    refuse_inputs_as_output(inputs);
    for (const std::string& w : warnings) warn(w);
    if (inputs.empty() && !options.has_label) {
        std::fprintf(stderr, "kobpack: nothing to pack; no archive written\n");
        std::exit(2);
    }
    for (const InputFile& f : inputs)
        if (f.size > UINT32_MAX)
            die(f.host_path + " is 4 GiB or larger, more than an archive entry can hold");
    std::string password =
        options.ask_password || !options.password_file.empty() ? get_password() : "";

    writer.path = options.output;
    writer.volume_size = options.volume_size;
    writer.executable = options.sfx;
    if (options.sfx) writer.prefix = get_stub();
    writer.main.file_type = TYPE_MAIN;
    writer.main.timestamp = now_timestamp();          // created
    writer.main.packed_size = writer.main.timestamp;  // modified
    writer.main.file_mode = 0;
    bool unmapped = false;
    writer.main.name = stored_name(base_name(options.output), &unmapped);
    if (!options.comment_file.empty()) writer.main.comment = get_comment();
    if (open_archive(writer) != 0) die(writer.error);

    if (options.has_label) {
        std::string text = utf8_to_cp437(options.label);
        if (text.empty() || text.size() > 511) die("the label must have 1 to 511 characters");
        if (write_packed(writer, label_entry(text, now_timestamp())) != 0) die(writer.error);
    }
    // The archive being written is no input: it goes to a temporary file,
    // and an old one among the inputs was refused above.
    for (const InputFile& f : inputs) {
        if (f.name.size() > 511)
            die(f.host_path + ": the stored name is longer than 511 characters");
        if (f.host_name.size() > POSIX_NAME_MAX)
            die(f.host_path + ": the name is longer than 1023 bytes in UTF-8");
    }
    // On every core, file by file and segment by segment as they are read.
    // The inputs' list goes once the items are made: with many files, it
    // is a good part of the memory.
    std::vector<PipelineItem> items(inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        InputFile& f = inputs[i];
        if (f.is_directory) {
            items[i].source.name = f.name;
            items[i].ready = std::make_shared<PackedEntry>(
                directory_entry(f.name, f.timestamp, f.file_mode, int(f.permissions), f.host_name));
        } else {
            items[i].source = file_source(f, password);
            items[i].host_path = std::move(f.host_path);
        }
    }
    std::vector<InputFile>().swap(inputs);
    if (options.threads == 0) options.threads = default_threads(items.size());
    if (pack_items(writer, items, options.threads, [&](std::size_t k) {
            show_progress(k, items.size(), items[k].source.name);
        }) != 0)
        die(writer.error);
    end_progress();
    if (close_archive(writer) != 0) die(writer.error);
    // The archive holds the rest, but not everything asked for.
    if (!warnings.empty()) std::exit(1);
}

// The first line of the main header's comment at `at`, when it is a command
// line for the self-extractor ("))..."); empty otherwise.
static std::string stored_command_line(const uint8_t* data, std::size_t size, int64_t at) {
    std::size_t header = std::size_t(at) + 4;
    if (header + 1 > size) return "";
    std::size_t end = header + (data[header - 2] | data[header - 1] << 8);
    if (end > size) end = size;
    std::size_t p = header + data[header];
    while (p < end && data[p] != 0) ++p;  // the archive's name
    std::size_t comment = p + 1;
    if (comment + 2 > end || data[comment] != ')' || data[comment + 1] != ')') return "";
    std::string line;
    for (std::size_t i = comment; i < end && data[i] != 0 && data[i] != '\n'; ++i)
        line.push_back(char(data[i]));
    return cp437_to_utf8(line);
}

// A self-extractor of an existing archive: the stub, then the archive part
// of the first file; the volumes after it are copied under the new names.
static void attach() {
    Bytes stub = get_stub();
    writer.path = options.output;
    for (int index = 0;; ++index) {
        std::string in_name = index == 0 ? options.attach : volume_name(options.attach, index);
        std::string out_name = index == 0 ? options.output : volume_name(options.output, index);
        int fd = open(in_name.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st;
        if (fd < 0 || fstat(fd, &st) != 0)
            die("cannot open " + in_name + ": " + std::strerror(errno));
        std::size_t size = std::size_t(st.st_size);
        void* map = size ? mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0) : MAP_FAILED;
        close(fd);
        if (map == MAP_FAILED) die(in_name + " is no KOB archive");
        auto* data = static_cast<const uint8_t*>(map);
        uint64_t from = index == 0 ? image_end(data, size) : 0;
        int64_t at = find_main_header(data, size, from < size ? from : 0);
        if (at < 0 && from != 0) at = find_main_header(data, size, 0);
        if (at < 0) die(in_name + " is no KOB archive");
        bool continues = data[at + 4 + 4] & FLAG_VOLUME;
        // The stub will obey it: whoever attaches a trusted stub to a
        // foreign archive should see what the archive asks for.
        if (index == 0) {
            std::string line = stored_command_line(data, size, at);
            if (!line.empty())
                std::fprintf(stderr, "kobpack: the archive's comment sets the command line: %s\n",
                             line.c_str());
        }

        struct stat out_st;
        if (stat(out_name.c_str(), &out_st) == 0 && out_st.st_dev == st.st_dev &&
            out_st.st_ino == st.st_ino)
            die(out_name + " is the archive it is made from (" + in_name + "); not overwritten");
        int out = open_temporary(writer, out_name);
        if (out < 0) die(writer.error);
        if (index == 0 && fchmod(out, 0755) != 0) die("cannot make " + out_name + " executable");
        auto put = [&](const uint8_t* p, std::size_t n) {
            while (n > 0) {
                ssize_t w = write(out, p, n);
                if (w < 0 && errno == EINTR) continue;
                if (w <= 0) die("cannot write " + out_name + ": " + std::strerror(errno));
                p += w;
                n -= std::size_t(w);
            }
        };
        if (index == 0) put(stub.data(), stub.size());
        put(data + at, size - std::size_t(at));
        munmap(map, size);
        if (close(out) != 0) die("cannot write " + out_name + ": " + std::strerror(errno));
        if (!continues) break;
        if (index == 99) die("more than 100 volumes");
    }
    if (commit_files(writer) != 0) die(writer.error);
}

// SIGINT, SIGTERM, SIGHUP: the temporaries go, the files under the final
// names stay as they were, and the signal ends the process as it would have.
static void on_signal(int sig) {
    remove_temporaries_at_once();
    signal(sig, SIG_DFL);
    raise(sig);
}

int main(int argc, char** argv) {
#if defined(__GLIBC__)
    // Segments and their packed bits (a MiB each) come from the system and
    // go back to it when written: the C library's own choice would keep
    // them in every worker's arena, each holding its highest mark.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
#endif
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) signal(sig, on_signal);
    parse_options(argc, argv);
    build_crc_table();
    if (!options.attach.empty())
        attach();
    else
        pack();
    return 0;
}
