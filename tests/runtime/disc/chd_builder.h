// Uncompressed CHD version 5 images made byte by byte, for what chdman will
// not make (metadata no real disc has). Used by the disc tests and the fuzz
// targets' seed corpora.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace chd_build {

constexpr uint32_t kFrameBytes = 2448;  // 2352 sector bytes + 96 subcode bytes
constexpr uint32_t kFramesPerHunk = 8;
constexpr uint32_t kHunkBytes = kFrameBytes * kFramesPerHunk;

inline void put_be(std::vector<uint8_t>& out, size_t at, uint64_t v, int n) {
    for (int i = 0; i < n; i++) out[at + i] = (uint8_t)(v >> (8 * (n - 1 - i)));
}

// An uncompressed CHD holding `frames` (2448 bytes each, padded to whole
// hunks) with one CHT2 metadata entry per text, in order. The header, map
// and metadata fill hunk 0's place in the file; hunk i is block i + 1.
inline std::vector<uint8_t> make_raw_chd(const std::vector<uint8_t>& frames,
                                         const std::vector<std::string>& track_texts) {
    const uint32_t hunks = (uint32_t)((frames.size() + kHunkBytes - 1) / kHunkBytes);
    std::vector<uint8_t> file(124, 0);
    std::memcpy(file.data(), "MComprHD", 8);
    put_be(file, 8, 124, 4);
    put_be(file, 12, 5, 4);
    put_be(file, 32, (uint64_t)hunks * kHunkBytes, 8);  // logical bytes
    put_be(file, 40, 124, 8);                           // map right after the header
    put_be(file, 56, kHunkBytes, 4);
    put_be(file, 60, kFrameBytes, 4);
    file.resize(124 + 4 * (size_t)hunks, 0);
    for (uint32_t h = 0; h < hunks; h++) put_be(file, 124 + 4 * h, h + 1, 4);
    put_be(file, 48, track_texts.empty() ? 0 : file.size(), 8);  // metadata after the map
    for (size_t i = 0; i < track_texts.size(); i++) {
        const std::string text = track_texts[i] + '\0';
        const size_t at = file.size();
        file.resize(at + 16 + text.size(), 0);
        std::memcpy(&file[at], "CHT2", 4);
        put_be(file, at + 5, text.size(), 3);
        const bool last = i + 1 == track_texts.size();
        put_be(file, at + 8, last ? 0 : at + 16 + text.size(), 8);
        std::memcpy(&file[at + 16], text.data(), text.size());
    }
    if (file.size() > kHunkBytes) return {};  // the layout above needs it to fit in hunk 0's place
    file.resize(kHunkBytes, 0);
    std::vector<uint8_t> data(frames);
    data.resize((size_t)hunks * kHunkBytes, 0);
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

// CRC-16/CCITT as the map and hunk checks use it.
inline uint16_t crc16(const uint8_t* p, size_t n) {
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < n; i++) {
        crc ^= (uint16_t)(p[i] << 8);
        for (int k = 0; k < 8; k++) crc = (crc & 0x8000) ? (uint16_t)((crc << 1) ^ 0x1021) : (uint16_t)(crc << 1);
    }
    return crc;
}

// One hunk of a compressed CHD: compression type 0-3 (a codec slot) with its
// compressed bytes, 4 (stored as is: hunkbytes bytes) or 5 (a copy of the
// earlier hunk `self`), and the CRC-16 of the decoded hunk.
struct Hunk {
    uint8_t type = 0;
    std::vector<uint8_t> bytes;
    uint16_t crc = 0;
    uint32_t self = 0;
};

// A compressed CHD: the four codec tags, the hunk size, the hunks and the
// track metadata. The map is coded with a plain Huffman table (every
// compression type a 4-bit code).
inline std::vector<uint8_t> make_compressed_chd(const uint32_t codecs[4], uint32_t hunk_bytes,
                                                const std::vector<Hunk>& hunks,
                                                const std::vector<std::string>& track_texts) {
    constexpr int kLengthBits = 24, kSelfBits = 16;
    std::vector<uint8_t> bits;
    size_t nbits = 0;
    auto put = [&](uint64_t v, int n) {
        for (int i = n - 1; i >= 0; i--) {
            if (nbits % 8 == 0) bits.push_back(0);
            if ((v >> i) & 1) bits.back() |= (uint8_t)(0x80 >> (nbits % 8));
            nbits++;
        }
    };
    for (int i = 0; i < 16; i++) put(4, 4);
    for (const Hunk& h : hunks) put(h.type, 4);
    std::vector<uint8_t> decoded(12 * hunks.size(), 0), data;
    for (size_t i = 0; i < hunks.size(); i++) {
        const Hunk& h = hunks[i];
        uint8_t* e = &decoded[12 * i];
        e[0] = h.type;
        uint64_t offset = data.size();  // made absolute below
        uint32_t length = 0;
        if (h.type < 4) {
            length = (uint32_t)h.bytes.size();
            put(length, kLengthBits);
            put(h.crc, 16);
        } else if (h.type == 4) {
            length = hunk_bytes;
            put(h.crc, 16);
        } else {
            offset = h.self;
            put(h.self, kSelfBits);
        }
        if (h.type <= 4) data.insert(data.end(), h.bytes.begin(), h.bytes.end());
        e[1] = (uint8_t)(length >> 16);
        e[2] = (uint8_t)(length >> 8);
        e[3] = (uint8_t)length;
        for (int k = 0; k < 6; k++) e[4 + k] = (uint8_t)(offset >> (40 - 8 * k));
        if (h.type <= 4) {
            e[10] = (uint8_t)(h.crc >> 8);
            e[11] = (uint8_t)h.crc;
        }
    }

    std::vector<uint8_t> meta;
    for (size_t i = 0; i < track_texts.size(); i++) {
        const std::string text = track_texts[i] + '\0';
        const size_t at = meta.size();
        meta.resize(at + 16 + text.size(), 0);
        std::memcpy(&meta[at], "CHT2", 4);
        put_be(meta, at + 5, text.size(), 3);
        std::memcpy(&meta[at + 16], text.data(), text.size());
    }
    const size_t map_at = 124, meta_at = map_at + 16 + bits.size();
    const uint64_t first = meta_at + meta.size();  // the first hunk's data follows the metadata
    for (size_t i = 0; i < hunks.size(); i++) {
        if (hunks[i].type > 4) continue;
        uint8_t* e = &decoded[12 * i];
        uint64_t offset = 0;
        for (int k = 0; k < 6; k++) offset = offset << 8 | e[4 + k];
        offset += first;
        for (int k = 0; k < 6; k++) e[4 + k] = (uint8_t)(offset >> (40 - 8 * k));
    }

    std::vector<uint8_t> file(meta_at, 0);
    std::memcpy(file.data(), "MComprHD", 8);
    put_be(file, 8, 124, 4);
    put_be(file, 12, 5, 4);
    for (int i = 0; i < 4; i++) put_be(file, 16 + 4 * i, codecs[i], 4);
    put_be(file, 32, (uint64_t)hunks.size() * hunk_bytes, 8);
    put_be(file, 40, map_at, 8);
    put_be(file, 48, track_texts.empty() ? 0 : meta_at, 8);
    put_be(file, 56, hunk_bytes, 4);
    put_be(file, 60, kFrameBytes, 4);
    put_be(file, map_at, bits.size(), 4);
    put_be(file, map_at + 4, first, 6);
    put_be(file, map_at + 10, crc16(decoded.data(), decoded.size()), 2);
    file[map_at + 12] = kLengthBits;
    file[map_at + 13] = kSelfBits;
    std::memcpy(&file[map_at + 16], bits.data(), bits.size());
    // Each metadata entry links to the next by its file offset.
    size_t at = 0;
    for (size_t i = 0; i < track_texts.size(); i++) {
        const size_t len = 16 + track_texts[i].size() + 1;
        if (i + 1 < track_texts.size()) put_be(meta, at + 8, meta_at + at + len, 8);
        at += len;
    }
    file.insert(file.end(), meta.begin(), meta.end());
    file.insert(file.end(), data.begin(), data.end());
    return file;
}

// The CHT2 text of one track.
inline std::string track_text(int number, const std::string& type, uint32_t frames, uint32_t pregap = 0,
                              const std::string& pgtype = "MODE1") {
    return "TRACK:" + std::to_string(number) + " TYPE:" + type + " SUBTYPE:NONE FRAMES:" +
           std::to_string(frames) + " PREGAP:" + std::to_string(pregap) + " PGTYPE:" + pgtype +
           " PGSUB:NONE POSTGAP:0";
}

}  // namespace chd_build
