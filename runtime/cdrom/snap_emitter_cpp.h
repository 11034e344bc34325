// SnapEmitter: the two-pass field emitter of device snapshot blocks. A run
// without a buffer only adds up the size; a run with a buffer appends each
// field, little-endian and without gaps, while it fits before the end.
// SnapReader walks the same field list over a block of known size.
#pragma once

#include <cstring>

#include "runtime/core/psx_types.h"

struct SnapEmitter {
    u8* buf = nullptr;
    u32 cap = 0;
    u32 off = 0;

    void bytes(const void* p, u32 n) {
        if (buf && off + n <= cap) std::memcpy(buf + off, p, n);
        off += n;
    }
    void u8_(u8 v) { bytes(&v, 1); }
    void u32_(u32 v) {
        const u8 b[4] = {(u8)v, (u8)(v >> 8), (u8)(v >> 16), (u8)(v >> 24)};
        bytes(b, 4);
    }
    void i32_(i32 v) { u32_((u32)v); }
    void u64_(u64 v) {
        u32_((u32)v);
        u32_((u32)(v >> 32));
    }
    void zeros(u32 n) {
        for (u32 i = 0; i < n; ++i) u8_(0);
    }
};

struct SnapReader {
    const u8* buf;
    u32 len;
    u32 off = 0;

    SnapReader(const u8* b, u32 n) : buf(b), len(n) {}
    bool ok() const { return off <= len; }
    void bytes(void* p, u32 n) {
        if (off + n <= len) std::memcpy(p, buf + off, n);
        off += n;
    }
    u8 u8_() {
        u8 v = 0;
        bytes(&v, 1);
        return v;
    }
    u32 u32_() {
        u8 b[4] = {0, 0, 0, 0};
        bytes(b, 4);
        return (u32)b[0] | ((u32)b[1] << 8) | ((u32)b[2] << 16) | ((u32)b[3] << 24);
    }
    i32 i32_() { return (i32)u32_(); }
    u64 u64_() {
        const u64 lo = u32_();
        return lo | ((u64)u32_() << 32);
    }
    void skip(u32 n) { off += n; }
};
