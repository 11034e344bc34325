// Helpers shared by the debug commands: word arrays, card transactions,
// function-trace filters and address-range lists.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "diag/debug_helpers.h"
#include "diag/debug_server.h"

namespace {

// Turns diagnostic data into JSON text and reads filters out of requests. append_word_array fills
// a buffer of the caller's through put_at, while emit_card_txn_json goes through
// debug_server_send_fmt, which ends each piece with a newline, so its output may be split only
// between JSON tokens. The range parser moves one cursor through the text with read_number. No
// state is kept between calls.
constexpr size_t kWordRoom = 16;
constexpr u32 kTxnBytes = SIO_CARD_TXN_BYTES;
constexpr u32 kPhysMask = 0x1FFFFFFFu;
constexpr int kFnCountDefault = 256;
constexpr int kFnCountMax = 2048;

// Advances *pos by the length snprintf wanted, not by what fitted, so *pos can pass len; after
// that nothing more is written.
void put_at(char* buf, size_t len, size_t* pos, const char* fmt, u32 v) {
    const size_t room = *pos < len ? len - *pos : 0;
    int n = std::snprintf(room ? buf + *pos : nullptr, room, fmt, v);
    if (n > 0) *pos += (size_t)n;
}

void send_bytes(const u8* bytes, u32 k) {
    if (k == 0) return;
    debug_server_send_fmt("\"0x%02X\"", bytes[0]);
    for (u32 i = 1; i < k; ++i) {
        debug_server_send_fmt(",");
        debug_server_send_fmt("\"0x%02X\"", bytes[i]);
    }
}

const char* skip_blanks(const char* p) {
    while (std::isspace((unsigned char)*p)) ++p;
    return p;
}

// One number of a range list: complete, not negative, at most 0xFFFFFFFF.
bool read_number(const char** p, u32* out) {
    const char* s = skip_blanks(*p);
    // strtoull would accept a sign and wrap a negative number into a large one, so signs are
    // refused first. Base 0 then goes by prefix: 0x10 is 16, 010 is 8, and a bare ff consumes
    // nothing and fails.
    if (*s == '-' || *s == '+' || !std::isxdigit((unsigned char)*s)) return false;
    errno = 0;
    char* end = nullptr;
    unsigned long long v = std::strtoull(s, &end, 0);
    if (end == s || errno == ERANGE || v > 0xFFFFFFFFull) return false;
    *out = (u32)v;
    *p = skip_blanks(end);
    return true;
}

}  // namespace

extern "C" {

void append_word_array(char* buf, size_t len, size_t* pos, const u32* words, u32 count) {
    put_at(buf, len, pos, "[", 0);
    // The longest element, comma included, is 13 characters; the 17 or more bytes left hold it,
    // the closing bracket and the terminator.
    for (u32 i = 0; i < count && *pos + kWordRoom < len; ++i) put_at(buf, len, pos, i ? ",\"0x%08X\"" : "\"0x%08X\"", words[i]);
    put_at(buf, len, pos, "]", 0);
}

const char* card_txn_end_reason_str(u32 reason) {
    static const char* const kNames[] = {"open",        "success",       "abort_reselect", "abort_reset",
                                         "abort_slot",  "abort_bad_cmd", "abort_other"};
    return reason < sizeof kNames / sizeof kNames[0] ? kNames[reason] : "unknown";
}

void emit_card_txn_json(const SioCardTxnRecord* t, int live) {
    if (!t) return;
    debug_server_send_fmt(
        "{\"txn_seq\":%u,\"slot\":%u,\"cmd\":\"0x%02X\",\"sector\":\"0x%04X\",\"bytes\":%u,\"acks\":%u,"
        "\"start_byte_seq\":%u,\"end_byte_seq\":%u,\"start_func\":\"0x%08X\",\"end_func\":\"0x%08X\","
        "\"end_reason\":\"%s\",\"terminal_state\":%u,\"live\":%s,\"tx\":[",
        t->seq, t->slot, t->first_command, t->frame, t->byte_count, t->select_acks, t->byte_seq_open,
        t->byte_seq_last, t->function_open, t->function_close, card_txn_end_reason_str(t->close_reason),
        t->state_at_close, live ? "true" : "false");
    // Both arrays are cut to kTxnBytes, while the "bytes" member above carries the count uncut.
    const u32 k = t->byte_count < kTxnBytes ? t->byte_count : kTxnBytes;
    send_bytes(t->sent, k);
    debug_server_send_fmt("],\"rx\":[");
    send_bytes(t->answers, k);
    debug_server_send_fmt("]}");
}

void fn_dump_parse(const char* req, u64* seq_lo, u64* seq_hi, u32* addr_lo, u32* addr_hi, int* count) {
    char text[32];
    *seq_lo = json_get_str(req, "seq_lo", text, sizeof text) ? std::strtoull(text, nullptr, 0) : 0;
    *seq_hi = json_get_str(req, "seq_hi", text, sizeof text) ? std::strtoull(text, nullptr, 0) : 0;
    *addr_lo = json_get_str(req, "addr_lo", text, sizeof text) ? (u32)std::strtoul(text, nullptr, 0) : 0;
    *addr_hi = json_get_str(req, "addr_hi", text, sizeof text) ? (u32)std::strtoul(text, nullptr, 0) : 0xFFFFFFFFu;
    int n = json_get_int(req, "count", kFnCountDefault);
    *count = n < 1 ? 1 : n > kFnCountMax ? kFnCountMax : n;
}

int psx_debug_parse_trace_ranges(const char* text, TraceRange* out, int capacity) {
    if (!text || !out || capacity < 0) return -1;
    const char* p = skip_blanks(text);
    if (*p == '\0') return 0;
    int n = 0;
    for (;;) {
        u32 lo = 0, hi = 0;
        if (!read_number(&p, &lo) || *p != ',') return -1;
        ++p;
        if (!read_number(&p, &hi)) return -1;
        // Masking comes before the comparison, so mirrors of an address coincide: 0x80010000
        // becomes 0x00010000, and the pair 0x80000000,0xA0000000 becomes 0,0 and is refused.
        lo &= kPhysMask;
        hi &= kPhysMask;
        if (lo >= hi) return -1;
        // Tested after the range is parsed, so a malformed extra range gives -1 and a well-formed
        // one -2.
        if (n >= capacity) return -2;
        out[n++] = TraceRange{lo, hi};
        if (*p == '\0') return n;
        if (*p != ';') return -1;
        ++p;
    }
}

}  // extern "C"
