// Hand-made CHD images for what chdman here cannot make (zstd hunks, the
// older track metadata tag) and for damaged maps.
#include <gtest/gtest.h>
#include <zstd.h>

#include <cstring>

#include "runtime/disc/chd.h"
#include "runtime/disc/iso_reader.h"
#include "chd_builder.h"
#include "disc_fixture.h"

using namespace disc_test;

namespace {

constexpr uint32_t kFrames = 8;
constexpr uint32_t kHunkBytes = kFrames * 2448;

uint16_t crc16(const uint8_t* p, size_t n) {
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < n; i++) {
        crc ^= (uint16_t)(p[i] << 8);
        for (int k = 0; k < 8; k++) crc = (crc & 0x8000) ? (uint16_t)((crc << 1) ^ 0x1021) : (uint16_t)(crc << 1);
    }
    return crc;
}

struct BitWriter {
    std::vector<uint8_t> bytes;
    size_t bits = 0;
    void put(uint64_t v, int n) {
        for (int i = n - 1; i >= 0; i--) {
            if (bits % 8 == 0) bytes.push_back(0);
            if ((v >> i) & 1) bytes.back() |= (uint8_t)(0x80 >> (bits % 8));
            bits++;
        }
    }
};

void put_be(std::vector<uint8_t>& out, size_t at, uint64_t v, int n) {
    for (int i = 0; i < n; i++) out[at + i] = (uint8_t)(v >> (8 * (n - 1 - i)));
}

struct ChdSpec {
    std::string meta_tag = "CHT2";
    std::string meta_text;
    bool strip_ecc = true;
    bool break_map_crc = false;
    bool break_hunk_crc = false;
};

// One hunk of eight 2352-byte sectors, compressed as a "cdzs" hunk (sector
// data and subcode each a zstd frame), with a compressed map of one entry.
std::vector<uint8_t> make_zstd_chd(const std::vector<uint8_t>& sectors, const ChdSpec& spec) {
    std::vector<uint8_t> decoded(kHunkBytes, 0);  // what chd_read must produce
    std::vector<uint8_t> base(kFrames * 2352), sub(kFrames * 96, 0);
    uint8_t flags = 0;
    for (uint32_t f = 0; f < kFrames; f++) {
        std::memcpy(&decoded[f * 2448], &sectors[f * 2352], 2352);
        std::memcpy(&base[f * 2352], &sectors[f * 2352], 2352);
        if (spec.strip_ecc) {
            std::memset(&base[f * 2352], 0, 12);
            std::memset(&base[f * 2352 + 0x81C], 0, 2352 - 0x81C);
            flags |= (uint8_t)(1u << f);
        }
    }
    std::vector<uint8_t> zb(ZSTD_compressBound(base.size())), zs(ZSTD_compressBound(sub.size()));
    zb.resize(ZSTD_compress(zb.data(), zb.size(), base.data(), base.size(), 3));
    zs.resize(ZSTD_compress(zs.data(), zs.size(), sub.data(), sub.size(), 3));
    std::vector<uint8_t> hunk = {flags, (uint8_t)(zb.size() >> 8), (uint8_t)zb.size()};
    hunk.insert(hunk.end(), zb.begin(), zb.end());
    hunk.insert(hunk.end(), zs.begin(), zs.end());

    std::vector<uint8_t> file(124, 0);
    std::memcpy(file.data(), "MComprHD", 8);
    put_be(file, 8, 124, 4);
    put_be(file, 12, 5, 4);
    put_be(file, 16, CHD_CODEC_CD_ZSTD, 4);
    put_be(file, 32, kHunkBytes, 8);
    put_be(file, 48, 124, 8);  // metadata right after the header
    put_be(file, 56, kHunkBytes, 4);
    put_be(file, 60, 2448, 4);

    const std::string text = spec.meta_text + std::string(1, '\0');
    std::vector<uint8_t> meta(16 + text.size(), 0);
    std::memcpy(meta.data(), spec.meta_tag.data(), 4);
    put_be(meta, 4, 0x01000000u | (uint32_t)text.size(), 4);
    std::memcpy(meta.data() + 16, text.data(), text.size());
    file.insert(file.end(), meta.begin(), meta.end());

    const uint64_t hunk_offset = file.size();
    file.insert(file.end(), hunk.begin(), hunk.end());

    // Map: Huffman lengths (4-bit run-length coded), symbol 0 (codec slot 0)
    // and symbol 4 (uncompressed) one bit each; then the hunk's code,
    // 20-bit length and CRC-16.
    uint16_t hunk_crc = crc16(decoded.data(), decoded.size());
    if (spec.break_hunk_crc) hunk_crc ^= 1;
    BitWriter bw;
    for (int sym = 0; sym < 16; sym++) {
        const int len = (sym == 0 || sym == 4) ? 1 : 0;
        if (len == 1) {
            bw.put(1, 4);  // escape, then 1: a literal length of 1
            bw.put(1, 4);
        } else {
            bw.put(0, 4);
        }
    }
    bw.put(0, 1);  // symbol 0: compressed with codec slot 0
    bw.put(hunk.size(), 20);
    bw.put(hunk_crc, 16);
    std::vector<uint8_t> entry(12, 0);
    put_be(entry, 1, hunk.size(), 3);
    put_be(entry, 4, hunk_offset, 6);
    put_be(entry, 10, hunk_crc, 2);
    uint16_t map_crc = crc16(entry.data(), entry.size());
    if (spec.break_map_crc) map_crc ^= 1;

    const uint64_t map_offset = file.size();
    std::vector<uint8_t> mh(16, 0);
    put_be(mh, 0, bw.bytes.size(), 4);
    put_be(mh, 4, hunk_offset, 6);
    put_be(mh, 10, map_crc, 2);
    mh[12] = 20;  // length bits
    file.insert(file.end(), mh.begin(), mh.end());
    file.insert(file.end(), bw.bytes.begin(), bw.bytes.end());
    put_be(file, 40, map_offset, 8);
    return file;
}

class HandMadeChd : public ::testing::Test {
protected:
    TempDir dir;
    std::vector<uint8_t> sectors;
    void SetUp() override {
        // Real Mode 2 Form 1 sectors (with their ECC) from the disc builder.
        write_file(dir.path / "root" / "SYSTEM.CNF", "BOOT = cdrom:\\SLUS_000.07;1\r\n");
        ASSERT_TRUE(build_disc(dir.path / "root", dir.path / "d.cue"));
        const auto bin = read_file(dir.path / "d.bin");
        ASSERT_GE(bin.size(), (size_t)24 * 2352);
        sectors.assign(bin.begin() + 16 * 2352, bin.begin() + 24 * 2352);  // sectors 16..23
    }
    fs::path write_chd(const std::string& name, const ChdSpec& spec) {
        const auto bytes = make_zstd_chd(sectors, spec);
        write_file(dir.path / name, std::string(bytes.begin(), bytes.end()));
        return dir.path / name;
    }
};

TEST_F(HandMadeChd, ZstdHunkWithRebuiltSyncAndEcc) {
    ChdSpec spec;
    spec.meta_text = "TRACK:1 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:8 PREGAP:0 PGTYPE:MODE1 PGSUB:NONE POSTGAP:0";
    for (const char* tag : {"CHT2", "CHTR"}) {
        SCOPED_TRACE(tag);
        spec.meta_tag = tag;
        if (spec.meta_tag == "CHTR") spec.meta_text = "TRACK:1 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:8";
        PS1::ISOReader r;
        ASSERT_TRUE(r.Open(write_chd("z.chd", spec).string()));
        EXPECT_EQ(r.GetSectorCount(), 8u);
        EXPECT_EQ(r.TrackCount(), 1);
        uint8_t raw[2352], user[2048];
        for (uint32_t lba = 0; lba < 8; lba++) {
            ASSERT_TRUE(r.ReadRawSector(lba, raw));
            ASSERT_EQ(0, std::memcmp(raw, &sectors[lba * 2352], 2352)) << lba;
            ASSERT_TRUE(r.ReadSector(lba, user));
            ASSERT_EQ(0, std::memcmp(user, &sectors[lba * 2352 + 24], 2048)) << lba;
        }
        EXPECT_EQ(r.GetVolumeID(), "");  // sector 16 of the disc is LBA 0 here
    }
}

TEST_F(HandMadeChd, DamagedImages) {
    const std::string good_text =
        "TRACK:1 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:8 PREGAP:0 PGTYPE:MODE1 PGSUB:NONE POSTGAP:0";
    ChdSpec map_crc;
    map_crc.meta_text = good_text;
    map_crc.break_map_crc = true;
    chd_file* chd = nullptr;
    EXPECT_EQ(chd_open(write_chd("map.chd", map_crc).string().c_str(), CHD_OPEN_READ, nullptr, &chd),
              CHDERR_DECOMPRESSION_ERROR);
    EXPECT_EQ(chd, nullptr);

    ChdSpec hunk_crc;
    hunk_crc.meta_text = good_text;
    hunk_crc.break_hunk_crc = true;
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open(write_chd("hunk.chd", hunk_crc).string()));
    uint8_t raw[2352];
    EXPECT_FALSE(r.ReadRawSector(0, raw));
    EXPECT_FALSE(r.ReadRawSector(7, raw));  // the failed hunk is not cached
    EXPECT_TRUE(r.IsOpen());

    // Numbers past 32 bits are refused, not taken modulo 2^32 (FRAMES:4294967304
    // would open as 8 sectors, PREGAP:4294967446 as a 150-sector pregap,
    // PREGAP:4294967295 as -1, a pregap dropped).
    const struct {
        const char* tag;
        const char* text;
    } bad_texts[] = {
        {"CHT2", "TRACK:1 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:8"},  // CHT2 needs all eight fields
        {"CHT2", "TRACK:2 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:8 PREGAP:0 PGTYPE:MODE1 PGSUB:NONE POSTGAP:0"},
        {"CHT2", "TRACK:1 TYPE:MODE3 SUBTYPE:NONE FRAMES:8 PREGAP:0 PGTYPE:MODE1 PGSUB:NONE POSTGAP:0"},
        {"CHT2", "TRACK:1 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:-8 PREGAP:0 PGTYPE:MODE1 PGSUB:NONE POSTGAP:0"},
        {"CHT2", "TRACK:4294967297 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:8 PREGAP:0 PGTYPE:MODE1 PGSUB:NONE POSTGAP:0"},
        {"CHT2", "TRACK:1 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:4294967304 PREGAP:0 PGTYPE:MODE1 PGSUB:NONE POSTGAP:0"},
        {"CHT2", "TRACK:1 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:18446744073709551624 PREGAP:0 PGTYPE:MODE1 PGSUB:NONE "
                 "POSTGAP:0"},
        {"CHT2", "TRACK:1 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:8 PREGAP:4294967446 PGTYPE:MODE1 PGSUB:NONE POSTGAP:0"},
        {"CHT2", "TRACK:1 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:8 PREGAP:4294967295 PGTYPE:MODE1 PGSUB:NONE POSTGAP:0"},
        {"CHT2", "TRACK:1 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:8 PREGAP:0 PGTYPE:MODE1 PGSUB:NONE POSTGAP:4294967296"},
        {"CHTR", "TRACK:1 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:4294967304"},
        {"CHTR", "TRACK:4294967297 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:8"},
    };
    for (const auto& c : bad_texts) {
        SCOPED_TRACE(c.text);
        ChdSpec bad;
        bad.meta_tag = c.tag;
        bad.meta_text = c.text;
        EXPECT_FALSE(r.Open(write_chd("bad.chd", bad).string()));
    }
    ChdSpec other_tag;
    other_tag.meta_tag = "XXXX";
    other_tag.meta_text = good_text;
    EXPECT_FALSE(r.Open(write_chd("notrack.chd", other_tag).string()));  // no track at all

    chd_error e = chd_open(nullptr, CHD_OPEN_READ, nullptr, &chd);
    EXPECT_EQ(e, CHDERR_INVALID_PARAMETER);
    EXPECT_EQ(chd_read(nullptr, 0, raw), CHDERR_INVALID_PARAMETER);
    EXPECT_EQ(chd_get_header(nullptr), nullptr);
    chd_close(nullptr);
}

}  // namespace

namespace {

// A data track whose volume descriptor claims a root directory of 0xFFFFF000
// bytes, then an audio track behind an unstored pregap of `pregap` sectors.
std::vector<uint8_t> chd_with_pregap(uint32_t pregap) {
    using namespace chd_build;
    std::vector<uint8_t> frames(24 * kFrameBytes, 0);
    uint8_t* pvd = &frames[16 * kFrameBytes];  // MODE1 frames keep their 2048 bytes first
    pvd[0] = 1;
    std::memcpy(pvd + 1, "CD001", 5);
    const uint32_t root_lba = 17, root_size = 0xFFFFF000u;
    for (int i = 0; i < 4; i++) {
        pvd[158 + i] = (uint8_t)(root_lba >> (8 * i));
        pvd[166 + i] = (uint8_t)(root_size >> (8 * i));
    }
    return make_raw_chd(frames, {track_text(1, "MODE1", 20), track_text(2, "AUDIO", 4, pregap, "AUDIO")});
}

// The reader once took a pregap of two billion sectors, counted it as part
// of the image and then allocated the root directory's claimed 4 GiB.
TEST(ChdBounds, PregapsAndDirectoriesFitOnACd) {
    TempDir dir;
    const fs::path chd = dir.path / "bounds.chd";
    auto image = chd_with_pregap(2000000000u);
    ASSERT_FALSE(image.empty());
    write_file(chd, std::string(image.begin(), image.end()));
    PS1::ISOReader reader;
    EXPECT_FALSE(reader.Open(chd.string())) << "a pregap no CD holds";

    image = chd_with_pregap(400000u);
    write_file(chd, std::string(image.begin(), image.end()));
    ASSERT_TRUE(reader.Open(chd.string()));
    EXPECT_EQ(reader.GetSectorCount(), 20u + 400000u + 4u);
    EXPECT_EQ(reader.GetRootDirectory().second, 0xFFFFF000u);
    EXPECT_TRUE(reader.ListFiles("").empty()) << "a directory larger than a CD";
    PS1::ISOFileEntry e;
    EXPECT_FALSE(reader.FindFile("SYSTEM.CNF", e));

    image = chd_with_pregap(PSX_CD_MAX_SECTORS - 23);  // the whole image one sector too long
    write_file(chd, std::string(image.begin(), image.end()));
    EXPECT_FALSE(reader.Open(chd.string()));
}

}  // namespace
