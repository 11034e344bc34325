/*
 * Checks which file is mounted when a user picks a disc image or a cue sheet, by laying out small
 * files in a temporary directory and comparing the returned resolution field by field. A picked
 * image moves up to a usable cue that names it, a picked cue that cannot be used moves down to an
 * image or stays put, and other paths come back as they were given. The payload files hold a
 * single byte, so the expected results rest on file names, existence and cue text rather than on
 * disc contents.
 */
#include <gtest/gtest.h>

#include "runtime/disc/disc_path.h"
#include "disc_fixture.h"

using namespace disc_test;
using namespace QuorvaneV4;

namespace {

// The literal 0 before the number gives the two-digit form for 1 to 9 only; passing 10 would
// produce "TRACK 010".
std::string track_block(int n, bool audio) {
    return std::string("  TRACK 0") + std::to_string(n) + (audio ? " AUDIO\n" : " MODE2/2352\n") +
           "    INDEX 01 00:00:00\n";
}
// The quotes keep names with spaces, such as "game (Track 2).bin", together as one file name in
// the sheet.
std::string file_line(const std::string& name, const char* type = "BINARY") {
    return "FILE \"" + name + "\" " + type + "\n";
}

class DiscPath : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object per test, so each test starts with its own directory
    // and cannot pick up another test's cue sheets.
    TempDir dir;
    fs::path at(const std::string& name) { return dir.path / name; }
    void file(const std::string& name, const std::string& content = "x") { write_file(at(name), content); }
};

TEST_F(DiscPath, BareImageRedirectsToItsCue) {
    file("game.bin");
    file("game (Track 2).bin");
    file("game (Track 3).bin");
    file("game.cue", file_line("game.bin") + track_block(1, false) + file_line("game (Track 2).bin") +
                         track_block(2, true) + file_line("game (Track 3).bin") + track_block(3, true));
    DiscPathResolution r = resolve_disc_path(at("game.bin"));
    // The path the user picked, the path to mount and the file of the data track are kept apart:
    // here they are the bin, the cue and the bin again.
    EXPECT_EQ(r.requested, at("game.bin"));
    EXPECT_EQ(r.mount, at("game.cue"));
    EXPECT_EQ(r.data_track, at("game.bin"));
    EXPECT_TRUE(r.used_cue);
    EXPECT_TRUE(r.redirected_to_cue);
    EXPECT_FALSE(r.fell_back_from_cue);
    EXPECT_EQ(r.note,
              "Mounting \"game.cue\" instead of \"game.bin\" so the disc's 3 tracks (including CD audio) are "
              "available.");
    EXPECT_EQ(find_owning_cue(at("game.bin")), at("game.cue"));

    // The cue itself is usable: mounted as chosen, no note.
    r = resolve_disc_path(at("game.cue"));
    EXPECT_EQ(r.mount, at("game.cue"));
    EXPECT_EQ(r.data_track, at("game.bin"));
    EXPECT_TRUE(r.used_cue);
    // Using a cue and being redirected to one are separate flags; picking the cue directly sets
    // just the first.
    EXPECT_FALSE(r.redirected_to_cue);
    EXPECT_EQ(r.note, "");
}

TEST_F(DiscPath, OneTrackCueAndExtensionCase) {
    file("solo.BIN");
    file("solo.cue", file_line("solo.BIN") + track_block(1, false));
    DiscPathResolution r = resolve_disc_path(at("solo.BIN"));
    EXPECT_EQ(r.mount, at("solo.cue"));
    EXPECT_TRUE(r.used_cue);
    EXPECT_TRUE(r.redirected_to_cue);
    // The redirect still happens, but the note stays empty: a single data track means there are no
    // extra tracks to tell the user about.
    EXPECT_EQ(r.note, "");
}

TEST_F(DiscPath, AnotherCueInTheDirectoryOwnsTheImage) {
    file("game.bin");
    file("other.bin");
    // The cue with the matching stem names a different file, so ownership has to come from the
    // FILE entries, and the search must go on to disc.cue.
    file("game.cue", file_line("other.bin") + track_block(1, false));
    file("disc.cue", file_line("game.bin") + track_block(1, false));
    DiscPathResolution r = resolve_disc_path(at("game.bin"));
    EXPECT_EQ(r.mount, at("disc.cue"));
    EXPECT_TRUE(r.redirected_to_cue);
    // A cue that is not usable owns nothing.
    file("broken.bin");
    // One of the two named files, gone.bin, is not created, and that is enough to disqualify the
    // sheet even though broken.bin itself exists.
    file("broken.cue", file_line("broken.bin") + file_line("gone.bin"));
    r = resolve_disc_path(at("broken.bin"));
    EXPECT_EQ(r.mount, at("broken.bin"));
    EXPECT_FALSE(r.used_cue);
    EXPECT_TRUE(find_owning_cue(at("broken.bin")).empty());
}

TEST_F(DiscPath, UnusableCueFallsBack) {
    // The rows go from the best fallback to none: the first BINARY file that exists, even if it is
    // a later track (b.bin), then a sibling sharing the cue's stem, then the cue itself with a
    // note giving the reason. Among siblings, game.iso is preferred to game.car, and game.IMG is
    // found despite its upper-case extension while Game.bin, whose stem differs in case, is passed
    // over.
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        std::string cue;
        const char* mount;  // relative to the directory
        std::string note;
    } cases[] = {
        {"wave audio, data track present",
         {{"game.bin", "x"}},
         file_line("game.bin") + track_block(1, false) + file_line("t2.wav", "WAVE") + track_block(2, true),
         "game.bin",
         "The cue sheet \"game.cue\" does not resolve to a usable BINARY payload; falling back to "
         "\"game.bin\". CD audio tracks described by the cue will not be available."},
        {"first binary file that exists",
         {{"b.bin", "x"}},
         file_line("a.bin") + track_block(1, false) + file_line("b.bin") + track_block(2, true),
         "b.bin",
         "The cue sheet \"game.cue\" does not resolve to a usable BINARY payload; falling back to "
         "\"b.bin\". CD audio tracks described by the cue will not be available."},
        {"sibling by extension search",
         {{"game.iso", "x"}, {"game.car", "x"}},
         file_line("missing.bin") + track_block(1, false),
         "game.iso",
         "The cue sheet \"game.cue\" does not resolve to a usable BINARY payload; falling back to "
         "\"game.iso\". CD audio tracks described by the cue will not be available."},
        {"sibling by directory search",
         {{"game.IMG", "x"}, {"Game.bin", "x"}},
         file_line("missing.bin") + track_block(1, false),
         "game.IMG",
         "The cue sheet \"game.cue\" does not resolve to a usable BINARY payload; falling back to "
         "\"game.IMG\". CD audio tracks described by the cue will not be available."},
        {"all files missing",
         {},
         file_line("a.bin") + track_block(1, false) + file_line("b b.bin") + track_block(2, true),
         "game.cue",
         "The cue sheet \"game.cue\" references files that are not next to it: \"a.bin\", \"b b.bin\"."},
        {"non-binary payload only",
         {{"t1.wav", "x"}},
         file_line("t1.wav", "WAVE") + track_block(1, true),
         "game.cue",
         "The cue sheet \"game.cue\" references a non-BINARY track payload (WAVE/MP3), which has no fixed "
         "sector geometry and cannot be mounted."},
        {"empty cue", {}, "", "game.cue", "The cue sheet \"game.cue\" names no FILE."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A separate directory per row keeps files of earlier rows from being found as siblings of
        // this row's game.cue.
        TempDir d;
        for (const auto& f : c.files) write_file(d.path / f.first, f.second);
        write_file(d.path / "game.cue", c.cue);
        DiscPathResolution r = resolve_disc_path(d.path / "game.cue");
        EXPECT_EQ(r.mount, d.path / c.mount);
        EXPECT_EQ(r.data_track, d.path / c.mount);
        // The expected flag is derived from the row: staying on game.cue means that nothing was
        // found to fall back to.
        EXPECT_EQ(r.fell_back_from_cue, std::string(c.mount) != "game.cue");
        EXPECT_FALSE(r.used_cue);
        EXPECT_FALSE(r.redirected_to_cue);
        EXPECT_EQ(r.note, c.note);
    }
    // With no sheet to read and no sibling image in the directory, the path is handed back
    // unchanged with its own note.
    DiscPathResolution r = resolve_disc_path(at("absent.cue"));
    EXPECT_EQ(r.mount, at("absent.cue"));
    EXPECT_EQ(r.note, "The cue sheet \"absent.cue\" could not be read.");
}

TEST_F(DiscPath, OtherPathsResolveToThemselves) {
    file("game.chd");
    file("game.zip");
    // Naming the chd in a valid sheet shows that a chd is mounted directly, without a search for
    // an owning cue.
    file("game.cue", file_line("game.chd") + track_block(1, false));  // would own the chd if asked
    for (const char* name : {"game.chd", "game.zip", "missing.iso", "noext"}) {
        SCOPED_TRACE(name);
        DiscPathResolution r = resolve_disc_path(at(name));
        EXPECT_EQ(r.requested, at(name));
        EXPECT_EQ(r.mount, at(name));
        EXPECT_EQ(r.data_track, at(name));
        EXPECT_FALSE(r.used_cue || r.redirected_to_cue || r.fell_back_from_cue);
        EXPECT_EQ(r.note, "");
    }
    // An empty path has to stay empty; making it absolute would turn it into the current
    // directory.
    EXPECT_TRUE(resolve_disc_path("").mount.empty());
    EXPECT_EQ(absolute_or_self("rel.bin"), fs::current_path() / "rel.bin");
    EXPECT_TRUE(same_file_path(at("game.zip"), dir.path / "." / "game.zip"));
    // Directory "a" is not created either, so the ".." has to be cancelled in the path text,
    // without help from the file system.
    EXPECT_TRUE(same_file_path(at("a/../none.bin"), at("none.bin")));  // neither exists: lexical
    EXPECT_FALSE(same_file_path(at("game.zip"), at("game.chd")));
}

}  // namespace
