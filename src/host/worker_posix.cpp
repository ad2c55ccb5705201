#include "host/worker.h"

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifdef __GLIBC__
#include <thread>
#else
#include "runtime/system_call.h"
#endif

// The futex operations, private to the process.
static constexpr int FUTEX_WAIT_PRIVATE_OP = 0 | 128;
static constexpr int FUTEX_WAKE_PRIVATE_OP = 1 | 128;

#ifdef __GLIBC__
// The GNU C library keeps errno for each thread: its system call serves.
namespace {
long bare(long number, long a, long b = 0, long c = 0, long d = 0) {
    long r = syscall(number, a, b, c, d);
    return r < 0 ? -long(errno) : r;
}
}  // namespace

bool start_worker(void (*body)()) {
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    std::thread(body).detach();
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return true;
}

bool start_decoding_worker(unsigned index, void (*body)(void*), void* arg) {
    if (index >= MAX_DECODING_WORKERS) return false;
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    std::thread(body, arg).detach();
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return true;
}

#else
// The static stubs: musl's threads would cost 7 KB of every stub and more
// for their locks, so the worker is a thread of the kernel made by clone,
// on a stack of its own, and every call it makes is the bare system call,
// which leaves errno alone.
namespace {
long bare(long number, long a, long b = 0, long c = 0, long d = 0) {
    return system_call(number, a, b, c, d);
}

void (*worker_body)() = nullptr;
int run_body(void*) {
    worker_body();
    return 0;
}
// Deep enough for the job's own frames; nothing of the C library runs here.
alignas(16) unsigned char worker_stack[16384];

// A thread of the kernel on `stack` running fn(arg), with every signal
// blocked while it is made, so that it starts with all of them blocked;
// the main thread's mask then comes back.
bool start_bare_thread(int (*fn)(void*), void* arg, unsigned char* stack_top) {
    uint64_t all = ~uint64_t(0), old = 0;
    system_call(SYS_rt_sigprocmask, SIG_SETMASK, long(&all), long(&old), sizeof all);
    int flags = CLONE_VM | CLONE_FS | CLONE_FILES | CLONE_SIGHAND | CLONE_THREAD | CLONE_SYSVSEM;
    int tid = clone(fn, stack_top, flags, arg, nullptr, nullptr, nullptr);
    system_call(SYS_rt_sigprocmask, SIG_SETMASK, long(&old), 0, sizeof old);
    return tid > 0;
}

// The decoding workers' stacks: zeroed memory, which costs the process
// only the pages a worker touches. Their frames are the decoder's (gcc's
// -fstack-usage: 3.4 KB down to a block header's fast tables being built)
// and the sink's.
struct DecodingStart {
    void (*body)(void*);
    void* arg;
};
DecodingStart decoding_starts[MAX_DECODING_WORKERS];
alignas(16) unsigned char decoding_stacks[MAX_DECODING_WORKERS][DECODING_STACK_BYTES];
int run_decoding(void* start) {
    DecodingStart& s = *static_cast<DecodingStart*>(start);
    s.body(s.arg);
    return 0;
}
}  // namespace

bool start_worker(void (*body)()) {
    worker_body = body;
    return start_bare_thread(run_body, nullptr, worker_stack + sizeof worker_stack);
}

bool start_decoding_worker(unsigned index, void (*body)(void*), void* arg) {
    if (index >= MAX_DECODING_WORKERS) return false;
    decoding_starts[index] = {body, arg};
    return start_bare_thread(run_decoding, &decoding_starts[index],
                             decoding_stacks[index] + DECODING_STACK_BYTES);
}
#endif

unsigned usable_cores() {
    // Room for 4,096 processors; a host with more, or one that cannot say,
    // counts as one core.
    uint64_t mask[64] = {};
    long got = bare(SYS_sched_getaffinity, 0, sizeof mask, long(mask));
    if (got <= 0) return 1;
    unsigned cores = 0;
    for (long i = 0; i < got / 8; ++i) cores += unsigned(__builtin_popcountll(mask[i]));
    return cores > 0 ? cores : 1;
}

unsigned decoding_worker_limit() {
    unsigned cores = usable_cores();
    if (cores <= 1) return 0;
    return cores < MAX_DECODING_WORKERS ? cores : MAX_DECODING_WORKERS;
}

long worker_pwrite(int fd, const void* data, std::size_t n, int64_t position) {
    return bare(SYS_pwrite64, fd, long(data), long(n), long(position));
}
long worker_pread(int fd, void* data, std::size_t n, int64_t position) {
    return bare(SYS_pread64, fd, long(data), long(n), long(position));
}
long worker_file_mode(int fd, unsigned* mode) {
    struct stat st;
    long r = bare(SYS_fstat, fd, long(&st));
    *mode = unsigned(st.st_mode);
    return r;
}
long worker_set_mtime(int fd, int64_t seconds, uint32_t nanoseconds) {
    struct timespec times[2] = {};
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = time_t(seconds);
    times[1].tv_nsec = long(nanoseconds);
    return bare(SYS_utimensat, fd, 0, long(times), 0);
}
long worker_chmod(int fd, unsigned mode) {
    return bare(SYS_fchmod, fd, long(mode));
}
long worker_close(int fd) {
    return bare(SYS_close, fd);
}
long worker_truncate(int fd, int64_t length) {
    return bare(SYS_ftruncate, fd, long(length));
}

void wait_word(uint32_t* word, uint32_t expected) {
    bare(SYS_futex, long(word), FUTEX_WAIT_PRIVATE_OP, long(expected), 0);
}

void wake_word(uint32_t* word) {
    wake_some(word, INT32_MAX);
}

void wake_some(uint32_t* word, unsigned n) {
    bare(SYS_futex, long(word), FUTEX_WAKE_PRIVATE_OP, long(n), 0);
}
