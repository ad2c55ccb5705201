// The static stubs' own forms of a few C library calls: the bare system
// call, with errno set as the C library sets it. Musl's forms of these
// carry fallbacks for kernels older than any that the stubs run on, and
// cost the x86-64 stub 1.4 KB for nothing (its stat family alone 0.6 KB).
// Only the program calls them; nothing of the C library that it links
// does.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdarg.h>
#include <stdint.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include "runtime/system_call.h"

namespace {
int result(long r) {
    if (r >= 0) return int(r);
    errno = int(-r);
    return -1;
}
}  // namespace

extern "C" {

int stat(const char* __restrict path, struct stat* __restrict st) {
    return result(system_call(SYS_newfstatat, AT_FDCWD, long(path), long(st), 0));
}

int lstat(const char* __restrict path, struct stat* __restrict st) {
    return result(system_call(SYS_newfstatat, AT_FDCWD, long(path), long(st), AT_SYMLINK_NOFOLLOW));
}

int fstat(int fd, struct stat* st) {
    return result(system_call(SYS_fstat, fd, long(st)));
}

int openat(int dir, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    long mode = (flags & O_CREAT) ? va_arg(args, long) : 0;
    va_end(args);
    return result(system_call(SYS_openat, dir, long(path), flags, mode));
}

int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    long mode = (flags & O_CREAT) ? va_arg(args, long) : 0;
    va_end(args);
    return openat(AT_FDCWD, path, flags, mode);
}

int fstatat(int dir, const char* __restrict path, struct stat* __restrict st, int flags) {
    return result(system_call(SYS_newfstatat, dir, long(path), long(st), flags));
}

// The program never asks for a flag.
int fchmodat(int dir, const char* path, mode_t mode, int) {
    return result(system_call(SYS_fchmodat, dir, long(path), mode));
}

int utimensat(int dir, const char* path, const struct timespec times[2], int flags) {
    return result(system_call(SYS_utimensat, dir, long(path), long(times), flags));
}

// The program asks for F_GETFD, F_SETFD and F_SETFL only: one integer or none.
int fcntl(int fd, int command, ...) {
    va_list args;
    va_start(args, command);
    long value = va_arg(args, long);
    va_end(args);
    return result(system_call(SYS_fcntl, fd, command, value));
}

// The handlers the program installs, as the kernel takes them: its record
// has the mask of 64 signals last, and on x86-64 it returns from a handler
// through the restorer it is given. Musl's sigaction also guards the
// signals its threads use, which the stubs have none of (their workers are
// bare threads of the kernel).
struct KernelAction {
    void (*handler)(int);
    unsigned long flags;
    void (*restorer)();
    uint64_t mask;
};
constexpr unsigned long SIGACTION_RESTORER = 0x04000000;
#if defined(__x86_64__)
[[gnu::naked]] static void return_from_handler() {
    __asm__("mov $15, %eax\n\tsyscall");  // rt_sigreturn
}
#endif

int sigaction(int sig, const struct sigaction* __restrict action,
              struct sigaction* __restrict old) {
    KernelAction k{}, was{};
    if (action) {
        k.handler = action->sa_handler;
        k.flags = (unsigned long)action->sa_flags;
        __builtin_memcpy(&k.mask, &action->sa_mask, sizeof k.mask);
#if defined(__x86_64__)
        k.flags |= SIGACTION_RESTORER;
        k.restorer = return_from_handler;
#endif
    }
    int r = result(system_call(SYS_rt_sigaction, sig, action ? long(&k) : 0, old ? long(&was) : 0,
                               sizeof k.mask));
    if (r == 0 && old) {
        *old = {};
        old->sa_handler = was.handler;
        old->sa_flags = int(was.flags & ~SIGACTION_RESTORER);
        __builtin_memcpy(&old->sa_mask, &was.mask, sizeof was.mask);
    }
    return r;
}

void (*signal(int sig, void (*handler)(int)))(int) {
    struct sigaction action = {}, old = {};
    action.sa_handler = handler;
    action.sa_flags = SA_RESTART;
    return sigaction(sig, &action, &old) == 0 ? old.sa_handler : SIG_ERR;
}
}

// The calls at exit: the program's exit handler and the destructors of its
// statics, a few. The C library's list grows from the heap past 32, which
// brought in a second allocator of its own (1.2 KB); its exit runs this
// list in place of its own, which it links only when asked for it.
namespace {
struct ExitCall {
    void (*with_arg)(void*);
    void* arg;
    void (*plain)();
};
ExitCall exit_calls[32];
unsigned exit_call_count = 0;

int add_exit_call(const ExitCall& call) {
    if (exit_call_count == sizeof exit_calls / sizeof exit_calls[0]) return -1;
    exit_calls[exit_call_count++] = call;
    return 0;
}
}  // namespace

extern "C" {

int __cxa_atexit(void (*function)(void*), void* arg, void*) {
    return add_exit_call({function, arg, nullptr});
}

int atexit(void (*function)()) {
    return add_exit_call({nullptr, nullptr, function});
}

// Last in, first out; a call that exits again goes on with the rest.
void __funcs_on_exit() {
    while (exit_call_count > 0) {
        ExitCall call = exit_calls[--exit_call_count];
        if (call.plain)
            call.plain();
        else
            call.with_arg(call.arg);
    }
}
}
