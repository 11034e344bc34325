/*
 * Checks how a disc image is turned into an identity: boot serial, region, volume label, CRC,
 * track layout and a netplay verdict. The first tests call the scanners directly or write small
 * images by hand. The IdentityDiscs tests share one directory of discs that is built once with
 * external tools, so the same content can be compared as cue, bin and CHD. Tests that need a
 * broken image write it under a name of its own there and leave the shared discs unchanged.
 * Expected values such as the CRC and the lead-out are taken from the built discs instead of being
 * fixed numbers.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "runtime/disc/disc_identity.h"
#include "runtime/core/hash.h"
#include "disc_fixture.h"

using namespace disc_test;
using namespace QuorvaneV4;

namespace {

std::string sha256_hex(const std::string& text) {
    uint8_t d[32];
    psx_sha256_compute(text.data(), text.size(), d);
    char hex[65];
    // Each call writes two digits and a terminator, and the next call overwrites that terminator.
    // The last one lands at hex[64], which is why the buffer holds 65 bytes.
    for (int i = 0; i < 32; i++) std::snprintf(hex + i * 2, 3, "%02x", d[i]);
    return hex;
}

// A primary volume descriptor with the given 32-byte volume identifier field.
std::string volume_descriptor(const std::string& volume_field) {
    std::string pvd(2048, '\0');
    pvd[0] = 1;
    std::memcpy(&pvd[1], "CD001", 5);
    pvd[6] = 1;
    std::string v = volume_field;
    // Pads with spaces or cuts to exactly 32 bytes, so the copy below never reads past the string.
    v.resize(32, ' ');
    std::memcpy(&pvd[40], v.data(), 32);
    return pvd;
}

TEST(DiscIdentity, BootSerialScan) {
    struct Case {
        // A std::string and not a pointer, because one row contains a NUL byte in the middle of
        // its data. Its length of 33 is 32 characters plus the terminator of the literal.
        std::string data;
        const char* serial;
    } cases[] = {
        {"BOOT = cdrom:\\ABCD_123.45;1\r\n", "ABCD-12345"},
        {"BOOT=cdrom:ABCD_123.45", "ABCD-12345"},
        {"BOOT = CDROM:/DIR/abcd_123.45 ", "ABCD-12345"},
        {"cdrom:\\\\/SLUS_000.01\tx", "SLUS-00001"},
        {std::string("cdrom:AB_1\0 cdrom:\\SCES_987.65;1", 33), "SCES-98765"},  // short token skipped
        {"cdrom:\\PSX.EXE;1", ""},
        {"cdrom:\\1234_567.89;1", ""},
        {"cdrom:\\ABCD_12X.45;1", ""},
        {"no marker ABCD_123.45", ""},
        {"cdrom:", ""},
    };
    // A serial counts only after the cdrom: marker, whose case does not matter. Slashes and
    // folders before the name are passed over, and abcd_123.45 comes out as ABCD-12345. A name of
    // another shape, such as PSX.EXE or one with a letter among the digits, gives an empty string.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data);
        EXPECT_EQ(scan_boot_serial(reinterpret_cast<const uint8_t*>(c.data.data()), c.data.size()), c.serial);
    }
    // A null pointer must yield no serial even when the length says there is data.
    EXPECT_EQ(scan_boot_serial(nullptr, 10), "");
}

TEST(DiscIdentity, Regions) {
    struct Case {
        const char* serial;
        const char* region;
    } cases[] = {
        {"SCUS-94163", "NTSC-U"}, {"SLUS-00001", "NTSC-U"}, {"LSP9-12345", "NTSC-U"}, {"sces-00001", "PAL"},
        {"SLES_123.45", "PAL"},   {"SCED-1", "PAL"},        {"SLED", "PAL"},          {"SCPS-10001", "NTSC-J"},
        {"SLPS-00001", "NTSC-J"}, {"SLPM-86001", "NTSC-J"}, {"SCPM", "NTSC-J"},       {"ESPM-1", "NTSC-J"},
        {"ABC", ""},              {"", ""},                 {"PAPX-90001", ""},
    };
    // The start of the serial decides, in either case and without needing digits: SLED alone is
    // PAL. An unknown or too short prefix gives an empty region, not a default one.
    for (const Case& c : cases) EXPECT_EQ(region_from_serial(c.serial), c.region) << c.serial;
}

TEST(DiscIdentity, HeaderProbesOfBareImages) {
    TempDir dir;
    // A 2048-byte image of 40,000 bytes: nothing at the raw probe, a header at 32,768.
    std::string iso(40000, '\0');
    const std::string pvd = volume_descriptor("MY DISC \t ");
    // 32,768 is 16 x 2,048, the sector where ISO 9660 places its first volume descriptor. The
    // label is padded to 32 bytes with spaces, and the tab and spaces at its end are trimmed to
    // leave MY DISC.
    iso.replace(32768, 2048, pvd);
    write_file(dir.path / "a.iso", iso);
    DiscIdentity id = identify_disc(dir.path / "a.iso", "", 0, false, false, nullptr);
    EXPECT_TRUE(id.opened);
    EXPECT_TRUE(id.iso_header_found);
    EXPECT_EQ(id.volume_id, "MY DISC");
    EXPECT_TRUE(id.toc_mounted);
    EXPECT_EQ(id.message, "");
    EXPECT_TRUE(id.netplay_ok);

    // Trailing NUL bytes of the identifier are kept.
    iso.replace(32768, 2048, volume_descriptor(std::string("NUL\0\0", 5)));
    write_file(dir.path / "b.iso", iso);
    id = identify_disc(dir.path / "b.iso", "", 0, false, false, nullptr);
    EXPECT_EQ(id.volume_id, std::string("NUL\0\0", 5));

    // One byte short of a complete descriptor at 32,768: never probed.
    write_file(dir.path / "c.iso", iso.substr(0, 34815));
    id = identify_disc(dir.path / "c.iso", "SLES-00001", 0, false, false, nullptr);
    EXPECT_TRUE(id.opened);
    EXPECT_FALSE(id.iso_header_found);
    EXPECT_EQ(id.message, "No ISO9660 CD001 header was found at the standard PS1 disc locations.");
    EXPECT_EQ(id.region, "PAL");  // from the expected serial
}

TEST(DiscIdentity, TocTextOfOneTrackImage) {
    TempDir dir;
    // 1000 raw sectors of 2352 bytes, which gives the lead-out of 1000 expected below.
    write_file(dir.path / "t.bin", std::string(1000 * 2352, '\0'));
    DiscIdentity id = identify_disc(dir.path / "t.bin", "", 0, false, false, nullptr);
    EXPECT_TRUE(id.toc_mounted);
    EXPECT_EQ(id.track_count, 1);
    EXPECT_EQ(id.leadout_lba, 1000u);
    // Spelling out the hashed text pins its format, including the newline at the end of each line.
    // Any change to it alters every fingerprint, and values stored as netplay requirements would
    // stop matching.
    EXPECT_EQ(id.toc_fingerprint,
              sha256_hex("quorvane-toc-v1\ntracks=1\nleadout=1000\nt=1,a=0,start=0,pregap=0\n"));
    EXPECT_EQ(id.toc_fingerprint.size(), 64u);
}

// Discs built once: a single-track disc with its CHD, and a disc with two
// CD audio tracks.
class IdentityDiscs : public ::testing::Test {
protected:
    // Static because GoogleTest creates a new fixture object for each test, while the discs have
    // to outlive them. It is valid between SetUpTestSuite and TearDownTestSuite.
    static TempDir* dir;
    static void SetUpTestSuite() {
        dir = new TempDir();
        const fs::path root = dir->path / "root";
        // Later tests depend on this text: the BOOT line supplies the serial SLUS-12345, and the
        // TCB line is searched for as plain data.
        write_file(root / "SYSTEM.CNF", "BOOT = cdrom:\\SLUS_123.45;1\r\nTCB = 4\r\n");
        // Big enough that chdman writes a map it can read back itself.
        write_file(root / "SLUS_123.45", pattern(120000, 9));
        ASSERT_TRUE(build_disc(root, dir->path / "one" / "one.cue", {"--volume-id", "ONE DISC"}));
        ASSERT_TRUE(make_chd(dir->path / "one" / "one.cue", dir->path / "one.chd", "cdlz"));
        ASSERT_TRUE(make_wav(dir->path / "a.wav", "0.2", "300"));
        // The same recording is added twice, so the disc has one data track and two audio tracks,
        // the 3 tracks expected below. Its CHD uses another codec than the first disc, so both are
        // decoded by the tests.
        ASSERT_TRUE(build_disc(root, dir->path / "multi" / "game.cue",
                               {"--audio", (dir->path / "a.wav").string(), "--audio", (dir->path / "a.wav").string()}));
        ASSERT_TRUE(make_chd(dir->path / "multi" / "game.cue", dir->path / "multi.chd", "cdzl"));
    }
    static void TearDownTestSuite() {
        // Runs the TempDir destructor, which removes the built discs together with the images that
        // tests added.
        delete dir;
        dir = nullptr;
    }
    static fs::path at(const std::string& rel) { return dir->path / rel; }
};
TempDir* IdentityDiscs::dir = nullptr;

TEST_F(IdentityDiscs, SerialRegionAndCrcAgreeAcrossFormats) {
    const auto bin = read_file(at("one/one.bin"));
    // Taken over the whole raw file. The CHD has to give the same value, so the CRC is that of the
    // decoded sectors and not of the compressed file.
    const uint32_t crc = crc32_compute(bin.data(), bin.size());
    for (const char* name : {"one/one.cue", "one/one.bin", "one.chd"}) {
        SCOPED_TRACE(name);
        // The expected serial is given in lower case and must still match SLUS-12345.
        DiscIdentity id = identify_disc(at(name), "slus-12345", crc, true, true, nullptr);
        EXPECT_TRUE(id.opened);
        EXPECT_TRUE(id.iso_header_found);
        EXPECT_EQ(id.volume_id, "ONE DISC");
        EXPECT_EQ(id.boot_serial, "SLUS-12345");
        EXPECT_EQ(id.region, "NTSC-U");
        EXPECT_TRUE(id.serial_check_requested);
        EXPECT_TRUE(id.serial_ok);
        EXPECT_TRUE(id.crc_check_requested);
        EXPECT_TRUE(id.crc_computed);
        EXPECT_EQ(id.crc32, crc);
        EXPECT_TRUE(id.crc_ok);
        EXPECT_TRUE(id.toc_mounted);
        EXPECT_EQ(id.track_count, 1);
        // With a single track in a single file, the number of 2352-byte sectors is also the
        // lead-out.
        EXPECT_EQ(id.leadout_lba, bin.size() / 2352);
        EXPECT_EQ(id.message, "");
    }
    // A wrong expected serial and CRC, and a serial found only in the data.
    DiscIdentity id = identify_disc(at("one.chd"), "SCES-00001", crc ^ 1, true, true, nullptr);
    EXPECT_FALSE(id.serial_ok);
    EXPECT_FALSE(id.crc_ok);
    EXPECT_EQ(id.region, "NTSC-U");  // the disc's own serial wins
    // Not a serial at all, but text from SYSTEM.CNF: the check passes when the expected string
    // occurs in the disc data, even though the boot serial differs.
    id = identify_disc(at("one/one.bin"), "TCB = 4", 0, false, false, nullptr);
    EXPECT_TRUE(id.serial_ok);
    EXPECT_FALSE(id.crc_computed);
    EXPECT_FALSE(id.crc_check_requested);
}

TEST_F(IdentityDiscs, BareBinUsesItsCueForTheToc) {
    // Serves as the reference for the bin and the CHD below, so no lead-out or fingerprint has to
    // be written into the test.
    const DiscIdentity from_cue = identify_disc(at("multi/game.cue"), "", 0, false, false, nullptr);
    NetplayDiscExpect expect;
    expect.require_cue = true;
    expect.required_tracks = 3;
    expect.check_leadout = true;
    expect.required_leadout_lba = from_cue.leadout_lba;
    expect.required_toc_fingerprint = from_cue.toc_fingerprint;
    // The bin alone cannot tell where the audio tracks are, so game.cue beside it is used. That
    // also satisfies require_cue.
    DiscIdentity id = identify_disc(at("multi/game.bin"), "", 0, false, false, &expect);
    EXPECT_TRUE(id.used_cue);
    EXPECT_TRUE(id.redirected_to_cue);
    EXPECT_EQ(id.track_count, 3);
    EXPECT_EQ(id.boot_serial, "SLUS-12345");
    EXPECT_EQ(id.toc_fingerprint, from_cue.toc_fingerprint);
    EXPECT_TRUE(id.netplay_ok) << id.netplay_message;
    EXPECT_EQ(id.netplay_message, "");

    // The CHD has the same TOC.
    const DiscIdentity chd = identify_disc(at("multi.chd"), "", 0, false, false, nullptr);
    EXPECT_EQ(chd.toc_fingerprint, from_cue.toc_fingerprint);
    EXPECT_EQ(chd.leadout_lba, from_cue.leadout_lba);
    // Netplay requirements apply to CHD images too: the right dump passes,
    // a wrong one does not.
    NetplayDiscExpect right = expect;
    // Cleared so that the CHD is judged on its track count, lead-out and fingerprint.
    right.require_cue = false;
    const DiscIdentity chd_ok = identify_disc(at("multi.chd"), "", 0, false, false, &right);
    EXPECT_TRUE(chd_ok.netplay_ok) << chd_ok.netplay_message;
    NetplayDiscExpect other = right;
    other.required_toc_fingerprint = std::string(64, '0');
    const DiscIdentity chd2 = identify_disc(at("multi.chd"), "", 0, false, false, &other);
    EXPECT_FALSE(chd2.netplay_ok);
    EXPECT_EQ(chd2.netplay_message, "Disc TOC fingerprint does not match this build's required dump.");
    other = right;
    // The lead-out and fingerprint still match here, so the refusal comes from the track count, 3
    // against 2.
    other.required_tracks = 2;
    EXPECT_FALSE(identify_disc(at("multi.chd"), "", 0, false, false, &other).netplay_ok);
}

TEST_F(IdentityDiscs, NetplayVerdicts) {
    const DiscIdentity base = identify_disc(at("multi/game.cue"), "", 0, false, false, nullptr);
    ASSERT_TRUE(base.toc_mounted);
    struct Case {
        const char* what;
        NetplayDiscExpect expect;
        DiscIdentity id;
        const char* message;  // empty: accepted
    };
    // Returns a copy of the good identity with one change, so each case has a single reason to be
    // refused and the base stays intact for the next.
    auto with = [&](auto change) {
        DiscIdentity d = base;
        change(d);
        return d;
    };
    // Left at its defaults, it demands no more than a mounted TOC, as the second case shows.
    NetplayDiscExpect any;
    NetplayDiscExpect cue;
    cue.require_cue = true;
    NetplayDiscExpect two;
    two.required_tracks = 2;
    NetplayDiscExpect lead;
    lead.check_leadout = true;
    // One more than the real value, so it cannot match whatever length the built disc has.
    lead.required_leadout_lba = base.leadout_lba + 1;
    NetplayDiscExpect fp;
    fp.required_toc_fingerprint = std::string(64, 'a');
    Case cases[] = {
        {"anything goes", any, base, ""},
        {"not mounted", any, with([](DiscIdentity& d) { d.toc_mounted = false; }),
         "Disc TOC could not be opened for netplay."},
        {"bare bin", cue, with([](DiscIdentity& d) { d.used_cue = false; }),
         "Netplay requires the full .cue (with all track files), not a bare .bin / incomplete dump."},
        {"fell back", cue, with([](DiscIdentity& d) { d.fell_back_from_cue = true; }),
         "Netplay requires the full .cue (with all track files), not a bare .bin / incomplete dump."},
        {"track count", two, base,
         "Disc has 3 track(s); netplay requires 2 (use the supported multi-track .cue dump)."},
        {"lead-out", lead, base, nullptr},
        {"fingerprint", fp, base, "Disc TOC fingerprint does not match this build's required dump."},
    };
    // Depends on the built disc, so it cannot stand in the table; the lead-out row holds a null
    // message, which is replaced by this text below.
    const std::string lead_msg = "Disc lead-out LBA " + std::to_string(base.leadout_lba) + " != required " +
                                 std::to_string(base.leadout_lba + 1) + ".";
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Start from wrong values, so that an accepted case passes only if the call sets the flag
        // and clears the old message.
        c.id.netplay_ok = false;
        c.id.netplay_message = "stale";
        apply_netplay_disc_expect(c.id, c.expect);
        const std::string want = c.message ? c.message : lead_msg;
        EXPECT_EQ(c.id.netplay_ok, want.empty());
        EXPECT_EQ(c.id.netplay_message, want);
    }
}

TEST_F(IdentityDiscs, MissingAndBrokenImages) {
    // A cue whose data track file is missing.
    write_file(at("gone/gone.cue"), "FILE \"gone.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    DiscIdentity id = identify_disc(at("gone/gone.cue"), "", 0, false, false, nullptr);
    EXPECT_FALSE(id.toc_mounted);
    EXPECT_FALSE(id.opened);
    EXPECT_EQ(id.track_count, 0);
    EXPECT_EQ(id.toc_fingerprint, "");
    EXPECT_EQ(id.message, "The cue sheet \"gone.cue\" references files that are not next to it: \"gone.bin\".");
    EXPECT_FALSE(id.netplay_ok);
    // Even a requirement left at its defaults refuses a disc without a TOC, and then gives a
    // reason in netplay_message.
    NetplayDiscExpect any;
    id = identify_disc(at("gone/gone.cue"), "", 0, false, false, &any);
    EXPECT_FALSE(id.netplay_ok);
    EXPECT_EQ(id.netplay_message, "Disc TOC could not be opened for netplay.");

    id = identify_disc(at("nothing.iso"), "", 0, false, false, nullptr);
    EXPECT_FALSE(id.opened);
    EXPECT_EQ(id.message, "Could not open the disc image or its CUE-referenced BIN file.");

    // A CHD cut short, and one without a file system.
    const auto chd = read_file(at("one.chd"));
    // The 200 bytes keep the start of the file but lose the hunk map at its end.
    write_file(at("cut.chd"), std::string(chd.begin(), chd.begin() + 200));
    id = identify_disc(at("cut.chd"), "SLUS-00001", 0, false, true, nullptr);
    EXPECT_FALSE(id.toc_mounted);
    EXPECT_FALSE(id.opened);
    EXPECT_EQ(id.message, "Could not open or decode the CHD disc image.");
    // Without requirements the verdict stays true for this CHD, unlike for the cue with the
    // missing file above, although neither has a TOC.
    EXPECT_TRUE(id.netplay_ok);

    // 400 raw sectors of zeros: a valid track layout without a file system. The TOC therefore
    // mounts while the header search fails, and the region has to come from the expected serial.
    write_file(at("blank/blank.bin"), std::string(400 * 2352, '\0'));
    write_file(at("blank/blank.cue"), "FILE \"blank.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    ASSERT_TRUE(make_chd(at("blank/blank.cue"), at("blank.chd"), "cdzl"));
    id = identify_disc(at("blank.chd"), "SCPS-10001", 0, false, false, nullptr);
    EXPECT_TRUE(id.opened);
    EXPECT_TRUE(id.toc_mounted);
    EXPECT_FALSE(id.iso_header_found);
    EXPECT_EQ(id.message, "No ISO9660 CD001 header was found in the CHD data track.");
    EXPECT_EQ(id.region, "NTSC-J");

    // A CHD whose hunks are damaged: opens, but the CRC cannot be taken.
    // Metadata follows the header and the hunk map ends the file (header
    // word at byte 40); only the hunk data between them is damaged.
    auto damaged = chd;
    size_t map_offset = 0;
    // Reads a 64-bit big-endian number, highest byte first: if the last two bytes are 0x01 and
    // 0x2C and the rest are zero, the result is 256 + 44 = 300.
    for (int i = 0; i < 8; i++) map_offset = (map_offset << 8) | damaged[40 + i];
    // Guards the loop below, which would otherwise write past the end of the buffer.
    ASSERT_LT(map_offset, damaged.size());
    // XOR with a nonzero value is certain to change each byte it touches. Starting at 1024 and
    // stopping before the map leaves the parts needed for opening intact, so the failure appears
    // only when hunks are decoded.
    for (size_t i = 1024; i < map_offset; i += 61) damaged[i] ^= 0xA5;
    write_file(at("damaged.chd"), std::string(damaged.begin(), damaged.end()));
    id = identify_disc(at("damaged.chd"), "", 0, false, true, nullptr);
    EXPECT_TRUE(id.toc_mounted);
    EXPECT_TRUE(id.opened);
    EXPECT_FALSE(id.crc_computed);
    // The wording is left open; what matters is that a CRC that could not be taken is reported.
    EXPECT_FALSE(id.message.empty());

    // A data track file that is not a disc: opened, no header.
    write_file(at("junk/junk.img"), pattern(50000, 1));
    id = identify_disc(at("junk/junk.img"), "", 0, false, true, nullptr);
    EXPECT_TRUE(id.opened);
    EXPECT_FALSE(id.iso_header_found);
    EXPECT_FALSE(id.crc_computed);
    EXPECT_EQ(id.message, "No ISO9660 CD001 header was found at the standard PS1 disc locations.");
}

}  // namespace
