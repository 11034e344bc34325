// Bounded text and JSON output; see json_writer_cpp.h for the rules.
#include "runtime/core/json_writer_cpp.h"

#include <cstring>

namespace psx {

namespace {

constexpr char kUpperDigits[] = "0123456789ABCDEF";
constexpr char kLowerDigits[] = "0123456789abcdef";

// Decimal digits of v, most significant first, into t (20 bytes at most).
size_t decimal(u64 v, char* t) {
    // The largest u64, 18446744073709551615, has exactly 20 digits.
    char rev[20];
    size_t n = 0;
    // The body runs once even for zero, which gives "0" rather than no digits.
    do {
        rev[n++] = (char)('0' + v % 10);
        v /= 10;
    } while (v);
    for (size_t i = 0; i < n; ++i) t[i] = rev[n - 1 - i];
    return n;
}

// The digits argument is a minimum width, capped at 16, and never cuts the value: 0x1A3 gives 1A3
// for 2 digits and 0001A3 for 6. The text is not null-terminated; the caller uses the returned
// length.
size_t hexadecimal(u64 v, int digits, bool upper, char* t) {
    const char* d = upper ? kUpperDigits : kLowerDigits;
    int n = 1;
    while (n < 16 && (v >> (4 * n)) != 0) ++n;
    if (digits > 16) digits = 16;
    if (n < digits) n = digits;
    for (int i = 0; i < n; ++i) t[i] = d[(v >> (4 * (n - 1 - i))) & 0xF];
    return (size_t)n;
}

}  // namespace

// ---- TextOut ----

TextOut::TextOut(char* buf, size_t cap) : buf_(buf), cap_(buf ? cap : 0) { terminate(); }

TextOut::TextOut(char* buf, size_t cap, Sink sink, void* ctx)
    : buf_(buf), cap_(buf ? cap : 0), sink_(sink), ctx_(ctx) {
    if (cap_ < 2) truncated_ = true;  // no room to stream through
    terminate();
}

void TextOut::terminate() {
    if (cap_ > 0) buf_[len_] = '\0';
}

// Hands the buffered bytes to the sink and empties the buffer. A sink failure sets truncated_,
// after which put() writes nothing more.
bool TextOut::drain() {
    if (len_ == 0) return true;
    if (!sink_(ctx_, buf_, len_)) {
        truncated_ = true;
        return false;
    }
    flushed_ += len_;
    len_ = 0;
    return true;
}

void TextOut::put(const char* text, size_t len) {
    // Counted before the truncation check, so wanted_ goes on growing to the length the full text
    // would have had.
    wanted_ += len;
    if (truncated_) return;
    // Text longer than the free room goes out in pieces: fill the buffer, drain it, go on with the
    // rest. Without a sink, the part that fits stays and the output is marked truncated.
    while (len > room()) {
        const size_t fit = room();
        if (fit > 0) std::memcpy(buf_ + len_, text, fit);
        len_ += fit;
        text += fit;
        len -= fit;
        if (!sink_ || !drain()) {
            truncated_ = true;
            terminate();
            return;
        }
    }
    if (len > 0) std::memcpy(buf_ + len_, text, len);
    len_ += len;
    terminate();
}

void TextOut::put(const char* text) {
    if (text) put(text, std::strlen(text));
}

void TextOut::put_uint(u64 v) {
    char t[20];
    put(t, decimal(v, t));
}

void TextOut::put_sint(i64 v) {
    if (v < 0) {
        char t[21];
        t[0] = '-';
        // Negating as unsigned keeps the lowest i64 defined: its magnitude 9223372036854775808
        // does not fit in an i64.
        put(t, 1 + decimal((u64)0 - (u64)v, t + 1));
    } else {
        put_uint((u64)v);
    }
}

void TextOut::put_hex(u64 v, int digits, bool upper) {
    char t[16];
    put(t, hexadecimal(v, digits, upper, t));
}

bool TextOut::flush() {
    if (truncated_) return false;
    return sink_ ? drain() : true;
}

bool TextOut::rollback(const Mark& m) {
    // Mark positions count from the start of the whole output, and text already given to the sink
    // can't be taken back. With 100 bytes flushed and 20 buffered, a mark at 110 leaves 10 in the
    // buffer, while one at 90 is refused.
    if (m.pos < flushed_ || m.pos > flushed_ + len_) return false;
    len_ = m.pos - flushed_;
    wanted_ = m.wanted;
    // Restoring the flag lets a caller drop a piece that did not fit and go on writing from the
    // mark.
    truncated_ = m.truncated;
    terminate();
    return true;
}

bool text_out_file_sink(void* file, const char* text, size_t len) {
    return std::fwrite(text, 1, len, static_cast<std::FILE*>(file)) == len;
}

// ---- JsonWriter ----

void JsonWriter::item() {
    // key() has already written the separator and counted the member, so its value must add
    // neither.
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (depth_ == 0) {
        ++root_items_;
        return;
    }
    Level& l = stack_[depth_ - 1];
    out_.put(l.items == 0 ? l.layout->lead : l.layout->sep);
    ++l.items;
}

JsonWriter& JsonWriter::open(char bracket, char close, const JsonLayout& layout) {
    item();
    if (depth_ == kMaxDepth) {
        // Deeper than any report here goes: stop rather than write a text
        // whose brackets no longer match.
        out_.stop();
        return *this;
    }
    if (bracket) out_.put(bracket);
    // Only the address of the layout is kept, so it must stay alive until the level is closed.
    stack_[depth_++] = Level{&layout, close, 0};
    return *this;
}

// The bracket comes from the level itself, so whichever end method is called, the innermost level
// is closed correctly. A close with nothing open does nothing.
JsonWriter& JsonWriter::close() {
    if (depth_ == 0) return *this;
    const Level& l = stack_[--depth_];
    out_.put(l.layout->close);
    if (l.close) out_.put(l.close);
    return *this;
}

JsonWriter& JsonWriter::begin_object(const JsonLayout& layout) { return open('{', '}', layout); }
JsonWriter& JsonWriter::end_object() { return close(); }
JsonWriter& JsonWriter::begin_array(const JsonLayout& layout) { return open('[', ']', layout); }
JsonWriter& JsonWriter::end_array() { return close(); }
// Zero brackets open a level that writes none, yet it has its own layout and item count and needs
// its matching end_members().
JsonWriter& JsonWriter::begin_members(const JsonLayout& layout) { return open(0, 0, layout); }
JsonWriter& JsonWriter::end_members() { return close(); }

JsonWriter& JsonWriter::key(const char* name) {
    item();
    out_.put('"');
    escaped(name, {});
    out_.put('"');
    out_.put(depth_ > 0 ? stack_[depth_ - 1].layout->colon : ":");
    after_key_ = true;
    return *this;
}

JsonWriter& JsonWriter::uint(u64 v) {
    item();
    out_.put_uint(v);
    return *this;
}

JsonWriter& JsonWriter::sint(i64 v) {
    item();
    out_.put_sint(v);
    return *this;
}

JsonWriter& JsonWriter::hex(u64 v, int digits) {
    item();
    out_.put("\"0x", 3);
    // JSON has no hexadecimal numbers, so the value is written as a string.
    out_.put_hex(v, digits);
    out_.put('"');
    return *this;
}

JsonWriter& JsonWriter::hex_bytes(const u8* bytes, size_t n) {
    item();
    out_.put('"');
    for (size_t i = 0; i < n; ++i) out_.put_hex(bytes[i], 2, false);
    out_.put('"');
    return *this;
}

JsonWriter& JsonWriter::string(const char* text, const JsonStringRule& rule) {
    item();
    out_.put('"');
    escaped(text, rule);
    out_.put('"');
    return *this;
}

JsonWriter& JsonWriter::null() {
    item();
    out_.put("null", 4);
    return *this;
}

// Opens one value that the part methods then fill. They skip item(), so no separators land inside
// the string, and end_string() must follow.
JsonWriter& JsonWriter::begin_string() {
    item();
    out_.put('"');
    return *this;
}

JsonWriter& JsonWriter::part(const char* text) {
    escaped(text, {});
    return *this;
}

JsonWriter& JsonWriter::part(char c) {
    const char t[2] = {c, '\0'};
    escaped(t, {});
    return *this;
}

JsonWriter& JsonWriter::part_sint(i64 v) {
    out_.put_sint(v);
    return *this;
}

JsonWriter& JsonWriter::part_hex(u64 v, int digits) {
    out_.put_hex(v, digits);
    return *this;
}

JsonWriter& JsonWriter::end_string() {
    out_.put('"');
    return *this;
}

JsonWriter& JsonWriter::raw_value(const char* json, size_t len) {
    item();
    out_.put(json, len);
    return *this;
}

JsonWriter& JsonWriter::raw_members(const char* json, size_t len) {
    // Empty text must not reach item(), which would write a separator with no member after it.
    if (len == 0) return *this;
    item();
    out_.put(json, len);
    return *this;
}

JsonWriter& JsonWriter::text(const char* t) {
    out_.put(t);
    return *this;
}

namespace {

// The escaped form of one byte under the rule; returns its length (0: dropped).
size_t escape_byte(unsigned char c, JsonStringRule::Controls controls, char out[6]) {
    if (c == '"' || c == '\\') {
        out[0] = '\\';
        out[1] = (char)c;
        return 2;
    }
    // Bytes from 0x80 up pass unchanged, which keeps UTF-8 sequences whole; this relies on c being
    // unsigned.
    if (c >= 0x20) {
        out[0] = (char)c;
        return 1;
    }
    switch (controls) {
    case JsonStringRule::kDrop: return 0;
    case JsonStringRule::kBlank: out[0] = ' '; return 1;
    case JsonStringRule::kEscape: break;
    }
    std::memcpy(out, "\\u00", 4);
    out[4] = kUpperDigits[c >> 4];
    out[5] = kUpperDigits[c & 0xF];
    return 6;
}

}  // namespace

// Follows the same loop as escaped(), and the two must change together for the length to match
// what is written.
size_t JsonWriter::escaped_length(const char* text, const JsonStringRule& rule) {
    size_t n = 0;
    char e[6];
    for (const char* p = text; p && *p; ++p) {
        const size_t k = escape_byte((unsigned char)*p, rule.controls, e);
        if (rule.max_len && n + k > rule.max_len) break;
        n += k;
    }
    return n;
}

void JsonWriter::escaped(const char* text, const JsonStringRule& rule) {
    size_t n = 0;
    char e[6];
    for (const char* p = text; p && *p; ++p) {
        const size_t k = escape_byte((unsigned char)*p, rule.controls, e);
        // The limit counts escaped bytes, and an escape is never split; 0 means no limit. With
        // max_len 3, the text ab"c stops after ab, since the escaped quote would bring the count
        // to 4.
        if (rule.max_len && n + k > rule.max_len) break;
        out_.put(e, k);
        n += k;
    }
}

JsonWriter::Mark JsonWriter::mark() const {
    // Only the innermost level's item count is saved, as writing inside deeper levels doesn't
    // change the counts of those around it.
    return {out_.mark(), depth_, depth_ > 0 ? stack_[depth_ - 1].items : root_items_, after_key_};
}

bool JsonWriter::rollback(const Mark& m) {
    // A mark deeper than the current depth belongs to a level since closed. Both checks come
    // before any change here, so a refusal leaves the writer's own state as it was.
    if (m.depth > depth_ || !out_.rollback(m.text)) return false;
    depth_ = m.depth;
    if (depth_ > 0) stack_[depth_ - 1].items = m.items;
    else root_items_ = m.items;
    after_key_ = m.after_key;
    return true;
}

}  // namespace psx
