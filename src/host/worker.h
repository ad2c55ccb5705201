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

// Decoding workers besides it: up to MAX_DECODING_WORKERS more threads of
// the same kind (every signal blocked, only the calls below), each on a
// stack of its own of DECODING_STACK_BYTES, for the decoders of an entry's
// segments. The cap keeps the static stub below 4 MiB whatever the core
// count: a worker's decoder of segments (its record with the read-ahead,
// its window and tables: 110 KiB, decode_segment.h), the bytes it gathers
// for a write (32 KiB) and its stack come to 158 KiB, 14 of them to 2.2
// MiB; with the 1 MiB room of the entries decoded ahead (output/
// segment_run.cpp) and the 0.5 to 0.7 MiB that a run holds itself (the
// static stub extracting one large file, and 10,000 small ones), 3.9 MiB
// at most.
inline constexpr unsigned MAX_DECODING_WORKERS = 14;
// Whether this build has decoding workers at all: Windows has none yet, so
// its stub carries none of the code that hands them work.
#ifdef _WIN32
inline constexpr bool DECODING_WORKERS_BUILT = false;
#else
inline constexpr bool DECODING_WORKERS_BUILT = true;
#endif
inline constexpr std::size_t DECODING_STACK_BYTES = 16384;
// The processors this process may run on (its affinity), at least 1.
unsigned usable_cores();
// How many decoding workers may be started: one per usable core, at most
// MAX_DECODING_WORKERS; none on one core, where a worker would only take
// turns with the main thread, nor where the host or the build has none.
unsigned decoding_worker_limit();
// Starts decoding worker `index` (below decoding_worker_limit(), each
// index once), which runs body(arg) for as long as the process lives;
// false when it could not be made. Called by the main thread.
bool start_decoding_worker(unsigned index, void (*body)(void* arg), void* arg);
// The words that the threads share, read and written whole and in one
// order for all (<atomic> would bring the C++ library's locks along).
inline uint32_t load_word(const uint32_t* word) {
    return __atomic_load_n(word, __ATOMIC_SEQ_CST);
}
inline void store_word(uint32_t* word, uint32_t value) {
    __atomic_store_n(word, value, __ATOMIC_SEQ_CST);
}
inline void add_word(uint32_t* word, uint32_t n) {
    __atomic_fetch_add(word, n, __ATOMIC_SEQ_CST);
}
// The same, returning what the word held before: a number that each thread
// that takes one gets once.
inline uint32_t take_word(uint32_t* word, uint32_t n) {
    return __atomic_fetch_add(word, n, __ATOMIC_SEQ_CST);
}
// Sets the word to `value` if it still holds `expected`: true for the one
// thread that did.
inline bool swap_word(uint32_t* word, uint32_t expected, uint32_t value) {
    return __atomic_compare_exchange_n(word, &expected, value, false, __ATOMIC_SEQ_CST,
                                       __ATOMIC_SEQ_CST);
}
// Sleeps while `*word` holds `expected` (a wake or a change ends it; it
// may also end for no reason); wakes every thread asleep on `word`.
void wait_word(uint32_t* word, uint32_t expected);
void wake_word(uint32_t* word);
// Wakes at most `n` of them: work for a few is not worth waking them all.
void wake_some(uint32_t* word, unsigned n);

// The worker's file calls, safe on any thread: the bytes moved or 0, else
// minus the host's error. Positioned, so that threads reading one file
// (the archive) or writing one file share no file position.
long worker_pwrite(int fd, const void* data, std::size_t n, int64_t position);
long worker_pread(int fd, void* data, std::size_t n, int64_t position);
long worker_file_mode(int fd, unsigned* mode);  // the st_mode of the open file
long worker_set_mtime(int fd, int64_t seconds, uint32_t nanoseconds);  // the access time stays
long worker_chmod(int fd, unsigned mode);
long worker_close(int fd);
long worker_truncate(int fd, int64_t length);
