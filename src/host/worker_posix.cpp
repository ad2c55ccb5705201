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
}  // namespace

bool start_worker(void (*body)()) {
    worker_body = body;
    // Every signal blocked while the worker is made, so that it starts
    // with all of them blocked; the main thread's mask then comes back.
    uint64_t all = ~uint64_t(0), old = 0;
    system_call(SYS_rt_sigprocmask, SIG_SETMASK, long(&all), long(&old), sizeof all);
    int flags = CLONE_VM | CLONE_FS | CLONE_FILES | CLONE_SIGHAND | CLONE_THREAD | CLONE_SYSVSEM;
    int tid = clone(run_body, worker_stack + sizeof worker_stack, flags, nullptr, nullptr, nullptr,
                    nullptr);
    system_call(SYS_rt_sigprocmask, SIG_SETMASK, long(&old), 0, sizeof old);
    return tid > 0;
}
#endif

long worker_pwrite(int fd, const void* data, std::size_t n, int64_t position) {
    return bare(SYS_pwrite64, fd, long(data), long(n), long(position));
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

void wait_word(uint32_t* word, uint32_t expected) {
    bare(SYS_futex, long(word), FUTEX_WAIT_PRIVATE_OP, long(expected), 0);
}

void wake_word(uint32_t* word) {
    bare(SYS_futex, long(word), FUTEX_WAKE_PRIVATE_OP, INT32_MAX, 0);
}
