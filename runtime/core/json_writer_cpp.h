// Bounded text and JSON output for diagnostics and reports.
//
// TextOut appends to a caller's fixed buffer. When the text no longer fits it
// keeps the longest prefix that does, always NUL-terminated and never past
// the buffer, and then refuses everything after it: the result is always a
// prefix of the whole text, never a text with a hole, and truncated() says
// it is not whole. wanted() counts what the whole text needs (what snprintf
// would return). mark() and rollback() drop a piece whole instead, for
// reports that leave out what does not fit and go on. Given a sink, TextOut
// streams through its buffer instead and never truncates.
//
// JsonWriter builds JSON on a TextOut: objects, arrays and bare member lists,
// keys in the order written, separators placed by the container's layout,
// strings escaped (quote and backslash get a backslash, control characters
// become \u00XX, bytes from 0x80 up are copied as they are), numbers in
// decimal and hexadecimal strings such as "0x%08X".
//
// Neither allocates, formats through printf or reads the locale, so both are
// safe in a signal handler when the buffer is static or on the stack.
#ifndef PSX_JSON_WRITER_CPP_H
#define PSX_JSON_WRITER_CPP_H

#include <cstddef>
#include <cstdio>

#include "runtime/core/psx_types.h"

namespace psx {

class TextOut {
public:
    // Takes len bytes at a time from the buffer; false stops the output.
    using Sink = bool (*)(void* ctx, const char* text, size_t len);

    // Bounded: a null buffer or a capacity of 0 keeps nothing.
    TextOut(char* buf, size_t cap);
    // Streaming: the buffer (at least 2 bytes) collects text for the sink.
    TextOut(char* buf, size_t cap, Sink sink, void* ctx);
    TextOut(const TextOut&) = delete;
    TextOut& operator=(const TextOut&) = delete;

    void put(const char* text, size_t len);
    void put(const char* text);
    void put(char c) { put(&c, 1); }
    void put_uint(u64 v);
    void put_sint(i64 v);
    // At least `digits` hexadecimal digits (more when the value needs them).
    void put_hex(u64 v, int digits, bool upper = true);

    // Bytes held in the buffer (with a sink: not yet handed to it).
    size_t length() const { return len_; }
    // Bytes that still fit before the buffer is full.
    size_t room() const { return cap_ > len_ + 1 ? cap_ - len_ - 1 : 0; }
    // Bytes of the buffer not used yet, the terminator's included.
    size_t remaining() const { return cap_ > len_ ? cap_ - len_ : 0; }
    // Length of the whole text, including what did not fit.
    size_t wanted() const { return wanted_; }
    bool truncated() const { return truncated_; }
    const char* text() const { return buf_; }

    // Hands what the buffer holds to the sink. False when the sink failed
    // now or earlier (or, without a sink, when the text was cut).
    bool flush();
    // Refuses everything from now on, as if the buffer were full.
    void stop() { truncated_ = true; }

    struct Mark {
        size_t pos;
        size_t wanted;
        bool truncated;
    };
    Mark mark() const { return {flushed_ + len_, wanted_, truncated_}; }
    // Forgets everything written after the mark. False (and nothing undone)
    // when part of it has already gone to the sink.
    bool rollback(const Mark& m);

private:
    void terminate();
    bool drain();

    char* buf_;
    size_t cap_;
    size_t len_ = 0;
    size_t flushed_ = 0;
    size_t wanted_ = 0;
    bool truncated_ = false;
    Sink sink_ = nullptr;
    void* ctx_ = nullptr;
};

// Writes what the stream gives it to a stdio FILE (ctx); not for signal handlers.
bool text_out_file_sink(void* file, const char* text, size_t len);

// Where a container puts its separators: `lead` before the first item,
// `sep` before every later one, `colon` between a key and its value, and
// `close` before the closing bracket (also when the container is empty).
struct JsonLayout {
    const char* lead;
    const char* sep;
    const char* colon;
    const char* close;
};

// {"a":1,"b":[2,3]}
inline constexpr JsonLayout kJsonCompact{"", ",", ":", ""};
// {"a": 1, "b": 2}
inline constexpr JsonLayout kJsonSpaced{"", ", ", ": ", ""};

// What a string does with control characters (below 0x20), and how long its
// escaped text may grow (0: no limit). A cut never splits an escape.
struct JsonStringRule {
    enum Controls : u8 { kEscape, kDrop, kBlank };
    Controls controls = kEscape;
    size_t max_len = 0;
};

class JsonWriter {
public:
    JsonWriter(char* buf, size_t cap) : out_(buf, cap) {}
    JsonWriter(char* buf, size_t cap, TextOut::Sink sink, void* ctx) : out_(buf, cap, sink, ctx) {}

    JsonWriter& begin_object(const JsonLayout& layout = kJsonCompact);
    JsonWriter& end_object();
    JsonWriter& begin_array(const JsonLayout& layout = kJsonCompact);
    JsonWriter& end_array();
    // Members without braces: a fragment that another text embeds.
    JsonWriter& begin_members(const JsonLayout& layout = kJsonCompact);
    JsonWriter& end_members();

    // The next member's name (escaped like a string); its value follows.
    JsonWriter& key(const char* name);

    JsonWriter& uint(u64 v);
    JsonWriter& sint(i64 v);
    // "0x" and at least `digits` upper-case hexadecimal digits, quoted:
    // hex(v) is "0x%08X", hex(v, 1) is "0x%X".
    JsonWriter& hex(u64 v, int digits = 8);
    // The bytes as one quoted string of lower-case hexadecimal pairs.
    JsonWriter& hex_bytes(const u8* bytes, size_t n);
    JsonWriter& string(const char* text, const JsonStringRule& rule = {});
    JsonWriter& null();

    // A string value put together from parts: begin_string, any parts, end_string.
    JsonWriter& begin_string();
    JsonWriter& part(const char* text);
    JsonWriter& part(char c);
    JsonWriter& part_sint(i64 v);
    JsonWriter& part_hex(u64 v, int digits);
    JsonWriter& end_string();

    // JSON made elsewhere, copied as it is: one value, or members laid out
    // as this container lays out its own (joined by its `sep`).
    JsonWriter& raw_value(const char* json, size_t len);
    JsonWriter& raw_members(const char* json, size_t len);

    // Text outside the JSON structure, such as a newline after the root.
    JsonWriter& text(const char* t);

    // The escaped length a string would have under the rule (without quotes).
    static size_t escaped_length(const char* text, const JsonStringRule& rule = {});

    size_t length() const { return out_.length(); }
    size_t room() const { return out_.room(); }
    size_t remaining() const { return out_.remaining(); }
    size_t wanted() const { return out_.wanted(); }
    bool truncated() const { return out_.truncated(); }
    bool flush() { return out_.flush(); }

    struct Mark {
        TextOut::Mark text;
        int depth;
        u32 items;
        bool after_key;
    };
    Mark mark() const;
    // Forgets what was written after the mark, at the mark's nesting depth
    // or deeper. False when that text has already gone to the sink.
    bool rollback(const Mark& m);

private:
    static constexpr int kMaxDepth = 16;
    struct Level {
        const JsonLayout* layout;
        char close;  // '}', ']' or 0 for a member list
        u32 items;
    };

    void item();  // separator before the next member or element
    JsonWriter& open(char bracket, char close, const JsonLayout& layout);
    JsonWriter& close();
    void escaped(const char* text, const JsonStringRule& rule);

    TextOut out_;
    Level stack_[kMaxDepth];
    int depth_ = 0;
    u32 root_items_ = 0;
    bool after_key_ = false;
};

}  // namespace psx

#endif
