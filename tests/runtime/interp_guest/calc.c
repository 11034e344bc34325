/* The workload: recursion, multiply and divide, shifts, sign extension of
 * bytes and halfwords, unaligned (packed) words, a jump table, calls through
 * function pointers and a sort. */
#include "calc.h"

/* The double recursion makes call and return dominate: fib(18) is 2584, reached through thousands
   of nested calls that must each preserve n and the first partial sum. */
static uint32_t fib(uint32_t n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }

/* Without padding, word sits at offset 1, half at 5 and word2 at 7, and the 11-byte size shifts
   the alignment again from one array element to the next. */
struct __attribute__((packed)) Packed {
    uint8_t tag;
    uint32_t word;
    uint16_t half;
    uint32_t word2;
};

/* Advances the state modulo 2^32 and drops its low 8 bits, so results stay below 2^24. */
static uint32_t lcg(uint32_t* s) {
    *s = *s * 1103515245u + 12345u;
    return *s >> 8;
}

/* Eight dense cases on the low three bits suit a jump table, and noinline keeps the call real.
   Case 3 shifts arithmetically, case 2 logically. */
static __attribute__((noinline)) uint32_t classify(uint32_t v) {
    switch (v & 7u) {
    case 0: return v * 3u;
    case 1: return v ^ 0x5A5A5A5Au;
    case 2: return v >> 3;
    case 3: return (uint32_t)((int32_t)v >> 5);
    case 4: return v + 0x1234u;
    case 5: return ~v;
    case 6: return v << 7;
    default: return v - 99u;
    }
}

typedef uint32_t (*op_fn)(uint32_t, uint32_t);
static __attribute__((noinline)) uint32_t op_add(uint32_t a, uint32_t b) { return a + b; }
static __attribute__((noinline)) uint32_t op_mul(uint32_t a, uint32_t b) { return a * b; }
static __attribute__((noinline)) uint32_t op_xor(uint32_t a, uint32_t b) { return a ^ (b << 1); }

/* volatile forces the loads and divisions to happen at run time instead of being folded. Entries
   pair up by index: no divisor is zero, and -1 meets 0x7FFFFFFF, not the minimum value, whose
   quotient would overflow. */
volatile int32_t g_divisors[8] = {7, -7, 3, -1, 1000, -13, 2, 65536};
volatile int32_t g_dividends[8] = {100, 100, -100, 0x7FFFFFFF, -123456789, 5, -3, -65537};
volatile uint8_t g_bytes[8] = {0x80, 0x7F, 0xFF, 0x01, 0xC3, 0x00, 0x90, 0x45};
volatile int16_t g_halves[4] = {-32768, 32767, -2, 1234};

void calc(uint32_t out[CALC_RESULTS]) {
    uint32_t k = 0;
    out[k++] = fib(18);

    uint32_t sq = 0;
    for (uint32_t i = 0; i < 300; i++) sq += i * i * i;
    out[k++] = sq;

    int64_t wide = (int64_t)(int32_t)0x87654321 * (int64_t)(int32_t)0x12345678;
    out[k++] = (uint32_t)(wide >> 32);
    uint64_t uw = (uint64_t)0xFEDCBA98u * 0x89ABCDEFu;
    out[k++] = (uint32_t)(uw >> 32) ^ (uint32_t)uw;

    uint32_t q = 0, r = 0;
    for (int i = 0; i < 8; i++) {
        int32_t n = g_dividends[i], d = g_divisors[i];
        /* Division truncates toward zero, so -100 / 3 gives -33 with remainder -1. Casting to
           unsigned lets the running hash wrap without signed overflow. */
        q = q * 31u + (uint32_t)(n / d);
        r = r * 37u + (uint32_t)(n % d);
    }
    out[k++] = q;
    out[k++] = r;
    uint32_t uq = 0;
    /* The same bit patterns read as unsigned: -7 becomes 4294967289, so 100 divided by it adds 0. */
    for (int i = 0; i < 8; i++) uq += (uint32_t)g_dividends[i] / (uint32_t)g_divisors[i];
    out[k++] = uq;

    uint32_t sh = 0;
    for (uint32_t i = 0; i < 32; i++) {
        sh += (0x80000001u >> i) ^ (0x12345678u << i) ^ (uint32_t)((int32_t)0x80000000 >> i);
    }
    out[k++] = sh;

    int32_t sb = 0;
    uint32_t ub = 0;
    for (int i = 0; i < 8; i++) {
        /* The same byte is read with and without sign extension: 0x80 adds -128 here and 128 to
           ub. */
        sb += (int8_t)g_bytes[i];
        ub += g_bytes[i];
    }
    out[k++] = (uint32_t)sb;
    out[k++] = ub;
    int32_t sh16 = 0;
    for (int i = 0; i < 4; i++) sh16 = sh16 * 3 + g_halves[i];
    out[k++] = (uint32_t)sh16;

    static struct Packed p[3];
    for (int i = 0; i < 3; i++) {
        p[i].tag = (uint8_t)i;
        p[i].word = 0x11223344u * (uint32_t)(i + 1);
        p[i].half = (uint16_t)(0xABCD + i);
        p[i].word2 = 0xCAFEBABEu ^ (uint32_t)i;
    }
    uint32_t pk = 0;
    for (int i = 0; i < 3; i++) pk = pk * 131u + p[i].word + p[i].half + p[i].word2;
    out[k++] = pk;

    uint32_t cl = 0;
    /* The multiply copies i into all four bytes, so the low three bits of the argument equal i & 7
       and each case runs eight times. */
    for (uint32_t i = 0; i < 64; i++) cl = cl * 7u + classify(i * 0x01010101u);
    out[k++] = cl;

    static const op_fn ops[3] = {op_add, op_mul, op_xor};
    uint32_t acc = 1;
    /* The three operations rotate through the table: acc goes 1 + 3 = 4, 4 * 4 = 16, then 16 ^ (5
       << 1) = 26. */
    for (uint32_t i = 0; i < 30; i++) acc = ops[i % 3](acc, i + 3);
    out[k++] = acc;

    uint32_t seed = 42, arr[40];
    for (int i = 0; i < 40; i++) arr[i] = lcg(&seed);
    for (int i = 0; i < 40; i++)
        for (int j = 0; j + 1 < 40 - i; j++)
            if (arr[j] > arr[j + 1]) {
                uint32_t t = arr[j];
                arr[j] = arr[j + 1];
                arr[j + 1] = t;
            }
    uint32_t sorted = 1;
    for (int i = 0; i + 1 < 40; i++) sorted &= arr[i] <= arr[i + 1];
    out[k++] = sorted;
    out[k++] = arr[0] ^ arr[20] ^ arr[39];

    int32_t lt = 0;
    for (int i = 0; i < 8; i++) {
        /* Weights 1, 2 and 4 separate signed, unsigned and constant comparisons. For 100 against
           -7 only the unsigned one holds, adding 2. */
        lt += g_dividends[i] < g_divisors[i];
        lt += (uint32_t)g_dividends[i] < (uint32_t)g_divisors[i] ? 2 : 0;
        lt += g_dividends[i] < -5 ? 4 : 0;
    }
    out[k++] = (uint32_t)lt;

    while (k < CALC_RESULTS) out[k] = 0xA5A50000u + k, k++;
}
