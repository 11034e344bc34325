// DEFLATE decoder (RFC 1951) for package archive entries. On top of the
// standard it decides: the output is exactly the size the archive declares
// and is never written past; running out of input anywhere fails (no
// implicit zero padding); a table with no code at all is refused even where
// the RFC would allow it; distances before the first output byte fail (no
// preset dictionary). Codes are decoded one bit at a time, the tables being
// rebuilt for every compressed block.
#include <cstring>

#include "mods/mod_packages_zip_cpp.h"

namespace QuorvaneV4::modpkg {
namespace {

constexpr int kMaxBits = 15;
constexpr size_t kMaxSymbols = 288;

const uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint16_t kDistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// Order in which a dynamic block lists the code-length code lengths.
const uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// LSB-first bit reader over exactly the payload; a read past it fails.
struct BitReader {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    uint32_t buffer = 0;
    int count = 0;

    bool bits(int need, uint32_t& out) {
        while (count < need) {
            if (pos >= size) return false;
            buffer |= (uint32_t)data[pos++] << count;
            count += 8;
        }
        out = buffer & ((1u << need) - 1u);
        buffer >>= need;
        count -= need;
        return true;
    }
    void align() {
        buffer = 0;
        count = 0;
    }
};

// Decodes one symbol: code bits arrive most significant first.
bool decode(BitReader& in, const DeflateHuffman& h, int& symbol) {
    int code = 0;
    int first = 0;
    int index = 0;
    for (int len = 1; len <= kMaxBits; ++len) {
        uint32_t bit = 0;
        if (!in.bits(1, bit)) return false;
        code |= (int)bit;
        const int count = h.counts[len];
        if (code - count < first) {
            symbol = h.symbols[index + (code - first)];
            return true;
        }
        index += count;
        first += count;
        first <<= 1;
        code <<= 1;
    }
    return false;
}

struct Output {
    std::vector<uint8_t>& bytes;
    uint32_t limit;
    bool fits(uint32_t n) const { return (uint64_t)bytes.size() + n <= limit; }
};

bool stored_block(BitReader& in, Output& out) {
    in.align();
    if (in.size - in.pos < 4) return false;
    const uint8_t* p = in.data + in.pos;
    const uint16_t len = (uint16_t)(p[0] | p[1] << 8);
    const uint16_t nlen = (uint16_t)(p[2] | p[3] << 8);
    in.pos += 4;
    if ((uint16_t)~len != nlen || !out.fits(len) || in.size - in.pos < len) return false;
    out.bytes.insert(out.bytes.end(), in.data + in.pos, in.data + in.pos + len);
    in.pos += len;
    return true;
}

bool codes(BitReader& in, Output& out, const DeflateHuffman& lit, const DeflateHuffman& dist) {
    for (;;) {
        int sym = 0;
        if (!decode(in, lit, sym)) return false;
        if (sym < 256) {
            if (!out.fits(1)) return false;
            out.bytes.push_back((uint8_t)sym);
            continue;
        }
        if (sym == 256) return true;
        sym -= 257;
        if (sym >= 29) return false;
        uint32_t extra = 0;
        if (!in.bits(kLengthExtra[sym], extra)) return false;
        const uint32_t len = kLengthBase[sym] + extra;
        int dsym = 0;
        if (!decode(in, dist, dsym) || dsym >= 30) return false;
        if (!in.bits(kDistExtra[dsym], extra)) return false;
        const size_t distance = kDistBase[dsym] + extra;
        if (distance > out.bytes.size() || !out.fits(len)) return false;
        // Byte by byte, so that an overlapping copy repeats what it wrote.
        const size_t from = out.bytes.size() - distance;
        for (uint32_t i = 0; i < len; ++i) out.bytes.push_back(out.bytes[from + i]);
    }
}

bool fixed_block(BitReader& in, Output& out) {
    uint8_t lengths[kMaxSymbols];
    int s = 0;
    for (; s < 144; ++s) lengths[s] = 8;
    for (; s < 256; ++s) lengths[s] = 9;
    for (; s < 280; ++s) lengths[s] = 7;
    for (; s < 288; ++s) lengths[s] = 8;
    DeflateHuffman lit;
    DeflateHuffman dist;
    if (!build_huffman(lengths, 288, lit)) return false;
    std::memset(lengths, 5, 32);
    if (!build_huffman(lengths, 32, dist)) return false;
    return codes(in, out, lit, dist);
}

bool dynamic_block(BitReader& in, Output& out) {
    uint32_t hlit = 0, hdist = 0, hclen = 0;
    if (!in.bits(5, hlit) || !in.bits(5, hdist) || !in.bits(4, hclen)) return false;
    hlit += 257;
    hdist += 1;
    hclen += 4;
    uint8_t cl_lengths[19] = {0};
    for (uint32_t i = 0; i < hclen; ++i) {
        uint32_t v = 0;
        if (!in.bits(3, v)) return false;
        cl_lengths[kCodeLengthOrder[i]] = (uint8_t)v;
    }
    DeflateHuffman cl;
    if (!build_huffman(cl_lengths, 19, cl)) return false;

    uint8_t lengths[kMaxSymbols + 32];
    const uint32_t total = hlit + hdist;
    uint32_t n = 0;
    while (n < total) {
        int sym = 0;
        if (!decode(in, cl, sym)) return false;
        if (sym < 16) {
            lengths[n++] = (uint8_t)sym;
            continue;
        }
        uint8_t value = 0;
        uint32_t repeat = 0;
        if (sym == 16) {
            if (n == 0 || !in.bits(2, repeat)) return false;
            value = lengths[n - 1];
            repeat += 3;
        } else if (sym == 17) {
            if (!in.bits(3, repeat)) return false;
            repeat += 3;
        } else {
            if (!in.bits(7, repeat)) return false;
            repeat += 11;
        }
        if (n + repeat > total) return false;
        while (repeat--) lengths[n++] = value;
    }
    // HLIT may name 288 symbols and HDIST 32; the unusable ones fail only
    // when a code for them is decoded.
    DeflateHuffman lit;
    DeflateHuffman dist;
    if (!build_huffman(lengths, hlit, lit) || !build_huffman(lengths + hlit, hdist, dist)) return false;
    return codes(in, out, lit, dist);
}

}  // namespace

bool build_huffman(const uint8_t* lengths, size_t count, DeflateHuffman& h) {
    std::memset(&h, 0, sizeof h);
    if (count > kMaxSymbols) return false;
    for (size_t s = 0; s < count; ++s) {
        if (lengths[s] > kMaxBits) return false;
        h.counts[lengths[s]]++;
    }
    if (h.counts[0] == count) return false;
    int left = 1;
    for (int len = 1; len <= kMaxBits; ++len) {
        left <<= 1;
        left -= h.counts[len];
        if (left < 0) return false;
    }
    uint16_t offsets[kMaxBits + 1];
    offsets[1] = 0;
    for (int len = 1; len < kMaxBits; ++len) offsets[len + 1] = (uint16_t)(offsets[len] + h.counts[len]);
    for (size_t s = 0; s < count; ++s)
        if (lengths[s] != 0) h.symbols[offsets[lengths[s]]++] = (uint16_t)s;
    return true;
}

bool inflate_exact(const uint8_t* data, size_t size, uint32_t expected_size, std::vector<uint8_t>& out) {
    out.clear();
    out.reserve(expected_size);
    BitReader in{data, size};
    Output sink{out, expected_size};
    uint32_t last = 0;
    do {
        uint32_t type = 0;
        if (!in.bits(1, last) || !in.bits(2, type)) return false;
        bool ok = false;
        if (type == 0)
            ok = stored_block(in, sink);
        else if (type == 1)
            ok = fixed_block(in, sink);
        else if (type == 2)
            ok = dynamic_block(in, sink);
        if (!ok) return false;
    } while (!last);
    return out.size() == expected_size;
}

}  // namespace QuorvaneV4::modpkg
