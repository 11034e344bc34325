// The overlay cache's formats: library names, the ".ranges" manifest, cache
// directories, and the code check of a function against guest RAM.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "overlay/overlay_cache.h"
#include "overlay/overlay_host.h"
#include "runtime/core/hash.h"

namespace {

// The region and checksum fields count only when ok is 1. Refused names put zeros there, and the
// loop never compares them.
struct NameCase {
    const char* name;
    int ok;
    u32 region, checksum;
};

TEST(OverlayCacheNames, LibraryNamesParse) {
    // Accepted names are eight hex digits of either case, an underscore, eight more digits, then
    // optionally an underscore and another eight, and finally ".so" as the very end. Each refused
    // row breaks one part of that shape, so a failing row points at the rule that slipped.
    const NameCase cases[] = {
        {"0001A000_DEADBEEF.so", 1, 0x0001A000u, 0xDEADBEEFu},
        {"0001a000_deadbeef_00000001.so", 1, 0x0001A000u, 0xDEADBEEFu},
        {"0001A000-DEADBEEF.so", 0, 0, 0},
        {"1A000_DEADBEEF.so", 0, 0, 0},
        {"0001A000_DEADBEEF.so.bak", 0, 0, 0},
        {"0001A000_DEADBEEG.so", 0, 0, 0},
        {"0001A000_DEADBEEF_0000000X.so", 0, 0, 0},
        {"0001A000_DEADBEEF-00000001.so", 0, 0, 0},
        {"0001A000_DEADBEEF.sx", 0, 0, 0},
        {"", 0, 0, 0},
    };
    for (const NameCase& c : cases) {
        // Seeding with 7, a value no accepted row expects, means a match can only come from the
        // parser having written both outputs.
        u32 region = 7, checksum = 7;
        EXPECT_EQ(psx_overlay_cache_name_parse(c.name, &region, &checksum), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(region, c.region) << c.name;
            EXPECT_EQ(checksum, c.checksum) << c.name;
        }
    }
    EXPECT_EQ(psx_overlay_cache_name_parse(nullptr, nullptr, nullptr), 0);
}

TEST(OverlayCacheNames, DirectoryLayoutCarriesTierPlatformAndTag) {
    char dir[512];
    // The last argument appears as eight lower-case, zero-padded digits, so 0x00ABCDEF becomes
    // gc00abcdef. The other parts of the tag come from no argument here, so a change to them must
    // be carried into both expected strings.
    overlay_cache_dir("/x/cache", "ORRD-00001", "tcc", 0x00ABCDEFu, dir, sizeof dir);
    EXPECT_STREQ(dir, "/x/cache/ORRD-00001/tcc/linux-x64/cg10_fe0fe804_gc00abcdef_f0");
    char tag[64];
    overlay_cache_tag(0x00ABCDEFu, tag, sizeof tag);
    EXPECT_STREQ(tag, "cg10_fe0fe804_gc00abcdef_f0");
    EXPECT_STREQ(overlay_loader_arch_abi(), "linux-x64");
}

struct ManifestCase {
    const char* what;
    std::string text;
    int ok;
    // 0 means no provenance line, 1 hosted-v1, 2 orphan-v1, and -1 an unknown kind or a repeated
    // line. Provenance alone does not make the text refused.
    int provenance;  // checked when accepted
};

std::string line(const std::string& s) { return s + "\n"; }
// A complete, valid function whose entry is physical and whose range is in KSEG0; they agree once
// the entry is moved to 0x80012340. Placed last in many cases, it satisfies the stricter rules for
// the final function, so a refusal must come from the text before it.
const std::string kFn = "F 12340 1234ABCD\nR 80012340 8\n";

TEST(OverlayManifest, GrammarAndAcceptance) {
    const std::vector<ManifestCase> cases = {
        {"one function", kFn, 1, 0},
        {"crlf lines and blanks", "  F\t12340  1234abcd \r\n R 80012340 8\r\n", 1, 0},
        {"no trailing line feed", "F 12340 1\nR 80012340 8", 1, 0},
        {"comments only", "# nothing\n\n# more\n", 0, 0},
        {"function without ranges", "F 12340 1\n", 0, 0},
        {"range before any function is ignored", "R 80012340 8\n" + kFn, 1, 0},
        {"other letters and glued records ignored", "X 1 2\nFoo 1 2\n" + kFn, 1, 0},
        {"byte above 0x7F in a comment", "# caf\xc3\xa9\n" + kFn, 0, 0},
        {"NUL byte", std::string("# a\0b\n", 6) + kFn, 0, 0},
        {"line of 129 characters", "#" + std::string(128, 'x') + "\n" + kFn, 0, 0},
        {"128 characters then CR is fine", "#" + std::string(127, 'x') + "\r\n" + kFn, 1, 0},
        {"entry with 9 hex digits", "F 123456789 1\nR 80012340 8\n", 0, 0},
        {"range of length 0", "F 12340 1\nR 80012340 0\n", 0, 0},
        {"junk after the last field", "F 12340 1 zz\nR 80012340 8\n", 0, 0},
        {"field glued to junk", "F 12340x 1\nR 80012340 8\n", 0, 0},
        {"missing field", "F 12340\nR 80012340 8\n", 0, 0},
        {"second P line", "P 1\nP 2\n" + kFn, 0, 0},
        {"P with 17 digits", "P 12345678901234567\n" + kFn, 0, 0},
        {"duplicate entries across segments", kFn + "F 80012340 2\nR 80012340 8\n", 0, 0},
        {"17 ranges",
         [] {
             std::string s = "F 12340 1\n";
             // The starts are 8 bytes apart and the lengths are 4, so the ranges are disjoint, and
             // the first covers the entry. Only their number can cause the refusal.
             for (int i = 0; i < 17; ++i) {
                 char buf[40];
                 snprintf(buf, sizeof buf, "R %08X 4\n", 0x80012340u + 8u * (u32)i);
                 s += buf;
             }
             return s;
         }(),
         0, 0},
        {"last function: physical range start", "F 12340 1\nR 00012340 8\n", 0, 0},
        {"last function: overlapping ranges", "F 12340 1\nR 80012340 8\nR 80012344 8\n", 0, 0},
        {"last function: length not a multiple of 4", "F 12340 1\nR 80012340 6\n", 0, 0},
        {"last function: entry outside its ranges", "F 12348 1\nR 80012340 8\n", 0, 0},
        {"earlier function may be loose (physical start)", "F 1000 1\nR 1000 8\n" + kFn, 1, 0},
        {"earlier function still needs its entry in range", "F 1000 1\nR 2000 8\n" + kFn, 0, 0},
        {"range past the end of RAM", "F 1FFFF8 1\nR 801FFFF8 10\n", 0, 0},
        {"provenance hosted", line("# quorvane overlay provenance hosted-v1") + kFn, 1, 1},
        {"provenance orphan", line("# quorvane overlay provenance orphan-v1") + kFn, 1, 2},
        {"provenance unknown kind", line("# quorvane overlay provenance hosted-v2") + kFn, 1, -1},
        {"provenance twice",
         line("# quorvane overlay provenance hosted-v1") + line("# quorvane overlay provenance hosted-v1") + kFn,
         1, -1},
    };
    for (const ManifestCase& c : cases) {
        OverlayManifest m;
        // The size is passed separately, so the text needs no terminator and a NUL inside it
        // reaches the parser as an ordinary byte to judge.
        EXPECT_EQ(overlay_manifest_parse_text(c.text.data(), c.text.size(), &m), c.ok) << c.what;
        if (c.ok) EXPECT_EQ(m.provenance, c.provenance) << c.what;
        // This runs after refused texts too, so the parser must leave m fit to be freed even when
        // it returns 0.
        overlay_manifest_free(&m);
    }
}

TEST(OverlayManifest, RecordsAsStored) {
    const std::string text = "P DEADBEEF00000001\nF 12340 1234ABCD\nR 80012340 8\nR 80013000 10\n";
    OverlayManifest m;
    ASSERT_EQ(overlay_manifest_parse_text(text.data(), text.size(), &m), 1);
    // Stops the test before funcs[0] is read if no record was stored.
    ASSERT_EQ(m.count, 1);
    EXPECT_EQ(m.has_pair, 1);
    EXPECT_EQ(m.pair_id, 0xDEADBEEF00000001ull);
    EXPECT_EQ(m.funcs[0].entry, 0x80012340u);  // KSEG0 whatever the spelling
    EXPECT_EQ(m.funcs[0].checksum, 0x1234ABCDu);
    EXPECT_EQ(m.funcs[0].valid, 1);
    ASSERT_EQ(m.funcs[0].range_count, 2);
    EXPECT_EQ(m.funcs[0].range_start[1], 0x80013000u);
    // Lengths are hexadecimal like the addresses, so "10" in the text is 16 bytes.
    EXPECT_EQ(m.funcs[0].range_len[1], 0x10u);
    overlay_manifest_free(&m);
}

// The list grows past its first 1,024 records.
TEST(OverlayManifest, ManyFunctions) {
    std::string text;
    for (u32 i = 0; i < 3000; ++i) {
        char buf[64];
        // One-word ranges at 4-byte steps keep the entries distinct and the ranges separate, so
        // nothing but the count is put to the test.
        snprintf(buf, sizeof buf, "F %X 1\nR %08X 4\n", 0x10000u + 4u * i, 0x80010000u + 4u * i);
        text += buf;
    }
    OverlayManifest m;
    ASSERT_EQ(overlay_manifest_parse_text(text.data(), text.size(), &m), 1);
    EXPECT_EQ(m.count, 3000);
    // 2999 * 4 is 0x2EDC, which added to 0x80010000 gives the last entry.
    EXPECT_EQ(m.funcs[2999].entry, 0x80012EDCu);
    overlay_manifest_free(&m);
}

// A small function in RAM: a loop whose branch keeps its delay slot.
class CodeCheck : public ::testing::Test {
protected:
    // Indexed by physical address, so guest address 0x80100000 is at offset 0x100000.
    std::vector<u8> ram = std::vector<u8>(OVERLAY_RAM_BYTES + 8, 0);
    OverlayManifestFunc f{};

    void put(u32 a, u32 w) { memcpy(ram.data() + a, &w, 4); }
    void SetUp() override {
        put(0x100000, 0x24420001);  // addiu v0, v0, 1
        // The offset counts words from the delay slot, so the target is 0x100008 - 4 = 0x100004.
        put(0x100004, 0x1440FFFF);  // bnez v0, -1
        put(0x100008, 0x00000000);  // nop (delay slot)
        put(0x10000C, 0x03E00008);  // jr ra
        put(0x100010, 0x00000000);  // nop
        f.entry = 0x80100000u;
        f.valid = 1;
        f.range_count = 1;
        f.range_start[0] = 0x80100000u;
        // Five words of 4 bytes, which takes in the delay slot of the final jr.
        f.range_len[0] = 0x14;
        // Must follow the writes above, since it covers the bytes as they are in RAM at this
        // point.
        f.checksum = ~crc32_update(0xFFFFFFFFu, ram.data() + 0x100000, 0x14);
    }
};

TEST_F(CodeCheck, ChecksumAndDelaySlots) {
    EXPECT_EQ(overlay_function_checksum(ram.data(), &f), f.checksum);
    EXPECT_EQ(overlay_code_check(ram.data(), &f), 1);
    // Still a plain addiu, so the delay slots remain in order and the changed checksum alone turns
    // the result to 0.
    put(0x100000, 0x24420002);  // the code changed
    EXPECT_EQ(overlay_code_check(ram.data(), &f), 0);
}

// The rule is called directly because most of these patches also change the checksum, which would
// make overlay_code_check fail for another reason.
TEST_F(CodeCheck, DelaySlotRuleRefusals) {
    struct Case {
        const char* what;
        u32 addr, word;
        // In the last row the word is the one SetUp already wrote, and only the length differs:
        // 0x10 ends the range at 0x100010, just before the delay slot of jr.
        u32 len;
    } cases[] = {
        {"branch in a delay slot", 0x100008, 0x10000002, 0x14},
        {"coprocessor branch", 0x100000, 0x45000001, 0x14},
        {"REGIMM form with rt bit 1", 0x100000, 0x04420001, 0x14},
        {"opcode 20 (branch-likely)", 0x100000, 0x50000001, 0x14},
        {"delay slot outside the range", 0x100000, 0x24420001, 0x10},
    };
    for (const Case& c : cases) {
        // Undoes the previous case. It rewrites only the five code words and the fields of f, so a
        // new case that patches another address would leak into those after it.
        SetUp();
        put(c.addr, c.word);
        f.range_len[0] = c.len;
        EXPECT_EQ(overlay_delay_slot_rule(ram.data(), &f), 0) << c.what;
    }
}

TEST_F(CodeCheck, StrictFormOfARecord) {
    EXPECT_EQ(overlay_manifest_func_strict(&f, nullptr), 1);
    // Each variation starts from a copy of the valid record, so it differs from f only in what is
    // being tested.
    OverlayManifestFunc g = f;
    g.range_start[0] = 0x00100000u;  // physical, not KSEG0
    EXPECT_EQ(overlay_manifest_func_strict(&g, nullptr), 0);
    g = f;
    g.range_count = 2;
    // This range, 0x80100008 to 0x80100010, lies wholly inside the first, which ends at
    // 0x80100014.
    g.range_start[1] = 0x80100008u;
    g.range_len[1] = 8;
    // Starts at 0 so that the 1 expected below must have been written by the call, which tells an
    // overlap apart from other refusals.
    int overlap = 0;
    EXPECT_EQ(overlay_manifest_func_strict(&g, &overlap), 0);
    EXPECT_EQ(overlap, 1);
}

}  // namespace
