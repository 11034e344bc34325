// Validation messages of the snapshot packer.
#include "runtime/core/snap_pack_cpp.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>

namespace {

// One buffer shared by all blocks: each refusal overwrites the last, also for holders of an
// earlier returned pointer. It is as large as msg_, so the copy never truncates.
char s_refusal[224];

// Small values read best in decimal, register-like ones in hex as well.
void format_value(char* out, size_t size, i64 v) {
    // 255 prints as 255, 256 as 256 (0x100). Negative values show their 64-bit two's complement in
    // hex.
    if (v > -256 && v < 256)
        std::snprintf(out, size, "%" PRId64, v);
    else
        std::snprintf(out, size, "%" PRId64 " (0x%" PRIX64 ")", v, (u64)v);
}

}  // namespace

extern "C" {
const char* psx_snapshot_refusal(void) { return s_refusal; }
// Only refuse() sets the message, so a read that passes leaves an older one standing until this is
// called.
void psx_snapshot_refusal_clear(void) { s_refusal[0] = '\0'; }
}

void SnapCheck::fail(const char* fmt, ...) {
    if (!ok_) return;
    ok_ = false;
    int n = std::snprintf(msg_, sizeof msg_, "%s snapshot refused: ", block_);
    // snprintf returns the length it wanted, so a prefix that did not fit would put msg_ + n
    // outside the buffer; the cut prefix then stands alone.
    if (n < 0 || (size_t)n >= sizeof msg_) return;
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(msg_ + n, sizeof msg_ - (size_t)n, fmt, ap);
    va_end(ap);
}

bool SnapCheck::length(u64 have, u64 want) {
    if (have == want) return true;
    fail("the block is %" PRIu64 " bytes, expected %" PRIu64, have, want);
    return false;
}

bool SnapCheck::min_length(u64 have, u64 min) {
    if (have >= min) return true;
    fail("the block is %" PRIu64 " bytes, expected at least %" PRIu64, have, min);
    return false;
}

bool SnapCheck::range(const char* field, i64 value, i64 lo, i64 hi) {
    if (value >= lo && value <= hi) return true;
    char v[48];
    format_value(v, sizeof v, value);
    // A root counter with divider 1 checks its fraction against 0..0, so a value of 3 gives
    // "frac[0] is 3, expected 0".
    if (lo == hi)
        fail("%s is %s, expected %" PRId64, field, v, lo);
    else if (lo > hi)  // a range bounded by another field that allows nothing
        fail("%s is %s, expected nothing (the range is %" PRId64 "..%" PRId64 ")", field, v, lo, hi);
    else
        fail("%s is %s, expected %" PRId64 "..%" PRId64, field, v, lo, hi);
    return false;
}

bool SnapCheck::at_most(const char* field, u64 value, u64 max) {
    if (value <= max) return true;
    fail("%s is %" PRIu64 ", expected at most %" PRIu64, field, value, max);
    return false;
}

bool SnapCheck::fields(const SnapField* rows, size_t count) {
    bool all = true;
    // The range call stands left of && so every row is still checked after a failure, while fail()
    // keeps the first message.
    for (size_t i = 0; i < count; ++i)
        all = range(rows[i].name, rows[i].value, rows[i].lo, rows[i].hi) && all;
    return all;
}

bool SnapCheck::require(const char* field, i64 value, bool ok, const char* expected) {
    if (ok) return true;
    char v[48];
    format_value(v, sizeof v, value);
    fail("%s is %s, expected %s", field, v, expected);
    return false;
}

bool SnapCheck::consumed(const SnapReader& r) {
    if (r.at_end()) return true;
    // The reader's offset moves on even past the end, so after a full walk it is the size the
    // fields need: 44 bytes given to a 48-byte walk reports both numbers.
    if (r.short_block())
        fail("the block is %" PRIu64 " bytes, its fields need %" PRIu64, r.length(), r.offset());
    else
        fail("%" PRIu64 " bytes are left after the last field", r.remaining());
    return false;
}

int SnapCheck::refuse() {
    // A caller may refuse before any check has failed, as timers_snapshot_read does on a null
    // buffer; msg_ is then empty and a general message takes its place.
    if (ok_)
        std::snprintf(s_refusal, sizeof s_refusal, "%s snapshot refused", block_);
    else
        std::snprintf(s_refusal, sizeof s_refusal, "%s", msg_);
    return 0;
}
