// CRC-32 and SHA-256 for the disc code until the shared hash helpers land.
#include "runtime/core/placeholder_disc.h"

#include <cstring>

namespace {

// Computes CRC-32 and SHA-256 digests over byte buffers in memory. The CRC goes byte by byte
// through a 256-entry table that a constructor fills at start-up, so it must not be asked for
// before that has run. SHA-256 folds whole 64-byte blocks into eight state words, then one or two
// padded tail blocks, and writes the state out big-endian.
struct Crc32Table {
    u32 v[256];
    Crc32Table() {
        for (u32 i = 0; i < 256; i++) {
            u32 c = i;
            // One step per bit, lowest first: i = 0x80 shifts down to 1 in seven steps, and the
            // eighth gives 0xEDB88320.
            for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
            v[i] = c;
        }
    }
};
const Crc32Table kCrcTable;

// n must stay within 1 to 31, since a shift by 32 is undefined.
inline u32 rotr(u32 x, int n) { return (x >> n) | (x << (32 - n)); }

const u32 kSha256K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

void sha256_block(u32 h[8], const u8* p) {
    u32 w[64];
    for (int i = 0; i < 16; i++)
        w[i] = ((u32)p[i * 4] << 24) | ((u32)p[i * 4 + 1] << 16) | ((u32)p[i * 4 + 2] << 8) | p[i * 4 + 3];
    for (int i = 16; i < 64; i++) {
        u32 s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        u32 s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    u32 a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
    for (int i = 0; i < 64; i++) {
        u32 S1 = rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
        u32 ch = (e & f) ^ (~e & g);
        u32 t1 = hh + S1 + ch + kSha256K[i] + w[i];
        u32 S0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
        u32 maj = (a & b) ^ (a & c) ^ (b & c);
        u32 t2 = S0 + maj;
        // The order matters: each variable is read before it is overwritten, and a comes last
        // because b needs its old value.
        hh = g; g = f; f = e; e = d + t1; d = c; c = b; b = a; a = t1 + t2;
    }
    h[0] += a; h[1] += b; h[2] += c; h[3] += d; h[4] += e; h[5] += f; h[6] += g; h[7] += hh;
}

}  // namespace

extern "C" u32 crc32_update(u32 crc, const u8* data, size_t len) {
    // Carries no hidden state, so a buffer may be fed in pieces by passing each result back as
    // crc.
    for (size_t i = 0; i < len; i++) crc = kCrcTable.v[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

extern "C" u32 crc32_compute(const void* data, size_t len) {
    return ~crc32_update(0xFFFFFFFFu, static_cast<const u8*>(data), len);
}

extern "C" void psx_sha256_compute(const u8* data, size_t len, u8* out) {
    u32 h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    size_t full = len / 64;
    for (size_t i = 0; i < full; i++) sha256_block(h, data + i * 64);
    u8 tail[128];
    std::memset(tail, 0, sizeof tail);
    size_t rest = len - full * 64;
    // Skipped when nothing is left over, so data may be null for an empty input.
    if (rest) std::memcpy(tail, data + full * 64, rest);
    tail[rest] = 0x80;
    // The marker byte and 8-byte length need nine bytes: a rest of 55 fits one block, 56 takes
    // two.
    size_t tail_len = rest + 1 + 8 <= 64 ? 64 : 128;
    u64 bits = (u64)len * 8;
    // Stores the bit count big-endian at the end of the last block: 3 bytes of input put 24 in
    // tail[63].
    for (int i = 0; i < 8; i++) tail[tail_len - 1 - i] = (u8)(bits >> (i * 8));
    sha256_block(h, tail);
    if (tail_len == 128) sha256_block(h, tail + 64);
    for (int i = 0; i < 8; i++) {
        out[i * 4] = (u8)(h[i] >> 24);
        out[i * 4 + 1] = (u8)(h[i] >> 16);
        out[i * 4 + 2] = (u8)(h[i] >> 8);
        out[i * 4 + 3] = (u8)h[i];
    }
}
