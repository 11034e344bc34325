/*
 * Builds real discs with external tools and checks that the reader returns identical sectors
 * whatever container holds them: cue with bins, plain 2048-byte image, or CHD in several codecs.
 * The DiscFormats suite shares one disc, whose concatenated track files serve as the reference
 * that sector numbers index into. The remaining tests make their own small images to cover Mode 1
 * and cooked CHDs, size-based geometry, odd cue sheets, damaged files and file handle use. Both
 * the C++ reader and the C functions over a handle are exercised, since they differ in when they
 * offer raw sectors.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "runtime/disc/chd.h"
#include "runtime/disc/iso_reader.h"
#include "disc_fixture.h"

using namespace disc_test;

namespace {

// A raw CD sector includes sync, header and error correction around its payload; the user size is
// the payload of a data sector alone.
constexpr uint32_t kRaw = 2352;
constexpr uint32_t kUser = 2048;

// One disc built once for the suite: a data track and two CD audio tracks
// with stored two-second pregaps, its ISO image, and CHD copies in each codec.
class DiscFormats : public ::testing::Test {
protected:
    // A pointer lets the directory be created in SetUpTestSuite and destroyed in
    // TearDownTestSuite, so its lifetime follows the suite and not static initialisation.
    static TempDir* dir;
    static std::vector<uint8_t> raw;  // all track files, in cue order
    static std::vector<uint8_t> iso;
    // Length of track 1 in sectors, which is also the LBA where the pregap of track 2 begins.
    static uint32_t data_sectors;

    // The order matters: the WAV files feed the disc build, the build writes the bins and the ISO,
    // and the CHDs are then made from the finished cue.
    static void SetUpTestSuite() {
        dir = new TempDir();
        const fs::path root = dir->path / "root";
        write_file(root / "SYSTEM.CNF", "BOOT = cdrom:\\SLUS_123.45;1\r\nTCB = 4\r\n");
        write_file(root / "SLUS_123.45", pattern(6000, 1));
        write_file(root / "DATA" / "FILE.BIN", pattern(3000, 2));
        ASSERT_TRUE(make_wav(dir->path / "a.wav", "0.3", "440"));
        ASSERT_TRUE(make_wav(dir->path / "b.wav", "0.2", "660"));
        const fs::path cue = dir->path / "game.cue";
        ASSERT_TRUE(build_disc(root, cue,
                               {"--volume-id", "TESTDISC", "--iso", (dir->path / "game.iso").string(),
                                "--audio", (dir->path / "a.wav").string(), "--audio",
                                (dir->path / "b.wav").string()}));
        // Appending in cue order is what makes sector n of the disc start at raw[n * 2352]; any
        // other order would break the comparisons in the tests below.
        for (const char* f : {"game.bin", "game (Track 02).bin", "game (Track 03).bin"}) {
            auto b = read_file(dir->path / f);
            raw.insert(raw.end(), b.begin(), b.end());
        }
        data_sectors = (uint32_t)(fs::file_size(dir->path / "game.bin") / kRaw);
        iso = read_file(dir->path / "game.iso");
        // "none" stores the hunks uncompressed, which separates faults in layout handling from
        // faults in a codec.
        for (const char* codec : {"none", "cdzl", "cdlz", "cdfl"})
            ASSERT_TRUE(make_chd(cue, dir->path / (std::string("game_") + codec + ".chd"), codec)) << codec;
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }

    static std::string path(const std::string& name) { return (dir->path / name).string(); }
    static uint32_t raw_sectors() { return (uint32_t)(raw.size() / kRaw); }
};

TempDir* DiscFormats::dir = nullptr;
std::vector<uint8_t> DiscFormats::raw;
std::vector<uint8_t> DiscFormats::iso;
uint32_t DiscFormats::data_sectors = 0;

TEST_F(DiscFormats, EveryFormatReadsBackTheSameSectors) {
    ASSERT_EQ(raw.size() % kRaw, 0u);
    // Each data sector must have exactly one 2048-byte block in the ISO, otherwise the indexing by
    // LBA below would be misaligned or run off the end.
    ASSERT_EQ(iso.size(), (size_t)data_sectors * kUser);
    for (const char* name : {"game.cue", "game_none.chd", "game_cdzl.chd", "game_cdlz.chd", "game_cdfl.chd"}) {
        SCOPED_TRACE(name);
        PS1::ISOReader r;
        ASSERT_TRUE(r.Open(path(name)));
        ASSERT_EQ(r.GetSectorCount(), raw_sectors());
        EXPECT_EQ(r.GetVolumeID(), "TESTDISC");
        uint8_t sector[kRaw], user[kUser];
        for (uint32_t lba = 0; lba < raw_sectors(); lba++) {
            ASSERT_TRUE(r.ReadRawSector(lba, sector)) << lba;
            ASSERT_EQ(0, std::memcmp(sector, &raw[(size_t)lba * kRaw], kRaw)) << "raw sector " << lba;
            ASSERT_TRUE(r.ReadSector(lba, user)) << lba;
            // User data of a Mode 2 Form 1 sector follows 12 sync, 4 header and 8 subheader bytes,
            // hence 24. The same offset is expected for audio sectors, where it is merely a slice
            // of the samples.
            ASSERT_EQ(0, std::memcmp(user, &raw[(size_t)lba * kRaw + 24], kUser)) << "user data " << lba;
            // The ISO covers track 1 only, so audio sectors have no counterpart in it.
            if (lba < data_sectors)
                ASSERT_EQ(0, std::memcmp(user, &iso[(size_t)lba * kUser], kUser)) << "iso data " << lba;
        }
        // Sectors count from 0, so the sector count itself is the first LBA out of range.
        EXPECT_FALSE(r.ReadRawSector(raw_sectors(), sector));
        EXPECT_FALSE(r.ReadSector(raw_sectors(), user));
    }

    // The bare 2048-byte image: user data only.
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open(path("game.iso")));
    ASSERT_EQ(r.GetSectorCount(), data_sectors);
    uint8_t user[kUser], sector[kRaw];
    for (uint32_t lba = 0; lba < data_sectors; lba++) {
        ASSERT_TRUE(r.ReadSector(lba, user));
        ASSERT_EQ(0, std::memcmp(user, &iso[(size_t)lba * kUser], kUser)) << lba;
    }
    // A 2048-byte image holds no sync, header or ECC, so a raw read is refused even for a sector
    // that exists.
    EXPECT_FALSE(r.ReadRawSector(0, sector));
    EXPECT_FALSE(r.ReadSector(data_sectors, user));
    EXPECT_EQ(r.TrackCount(), 1);
}

TEST_F(DiscFormats, CueAndChdGiveTheSameTrackTable) {
    const uint32_t t2 = data_sectors;
    // The stored pregap is part of the file, so this length covers 150 pregap sectors plus the
    // audio.
    const uint32_t t2_len = (uint32_t)(fs::file_size(dir->path / "game (Track 02).bin") / kRaw);
    // Two seconds at 75 sectors per second give the 150 between pregap and start. With 100 data
    // sectors and a track 2 file of 170, track 2 would have pregap 100 and start 250, and track 3
    // pregap 270 and start 420.
    struct Expect {
        int number;
        bool audio;
        uint32_t pregap, start;
    } expect[] = {{1, false, 0, 0}, {2, true, t2, t2 + 150}, {3, true, t2 + t2_len, t2 + t2_len + 150}};
    for (const char* name : {"game.cue", "game_none.chd", "game_cdlz.chd"}) {
        SCOPED_TRACE(name);
        void* h = iso_open(path(name).c_str());
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(iso_track_count(h), 3);
        for (const Expect& e : expect) {
            EXPECT_EQ(iso_track_is_audio(h, e.number), e.audio ? 1 : 0) << e.number;
            EXPECT_EQ(iso_track_pregap_lba(h, e.number), e.pregap) << e.number;
            EXPECT_EQ(iso_track_start_lba(h, e.number), e.start) << e.number;
        }
        // Asking for a track past the last one yields 0, the same value as a real start at LBA 0,
        // so callers need the track count to tell them apart.
        EXPECT_EQ(iso_track_start_lba(h, 4), 0u);
        EXPECT_EQ(iso_track_is_audio(h, 4), 0);
        uint8_t sector[kRaw];
        EXPECT_EQ(iso_read_raw_sector(h, t2 + 200, sector, (int)kRaw), 1);
        EXPECT_EQ(0, std::memcmp(sector, &raw[(size_t)(t2 + 200) * kRaw], kRaw));
        // A buffer one byte short of a full sector must be rejected outright, not filled in part.
        EXPECT_EQ(iso_read_raw_sector(h, t2 + 200, sector, (int)kRaw - 1), 0);
        iso_close(h);
    }
}

// Reads the CHD through the library directly, bypassing the reader, to confirm that audio really
// is byte-swapped in the file. Without this, the reader's swap back to bin order would rest on an
// assumption.
TEST_F(DiscFormats, ChdStoresAudioBigEndian) {
    chd_file* chd = nullptr;
    ASSERT_EQ(chd_open(path("game_cdfl.chd").c_str(), CHD_OPEN_READ, nullptr, &chd), CHDERR_NONE);
    const chd_header* h = chd_get_header(chd);
    ASSERT_NE(h, nullptr);
    // Frames must not straddle hunks, as the division and remainder below locate a frame inside a
    // single hunk.
    ASSERT_EQ(h->hunkbytes % CHD_CD_FRAME_BYTES, 0u);
    const uint32_t fph = h->hunkbytes / CHD_CD_FRAME_BYTES;
    // Track 2 begins at the first frame after track 1, rounded up to 4 frames.
    const uint32_t lba = data_sectors + 170;
    // With 30 data sectors, track 2 begins at frame 32, so LBA 200 of the disc is frame 202 of the
    // CHD. At 8 frames per hunk that is frame 2 of hunk 25.
    const uint32_t frame = ((data_sectors + 3) & ~3u) + 170;
    std::vector<uint8_t> hunk(h->hunkbytes);
    ASSERT_EQ(chd_read(chd, frame / fph, hunk.data()), CHDERR_NONE);
    const uint8_t* stored = &hunk[(frame % fph) * CHD_CD_FRAME_BYTES];
    const uint8_t* bin = &raw[(size_t)lba * kRaw];
    // An all-zero sector would pass the swap comparison in either byte order, so at least one
    // non-zero byte is demanded.
    bool nonzero = false;
    for (uint32_t i = 0; i < kRaw; i += 2) {
        ASSERT_EQ(stored[i], bin[i + 1]);
        ASSERT_EQ(stored[i + 1], bin[i]);
        nonzero |= bin[i] != 0;
    }
    EXPECT_TRUE(nonzero);

    char text[256] = {0};
    uint32_t len = 0, tag = 0;
    // Metadata entries are indexed from 0, so index 1 is track 2. Passing 255 for a zeroed
    // 256-byte buffer leaves room for a terminator.
    EXPECT_EQ(chd_get_metadata(chd, CDROM_TRACK_METADATA2_TAG, 1, text, 255, &len, &tag, nullptr), CHDERR_NONE);
    EXPECT_EQ(tag, CDROM_TRACK_METADATA2_TAG);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(std::string(text).rfind("TRACK:2 TYPE:AUDIO", 0), 0u) << text;
    EXPECT_EQ(chd_get_metadata(chd, CDROM_TRACK_METADATA2_TAG, 3, text, 255, &len, &tag, nullptr),
              CHDERR_METADATA_NOT_FOUND);
    // Hunks are numbered from 0, so the total is the first invalid index.
    EXPECT_EQ(chd_read(chd, h->totalhunks, hunk.data()), CHDERR_HUNK_OUT_OF_RANGE);
    chd_close(chd);
}

// Editing the track metadata in place (same length) gives CHDs whose layout
// differs from what chdman wrote.
std::vector<uint8_t> replace_once(std::vector<uint8_t> bytes, const std::string& from, const std::string& to) {
    // Only the first match is changed. The overwrite does not resize the data, so a longer
    // replacement would spill into the bytes that follow.
    auto it = std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
    // ASSERT macros need a function returning void, so a text that is not found is recorded as a
    // failure and the bytes are returned unchanged.
    EXPECT_NE(it, bytes.end()) << from;
    if (it != bytes.end()) std::copy(to.begin(), to.end(), it);
    return bytes;
}

TEST_F(DiscFormats, ChdPregapThatIsNotStoredReadsAsZeros) {
    auto bytes = read_file(path("game_cdzl.chd"));
    bytes = replace_once(bytes, "TRACK:2 TYPE:AUDIO SUBTYPE:NONE FRAMES:", "TRACK:2 TYPE:AUDIO SUBTYPE:NONE FRAMES:");
    // The leading V marks a pregap whose frames are stored in the track. Without it the reader
    // must supply 150 sectors of silence itself, while the frame count in the metadata stays as it
    // was.
    bytes = replace_once(bytes, "PGTYPE:VAUDIO", "PGTYPE:XAUDIO");
    write_file(dir->path / "unstored.chd", std::string(bytes.begin(), bytes.end()));

    PS1::ISOReader r;
    ASSERT_TRUE(r.Open(path("unstored.chd")));
    const uint32_t t2 = data_sectors;
    EXPECT_EQ(r.TrackPregapLBA(2), t2);
    EXPECT_EQ(r.TrackStartLBA(2), t2 + 150);
    // The old pregap frames now count as track content and the silent span comes on top of them,
    // so the disc grows by 150 sectors.
    EXPECT_EQ(r.GetSectorCount(), raw_sectors() + 150);
    uint8_t sector[kRaw], user[kUser];
    const std::vector<uint8_t> zeros(kRaw, 0);
    // First, middle and last sector of the silent span, to catch errors at either edge.
    for (uint32_t lba : {t2, t2 + 75, t2 + 149}) {
        // The filler makes a read that reports success without writing anything fail the zero
        // comparison.
        std::memset(sector, 0xAA, kRaw);
        ASSERT_TRUE(r.ReadRawSector(lba, sector));
        EXPECT_EQ(0, std::memcmp(sector, zeros.data(), kRaw)) << lba;
        ASSERT_TRUE(r.ReadSector(lba, user));
        EXPECT_EQ(0, std::memcmp(user, zeros.data(), kUser)) << lba;
    }
    // The stored frames follow the zero span.
    ASSERT_TRUE(r.ReadRawSector(t2 + 150 + 180, sector));
    EXPECT_EQ(0, std::memcmp(sector, &raw[(size_t)(t2 + 180) * kRaw], kRaw));
}

TEST_F(DiscFormats, BrokenChdImagesFailWithoutCrashing) {
    const auto good = read_file(path("game_cdlz.chd"));
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool opens;  // Open may still succeed when only hunk data is damaged
    };
    std::vector<Case> cases;
    // Track numbers have to run without a gap, so a 3 directly after track 1 makes the layout
    // unusable.
    cases.push_back({"out_of_order_track", replace_once(good, "TRACK:2 ", "TRACK:3 "), false});
    cases.push_back({"unknown_type", replace_once(good, "TYPE:AUDIO", "TYPE:AUDIX"), false});
    cases.push_back({"zero_frames", replace_once(replace_once(good, "FRAMES:31 ", "FRAMES:0  "), "", ""), false});
    // Keeps the first 124 bytes alone, so the file tag is intact but no track data follows it.
    cases.push_back({"header_only", std::vector<uint8_t>(good.begin(), good.begin() + 124), false});
    cases.push_back({"bad_magic", replace_once(good, "MComprHD", "MComprHX"), false});
    cases.push_back({"empty", {}, false});
    std::vector<uint8_t> truncated(good.begin(), good.begin() + good.size() / 2);
    cases.push_back({"truncated", truncated, false});
    std::vector<uint8_t> damaged = good;
    // Flipping bits in every 97th byte from 0x200 up to the middle leaves the start of the file
    // and its second half untouched, so the image is expected to open and then fail on individual
    // hunks.
    for (size_t i = 0x200; i < damaged.size() / 2; i += 97) damaged[i] ^= 0x5A;
    cases.push_back({"damaged_hunks", damaged, true});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path p = dir->path / (std::string("broken_") + c.name + ".chd");
        write_file(p, std::string(c.bytes.begin(), c.bytes.end()));
        PS1::ISOReader r;
        const bool opened = r.Open(p.string());
        // A failed open must leave no partial state: no sectors, no tracks, and a null handle from
        // the C interface.
        if (!opened) {
            EXPECT_FALSE(r.IsOpen());
            EXPECT_EQ(r.GetSectorCount(), 0u);
            EXPECT_EQ(r.TrackCount(), 0);
            EXPECT_EQ(iso_open(p.string().c_str()), nullptr);
            if (c.opens) ADD_FAILURE() << "expected the image to open";
            continue;
        }
        EXPECT_TRUE(c.opens);
        // Some reads fail; none may crash, and a failure leaves the reader usable.
        uint8_t sector[kRaw];
        int failed = 0;
        // Every sector is tried even after failures, which exercises recovery from a bad hunk as
        // well as the error itself.
        for (uint32_t lba = 0; lba < r.GetSectorCount(); lba++) failed += r.ReadRawSector(lba, sector) ? 0 : 1;
        // If no read failed, the damage missed the sector data and the case would prove nothing.
        EXPECT_GT(failed, 0);
        EXPECT_TRUE(r.IsOpen());
    }
}

// The CD codecs can drop the sync pattern and ECC of a data sector and regenerate them when
// decoding. Comparing all 2352 bytes with the bin shows that the regenerated parts match.
TEST(DiscImage, Mode1ChdRebuildsSyncAndEcc) {
    TempDir dir;
    write_file(dir.path / "root" / "SYSTEM.CNF", "BOOT = cdrom:\\SCES_000.01;1\r\n");
    // Big enough that chdman writes a map it can read back itself.
    write_file(dir.path / "root" / "SCES_000.01", pattern(120000, 7));
    const fs::path cue = dir.path / "m1.cue";
    ASSERT_TRUE(build_disc(dir.path / "root", cue, {"--mode1", "--iso", (dir.path / "m1.iso").string()}));
    const auto bin = read_file(dir.path / "m1.bin");
    const auto iso = read_file(dir.path / "m1.iso");
    for (const char* codec : {"cdzl", "cdlz"}) {
        SCOPED_TRACE(codec);
        const fs::path chd = dir.path / (std::string("m1_") + codec + ".chd");
        ASSERT_TRUE(make_chd(cue, chd, codec));
        PS1::ISOReader r;
        ASSERT_TRUE(r.Open(chd.string()));
        ASSERT_EQ((size_t)r.GetSectorCount() * kRaw, bin.size());
        uint8_t sector[kRaw], user[kUser];
        for (uint32_t lba = 0; lba < r.GetSectorCount(); lba++) {
            ASSERT_TRUE(r.ReadRawSector(lba, sector));
            ASSERT_EQ(0, std::memcmp(sector, &bin[(size_t)lba * kRaw], kRaw)) << lba;
            ASSERT_TRUE(r.ReadSector(lba, user));  // Mode 1 data sits at offset 16
            ASSERT_EQ(0, std::memcmp(user, &iso[(size_t)lba * kUser], kUser)) << lba;
        }
        // The CD-ROM controller takes raw sectors as Mode 2: it gets these as
        // user data, as from the 2048-byte image.
        void* h = iso_open(chd.string().c_str());
        ASSERT_NE(h, nullptr);
        // The C++ reader has just returned these sectors raw, while the C function refuses them; a
        // caller then has to fall back to iso_read_sector.
        EXPECT_EQ(iso_read_raw_sector(h, 16, sector, (int)kRaw), 0);
        ASSERT_EQ(iso_read_sector(h, 16, user), 1);
        EXPECT_EQ(0, std::memcmp(user, &iso[16 * kUser], kUser));
        iso_close(h);
    }
}

TEST(DiscImage, CookedTrackChdsReadUserData) {
    TempDir dir;
    write_file(dir.path / "root" / "SYSTEM.CNF", "BOOT = cdrom:\\SLES_000.02;1\r\n");
    write_file(dir.path / "root" / "SLES_000.02", pattern(150000, 8));
    write_file(dir.path / "root" / "ZERO.BIN", std::string(60000, '\0'));
    const fs::path iso_path = dir.path / "c.iso";
    ASSERT_TRUE(build_disc(dir.path / "root", dir.path / "c.cue", {"--volume-id", "COOKED", "--iso", iso_path.string()}));
    const auto iso = read_file(iso_path);
    const size_t sectors = iso.size() / kUser;
    // The same data as 2336-byte sectors: subheader, user data, EDC/ECC area.
    std::string m2336;
    // 8 + 2048 + 280 bytes make up the 2336 of one sector.
    for (size_t i = 0; i < sectors; i++) {
        // The explicit length is needed because the text contains zero bytes. The 4-byte subheader
        // appears twice, with 0x08 marking a data sector.
        m2336 += std::string("\0\0\x08\0\0\0\x08\0", 8);
        m2336.append(reinterpret_cast<const char*>(&iso[i * kUser]), kUser);
        // The EDC/ECC area is left as zeros, so user data has to be returned without a check of
        // those codes.
        m2336 += std::string(280, '\0');
    }
    write_file(dir.path / "c2336.bin", m2336);
    // The CD-ROM controller reads a raw sector as Mode 2; cooked 2048-byte
    // frames are none, so the C interface offers them as a 2048-byte image
    // offers its sectors: user data only. The 2336-byte track stays as it was.
    struct Case {
        const char* cue_file;
        const char* type;
        int raw_offered;
    } cases[] = {{"c.iso", "MODE1/2048", 0}, {"c.iso", "MODE2/2048", 0}, {"c2336.bin", "MODE2/2336", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // The cue and chd names are reused on each pass; the reader is local to the loop body and
        // the C handle is closed at its end, so the next pass can overwrite the files.
        const fs::path cue = dir.path / "cooked.cue";
        write_file(cue, std::string("FILE \"") + c.cue_file + "\" BINARY\n  TRACK 01 " + c.type +
                            "\n    INDEX 01 00:00:00\n");
        const fs::path chd = dir.path / "cooked.chd";
        // With several codecs listed, chdman may choose a different one for each hunk, so decoding
        // must follow the hunk and not a setting for the whole file.
        ASSERT_TRUE(make_chd(cue, chd, "cdlz,cdzl,cdfl"));
        PS1::ISOReader r;
        ASSERT_TRUE(r.Open(chd.string()));
        EXPECT_EQ(r.GetVolumeID(), "COOKED");
        ASSERT_EQ(r.GetSectorCount(), sectors);
        uint8_t user[kUser];
        for (uint32_t lba = 0; lba < sectors; lba++) {
            ASSERT_TRUE(r.ReadSector(lba, user));
            ASSERT_EQ(0, std::memcmp(user, &iso[(size_t)lba * kUser], kUser)) << lba;
        }
        PS1::ISOFileEntry e;
        EXPECT_TRUE(r.FindFile("SLES_000.02", e));

        void* h = iso_open(chd.string().c_str());
        ASSERT_NE(h, nullptr);
        uint8_t sector[kRaw];
        // First sector, volume descriptor sector and last sector.
        for (uint32_t lba : {0u, 16u, (uint32_t)sectors - 1}) {
            EXPECT_EQ(iso_read_raw_sector(h, lba, sector, (int)kRaw), c.raw_offered) << lba;
            EXPECT_TRUE(r.ReadRawSector(lba, sector)) << "the frame itself stays readable";
            ASSERT_EQ(iso_read_sector(h, lba, user), 1);
            EXPECT_EQ(0, std::memcmp(user, &iso[(size_t)lba * kUser], kUser)) << lba;
        }
        iso_close(h);
    }
}

TEST(DiscImage, RawImageGeometry) {
    TempDir dir;
    // 147 sectors of 2048 bytes are also a whole number of 2352-byte sectors.
    write_file(dir.path / "both.iso", pattern(147 * 2048, 3));
    // Two 2048-byte sectors and a partial one.
    write_file(dir.path / "partial.img", pattern(2 * 2048 + 100, 4));
    write_file(dir.path / "empty.bin", "");

    PS1::ISOReader r;
    ASSERT_TRUE(r.Open((dir.path / "both.iso").string()));
    EXPECT_EQ(r.GetSectorCount(), 128u);
    uint8_t sector[kRaw];
    EXPECT_TRUE(r.ReadRawSector(127, sector));
    EXPECT_EQ(r.TrackCount(), 1);
    EXPECT_EQ(r.TrackStartLBA(1), 0u);
    EXPECT_FALSE(r.TrackIsAudio(1));
    // The pattern contains no volume descriptor, which leaves the ID empty and the root directory
    // at zero without making the open fail.
    EXPECT_EQ(r.GetVolumeID(), "");
    EXPECT_EQ(r.GetRootDirectory(), std::make_pair(0u, 0u));

    // Opening again without a Close must replace the previous image completely.
    ASSERT_TRUE(r.Open((dir.path / "partial.img").string()));
    // 4196 bytes are not a multiple of 2352, so 2048 applies: two whole sectors, with the last 100
    // bytes ignored and LBA 2 unreadable.
    EXPECT_EQ(r.GetSectorCount(), 2u);
    uint8_t user[kUser];
    EXPECT_TRUE(r.ReadSector(1, user));
    EXPECT_FALSE(r.ReadSector(2, user));
    EXPECT_FALSE(r.ReadRawSector(0, sector));
    EXPECT_EQ(r.GetBinPath(), (dir.path / "partial.img").string());

    EXPECT_FALSE(r.Open((dir.path / "empty.bin").string()));
    // Directories carrying an image extension exist on disk, so a test for existence alone would
    // not be enough to reject them.
    fs::create_directories(dir.path / "folder.iso");
    EXPECT_FALSE(r.Open((dir.path / "folder.iso").string()));
    fs::create_directories(dir.path / "folder.chd");
    EXPECT_FALSE(r.Open((dir.path / "folder.chd").string()));
    EXPECT_FALSE(r.IsOpen());
    EXPECT_FALSE(r.Open((dir.path / "missing.bin").string()));
    // After the failed opens nothing of partial.img may remain readable.
    EXPECT_FALSE(r.ReadSector(0, user));
    EXPECT_EQ(iso_open(nullptr), nullptr);
    EXPECT_EQ(iso_open((dir.path / "missing.iso").string().c_str()), nullptr);
}

// In two.cue, a.bin fills LBA 0 to 9 and b.bin 10 to 13, 14 sectors in all. INDEX times count from
// the start of their own file, so the pregap of track 3 is 10 + 1 = 11 and its start 10 + 3 = 13.
TEST(DiscImage, CueSheetImages) {
    TempDir dir;
    write_file(dir.path / "a.bin", pattern(10 * kRaw, 5));
    write_file(dir.path / "b.bin", pattern(4 * kUser, 6));
    // Tracks numbered from 2, a second file of 2048-byte sectors with INDEX 00.
    write_file(dir.path / "two.cue",
               "FILE \"a.bin\" BINARY\n  TRACK 02 MODE2/2352\n    INDEX 01 00:00:00\n"
               "FILE \"b.bin\" BINARY\n  TRACK 03 MODE1/2048\n    INDEX 00 00:00:01\n    INDEX 01 00:00:03\n");
    write_file(dir.path / "missing.cue", "FILE \"a.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                                         "FILE \"nothere.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n");
    write_file(dir.path / "wave.cue", "FILE \"a.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n"
                                      "FILE \"a.wav\" WAVE\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n");
    write_file(dir.path / "nofile.cue", "REM nothing here\n");
    write_file(dir.path / "notrack.cue", "FILE \"a.bin\" BINARY\n");

    PS1::ISOReader r;
    ASSERT_TRUE(r.Open((dir.path / "two.cue").string()));
    EXPECT_EQ(r.TrackCount(), 2);
    EXPECT_EQ(r.GetSectorCount(), 14u);
    // No track 1 is in the sheet, so its start is the default 0 and it is not audio; lookup goes
    // by track number, not by position.
    EXPECT_EQ(r.TrackStartLBA(1), 0u);
    EXPECT_FALSE(r.TrackIsAudio(1));
    EXPECT_EQ(r.TrackStartLBA(2), 0u);
    EXPECT_EQ(r.TrackPregapLBA(3), 11u);
    EXPECT_EQ(r.TrackStartLBA(3), 13u);
    uint8_t user[kUser], sector[kRaw];
    // LBA 11 is the second sector of b.bin, so its data begins at byte 2048 of that file.
    ASSERT_TRUE(r.ReadSector(11, user));
    const auto b = read_file(dir.path / "b.bin");
    EXPECT_EQ(0, std::memcmp(user, &b[kUser], kUser));
    EXPECT_TRUE(r.ReadRawSector(9, sector));
    // Whether a raw read is possible depends on the segment holding the LBA: 9 is the last raw
    // sector of a.bin, 10 the first cooked one of b.bin.
    EXPECT_FALSE(r.ReadRawSector(10, sector));  // 2048-byte segment
    ASSERT_NE(r.SegmentForLBA(12), nullptr);
    EXPECT_EQ(r.SegmentForLBA(12)->first_lba, 10u);
    EXPECT_EQ(r.GetBinPath(), (dir.path / "a.bin").string());

    for (const char* bad : {"missing.cue", "wave.cue", "nofile.cue"}) {
        EXPECT_FALSE(r.Open((dir.path / bad).string())) << bad;
        // The reader still held two.cue before the first of these, so a count of 0 shows that a
        // failed open discards the earlier disc.
        EXPECT_EQ(r.TrackCount(), 0) << bad;
    }
    // A sheet with a FILE but no TRACK is accepted and treated as one track starting at 0.
    ASSERT_TRUE(r.Open((dir.path / "notrack.cue").string()));
    EXPECT_EQ(r.TrackCount(), 1);
    EXPECT_EQ(r.TrackStartLBA(1), 0u);
    r.Close();
    EXPECT_EQ(r.GetSectorCount(), 0u);
    EXPECT_EQ(r.GetBinPath(), "");
}

// Open file descriptors of this process.
size_t open_fds() {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) n += e.path().filename() != "." ? 1 : 0;
    return n;
}

// A sheet of 40 track files keeps one of them open at a time: the one last
// read from. Reads across the files still come from the right one.
TEST(DiscImage, CueSheetHoldsOneTrackFileOpen) {
    TempDir dir;
    std::string cue;
    for (int i = 0; i < 40; i++) {
        const std::string name = "t" + std::to_string(i) + ".bin";
        // A different seed per file means that a read served from the wrong file gives the wrong
        // bytes. Two sectors each put file i at LBA 2i and 2i + 1.
        write_file(dir.path / name, pattern(2 * kRaw, 100 + i));
        cue += "FILE \"" + name + "\" BINARY\n  TRACK " + std::to_string(i + 1) +
               (i ? " AUDIO" : " MODE2/2352") + "\n    INDEX 01 00:00:00\n";
    }
    write_file(dir.path / "many.cue", cue);
    // Taken before the reader exists, so the limits below allow for whatever the process already
    // has open.
    const size_t before = open_fds();
    PS1::ISOReader r;
    ASSERT_TRUE(r.Open((dir.path / "many.cue").string()));
    EXPECT_EQ(r.TrackCount(), 40);
    EXPECT_LE(open_fds(), before + 1);
    uint8_t sector[kRaw];
    // Jumps from the last file to the first, then repeats 17 to cover a read from the file already
    // open. For 39 the sector is LBA 79, the second one of t39.bin.
    for (int i : {39, 0, 17, 17, 3}) {
        ASSERT_TRUE(r.ReadRawSector((uint32_t)(2 * i + 1), sector)) << i;
        const std::string want = pattern(2 * kRaw, 100 + i).substr(kRaw, kRaw);
        EXPECT_EQ(0, std::memcmp(sector, want.data(), kRaw)) << i;
        EXPECT_LE(open_fds(), before + 1);
    }
    r.Close();
    EXPECT_EQ(open_fds(), before);
}

// Each C function has to accept a null handle. The track count then answers 1 while the other
// queries and reads return 0, so a count of 1 does not prove that a disc is open.
TEST(DiscImage, CInterfaceWithoutHandle) {
    uint8_t buf[kRaw];
    EXPECT_EQ(iso_track_count(nullptr), 1);
    EXPECT_EQ(iso_sector_count(nullptr), 0u);
    EXPECT_EQ(iso_read_sector(nullptr, 0, buf), 0);
    EXPECT_EQ(iso_read_raw_sector(nullptr, 0, buf, (int)kRaw), 0);
    EXPECT_EQ(iso_track_start_lba(nullptr, 1), 0u);
    EXPECT_EQ(iso_track_pregap_lba(nullptr, 1), 0u);
    EXPECT_EQ(iso_track_is_audio(nullptr, 1), 0);
    iso_close(nullptr);
}

}  // namespace
