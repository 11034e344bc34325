// Dispatch-time replacement: which argument registers hold a string, how
// the translation is encoded, where the copy goes, and capture mode.
#include "xlate_fixture.h"

using namespace xlt;
using namespace text_xlate;

namespace {

constexpr u32 kStr = 0x80040000u;  // where the tests put the game's string

class Dispatch : public XlateTest {
protected:
    // Loads one entry for src, puts ram_bytes at kStr and dispatches with a0
    // pointing there; returns the bytes a0 then points at (n of them), or
    // "unchanged".
    std::string run(const std::string& src, const std::string& ram_bytes, const std::string& text,
                    const char* term = nullptr, size_t n = 0) {
        table("t.toml", entry(src, text, term));
        load();
        std::memset(ram() + (kStr & 0x1FFFFF), 0, 1024);
        poke(kStr, ram_bytes);
        cpu.gpr[4] = kStr;
        dispatch();
        if (cpu.gpr[4] == kStr) return "unchanged";
        return guest(cpu.gpr[4], n);
    }
};

TEST_F(Dispatch, WhichPointersHoldAString) {
    const std::string a511(511, 'A'), a512(512, 'A');
    struct Case {
        const char* what;
        std::string src, ram;
        bool replaced;
    } cases[] = {
        {"three ASCII letters", "ABC", bytes({'A', 'B', 'C', 0}), true},
        {"two ASCII letters", "AB", bytes({'A', 'B', 0}), false},
        {"two double-byte characters", bytes({0x82, 0x60, 0x82, 0x61}), bytes({0x82, 0x60, 0x82, 0x61, 0}), true},
        {"511 bytes", a511, a511 + '\0', true},
        {"512 bytes", a512, a512 + '\0', false},
        {"a first byte that is no character", bytes({5, 'A', 'B', 'C'}), bytes({5, 'A', 'B', 'C', 0}), false},
        {"ended by 0xFF 0xFF", "ABC", bytes({'A', 'B', 'C', 0xFF, 0xFF}), true},
        {"a lone 0xFF inside", bytes({'A', 'B', 0xFF, 'C'}), bytes({'A', 'B', 0xFF, 'C', 0}), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(c.src, c.ram, "X", nullptr, 0) != "unchanged", c.replaced) << c.what;

    // A string that runs into the end of the RAM window ends there.
    table("t.toml", entry("ABC", "X"));
    load();
    poke(0x807FFFFDu, "ABC");
    cpu.gpr[5] = 0x807FFFFDu;
    cpu.gpr[6] = 0x1F800000u;  // the scratchpad is not RAM
    std::memcpy(memory_get_scratchpad_ptr(), "ABC", 4);
    dispatch();
    EXPECT_NE(cpu.gpr[5], 0x807FFFFDu);
    EXPECT_EQ(cpu.gpr[6], 0x1F800000u);
}

TEST_F(Dispatch, TranslationsAreEncodedForTheString) {
    const std::string abc = bytes({'A', 'B', 'C', 0}), abc_ff = bytes({'A', 'B', 'C', 0xFF, 0xFF});
    struct Case {
        const char* what;
        std::string ram;
        const char* term;
        std::string text;
        std::string copy;
    } cases[] = {
        {"a letter", abc, nullptr, "A", bytes({0x82, 0x60, 0})},
        {"line break, 0xFF 0xFF source", abc_ff, nullptr, "A\\nB", bytes({0x82, 0x60, 0xFE, 0xFF, 0x82, 0x61, 0xFF, 0xFF})},
        {"line break, no terminator", abc_ff, "none", "A\\nB", bytes({0x82, 0x60, 0x82, 0x61, 0})},
        {"line break, NUL source", abc, nullptr, "A\\nB", bytes({0x82, 0x60, 0x82, 0x61, 0})},
        {"0xFF 0xFF asked for", abc, "ffff", "A", bytes({0x82, 0x60, 0xFF, 0xFF})},
        {"carriage return and form feed", abc, nullptr, "A\\rB\\f", bytes({0x82, 0x60, 0x10, 0xFC, 0x82, 0x61, 0x30, 0xFC, 0})},
        {"full-width forms, ideographic space, accents", abc, nullptr, "\xEF\xBC\xA1\xE3\x80\x80\xC3\xA9",
         bytes({0x82, 0x60, 0x81, 0x40, 0x81, 0x40, 0})},
        {"small letter and signs", abc, nullptr, "a!#~", bytes({0x82, 0x81, 0x81, 0x49, 0x81, 0x40, 0x81, 0x40, 0})},
        {"four-byte sequence", abc, nullptr, "\xF0\x9F\x98\x80", bytes({0x81, 0x40, 0x81, 0x40, 0x81, 0x40, 0x81, 0x40, 0})},
    };
    for (const Case& c : cases) EXPECT_EQ(run("ABC", c.ram, c.text, c.term, c.copy.size()), c.copy) << c.what;

    // 512 bytes fit; 514 do not.
    EXPECT_NE(run("ABC", abc, std::string(256, 'x')), "unchanged");
    EXPECT_EQ(run("ABC", abc, std::string(257, 'x')), "unchanged");
    // Only line breaks: nothing to write.
    EXPECT_EQ(run("ABC", abc, "\\n\\n"), "unchanged");
}

TEST_F(Dispatch, LowByteFirstWhenAsked) {
    setenv("PSX_XLATE_LE", "1", 1);
    EXPECT_EQ(run("ABC", bytes({'A', 'B', 'C', 0}), "A", nullptr, 3), bytes({0x60, 0x82, 0}));
}

TEST_F(Dispatch, ControlBytesInTheSource) {
    struct Case {
        std::string ram;
        bool replaced;
    } cases[] = {
        {bytes({'A', 'B', 5, 'C', 0}), false},
        {bytes({'A', 'B', 0x0A, 'C', 0}), true},
        {bytes({'A', 'B', 0x10, 'C', 0}), true},
        {bytes({'A', 'B', 5, 'C', 0xFF, 0xFF}), true},
        {bytes({0x82, 0x05, 'A', 'B', 'C', 0}), false},  // 0x05 is no trail byte: it stands alone
        {bytes({0x82, 0x5C, 'A', 'B', 'C', 0}), true},
    };
    for (const Case& c : cases) {
        const std::string src = c.ram.substr(0, c.ram.find_first_of(std::string("\0\xFF", 2)));
        EXPECT_EQ(run(src, c.ram, "X") != "unchanged", c.replaced) << hex(c.ram);
    }
    setenv("PSX_XLATE_ALLOW_NUL", "1", 1);
    reset_for_test();
    EXPECT_NE(run(bytes({'A', 'B', 5, 'C'}), bytes({'A', 'B', 5, 'C', 0}), "X"), "unchanged");
}

TEST_F(Dispatch, NoReplacementBeforeTheGameHasAStack) {
    cpu.gpr[29] = 0x80000FF8u;
    EXPECT_EQ(run("ABC", bytes({'A', 'B', 'C', 0}), "X"), "unchanged");
    cpu.gpr[29] = 0x80001000u;
    EXPECT_NE(run("ABC", bytes({'A', 'B', 'C', 0}), "X"), "unchanged");
}

// The copy is not written below the stack pointer, where the called routine's
// own frames would overwrite it, but into an area the guest never uses; each
// replaced register gets its own.
TEST_F(Dispatch, CopiesLiveOutsideTheGuestsStack) {
    table("t.toml", entry("ABC", "one") + entry("DEF", "two"));
    load();
    poke(kStr, bytes({'A', 'B', 'C', 0}));
    poke(kStr + 16, bytes({'D', 'E', 'F', 0}));
    const std::string before = peek(0x80000000u, PSX_RAM_SIZE);
    cpu.gpr[4] = kStr;
    cpu.gpr[5] = kStr + 16;
    cpu.gpr[6] = kStr;
    dispatch();
    const u32 a0 = cpu.gpr[4], a1 = cpu.gpr[5], a2 = cpu.gpr[6];
    EXPECT_FALSE(is_ram(a0) || is_ram(a1) || is_ram(a2));
    EXPECT_TRUE(a0 != a1 && a1 != a2 && a0 != a2);
    EXPECT_EQ(peek(0x80000000u, PSX_RAM_SIZE), before) << "guest RAM changed";
    const std::string one = bytes({0x82, 0x8F, 0x82, 0x8E, 0x82, 0x85, 0}), two = bytes({0x82, 0x94, 0x82, 0x97, 0x82, 0x8F, 0});
    EXPECT_EQ(guest(a0, 7), one);
    EXPECT_EQ(guest(a1, 7), two);
    EXPECT_EQ(guest(a2, 7), one);
    // The routine's frames below sp leave the copies alone.
    std::memset(ram() + ((cpu.gpr[29] - 0x4000) & 0x1FFFFF), 0xAA, 0x4000);
    EXPECT_EQ(guest(a0, 7), one);
    EXPECT_EQ(g_hits, 3u);

    // A pointer to a copy is not looked at again.
    dispatch();
    EXPECT_EQ(cpu.gpr[4], a0);
    EXPECT_EQ(g_hits, 3u);

    // Later replacements take new areas: the last 32 copies stay.
    for (int i = 0; i < 29; ++i) {
        cpu.gpr[4] = kStr;
        dispatch();
    }
    EXPECT_EQ(guest(a1, 7), two);
    cpu.gpr[4] = kStr;
    dispatch();
    EXPECT_EQ(cpu.gpr[4], a0);  // the ring came round to the first area
}

TEST_F(Dispatch, IdleWhileNothingIsLoaded) {
    poke(kStr, "ABC");
    cpu.gpr[4] = kStr;
    dispatch();
    EXPECT_EQ(g_calls, 0u);
    table("t.toml", entry("XYZ", "x"));
    load("off");
    dispatch();
    EXPECT_EQ(g_calls, 0u);
}

// The fixed RAM patches run on the first call and every 512th after it.
TEST_F(Dispatch, PatchPassesRunEvery512thCall) {
    table("t.toml", "[[msg_sep]]\naddr = 0x80050000\n");
    load();
    for (int call = 0; call < 1025; ++call) {
        if (call == 1) poke(0x80050000u, bytes({0x40, 0x81}));
        dispatch();
        const bool done = peek(0x80050000u, 2) == bytes({0xFF, 0xFF});
        EXPECT_EQ(done, call >= 512) << call;
        if (call == 600) EXPECT_EQ(g_msg_sep_pending, 0);
    }
}

class Capture : public Dispatch {
protected:
    // Hiragana a-i-u-e-o.
    const std::string aiueo = bytes({0x82, 0xA0, 0x82, 0xA2, 0x82, 0xA4, 0x82, 0xA6, 0x82, 0xA8});
    void SetUp() override {
        Dispatch::SetUp();
        setenv("PSX_XLATE_CAPTURE", "1", 1);
    }
};

TEST_F(Capture, JapaneseStringsAfterATerminator) {
    table("t.toml", entry(aiueo, "aiueo"));
    load("off");  // capture alone: nothing is replaced
    struct Case {
        const char* what;
        std::string ram;  // from kStr - 1
        bool captured;
    } cases[] = {
        {"after a NUL", '\0' + aiueo + '\0', true},
        {"after a lone 0xFF", '\xFF' + aiueo + '\0', false},
        {"after a letter", 'X' + aiueo + '\0', false},
        {"latin text", std::string("\0HELLO WORLD\0", 13), false},
        {"mostly latin", '\0' + std::string("ABCDEFGHIJ") + bytes({0x82, 0xA0, 0x82, 0xA2}) + '\0', false},
    };
    for (const Case& c : cases) {
        g_inv.clear();
        poke(kStr - 1, c.ram);
        cpu.gpr[4] = kStr;
        dispatch(0x80012340u);
        EXPECT_EQ(g_inv.size(), c.captured ? 1u : 0u) << c.what;
    }
    // 0xFF 0xFF before the string counts as a terminator.
    g_inv.clear();
    poke(kStr - 2, bytes({0xFF, 0xFF}) + aiueo + '\0');
    dispatch();
    EXPECT_EQ(g_inv.size(), 1u);
    EXPECT_EQ(cpu.gpr[4], kStr);

    const CapRec& r = g_inv.begin()->second;
    EXPECT_EQ(r.len, aiueo.size());
    EXPECT_EQ(r.count, 1u);
    EXPECT_TRUE(r.xl);
    cpu.gpr[31] = 0x80011111u;
    dispatch(0x80022220u);
    EXPECT_EQ(r.count, 2u);
    EXPECT_EQ(r.pc, 0x80022220u);
    EXPECT_EQ(r.ra, 0x80011111u);
}

TEST_F(Capture, InventoryHoldsAtMost60000Strings) {
    load();
    for (u64 i = 0; i < kCapMax; ++i) g_inv.emplace(i, CapRec{});
    poke(kStr - 1, '\0' + aiueo + '\0');
    cpu.gpr[4] = kStr;
    dispatch();
    EXPECT_EQ(g_inv.size(), kCapMax);
    const u64 known = xlate_hash(reinterpret_cast<const u8*>(aiueo.data()), aiueo.size());
    g_inv.erase(0);
    g_inv.emplace(known, CapRec{});
    dispatch();
    EXPECT_EQ(g_inv.at(known).count, 1u);
    EXPECT_EQ(g_inv.size(), kCapMax);
}

}  // namespace
