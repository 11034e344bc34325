// CRC-32 with slicing-by-8 tables, SHA-256 and SHA-1.
#include "runtime/core/hash.h"

#include <cstring>

namespace {

// Turns byte ranges into CRC-32, SHA-256 and SHA-1 values. The CRC keeps no state of its own: the
// caller carries the register from call to call, and lookup tables do the work. Both SHA digests
// share two templates: update feeds whole 64-byte blocks to a compression function and keeps the
// remainder in the context, and final pads that remainder and writes out the state words. A
// context needs its init before the first update and again before another message, since final
// leaves the state words and byte total in place.
constexpr u32 kCrcPoly = 0xEDB88320u;

// Row 0 is the byte-wise table of the reflected polynomial; row k entry i is
// (row k-1 entry i >> 8) XOR row 0 [row k-1 entry i & 0xFF]. Built once, at
// first use, under the thread-safe initialisation of a function-local static.
struct CrcTables {
    // Entry t[k][i] is what byte i contributes to the register once k zero bytes have followed it,
    // which lets eight bytes be looked up independently and XORed.
    u32 t[8][256];
    CrcTables() {
        for (u32 i = 0; i < 256; ++i) {
            u32 c = i;
            // One step per bit, lowest bit first. For i = 128 seven shifts bring c down to 1 and
            // the eighth yields the polynomial itself, so t[0][128] is 0xEDB88320.
            for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ kCrcPoly : c >> 1;
            t[0][i] = c;
        }
        // Row 0 must be complete first, because each later row looks up arbitrary entries of it.
        for (int k = 1; k < 8; ++k) {
            for (u32 i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
        }
    }
};

const CrcTables& crc_tables() {
    static const CrcTables tables;
    return tables;
}

constexpr u32 kSha256K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
    0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
    0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
    0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
    0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
    0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
    0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
    0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
    0xc67178f2};

constexpr u32 kSha256Init[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// n must stay within 1..31: at 0 the left shift would be by 32, which is undefined for a 32-bit
// value.
inline u32 rotr(u32 x, int n) { return (x >> n) | (x << (32 - n)); }

void sha256_block(u32 h[8], const u8* p) {
    u32 w[64];
    for (int i = 0; i < 16; ++i) {
        // Assembling the word from bytes gives the same result on any host byte order and needs no
        // alignment of p: 61 62 63 80 becomes 0x61626380.
        w[i] = ((u32)p[4 * i] << 24) | ((u32)p[4 * i + 1] << 16) | ((u32)p[4 * i + 2] << 8) |
               (u32)p[4 * i + 3];
    }
    for (int i = 16; i < 64; ++i) {
        u32 s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        u32 s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    u32 a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
    for (int i = 0; i < 64; ++i) {
        u32 S1 = rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
        u32 ch = (e & f) ^ (~e & g);
        u32 t1 = hh + S1 + ch + kSha256K[i] + w[i];
        u32 S0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
        u32 maj = (a & b) ^ (a & c) ^ (b & c);
        u32 t2 = S0 + maj;
        // The variables move down from the last to the first, so each is read before it is
        // overwritten; e in particular needs d before d takes c.
        hh = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // The working variables are added to the state the block started from, so each block's result
    // depends on all blocks before it.
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
    h[5] += f;
    h[6] += g;
    h[7] += hh;
}

constexpr u32 kSha1Init[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};

inline u32 rotl(u32 x, int n) { return (x << n) | (x >> (32 - n)); }

void sha1_block(u32 h[5], const u8* p) {
    u32 w[80];
    for (int i = 0; i < 16; ++i) {
        w[i] = ((u32)p[4 * i] << 24) | ((u32)p[4 * i + 1] << 16) | ((u32)p[4 * i + 2] << 8) |
               (u32)p[4 * i + 3];
    }
    for (int i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    u32 a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; ++i) {
        u32 f, k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        const u32 t = rotl(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        // c must take the rotated b before b is replaced by a.
        c = rotl(b, 30);
        b = a;
        a = t;
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
}

// The 64-byte block buffering that SHA-1 and SHA-256 share: Ctx has h,
// total, block and buffered; Block compresses one block into h.
template <typename Ctx, void (*Block)(u32*, const u8*)>
void md_update(Ctx* ctx, const void* data, size_t length) {
    const u8* p = static_cast<const u8*>(data);
    ctx->total += length;
    // A partial block goes first to keep the byte order. With 60 bytes buffered and 10 arriving, 4
    // complete the block, it is compressed, and the other 6 end up in the buffer.
    if (ctx->buffered) {
        size_t take = 64 - ctx->buffered;
        if (take > length) take = length;
        std::memcpy(ctx->block + ctx->buffered, p, take);
        ctx->buffered += take;
        p += take;
        length -= take;
        if (ctx->buffered < 64) return;
        Block(ctx->h, ctx->block);
        ctx->buffered = 0;
    }
    while (length >= 64) {
        Block(ctx->h, p);
        p += 64;
        length -= 64;
    }
    // The buffer is empty here, so the tail starts at offset 0; fewer than 64 bytes remain
    // buffered between calls.
    if (length) {
        std::memcpy(ctx->block, p, length);
        ctx->buffered = length;
    }
}

// Padding (0x80, zeros, the bit length as a big-endian 64-bit value) and the
// big-endian digest of the Words state words.
template <typename Ctx, void (*Block)(u32*, const u8*), int Words>
void md_final(Ctx* ctx, u8* digest_out) {
    // Taken from total, which the padding below does not change because it is written straight
    // into the block.
    u64 bits = ctx->total * 8;
    size_t n = ctx->buffered;
    ctx->block[n++] = 0x80;
    // The length occupies bytes 56 to 63. With 55 bytes buffered, n is 56 and everything fits;
    // with 56, n is 57, so this block is zero-filled and compressed and the length goes into a
    // further one.
    if (n > 56) {
        std::memset(ctx->block + n, 0, 64 - n);
        Block(ctx->h, ctx->block);
        n = 0;
    }
    std::memset(ctx->block + n, 0, 56 - n);
    for (int i = 0; i < 8; ++i) ctx->block[56 + i] = (u8)(bits >> (56 - 8 * i));
    Block(ctx->h, ctx->block);
    ctx->buffered = 0;
    for (int i = 0; i < Words; ++i) {
        digest_out[4 * i] = (u8)(ctx->h[i] >> 24);
        digest_out[4 * i + 1] = (u8)(ctx->h[i] >> 16);
        digest_out[4 * i + 2] = (u8)(ctx->h[i] >> 8);
        digest_out[4 * i + 3] = (u8)ctx->h[i];
    }
}

}  // namespace

extern "C" {

// Applies neither the initial nor the final inversion, so a result can be passed back in as crc to
// continue over the next piece of data.
u32 crc32_update(u32 crc, const void* data, size_t size) {
    const CrcTables& tb = crc_tables();
    const u32(*t)[256] = tb.t;
    const u8* p = static_cast<const u8*>(data);
    while (size >= 8) {
        // The register is folded into the first four bytes. p[0] has seven bytes after it in the
        // group and uses row 7, while p[7] has none and uses row 0.
        crc = t[7][(crc ^ p[0]) & 0xFF] ^ t[6][((crc >> 8) ^ p[1]) & 0xFF] ^
              t[5][((crc >> 16) ^ p[2]) & 0xFF] ^ t[4][(crc >> 24) ^ p[3]] ^ t[3][p[4]] ^
              t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
        p += 8;
        size -= 8;
    }
    while (size--) crc = (crc >> 8) ^ t[0][(crc ^ *p++) & 0xFF];
    return crc;
}

// Empty input gives 0, as the two inversions cancel out.
u32 crc32_compute(const void* data, size_t size) { return ~crc32_update(0xFFFFFFFFu, data, size); }

void psx_sha256_init(PsxSha256Ctx* ctx) {
    std::memcpy(ctx->h, kSha256Init, sizeof ctx->h);
    ctx->total = 0;
    ctx->buffered = 0;
    std::memset(ctx->block, 0, sizeof ctx->block);
}

void psx_sha256_update(PsxSha256Ctx* ctx, const void* data, size_t length) {
    md_update<PsxSha256Ctx, sha256_block>(ctx, data, length);
}

void psx_sha256_final(PsxSha256Ctx* ctx, u8 digest_out[PSX_SHA256_DIGEST_SIZE]) {
    md_final<PsxSha256Ctx, sha256_block, 8>(ctx, digest_out);
}

void psx_sha256_compute(const void* data, size_t length, u8 digest_out[PSX_SHA256_DIGEST_SIZE]) {
    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    psx_sha256_update(&ctx, data, length);
    psx_sha256_final(&ctx, digest_out);
}

void psx_sha1_init(PsxSha1Ctx* ctx) {
    std::memcpy(ctx->h, kSha1Init, sizeof ctx->h);
    ctx->total = 0;
    ctx->buffered = 0;
    std::memset(ctx->block, 0, sizeof ctx->block);
}

void psx_sha1_update(PsxSha1Ctx* ctx, const void* data, size_t length) {
    md_update<PsxSha1Ctx, sha1_block>(ctx, data, length);
}

// Five state words make the 20 bytes written to digest_out.
void psx_sha1_final(PsxSha1Ctx* ctx, u8 digest_out[PSX_SHA1_DIGEST_SIZE]) {
    md_final<PsxSha1Ctx, sha1_block, 5>(ctx, digest_out);
}

void psx_sha1_compute(const void* data, size_t length, u8 digest_out[PSX_SHA1_DIGEST_SIZE]) {
    PsxSha1Ctx ctx;
    psx_sha1_init(&ctx);
    psx_sha1_update(&ctx, data, length);
    psx_sha1_final(&ctx, digest_out);
}

}  // extern "C"
