#include "support/run_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>

const std::string& stub_path() {
    static const std::string path = [] {
        const char* target = std::getenv("VIZIRAZ_TEST_TARGET");
        std::string wanted = target && *target ? target : VIZIRAZ_HOST_TARGET;
        std::string stub = std::string(VIZIRAZ_STUB_DIR) + "/viziraz-" + wanted;
        if (wanted.compare(0, 8, "windows-") == 0) stub += ".exe";
        if (target && *target) return stub;  // asked for: missing is a failure
        struct stat st;
        if (VIZIRAZ_TEST_STATIC_STUB && stat(stub.c_str(), &st) == 0) return stub;
        return std::string(VIZIRAZ_DYNAMIC_BINARY);
    }();
    return path;
}

bool testing_windows_stub() {
    const char* target = std::getenv("VIZIRAZ_TEST_TARGET");
    return target && std::strncmp(target, "windows-", 8) == 0;
}

namespace {
// Whether a file is a Windows program: an MZ header whose e_lfanew leads to
// the PE signature.
bool is_windows_program(const std::string& path) {
    unsigned char head[64] = {};
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(head), sizeof head);
    if (in.gcount() < 64 || head[0] != 'M' || head[1] != 'Z') return false;
    uint32_t pe = head[60] | head[61] << 8 | head[62] << 16 | uint32_t(head[63]) << 24;
    char signature[4] = {};
    in.seekg(pe);
    in.read(signature, 4);
    return in.gcount() == 4 && std::memcmp(signature, "PE\0\0", 4) == 0;
}

// The ELF machine number of a file, or 0 when it is no ELF file.
unsigned elf_machine(const std::string& path) {
    unsigned char head[20] = {};
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(head), sizeof head);
    if (in.gcount() < 20 || std::memcmp(head,
                                        "\x7F"
                                        "ELF",
                                        4) != 0)
        return 0;
    return unsigned(head[18] | head[19] << 8);  // little-endian, as on every target here
}
}  // namespace

std::vector<std::string> command_words(const std::string& program,
                                       const std::vector<std::string>& args) {
    constexpr unsigned X86_64 = 62, AARCH64 = 183;
#if defined(__x86_64__)
    constexpr unsigned own = X86_64;
#elif defined(__aarch64__)
    constexpr unsigned own = AARCH64;
#else
    constexpr unsigned own = 0;
#endif
    std::vector<std::string> words;
    unsigned machine = elf_machine(program);
    if (machine == 0 && is_windows_program(program)) {
        const char* runner = std::getenv("VIZIRAZ_TEST_RUNNER");
        if (runner && *runner)
            words.push_back(runner);
        else
            words.push_back(*VIZIRAZ_WINE_RUNNER ? VIZIRAZ_WINE_RUNNER : "wine");
    } else if (machine != 0 && machine != own) {
        const char* runner = std::getenv("VIZIRAZ_TEST_RUNNER");
        if (runner && *runner)
            words.push_back(runner);
        else
            words.push_back(machine == AARCH64 ? "qemu-aarch64" : "qemu-x86_64");
    }
    words.push_back(program);
    words.insert(words.end(), args.begin(), args.end());
    return words;
}

namespace {
ProcessResult run_once(const std::vector<std::string>& words, std::size_t arg_count,
                       const ProcessOptions& options);
}  // namespace

ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const ProcessOptions& options) {
    std::vector<std::string> words = command_words(program, args);
    ProcessResult r = run_once(words, args.size(), options);
    // Under load Wine at times fails to start a program at all: status 1
    // and not a byte on either stream (its own messages are silenced),
    // which the stub never ends a run with where Wine runs it. Such a start
    // is tried again, twice at most.
    bool wine = words.size() == args.size() + 2 && is_windows_program(program);
    for (int again = 1; wine && again <= 2 && r.status == 1 && r.out.empty() && r.err.empty();
         ++again) {
        struct timespec pause = {0, 200000000L * again};  // the load may pass
        nanosleep(&pause, nullptr);
        r = run_once(words, args.size(), options);
    }
    return r;
}

namespace {
ProcessResult run_once(const std::vector<std::string>& words, std::size_t arg_count,
                       const ProcessOptions& options) {
    // Close-on-exec, so that a run started from another thread at the same
    // time inherits none of them and cannot hold this run's pipes open.
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (pipe2(in_pipe, O_CLOEXEC) || pipe2(out_pipe, O_CLOEXEC) || pipe2(err_pipe, O_CLOEXEC))
        throw std::runtime_error("pipe");
    // Built before the fork: a child of a process with threads must not allocate.
    std::vector<char*> argv;
    for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    // Only an emulator is looked up on PATH; the program is a path as given.
    bool emulated = words.size() != arg_count + 1;
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork");
    if (pid == 0) {
        if (options.stdin_closed) {
            close(0);
        } else if (options.stdin_is_null) {
            int null = open("/dev/null", O_RDONLY);
            dup2(null, 0);
        } else {
            dup2(in_pipe[0], 0);
        }
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        // A session without a controlling terminal, as in CI.
        setsid();
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(127);
        // A program file that another thread has just written may still be
        // open for writing in a child forked meanwhile, until that child
        // execs: the host refuses to run it for that moment.
        for (int attempt = 0; attempt < 200; ++attempt) {
            emulated ? execvp(argv[0], argv.data()) : execv(argv[0], argv.data());
            if (errno != ETXTBSY) break;
            struct timespec pause = {0, 5000000};
            nanosleep(&pause, nullptr);
        }
        char why[40];
        int n = snprintf(why, sizeof why, "cannot run: errno %d\n", errno);
        if (write(2, why, std::size_t(n)) < 0) _exit(127);
        _exit(127);
    }
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    signal(SIGPIPE, SIG_IGN);
    ProcessResult result;
    std::size_t written = 0;
    if (options.input.empty()) {
        close(in_pipe[1]);
        in_pipe[1] = -1;
    }
    fcntl(in_pipe[1], F_SETFL, O_NONBLOCK);
    time_t deadline = time(nullptr) + options.timeout_seconds;
    bool out_open = true, err_open = true;
    while (out_open || err_open) {
        struct pollfd fds[3];
        int n = 0;
        if (out_open) fds[n++] = {out_pipe[0], POLLIN, 0};
        if (err_open) fds[n++] = {err_pipe[0], POLLIN, 0};
        if (in_pipe[1] >= 0) fds[n++] = {in_pipe[1], POLLOUT, 0};
        int ready = poll(fds, nfds_t(n), 1000);
        if (time(nullptr) > deadline) {
            kill(pid, SIGKILL);
            break;
        }
        if (ready <= 0) continue;
        for (int i = 0; i < n; ++i) {
            if (!fds[i].revents) continue;
            if (fds[i].fd == in_pipe[1]) {
                ssize_t put = write(in_pipe[1], options.input.data() + written,
                                    options.input.size() - written);
                if (put > 0) written += std::size_t(put);
                if (put < 0 || written == options.input.size()) {
                    close(in_pipe[1]);
                    in_pipe[1] = -1;
                }
                continue;
            }
            char buf[65536];
            ssize_t got = read(fds[i].fd, buf, sizeof buf);
            bool is_out = fds[i].fd == out_pipe[0];
            if (got <= 0) {
                (is_out ? out_open : err_open) = false;
                continue;
            }
            (is_out ? result.out : result.err).append(buf, std::size_t(got));
        }
    }
    if (in_pipe[1] >= 0) close(in_pipe[1]);
    close(out_pipe[0]);
    close(err_pipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    return result;
}
}  // namespace

static void remove_tree(const std::string& path) {
    std::error_code ec;
    // Read-only files and directories must not keep the tree alive.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    for (auto it = std::filesystem::recursive_directory_iterator(path, ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path, ec);
}

// Directories still alive, with the process that made them. A death test's
// child makes its directories and ends through exit() without running their
// destructors: the exit handler removes what that process made, and only that.
namespace {
struct LiveDir {
    pid_t owner;
    const TempDir* dir;
};
std::mutex live_mutex;
std::vector<LiveDir> live_dirs;

void remove_own_dirs() {
    std::lock_guard<std::mutex> lock(live_mutex);
    for (const LiveDir& d : live_dirs)
        if (d.owner == getpid()) remove_tree(d.dir->path);
    live_dirs.clear();
}
}  // namespace

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/viziraz-test-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back(0);
    if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp");
    path = buf.data();
    std::lock_guard<std::mutex> lock(live_mutex);
    static bool handler_registered = false;
    if (!handler_registered) {
        std::atexit(remove_own_dirs);
        handler_registered = true;
    }
    live_dirs.push_back({getpid(), this});
}

TempDir::~TempDir() {
    {
        std::lock_guard<std::mutex> lock(live_mutex);
        for (auto it = live_dirs.begin(); it != live_dirs.end(); ++it)
            if (it->dir == this) {
                live_dirs.erase(it);
                break;
            }
    }
    remove_tree(path);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::string& data, bool executable) {
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(data.data(), std::streamsize(data.size()));
    }
    if (executable) chmod(path.c_str(), 0755);
}
