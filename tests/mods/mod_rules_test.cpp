// Value rules shared by the manifest reader, the store and plan resolution.
#include <sys/stat.h>

#include "mod_fixture.h"
#include "mods/mod_packages_rules_cpp.h"

using namespace QuorvaneV4;
using namespace QuorvaneV4::modpkg;
using namespace modtest;

// The length limit is pinned from both sides, with 96 characters accepted and 97 refused.
// Identifiers also serve as directory names in the store tests, so a slash in one would add a path
// level.
TEST(ModRules, IdentifierRule) {
    EXPECT_TRUE(valid_identifier("a.b-c_9"));
    EXPECT_TRUE(valid_identifier(std::string(96, 'a')));
    EXPECT_FALSE(valid_identifier(std::string(97, 'a')));
    // Each text breaks the rule in its own way: empty, upper case, a dot at either end, or a
    // character outside the set. The dot cases matter because a dot inside the text, as in
    // a.b-c_9, is accepted.
    for (const char* bad : {"", "Abc", ".abc", "abc.", "a b", "a/b", "a+b"}) EXPECT_FALSE(valid_identifier(bad)) << bad;
}

TEST(ModRules, HashText) {
    EXPECT_TRUE(valid_hash_text(std::string(64, 'a')));
    // The length is right and A is a hex digit, so the letter case alone causes the refusal.
    EXPECT_FALSE(valid_hash_text(std::string(64, 'A')));
    EXPECT_FALSE(valid_hash_text(std::string(63, '0')));
    // Padding to 64 characters makes the g the sole reason for refusal, where the line above tests
    // the length.
    EXPECT_FALSE(valid_hash_text(std::string(63, '0') + "g"));
}

TEST(ModRules, SemverParse) {
    struct Case {
        const char* text;
        bool valid;
        // The defaults let a refused row give just its text and false.
        int64_t major = 0, minor = 0, patch = 0;
        const char* pre = "";
    } cases[] = {
        {"1.2.3", true, 1, 2, 3, ""},
        {"1.2.3-rc.1-x", true, 1, 2, 3, "rc.1-x"},
        {"1.2.3-", true, 1, 2, 3, ""},
        {"01.2.3", true, 1, 2, 3, ""},
        {"1.2", false},
        {"1.2.3.4", false},
        {"1..3", false},
        {"1.2.x", false},
        {"v1.2.3", false},
        {"+1.2.3", false},
        {"1.2.3.", false},
        {"9223372036854775808.0.0", false},
        {"9223372036854775807.0.0", true, INT64_MAX, 0, 0, ""},
    };
    for (const Case& c : cases) {
        const SemanticVersion v = parse_semver(c.text);
        EXPECT_EQ(v.valid, c.valid) << c.text;
        // EXPECT_EQ does not stop the test, so this also skips the field checks for a text that
        // was wrongly refused, whose numbers would mean nothing.
        if (!c.valid || !v.valid) continue;
        EXPECT_EQ(v.major, c.major) << c.text;
        EXPECT_EQ(v.minor, c.minor) << c.text;
        EXPECT_EQ(v.patch, c.patch) << c.text;
        EXPECT_EQ(v.prerelease, c.pre) << c.text;
    }
}

// A version becomes a directory name under its package id. With 1.0.0-x/../../y the path
// packages/id/1.0.0-x/../../y would resolve to packages/y, outside the package's own directory.
TEST(ModRules, VersionTextMustBeOneSafePathComponent) {
    EXPECT_TRUE(valid_version_text("1.0.0-rc.1-X9"));
    for (const char* bad : {"1.0.0-x/../../y", "1.0.0-rc+b", "1.0.0-a b", "1.0.0-\x01"})
        EXPECT_FALSE(valid_version_text(bad)) << bad;
}

// Spaces and underscores separate digits and either letter case is read, so DE AD_be ef gives four
// bytes. An odd digit count such as abc leaves half a byte and is refused.
TEST(ModRules, HexBytes) {
    std::vector<uint8_t> out;
    ASSERT_TRUE(parse_hex_bytes("DE AD_be ef", out));
    EXPECT_EQ(out, (std::vector<uint8_t>{0xDE, 0xAD, 0xBE, 0xEF}));
    EXPECT_FALSE(parse_hex_bytes("abc", out));
    EXPECT_FALSE(parse_hex_bytes("zz", out));
    // Empty text is a valid value of zero bytes. The same vector serves every call, so it must
    // come back empty and not hold bytes from an earlier one.
    EXPECT_TRUE(parse_hex_bytes("", out));
    EXPECT_TRUE(out.empty());
}

// Canonical means one spelling per number, so -0, 007 and +1 are refused although they name
// integers. INT64_MIN needs its own check because its magnitude, 9223372036854775808, does not fit
// a positive int64_t.
TEST(ModRules, CanonicalInt64) {
    int64_t v = 0;
    EXPECT_TRUE(parse_canonical_int64("-9223372036854775808", v));
    EXPECT_EQ(v, INT64_MIN);
    EXPECT_TRUE(parse_canonical_int64("0", v));
    EXPECT_TRUE(parse_canonical_int64("123", v));
    for (const char* bad : {"", "-0", "007", "+1", " 1", "9223372036854775808", "1x"})
        EXPECT_FALSE(parse_canonical_int64(bad, v)) << bad;
}

TEST(ModRules, SafeArchiveNames) {
    // Names are judged by where they lead: a/../b.bin stays inside the root and passes, while
    // ../b.bin climbs out of it and a/.. leaves no file name.
    for (const char* ok : {"a/b.bin", "a/../b.bin", "a//b", "manifest.toml"}) EXPECT_TRUE(safe_archive_name(ok)) << ok;
    for (const char* bad : {"", "../b.bin", "a/", ".", "a/..", "/x", "\\x", "C:x", "C:/x", "a\nb", "a\x7f"})
        EXPECT_FALSE(safe_archive_name(bad)) << bad;
    // The explicit length of 3 keeps the NUL inside the string; built from the literal alone, the
    // name would end at a and be a valid one.
    EXPECT_FALSE(safe_archive_name(std::string("a\0b", 3)));
    EXPECT_TRUE(safe_archive_name(std::string(512, 'n')));
    EXPECT_FALSE(safe_archive_name(std::string(513, 'n')));
    // The empty component disappears and c is cancelled by the .. after it, which leaves a/b.bin.
    EXPECT_EQ(normalise_relative_name("a//c/../b.bin"), "a/b.bin");
}

TEST(ModRules, ReadFileCapAndErrors) {
    TempDir dir;
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_FALSE(read_file(dir / "missing", out, &error));
    EXPECT_EQ(error, "cannot open " + (dir / "missing").native());
    write_text(dir / "small", "abc");
    ASSERT_TRUE(read_file(dir / "small", out, &error));
    EXPECT_EQ(std::string(out.begin(), out.end()), "abc");
    // A sparse file one byte over the cap is refused without being read.
    const fs::path big = dir / "big";
    // resize_file needs an existing file to extend, so an empty one is made first.
    write_text(big, "");
    fs::resize_file(big, kFileCap + 1);
    EXPECT_FALSE(read_file(big, out, &error));
    EXPECT_EQ(error, "archive is too large");
    // A directory is reported as a read failure, unlike the missing path above, which fails at
    // opening.
    EXPECT_FALSE(read_file(dir.path, out, &error));
    EXPECT_EQ(error, "cannot read " + dir.path.native());
}

// An empty view is valid input and still gives a full text of 64 lowercase hex digits, the form
// valid_hash_text accepts.
TEST(ModRules, FingerprintOfNothing) {
    EXPECT_EQ(fingerprint_text(std::string_view()), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(ModRules, OptionValues) {
    ModOption integer;
    integer.type = ModOptionType::integer;
    integer.min = 0;
    integer.max = 10;
    integer.step = 5;
    EXPECT_TRUE(valid_option_value(integer, "5"));
    EXPECT_TRUE(valid_option_value(integer, "10"));
    // With range 0 to 10 and step 5, 3 is off the step, 15 and -5 are on it but out of range, and
    // 05 is the right number in a non-canonical spelling.
    for (const char* bad : {"3", "05", "15", "-5", ""}) EXPECT_FALSE(valid_option_value(integer, bad)) << bad;
    // No type is set, so this relies on a default-constructed option taking boolean text.
    ModOption boolean;
    EXPECT_TRUE(valid_option_value(boolean, "true"));
    EXPECT_FALSE(valid_option_value(boolean, "TRUE"));
    ModOption choice;
    choice.type = ModOptionType::choice;
    // The first string of each pair is the stored value and the second its label; slow is accepted
    // below and the label Slow is not.
    choice.choices = {{"fast", "Fast"}, {"slow", "Slow"}};
    EXPECT_TRUE(valid_option_value(choice, "slow"));
    EXPECT_FALSE(valid_option_value(choice, "Slow"));
}

TEST(ModRules, Conditions) {
    ModOption x;
    x.feature = "f";
    x.id = "x";
    x.type = ModOptionType::integer;
    x.max = 5;
    const std::vector<ModOption> options = {x};
    // Turns a thrown refusal into its message, so an empty result means the conditions were read.
    auto conditions_of = [&](const std::string& text, ModConditions& out) -> std::string {
        try {
            std::istringstream in(text);
            read_conditions(toml::parse(in, "conditions"), options, "f", out, "patch");
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    };
    ModConditions c;
    // The when_option pair and the when table can both name x. Differing values, 1 and 2, are a
    // conflict; equal values in the next case merge into one condition.
    EXPECT_EQ(conditions_of("when_option = \"x\"\nwhen_value = \"1\"\nwhen = { x = \"2\" }\n", c),
              "patch has conflicting conditions for x");
    // The same object is passed to every case, so it is emptied to keep one case's conditions from
    // conflicting with the next or adding to its count.
    c.clear();
    EXPECT_EQ(conditions_of("when_option = \"x\"\nwhen_value = \"1\"\nwhen = { x = \"1\" }\n", c), "");
    EXPECT_EQ(c.size(), 1u);
    c.clear();
    EXPECT_EQ(conditions_of("when_option = \"x\"\n", c), "patch condition requires both when_option and when_value");
    c.clear();
    EXPECT_EQ(conditions_of("when = { y = \"1\" }\n", c), "patch references unknown option");
    c.clear();
    // The option's maximum is 5, so 9 is a known option with a value out of range.
    EXPECT_EQ(conditions_of("when = { x = \"9\" }\n", c), "patch condition has invalid option value");
}

TEST(ModRules, OrderedIntegerEvaluation) {
    ModPackage p;
    for (const char* id : {"a", "b", "c"}) {
        ModOption o;
        o.feature = "f";
        o.id = id;
        o.label = std::string("Label ") + id;
        o.type = ModOptionType::integer;
        p.options.push_back(o);
    }
    // No direction is set, so the first checks use the default, under which values may not fall
    // from one option to the next. Equal neighbours pass, as in 1, 1, 2.
    ModConstraint c;
    c.feature = "f";
    c.options = {"a", "b", "c"};
    std::map<std::string, std::string> values = {{"a", "1"}, {"b", "1"}, {"c", "2"}};
    // The lookup captures values by reference, so the edits below take effect without building it
    // again.
    const OptionLookup lookup = [&](const std::string& id) { return values[id]; };
    std::string error;
    EXPECT_TRUE(constraint_satisfied(p, c, lookup, &error));
    values["a"] = "2";
    EXPECT_FALSE(constraint_satisfied(p, c, lookup, &error));
    EXPECT_EQ(error, "Label a must be less than or equal to Label b");
    c.direction = ModOrderDirection::nonincreasing;
    // In 1, 2, 0 the pair a and b breaks the nonincreasing order while b and c keep it, so the
    // message must name the first pair, by label and not by id.
    values = {{"a", "1"}, {"b", "2"}, {"c", "0"}};
    EXPECT_FALSE(constraint_satisfied(p, c, lookup, &error));
    EXPECT_EQ(error, "Label a must be greater than or equal to Label b");
    values["a"] = "abc";
    EXPECT_FALSE(constraint_satisfied(p, c, lookup, &error));
    EXPECT_EQ(error, "constraint references a non-integer value");
}

// Both ends of the range are shifted by the addend and must then fit the encoding: 0..65535 with
// -1 starts at -1 and fails, while 1..65535 becomes 0..65534 and fits. In the last two rows the
// sum leaves int64_t itself and must be refused, not wrapped.
TEST(ModRules, EncodingRangeRule) {
    struct Case {
        int64_t min, max, addend;
        ModValueEncoding e;
        bool fits;
    } cases[] = {
        {0, 65535, 0, ModValueEncoding::u16le, true},
        {0, 65535, -1, ModValueEncoding::u16le, false},
        {1, 65535, -1, ModValueEncoding::u16le, true},
        {0, 255, 1, ModValueEncoding::u8, false},
        {0, 254, 1, ModValueEncoding::u8, true},
        {-1, 10, 0, ModValueEncoding::u8, false},
        {0, 4294967295, 0, ModValueEncoding::mips_lui_ori_u32, true},
        {0, INT64_MAX, 1, ModValueEncoding::u32le, false},
        {INT64_MIN, 0, -1, ModValueEncoding::u32le, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(encoded_range_fits(c.min, c.max, c.addend, c.e), c.fits) << c.min << ".." << c.max << "+" << c.addend;
}

TEST(ModRules, LinkedLuiOriGuard) {
    // Lays the two words out in little-endian order, lui first, as they lie in guest memory:
    // 0x3C041234 becomes 34 12 04 3C.
    auto pair = [](uint32_t lui, uint32_t ori) {
        std::vector<uint8_t> b(8);
        for (int i = 0; i < 4; ++i) {
            b[i] = (uint8_t)(lui >> (8 * i));
            b[4 + i] = (uint8_t)(ori >> (8 * i));
        }
        return b;
    };
    // lui a0 (r4), 0x1234 ; ori a0, a0, 0x5678
    EXPECT_TRUE(linked_lui_ori_pair(pair(0x3C041234u, 0x34845678u).data()));
    // Register 0 always reads as zero on MIPS, so a pair built on it cannot carry a value although
    // its registers match.
    EXPECT_FALSE(linked_lui_ori_pair(pair(0x3C001234u, 0x34005678u).data()));  // register 0
    EXPECT_FALSE(linked_lui_ori_pair(pair(0x3C041234u, 0x34855678u).data()));  // ori a1, a0
    // 0x3C241234 has 1 in the rs field, which is zero in a proper lui, while its target is still
    // register 4.
    EXPECT_FALSE(linked_lui_ori_pair(pair(0x3C241234u, 0x34845678u).data()));  // lui with rs set
}
