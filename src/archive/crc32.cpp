#include "archive/crc32.h"

#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

uint32_t crc_register = 0xFFFFFFFF;

// Eight tables, so that eight bytes are folded per step (slicing by eight):
// the output writer feeds every decoded byte through here.
static uint32_t crc_tables[8][256];
static bool crc_tables_built = false;

void build_crc_table() {
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        crc_tables[0][n] = c;
    }
    for (uint32_t n = 0; n < 256; ++n)
        for (int t = 1; t < 8; ++t)
            crc_tables[t][n] =
                crc_tables[0][crc_tables[t - 1][n] & 0xFF] ^ (crc_tables[t - 1][n] >> 8);
    crc_tables_built = true;
}

#if defined(__x86_64__)
// Carry-less multiplication folds 64 bytes per step, four lanes of 16 bytes
// each, and reduces the last lane to 32 bits with a Barrett step; the
// constants are powers of x modulo the polynomial, bit-reflected. Measured
// on 1 MiB buffers: 12.6 GB/s against 1.9 GB/s by slicing by eight, which
// took 9 % of an extraction's time. n is at least 64 and a multiple of 16.

__attribute__((target("pclmul,sse4.1"))) static inline __m128i load(const uint8_t* q) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
}

// x times the two halves of k, folded onto the next 16 bytes.
__attribute__((target("pclmul,sse4.1"))) static inline __m128i step(__m128i x, __m128i k,
                                                                    __m128i next) {
    __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
    __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

// The four lanes folded on over the rest, then reduced.
__attribute__((target("pclmul,sse4.1"))) static uint32_t fold_lanes(__m128i x1, __m128i x2,
                                                                    __m128i x3, __m128i x4,
                                                                    const uint8_t* p,
                                                                    std::size_t n) {
    const __m128i k1k2 = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);  // x^(512+32), x^(512-32)
    while (n >= 64) {
        x1 = step(x1, k1k2, load(p));
        x2 = step(x2, k1k2, load(p + 16));
        x3 = step(x3, k1k2, load(p + 32));
        x4 = step(x4, k1k2, load(p + 48));
        p += 64;
        n -= 64;
    }
    const __m128i k3k4 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);  // x^(128+32), x^(128-32)
    x1 = step(x1, k3k4, x2);
    x1 = step(x1, k3k4, x3);
    x1 = step(x1, k3k4, x4);
    for (; n >= 16; p += 16, n -= 16) x1 = step(x1, k3k4, load(p));

    // 128 bits to 64, then to 32.
    const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
    __m128i x = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, k3k4, 0x10));
    const __m128i k5 = _mm_set_epi64x(0, 0x163cd6124);  // x^64
    x = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x, low32), k5, 0x00),
                      _mm_srli_si128(x, 4));
    const __m128i poly = _mm_set_epi64x(0x1f7011641, 0x1db710641);  // x^64 / P, P
    __m128i t = _mm_and_si128(_mm_clmulepi64_si128(_mm_and_si128(x, low32), poly, 0x10), low32);
    x = _mm_xor_si128(x, _mm_clmulepi64_si128(t, poly, 0x00));
    return uint32_t(_mm_extract_epi32(x, 1));
}

__attribute__((target("pclmul,sse4.1"))) static uint32_t fold(uint32_t c, const uint8_t* p,
                                                              std::size_t n) {
    __m128i x1 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(int(c)));
    return fold_lanes(x1, load(p + 16), load(p + 32), load(p + 48), p + 64, n - 64);
}

// Where the processor multiplies in 256-bit registers: eight lanes, 128
// bytes a step, folded to the four lanes of 64 bytes at the end. Measured:
// the CRC took 5 % of a test run of 128 MiB of executables, and the run 2 %
// less time with these. n is at least 256 and a multiple of 16.
__attribute__((target("avx2,vpclmulqdq,pclmul,sse4.1"))) static inline __m256i load_wide(
    const uint8_t* q) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q));
}

__attribute__((target("avx2,vpclmulqdq,pclmul,sse4.1"))) static inline __m256i step_wide(
    __m256i x, __m256i k, __m256i next) {
    __m256i lo = _mm256_clmulepi64_epi128(x, k, 0x00);
    __m256i hi = _mm256_clmulepi64_epi128(x, k, 0x11);
    return _mm256_xor_si256(_mm256_xor_si256(lo, hi), next);
}

__attribute__((target("avx2,vpclmulqdq,pclmul,sse4.1"))) static uint32_t fold_wide(uint32_t c,
                                                                                   const uint8_t* p,
                                                                                   std::size_t n) {
    __m256i y1 = _mm256_xor_si256(load_wide(p), _mm256_zextsi128_si256(_mm_cvtsi32_si128(int(c))));
    __m256i y2 = load_wide(p + 32), y3 = load_wide(p + 64), y4 = load_wide(p + 96);
    p += 128;
    n -= 128;
    // x^(1024+32), x^(1024-32) in each half
    const __m256i k = _mm256_set_epi64x(0x14a7fe880, 0x1e88ef372, 0x14a7fe880, 0x1e88ef372);
    while (n >= 128) {
        y1 = step_wide(y1, k, load_wide(p));
        y2 = step_wide(y2, k, load_wide(p + 32));
        y3 = step_wide(y3, k, load_wide(p + 64));
        y4 = step_wide(y4, k, load_wide(p + 96));
        p += 128;
        n -= 128;
    }
    // Lanes 64 bytes apart folded together: the four lanes of one 64-byte step.
    const __m256i k512 = _mm256_set_epi64x(0x1c6e41596, 0x154442bd4, 0x1c6e41596, 0x154442bd4);
    y1 = step_wide(y1, k512, y3);
    y2 = step_wide(y2, k512, y4);
    return fold_lanes(_mm256_castsi256_si128(y1), _mm256_extracti128_si256(y1, 1),
                      _mm256_castsi256_si128(y2), _mm256_extracti128_si256(y2, 1), p, n);
}

// cpuid itself: the compiler's feature query links in 4 KB of start-up code.
static bool have_clmul() {
    static const bool have = [] {
        unsigned a, b, c, d;
        return __get_cpuid(1, &a, &b, &c, &d) && (c & bit_PCLMUL) && (c & bit_SSE4_1);
    }();
    return have;
}

[[gnu::cold, gnu::noinline]] static bool find_wide_clmul() {
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE) || !(c & bit_AVX)) return false;
    unsigned lo, hi;
    __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    if ((lo & 6) != 6) return false;  // the system saves the 256-bit registers
    return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_AVX2) && (c & bit_VPCLMULQDQ);
}

static bool have_wide_clmul() {
    static const bool have = find_wide_clmul();
    return have;
}
#endif

static uint32_t update(uint32_t c, const uint8_t* p, std::size_t n) {
    if (!crc_tables_built) build_crc_table();
#if defined(__x86_64__)
    if (n >= 64 && have_clmul()) {
        std::size_t whole = n & ~std::size_t(15);
        c = n >= 256 && have_wide_clmul() ? fold_wide(c, p, whole) : fold(c, p, whole);
        p += whole;
        n -= whole;
    }
#endif
    while (n >= 8) {
        uint32_t lo, hi;
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, p + 4, 4);
        lo ^= c;
        c = crc_tables[7][lo & 0xFF] ^ crc_tables[6][lo >> 8 & 0xFF] ^
            crc_tables[5][lo >> 16 & 0xFF] ^ crc_tables[4][lo >> 24] ^ crc_tables[3][hi & 0xFF] ^
            crc_tables[2][hi >> 8 & 0xFF] ^ crc_tables[1][hi >> 16 & 0xFF] ^
            crc_tables[0][hi >> 24];
        p += 8;
        n -= 8;
    }
    while (n--) c = crc_tables[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
    return c;
}

void crc32_update(const void* data, std::size_t n) {
    crc_register = update(crc_register, static_cast<const uint8_t*>(data), n);
}

void crc32_update_string(const char* s) {
    crc32_update(s, std::strlen(s));
}

uint32_t crc32_of(const void* data, std::size_t n) {
    return ~update(0xFFFFFFFF, static_cast<const uint8_t*>(data), n);
}

uint32_t crc32_continue(uint32_t state, const void* data, std::size_t n) {
    return update(state, static_cast<const uint8_t*>(data), n);
}

// Polynomials over GF(2) modulo the CRC's, bit-reflected as the register
// holds them: 0x80000000 is 1, 0x40000000 is x.
static uint32_t multiply_mod(uint32_t a, uint32_t b) {
    uint32_t product = 0;
    for (uint32_t m = 0x80000000u; m; m >>= 1) {
        if (a & m) product ^= b;
        b = b & 1 ? (b >> 1) ^ 0xEDB88320u : b >> 1;
    }
    return product;
}

// Appending n zero bytes to the first piece multiplies its CRC by x^(8n);
// the second piece's CRC is then added. x^(8n) comes from the squares
// x^(2^k), one multiplication per set bit of 8n, so a piece of any length
// takes at most 67 of them.
uint32_t crc32_combine(uint32_t first, uint32_t second, uint64_t second_bytes) {
    uint32_t power = 0x80000000u;   // x^0
    uint32_t square = 0x00800000u;  // x^8: the shift by one byte
    for (uint64_t n = second_bytes; n; n >>= 1) {
        if (n & 1) power = multiply_mod(power, square);
        square = multiply_mod(square, square);
    }
    return multiply_mod(power, first) ^ second;
}
