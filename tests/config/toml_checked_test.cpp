// The checked TOML reader: texts at the size, nesting and width limits are
// parsed, texts past them are refused as syntax errors naming their line
// and column before the TOML library (which would overflow its stack or
// take minutes) sees them; and every configuration file kind goes through
// it, a FIFO included.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "config/bios_profile.h"
#include "config/game_options.h"
#include "config/toml_checked_cpp.h"
#include "config/user_settings.h"
#include "config_fixture.h"
#include "../support/fifo_guard.h"
#include "../support/hostile_toml.h"

namespace {

using QuorvaneV4::toml_read::parse_document_text;

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// n arrays, one inside the other.
std::string arrays(int n) { return repeat("[", n) + repeat("]", n); }
// n inline tables, one inside the other.
std::string tables(int n) { return repeat("{a = ", n) + "1" + repeat("}", n); }
// A key of n dotted parts.
std::string dotted(int n) { return "k" + repeat(".k", n - 1); }
// An array of n elements on one line.
std::string elements(int n) { return "[" + repeat("1,", n - 1) + "1]"; }

// The refusal's message after the file name, or "parsed".
std::string outcome(const std::string& text) {
    try {
        parse_document_text(text, "t.toml");
        return "parsed";
    } catch (const toml::syntax_error& e) {
        const std::string what = e.what();
        return what.rfind("t.toml: ", 0) == 0 ? what.substr(8) : "library: " + what.substr(0, what.find('\n'));
    }
}

constexpr const char* kDeep = "arrays and inline tables nested more than 64 deep";
constexpr const char* kLongKey = "a key of more than 64 dotted parts";

TEST(TomlChecked, LimitsOnNestingKeysAndValuesPerLine) {
    const std::string wide = "more than 4096 array elements and inline-table entries on one line";
    const struct {
        std::string text;
        std::string expect;
    } cases[] = {
        {"x = " + arrays(64) + "\n", "parsed"},
        {"x = " + arrays(65) + "\n", std::string("line 1, column 69: ") + kDeep},
        {"a = 1\nx = " + arrays(10000) + "\n", std::string("line 2, column 69: ") + kDeep},
        {"x = " + tables(64) + "\n", "parsed"},
        {"x = " + tables(65) + "\n", std::string("line 1, column 325: ") + kDeep},
        {"x = [\n" + repeat("{a = [\n", 32) + "1" + repeat("]}", 32) + "]\n",
         std::string("line 33, column 6: ") + kDeep},
        // Brackets in strings and comments are text, not nesting.
        {"x = \"" + repeat("[", 100) + "\"\n", "parsed"},
        {"x = '" + repeat("{", 100) + "'\n", "parsed"},
        {"# " + repeat("[", 100) + "\nx = 1\n", "parsed"},
        {"x = \"\"\"\n" + repeat("[", 100) + "\n\\\"\"\"\n\"\"\"\n", "parsed"},
        {"x = '''\n" + repeat("[", 100) + "'''\n", "parsed"},
        {"x = [\"]\", ']', \"\\\"]\", # ]\n" + arrays(63) + "]\n", "parsed"},
        {"x = [\"]\", ']', \"\\\"]\", # ]\n" + arrays(64) + "]\n", std::string("line 2, column 64: ") + kDeep},
        // Up to two quotes before the closing three belong to the string.
        {"x = \"\"\"a\"\"\"\"\"\ny = " + arrays(64) + "\n", "parsed"},
        {"x = '''a'''''\ny = " + arrays(65) + "\n", std::string("line 2, column 69: ") + kDeep},
        // Dotted keys, in a key, a table header and an inline table.
        {dotted(64) + " = 1\n", "parsed"},
        {dotted(65) + " = 1\n", std::string("line 1, column 128: ") + kLongKey},
        {"[" + dotted(65) + "]\n", std::string("line 1, column 129: ") + kLongKey},
        {"[[" + dotted(64) + "]]\n", "parsed"},
        {"x = {" + dotted(65) + " = 1}\n", std::string("line 1, column 133: ") + kLongKey},
        {"\"" + repeat("k.", 100) + "\" = 1\n", "parsed"},
        {"x = 1.5\ny = 1979-05-27T07:32:00.5\n", "parsed"},
        {"x = {}\ny = [{}, {a = {}}]\n", "parsed"},
        // Values per line: the library's time grows with their square.
        {"x = " + elements(4096) + "\n", "parsed"},
        {"x = " + elements(4097) + "\n", "line 1, column 8197: " + wide},
        {"x = [\n" + repeat("1,\n", 20000) + "]\n", "parsed"},
    };
    for (const auto& c : cases) EXPECT_EQ(outcome(c.text), c.expect) << c.text.substr(0, 80);
}

TEST(TomlChecked, SizeLimitIsOneMebibyte) {
    std::string text = "x = 1\n";
    while (text.size() < QuorvaneV4::toml_read::kTomlMaxBytes) text += "# padding\n";
    text.resize(QuorvaneV4::toml_read::kTomlMaxBytes - 1);
    text += "\n";
    EXPECT_EQ(outcome(text), "parsed");
    text += "y";
    const size_t lines = 1 + (size_t)std::count(text.begin(), text.end() - 1, '\n');
    EXPECT_EQ(outcome(text), "line " + std::to_string(lines) + ", column 1: more than 1048576 bytes (1 MiB) of TOML");
}

// The error carries its place as the library's own errors do, for readers
// that report only the line.
TEST(TomlChecked, RefusalCarriesItsLine) {
    try {
        parse_document_text("a = 1\nb = 2\nc = " + arrays(70) + "\n", "t.toml");
        FAIL() << "parsed";
    } catch (const toml::syntax_error& e) {
        EXPECT_EQ(e.location().line(), 3u);
        EXPECT_EQ(e.location().column(), 69u);
    }
}

// Every configuration file kind refuses hostile TOML the same way, rather
// than crashing the program (10,000 arrays overflow the library's stack);
// settings.toml is reported as broken, so start-up moves it aside.
TEST_F(ConfigProject, HostileTomlInEveryConfigurationFile) {
    auto error_of = [](auto load) {
        try {
            load();
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        return std::string("loaded");
    };
    const struct {
        const char* kind;
        std::string prefix;
        std::function<std::string(const fs::path&)> load;
    } kinds[] = {
        {"game.toml", minimal(), [&](const fs::path& p) { return error_of([&] { QuorvaneV4::load_game_config(p); }); }},
        {"settings.toml", "[video]\n",
         [](const fs::path& p) {
             const QuorvaneV4::UserSettings s = QuorvaneV4::load_user_settings(p);
             return s.syntax_error ? s.error : std::string("loaded");
         }},
        {"game options", "", [&](const fs::path& p) { return error_of([&] { QuorvaneV4::load_game_options(p); }); }},
        {"BIOS profile", "", [&](const fs::path& p) { return error_of([&] { QuorvaneV4::load_bios_config(p); }); }},
    };
    for (const auto& k : kinds)
        for (const HostileToml& h : hostile_toml_texts(k.prefix)) {
            const fs::path p = write_config(h.text, "file.toml");
            const std::string error = k.load(p);
            EXPECT_NE(error.find(p.string() + ": " + h.refusal), std::string::npos) << k.kind << ", " << h.what << ": "
                                                                                  << error.substr(0, 300);
        }
}

// A FIFO where settings.toml or game.toml should be is refused at once,
// naming the file, instead of blocking start-up until something writes to
// it.
TEST_F(ConfigProject, FifoInPlaceOfAConfigurationFile) {
    const fs::path fifo = dir / "settings.toml";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    QuorvaneV4::UserSettings s;
    ASSERT_TRUE(finishes_despite_fifo(fifo, [&] { s = QuorvaneV4::load_user_settings(fifo); }));
    EXPECT_TRUE(s.syntax_error);
    EXPECT_TRUE(s.unreadable);
    EXPECT_EQ(s.error, fifo.string() + ": cannot read: Not a regular file");

    std::string error;
    ASSERT_TRUE(finishes_despite_fifo(fifo, [&] {
        try {
            QuorvaneV4::load_game_config(fifo);
        } catch (const std::exception& e) {
            error = e.what();
        }
    }));
    EXPECT_EQ(error, fifo.string() + ": cannot read: Not a regular file");
}

}  // namespace
