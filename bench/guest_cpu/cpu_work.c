/* CPU-bound work shared by the guest program and its host build: sorting,
 * hashing and fixed-point matrix arithmetic. No library calls. */
#include "cpu_work.h"

/* Produces a repeatable 32-bit checksum from integer work alone. cpu_work() seeds one shared
   generator, then folds the results of a sort, a byte-hashing pass and a matrix pass into the
   checksum each round. The generator runs on between rounds, so later rounds get fresh data.
   Generator and work arrays are static, so calls must not overlap. */
#define SORT_N 256
#define HASH_BYTES 2048
#define MAT_N 8

static unsigned int rng_state;

static unsigned int rng(void) {
    rng_state = rng_state * 1664525u + 1013904223u;
    return rng_state;
}

static unsigned int sort_step(void) {
    static int a[SORT_N];
    /* The shift leaves 24 bits, 0 to 16777215, so the value stays non-negative as an int. */
    for (int i = 0; i < SORT_N; ++i) a[i] = (int)(rng() >> 8);
    /* shell sort with the Ciura gaps */
    static const int gaps[] = {132, 57, 23, 10, 4, 1};
    /* Insertion sort over elements gap apart. The last gap must be 1, since only that pass
       guarantees full order. */
    for (unsigned g = 0; g < sizeof gaps / sizeof gaps[0]; ++g) {
        const int gap = gaps[g];
        for (int i = gap; i < SORT_N; ++i) {
            const int v = a[i];
            int j = i;
            while (j >= gap && a[j - gap] > v) {
                a[j] = a[j - gap];
                j -= gap;
            }
            a[j] = v;
        }
    }
    unsigned int h = 0;
    for (int i = 0; i < SORT_N; i += 16) h = h * 31u + (unsigned int)a[i];
    return h;
}

static unsigned int hash_step(void) {
    static unsigned char buf[HASH_BYTES];
    for (int i = 0; i < HASH_BYTES; i += 4) {
        const unsigned int r = rng();
        buf[i] = (unsigned char)r;
        buf[i + 1] = (unsigned char)(r >> 8);
        buf[i + 2] = (unsigned char)(r >> 16);
        buf[i + 3] = (unsigned char)(r >> 24);
    }
    unsigned int crc = 0xFFFFFFFFu;
    for (int i = 0; i < HASH_BYTES; ++i) {
        crc ^= buf[i];
        /* 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, which applies
           the polynomial without a branch. */
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    unsigned int fnv = 2166136261u;
    for (int i = 0; i < HASH_BYTES; ++i) fnv = (fnv ^ buf[i]) * 16777619u;
    return ~crc ^ fnv;
}

static unsigned int matrix_step(void) {
    static int m[MAT_N][MAT_N], n[MAT_N][MAT_N], p[MAT_N][MAT_N];
    for (int i = 0; i < MAT_N; ++i)
        for (int j = 0; j < MAT_N; ++j) {
            m[i][j] = (int)(rng() >> 20) - 2048;
            n[i][j] = (int)(rng() >> 20) - 2048;
        }
    for (int r = 0; r < 4; ++r) {
        for (int i = 0; i < MAT_N; ++i)
            for (int j = 0; j < MAT_N; ++j) {
                int s = 0;
                /* n stays within 2048 in magnitude and the division by 3 below holds m under 5000,
                   so a product is about 10 million at most, well inside int. */
                for (int k = 0; k < MAT_N; ++k) s += (m[i][k] * n[k][j]) >> 12;
                p[i][j] = s;
            }
        for (int i = 0; i < MAT_N; ++i)
            for (int j = 0; j < MAT_N; ++j) m[i][j] = p[i][j] / 3 + (j - i);
    }
    unsigned int h = 0;
    for (int i = 0; i < MAT_N; ++i)
        for (int j = 0; j < MAT_N; ++j) h = h * 33u + (unsigned int)p[i][j];
    return h;
}

unsigned int cpu_work(unsigned int rounds, unsigned int seed) {
    rng_state = seed;
    unsigned int h = 0;
    for (unsigned int r = 0; r < rounds; ++r) h ^= sort_step() + hash_step() * 3u + matrix_step() * 7u;
    return h;
}
