#pragma once
// The bare system call of the static stubs (musl builds), for the calls
// that must not touch errno (the worker's, host/worker.h) or whose C
// library forms cost the stub more than they give (runtime/bare_calls.cpp):
// the kernel's result, minus the error on failure.
#if defined(__x86_64__)
inline long system_call(long number, long a, long b = 0, long c = 0, long d = 0) {
    long r;
    register long r10 __asm__("r10") = d;
    __asm__ volatile("syscall"
                     : "=a"(r)
                     : "a"(number), "D"(a), "S"(b), "d"(c), "r"(r10)
                     : "rcx", "r11", "memory");
    return r;
}
#elif defined(__aarch64__)
inline long system_call(long number, long a, long b = 0, long c = 0, long d = 0) {
    register long x8 __asm__("x8") = number;
    register long x0 __asm__("x0") = a;
    register long x1 __asm__("x1") = b;
    register long x2 __asm__("x2") = c;
    register long x3 __asm__("x3") = d;
    __asm__ volatile("svc 0" : "+r"(x0) : "r"(x8), "r"(x1), "r"(x2), "r"(x3) : "memory", "cc");
    return x0;
}
#else
#error "the bare system call is written for x86-64 and aarch64"
#endif
