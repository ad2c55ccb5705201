#pragma once
// A second thread for work that the main thread hands off and collects
// later: the last write, the dating and the close of a file just extracted,
// while the main thread goes on with the next one. It holds every signal
// blocked, so that a break still reaches the main thread and cuts its
// calls short, and it reaches the host only through the calls below: in the
// static stubs it is a bare thread of the kernel, which shares the main
// thread's errno and has no C library state of its own.
#include <cstddef>
#include <cstdint>

// Starts the worker, which runs `body` for as long as the process lives;
// false where the host or the build has none.
bool start_worker(void (*body)());
// The words that the two threads share, read and written whole and in one
// order for both (<atomic> would bring the C++ library's locks along).
inline uint32_t load_word(const uint32_t* word) {
    return __atomic_load_n(word, __ATOMIC_SEQ_CST);
}
inline void store_word(uint32_t* word, uint32_t value) {
    __atomic_store_n(word, value, __ATOMIC_SEQ_CST);
}
inline void add_word(uint32_t* word, uint32_t n) {
    __atomic_fetch_add(word, n, __ATOMIC_SEQ_CST);
}
// Sleeps while `*word` holds `expected` (a wake or a change ends it; it
// may also end for no reason); wakes every thread asleep on `word`.
void wait_word(uint32_t* word, uint32_t expected);
void wake_word(uint32_t* word);

// The worker's file calls, safe on either thread: the bytes written or 0,
// else minus the host's error.
long worker_pwrite(int fd, const void* data, std::size_t n, int64_t position);
long worker_file_mode(int fd, unsigned* mode);  // the st_mode of the open file
long worker_set_mtime(int fd, int64_t seconds, uint32_t nanoseconds);  // the access time stays
long worker_chmod(int fd, unsigned mode);
long worker_close(int fd);
