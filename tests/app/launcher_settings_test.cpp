// The user settings through the launcher: the settings block start-up fills,
// and what "Play" writes back (settings.toml, sidecars, process values).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/config_apply_cpp.h"
#include "app/launcher_settings_cpp.h"
#include "app/netplay_glue.h"
#include "app_fixture.h"
#include "present/audio_pump.h"
#include "present/host_frontend.h"
#include "present/sw_present.h"
#include "runtime/input/sio.h"

namespace {

using QuorvaneV4::UserSettings;

// The label's literal is split after \xA7 because a hex escape takes in every hex digit that
// follows, and the "a" of "ais" is one. The disc paths are relative to game.toml.
const std::string kGame =
    "[game]\nname = \"G\"\nid = \"SLUS-00001\"\nexe = \"G.EXE\"\nload_address = \"80010000\"\ntext_size = \"80000\"\n"
    "discs = [\"d/disc1.cue\", \"d/disc2.cue\"]\n"
    "[localization]\nlanguages = [{code = \"en\", label = \"English\"}, {code = \"fr\", label = \"Fran\xC3\xA7" "ais\"}]\n"
    "[recompiler]\nseeds = \"s\"\n";

// Carries settings through the whole circle: files to process values, those to the launcher's
// block, and the block back to files. start() has to come first, as play() builds on the sc and v
// it leaves.
struct Handover : testing::Test {
    TempDir dir;
    StartupConfig sc;
    StartupValues v;
    PlayContext ctx;
    std::string exe;
    void SetUp() override {
        write_file(dir / ".git", "");
        write_file(dir / "app/placeholder", "");
        exe = (dir / "app/Orrinvale_Recompiled").string();
        unsetenv("APPIMAGE");
        // Points into exe, which has to stay as it is while ctx is used.
        ctx.argv0 = exe.c_str();
        ctx.settings_path = dir / "app/settings.toml";
        ctx.config_path = dir / "game.toml";
        // These globals outlive a test, and play() writes the process values back to the file, so
        // a leftover would end up among the saved settings.
        g_video_aspect_num = 4, g_video_aspect_den = 3, g_video_window_width = 0, g_frame_interpolation = 0;
        g_frame_interpolation_fps = 0, g_auto_skip_fmv = 0, g_turbo_loads_enabled = 0;
    }
    // game.toml, then settings.toml as start-up applies them.
    UserSettings start(const std::string& game, const std::string& settings) {
        write_file(dir / "game.toml", game);
        write_file(ctx.settings_path, settings);
        const QuorvaneV4::GameConfig cfg = QuorvaneV4::load_game_config(dir / "game.toml");
        testing::internal::CaptureStdout();
        // The game's values go in first, so that the user's file has the last word.
        apply_game_config(cfg, sc);
        const UserSettings file = QuorvaneV4::load_user_settings(ctx.settings_path);
        apply_user_settings(file, v, sc);
        testing::internal::GetCapturedStdout();
        return file;
    }
    // Fills the block from the process values, lets edit change it as the
    // launcher would, then plays; returns the settings file read back.
    template <class Edit>
    UserSettings play(const UserSettings& file, Edit edit, const char* out = "") {
        // us combines the file with the values in force. The block is filled from it, and Play
        // gets the same us again, so that what the block cannot carry is still at hand.
        UserSettings us = launcher_user_settings(sc, file);
        VeskarLauncherCSettings block;
        fill_launcher_settings_block(us, sc, block);
        edit(block);
        testing::internal::CaptureStdout();
        EXPECT_TRUE(apply_play_settings(block, out, ctx, us, v, sc));
        played_out = testing::internal::GetCapturedStdout();
        // Returns what is on disk and not us, so a setting that was changed in memory but not
        // saved fails the test.
        return QuorvaneV4::load_user_settings(ctx.settings_path);
    }
    // Plays without edits where the settings file cannot be written: Play
    // must refuse; returns what it said on standard error.
    std::string refused_play(const UserSettings& file) {
        // The same steps as play(), but with the opposite result expected and standard error
        // captured in place of standard output.
        UserSettings us = launcher_user_settings(sc, file);
        VeskarLauncherCSettings block;
        fill_launcher_settings_block(us, sc, block);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(apply_play_settings(block, "", ctx, us, v, sc));
        return testing::internal::GetCapturedStderr();
    }
    std::string played_out;
};

// What the user chose last time comes back unchanged when "Play" is pressed
// without edits.
TEST_F(Handover, PlayWithoutEditsKeepsTheSettings) {
    const UserSettings file = start(kGame,
                                    "[video]\nrenderer = \"software\"\nsupersampling = 3\nwindow_width = 960\n"
                                    "texture_filtering = \"bilinear\"\nfmv_filter = \"sharp\"\ncrt_filter = \"crt\"\n"
                                    "scanlines = true\nscanline_strength = 0.25\nfullscreen = 1\nrewind = true\n"
                                    "rewind_depth = 100\n[audio]\nfrequency = 48000\nspu_hq = true\n"
                                    "[hotkeys]\nrewind_pad = 1001\n[disc]\nselected = 2\n"
                                    "[memcard]\nenable2 = false\n"
                                    "[controller]\np1_device = \"03000000de280000ff11000001000000\"\n"
                                    "p1_mode = \"digital\"\np1_deadzone = 6553\np2_device = \"keyboard\"\n"
                                    "[localization]\nlanguage = \"fr\"\n");
    // The edit is empty, so any difference below comes from the way through the block and back.
    const UserSettings back = play(file, [](VeskarLauncherCSettings&) {});
    EXPECT_EQ(back.renderer, 0);  // named in the file, so software stays
    EXPECT_EQ(back.supersampling, 3);
    EXPECT_EQ(back.window_width, 960);
    // The file's words are numbers once loaded: "bilinear" is 1 here, "sharp" 2 and "crt" 1.
    EXPECT_EQ(back.texture_filtering, 1);
    EXPECT_EQ(back.fmv_filter, 2);
    EXPECT_EQ(back.crt_filter, 1);
    EXPECT_TRUE(back.scanlines);
    EXPECT_DOUBLE_EQ(back.scanline_strength, 0.25);
    EXPECT_EQ(back.fullscreen, 1);
    EXPECT_TRUE(back.rewind);
    EXPECT_EQ(back.rewind_depth, 100);
    EXPECT_EQ(back.frequency, 48000);
    EXPECT_TRUE(back.spu_hq);
    EXPECT_EQ(back.rewind_pad, 1001);
    EXPECT_EQ(back.disc_selected, 2);
    EXPECT_FALSE(back.enable2);
    EXPECT_EQ(back.pad_device[0], "03000000de280000ff11000001000000");
    EXPECT_EQ(back.pad_mode[0], 2);
    EXPECT_EQ(back.pad_device[1], "keyboard");
    EXPECT_EQ(back.pad_mode[1], 2);  // a keyboard player is digital
    // The block holds whole percents of 32767. 6553 is 19.998 %, which has to round to 20, and 20
    // % gives 6553.4, cut to 6553. Cutting the percent to 19 instead would bring back 6225 and
    // shrink the dead zone at each Play.
    EXPECT_EQ(back.pad_deadzone[0], 6553);  // 20 % and back
    EXPECT_EQ(back.language, "fr");
    // Keys that the file did not name stay out of it: pressing Play must not freeze a default as
    // if the user had chosen it.
    EXPECT_FALSE(back.has_auto_skip_fmv);
    EXPECT_FALSE(back.has_turbo_loads);
    EXPECT_EQ(g_video_fmv_filter, 2);
    EXPECT_EQ(sc.disc_selected, 2);
    // The selection counts from 1, so 2 is the second entry of the game's disc list, taken
    // relative to game.toml.
    EXPECT_EQ(sc.disc_path, (dir / "d/disc2.cue").string());
}

// The block's encodings turned back into settings, one edit per row.
TEST_F(Handover, BlockValuesBecomeSettings) {
    // Both members are plain function pointers, so the rows can use lambdas as long as these
    // capture nothing.
    struct Row {
        const char* what;
        void (*edit)(VeskarLauncherCSettings&);
        bool (*check)(const UserSettings&);
    };
    // The rows cover conversions and bad values alike. A dead zone of 10 % becomes 3276 (3276.7
    // cut) in both the pad's field and the common one. An unknown aspect such as 7 falls back to
    // 4:3, and a rewind depth of 0 to 50. A gamepad seat is stored by its GUID when it has one,
    // otherwise as "gamepad".
    const Row rows[] = {
        {"aspect 21:9", [](VeskarLauncherCSettings& b) { b.aspect = 2; },
         [](const UserSettings& s) { return s.aspect_num == 21 && s.aspect_den == 9; }},
        {"aspect other", [](VeskarLauncherCSettings& b) { b.aspect = 7; },
         [](const UserSettings& s) { return s.aspect_num == 4 && s.aspect_den == 3; }},
        {"FMV filter 4", [](VeskarLauncherCSettings& b) { b.fmv_filter = 4; },
         [](const UserSettings& s) { return s.fmv_filter == 3; }},
        {"FMV filter 0", [](VeskarLauncherCSettings& b) { b.fmv_filter = 0; },
         [](const UserSettings& s) { return s.fmv_filter == 0; }},
        {"dead zone 10 %", [](VeskarLauncherCSettings& b) { b.seat_deadzone[0] = 10; },
         [](const UserSettings& s) { return s.pad_deadzone[0] == 3276 && s.deadzone == 3276; }},
        {"rewind hotkey 27", [](VeskarLauncherCSettings& b) { b.shortcut_pads[0] = 27; },
         [](const UserSettings& s) { return s.rewind_pad == 1272; }},
        {"menu hotkey 1000", [](VeskarLauncherCSettings& b) { b.shortcut_pads[1] = 1000; },
         [](const UserSettings& s) { return s.save_state_menu_pad == 2040; }},
        {"menu hotkey 0", [](VeskarLauncherCSettings& b) { b.shortcut_pads[1] = 0; },
         [](const UserSettings& s) { return s.save_state_menu_pad == 0; }},
        {"rewind depth 0", [](VeskarLauncherCSettings& b) { b.rewind_depth = 0; },
         [](const UserSettings& s) { return s.rewind_depth == 50; }},
        {"player 1 none", [](VeskarLauncherCSettings& b) { b.seat_source[0] = 0, b.pad_mode[0] = 2; },
         [](const UserSettings& s) { return s.pad_device[0] == "none" && s.pad_mode[0] == 2; }},
        {"player 2 any gamepad", [](VeskarLauncherCSettings& b) { b.seat_source[1] = 2, b.pad_mode[1] = 1; },
         [](const UserSettings& s) { return s.pad_device[1] == "gamepad" && s.pad_mode[1] == 1; }},
        {"player 2 one gamepad",
         [](VeskarLauncherCSettings& b) { b.seat_source[1] = 2, std::strcpy(b.seat_guid[1], "abc"); },
         [](const UserSettings& s) { return s.pad_device[1] == "abc"; }},
        {"language out of range", [](VeskarLauncherCSettings& b) { b.language = 9; },
         [](const UserSettings& s) { return !s.has_language || s.language == "en"; }},
        {"skip launcher", [](VeskarLauncherCSettings& b) { b.skip_launcher = 1; },
         [](const UserSettings& s) { return s.has_skip_launcher && s.skip_launcher; }},
        {"card path", [](VeskarLauncherCSettings& b) { std::strcpy(b.memcard_path[0], "/cards/a.mcd"); },
         [](const UserSettings& s) { return s.card1 == "/cards/a.mcd"; }},
    };
    for (const Row& r : rows) {
        // Applying settings adds to what sc already holds, so each row starts from a fresh one and
        // writes both files again.
        sc = StartupConfig{};
        const UserSettings file = start(kGame, "");
        const UserSettings back = play(file, r.edit);
        EXPECT_TRUE(r.check(back)) << r.what << "\n" << read_file(ctx.settings_path);
    }
}

// Renderer shown to the launcher: software only when the settings named it,
// Vulkan only when the game offers it.
TEST_F(Handover, RendererShownToTheLauncher) {
    // 0 is software and 2 Vulkan; 1 is shown in the remaining cases. A game's own renderer =
    // "software" does not count as the user's choice and gives 1, and so does a user's "vulkan"
    // that the game does not offer.
    const struct {
        const char* game_video;
        const char* settings;
        int shown;
    } cases[] = {
        {"", "", 1},
        {"[video]\nrenderer = \"software\"\n", "", 1},
        {"", "[video]\nrenderer = \"software\"\n", 0},
        {"", "[video]\nrenderer = \"vulkan\"\n", 1},
        {"[video]\noffer_vulkan = true\n", "[video]\nrenderer = \"vulkan\"\n", 2},
    };
    for (const auto& c : cases) {
        sc = StartupConfig{};
        const UserSettings file = start(kGame + c.game_video, c.settings);
        VeskarLauncherCSettings block;
        // Filling the block is enough here; nothing is played or written.
        fill_launcher_settings_block(launcher_user_settings(sc, file), sc, block);
        EXPECT_EQ(block.renderer, c.shown) << c.game_video << c.settings;
    }
}

// bios.cfg and disc.cfg after "Play"; the multitap-analog choice reaches the
// serial port and game.toml unless the game forces digital pads.
TEST_F(Handover, SidecarsAndTheGamesMultitapKey) {
    const UserSettings file = start(kGame, "");
    // Only the .bin is created, not the cue sheet, so the .bin has to be found from the sheet's
    // name alone.
    write_file(dir / "d/disc2.bin", "");
    write_file(dir / "app/bios/SCPH1001.BIN", "x");
    ctx.bios_selectable = true;
    const std::string disc = (dir / "d/disc2.cue").string();
    play(
        file,
        [](VeskarLauncherCSettings& b) {
            // A relative path is taken from the program's directory, app, and stored in full with
            // links resolved, so that a later start from another directory finds the same file.
            std::strcpy(b.bios_path, "bios/SCPH1001.BIN");
            b.multitap_analog = 0;
        },
        disc.c_str());
    const fs::path bios = fs::canonical(dir / "app/bios/SCPH1001.BIN");
    EXPECT_EQ(read_file(dir / "app/bios.cfg"), bios.string() + "\n");
    EXPECT_EQ(v.bios_path, bios.string());
    // A BIOS picked in the launcher then ranks like one given on the command line.
    EXPECT_TRUE(v.bios_from_cli);
    // The cue sheet's .bin is what is recorded.
    EXPECT_EQ(read_file(dir / "app/disc.cfg"), (dir / "d/disc2.bin").string() + "\n");
    EXPECT_EQ(sio_get_multitap_analog(), 0);
    // kGame has no [controller] section, so Play has to add the section along with its key.
    EXPECT_NE(read_file(dir / "game.toml").find("[controller]\nmultitap_analog = false\n"), std::string::npos)
        << read_file(dir / "game.toml");

    // No BIOS chosen: bios.cfg stays, empty, and the command-line BIOS is dropped.
    const UserSettings again = QuorvaneV4::load_user_settings(ctx.settings_path);
    play(again, [](VeskarLauncherCSettings& b) { b.bios_path[0] = '\0'; });
    EXPECT_EQ(read_file(dir / "app/bios.cfg"), "\n");
    EXPECT_FALSE(v.bios_path_given);

    // Digital pads forced by the game: nothing is written into game.toml.
    sc = StartupConfig{};
    const std::string locked = kGame + "[controller]\ndefault_mode = \"digital\"\nlock_mode = true\n";
    const UserSettings file2 = start(locked, "");
    play(file2, [](VeskarLauncherCSettings& b) { b.multitap_analog = 1; });
    // Comparing the whole text shows that game.toml was not touched at all, not merely that the
    // key is missing.
    EXPECT_EQ(read_file(dir / "game.toml"), locked);
    // The block asked for analog pads, yet the port stays digital: the game's lock outranks the
    // user's choice.
    EXPECT_EQ(sio_get_multitap_analog(), 0);
}

TEST_F(Handover, TheNetplayPageBecomesTheNetplayConfiguration) {
    const UserSettings file = start(kGame, "");
    // Play fills in the launcher's fields on top of these, so the structure needs valid values
    // first.
    psx_netplay_config_defaults(&v.net);
    play(file, [](VeskarLauncherCSettings& b) {
        b.netplay.requested = 1, b.netplay.slot = 1, b.netplay.input_mask = 0x3, b.netplay.session_id = 42;
        // A player count of 0 leaves the number open, and the session ends up with two: both
        // lobby_count and slots are 2 below.
        b.netplay.rollback = 5, b.netplay.players = 0;
        std::strcpy(b.netplay.bind, "0.0.0.0:7000");
        std::strcpy(b.netplay.peer, "10.0.0.2:7000");
    });
    EXPECT_EQ(v.net.enabled, 1);
    EXPECT_EQ(v.net.mode, 1);
    EXPECT_EQ(v.net.lobby_count, 2);
    EXPECT_EQ(v.net.slots, 2);
    EXPECT_EQ(g_netplay_from_lobby, 1);
    // The line is built from the resulting configuration: slots is 2 although the page said 0
    // players, and the input mask is printed in hexadecimal.
    EXPECT_NE(played_out.find("quorvane: launcher netplay slot=1 slots=2 mask=0x3 bind=0.0.0.0:7000 "
                              "peer=10.0.0.2:7000 session=42\n"),
              std::string::npos)
        << played_out;
}

// Cards without a configured path are handed over and stored as full paths
// in the writable-state directory; a configured path stays as given.
TEST_F(Handover, DefaultCardsAreFullPathsInTheWritableStateDirectory) {
    const UserSettings file = start(kGame, "[memcard]\ncard2 = \"mine.mcd\"\n");
    // Set after start() and before play(), because the default card paths are worked out when the
    // block is filled and played.
    sc.writable_dir = dir / "app";
    const UserSettings back = play(file, [](VeskarLauncherCSettings&) {});
    EXPECT_EQ(back.card1, dir / "app/card1.mcd");
    // The user's relative path is kept as typed and not joined to the directory.
    EXPECT_EQ(back.card2, fs::path("mine.mcd"));
    // The running session gets the full path too, so it opens the same card that the file names.
    EXPECT_EQ(sc.card1, dir / "app/card1.mcd");
}

// The netplay name's field holds 63 bytes: a longer name is cut between two
// characters, never inside one.
TEST_F(Handover, NamesAreCutBetweenCharacters) {
    // 60 single bytes put the next character at byte 60, which places each longer character
    // exactly on or across the limit of 63.
    const std::string a60(60, 'a');
    // In the first row the two-byte character would keep byte 62 and lose byte 63. Both go,
    // leaving 62 bytes. The last row has single-byte characters and is cut at exactly 63.
    const struct {
        std::string name, shown;
    } cases[] = {
        {a60 + "aa\xC3\xA9", a60 + "aa"},                // 2-byte character at bytes 62..63
        {a60 + "a\xE2\x82\xAC", a60 + "a"},              // 3-byte character at 61..63
        {a60 + "\xE2\x82\xAC", a60 + "\xE2\x82\xAC"},    // 63 bytes: fits whole
        {a60 + "\xF0\x9F\x98\x80", a60},                 // 4-byte character at 60..63
        {std::string(70, 'b'), std::string(63, 'b')},
    };
    for (const auto& c : cases) {
        UserSettings us;
        us.has_player_name = true, us.player_name = c.name;
        VeskarLauncherCSettings block;
        // A default configuration is enough, as the name comes from the settings alone.
        fill_launcher_settings_block(us, StartupConfig{}, block);
        EXPECT_EQ(std::string(block.netplay_name), c.shown) << c.name;
    }

    // The name cut and stored by PLAY leaves a file the next start reads whole.
    const UserSettings file =
        start(kGame, "[video]\nsupersampling = 3\n[netplay]\nplayer_name = \"" + a60 + "aa\xC3\xA9\"\n");
    // TOML must be valid UTF-8, so half a character in the name would make the whole file
    // unreadable and lose the other settings with it. The supersampling check stands for those.
    const UserSettings back = play(file, [](VeskarLauncherCSettings&) {});
    EXPECT_FALSE(back.syntax_error) << back.error;
    EXPECT_EQ(back.player_name, a60 + "aa");
    EXPECT_EQ(back.supersampling, 3);
}

// A path (or a gamepad's GUID) too long for its field is not cut to fit:
// the field stays empty and PLAY keeps the stored one.
TEST_F(Handover, TextsTooLongForTheBlockStayAsStored) {
    // No such files are created: 600 characters are more than common file systems allow in one
    // name. Only the length of the text matters.
    const std::string bios = (dir / "bios" / std::string(600, 'x')).string() + ".bin";
    const std::string card = (dir / "cards" / std::string(600, 'y')).string() + ".mcd";
    const std::string guid = std::string(48, 'f');
    const UserSettings file = start(kGame, "[bios]\npath = \"" + bios + "\"\n[memcard]\ncard1 = \"" + card +
                                               "\"\n[controller]\np1_device = \"" + guid + "\"\n");
    ctx.bios_selectable = true;
    // The notices come while the block is being filled, so the capture has to start before play().
    testing::internal::CaptureStderr();
    // These checks run on the filled block before Play sees it, which makes them a view of what
    // the launcher would show.
    const UserSettings back = play(file, [](VeskarLauncherCSettings& b) {
        EXPECT_STREQ(b.bios_path, "");
        EXPECT_STREQ(b.memcard_path[0], "");
        EXPECT_STREQ(b.seat_guid[0], "");
        // The seat still says "gamepad" while its GUID is empty, and that pair normally means any
        // gamepad. Play has to tell the two cases apart, or it would replace the stored GUID with
        // "gamepad".
        EXPECT_EQ(b.seat_source[0], 2);
    });
    const std::string err = testing::internal::GetCapturedStderr();
    // Each notice names the section and key, the field's size without its closing zero, and the
    // full text, so the user can find the value in the file.
    for (const std::string& line :
         {"quorvane: [controller] p1_device does not fit the launcher's 39 bytes; it is not shown there, and PLAY "
          "keeps it: " + guid + "\n",
          "quorvane: [bios] path does not fit the launcher's 511 bytes; it is not shown there, and PLAY keeps it: " +
              bios + "\n",
          "quorvane: [memcard] card1 does not fit the launcher's 511 bytes; it is not shown there, and PLAY keeps "
          "it: " + card + "\n"})
        EXPECT_NE(err.find(line), std::string::npos) << line << "\n" << err;
    EXPECT_FALSE(back.syntax_error) << back.error;
    EXPECT_EQ(back.bios_path, bios);
    EXPECT_EQ(back.card1, card);
    EXPECT_EQ(back.pad_device[0], guid);
    // The session has to get the full text as well; taking the empty field at its word would run
    // without the chosen BIOS.
    EXPECT_EQ(v.bios_path, bios);
    EXPECT_EQ(sc.card1, card);
}

TEST_F(Handover, UnwritableSettingsFileIsReported) {
    const UserSettings file = start(kGame, "");
    // A file in place of a directory makes the write fail for root too, which permission bits
    // would not do.
    ctx.settings_path = dir / "game.toml" / "settings.toml";  // its parent is a file
    const std::string err = refused_play(file);
    EXPECT_NE(err.find("quorvane: could not write the settings file " + ctx.settings_path.string() +
                       ": cannot write: Not a directory\n"),
              std::string::npos)
        << err;
}

// A settings.toml that is a link stays one: "Play" writes the file it leads
// to. One that leads nowhere is named when read and when written, and left
// as it is.
TEST_F(Handover, SettingsFileLinksStayLinks) {
    // The files written here are replaced below; the call is needed for the configuration it
    // leaves in sc.
    start(kGame, "");
    write_file(dir / "shared/settings.toml", "[video]\nsupersampling = 3\n");
    fs::remove(ctx.settings_path);
    // A relative link is resolved from the directory that holds it, app, and not from the current
    // directory.
    fs::create_symlink("../shared/settings.toml", ctx.settings_path);
    const UserSettings linked = QuorvaneV4::load_user_settings(ctx.settings_path);
    EXPECT_EQ(linked.supersampling, 3);
    play(linked, [](VeskarLauncherCSettings& b) { b.supersampling = 2; });
    // Writing a new file and renaming it over the link's path would leave a regular file here and
    // the shared one unchanged. The link's text has to stay relative as well.
    EXPECT_EQ(fs::read_symlink(ctx.settings_path), "../shared/settings.toml");
    EXPECT_EQ(QuorvaneV4::load_user_settings(dir / "shared/settings.toml").supersampling, 2);

    const fs::path gone = dir / "gone/settings.toml";
    fs::remove(ctx.settings_path);
    fs::create_symlink(gone, ctx.settings_path);
    const UserSettings dangling = QuorvaneV4::load_user_settings(ctx.settings_path);
    const std::string named = ctx.settings_path.string() + " is a link to " + gone.string() + ", which does not exist";
    // A link that leads nowhere counts as unreadable, unlike a file that is simply absent. Treated
    // as absent, it would look like a first start and Play would write over it.
    EXPECT_TRUE(dangling.unreadable);
    EXPECT_EQ(dangling.error, named);
    const std::string err = refused_play(dangling);
    EXPECT_NE(err.find("psx: " + named + "; it is not replaced\n"), std::string::npos) << err;
    EXPECT_NE(err.find("quorvane: could not write the settings file " + ctx.settings_path.string() +
                       ": cannot write: The link's target does not exist\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(fs::read_symlink(ctx.settings_path), gone);
    // The refusal comes before anything is created: not even the target's folder is made.
    EXPECT_FALSE(fs::exists(dir / "gone"));
}

// bios.cfg and disc.cfg in a folder that refuses new files: each failure
// names the file and the reason. As root the folder refuses nothing, so
// "Play" runs in a child as "nobody".
TEST_F(Handover, UnwritableSidecarsAreNamed) {
    const UserSettings file = start(kGame, "");
    write_file(dir / "d/disc2.bin", "");
    write_file(dir / "app/bios/SCPH1001.BIN", "x");
    ctx.bios_selectable = true;
    // The child may run as another user, who has to be able to pass through this directory to
    // reach app.
    ASSERT_EQ(::chmod(dir.path.c_str(), 0755), 0);
    // Without write permission no new file can be made in app, while reading and entering it still
    // work.
    ASSERT_EQ(::chmod((dir / "app").c_str(), 0555), 0);
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    // Output still in the buffers would be copied into the child and printed by both processes.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(out[0]);
        ::dup2(out[1], STDERR_FILENO);
        // Root ignores permission bits, so the child gives up root; the parent keeps it to clean
        // up. 90 marks a failed change of user, which would make the rest meaningless.
        if (::geteuid() == 0 && ::setuid(65534) != 0) _exit(90);
        UserSettings us = launcher_user_settings(sc, file);
        VeskarLauncherCSettings block;
        fill_launcher_settings_block(us, sc, block);
        std::strcpy(block.bios_path, "bios/SCPH1001.BIN");
        const std::string disc = (dir / "d/disc2.cue").string();
        apply_play_settings(block, disc.c_str(), ctx, us, v, sc);
        // _exit does not write out stdio's buffers, so messages still held there would be lost
        // from the pipe.
        std::fflush(nullptr);
        _exit(0);
    }
    ::close(out[1]);
    std::string err;
    char buf[4096];
    // read returns 0 once the last write end is closed, which is why the parent closed its own
    // above. Reading comes before waitpid, since a child with more output than the pipe holds
    // would otherwise wait for a reader while the parent waits for it.
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) err.append(buf, (size_t)n);
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::chmod((dir / "app").c_str(), 0755);
    // Checked after app is writable again: a failed ASSERT leaves the test at once, and the
    // temporary directory still has to be removable then.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    for (const char* name : {"bios.cfg", "disc.cfg"})
        EXPECT_NE(err.find("quorvane: could not write " + (dir / "app" / name).string() + ": Permission denied\n"),
                  std::string::npos)
            << name << "\n" << err;
    EXPECT_FALSE(fs::exists(dir / "app/bios.cfg"));
    EXPECT_FALSE(fs::exists(dir / "app/disc.cfg"));
}

}  // namespace
