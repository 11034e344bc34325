// A BPS patch builder for tests and fuzz seeds: actions in order, then the
// footer with real checksums unless a test spoils them.
#pragma once

#include <string>

#include "launcher/launcher_files.h"

namespace bps_build {

// BPS numbers: seven bits a byte, the last byte marked, each further byte
// counting one past the value it continues.
inline void put_number(std::string& s, u64 v) {
    for (;;) {
        const u8 x = v & 0x7F;
        v >>= 7;
        if (v == 0) {
            s += (char)(0x80 | x);
            return;
        }
        s += (char)x;
        --v;
    }
}

inline std::string le32(u32 v) { return std::string{(char)v, (char)(v >> 8), (char)(v >> 16), (char)(v >> 24)}; }

struct Bps {
    std::string body;
    Bps(u64 source_size, u64 target_size, const std::string& meta = "") {
        body = "BPS1";
        put_number(body, source_size);
        put_number(body, target_size);
        put_number(body, meta.size());
        body += meta;
    }
    Bps& source_read(u64 n) {
        put_number(body, ((n - 1) << 2) | 0);
        return *this;
    }
    Bps& target_read(const std::string& data) {
        put_number(body, ((data.size() - 1) << 2) | 1);
        body += data;
        return *this;
    }
    // kind 2 copies from the source, 3 from the target written so far; rel
    // moves that copy's own offset.
    Bps& copy(int kind, u64 n, i64 rel) {
        put_number(body, ((n - 1) << 2) | (u64)kind);
        put_number(body, ((u64)(rel < 0 ? -rel : rel) << 1) | (rel < 0 ? 1 : 0));
        return *this;
    }
    Bps& raw(const std::string& b) {
        body += b;
        return *this;
    }
    std::string finish(const std::string& source, const std::string& target) const {
        std::string p = body + le32(tessui_crc32_compute(source.data(), source.size())) +
                        le32(tessui_crc32_compute(target.data(), target.size()));
        return p + le32(tessui_crc32_compute(p.data(), p.size()));
    }
};

}  // namespace bps_build
