// The heap of the static stub, in place of the C library's. The program
// asks for the same few sizes again and again (a window, its code tables
// and stream buffers per entry, short strings per name), so freed blocks
// are kept by size and handed out again, and never go back to the kernel:
// the C library's allocator mapped and unmapped the window of every entry,
// 3,769 mmap and 3,759 munmap calls for one extraction of the benchmark
// corpus. Blocks are powers of two from 32 bytes up to 64 KB, 16 of them a
// header that holds the size class. Larger blocks (the name cache's tables
// as they grow) are mapped alone at their size in pages and unmapped when
// freed: rounded up to a power of two they took a quarter of the peak
// memory of an extraction. Only the main thread allocates: the worker
// (host/worker.h) never does.
#include <errno.h>
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

constexpr std::size_t HEADER = 16;  // keeps every block 16-byte aligned
constexpr unsigned MIN_SHIFT = 5;   // 32-byte blocks
constexpr unsigned CLASSES = 17;    // up to ARENA_BLOCK_LIMIT
constexpr unsigned MAPPED = 0xFF;   // the class of a block mapped alone
constexpr std::size_t ARENA_BYTES = 256 * 1024;
// Blocks up to this size are cut from arenas; larger ones are mapped alone.
constexpr std::size_t ARENA_BLOCK_LIMIT = 64 * 1024;

struct FreeBlock {
    FreeBlock* next;
};

FreeBlock* free_blocks[CLASSES];
char* arena_next;
char* arena_end;

unsigned class_of(std::size_t n) {
    std::size_t total = n + HEADER;
    unsigned k = MIN_SHIFT;
    while ((std::size_t(1) << k) < total) ++k;
    return k;
}

// A mapped block's header: the class, then the bytes mapped.
std::size_t mapped_bytes(void* p) {
    std::size_t bytes;
    std::memcpy(&bytes, static_cast<char*>(p) - HEADER + 8, sizeof bytes);
    return bytes;
}

void* map(std::size_t bytes) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void give_back(char* base, unsigned k) {
    std::memcpy(base, &k, sizeof k);
    auto* b = reinterpret_cast<FreeBlock*>(base + HEADER);
    b->next = free_blocks[k];
    free_blocks[k] = b;
}

// What is left of an arena goes to the free lists, largest blocks first,
// before a new arena is mapped.
void retire_arena() {
    while (arena_end - arena_next >= std::ptrdiff_t(1) << MIN_SHIFT) {
        unsigned k = MIN_SHIFT;
        while ((std::ptrdiff_t(1) << (k + 1)) <= arena_end - arena_next) ++k;
        give_back(arena_next, k);
        arena_next += std::size_t(1) << k;
    }
}

unsigned class_at(void* p) {
    unsigned k;
    std::memcpy(&k, static_cast<char*>(p) - HEADER, sizeof k);
    return k;
}

}  // namespace

extern "C" {

void* malloc(std::size_t n) {
    if (n > PTRDIFF_MAX - 2 * 4096) {
        errno = ENOMEM;
        return nullptr;
    }
    if (n + HEADER > ARENA_BLOCK_LIMIT) {
        std::size_t bytes = (n + HEADER + 4095) & ~std::size_t(4095);
        char* base = static_cast<char*>(map(bytes));
        if (!base) {
            errno = ENOMEM;
            return nullptr;
        }
        std::memcpy(base, &MAPPED, sizeof MAPPED);
        std::memcpy(base + 8, &bytes, sizeof bytes);
        return base + HEADER;
    }
    unsigned k = class_of(n);
    if (FreeBlock* b = free_blocks[k]) {
        free_blocks[k] = b->next;
        return b;
    }
    std::size_t total = std::size_t(1) << k;
    if (std::size_t(arena_end - arena_next) < total) {
        retire_arena();
        arena_next = static_cast<char*>(map(ARENA_BYTES));
        if (!arena_next) {
            arena_end = nullptr;
            errno = ENOMEM;
            return nullptr;
        }
        arena_end = arena_next + ARENA_BYTES;
    }
    char* base = arena_next;
    arena_next += total;
    std::memcpy(base, &k, sizeof k);
    return base + HEADER;
}

void free(void* p) {
    if (!p) return;
    unsigned k = class_at(p);
    if (k == MAPPED)
        munmap(static_cast<char*>(p) - HEADER, mapped_bytes(p));
    else
        give_back(static_cast<char*>(p) - HEADER, k);
}

void* calloc(std::size_t count, std::size_t size) {
    if (size != 0 && count > SIZE_MAX / size) {
        errno = ENOMEM;
        return nullptr;
    }
    void* p = malloc(count * size);
    if (p) std::memset(p, 0, count * size);
    return p;
}

std::size_t malloc_usable_size(void* p) {
    if (!p) return 0;
    unsigned k = class_at(p);
    return (k == MAPPED ? mapped_bytes(p) : std::size_t(1) << k) - HEADER;
}

void* realloc(void* p, std::size_t n) {
    if (!p) return malloc(n);
    std::size_t have = malloc_usable_size(p);
    if (n <= have) return p;
    void* q = malloc(n);
    if (!q) return nullptr;
    std::memcpy(q, p, have);
    free(p);
    return q;
}

// Alignment beyond 16 bytes is asked for by nothing in the program.
void* aligned_alloc(std::size_t alignment, std::size_t n) {
    if (alignment > HEADER) {
        errno = EINVAL;
        return nullptr;
    }
    return malloc(n);
}

int posix_memalign(void** out, std::size_t alignment, std::size_t n) {
    if (alignment > HEADER) return EINVAL;
    *out = malloc(n);
    return *out ? 0 : ENOMEM;
}

void* memalign(std::size_t alignment, std::size_t n) {
    return aligned_alloc(alignment, n);
}

}  // extern "C"
