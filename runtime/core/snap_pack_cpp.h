// The packer every device's snapshot block is written and read with.
//
// A block is a run of little-endian fields without gaps. SnapWriter run
// without a buffer only counts, and that count is the block's size (a
// device's snapshot size is its writer run without a buffer); run with a
// buffer it stores each field while the field fits before the buffer's end.
// SnapReader walks the same field list over a block of known length and
// never reads past it: a field past the end reads as zero and marks the
// block short. SnapCheck validates the decoded fields before a reader changes
// any state, and keeps the first failure as a message that names the block,
// the field and the value (psx_snapshot_refusal).
//
// All three are plain values without destructors: snapshot reads happen at
// the guest's interrupt check point, where frames may be left by longjmp.
#pragma once

#include <cstring>
#include <type_traits>

#include "runtime/core/psx_types.h"

extern "C" {
// Why the last refused snapshot block was refused ("" when none was).
const char* psx_snapshot_refusal(void);
void psx_snapshot_refusal_clear(void);
}

class SnapWriter {
public:
    SnapWriter() = default;  // the size pass
    SnapWriter(u8* buffer, u64 capacity) : buf_(buffer), cap_(buffer ? capacity : 0) {}

    void put8(u8 v) { put_bytes(&v, 1); }
    void put16(u16 v) {
        const u8 b[2] = {(u8)v, (u8)(v >> 8)};
        put_bytes(b, 2);
    }
    void put32(u32 v) {
        const u8 b[4] = {(u8)v, (u8)(v >> 8), (u8)(v >> 16), (u8)(v >> 24)};
        put_bytes(b, 4);
    }
    void put64(u64 v) {
        put32((u32)v);
        put32((u32)(v >> 32));
    }
    void put_i16(i16 v) { put16((u16)v); }
    void put_i32(i32 v) { put32((u32)v); }
    void put_bytes(const void* p, u64 n) {
        if (buf_ && n && off_ <= cap_ && n <= cap_ - off_) std::memcpy(buf_ + off_, p, n);
        off_ += n;
    }
    void put_zeros(u64 n) {
        if (buf_ && n && off_ <= cap_ && n <= cap_ - off_) std::memset(buf_ + off_, 0, n);
        off_ += n;
    }

    // Bytes counted (size pass) or emitted so far, fitting or not.
    u64 size() const { return off_; }
    // Every field so far landed in the buffer (always true for the size pass).
    bool fits() const { return !buf_ || off_ <= cap_; }

private:
    u8* buf_ = nullptr;
    u64 cap_ = 0;
    u64 off_ = 0;
};

class SnapReader {
public:
    SnapReader(const u8* block, u64 length) : buf_(block), len_(block ? length : 0) {}

    u8 get8() {
        u8 b = 0;
        get_bytes(&b, 1);
        return b;
    }
    u16 get16() {
        u8 b[2];
        get_bytes(b, 2);
        return (u16)(b[0] | (b[1] << 8));
    }
    u32 get32() {
        u8 b[4];
        get_bytes(b, 4);
        return (u32)b[0] | ((u32)b[1] << 8) | ((u32)b[2] << 16) | ((u32)b[3] << 24);
    }
    u64 get64() {
        const u64 lo = get32();
        return lo | ((u64)get32() << 32);
    }
    i16 get_i16() { return (i16)get16(); }
    i32 get_i32() { return (i32)get32(); }
    // Copies n bytes; past the end of the block the bytes read as zero.
    void get_bytes(void* dst, u64 n) {
        if (off_ <= len_ && n <= len_ - off_) {
            if (n) std::memcpy(dst, buf_ + off_, n);
        } else {
            std::memset(dst, 0, n);
            short_ = true;
        }
        off_ += n;
    }
    void skip(u64 n) {
        if (off_ > len_ || n > len_ - off_) short_ = true;
        off_ += n;
    }

    u64 offset() const { return off_; }
    u64 length() const { return len_; }
    u64 remaining() const { return off_ < len_ ? len_ - off_ : 0; }
    // A field reached past the end of the block.
    bool short_block() const { return short_; }
    // Every field was inside the block and the block is used up.
    bool at_end() const { return !short_ && off_ == len_; }

private:
    const u8* buf_;
    u64 len_;
    u64 off_ = 0;
    bool short_ = false;
};

// The two passes over a block's field list, for a device that describes its
// block once (a template over the pass, or a state table's walk,
// state_table_cpp.h): each field goes out (SnapPut) or comes in (SnapGet) at
// its own width of 1, 2, 4 or 8 bytes, little-endian; an array goes element
// by element, and a record through the snap_fields(io, record) its module
// declares beside the record's type (found by argument-dependent lookup),
// which hands each member to io in block order.
struct SnapPut {
    SnapWriter& w;
    template <typename T>
    void operator()(const T& v) const {
        static_assert(std::is_class_v<T> || sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8,
                      "a field of 1, 2, 4 or 8 bytes");
        if constexpr (std::is_class_v<T>) snap_fields(*this, v);
        else if constexpr (sizeof(T) == 1) w.put8((u8)v);
        else if constexpr (sizeof(T) == 2) w.put16((u16)v);
        else if constexpr (sizeof(T) == 4) w.put32((u32)v);
        else w.put64((u64)v);
    }
    template <typename T, size_t N>
    void operator()(const T (&a)[N]) const {
        for (const T& e : a) (*this)(e);
    }
};

struct SnapGet {
    SnapReader& r;
    template <typename T>
    void operator()(T& v) const {
        static_assert(std::is_class_v<T> || sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8,
                      "a field of 1, 2, 4 or 8 bytes");
        if constexpr (std::is_class_v<T>) snap_fields(*this, v);
        else if constexpr (sizeof(T) == 1) v = (T)r.get8();
        else if constexpr (sizeof(T) == 2) v = (T)r.get16();
        else if constexpr (sizeof(T) == 4) v = (T)r.get32();
        else v = (T)r.get64();
    }
    template <typename T, size_t N>
    void operator()(T (&a)[N]) const {
        for (T& e : a) (*this)(e);
    }
};

// One range check of a validation table: the field's name and decoded value
// and the inclusive range the device itself can hold.
struct SnapField {
    const char* name;
    i64 value;
    i64 lo;
    i64 hi;
};

// Validation of one decoded block. Every check returns whether it passed;
// the first failure is kept, later ones are ignored. refuse() publishes the
// kept failure as psx_snapshot_refusal and returns 0, the result of a
// refused read.
class SnapCheck {
public:
    explicit SnapCheck(const char* block) : block_(block) {}

    // The block length: exactly `want` bytes.
    bool length(u64 have, u64 want);
    // A block at least `min` bytes long.
    bool min_length(u64 have, u64 min);
    bool range(const char* field, i64 value, i64 lo, i64 hi);
    // An unsigned 64-bit field no greater than `max`.
    bool at_most(const char* field, u64 value, u64 max);
    // Every row of a validation table.
    bool fields(const SnapField* rows, size_t count);
    template <size_t N>
    bool fields(const SnapField (&rows)[N]) {
        return fields(rows, N);
    }
    // A condition that is not a plain range; `expected` says what the
    // device holds instead ("the words opcode 0x28 takes (5)").
    bool require(const char* field, i64 value, bool ok, const char* expected);
    // A reader that ran past its block or left bytes unread.
    bool consumed(const SnapReader& r);

    bool ok() const { return ok_; }
    int refuse();

private:
    void fail(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

    const char* block_;
    bool ok_ = true;
    char msg_[224] = {0};
};
