// settings.toml: the tolerant reader, the writer's exact text, the round
// trip (quoting included) and the atomic replacement of the file.
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "config_fixture.h"

namespace {

using QuorvaneV4::load_user_settings;
using QuorvaneV4::save_user_settings;
using QuorvaneV4::UserSettings;

// GoogleTest builds a new fixture for each test, so each one works in its own TempDir and no saved
// file leaks into the next test.
struct Settings : testing::Test {
    TempDir dir;
    // Goes through a real file because the loader takes a path, not text. The case tables call
    // this in a loop and rely on the file holding only the latest text.
    UserSettings read(const std::string& text) {
        write_text(dir / "settings.toml", text);
        return load_user_settings(dir / "settings.toml");
    }
};

// Binary mode keeps line ends as they were written, which the exact-text comparisons need. A file
// that cannot be opened yields an empty string instead of an error, so the tests assert that the
// save succeeded before they search the result.
std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST_F(Settings, MissingEmptyPathAndBrokenFiles) {
    // An empty path and a name that does not exist both count as "no settings yet": no error flag
    // is raised and the fields hold their defaults. The has_ flags tell a value found in the file
    // from a default, so they have to stay false here.
    for (const fs::path& p : {fs::path(), dir / "none.toml"}) {
        const UserSettings s = load_user_settings(p);
        EXPECT_FALSE(s.syntax_error);
        EXPECT_FALSE(s.has_renderer || s.has_bios_path || s.has_pad_device[0]);
        EXPECT_EQ(s.pad_device[0], "keyboard");
        EXPECT_EQ(s.pad_device[1], "none");
        EXPECT_EQ(s.window_width, 1280);
        EXPECT_EQ(s.frequency, 44100);
    }
    // The section header lacks its closing bracket. The renderer line after it would be fine by
    // itself, but nothing is taken from a file that does not parse. The file was read, though, so
    // only syntax_error is set and not unreadable.
    const UserSettings broken = read("[video\nrenderer = \"software\"\n");
    EXPECT_TRUE(broken.syntax_error);
    EXPECT_FALSE(broken.unreadable);
    EXPECT_FALSE(broken.has_renderer);
    // A file that cannot be read is ignored too, and says why.
    fs::create_directories(dir / "folder.toml");
    // A directory exists at the path but has no text to give. Both flags are set, so a caller that
    // tests only syntax_error still knows that the settings were set aside.
    const UserSettings folder = load_user_settings(dir / "folder.toml");
    EXPECT_TRUE(folder.syntax_error);
    EXPECT_TRUE(folder.unreadable);
    // A section that is not a table reads like an absent one.
    const UserSettings odd = read("video = 1\n[audio]\nspu_hq = true\n");
    // An integer named video is valid TOML of the wrong type, so only that section is lost and
    // [audio] still loads.
    EXPECT_FALSE(odd.syntax_error);
    EXPECT_TRUE(odd.has_spu_hq);
}

// Each key with what it accepts, maps, clamps or ignores.
TEST_F(Settings, VideoKeys) {
    // Each line is loaded alone under [video], so the fields it does not name hold defaults.
    // Out-of-range values are treated key by key: scanline_strength 2.5 is clamped to 1.0,
    // rewind_depth 75 becomes 50 and 1000 becomes 200, while window_width 600 is ignored. Types
    // matter as well: scanline_strength = 1 is an integer and is ignored, and fullscreen = 7
    // counts as set but gives 0.
    const struct {
        const char* line;
        // The check gets the whole UserSettings so that it can test flag and value together. For
        // "5:4" the flag must be off and aspect_num must still be the default 4, which shows that
        // a refused ratio does not leave half of itself behind.
        std::function<bool(const UserSettings&)> check;
    } cases[] = {
        {"renderer = \"software\"", [](auto& s) { return s.has_renderer && s.renderer == 0; }},
        {"renderer = \"OpenGL\"", [](auto& s) { return !s.has_renderer; }},
        {"supersampling = 5", [](auto& s) { return !s.has_supersampling; }},
        {"window_width = 600", [](auto& s) { return !s.has_window_width; }},
        {"window_width = 3840", [](auto& s) { return s.has_window_width && s.window_width == 3840; }},
        {"scanline_strength = 2.5", [](auto& s) { return s.has_scanline_strength && s.scanline_strength == 1.0; }},
        {"scanline_strength = 1", [](auto& s) { return !s.has_scanline_strength; }},
        {"fullscreen = true", [](auto& s) { return s.has_fullscreen && s.fullscreen == 1; }},
        {"fullscreen = 7", [](auto& s) { return s.has_fullscreen && s.fullscreen == 0; }},
        {"fullscreen = \"yes\"", [](auto& s) { return !s.has_fullscreen; }},
        {"vsync = \"adaptive\"", [](auto& s) { return s.has_vsync && s.vsync == -1; }},
        {"rewind_depth = 75", [](auto& s) { return s.rewind_depth == 50; }},
        {"rewind_depth = 175", [](auto& s) { return s.rewind_depth == 150; }},
        {"rewind_depth = 1000", [](auto& s) { return s.rewind_depth == 200; }},
        {"rewind_interval = 10", [](auto& s) { return s.rewind_interval == 8; }},
        {"rewind_interval = 3", [](auto& s) { return s.rewind_interval == 4; }},
        {"frame_interpolation_fps = 60", [](auto& s) { return !s.has_frame_interpolation_fps; }},
        {"frame_interpolation_fps = 120", [](auto& s) { return s.frame_interpolation_fps == 120; }},
        {"aspect_ratio = \"16:9\"", [](auto& s) { return s.has_aspect && s.aspect_num == 16 && s.aspect_den == 9; }},
        {"aspect_ratio = \"5:4\"", [](auto& s) { return !s.has_aspect && s.aspect_num == 4; }},
        {"turbo_loads = true", [](auto& s) { return s.has_turbo_loads && s.turbo_loads; }},
        {"antialiasing = 0", [](auto& s) { return !s.has_antialiasing; }},
    };
    for (const auto& c : cases) EXPECT_TRUE(c.check(read(std::string("[video]\n") + c.line + "\n"))) << c.line;
}

TEST_F(Settings, OtherSections) {
    // These texts carry their own section header. Several cases show one key acting on another:
    // p1_analog = false gives mode 2, but p1_mode = "hybrid" beside it wins and gives 1. Turning
    // enable2 off leaves enable1 at its default of true.
    const struct {
        const char* text;
        std::function<bool(const UserSettings&)> check;
    } cases[] = {
        {"[audio]\nfrequency = 22050", [](auto& s) { return !s.has_frequency; }},
        {"[audio]\nfrequency = 48000", [](auto& s) { return s.frequency == 48000; }},
        {"[hotkeys]\nrewind_pad = 2098152", [](auto& s) { return !s.has_rewind_pad; }},
        {"[hotkeys]\nsave_state_menu_pad = 0", [](auto& s) { return s.has_save_state_menu_pad; }},
        {"[netplay]\nplayer_name = \"\"", [](auto& s) { return !s.has_player_name; }},
        {"[bios]\npath = \"bios/x.bin\"", [](auto& s) { return s.bios_path == "bios/x.bin"; }},
        {"[disc]\nselected = 0", [](auto& s) { return s.has_disc_selected && s.disc_selected == 1; }},
        {"[memcard]\nenable2 = false", [](auto& s) { return s.has_enable2 && !s.enable2 && s.enable1; }},
        {"[velmora_timing]\nmode = \"EASY\"", [](auto& s) { return s.timing_mode == "easy"; }},
        {"[velmora_timing]\nmode = \"fast\"", [](auto& s) { return !s.has_timing_mode; }},
        {"[velmora_timing]\nextra_late = 61", [](auto& s) { return !s.has_extra_late; }},
        {"[controller]\np1_analog = false", [](auto& s) { return s.has_pad_mode[0] && s.pad_mode[0] == 2; }},
        {"[controller]\np1_analog = false\np1_mode = \"hybrid\"", [](auto& s) { return s.pad_mode[0] == 1; }},
        {"[controller]\np3_mode = \"Digital\"", [](auto& s) { return s.pad_mode[2] == 2 && !s.has_pad_mode[0]; }},
        {"[controller]\ndeadzone = 5000",
         [](auto& s) { return s.pad_deadzone[0] == 5000 && s.pad_deadzone[4] == 5000 && !s.has_pad_deadzone[0]; }},
        {"[controller]\ndeadzone = 5000\np2_deadzone = 100",
         [](auto& s) { return s.pad_deadzone[0] == 5000 && s.pad_deadzone[1] == 100; }},
        {"[controller]\np5_device = \"03000000-guid\"", [](auto& s) { return s.pad_device[4] == "03000000-guid"; }},
    };
    // The shared deadzone is the least obvious case. With deadzone = 5000 alone, slots 0 and 4
    // both hold 5000 while has_pad_deadzone[0] stays false, since no player key was given. Adding
    // p2_deadzone = 100 changes slot 1 and leaves slot 0 at 5000.
    for (const auto& c : cases) EXPECT_TRUE(c.check(read(std::string(c.text) + "\n"))) << c.text;
}

TEST_F(Settings, DefaultsWriteOnlyTheTwoAlwaysPresentSections) {
    ASSERT_TRUE(save_user_settings(dir / "settings.toml", UserSettings{}));
    // The whole text is compared, so the header comment, the blank lines and the section order are
    // fixed too. Defaults are not spelled out as keys: a value reaches the file only when its has_
    // flag is set.
    EXPECT_EQ(read_text(dir / "settings.toml"),
              "# quorvane user settings - written by the launcher. Safe to hand-edit.\n"
              "# Overrides the bundled game.toml; the command line overrides this file.\n\n[video]\n\n[audio]\n");
}

TEST_F(Settings, WrittenTextAndRoundTrip) {
    UserSettings s;
    s.has_renderer = true, s.renderer = 2;
    s.has_scanline_strength = true, s.scanline_strength = 1.0;
    // Zero is a real choice here, written as "immediate". The writer must go by has_vsync and not
    // by whether the number is nonzero.
    s.has_vsync = true, s.vsync = 0;
    s.has_aspect = true, s.aspect_num = 21, s.aspect_den = 9;
    s.has_frequency = true, s.frequency = 32040;
    s.has_player_name = true, s.player_name = "Q \"the\" \\ name\t\x01";
    s.has_bios_path = true, s.bios_path = "/bios/a\"b.bin";
    s.has_disc_selected = true, s.disc_selected = 2;
    s.has_pad_mode[1] = true, s.pad_mode[1] = 2;
    // Player 1's own deadzone and the shared one are set to different values on purpose. The file
    // gets deadzone = 100, so player 1's value replaces the 200 set on the next line.
    s.has_pad_deadzone[0] = true, s.pad_deadzone[0] = 100;
    s.has_deadzone = true, s.deadzone = 200;
    s.has_turbo_loads = true, s.turbo_loads = true;
    s.has_timing_mode = true, s.timing_mode = "easy";
    // The sub directory does not exist yet, so the save has to create it before it can write.
    ASSERT_TRUE(save_user_settings(dir / "sub/settings.toml", s));
    const std::string text = read_text(dir / "sub/settings.toml");
    // Each fragment starts at its section header, which ties the keys to that section and fixes
    // their order and padding. The order of the sections is checked only where one fragment spans
    // two of them, as with [video] and [audio].
    for (const char* line :
         {"\n[video]\nrenderer          = \"vulkan\"\nscanline_strength = 1.0\nvsync             = \"immediate\"\n"
          "aspect_ratio      = \"21:9\"\n\n[audio]\nfrequency = 32040\n",
          "\n[netplay]\nplayer_name = \"Q \\\"the\\\" \\\\ name\\t\\u0001\"\n",
          "\n[bios]\npath = \"/bios/a\\\"b.bin\"\n", "\n[disc]\nselected = 2\n",
          "\n[controller]\np1_deadzone = 100\np2_mode   = \"digital\"\ndeadzone  = 100\n",
          "\n[velmora_timing]\nmode = \"easy\"\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n---\n" << text;
    // turbo_loads was set to true and the reader accepts the key, but the writer leaves it out.
    // That is why has_turbo_loads is false after the reload below.
    EXPECT_EQ(text.find("turbo"), std::string::npos);

    const UserSettings r = load_user_settings(dir / "sub/settings.toml");
    EXPECT_FALSE(r.syntax_error);
    EXPECT_EQ(r.renderer, 2);
    EXPECT_EQ(r.scanline_strength, 1.0);
    EXPECT_EQ(r.vsync, 0);
    EXPECT_EQ(r.aspect_num, 21);
    // Compares against the original string, so escaping and unescaping must cancel out exactly,
    // the tab and the 0x01 byte included.
    EXPECT_EQ(r.player_name, s.player_name);
    EXPECT_EQ(r.bios_path, s.bios_path);
    EXPECT_EQ(r.pad_mode[1], 2);
    EXPECT_EQ(r.pad_deadzone[0], 100);
    EXPECT_EQ(r.pad_deadzone[1], 100);  // the shared value, written as player 1's
    EXPECT_FALSE(r.has_turbo_loads);
    // A strength of 0 reads back as a float too.
    s.scanline_strength = 0.0;
    ASSERT_TRUE(save_user_settings(dir / "settings.toml", s));
    const UserSettings z = load_user_settings(dir / "settings.toml");
    // The flag shows that the key was really taken from the file. Had the writer printed a plain
    // 0, the reader would have skipped it as an integer, just as it skips scanline_strength = 1.
    EXPECT_TRUE(z.has_scanline_strength);
    EXPECT_EQ(z.scanline_strength, 0.0);
}

// A path whose name is not UTF-8 (Linux allows any bytes) cannot be TOML
// text: it is left out and named, and the rest of the file is written and
// reads back, so the next start does not set the whole file aside.
TEST_F(Settings, PathsThatAreNotUtf8AreLeftOut) {
    UserSettings s;
    s.has_renderer = true, s.renderer = 1;
    // 0xE9 is é in Latin-1. In UTF-8 it opens a three-byte sequence, and the slash after it cannot
    // continue one.
    s.has_disc_path = true, s.disc_path = "/games/caf\xE9/disc.cue";
    // Shares its section with the bad path, to show that one key is dropped and not all of [disc].
    // memcard_dir plays the same part next to card1.
    s.has_disc_selected = true, s.disc_selected = 2;
    s.has_bios_path = true, s.bios_path = "/bios/\xC3\xA9t\xC3\xA9.bin";  // UTF-8: kept
    s.has_card1 = true, s.card1 = "/cards/\xFF\xFE.mcd";
    s.has_memcard_dir = true, s.memcard_dir = "/cards";
    testing::internal::CaptureStderr();
    // Leaving out a key does not make the save fail: it returns true and reports the loss on
    // stderr only.
    ASSERT_TRUE(save_user_settings(dir / "settings.toml", s));
    const std::string err = testing::internal::GetCapturedStderr();
    // Comparing all of stderr also proves that the valid UTF-8 bios path causes no message. The
    // bad bytes are printed as \xE9, \xFF and \xFE, so the message itself stays plain text.
    EXPECT_EQ(err,
              "quorvane: [disc] path is not UTF-8 text and is not saved: /games/caf\\xE9/disc.cue\n"
              "quorvane: [memcard] card1 is not UTF-8 text and is not saved: /cards/\\xFF\\xFE.mcd\n");

    const UserSettings r = load_user_settings(dir / "settings.toml");
    EXPECT_FALSE(r.syntax_error) << r.error;
    EXPECT_FALSE(r.has_disc_path);
    EXPECT_FALSE(r.has_card1);
    EXPECT_EQ(r.disc_selected, 2);
    EXPECT_EQ(r.bios_path, s.bios_path);
    EXPECT_EQ(r.memcard_dir, fs::path("/cards"));
    EXPECT_EQ(r.renderer, 1);
}

// Texts are checked as paths are: each one that is not UTF-8 is left out
// and named, and the file still reads back whole.
TEST_F(Settings, TextsThatAreNotUtf8AreLeftOut) {
    UserSettings s;
    s.has_player_name = true, s.player_name = std::string(62, 'a') + "\xC3";  // a character cut in two
    s.has_lobby_url = true, s.lobby_url = "https://lobby.example/";
    // Only the device name is bad; the mode of the same pad on the next line must survive.
    s.has_pad_device[0] = true, s.pad_device[0] = "pad\xFF";
    s.has_pad_mode[0] = true, s.pad_mode[0] = 2;
    s.has_pad_device[2] = true, s.pad_device[2] = "keyboard";
    s.has_language = true, s.language = "fr\x80";
    // The literal is split because a hex escape takes in as many hex digits as follow, and the a
    // of "asy" is one.
    s.has_timing_mode = true, s.timing_mode = "\xE9" "asy";
    s.has_extra_early = true, s.extra_early = 7;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(save_user_settings(dir / "settings.toml", s));
    // The messages come in the order of the sections in the file. Pads are numbered from 1 there,
    // so index 0 is reported as p1_device.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "quorvane: [netplay] player_name is not UTF-8 text and is not saved: " + std::string(62, 'a') +
                  "\\xC3\n"
                  "quorvane: [controller] p1_device is not UTF-8 text and is not saved: pad\\xFF\n"
                  "quorvane: [localization] language is not UTF-8 text and is not saved: fr\\x80\n"
                  "quorvane: [velmora_timing] mode is not UTF-8 text and is not saved: \\xE9asy\n");

    const UserSettings r = load_user_settings(dir / "settings.toml");
    EXPECT_FALSE(r.syntax_error) << r.error;
    EXPECT_FALSE(r.has_player_name);
    EXPECT_EQ(r.lobby_url, s.lobby_url);
    EXPECT_FALSE(r.has_pad_device[0]);
    EXPECT_EQ(r.pad_mode[0], 2);
    EXPECT_EQ(r.pad_device[2], "keyboard");
    EXPECT_FALSE(r.has_language);
    EXPECT_FALSE(r.has_timing_mode);
    EXPECT_EQ(r.extra_early, 7);

    // Nothing else set in their sections: the sections are not written.
    s.has_lobby_url = s.has_extra_early = false;
    // The bad texts are still set in s, so this save warns again. The output is captured only to
    // keep it out of the test log and is then dropped.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(save_user_settings(dir / "settings.toml", s));
    testing::internal::GetCapturedStderr();
    const std::string text = read_text(dir / "settings.toml");
    // Each of these sections now has nothing but a text that cannot be saved, so not even a bare
    // header may appear. Only [video] and [audio] are written when empty.
    for (const char* section : {"[netplay]", "[localization]", "[velmora_timing]"})
        EXPECT_EQ(text.find(section), std::string::npos) << section << "\n" << text;
}

// The file is replaced whole: its mode is kept, and a write that cannot
// happen leaves the old file as it was.
TEST_F(Settings, ReplacedAtomically) {
    // "old" is not valid TOML, yet the save succeeds: a file that can be read but not parsed may
    // be replaced, unlike the unreadable ones in the next test.
    write_text(dir / "settings.toml", "old");
    // A new file made under the common umask of 022 would get 0644, so finding 0600 afterwards
    // means the mode was carried over.
    chmod((dir / "settings.toml").c_str(), 0600);
    ASSERT_TRUE(save_user_settings(dir / "settings.toml", UserSettings{}));
    struct stat st;
    ASSERT_EQ(stat((dir / "settings.toml").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The target is a directory: the rename fails, nothing is left behind.
    fs::create_directories(dir / "taken.toml/inside");
    EXPECT_FALSE(save_user_settings(dir / "taken.toml", UserSettings{}));
    size_t entries = 0;
    // rfind with position 0 matches only at the start of the name, so this counts the names that
    // begin with "taken". The directory itself makes one; a leftover temporary file named after
    // the target would make two.
    for (const auto& e : fs::directory_iterator(dir.path)) entries += e.path().filename().string().rfind("taken", 0) == 0;
    EXPECT_EQ(entries, 1u);
    EXPECT_TRUE(fs::exists(dir / "taken.toml/inside"));
}

// A settings.toml that is there but could not be read gave this run only
// defaults: saving them (PLAY, a relaunch) must not wipe what the user set.
TEST_F(Settings, AFileThatCannotBeReadIsNotReplaced) {
    // A plain open of a FIFO for reading waits until something writes to it. Nothing does here, so
    // the save has to refuse without blocking.
    const fs::path fifo = dir / "fifo.toml";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string error;
    EXPECT_FALSE(save_user_settings(fifo, UserSettings{}, &error));
    EXPECT_TRUE(fs::is_fifo(fifo));
    // Only the start of the message is fixed, as the reason after the colon is left open.
    EXPECT_EQ(error.rfind(fifo.string() + ": cannot read, so it is not replaced: ", 0), 0u) << error;
    if (geteuid() != 0) {  // root reads a file whatever its mode
        const fs::path locked = dir / "locked.toml";
        write_text(locked, "[video]\nrenderer = \"software\"\n");
        // With mode 0 the file cannot be read, but its directory is still writable, so a rename
        // over it would work. The refusal therefore has to come from the failed read.
        chmod(locked.c_str(), 0);
        EXPECT_FALSE(save_user_settings(locked, UserSettings{}));
        // Must come before read_text, which would otherwise return an empty string for the locked
        // file.
        chmod(locked.c_str(), 0600);
        EXPECT_EQ(read_text(locked), "[video]\nrenderer = \"software\"\n");
    }
    // A missing file is simply written; a link to a missing file is not
    // replaced (the settings live wherever it meant to lead).
    fs::create_symlink(dir / "gone.toml", dir / "link.toml");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(save_user_settings(dir / "link.toml", UserSettings{}, &error));
    testing::internal::GetCapturedStderr();
    // The same string held the FIFO message before, so an exact match also shows that each failure
    // replaces the text instead of adding to it.
    EXPECT_EQ(error, (dir / "link.toml").string() + ": cannot write: The link's target does not exist");
    // The link must neither be replaced by a regular file nor be followed to create its target,
    // hence the check on gone.toml as well.
    EXPECT_EQ(fs::read_symlink(dir / "link.toml"), dir / "gone.toml");
    EXPECT_FALSE(fs::exists(dir / "gone.toml"));
    EXPECT_TRUE(save_user_settings(dir / "new.toml", UserSettings{}));
}

// The second argument is what comes back for text that names no mode; 7 is no mode, so it stands
// out. Letter case does not matter. The two directions are not exact inverses: "analog" reads as 1
// like "hybrid", while 0 is the number written as "analog".
TEST(PadModeTexts, SettingsForm) {
    EXPECT_EQ(QuorvaneV4::pad_mode_from_settings_string("Hybrid", 7), 1);
    EXPECT_EQ(QuorvaneV4::pad_mode_from_settings_string("ANALOG", 7), 1);
    EXPECT_EQ(QuorvaneV4::pad_mode_from_settings_string("digital", 7), 2);
    EXPECT_EQ(QuorvaneV4::pad_mode_from_settings_string("", 7), 7);
    EXPECT_STREQ(QuorvaneV4::pad_mode_to_string(2), "digital");
    EXPECT_STREQ(QuorvaneV4::pad_mode_to_string(0), "analog");
}

}  // namespace
