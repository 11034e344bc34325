// Disc image checks before launch: kind and size first, then what the disc
// reader finds.
#include <gtest/gtest.h>

#include "app/disc_validate_cpp.h"
#include "app/startup_defaults_cpp.h"
#include "app_fixture.h"

namespace {

// A raw sector carries its 2048 data bytes 24 bytes in, behind 12 of sync, 4 of header and 8 of
// mode 2 subheader; 280 bytes of error codes follow.
constexpr size_t kCooked = 2048, kRaw = 2352, kRawData = 24;

// Sector 16 of a disc: a primary volume descriptor naming a root directory.
std::string volume_descriptor() {
    std::string pvd(kCooked, '\0');
    pvd[0] = 1;
    std::memcpy(&pvd[1], "CD001", 5);
    pvd[6] = 1;  // version
    // ISO 9660 stores the root directory's sector number in both byte orders: bytes 158 to 161
    // hold it low byte first, 162 to 165 high byte first. With 18 the loop sets bytes 158 and 165
    // to 18 and the other six to zero.
    const uint32_t root = 18;
    for (int i = 0; i < 4; ++i) {
        pvd[158 + i] = (char)(root >> (8 * i));
        pvd[165 - i] = (char)(root >> (8 * i));
    }
    return pvd;
}

// With header set the image needs at least 17 sectors, or there is no sector 16 to replace.
std::string cooked_image(size_t sectors, bool header) {
    std::string img(sectors * kCooked, '\0');
    if (header) img.replace(16 * kCooked, kCooked, volume_descriptor());
    return img;
}

std::string raw_image(size_t sectors) {
    std::string img(sectors * kRaw, '\0');
    for (size_t s = 0; s < sectors; ++s) img[s * kRaw + 15] = 2;  // mode 2
    img.replace(16 * kRaw + kRawData, kCooked, volume_descriptor());
    return img;
}

struct Outcome {
    bool ok;
    std::string err;
};

Outcome launch(const fs::path& p) {
    // The capture has to span the check, since the warnings and refusals the tests compare are
    // what it prints to standard error.
    testing::internal::CaptureStderr();
    const bool ok = validate_disc_for_launch(p, "");
    return {ok, testing::internal::GetCapturedStderr()};
}

TEST(DiscValidation, ReadableImagesPass) {
    TempDir dir;
    write_file(dir / "good.iso", cooked_image(20, true));
    write_file(dir / "raw.bin", raw_image(20));
    write_file(dir / "game.cue", "FILE \"raw.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    for (const char* f : {"good.iso", "raw.bin", "game.cue"}) {
        Outcome o = launch(dir / f);
        EXPECT_TRUE(o.ok) << f;
        EXPECT_EQ(o.err, "") << f;
    }
}

TEST(DiscValidation, ImageWithoutVolumeDescriptorRunsWithAWarning) {
    TempDir dir;
    write_file(dir / "blank.iso", cooked_image(20, false));
    Outcome o = launch(dir / "blank.iso");
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(o.err.rfind("Disc Image Warning: ", 0), 0u) << o.err;
    EXPECT_NE(o.err.find("The runtime will try to run it anyway."), std::string::npos);
}

TEST(DiscValidation, UnusableFilesStopTheLaunchBeforeBeingRead) {
    TempDir dir;
    fs::create_directory(dir / "folder.iso");
    write_file(dir / "empty.iso", "");
    // 300 bytes short leaves 40660, which neither 2352 nor 2048 divides.
    write_file(dir / "cut.iso", cooked_image(20, true).substr(0, 20 * kCooked - 300));
    write_file(dir / "cut.bin", raw_image(20).substr(0, 20 * kRaw - 1));
    // Four whole sectors pass the sector-size check but end long before sector 16.
    write_file(dir / "tiny.iso", cooked_image(4, false));
    write_file(dir / "nobin.cue", "FILE \"absent.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    write_file(dir / "cut.cue", "FILE \"cut.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n");
    write_file(dir / "huge.cue", std::string((1u << 20) + 1, ' '));
    // Nothing writes to this pipe, so opening it for reading would block: the test can finish only
    // if the kind of file is settled first.
    ASSERT_EQ(mkfifo((dir / "pipe.bin").c_str(), 0600), 0);
    struct Case {
        const char* file;
        const char* says;
    } cases[] = {
        {"missing.iso", "does not exist"},
        {"folder.iso", "is a directory, not a disc image"},
        {"pipe.bin", "is not a regular file"},
        {"empty.iso", "is empty"},
        {"cut.iso", "not a whole number of 2352- or 2048-byte sectors"},
        {"cut.bin", "looks truncated"},
        {"tiny.iso", "too short to hold a disc's volume descriptor"},
        {"nobin.cue", ""},
        {"cut.cue", "looks truncated"},
        {"huge.cue", "far too large for a cue sheet"},
    };
    for (const Case& c : cases) {
        Outcome o = launch(dir / c.file);
        EXPECT_FALSE(o.ok) << c.file;
        EXPECT_EQ(o.err.rfind("Disc Image Not Found: ", 0), 0u) << c.file << ": " << o.err;
        EXPECT_NE(o.err.find(c.says), std::string::npos) << c.file << ": " << o.err;
        // For a cue sheet the message shows the sheet that was picked, even when the trouble lies
        // in its .bin, as with cut.cue.
        EXPECT_NE(o.err.find("\n\nSelected path:\n" + (dir / c.file).string() + "\n"), std::string::npos)
            << o.err;
    }
}

TEST(DiscValidation, ExpectedSerialFollowsTheDiscTable) {
    // The table is shared by the whole process, so it is emptied before and after. While it is
    // empty the caller's serial stands; afterwards the key GAME answers for /x/Game.bin, so
    // directory, extension and letter case play no part.
    g_disc_serials.clear();
    EXPECT_EQ(expected_serial_for_disc("/x/game.bin", "SLUS-00001"), "SLUS-00001");
    g_disc_serials["GAME"] = "SLUS-00002";
    EXPECT_EQ(expected_serial_for_disc("/x/Game.bin", "SLUS-00001"), "SLUS-00002");
    EXPECT_EQ(expected_serial_for_disc("/x/other.bin", "SLUS-00001"), "");
    g_disc_serials.clear();
}

}  // namespace
