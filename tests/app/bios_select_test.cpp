// BIOS name resolution and image validation against a registry.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/bios_select_cpp.h"
#include "app_fixture.h"

namespace {

using QuorvaneV4::bios_model_token;
using QuorvaneV4::bios_name_matches;
using QuorvaneV4::resolve_bios_rom;

TEST(BiosNames, ModelTokensAndMatches) {
    EXPECT_EQ(bios_model_token("bios/SCPH1001.BIN"), "SCPH1001");
    EXPECT_EQ(bios_model_token("SCPH-1001.bin"), "1001");
    EXPECT_EQ(bios_model_token("scph5501.rom"), "SCPH5501");
    EXPECT_TRUE(bios_name_matches("PSX-1001.bin", "1001"));
    // The whole token is compared: SCPH1001 only ends in 1001, whereas the dash in PSX-1001 sets
    // the number apart.
    EXPECT_FALSE(bios_name_matches("SCPH1001.bin", "1001"));
    EXPECT_TRUE(bios_name_matches("scph1001.RoM", "SCPH1001"));
    // The token fits but the extension does not; the names accepted here end in .bin or .rom, in
    // either case.
    EXPECT_FALSE(bios_name_matches("scph1001.img", "SCPH1001"));
    // An empty token must not act as a wildcard.
    EXPECT_FALSE(bios_name_matches("scph1001.bin", ""));
}

TEST(BiosNames, RomResolutionBesideTheNameAndInItsBiosFolder) {
    TempDir dir;
    struct Case {
        std::vector<std::string> files;
        std::string name;
        std::string want;  // empty: unchanged
    } cases[] = {
        {{"bios/scph1001.bin"}, "bios/SCPH1001.BIN", "bios/scph1001.bin"},
        {{"bios/SCPH1001.rom"}, "bios/SCPH1001.BIN", "bios/SCPH1001.rom"},
        {{"bios/SCPH5501.BIN"}, "bios/SCPH1001.BIN", ""},
        {{"PSX-1001.bin"}, "SCPH-1001.BIN", "PSX-1001.bin"},
        {{"SCPH1001.bin"}, "SCPH-1001.BIN", ""},
        {{"scph1001.img"}, "SCPH1001.BIN", ""},
        {{"bios/scph1001.bin", "scph1001.rom"}, "SCPH1001.BIN", "scph1001.rom"},
        {{"bios/scph1001.bin"}, "SCPH1001.BIN", "bios/scph1001.bin"},
    };
    int n = 0;
    // Rows four and five follow from the token rule: SCPH-1001 yields 1001, which PSX-1001.bin
    // shares and SCPH1001.bin does not. Row seven shows that a match beside the name wins over one
    // in the bios folder.
    for (const Case& c : cases) {
        // Each case gets its own folder, so the files of one cannot satisfy another.
        const fs::path root = dir / ("case" + std::to_string(n++));
        for (const auto& f : c.files) write_file(root / f, "rom");
        // With no match, the path comes back as it was asked for, although no such file exists.
        const fs::path want = c.want.empty() ? root / c.name : root / c.want;
        EXPECT_EQ(resolve_bios_rom(root / c.name), want) << c.name;
    }
    // A directory with the name is not returned; its parent is searched.
    const fs::path root = dir / "dircase";
    fs::create_directories(root / "SCPH1001.BIN");
    write_file(root / "scph1001.bin", "rom");
    EXPECT_EQ(resolve_bios_rom(root / "SCPH1001.BIN"), root / "scph1001.bin");
}

TEST(BiosNames, PathResolutionSearchesAboveTheExecutable) {
    TempDir dir;
    WorkingDirectory cwd(dir.path);  // a bios/ folder where the test was started would be taken first
    unsetenv("APPIMAGE");
    write_file(dir / "proj/bios/scph1001.bin", "rom");
    write_file(dir / "proj/build/prog", "x");
    const std::string exe = (dir / "proj/build/prog").string();
    // The program lies in proj/build and the ROM in proj/bios, so the search has to climb one
    // level and also accept the lower-case file name.
    EXPECT_EQ(resolve_bios_path("bios/SCPH1001.BIN", exe.c_str()), dir / "proj/bios/scph1001.bin");
    write_file(dir / "proj/bios/openbios.bin", "rom");
    EXPECT_EQ(resolve_bios_path("bios/openbios.bin", exe.c_str()), dir / "proj/bios/openbios.bin");
    EXPECT_EQ(resolve_bios_path("", exe.c_str()), fs::path());
    // A full path to a missing file comes back unchanged, which lets a later error name the file
    // the user gave.
    EXPECT_EQ(resolve_bios_path((dir / "missing.bin").c_str(), exe.c_str()), dir / "missing.bin");
}

struct BiosValidation : testing::Test {
    TempDir dir;
    std::string rom = spinning_rom();
    // Must stay below rom: members are initialised in order of declaration, and the registry takes
    // its size and CRC from those bytes.
    FixtureRegistry reg{rom, "TESTROM", false};

    // Runs validation and returns what it printed.
    std::string validate(const fs::path& p, bool* ok) {
        // The capture has to be ended by the matching Get call before another one starts, so each
        // validation is wrapped in its own pair.
        testing::internal::CaptureStderr();
        *ok = validate_bios_for_launch(p, reg.list, 1);
        return testing::internal::GetCapturedStderr();
    }
};

TEST_F(BiosValidation, MatchingImageIsActivated) {
    write_file(dir / "good.bin", rom);
    uint32_t crc = 0;
    uint64_t size = 0;
    // The lookup reports the file's CRC and size as well as the backend, and the values must be
    // those the registry computed from the same bytes.
    EXPECT_EQ(bios_backend_for_file_in(reg.list, 1, dir / "good.bin", &crc, &size), &reg.backend);
    EXPECT_EQ(crc, reg.image.crc32);
    EXPECT_EQ(size, rom.size());
    bool ok = false;
    EXPECT_EQ(validate(dir / "good.bin", &ok), "");
    EXPECT_TRUE(ok);
    EXPECT_EQ(psx_bios_active, &reg.backend);
    // The active backend is a global pointer, and reg goes away with this test. Switching back to
    // the OpenBIOS backend keeps later tests from following a dangling pointer.
    psx_bios_activate(&OpenBIOS_psx_bios_backend);
}

TEST_F(BiosValidation, MismatchesNameTheirSizeAndCrc) {
    std::string wrong_crc = rom;
    // One changed byte keeps the size at 524288, so only the CRC can tell this file from the
    // accepted image.
    wrong_crc[100] = 1;
    const std::string short_file(1000, 'x');
    write_file(dir / "crc.bin", wrong_crc);
    write_file(dir / "short.bin", short_file);
    write_file(dir / "empty.bin", "");
    fs::create_directory(dir / "dir.bin");
    ASSERT_EQ(mkfifo((dir / "fifo.bin").c_str(), 0600), 0);  // never read: it would block

    char crc_text[16];
    std::snprintf(crc_text, sizeof crc_text, "%08X", crc32_compute(wrong_crc.data(), wrong_crc.size()));
    char short_text[16];
    std::snprintf(short_text, sizeof short_text, "%08X", crc32_compute(short_file.data(), short_file.size()));
    struct Case {
        const char* file;
        std::string facts;
    } cases[] = {
        {"crc.bin", "(524288 bytes, CRC32 " + std::string(crc_text) + ")"},
        {"short.bin", "(1000 bytes, CRC32 " + std::string(short_text) + ")"},
        {"empty.bin", "(0 bytes, CRC32 00000000)"},
        {"dir.bin", "(0 bytes, CRC32 00000000)"},
        {"fifo.bin", "(0 bytes, CRC32 00000000)"},
        {"missing.bin", "(0 bytes, CRC32 00000000)"},
    };
    for (const Case& c : cases) {
        // Starts as true, so the check below fails unless validation really clears it.
        bool ok = true;
        const std::string err = validate(dir / c.file, &ok);
        EXPECT_FALSE(ok) << c.file;
        // rfind with position 0 can match only at the very start, which makes this a prefix test;
        // the list of accepted images follows later in the text.
        EXPECT_EQ(err.rfind("BIOS Mismatch: That BIOS " + c.facts + " is not an image this build was compiled from.", 0), 0u)
            << c.file << ": " << err;
        EXPECT_NE(err.find("This build accepts: TESTROM (512 KB)"), std::string::npos) << err;
    }
    // None of the rejected files may have made the registry's backend the active one.
    EXPECT_EQ(psx_bios_active == &reg.backend, false);
}

TEST(BiosAccepted, BundledImagesAreNotListed) {
    const std::string rom = spinning_rom();
    FixtureRegistry bundled(rom, "OPENBIOS", true);
    // With nothing but a bundled image, a fixed sentence takes the place of the list.
    EXPECT_EQ(bios_accepted_images(bundled.list, 1), "(this build ships its own BIOS)");
    FixtureRegistry retail(rom, "SCPH1001", false);
    // Each fixture lists only its own backend, so the mixed registry is put together by hand. The
    // bundled entry is left out, and 524288 bytes are shown as 512 KB.
    const PsxBiosBackend* both[2] = {&bundled.backend, &retail.backend};
    EXPECT_EQ(bios_accepted_images(both, 2), "SCPH1001 (512 KB)");
}

}  // namespace
