// IPS, IPS32 and BPS: known patches applied, damaged and hostile ones
// refused without touching the outputs, sizes bounded before allocation.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "launcher/launcher_files.h"
#include "launcher/launcher_rom_patch.h"
#include "bps_builder.h"
#include "launcher_test_support.h"

namespace {

using Bytes = std::string;
using namespace bps_build;

// The pointer is valid only while the string lives; a temporary lasts to the end of the full
// expression, long enough for one call.
const u8* u(const Bytes& b) { return reinterpret_cast<const u8*>(b.data()); }

// Drops the refusal text so that rom_patch_apply has the six-argument shape of ips_apply and
// bps_apply, and patched() can take any of the three.
bool apply_any(const u8* source, size_t source_len, const u8* patch, size_t patch_len, u8** out, size_t* out_len) {
    return rom_patch_apply(source, source_len, patch, patch_len, out, out_len, nullptr, 0);
}

// Applies patch to source; the output or "(refused)". A refusal must leave
// the outputs untouched.
Bytes patched(const Bytes& source, const Bytes& patch,
              bool (*fn)(const u8*, size_t, const u8*, size_t, u8**, size_t*) = apply_any) {
    // A marker that is only compared, never dereferenced: a refusal that stored null, 0 or a
    // half-built buffer would fail the checks below.
    u8* sentinel = reinterpret_cast<u8*>(0x1);
    u8* out = sentinel;
    size_t len = 12345;
    if (!fn(u(source), source.size(), u(patch), patch.size(), &out, &len)) {
        EXPECT_EQ(out, sentinel);
        EXPECT_EQ(len, 12345u);
        return "(refused)";
    }
    // On success the caller owns the buffer. It is copied by length, since an image may hold
    // zeros, and released with free, not delete.
    Bytes r(reinterpret_cast<char*>(out), len);
    std::free(out);
    return r;
}

// Big-endian, as IPS stores its numbers: the low bytes of v, highest first, with anything above
// them dropped. be(0x454F46, 3) yields the letters EOF.
Bytes be(u32 v, int bytes) {
    Bytes s;
    for (int i = bytes - 1; i >= 0; --i) s += (char)(v >> (8 * i));
    return s;
}

// Offset, two-byte size, data: ips_record(2, "xy") is 00 00 02 00 02 78 79. The data must hold 1
// to 65535 bytes, because a size of zero marks a run-length record and a larger one loses its top
// bits.
Bytes ips_record(u32 offset, const Bytes& data, bool ips32 = false) {
    return be(offset, ips32 ? 4 : 3) + be((u32)data.size(), 2) + data;
}

// The zero in the size field says that a count and one fill byte follow, 8 bytes in all, or 9 with
// the four-byte IPS32 offset.
Bytes ips_rle(u32 offset, u16 count, char fill, bool ips32 = false) {
    return be(offset, ips32 ? 4 : 3) + be(0, 2) + be(count, 2) + Bytes(1, fill);
}

TEST(IpsPatch, KnownPatches) {
    // Offsets 0 to 7 overwrite, and anything from 8 on grows the image. A record at 10 leaves
    // bytes 8 and 9 as zeros and ends at length 11. Expected strings with zeros inside need an
    // explicit length.
    const Bytes src = "ABCDEFGH";
    const struct {
        const char* what;
        Bytes patch;
        Bytes expect;
    } cases[] = {
        {"header and EOF only", "PATCH" "EOF", src},
        {"one record", "PATCH" + ips_record(2, "xy") + "EOF", "ABxyEFGH"},
        {"record past the end fills the gap with zeros", "PATCH" + ips_record(10, "Z") + "EOF",
         Bytes("ABCDEFGH\0\0Z", 11)},
        {"run-length record", "PATCH" + ips_rle(1, 3, '*') + "EOF", "A***EFGH"},
        {"run-length count 0 past the end extends only", "PATCH" + ips_rle(12, 0, '*') + "EOF",
         Bytes("ABCDEFGH\0\0\0\0", 12)},
        {"no EOF after a whole record", "PATCH" + ips_record(0, "z"), "zBCDEFGH"},
        {"bytes after EOF are ignored", "PATCH" + ips_record(0, "z") + "EOF" + "\x01\x02\x03", "zBCDEFGH"},
        {"IPS32 record", "IPS32" + ips_record(0x00000004, "!!", true) + "EEOF", "ABCD!!GH"},
        {"IPS32 run-length", "IPS32" + ips_rle(6, 2, '-', true) + "EEOF", "ABCDEF--"},
    };
    for (const auto& c : cases) EXPECT_EQ(patched(src, c.patch, ips_apply), c.expect) << c.what;
    // An empty source grows from nothing.
    EXPECT_EQ(patched("", "PATCH" + ips_record(0, "new") + "EOF"), "new");
}

TEST(IpsPatch, DamagedAndHostilePatchesRefused) {
    // The cut records lose their last byte: ips_record(0, "abc") has 3 + 2 + 3 = 8 bytes and keeps
    // 7, and the run-length one loses its fill byte. The run at 0x20000000 starts exactly at 512
    // MiB, so one byte is enough to cross the bound.
    const Bytes src = "ABCDEFGH";
    const struct {
        const char* what;
        Bytes patch;
    } cases[] = {
        {"too short", "PATCH"},
        {"only four bytes", "PATC"},
        {"wrong header", "PATCX" "EOF"},
        {"neither header", "HELLO WORLD"},
        {"IPS32 too short", "IPS32EEO"},
        {"last record cut short", "PATCH" + ips_record(0, "abc").substr(0, 7)},
        {"size field cut short", "PATCH" + be(1, 3) + "\x00"},
        {"run-length record cut short", "PATCH" + ips_rle(0, 4, 'x').substr(0, 7)},
        // 4 GiB away: refused before anything that large is allocated.
        {"IPS32 offset past the image bound", "IPS32" + ips_record(0xFFFFFF00u, "x", true) + "EEOF"},
        {"IPS32 run past the image bound", "IPS32" + ips_rle(0x20000000u, 1, 'x', true) + "EEOF"},
    };
    for (const auto& c : cases) EXPECT_EQ(patched(src, c.patch), "(refused)") << c.what;

    u8* out = nullptr;
    size_t len = 0;
    const Bytes patch = "PATCH" "EOF";
    EXPECT_FALSE(ips_apply(nullptr, 4, u(patch), patch.size(), &out, &len));
    EXPECT_FALSE(ips_apply(u(src), src.size(), u(patch), patch.size(), nullptr, &len));
    EXPECT_FALSE(ips_apply(u(src), src.size(), nullptr, 0, &out, &len));

    char why[128] = "";
    const Bytes hostile = "IPS32" + ips_record(0xFFFFFF00u, "x", true) + "EEOF";
    EXPECT_FALSE(rom_patch_apply(u(src), src.size(), u(hostile), hostile.size(), &out, &len, why, sizeof why));
    EXPECT_NE(std::strstr(why, "larger than 512 MiB"), nullptr) << why;
}

// An offset whose bytes spell the end marker can never start a record.
TEST(IpsPatch, MarkerIsTestedBeforeTheOffset) {
    // Ten bytes longer than the offset, so the record would land inside the image: were it
    // applied, one 'a' would become 'z' and the comparison would fail.
    const Bytes src(0x454F50, 'a');  // "EOF" as an offset is 0x454F46
    const Bytes patch = "PATCH" + ips_record(0x454F46, "z") + "EOF";
    EXPECT_EQ(patched(src, patch), src);
}

// ---- BPS ----

TEST(BpsPatch, KnownPatches) {
    const Bytes src = "ABCDEFGH";
    {
        const Bytes target = "ABCDxyGH";
        const Bytes p = Bps(8, 8).source_read(4).target_read("xy").copy(2, 2, 6).finish(src, target);
        EXPECT_EQ(patched(src, p, bps_apply), target);
        EXPECT_EQ(patched(src, p), target);  // chosen by its header
    }
    {  // A target copy one byte behind the output repeats that byte.
        // Mode 3 reads output byte 0 while writing byte 1, so it needs bytes written one step
        // earlier. The copy has to run forward byte by byte; a block copy would read bytes not yet
        // produced.
        const Bytes target = "Q" + Bytes(9, 'Q');
        const Bytes p = Bps(8, 10).target_read("Q").copy(3, 9, 0).finish(src, target);
        EXPECT_EQ(patched(src, p), target);
    }
    {  // Source copies moving backwards, and metadata that is skipped.
        // Each offset is relative to where the last source copy ended: 0 + 7 = 7 (H), which leaves
        // 8; then 8 - 2 = 6 (G), 7 - 2 = 5 (F) and 6 - 2 = 4 (E).
        const Bytes target = "HGFE";
        Bps b(8, 4, "<meta/>");
        b.copy(2, 1, 7).copy(2, 1, -2).copy(2, 1, -2).copy(2, 1, -2);
        EXPECT_EQ(patched(src, b.finish(src, target)), target);
    }
    {  // An empty target.
        const Bytes p = Bps(8, 0).finish(src, "");
        EXPECT_EQ(patched(src, p), "");
    }
}

TEST(BpsPatch, DamagedAndHostilePatchesRefused) {
    const Bytes src = "ABCDEFGH";
    const Bytes target = "ABCDxyGH";
    const Bytes good = Bps(8, 8).source_read(4).target_read("xy").copy(2, 2, 6).finish(src, target);
    Bytes bad_patch_crc = good;
    bad_patch_crc.back() ^= 1;
    Bps meta_too_long(8, 8);
    // Index 6 follows the 4-byte magic and two sizes of one byte each. 0xFF is the last-byte flag
    // plus 127.
    meta_too_long.body[6] = '\xFF';  // 127 bytes of metadata in a patch far shorter
    // The actions still build ABCDxyGH, but the stored target checksum is that of ABCDxyGX, so
    // only the finished image can reveal the mismatch.
    Bytes bad_target_crc = Bps(8, 8).source_read(4).target_read("xy").copy(2, 2, 6).finish(src, "ABCDxyGX");
    // The raw byte (7 << 2) | 1 | 0x80 is 0x9D, a target read of 7 + 1 bytes with no data behind
    // it. The too-short row has 4 + 14 = 18 bytes, one below the smallest patch: magic, three
    // one-byte numbers and a 12-byte footer.
    const struct {
        const char* what;
        Bytes source;
        Bytes patch;
    } cases[] = {
        {"another source (its CRC differs)", "ABCDEFGX", good},
        {"damaged patch CRC", src, bad_patch_crc},
        {"damaged target CRC", src, bad_target_crc},
        {"source size differs", src, Bps(9, 8).source_read(8).finish(src, src)},
        {"source read past the source", src, Bps(8, 10).source_read(10).finish(src, src + "??")},
        {"target read past the footer", src, Bps(8, 8).raw(Bytes(1, (char)((7 << 2) | 1 | 0x80))).finish(src, src)},
        {"action longer than the target", src, Bps(8, 4).source_read(8).finish(src, "ABCD")},
        {"source copy before the start", src, Bps(8, 1).copy(2, 1, -1).finish(src, "A")},
        {"source copy past the end", src, Bps(8, 2).copy(2, 2, 7).finish(src, "HH")},
        {"target copy of unwritten bytes", src, Bps(8, 2).copy(3, 2, 0).finish(src, "AA")},
        {"one action byte left over", src, Bps(8, 8).source_read(8).raw(Bytes(1, '\x80')).finish(src, src)},
        {"too short", src, Bytes("BPS1") + Bytes(14, '\0')},
        {"not BPS", src, Bytes("BPX1") + Bytes(20, '\0')},
        // A header announcing 1 TiB is refused before any allocation.
        {"huge target size", src, Bps(8, (u64)1 << 40).source_read(8).finish(src, src)},
        {"target just over the bound", src, Bps(8, ROM_PATCH_MAX_IMAGE_BYTES + 1).finish(src, src)},
        {"metadata reaching into the footer", src, meta_too_long.finish(src, src)},
    };
    for (const auto& c : cases) EXPECT_EQ(patched(c.source, c.patch), "(refused)") << c.what;
}

// A patch is read whole, and the patched size known, before the image is
// allocated: a small patch that first reaches out to hundreds of MiB and is
// then found damaged is refused for the damage, costing no memory. In a
// process allowed only 128 MiB more address space, growing first would be
// refused as "out of memory" instead.
std::string refusal_within_128_mib(const Bytes& source, const Bytes& patch) {
    std::ifstream status("/proc/self/status");
    std::string line;
    unsigned long long vm_kib = 0;
    while (std::getline(status, line))
        if (line.rfind("VmSize:", 0) == 0) vm_kib = std::stoull(line.substr(7));
    // VmSize is in KiB and the limit in bytes: 100000 KiB in use gives (100000 + 131072) * 1024 =
    // 236617728.
    const rlim_t limit = (rlim_t)(vm_kib + 128 * 1024) * 1024;
    // An ordinary process cannot raise a lowered hard limit again, so this has to run in a child
    // that exits afterwards.
    const rlimit rl = {limit, limit};
    // This text equals none of the expected refusals, so a case fails instead of passing when the
    // limit could not be set.
    if (vm_kib == 0 || setrlimit(RLIMIT_AS, &rl) != 0) return "cannot limit the address space";
    char why[128] = "(applied)";
    u8* out = nullptr;
    size_t len = 0;
    rom_patch_apply(u(source), source.size(), u(patch), patch.size(), &out, &len, why, sizeof why);
    return why;
}

TEST(RomPatchDeathTest, DamagedPatchIsRefusedBeforeTheImageGrows) {
    const Bytes src = "ABCDEFGH";
    // Over three times the 128 MiB allowance but under the 512 MiB bound, so the size alone is no
    // ground for refusal.
    const u64 big = 400u << 20;
    const struct {
        const char* what;
        Bytes patch;
        const char* refusal;
    } cases[] = {
        {"IPS32 record near 512 MiB, then one cut short",
         "IPS32" + ips_record(0x1FFFFF00u, "x", true) + ips_record(0, "abc", true).substr(0, 7), "a record is cut short"},
        {"BPS building 400 MiB by a target copy, with a byte left over",
         Bps(8, big).target_read("Q").copy(3, big - 1, 0).raw(Bytes(1, '\x80')).finish(src, "Q"),
         "the patch has data left after the image is complete"},
    };
    // The limit ends with the child that EXPECT_EXIT starts. Exit code 0 requires the exact
    // reason, and the printed text shows which one was received.
    for (const auto& c : cases)
        EXPECT_EXIT(
            {
                const std::string why = refusal_within_128_mib(src, c.patch);
                std::fprintf(stderr, "refused: %s\n", why.c_str());
                std::_Exit(why == c.refusal ? 0 : 1);
            },
            testing::ExitedWithCode(0), "refused: ")
            << c.what;
}

TEST(BpsPatch, NumbersBeyond64BitsAreRefused) {
    // Seven bits per byte, lowest first, with the top bit on the last byte and 1 added at each
    // continuation: 00 80 is 0 + 128 = 128. Nine 7E bytes and 80 give 2^64 - 2; nine 7F bytes and
    // 80 pass 2^64.
    const struct {
        const char* what;
        Bytes bytes;
        bool ok;
        u64 value;
    } cases[] = {
        {"one byte", "\x85", true, 5},
        {"two bytes", Bytes("\x00\x80", 2), true, 128},
        {"limit reached first", Bytes("\x00\x00", 2), false, 0},
        {"nine bytes then 0x80", Bytes(9, '\0') + "\x80", true, 0},
        {"nine bytes then 0x81", Bytes(9, '\0') + "\x81", false, 0},
        {"eleven bytes", Bytes(10, '\0') + "\x80", false, 0},
        {"largest value", Bytes(9, '\x7E') + "\x80", true, 0xFFFFFFFFFFFFFFFEull},
        {"just over 64 bits", Bytes(9, '\x7F') + "\x80", false, 0},
    };
    for (const auto& c : cases) {
        size_t pos = 0;
        u64 v = 0;
        EXPECT_EQ(bps_read_number(u(c.bytes), c.bytes.size(), &pos, &v), c.ok) << c.what;
        if (c.ok) {
            // A zero in an accepted row means the value is not compared; nine zeros then 80 really
            // stand for 2^7 + 2^14 + ... + 2^63.
            if (c.value) {
                EXPECT_EQ(v, c.value) << c.what;
            }
            EXPECT_EQ(pos, c.bytes.size()) << c.what;
        }
    }
    // The builder's numbers read back.
    for (u64 v : {(u64)0, (u64)127, (u64)128, (u64)16511, (u64)16512, (u64)1 << 40, ~(u64)0 >> 1}) {
        // The list straddles the length steps: 127 is the last one-byte number, and 127 + 128 *
        // 128 = 16511 the last of two bytes.
        Bytes b;
        put_number(b, v);
        size_t pos = 0;
        // Starts at 1 so that reading back 0 proves the result was written.
        u64 got = 1;
        ASSERT_TRUE(bps_read_number(u(b), b.size(), &pos, &got)) << v;
        EXPECT_EQ(got, v);
    }
}

TEST(RomPatch, FormatDetection) {
    EXPECT_EQ(ips_detect_format(u(Bytes("PATCH")), 5), 1);
    EXPECT_EQ(ips_detect_format(u(Bytes("IPS32")), 5), 2);
    EXPECT_EQ(ips_detect_format(u(Bytes("BPS1")), 4), 3);
    EXPECT_EQ(ips_detect_format(u(Bytes("PATC")), 4), 0);
    EXPECT_EQ(ips_detect_format(u(Bytes("UPS1")), 4), 0);
    EXPECT_EQ(ips_detect_format(nullptr, 0), 0);
}

}  // namespace
