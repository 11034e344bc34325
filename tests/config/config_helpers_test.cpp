// Hexadecimal values, the project root of a configuration file and output stems.
#include "config_fixture.h"
#include "config/toml_read_cpp.h"

namespace {

using QuorvaneV4::derive_out_stem;
using QuorvaneV4::find_project_root;
using QuorvaneV4::parse_hex;

std::string hex_error(const std::string& text) {
    try {
        parse_hex(text, "game.load_address");
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(accepted)";
}

TEST(ParseHex, AcceptedSpellings) {
    const struct {
        const char* text;
        uint32_t value;
    } cases[] = {
        {"80010000", 0x80010000u}, {"0x80010000", 0x80010000u}, {"0X1F", 0x1Fu},   {"  1f", 0x1Fu},
        {"\t0x1f \t", 0x1Fu},      {"+10", 0x10u},              {"FFFFFFFF", 0xFFFFFFFFu},
        {"0", 0u},                 {"0x0000000080010000", 0x80010000u},  // leading zeros are no overflow
    };
    for (const auto& c : cases) EXPECT_EQ(parse_hex(c.text, "f"), c.value) << c.text;
}

// Texts that the C library's strtoul would truncate, wrap or read partly
// are refused, each with the field, the text and the reason.
TEST(ParseHex, RefusedTextsNameTheFieldTextAndReason) {
    const struct {
        const char* text;
        const char* reason;
    } cases[] = {
        {"", "stoul"},
        {"zz", "stoul"},
        {"-", "stoul"},
        {"0x", "characters after the number"},
        {"-1", "negative values are not addresses"},
        {"0x123456789", "more than 32 bits"},
        {"1FFFFFFFFFFFFFFFFF", "more than 32 bits"},
        {"0x80010000zz", "characters after the number"},
        {"80010000 1", "characters after the number"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(hex_error(c.text), std::string("config field 'game.load_address': expected hex string, got '") +
                                         c.text + "' (" + c.reason + ")");
}

// UTF-8 as RFC 3629 has it: what the TOML files must be before parsing.
TEST(Utf8ErrorOffset, FindsTheFirstByteThatIsNotUtf8) {
    const struct {
        const char* text;
        std::ptrdiff_t offset;
    } cases[] = {
        {"", -1},
        {"plain = 'ascii'", -1},
        {"\xC3\xA9\xE3\x82\xB2\xF0\x9F\x8E\xAE\xF4\x8F\xBF\xBF", -1},  // 2, 3, 4 bytes, U+10FFFF
        {"ab\x98", 2},                  // a lone continuation byte
        {"a\xC3", 1},                   // cut short at the end
        {"a\xE3\x82z", 1},              // cut short by an ASCII byte
        {"\xC0\xAF", 0},                // overlong '/'
        {"\xE0\x80\xAF", 0},           // overlong, three bytes
        {"\xF0\x80\x80\xAF", 0},       // overlong, four bytes
        {"x\xED\xA0\x80", 1},           // a surrogate
        {"\xF4\x90\x80\x80", 0},       // past U+10FFFF
        {"\xF8\x88\x80\x80\x80", 0},   // five-byte form
        {"\xFF", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QuorvaneV4::toml_read::utf8_error_offset(c.text), c.offset) << testing::PrintToString(c.text);
}

TEST(DeriveOutStem, CutsOneBinOrExeEndingOfAnyCase) {
    const struct {
        const char* name;
        const char* stem;
    } cases[] = {
        {"GAME.EXE", "GAME"}, {"game.exe", "game"},       {"a.Bin", "a"},         {"x.bin.exe", "x.bin"},
        {".exe", ""},         {"DISC_123.45", "DISC_123.45"}, {"exe", "exe"},     {"a.ex", "a.ex"},
        {"file.exe2", "file.exe2"},
    };
    for (const auto& c : cases) EXPECT_EQ(derive_out_stem(c.name), c.stem) << c.name;
}

struct ProjectRoot : testing::Test {
    TempDir dir;
    fs::path file_at(const std::string& rel) {
        const fs::path f = dir / rel;
        write_text(f, "");
        return f;
    }
    void mark(const std::string& rel, const char* marker) { write_text(dir / rel / marker, ""); }
};

TEST_F(ProjectRoot, NearestMarkedAncestorWithinEightDirectories) {
    mark("proj", "CMakeLists.txt");
    EXPECT_EQ(find_project_root(file_at("proj/a/b/c/game.toml")), dir / "proj");
    // A marker beside the file wins over every ancestor; every kind of entry counts.
    fs::create_directories(dir / "proj/a/b/c/.git");
    EXPECT_EQ(find_project_root(dir / "proj/a/b/c/game.toml"), dir / "proj/a/b/c");
    mark("proj/a/b", ".gitignore");
    EXPECT_EQ(find_project_root(file_at("proj/a/b/x.toml")), dir / "proj/a/b");
    // Relative and unnormalised spellings give the same directory.
    EXPECT_EQ(find_project_root(dir / "proj/a/b/../b/x.toml"), dir / "proj/a/b");
}

TEST_F(ProjectRoot, EightDirectoriesAtMostThenTheFilesOwnDirectory) {
    mark("top", "CMakeLists.txt");
    // The file's directory and seven ancestors are examined: top is the eighth.
    EXPECT_EQ(find_project_root(file_at("top/1/2/3/4/5/6/7/game.toml")), dir / "top");
    const fs::path deep = file_at("top/1/2/3/4/5/6/7/8/game.toml");
    EXPECT_EQ(find_project_root(deep), deep.parent_path());
}

TEST_F(ProjectRoot, NoMarkerGivesTheFilesDirectory) {
    if (fs::exists("/.git") || fs::exists("/CMakeLists.txt") || fs::exists("/.gitignore"))
        GTEST_SKIP() << "the file-system root holds a project marker";
    const fs::path f = file_at("a/game.toml");
    // Within reach of the search only dir, /tmp and / lie above a/.
    EXPECT_EQ(find_project_root(f), dir / "a");
}

// With a search top the walk never leaves the caller's tree: a repository
// above it (or around a file outside it) is never taken for the project.
TEST_F(ProjectRoot, SearchTopBoundsTheWalk) {
    mark("", ".git");  // an unrelated repository around everything
    mark("program", "CMakeLists.txt");
    EXPECT_EQ(find_project_root(file_at("program/build/game.toml"), dir / "program"), dir / "program");
    // No marker between the file and the top: the file's own directory.
    EXPECT_EQ(find_project_root(file_at("games/x/game.toml"), dir / "games"), dir / "games/x");
    // Outside the top only its own directory is examined.
    EXPECT_EQ(find_project_root(file_at("elsewhere/game.toml"), dir / "program"), dir / "elsewhere");
    mark("elsewhere", ".gitignore");
    EXPECT_EQ(find_project_root(dir / "elsewhere/game.toml", dir / "program"), dir / "elsewhere");
    // Without the top the unrelated repository is found.
    EXPECT_EQ(find_project_root(dir / "games/x/game.toml"), dir.path);
}

}  // namespace
