// Translation tables: the hash, the hex value forms, the loader's choices of
// language, its element checks, and files that cannot be used.
#include <sys/stat.h>

#include "../support/hostile_toml.h"
#include "xlate_fixture.h"

using namespace xlt;
using namespace text_xlate;

namespace {

TEST(XlateHash, KnownAnswers) {
    EXPECT_EQ(xlate_hash(nullptr, 0), 0x14650FB0739D0383ull);
    const u8 abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(xlate_hash(abc, 3), 0xE16801510DB89EFDull);
}

TEST(XlateHex, BytesAndHalfwords) {
    struct Case {
        const char* text;
        std::vector<u8> bytes;
    } cases[] = {
        {"8260a2FF", {0x82, 0x60, 0xA2, 0xFF}},
        {"8260a2FF0", {0x82, 0x60, 0xA2, 0xFF}},  // the unpaired last digit is ignored
        {"8260a2FFz", {0x82, 0x60, 0xA2, 0xFF}},  // whatever it is
        {"8260 a2FF", {}},
        {"0x8260a2FF", {}},
        {"82g0", {}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(hex_to_bytes(c.text), c.bytes) << c.text;
    EXPECT_EQ(hex_to_halfwords("34127856"), (std::vector<u16>{0x1234, 0x5678}));
    EXPECT_EQ(hex_to_halfwords("341278"), std::vector<u16>{});
}

// Which entries load, and with which text, by language.
TEST_F(XlateTest, EntriesChooseTheirTextByLanguage) {
    table("t.toml",
          "[[entry]]\nsrc_hex = \"414243\"\nfr = \"\"\nen = \"skipped under fr\"\n"
          "[[entry]]\nsrc_hex = \"444546\"\nen = \"only en\"\n"
          "[[entry]]\nsrc_hex = \"474849\"\nfr = \"le texte\"\nen = \"the text\"\n"
          "[[entry]]\nsrc_hex = \"4A4B4C\"\nfr = 5\nen = \"not a text under fr\"\n"
          "[[entry]]\nsrc_hex = \"4D4E4F\"\njp = \"jp only\"\n");
    auto text_of = [](const char* src) -> std::string {
        const std::vector<u8> b = hex_to_bytes(src);
        auto it = g_table.find(xlate_hash(b.data(), b.size()));
        return it == g_table.end() ? "-" : it->second.text;
    };
    struct Case {
        const char* lang;
        std::string abc, def, ghi, jkl, mno;
    } cases[] = {
        {"fr", "-", "only en", "le texte", "-", "-"},
        {"en", "skipped under fr", "only en", "the text", "not a text under fr", "-"},
        {"jp", "skipped under fr", "only en", "the text", "not a text under fr", "jp only"},
    };
    for (const Case& c : cases) {
        load(c.lang);
        EXPECT_EQ(text_of("414243"), c.abc) << c.lang;
        EXPECT_EQ(text_of("444546"), c.def) << c.lang;
        EXPECT_EQ(text_of("474849"), c.ghi) << c.lang;
        EXPECT_EQ(text_of("4A4B4C"), c.jkl) << c.lang;
        EXPECT_EQ(text_of("4D4E4F"), c.mno) << c.lang;
    }
}

TEST_F(XlateTest, MalformedElementsAreSkipped) {
    table("t.toml",
          "[[entry]]\nen = \"no source\"\n"
          "[[entry]]\nsrc_hex = \"\"\nen = \"empty source\"\n"
          "[[entry]]\nsrc_hex = \"41 42\"\nen = \"bad hex\"\n"
          "[[entry]]\nsrc_hex = 4142\nen = \"source not a text\"\n"
          "[[entry]]\nsrc_hex = \"414243\"\n"  // no text
          "[[entry]]\nsrc_hex = \"444546\"\nen = \"kept\"\nterm = \"FFFF\"\nram_addr = \"not a number\"\n"
          "[[entry]]\nsrc_hex = \"474849\"\nen = \"kept\"\nterm = \"none\"\nram_addr = 0x80012345\n"
          "[[entry]]\nsrc_hex = \"4A4B4C\"\nen = \"kept\"\nterm = \"something\"\n"
          "other = 1\n");
    EXPECT_EQ(load(), loaded_line(3, 0, 0, 1, 1, "en", "on"));
    ASSERT_EQ(g_table.size(), 3u);
    auto term_of = [](const char* src) {
        const std::vector<u8> b = hex_to_bytes(src);
        return g_table.at(xlate_hash(b.data(), b.size())).term;
    };
    EXPECT_EQ(term_of("444546"), kTermFfff);
    EXPECT_EQ(term_of("474849"), kTermNone);
    EXPECT_EQ(term_of("4A4B4C"), kTermNul);
    ASSERT_EQ(g_msg_inplace.size(), 1u);
    EXPECT_EQ(g_msg_inplace[0].addr, 0x80012345u);
    EXPECT_EQ(g_msg_inplace[0].src, (std::vector<u8>{0x47, 0x48, 0x49}));
    EXPECT_EQ(g_msg_inplace[0].term, kTermNone);
}

TEST_F(XlateTest, GlyphVramAndSeparatorChecks) {
    table("t.toml",
          "[[glyph_label]]\naddr = 0x80020000\nsrc_hex = \"41424344\"\nen = \"default width\"\n"
          "[[glyph_label]]\naddr = 0x80020100\nsrc_hex = \"41424344\"\nen = \"narrower\"\nwidth = 3\n"
          "[[glyph_label]]\naddr = 0\nsrc_hex = \"41\"\nen = \"no address\"\n"
          "[[glyph_label]]\naddr = 0x80020200\nsrc_hex = \"41\"\nwidth = 8\n"  // no text
          "[[vram_patch]]\nx = 8\ny = 4\nw = 2\nh = 1\nsrc_hex = \"01000200\"\nen_hex = \"03000400\"\n"
          "[[vram_patch]]\nx = 1000\ny = 0\nw = 32\nh = 1\nsrc_hex = \"" + std::string(128, '0') +
              "\"\nen_hex = \"" + std::string(128, '1') + "\"\n"
          "[[vram_patch]]\nx = 0\ny = 0\nw = 2\nh = 1\nsrc_hex = \"01000200\"\nen_hex = \"0300\"\n"
          "[[vram_patch]]\ny = 0\nw = 1\nh = 1\nsrc_hex = \"0100\"\nen_hex = \"0300\"\n"  // x absent
          "[[msg_sep]]\naddr = 0x80030000\n"
          "[[msg_sep]]\naddr = 0\n"
          "[[msg_sep]]\naddr = \"0x80030000\"\n");
    EXPECT_EQ(load(), loaded_line(0, 1, 1, 0, 1, "en", "on"));
    ASSERT_EQ(g_glyph_labels.size(), 1u);
    EXPECT_EQ(g_glyph_labels[0].width, 4u);
    ASSERT_EQ(g_vram_patches.size(), 1u);
    EXPECT_EQ(g_vram_patches[0].repl, (std::vector<u16>{3, 4}));
    ASSERT_EQ(g_msg_seps.size(), 1u);
    EXPECT_EQ(g_msg_seps[0].addr, 0x80030000u);
    EXPECT_EQ(g_glyph_pending, 1);
    EXPECT_EQ(g_msg_sep_pending, 1);
    EXPECT_EQ(g_vram_patch_n, 1);

    // Under the game's own language only the entries load, and nothing applies.
    EXPECT_EQ(set_language("jp"), loaded_line(0, 0, 0, 0, 1, "jp", "off"));
    EXPECT_TRUE(g_glyph_labels.empty() && g_vram_patches.empty() && g_msg_seps.empty());
    EXPECT_FALSE(g_apply_armed);
}

// The VRAM replacement of the current language, else the English one.
TEST_F(XlateTest, VramReplacementByLanguage) {
    table("t.toml",
          "[[vram_patch]]\nx = 0\ny = 0\nw = 1\nh = 1\nsrc_hex = \"0100\"\nde_hex = \"0500\"\nen_hex = \"0300\"\n"
          "[[vram_patch]]\nx = 1\ny = 0\nw = 1\nh = 1\nsrc_hex = \"0100\"\nde_hex = \"05\"\nen_hex = \"0300\"\n");
    load("de");
    ASSERT_EQ(g_vram_patches.size(), 1u);  // the second one's own value is not a halfword
    EXPECT_EQ(g_vram_patches[0].repl, std::vector<u16>{5});
    set_language("fr");
    ASSERT_EQ(g_vram_patches.size(), 2u);
    EXPECT_EQ(g_vram_patches[1].repl, std::vector<u16>{3});
}

TEST_F(XlateTest, LaterFileDecidesBetweenFilesAndBothCount) {
    table("b.toml", entry("ABC", "from b"));
    table("a.toml", entry("ABC", "from a"));
    table("c.txt", entry("DEF", "not a table file"));
    table("D.TOML", entry("GHI", "extension differs"));
    EXPECT_EQ(load(), loaded_line(2, 0, 0, 0, 2, "en", "on"));
    ASSERT_EQ(g_table.size(), 1u);
    EXPECT_EQ(g_table.begin()->second.text, "from b");
}

TEST_F(XlateTest, LanguageSwitchesAndEnvironment) {
    table("t.toml", entry("ABC", "text"));
    EXPECT_EQ(load("en"), loaded_line(1, 0, 0, 0, 1, "en", "on"));
    EXPECT_EQ(set_language("en"), "");  // the same language: no reload
    EXPECT_EQ(set_language("off"), loaded_line(1, 0, 0, 0, 1, "off", "off"));
    EXPECT_EQ(set_language(nullptr), loaded_line(1, 0, 0, 0, 1, "", "off"));
    EXPECT_EQ(set_language("fr"), loaded_line(1, 0, 0, 0, 1, "fr", "on"));

    // PSX_LANG wins over both calls.
    setenv("PSX_LANG", "off", 1);
    EXPECT_EQ(load("en"), loaded_line(1, 0, 0, 0, 1, "off", "off"));
    EXPECT_EQ(set_language("en"), "");
    EXPECT_EQ(set_language("fr"), "");
    EXPECT_EQ(g_lang, "off");

    // An empty PSX_LANG or argument leaves the language as it was.
    setenv("PSX_LANG", "", 1);
    load("");
    EXPECT_EQ(g_lang, "off");
}

TEST_F(XlateTest, NoTablesDirectory) {
    EXPECT_EQ(load(), "");
    EXPECT_FALSE(g_apply_armed);
    // A translations path that is a file holds no tables.
    std::ofstream(tables()) << "[[entry]]\n";
    EXPECT_EQ(load(), loaded_line(0, 0, 0, 0, 0, "en", "off"));
    EXPECT_FALSE(g_apply_armed);
    // Without a base directory the earlier one stays.
    testing::internal::CaptureStderr();
    text_xlate_init(nullptr, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), loaded_line(0, 0, 0, 0, 0, "en", "off"));
}

// A file that cannot be used is skipped with a message naming it and what is
// wrong; the other files load, and nothing escapes to start-up.
TEST_F(XlateTest, UnusableFileIsSkippedAndTheOthersLoad) {
    table("a_good.toml", entry("ABC", "good"));
    table("b_shape.toml", "glyph_label = [{addr = 1}, \"x\"]\n" + entry("DEF", "lost with its file") +
                              "[[vram_patch]]\nx = 0\ny = 0\nw = 1\nh = 1\nsrc_hex = \"0100\"\nen_hex = \"0300\"\n"
                              "[[msg_sep]]\naddr = 0x80030000\n");
    table("c_syntax.toml", "[[entry]]\nsrc_hex = \n");
    table("d_plain.toml", entry("GHI", "good too") + "[glyph_label]\naddr = 1\n");  // not an array: ignored
    const std::string b_msg = "[xlate] skipped " + (tables() / "b_shape.toml").string() +
                              ": element 2 of \"glyph_label\" (line 1) is not a table\n";
    const std::string c_msg =
        "[xlate] skipped " + (tables() / "c_syntax.toml").string() + ": TOML syntax error at line 2: ";
    std::string log = load();
    EXPECT_NE(log.find(b_msg), std::string::npos) << log;
    EXPECT_NE(log.find(c_msg), std::string::npos) << log;
    EXPECT_NE(log.find(loaded_line(2, 0, 0, 0, 2, "en", "on")), std::string::npos) << log;
    EXPECT_EQ(g_table.size(), 2u);
    EXPECT_TRUE(g_vram_patches.empty() && g_msg_seps.empty());

    // Under the game's own language the labels are not read, so the file
    // loads; switching to a translation skips it again, and the tables stay
    // usable. A reload from the debug query behaves the same.
    log = set_language("jp");
    EXPECT_EQ(log.find(b_msg), std::string::npos) << log;
    EXPECT_NE(log.find(loaded_line(3, 0, 0, 0, 3, "jp", "off")), std::string::npos) << log;
    log = set_language("en");
    EXPECT_NE(log.find(b_msg), std::string::npos) << log;
    EXPECT_NE(log.find(loaded_line(2, 0, 0, 0, 2, "en", "on")), std::string::npos) << log;
    testing::internal::CaptureStderr();
    EXPECT_EQ(query("reload"), "{\"reloaded\":true,\"entries\":2}");
    EXPECT_NE(testing::internal::GetCapturedStderr().find(b_msg), std::string::npos);
}

TEST_F(XlateTest, UnreadableFileIsNamed) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
    table("a.toml", entry("ABC", "good"));
    table("b.toml", entry("DEF", "unreadable"));
    chmod((tables() / "b.toml").c_str(), 0);
    const std::string log = load();
    EXPECT_NE(log.find("[xlate] skipped " + (tables() / "b.toml").string() + ": cannot be read (Permission denied)\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(loaded_line(1, 0, 0, 0, 1, "en", "on")), std::string::npos) << log;
}

// Hostile texts are refused as syntax errors naming their place before the
// TOML library sees them; the other files still load.
TEST_F(XlateTest, HostileTomlIsSkippedAsASyntaxError) {
    for (const HostileToml& h : hostile_toml_texts()) {
        table("a.toml", entry("ABC", "good"));
        table("b.toml", h.text);
        const std::string log = load();
        EXPECT_NE(log.find("[xlate] skipped " + (tables() / "b.toml").string() + ": TOML syntax error at line "),
                  std::string::npos)
            << h.what << ": " << log.substr(0, 300);
        EXPECT_NE(log.find((tables() / "b.toml").string() + ": " + h.refusal), std::string::npos)
            << h.what << ": " << log.substr(0, 300);
        EXPECT_EQ(g_table.size(), 1u) << h.what;
    }
}

}  // namespace
