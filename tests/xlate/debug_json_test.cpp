// The translation debug query: exact compact replies, and how they are cut
// in small buffers.
#include "xlate_fixture.h"

using namespace xlt;
using namespace text_xlate;

namespace {

// Turns capture on before any table is loaded, so that the strings a test dispatches are recorded
// for the queries to report.
class DebugJson : public XlateTest {
protected:
    void SetUp() override {
        XlateTest::SetUp();
        setenv("PSX_XLATE_CAPTURE", "1", 1);
    }
    // Captures the Japanese string at addr (after a NUL) from function pc.
    void capture(u32 addr, const std::string& text, u32 pc) {
        // The leading NUL matters: a string is captured only when a terminator stands before it,
        // so the write starts one byte below addr.
        poke(addr - 1, '\0' + text + '\0');
        // Register 4 carries the string pointer and register 31 the return address, which the
        // lists report as "ra".
        cpu.gpr[4] = addr;
        cpu.gpr[31] = 0x80012340u;
        dispatch(pc);
    }
    // Every size from 1 to the whole reply + 2: never past the buffer,
    // always terminated inside it, the whole length returned.
    void check_cuts(const char* word, size_t whole_len, bool prefix) {
        // With prefix set, a cut reply must be the leading part of the whole one and the return
        // value must still be the whole length. Lists pass false: they leave out elements and
        // return the shorter length, so only the buffer bounds are checked for them.
        const std::string whole = query(word);
        ASSERT_EQ(whole.size(), whole_len);
        for (size_t size = 1; size <= whole_len + 2; ++size) {
            // The 16 extra '#' bytes show any write beyond the size that was passed.
            std::vector<char> buf(size + 16, '#');
            const i32 n = text_xlate_debug_json(word, buf.data(), (i32)size);
            const std::string got(buf.data());
            EXPECT_LT(got.size(), size) << size;
            for (size_t i = size; i < buf.size(); ++i) ASSERT_EQ(buf[i], '#') << "written past " << size;
            if (prefix) {
                EXPECT_EQ(n, (i32)whole_len) << size;
                EXPECT_EQ(whole.compare(0, got.size(), got), 0) << size << ": " << got;
            }
        }
    }
};

// Four Shift-JIS hiragana in 8 bytes, which the lists show as "len":8. The tests give this string
// a translation and leave kKakiku without one.
const std::string kAiueo = bytes({0x82, 0xA0, 0x82, 0xA2, 0x82, 0xA4, 0x82, 0xA6});
const std::string kKakiku = bytes({0x82, 0xA9, 0x82, 0xAB, 0x82, 0xAD, 0x81, 0x42});

TEST_F(DebugJson, StatsAndReload) {
    // Both [[entry]] records count as table entries, the one with a ram_addr also as an in-place
    // message; the glyph label is counted apart. Nothing here writes their source bytes to
    // 0x80070000 or 0x80070100, so both patches stay pending.
    table("t.toml", entry(kAiueo, "aiueo") +
                        "[[glyph_label]]\naddr = 0x80070000\nsrc_hex = \"4142\"\nen = \"OK\"\n"
                        "[[entry]]\nsrc_hex = \"58595A\"\nen = \"in place\"\nram_addr = 0x80070100\n");
    load("en");
    capture(0x80030000u, kAiueo, 0x80011000u);
    // Captured and counted as a call, but not a hit, since no entry matches it.
    capture(0x80030100u, kKakiku, 0x80011000u);
    const std::string stats =
        "{\"lang\":\"en\",\"apply\":true,\"capture\":true,\"table_entries\":2,\"distinct_captured\":2,\"calls\":2,"
        "\"hits\":1,\"glyph_labels\":1,\"glyph_patched\":0,\"glyph_pending\":1,\"vram_patches\":0,\"vram_applied\":0,"
        "\"msg_inplace\":1,\"msg_inplace_patched\":0,\"msg_inplace_pending\":1}";
    EXPECT_EQ(query("stats"), stats);
    std::vector<char> buf(4096);
    // A null word asks for the statistics; a null buffer or a size of 0 gives 0.
    EXPECT_EQ(text_xlate_debug_json(nullptr, buf.data(), 4096), (i32)stats.size());
    EXPECT_EQ(std::string(buf.data()), stats);
    EXPECT_EQ(text_xlate_debug_json(nullptr, nullptr, 4096), 0);
    EXPECT_EQ(text_xlate_debug_json("stats", buf.data(), 0), 0);
    check_cuts("stats", stats.size(), true);

    // A second file beside the first: the reload reads both, and 2 + 1 entries make 3.
    table("u.toml", entry("ABC", "more"));
    testing::internal::CaptureStderr();
    EXPECT_EQ(query("reload"), "{\"reloaded\":true,\"entries\":3}");
    testing::internal::GetCapturedStderr();
    EXPECT_NE(query("stats").find("\"table_entries\":3,"), std::string::npos);
}

TEST_F(DebugJson, CaptureLists) {
    table("t.toml", entry(kAiueo, "aiueo"));
    // Replacement is off, yet the table is still consulted: "xl" tells whether a translation
    // exists, not whether it was applied.
    load("off");
    capture(0x80030000u, kAiueo, 0x80011000u);
    const std::string aiueo =
        "[{\"hash\":\"" + [] {
            char t[17];
            // The hash covers the string without its terminator and is always printed as 16
            // digits, hence 17 bytes with the NUL.
            std::snprintf(t, sizeof t, "%016llx",
                          (unsigned long long)xlate_hash(reinterpret_cast<const u8*>(kAiueo.data()), kAiueo.size()));
            return std::string(t);
        }() + "\",\"addr\":\"80030000\",\"pc\":\"80011000\",\"ra\":\"80012340\",\"len\":8,\"count\":1,"
              "\"term\":\"nul\",\"xl\":true,\"hex\":\"82a082a282a482a6\"}]";
    EXPECT_EQ(query("all"), aiueo);
    EXPECT_EQ(query(""), aiueo);
    EXPECT_EQ(query("todo"), "[]");
    check_cuts("all", aiueo.size(), false);

    // "todo" holds what has no translation yet; 0xFF 0xFF strings say so.
    poke(0x80030100u - 1, '\0' + kKakiku + bytes({0xFF, 0xFF}));
    // Dispatched by hand because capture() always ends the string with a NUL. The 0xFF 0xFF shows
    // up only as "term", not in the hex.
    cpu.gpr[4] = 0x80030100u;
    dispatch(0x80011000u);
    const std::string todo = query("todo");
    EXPECT_EQ(todo.rfind("[{\"hash\":\"", 0), 0u) << todo;
    EXPECT_NE(todo.find("\"term\":\"ffff\",\"xl\":false,\"hex\":\"82a982ab82ad8142\"}]"), std::string::npos) << todo;
    EXPECT_NE(query("stats").find("\"distinct_captured\":2,"), std::string::npos) << query("stats");
}

TEST_F(DebugJson, ListsStopWhileRoomRemains) {
    std::string toml;
    for (int i = 0; i < 3; ++i)
        toml += "[[glyph_label]]\naddr = " + std::to_string(0x80070000u + 16 * i) +
                "\nsrc_hex = \"4142\"\nen = \"say \\\"hi\\\"\\\\\\t\"\n";
    table("t.toml", toml);
    load();
    const std::string one = "{\"addr\":\"80070000\",\"width\":2,\"patched\":false,\"en\":\"say \\\"hi\\\"\\\\\\u0009\"}";
    const std::string all = query("glyph");
    EXPECT_EQ(all.substr(0, one.size() + 1), "[" + one) << all;
    // Two brackets, three elements of equal length and two commas: 2 + 3 * 71 + 2 = 217.
    EXPECT_EQ(all.size(), 2 + 3 * one.size() + 2);
    // Each element needs 256 bytes left before it starts; the list is closed
    // all the same.
    struct Case {
        size_t size;
        std::string reply;
    } cases[] = {
        {256, "[]"},
        {257, "[" + one + "]"},
        {256 + one.size(), "[" + one + "]"},
        {257 + one.size(), all.substr(0, 2 + 2 * one.size()) + "]"},
    };
    // An element is 71 characters long. With 257 bytes, 256 are left after the "[" and the first
    // one starts; with 256 it does not. The second needs 1 + 71 + 256 = 328 bytes, so 327 still
    // gives one element. At 328 the two use 144, and the 184 left are too few for a third.
    for (const Case& c : cases) {
        std::vector<char> buf(c.size);
        // Unlike the statistics, a shortened list returns the length actually written.
        EXPECT_EQ(text_xlate_debug_json("glyph", buf.data(), (i32)c.size), (i32)c.reply.size()) << c.size;
        EXPECT_EQ(std::string(buf.data()), c.reply) << c.size;
    }
}

}  // namespace
