/*
 * Checks a JSON writer that formats into a caller's fixed buffer, and the plain text output
 * beneath it. Most tests chain calls on one writer and compare the text it holds with a literal.
 * Containers must be closed in the order they nest, and in an object a key comes before its value;
 * the writer adds separators itself. sample() is a shared document: the truncation and streaming
 * tests write it under cramped conditions and measure the result against the same text written
 * whole.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/json_writer_cpp.h"

namespace {

using psx::JsonLayout;
using psx::JsonStringRule;
using psx::JsonWriter;
using psx::TextOut;

// Takes the length from the writer, so the comparison does not lean on the terminator.
std::string written(const JsonWriter& w, const char* buf) { return std::string(buf, w.length()); }

TEST(JsonWriter, EscapesStrings) {
    struct Case {
        const char* in;
        // The second member limits the escaped text without its quotes, and 0 means no limit. The
        // string ends at the first piece that does not fit: with limit 3, ab\"cd stops at ab
        // although c alone would still fit.
        JsonStringRule rule;
        const char* out;
    };
    // Drop and blank apply to control characters only; quotes and backslashes are still escaped
    // under both.
    const JsonStringRule drop{JsonStringRule::kDrop, 0};
    const JsonStringRule blank{JsonStringRule::kBlank, 0};
    const Case cases[] = {
        {"plain", {}, "\"plain\""},
        {"", {}, "\"\""},
        {"say \"hi\"", {}, "\"say \\\"hi\\\"\""},
        {"C:\\dir", {}, "\"C:\\\\dir\""},
        {"a\nb\tc\r", {}, "\"a\\u000Ab\\u0009c\\u000D\""},
        {"\x01\x1F", {}, "\"\\u0001\\u001F\""},
        {"del\x7F", {}, "\"del\x7F\""},
        {"caf\xC3\xA9 \xFF", {}, "\"caf\xC3\xA9 \xFF\""},  // bytes from 0x80 up pass as they are
        {"a\"\n\\b", drop, "\"a\\\"\\\\b\""},
        {"a\tb\x01", blank, "\"a b \""},
        {"abcdef", {JsonStringRule::kEscape, 4}, "\"abcd\""},
        {"ab\"cd", {JsonStringRule::kEscape, 3}, "\"ab\""},      // the escape would split: left out
        {"ab\ncd", {JsonStringRule::kEscape, 7}, "\"ab\""},      // \u000A needs 6
        {"ab\ncd", {JsonStringRule::kEscape, 8}, "\"ab\\u000A\""},
    };
    for (const Case& c : cases) {
        char buf[128];
        JsonWriter w(buf, sizeof buf);
        w.string(c.in, c.rule);
        EXPECT_EQ(written(w, buf), c.out) << "input " << c.in;
        // escaped_length leaves out the two surrounding quotes, hence the + 2.
        EXPECT_EQ(JsonWriter::escaped_length(c.in, c.rule) + 2, std::strlen(c.out)) << "input " << c.in;
    }
    char buf[64];
    JsonWriter w(buf, sizeof buf);
    // Keys are escaped like values, and a null string is written as an empty one.
    w.begin_object().key("k\"ey").string(nullptr).end_object();
    EXPECT_EQ(written(w, buf), "{\"k\\\"ey\":\"\"}");
}

TEST(JsonWriter, NumbersAndHexStrings) {
    char buf[256];
    JsonWriter w(buf, sizeof buf);
    // The digit count of hex() is a minimum with 8 as its default: 0x123456789 with 4 keeps all
    // nine digits.
    w.begin_array()
        .uint(0)
        .uint(UINT64_MAX)
        .sint(-1)
        .sint(INT64_MIN)
        .hex(0x1234ABCD)
        .hex(0)
        .hex(0xA, 1)
        .hex(0x1234, 4)
        .hex(0x123456789ull, 4)
        .null()
        .end_array();
    EXPECT_EQ(written(w, buf),
              "[0,18446744073709551615,-1,-9223372036854775808,\"0x1234ABCD\",\"0x00000000\","
              "\"0xA\",\"0x1234\",\"0x123456789\",null]");
    const u8 bytes[] = {0x00, 0xAB, 0x7F};
    JsonWriter h(buf, sizeof buf);
    // hex_bytes writes lower case without 0x, unlike hex(), and zero bytes still give a string.
    h.begin_object().key("hex").hex_bytes(bytes, 3).key("none").hex_bytes(bytes, 0).end_object();
    EXPECT_EQ(written(h, buf), "{\"hex\":\"00ab7f\",\"none\":\"\"}");
}

TEST(JsonWriter, NestsWithEachContainersLayout) {
    // The four strings go after the opening bracket, between members, after a key and before the
    // closing bracket.
    const JsonLayout top{"\n  ", ",\n  ", ": ", "\n"};
    const JsonLayout lines{"\n    ", ",\n    ", ":", "\n  "};
    char buf[512];
    JsonWriter w(buf, sizeof buf);
    w.begin_object(top);
    w.key("a").uint(1);
    // A layout is not inherited: the array inside the spaced object falls back to the compact
    // default and gives [3,4].
    w.key("inline").begin_object(psx::kJsonSpaced).key("x").uint(2).key("y").begin_array().uint(3).uint(4).end_array().end_object();
    w.key("list").begin_array(lines);
    w.begin_object().key("f").uint(5).end_object();
    w.begin_object().key("f").uint(6).end_object();
    w.end_array();
    // An empty container leaves out the opening string but keeps the closing one, so this gives a
    // bracket, a line break with two spaces, and a bracket.
    w.key("empty").begin_array(lines).end_array();
    w.key("none").begin_object().end_object();
    w.end_object().text("\n");
    EXPECT_EQ(written(w, buf),
              "{\n"
              "  \"a\": 1,\n"
              "  \"inline\": {\"x\": 2, \"y\": [3,4]},\n"
              "  \"list\": [\n"
              "    {\"f\":5},\n"
              "    {\"f\":6}\n"
              "  ],\n"
              "  \"empty\": [\n"
              "  ],\n"
              "  \"none\": {}\n"
              "}\n");
    EXPECT_FALSE(w.truncated());
    EXPECT_EQ(w.wanted(), w.length());
}

TEST(JsonWriter, MemberListsStringPartsAndEmbeddedJson) {
    char buf[256];
    JsonWriter w(buf, sizeof buf);
    // A member list gets separators but no braces, so it can be placed inside another object.
    w.begin_members().key("a").uint(1).key("b").sint(-2).end_members();
    EXPECT_EQ(written(w, buf), "\"a\":1,\"b\":-2");

    JsonWriter s(buf, sizeof buf);
    // All parts join into one array element. Quotes within a part are escaped, and part_hex pads
    // without adding 0x.
    s.begin_array().begin_string().part('W').part_sint(4).part(":").part_hex(0x1F, 8).part("\"").end_string().end_array();
    EXPECT_EQ(written(s, buf), "[\"W4:0000001F\\\"\"]");

    const JsonLayout top{"\n  ", ",\n  ", ": ", "\n"};
    const char fragment[] = "\"x\": {},\n  \"y\": []";
    JsonWriter r(buf, sizeof buf);
    // The fragment must bring its own inner separators; the writer puts one in front of it. An
    // empty fragment adds none, so v still follows a single comma.
    r.begin_object(top).key("a").uint(1).raw_members(fragment, sizeof fragment - 1).raw_members("", 0);
    r.key("v").raw_value("[1, 2]", 6).end_object();
    EXPECT_EQ(written(r, buf), "{\n  \"a\": 1,\n  \"x\": {},\n  \"y\": [],\n  \"v\": [1, 2]\n}");
}

// The document written at every buffer size below.
void sample(JsonWriter& w) {
    w.begin_object(psx::kJsonSpaced)
        .key("name")
        .string("q\"\n")
        .key("n")
        .sint(-12345)
        .key("list")
        .begin_array()
        .hex(0xBEEF)
        .uint(7)
        .end_array()
        .end_object();
}

TEST(JsonWriter, AFullBufferKeepsAPrefixAndSaysSo) {
    char ref[256];
    JsonWriter whole(ref, sizeof ref);
    sample(whole);
    const std::string full = written(whole, ref);
    ASSERT_EQ(full, "{\"name\": \"q\\\"\\u000A\", \"n\": -12345, \"list\": [\"0x0000BEEF\",7]}");
    // The text has 60 characters, so sizes run from 0 to 61. Size 60 still loses the last one to
    // the terminator, and 61 is the first that holds everything.
    for (size_t cap = 0; cap <= full.size() + 1; ++cap) {
        // Eight extra bytes behind the buffer reveal a write past its end.
        std::vector<char> mem(cap + 8, '#');
        JsonWriter w(mem.data(), cap);
        sample(w);
        for (size_t i = cap; i < mem.size(); ++i) ASSERT_EQ(mem[i], '#') << "wrote past a buffer of " << cap;
        // Size 0 is handled apart because cap - 1 would wrap to a huge size_t.
        const size_t keep = cap == 0 ? 0 : std::min(full.size(), cap - 1);
        ASSERT_EQ(w.length(), keep) << cap;
        if (cap > 0) {
            ASSERT_EQ(mem[keep], '\0') << cap;
        }
        EXPECT_EQ(std::string(mem.data(), keep), full.substr(0, keep)) << cap;
        EXPECT_EQ(w.truncated(), cap <= full.size()) << cap;
        // The wanted length keeps counting after the cut, so wanted() + 1 is the size that would
        // have been enough.
        EXPECT_EQ(w.wanted(), full.size()) << cap;
        w.text("more");  // nothing goes in after a cut, even when it would fit
        EXPECT_EQ(w.length(), keep);
    }
    // A null buffer counts as no room at all, whatever size comes with it.
    JsonWriter none(nullptr, 100);
    sample(none);
    EXPECT_EQ(none.length(), 0u);
    EXPECT_TRUE(none.truncated());
}

TEST(JsonWriter, RollbackDropsAPieceWhole) {
    char buf[40];
    JsonWriter w(buf, sizeof buf);
    w.begin_array(psx::kJsonSpaced).uint(1);
    // Taken before the separator of the next element, so rolling back removes that too. The long
    // string needs 45 characters in all, but only 39 fit beside the terminator.
    JsonWriter::Mark m = w.mark();
    w.string("a string much too long for what is left");
    ASSERT_TRUE(w.truncated());
    ASSERT_TRUE(w.rollback(m));
    EXPECT_FALSE(w.truncated());
    w.uint(2).end_array();
    EXPECT_EQ(written(w, buf), "[1, 2]");
    // A mark inside a closed container cannot be restored.
    JsonWriter d(buf, sizeof buf);
    d.begin_array().begin_array();
    // The mark is two levels deep, and by the time of the rollback both arrays are closed.
    JsonWriter::Mark inner = d.mark();
    d.end_array().end_array();
    EXPECT_FALSE(d.rollback(inner));
}

TEST(JsonWriter, TooDeepStops) {
    char buf[128];
    JsonWriter w(buf, sizeof buf);
    // Sixteen levels are allowed; the seventeenth writes nothing and leaves the writer truncated.
    for (int i = 0; i < 17; ++i) w.begin_array();
    EXPECT_TRUE(w.truncated());
    EXPECT_EQ(written(w, buf), std::string(16, '['));
}

// Returning true tells the writer that the sink took the text, which frees the buffer for more;
// refuse() stands for a sink that fails.
bool collect(void* ctx, const char* text, size_t len) {
    static_cast<std::string*>(ctx)->append(text, len);
    return true;
}
bool refuse(void*, const char*, size_t) { return false; }

TEST(TextOut, StreamsThroughASmallBufferIntoASink) {
    std::string got;
    char buf[8];
    JsonWriter w(buf, sizeof buf, collect, &got);
    sample(w);
    // The tail of the document is still in the buffer until this flush, so got is complete only
    // afterwards.
    EXPECT_TRUE(w.flush());
    char ref[256];
    JsonWriter whole(ref, sizeof ref);
    sample(whole);
    EXPECT_EQ(got, written(whole, ref));
    EXPECT_FALSE(w.truncated());

    char b2[8];
    JsonWriter failing(b2, sizeof b2, refuse, nullptr);
    sample(failing);
    // Already set before any flush: the document outgrows 8 bytes, so the sink was called, and
    // refused, while sample() was writing.
    EXPECT_TRUE(failing.truncated());
    EXPECT_FALSE(failing.flush());
}

TEST(TextOut, PlainTextAndNumbers) {
    char buf[32];
    TextOut t(buf, sizeof buf);
    t.put("signal_");
    t.put_sint(-11);
    t.put(' ');
    // Four digits, zero-padded, in lower case and without a prefix: 00ab. The 0 that follows comes
    // from put_uint.
    t.put_hex(0xAB, 4, false);
    t.put_uint(0);
    EXPECT_STREQ(buf, "signal_-11 00ab0");
}

}  // namespace
