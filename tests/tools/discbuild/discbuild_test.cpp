/*
 * Recomputes the checksum and parity of raw CD sectors and compares built discs with the files
 * they came from. One test walks every sector of the ready-made fixture image, using the EDC and
 * ECC helpers on each. The other builds a small disc in a temporary directory, matches its audio
 * track with the samples of the WAV file, then runs the build script on input it must refuse.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "disc_fixture.h"
#include "runtime/disc/iso_reader.h"

using namespace disc_test;

namespace {

constexpr uint32_t kRaw = 2352;

// A CRC taken bit by bit, lowest bit first, from 0 and with no final inversion, so a run of zero
// bytes gives 0.
uint32_t edc(const uint8_t* p, size_t n) {
    uint32_t v = 0;
    for (size_t i = 0; i < n; i++) {
        v ^= p[i];
        for (int k = 0; k < 8; k++) v = (v >> 1) ^ ((v & 1) ? 0xD8018001u : 0);
    }
    return v;
}

// Doubling in GF(256): a bit shifted out of the top is folded back in, so 0x40 gives 0x80 and 0x80
// gives 0x1D.
uint8_t gf_mul2(uint8_t a) { return (uint8_t)((a << 1) ^ ((a & 0x80) ? 0x1D : 0)); }

// A Reed-Solomon codeword with roots 1 and alpha: v(1) == 0 and v(alpha) == 0.
bool codeword_ok(const std::vector<uint8_t>& v) {
    uint8_t s0 = 0, s1 = 0;
    for (uint8_t b : v) {
        s0 ^= b;
        // Horner's rule: the first byte ends up with the highest power of alpha, so callers must
        // push bytes in codeword order, parity last.
        s1 = gf_mul2(s1) ^ b;
    }
    return s0 == 0 && s1 == 0;
}

// P and Q parity of a Mode 2 Form 1 sector, over bytes 12.. with the header
// taken as zero: each P column (26 bytes) and each Q diagonal (43 bytes and
// its two parity bytes) must be a codeword.
bool ecc_ok(const uint8_t* sector) {
    // The copy starts at sector byte 12 and holds 2340 bytes: 24 rows of 86 (header, subheader,
    // data, EDC), two rows of P parity up to 2236, then 104 bytes of Q parity.
    std::vector<uint8_t> s(sector + 12, sector + kRaw);
    std::memset(s.data(), 0, 4);
    for (int m = 0; m < 86; m++) {
        std::vector<uint8_t> v;
        for (int row = 0; row < 26; row++) v.push_back(s[m + 86 * row]);
        if (!codeword_ok(v)) return false;
    }
    for (int m = 0; m < 52; m++) {
        std::vector<uint8_t> v;
        // A diagonal moves one row down and one 16-bit word right per step (86 + 2) and wraps
        // after the P rows, which Q therefore covers too. For m = 51 it starts at 2151, and the
        // next index, 2239, becomes 3.
        int idx = (m >> 1) * 86 + (m & 1);
        for (int k = 0; k < 43; k++) {
            v.push_back(s[idx]);
            idx += 88;
            if (idx >= 2236) idx -= 2236;
        }
        v.push_back(s[2236 + m]);
        v.push_back(s[2236 + 52 + m]);
        if (!codeword_ok(v)) return false;
    }
    return true;
}

TEST(DiscBuild, FixtureDiscSectorsAreWellFormed) {
    const fs::path dir = FIXTURE_DIR;
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open((dir / "fixture.cue").string()));
    EXPECT_EQ(r.GetVolumeID(), "FIXTURE");
    const auto iso = read_file(dir / "fixture.iso");
    // Must stop the test on a mismatch: the loop indexes iso by sector number.
    ASSERT_EQ((size_t)r.GetSectorCount() * 2048, iso.size());
    const uint8_t sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    auto bcd = [](uint32_t v) { return (uint8_t)(((v / 10) << 4) | (v % 10)); };
    uint8_t s[kRaw];
    for (uint32_t lba = 0; lba < r.GetSectorCount(); lba++) {
        SCOPED_TRACE(lba);
        ASSERT_TRUE(r.ReadRawSector(lba, s));
        EXPECT_EQ(0, std::memcmp(s, sync, 12));
        // Sector 0 lies two seconds (150 sectors) into the disc's time. Sector 16 gives 166, which
        // is 00:02:16 and is stored as the BCD bytes 0x00, 0x02, 0x16.
        const uint32_t a = lba + 150;
        EXPECT_EQ(s[12], bcd(a / 4500));
        EXPECT_EQ(s[13], bcd(a / 75 % 60));
        EXPECT_EQ(s[14], bcd(a % 75));
        EXPECT_EQ(s[15], 2);
        EXPECT_EQ(0, std::memcmp(s + 16, s + 20, 4));
        EXPECT_EQ(s[18] & 0x20, 0);  // Form 1
        EXPECT_EQ(s[18] & 0x08, 0x08);
        // Little-endian, right after the 8 subheader and 2048 data bytes that the sum covers.
        const uint32_t stored = s[2072] | (s[2073] << 8) | (s[2074] << 16) | ((uint32_t)s[2075] << 24);
        EXPECT_EQ(stored, edc(s + 16, 2056));
        EXPECT_TRUE(ecc_ok(s));
        if (lba == 16) {
            s[100] ^= 1;  // the check does notice a changed data byte
            EXPECT_FALSE(ecc_ok(s));
            // Undone because the data is compared with the ISO image below.
            s[100] ^= 1;
        }
        EXPECT_EQ(0, std::memcmp(s + 24, &iso[(size_t)lba * 2048], 2048));
    }
    PS1::ISOFileEntry e;
    EXPECT_TRUE(r.FindFile("SYSTEM.CNF", e));
    EXPECT_TRUE(r.FindFile("DATA/README.TXT", e));
}

// Offset of the PCM bytes of a RIFF WAVE file.
size_t wav_data_offset(const std::vector<uint8_t>& w) {
    size_t p = 12;
    while (p + 8 <= w.size()) {
        const uint32_t len = w[p + 4] | (w[p + 5] << 8) | (w[p + 6] << 16) | ((uint32_t)w[p + 7] << 24);
        if (std::memcmp(&w[p], "data", 4) == 0) return p + 8;
        // Chunks are padded to an even length: one of 5 bytes moves p by 14.
        p += 8 + len + (len & 1);
    }
    return 0;
}

TEST(DiscBuild, AudioTracksAndErrors) {
    TempDir dir;
    write_file(dir.path / "root" / "SYSTEM.CNF", "BOOT = cdrom:\\X.EXE;1\r\n");
    ASSERT_TRUE(make_wav(dir.path / "t.wav", "0.1", "1000"));
    ASSERT_TRUE(build_disc(dir.path / "root", dir.path / "out" / "d.cue", {"--audio", (dir.path / "t.wav").string()}));
    const auto wav = read_file(dir.path / "t.wav");
    const size_t off = wav_data_offset(wav);
    ASSERT_GT(off, 0u);
    const size_t pcm = wav.size() - off;  // 4410 frames of 4 bytes
    const auto track = read_file(dir.path / "out" / "d (Track 02).bin");
    ASSERT_EQ(track.size() % kRaw, 0u);
    // Two seconds of silence come first, then the samples rounded up to whole sectors: 17640 bytes
    // take 7.5 sectors, so 8 are written and the last 1176 bytes are zero.
    ASSERT_EQ(track.size(), 150 * kRaw + (pcm + kRaw - 1) / kRaw * kRaw);
    EXPECT_TRUE(std::all_of(track.begin(), track.begin() + 150 * kRaw, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(0, std::memcmp(&track[150 * kRaw], &wav[off], pcm));
    EXPECT_TRUE(std::all_of(track.begin() + 150 * kRaw + pcm, track.end(), [](uint8_t b) { return b == 0; }));

    PS1::ISOReader r;
    ASSERT_TRUE(r.Open((dir.path / "out" / "d.cue").string()));
    EXPECT_EQ(r.TrackCount(), 2);
    EXPECT_TRUE(r.TrackIsAudio(2));

    // Audio must be CD audio; the root must exist.
    ASSERT_EQ(run({"sox", "-n", "-r", "22050", "-c", "2", "-b", "16", (dir.path / "slow.wav").string(), "synth",
                   "0.1", "sine", "500"}),
              0);
    // Stereo and 16 bits are right here; only the sample rate is wrong.
    EXPECT_NE(run({"python3", discbuild_script(), "--root", (dir.path / "root").string(), "--out",
                   (dir.path / "bad" / "b.cue").string(), "--audio", (dir.path / "slow.wav").string()}),
              0);
    EXPECT_NE(run({"python3", discbuild_script(), "--root", (dir.path / "nothere").string(), "--out",
                   (dir.path / "bad" / "c.cue").string()}),
              0);
    EXPECT_FALSE(fs::exists(dir.path / "bad" / "c.cue"));
}

}  // namespace
