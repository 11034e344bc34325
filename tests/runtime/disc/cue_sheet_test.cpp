/*
 * Feeds small cue sheets to the parser and checks the files, tracks and positions it returns. A
 * sheet goes through parse_text, which saves it as t.cue in a temporary directory; names in FILE
 * lines are then looked up in that directory, so a test creates its track files before it parses.
 * Path lookup and the extension check are also called directly, without a sheet. The later tests
 * push past the limits of a disc: too many files and tracks, and positions that a CD cannot
 * address.
 */
#include <gtest/gtest.h>

#include "runtime/disc/cue_sheet.h"
#include "disc_fixture.h"

using namespace disc_test;
using namespace QuorvaneV4;

namespace {

// Overwrites the same t.cue on each call, so one test can parse several sheets in turn against the
// same track files.
CueSheet parse_text(const TempDir& dir, const std::string& text) {
    write_file(dir.path / "t.cue", text);
    return parse_cue_sheet(dir.path / "t.cue");
}

TEST(CueSheet, FileLines) {
    TempDir dir;
    // The two .bin files exist and music.wav does not, so the exists check in the loop below sees
    // both outcomes.
    write_file(dir.path / "Game (Track 1).bin", "x");
    write_file(dir.path / "game.bin", "x");
    struct Case {
        const char* line;
        const char* name;  // null: no file added
        bool binary;
    } cases[] = {
        {"FILE \"Game (Track 1).bin\" BINARY", "Game (Track 1).bin", true},
        {"FILE game.bin binary", "game.bin", true},
        {"  file \"game.bin\" Binary\r", "game.bin", true},
        {"\xEF\xBB\xBF" "FILE \"game.bin\" BINARY\r", "game.bin", true},  // a byte-order mark first
        {"FILE \"music.wav\" WAVE", "music.wav", false},
        {"FILE \"game.bin\" BINARYX", "game.bin", false},
        {"FILE \"\" BINARY", nullptr, false},
        {"FILE \"game.bin BINARY", nullptr, false},
        {"FILE", nullptr, false},
        // FILE only counts as the command word.
        {"TITLE \"Profile FILE\"", nullptr, false},
        {"REM FILE \"game.bin\" BINARY", nullptr, false},
        {"FILEX \"game.bin\" BINARY", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The newline is added here, so a row that ends in \r becomes a line with a CRLF ending.
        CueSheet s = parse_text(dir, std::string(c.line) + "\n");
        // Holds for the rows without a file too: a FILE line that cannot be used is skipped and
        // does not fail the sheet.
        EXPECT_TRUE(s.ok);
        if (!c.name) {
            EXPECT_TRUE(s.files.empty());
            continue;
        }
        // Must be fatal, because the lines below read files[0].
        ASSERT_EQ(s.files.size(), 1u);
        EXPECT_EQ(s.files[0].name, c.name);
        EXPECT_EQ(s.files[0].binary, c.binary);
        EXPECT_EQ(s.files[0].resolved, dir.path / c.name);
        EXPECT_EQ(s.files[0].exists, fs::exists(dir.path / c.name));
    }
}

TEST(CueSheet, TracksAndIndexes) {
    TempDir dir;
    // Tracks 01, 02, 00, 03 and 04 go in; 01, 02 and 04 come out. Number 00 is dropped although it
    // has an INDEX 01, and the INDEX 01 that follows the empty FILE line must not complete track
    // 03.
    CueSheet s = parse_text(dir,
                            "INDEX 01 00:00:00\n"  // before any FILE
                            "FILE \"a.bin\" BINARY\n"
                            "  TRACK 01 MODE2/2352\n"
                            "    TITLE \"Data file\"\n"  // mentions file, but is no FILE line
                            "    INDEX 01 00:00:00\n"
                            "    INDEX 01 00:00:05\n"  // track already has its INDEX 01
                            "  TRACK 02 AUDIO\n"
                            "    PREGAP 00:02:00\n"
                            "    INDEX 00 00:00:00\n"
                            "    INDEX 01 00:02:00\n"
                            "  TRACK 00 AUDIO\n"
                            "    INDEX 01 01:00:00\n"
                            "  TRACK 03 AUDIO\n"  // never reaches INDEX 01
                            "    INDEX 00 00:10:00\n"
                            "FILE \"\" BINARY\n"  // dropped, but ends track 03
                            "    INDEX 01 00:11:00\n"
                            "FILE \"b.bin\" BINARY\n"
                            "  TRACK 04 MODE1/2048\n"
                            "    INDEX 01 01:02:03\n");
    ASSERT_TRUE(s.ok);
    // The FILE line with the empty name takes no slot, so a.bin is file 0 and b.bin is file 1.
    ASSERT_EQ(s.files.size(), 2u);
    ASSERT_EQ(s.tracks.size(), 3u);
    EXPECT_EQ(s.tracks[0].number, 1);
    EXPECT_FALSE(s.tracks[0].audio);
    // The first INDEX 01 wins; taking the repeated line would give 5.
    EXPECT_EQ(s.tracks[0].index01, 0);
    EXPECT_FALSE(s.tracks[0].has_index00);
    EXPECT_EQ(s.tracks[1].number, 2);
    EXPECT_TRUE(s.tracks[1].audio);
    EXPECT_EQ(s.tracks[1].index00, 0);
    // Two seconds of 75 frames are 150. The PREGAP of two seconds is not added, which would give
    // 300.
    EXPECT_EQ(s.tracks[1].index01, 150);
    // The flag is needed because 0 is also a real position: here INDEX 00 is present and lies at
    // 0, while track 01 has none.
    EXPECT_TRUE(s.tracks[1].has_index00);
    EXPECT_EQ(s.tracks[1].file_index, 0u);
    EXPECT_EQ(s.tracks[2].number, 4);
    // 01:02:03 is one minute (60 x 75 = 4500 frames), two seconds (150) and 3 frames.
    EXPECT_EQ(s.tracks[2].index01, 4500 + 150 + 3);
    EXPECT_EQ(s.tracks[2].file_index, 1u);
    EXPECT_FALSE(s.usable());  // the files do not exist
    EXPECT_FALSE(s.has_non_binary_file());
}

TEST(CueSheet, SheetQueries) {
    TempDir dir;
    write_file(dir.path / "a.bin", "x");
    write_file(dir.path / "b.bin", "x");
    fs::create_directories(dir.path / "dir.bin");
    CueSheet s = parse_text(dir,
                            "FILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                            "FILE \"b.bin\" BINARY\n  TRACK 02 MODE2/2352\n    INDEX 01 00:00:00\n");
    EXPECT_TRUE(s.usable());
    // Track 01 in a.bin is audio, so the answer is the file of the MODE2 track, b.bin.
    EXPECT_EQ(s.data_file_index(), 1u);

    // Without any TRACK line the data file index falls back to 0, as checked below.
    s = parse_text(dir, "FILE \"a.bin\" BINARY\nFILE \"t.wav\" WAVE\n");
    EXPECT_TRUE(s.has_non_binary_file());
    EXPECT_FALSE(s.usable());
    EXPECT_EQ(s.data_file_index(), 0u);

    s = parse_text(dir, "FILE \"dir.bin\" BINARY\n");
    ASSERT_EQ(s.files.size(), 1u);
    EXPECT_FALSE(s.files[0].exists);  // a directory is not a track file

    // An empty sheet still counts as read: ok tells whether the sheet could be loaded, usable()
    // whether it describes a disc. The absent sheet below fails the first of these.
    s = parse_text(dir, "");
    EXPECT_TRUE(s.ok);
    EXPECT_FALSE(s.usable());
    EXPECT_FALSE(s.has_non_binary_file());

    s = parse_cue_sheet(dir.path / "absent.cue");
    EXPECT_FALSE(s.ok);
    EXPECT_TRUE(s.files.empty());
}

TEST(CueSheet, ResolvesFileNames) {
    TempDir dir;
    write_file(dir.path / "game.bin", "x");
    write_file(dir.path / "sub" / "track.bin", "x");
    // The result carries the spelling found on disk, not the one asked for.
    EXPECT_EQ(resolve_cue_relative_file(dir.path, "GAME.BIN"), dir.path / "game.bin");
    EXPECT_EQ(resolve_cue_relative_file(dir.path, "sub\\track.bin"), dir.path / "sub" / "track.bin");
    EXPECT_EQ(resolve_cue_relative_file(dir.path, "sub\\TRACK.BIN"), dir.path / "sub" / "track.bin");
    // A name without a match comes back joined to the directory, not as an empty path, and the
    // same holds when its folder is missing.
    EXPECT_EQ(resolve_cue_relative_file(dir.path, "missing.bin"), dir.path / "missing.bin");
    EXPECT_EQ(resolve_cue_relative_file(dir.path, "nodir/missing.bin"), dir.path / "nodir" / "missing.bin");
    const fs::path abs = dir.path / "game.bin";
    // An absolute name ignores the base directory, which need not exist.
    EXPECT_EQ(resolve_cue_relative_file("/elsewhere", abs.string()), abs);

    CueSheet s = parse_text(dir, "FILE \"GAME.BIN\" BINARY\n");
    ASSERT_EQ(s.files.size(), 1u);
    EXPECT_TRUE(s.files[0].exists);
    // The name keeps the sheet's spelling; the match on disk shows in exists and resolved.
    EXPECT_EQ(s.files[0].name, "GAME.BIN");
}

TEST(CueSheet, ExtensionTest) {
    struct Case {
        const char* path;
        const char* ext;
        bool expect;
    } cases[] = {
        {"game.CUE", ".cue", true},  {"dir/game.cue", ".CUE", true}, {"game.cue.bak", ".cue", false},
        {"game", "", true},          {"game", ".cue", false},        {"game.cu", ".cue", false},
        {"game.bin", ".bin", true},  {".cue", ".cue", false},  // a dot file has no extension
    };
    // Only the part from the last dot counts, so game.cue.bak does not match .cue, and an empty
    // extension matches a name that has none.
    for (const Case& c : cases)
        EXPECT_EQ(path_has_extension_ci(c.path, c.ext), c.expect) << c.path << " " << c.ext;
}

}  // namespace

namespace {

// A disc has at most 99 tracks: FILE lines and tracks past the 99th are
// dropped, and so are the tracks of a dropped FILE. The sheet is the one that
// once took 11 seconds: 1 MiB of FILE lines naming files that are missing
// from a directory of many files, each line listing the directory again.
TEST(CueSheet, OversizedSheetKeepsWhatADiscCanHold) {
    TempDir dir;
    // Fill the directory so that listing it for each missing name would be costly.
    for (int i = 0; i < 300; i++) write_file(dir.path / ("other" + std::to_string(i) + ".dat"), "x");
    write_file(dir.path / "Track.bin", "x");
    std::string text;
    for (int i = 0; text.size() < (1u << 20); i++) {
        text += "FILE \"missing" + std::to_string(i) + ".bin\" BINARY\n";
        // The modulo keeps each number within 1 to 99, so the surplus tracks are dropped for their
        // count and not for a bad number.
        text += "  TRACK " + std::to_string(i % 99 + 1) + " AUDIO\n    INDEX 01 00:00:00\n";
    }
    CueSheet s = parse_text(dir, text);
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(s.files.size(), 99u);
    EXPECT_EQ(s.tracks.size(), 99u);
    // The first 99 files are kept, missing0 to missing98, and the last track kept points to the
    // last of them.
    EXPECT_EQ(s.files.back().name, "missing98.bin");
    EXPECT_EQ(s.tracks.back().file_index, 98u);

    // Tracks past the 99th are dropped even under one FILE line; the file
    // name is still matched ignoring case.
    std::string one = "FILE \"TRACK.BIN\" BINARY\n";
    for (int i = 1; i <= 150; i++) one += "  TRACK " + std::to_string(i) + " AUDIO\n    INDEX 01 00:00:00\n";
    s = parse_text(dir, one);
    ASSERT_EQ(s.files.size(), 1u);
    EXPECT_EQ(s.files[0].resolved, dir.path / "Track.bin");
    EXPECT_EQ(s.tracks.size(), 99u);
    EXPECT_EQ(s.tracks.back().number, 99);
}

// Positions past what a CD addresses (99:59:74) are malformed lines.
TEST(CueSheet, IndexPastTheDiscIsMalformed) {
    TempDir dir;
    CueSheet s = parse_text(dir,
                            "FILE \"a.bin\" BINARY\n"
                            "  TRACK 01 MODE2/2352\n    INDEX 01 99:59:74\n"
                            "  TRACK 02 AUDIO\n    INDEX 01 100:00:00\n"
                            "  TRACK 03 AUDIO\n    INDEX 01 400000:00:00\n");
    // 99:59:74 is frame 449,999, the last one accepted. Tracks 02 and 03 lose their malformed
    // INDEX 01 and so disappear, as a track without one does.
    ASSERT_EQ(s.tracks.size(), 1u);
    EXPECT_EQ(s.tracks[0].index01, 99 * 4500 + 59 * 75 + 74);
}

}  // namespace
