// Applying game.toml, settings.toml and the environment at start-up: which
// runtime value each one sets, and their precedence.
#include <gtest/gtest.h>

#include <functional>

#include "app/config_apply_cpp.h"
#include "app/disc_validate_cpp.h"
#include "app_fixture.h"
#include "hostinput/controller_map_cpp.h"
#include "hostinput/host_pads_cpp.h"
#include "present/host_frontend.h"
#include "present/sw_present.h"
#include "runtime/core/code_guard.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/gpu/widescreen.h"
#include "runtime/gpu/ws_hooks_cpp.h"
#include "runtime/gpu/ws_sites.h"
#include "present/gpu_gl_renderer.h"
#include "runtime/input/sio.h"
#include "runtime/exec/vsync_query_hle.h"

namespace {

using QuorvaneV4::UserSettings;

// Writes small game.toml texts, loads them with the real loader and checks what reaches the
// program's globals, the StartupConfig and the engine's setters. The usual path is apply for the
// game's values, then settle for the player's settings, then apply_environment_overrides, with
// each later step working on what the earlier ones left. Much of the state is global and outlives
// a test, so SetUp presets it and tests that touch the environment or the engine put it back. This
// base text is extended by appending further TOML sections, so an addition must not open one of
// its tables a second time.
const std::string kGame =
    "[game]\nname = \"G\"\nid = \"SLUS-00001\"\nexe = \"G.EXE\"\nload_address = \"80010000\"\n"
    "text_size = \"80000\"\nplayers = 3\n"
    "discs = [\"d/Disc1.cue\", \"d/disc2.cue\"]\ndisc_serials = [\"\", \"SLUS-00002\"]\n"
    "[netplay]\nrequire_cue = true\nrequired_tracks = 2\nrequired_disc_fp = \"AB\"\n"
    "local_viewport = \"vertical_split\"\nlocal_viewport_aspect = \"adaptive\"\n"
    "[recompiler]\nseeds = \"s\"\n";

struct Apply : testing::Test {
    TempDir dir;
    StartupConfig sc;
    std::string out;
    void SetUp() override {
        // This sits at the top of the directory that a later test expects as overlay.project_root.
        write_file(dir / ".git", "");
        // These globals survive from test to test, so they get known values here. Several are
        // deliberately unlike any expected result: vsync 7 can only turn into 1, 0 or -1 if the
        // code under test wrote it.
        g_offline_pad_count = 0, g_video_scale = 0, g_video_aa = 0, g_video_vsync = 7, g_ws_native_wide = 0;
        g_ws_anchor_addr = 0, g_ws_hud_sprt = 0, g_idle_skip_enabled = -1, g_video_aspect_num = 4;
        g_video_aspect_den = 3, g_frame_interpolation = 0, g_frame_interpolation_fps = 0, g_auto_skip_fmv = 0;
        // The floor starts above the 0x90000 at which the base text ends, so a stale value would
        // show up in the checks that expect 0x90000.
        g_turbo_loads_enabled = 0, g_overlay_region_floor = 0x98000u, g_text_image_lo = 0x10000u;
        // The two hotkey values are what remains when a setting is refused, as the rewind check
        // relies on.
        g_low_latency_input = 1, g_hotkey_pad_rewind = 1272, g_hotkey_pad_save_state_menu = 2040;
        // Both variables are read while the game's configuration is applied, so a value from the
        // caller's shell would change the results.
        unsetenv("PSX_IDLE_SKIP");
        unsetenv("PSX_OVERLAY_REGION_FLOOR");
    }
    // Loads the text as game.toml and applies it; out holds what it printed.
    void apply(const std::string& text) {
        // Each call replaces the file. It lies in dir, so relative disc paths in the text resolve
        // against dir.
        write_file(dir / "game.toml", text);
        const QuorvaneV4::GameConfig cfg = QuorvaneV4::load_game_config(dir / "game.toml");
        // Capture starts after loading, so out holds only what applying printed.
        testing::internal::CaptureStdout();
        apply_game_config(cfg, sc);
        out = testing::internal::GetCapturedStdout();
    }
    // Works on the sc that apply filled, so apply has to run first. It also replaces out, so
    // messages from apply must be checked before this call.
    void settle(const UserSettings& us, StartupValues& v) {
        testing::internal::CaptureStdout();
        apply_user_settings(us, v, sc);
        out = testing::internal::GetCapturedStdout();
    }
};

TEST_F(Apply, IdentityDiscsAndNetplay) {
    apply(kGame);
    EXPECT_EQ(g_offline_pad_count, 2);  // three players sample two pads
    EXPECT_EQ(sc.id, "SLUS-00001");
    EXPECT_TRUE(g_netplay_disc_expect.require_cue);
    EXPECT_EQ(g_netplay_disc_expect.required_tracks, 2);
    EXPECT_FALSE(g_netplay_disc_expect.check_leadout);
    // The configured "AB" is stored in lower case.
    EXPECT_EQ(g_netplay_disc_expect.required_toc_fingerprint, "ab");
    EXPECT_EQ(g_netplay_local_viewport, 1);
    EXPECT_EQ(sc.netplay_local_viewport_aspect, 3);
    // Only the second disc has a serial, keyed by its upper-cased stem.
    EXPECT_EQ(g_disc_serials, (std::map<std::string, std::string>{{"DISC2", "SLUS-00002"}}));
    EXPECT_EQ(sc.disc_path, (dir / "d/Disc1.cue").string());
    EXPECT_EQ(expected_serial_for_disc(dir / "d/disc2.bin", sc.id), "SLUS-00002");
    // The first disc is listed with no serial of its own, and the game's id passed in is not
    // handed back in its place.
    EXPECT_EQ(expected_serial_for_disc(dir / "d/disc1.bin", sc.id), "");
}

TEST_F(Apply, RuntimeValuesAndMessages) {
    apply(kGame +
          "[runtime]\nturbo_loads = false\noffer_turbo_loads = true\nidle_skip = true\ntitle = 1\n"
          "overlay_region_floor = \"800A0000\"\noverlay_cache = true\noverlay_autocompile_cmd = \"cc x\"\n"
          "[video]\nsupersampling = 3\nantialiasing = false\nvsync = \"adaptive\"\nrenderer = \"software\"\n"
          "geometry_correction = true\naspect_ratio = \"16:9\"\n"
          "[widescreen]\nsprite_anchor_addr = \"800B0000\"\nhud_sprt_squash = true\nnative_wide = false\n"
          "[controller]\np1_mode = \"digital\"\ndeadzone = 100\nlock_mode = true\n");
    EXPECT_NE(out.find("quorvane: game.toml [runtime] turbo_loads / offer_turbo_loads is DEPRECATED and ignored; "
                       "load acceleration is off unless the player enables the \"Fast Loading (host pacing)\" mod. "
                       "Remove the key from game.toml.\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("quorvane: idle_skip enabled\n"), std::string::npos) << out;
    EXPECT_EQ(g_idle_skip_enabled, 1);
    // Text end 0x90000, then the configured floor; the text starts at 0x10000.
    EXPECT_EQ(g_overlay_region_floor, 0xA0000u);
    EXPECT_EQ(g_text_image_lo, 0x10000u);
    EXPECT_NE(out.find("quorvane: overlay_region_floor = 0xA0000 (game text end), text_image_lo = 0x10000\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(g_video_scale, 3);
    EXPECT_EQ(g_video_aa, 0);
    EXPECT_EQ(g_video_vsync, -1);
    EXPECT_EQ(g_video_aspect_num, 16);
    EXPECT_EQ(sc.renderer, 0);
    EXPECT_TRUE(sc.geometry_correction);
    EXPECT_EQ(g_ws_anchor_addr, 0x800B0000u);
    EXPECT_EQ(g_ws_hud_sprt, 1);
    EXPECT_EQ(g_ws_native_wide, 0);
    // Only the first pad is given a mode, so it becomes 2 (digital) while the second keeps 1.
    EXPECT_EQ(sc.pad_mode[0], 2);
    EXPECT_EQ(sc.pad_mode[1], 1);
    EXPECT_EQ(sc.deadzone[0], 100);
    EXPECT_EQ(sc.game_deadzone, 100);
    EXPECT_TRUE(sc.lock_mode);
    EXPECT_TRUE(sc.overlay_cache);
    EXPECT_EQ(sc.overlay.autocompile_cmd, "cc x");
    // Only "not zero" is checked, so the test does not depend on the hash's exact value.
    EXPECT_NE(sc.overlay.codegen_hash, 0u);
    EXPECT_EQ(sc.overlay.project_root, dir.path);
}

TEST_F(Apply, EnvironmentSwitchesOverTheGame) {
    setenv("PSX_IDLE_SKIP", "", 1);
    setenv("PSX_OVERLAY_REGION_FLOOR", "0x8000", 1);
    // The audio sink key resembles the retired turbo_loads keys but must not bring up their
    // notice.
    apply(kGame + "[runtime]\nidle_skip = true\nturbo_audio_sink = false\n");
    EXPECT_NE(out.find("quorvane: idle_skip disabled (environment override)\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("DEPRECATED"), std::string::npos);
    EXPECT_EQ(g_overlay_region_floor, 0x90000u);  // 0x8000 is not above 0xFFFF
    // This one is above 0xFFFF, so it is accepted and replaces the 0x90000 that the text end
    // gives.
    setenv("PSX_OVERLAY_REGION_FLOOR", "0x100000", 1);
    apply(kGame);
    EXPECT_EQ(g_overlay_region_floor, 0x100000u);
    unsetenv("PSX_IDLE_SKIP");
    unsetenv("PSX_OVERLAY_REGION_FLOOR");
}

// One value through every layer: built-in default, game.toml,
// settings.toml, the command line, the environment.
TEST_F(Apply, Precedence) {
    StartupValues v;
    UserSettings us;
    apply(kGame);
    EXPECT_EQ(g_video_vsync, 1);  // absent in game.toml: the default
    // The second apply runs over the same sc and globals, so it also shows that a later value
    // replaces an earlier one.
    apply(kGame + "[video]\nvsync = \"off\"\nrenderer = \"software\"\n");
    EXPECT_EQ(g_video_vsync, 0);
    us.has_vsync = true, us.vsync = -1;
    us.has_renderer = true, us.renderer = 1;
    us.has_bios_path = true, us.bios_path = "/settings/bios.bin";
    settle(us, v);
    EXPECT_EQ(g_video_vsync, -1);
    EXPECT_EQ(sc.renderer, 1);
    EXPECT_EQ(v.bios_path, "/settings/bios.bin");
    EXPECT_TRUE(v.bios_path_given);
    // The variable is read at the time of the call, so it has to be set before each
    // apply_environment_overrides.
    setenv("PSX_VSYNC", "1", 1);
    apply_environment_overrides();
    EXPECT_EQ(g_video_vsync, 1);
    setenv("PSX_VSYNC", "abc", 1);  // unreadable numbers read as 0
    apply_environment_overrides();
    EXPECT_EQ(g_video_vsync, 0);
    // SetUp does not clear this variable, so leaving it set would carry over into later tests.
    unsetenv("PSX_VSYNC");
    // A BIOS on the command line wins over the settings.
    StartupValues cli;
    // A fresh StartupValues is used because v already holds the path from the settings.
    cli.bios_path = "/cli/bios.bin", cli.bios_from_cli = cli.bios_path_given = true;
    settle(us, cli);
    EXPECT_EQ(cli.bios_path, "/cli/bios.bin");
}

TEST_F(Apply, SettingsRulesAndModOwnedOptions) {
    StartupValues v;
    // The default mode covers both pads, so the lock applies to the two of them.
    apply(kGame + "[controller]\ndefault_mode = \"digital\"\nlock_mode = true\n");
    UserSettings us;
    us.has_renderer = true, us.renderer = 2;  // the game offers no Vulkan
    // 27 is refused and the preset 1272 stays, whereas 1001 below is accepted and replaces 2040.
    us.has_rewind_pad = true, us.rewind_pad = 27;
    us.has_save_state_menu_pad = true, us.save_state_menu_pad = 1001;
    us.has_pad_mode[0] = true, us.pad_mode[0] = 1;
    us.has_multitap_analog = true, us.multitap_analog = true;
    us.has_aspect = true, us.aspect_num = 16, us.aspect_den = 9;
    us.has_frame_interpolation = true, us.frame_interpolation = true;
    us.has_auto_skip_fmv = true, us.auto_skip_fmv = true;
    settle(us, v);
    EXPECT_EQ(sc.renderer, 1);
    EXPECT_NE(out.find("quorvane: settings requested Vulkan, but this game does not offer Vulkan in the launcher; "
                       "using OpenGL.\n"),
              std::string::npos);
    EXPECT_EQ(g_hotkey_pad_rewind, 1272);
    EXPECT_EQ(g_hotkey_pad_save_state_menu, 1001);
    // The game locks its digital modes: the settings' mode and multitap analog give way.
    EXPECT_EQ(sc.pad_mode[0], 2);
    EXPECT_FALSE(sc.multitap_analog);
    EXPECT_TRUE(sc.multitap_analog_forced_off);
    // The 16:9 from the settings is brought back to 4:3, although game.toml itself may set 16:9,
    // as an earlier test shows.
    EXPECT_EQ(g_video_aspect_num, 4);
    EXPECT_EQ(g_frame_interpolation, 0);
    EXPECT_EQ(g_auto_skip_fmv, 0);
    // Each message is looked up on its own, so their order in the output does not matter.
    for (const char* line : {"quorvane: widescreen is mod-owned on PSX; clamping display aspect 16:9 -> 4:3\n",
                             "quorvane: Frame interpolation is mod-owned for this title; ignoring the legacy Settings "
                             "value\n",
                             "quorvane: Skip FMVs is mod-owned on PSX; ignoring the legacy Settings value\n"})
        EXPECT_NE(out.find(line), std::string::npos) << line << out;
    // The environment turns interpolation back on afterwards.
    setenv("PSX_FRAME_INTERPOLATION", "1", 1);
    setenv("PSX_FRAME_INTERPOLATION_FPS", "60", 1);
    apply_environment_overrides();
    EXPECT_EQ(g_frame_interpolation, 1);
    EXPECT_EQ(g_frame_interpolation_fps, 0);
    unsetenv("PSX_FRAME_INTERPOLATION");
    unsetenv("PSX_FRAME_INTERPOLATION_FPS");
}

// A player's dead zone: its own in the settings, else the settings' shared
// one, else the game's; 0 (input.ini's global dead zone) with none.
TEST_F(Apply, PlayersDeadZones) {
    // -1 in p1, p2 or shared means the settings do not have that key. In the last row the shared
    // 5000 reaches player 1, while player 2's own 0 wins over it. In the first row nothing is
    // configured and both players get 3277.
    const struct {
        const char* game;
        int p1, p2, shared;
        int want1, want2;
    } cases[] = {
        {"", -1, -1, -1, 3277, 3277},
        {"[controller]\ndeadzone = 100\n", -1, -1, -1, 100, 100},
        {"[controller]\ndeadzone = 100\n", 0, -1, 0, 0, 0},
        {"[controller]\ndeadzone = 100\n", 500, -1, -1, 500, 100},
        {"[controller]\ndeadzone = 100\n", -1, -1, 5000, 5000, 5000},
        {"", -1, 0, 5000, 5000, 0},
    };
    for (const auto& c : cases) {
        StartupValues v;
        // The rows share one fixture, so without this reset a row would inherit the dead zones of
        // the row before.
        sc = StartupConfig{};
        apply(kGame + c.game);
        UserSettings us;
        // The test is >= 0 because 0 is a real dead zone that must override the game's 100, not a
        // missing one.
        if (c.p1 >= 0) us.has_pad_deadzone[0] = true, us.pad_deadzone[0] = c.p1;
        if (c.p2 >= 0) us.has_pad_deadzone[1] = true, us.pad_deadzone[1] = c.p2;
        if (c.shared >= 0) us.has_deadzone = true, us.deadzone = c.shared;
        settle(us, v);
        EXPECT_EQ(sc.deadzone[0], c.want1) << c.game << c.p1 << " " << c.p2 << " " << c.shared;
        EXPECT_EQ(sc.deadzone[1], c.want2) << c.game << c.p1 << " " << c.p2 << " " << c.shared;
    }
}

TEST_F(Apply, MultiDiscChoice) {
    // A selected number is brought into the range of the two listed discs: 5 becomes 2 and 0
    // becomes 1. With only a path, the number comes from the file name regardless of case, so
    // DISC2.cue is 2, and an unknown name gives 1 but the path is still used. None of these files
    // is created, so the choice does not need them to exist.
    const struct {
        bool has_selected;
        int32_t selected;
        const char* settings_disc;
        int32_t sel;
        const char* path;
    } cases[] = {
        {true, 5, nullptr, 2, "d/disc2.cue"},
        {true, 0, nullptr, 1, "d/Disc1.cue"},
        {false, 0, "copies/DISC2.cue", 2, "copies/DISC2.cue"},
        {false, 0, "copies/other.cue", 1, "copies/other.cue"},
    };
    for (const auto& c : cases) {
        sc = StartupConfig{};
        apply(kGame);
        StartupValues v;
        UserSettings us;
        us.has_disc_selected = c.has_selected, us.disc_selected = c.selected;
        // A null entry leaves the path unset, so the number alone decides.
        if (c.settings_disc) us.has_disc_path = true, us.disc_path = dir / c.settings_disc;
        settle(us, v);
        EXPECT_EQ(sc.disc_selected, c.sel) << c.selected << (c.settings_disc ? c.settings_disc : "");
        EXPECT_EQ(sc.disc_path, (dir / c.path).string());
    }
}

// The disc in the drive names its save states: the listed disc it is (by
// file, else by name as the selection matches), whatever disc the settings
// selected; one that matches no listed disc keeps the selected number, and a
// game of one disc has no number.
TEST_F(Apply, MountedDiscNumber) {
    write_file(dir / "d/Disc1.cue", "FILE \"Disc1.bin\" BINARY\n");
    write_file(dir / "d/disc2.cue", "FILE \"disc2.bin\" BINARY\n");
    // The size is one raw CD sector.
    write_file(dir / "d/disc2.bin", std::string(2352, '\0'));
    const struct {
        const char* game;  // appended to game.toml's [game]
        int32_t selected;
        const char* mounted;
        int32_t number;
    } cases[] = {
        {"", 1, "d/disc2.cue", 2},          // a command-line disc other than the selected one
        {"", 2, "d/Disc1.cue", 1},
        {"", 1, "d/disc2.bin", 2},          // the track file start-up mounts for a one-file sheet
        {"", 1, "copies/DISC2.cue", 2},     // a copy elsewhere, matched by name
        {"", 2, "copies/other.cue", 2},     // matches none: the selected disc
        {"", 7, "copies/other.cue", 2},
        {"", 2, "", 0},                     // an empty drive
    };
    for (const auto& c : cases) {
        sc = StartupConfig{};
        apply(kGame);
        sc.disc_selected = c.selected;
        // The empty drive is passed as an empty path, not joined to dir.
        const fs::path mounted = c.mounted[0] ? dir / c.mounted : fs::path();
        EXPECT_EQ(mounted_disc_number(sc, mounted), c.number) << c.mounted << " selected " << c.selected;
    }
    // sc still holds the two discs from the last row. Disc1.cue remains listed after the cut, yet
    // the result is 0, since a single disc is not numbered.
    sc.discs.resize(1);  // a game of one disc
    EXPECT_EQ(mounted_disc_number(sc, dir / "d/Disc1.cue"), 0);
}

TEST(GameOptionsFile, NameStaysInsideTheStateDirectory) {
    EXPECT_EQ(game_options_file_name(""), "game.options");
    EXPECT_EQ(game_options_file_name("SLUS-00001"), "SLUS-00001.options");
    // Leading dots and slashes each become an underscore while later dots stay: the first "../"
    // turns into "___", the second into ".._".
    EXPECT_EQ(game_options_file_name("../../etc/x"), "___.._etc_x.options");
    EXPECT_EQ(game_options_file_name(".hidden"), "_hidden.options");
    // The length is given because a plain literal would end at the zero byte and the string would
    // be just "a".
    EXPECT_EQ(game_options_file_name(std::string("a\0b", 3)), "a_b.options");
}

}  // namespace

// The widescreen section reaches the engine: switches, site tables, guards
// and screen immediates, each through its setter.
TEST_F(Apply, TheWidescreenSectionReachesTheEngine) {
    apply(kGame +
          "[widescreen]\nfull_2d = true\n"
          "[[widescreen.signed_x_bound]]\naddress = \"80012000\"\nexpected = \"3C011000\"\n"
          "[widescreen.cull]\nslti_sites = [\"80011234\"]\nguard_pixels = 7\nscreen_w_imms = [\"12C\"]\n"
          "[widescreen.backdrop]\nx_sites = [\"80013000\"]\n");
    // A site matches by its exact address, so the next instruction, 4 bytes on, is not one.
    EXPECT_EQ(psx_ws_is_cull_slti_site(0x80011234u), 1);
    EXPECT_EQ(psx_ws_is_cull_slti_site(0x80011238u), 0);
    EXPECT_EQ(psx_ws_is_signed_x_bound_site(0x80012000u, 0x3C011000u), 1);
    EXPECT_EQ(psx_ws_is_backdrop_site(0x80013000u), 1);
    // The immediates are written in hexadecimal: "12C" is 300. 320 was not listed and is not
    // recognised.
    EXPECT_EQ(psx_ws_is_cull_w_imm(300), 1);
    EXPECT_EQ(psx_ws_is_cull_w_imm(320), 0);
    // At 16:9 the full-2D game is in gameplay: margin 53 plus the guard.
    gpu_ws_configure(16, 9, 0, 0, 1);
    // 53 + guard_pixels 7 = 60.
    EXPECT_EQ(psx_ws_x_margin(), 60);
    // The aspect is engine-wide state, so it goes back to 4:3 for the tests that follow.
    gpu_ws_configure(4, 3, 0, 0, 0);
}

// Each value with a setter reaches it; an absent key calls nothing or writes
// the default, as each row says.
TEST_F(Apply, SettersReceiveTheGamesValues) {
    struct Row {
        const char* what;
        // A function rather than a value, so the getter runs after each pass has applied its text.
        // The results are widened to long so that one comparison serves all rows.
        std::function<long()> actual;
        long with_keys, without_keys;
    };
    // The last two numbers are the results with and without the keys. Where the second differs
    // from the preset, applying wrote a default: the FMV filter goes from 3 to 0. The anti-dead
    // zone keeps its preset 77, so an absent key leaves it alone.
    const Row rows[] = {
        {"fast wide rendering", [] { return (long)gl_renderer_get_wide_fast(); }, 0, 1},
        {"precise nclip", [] { return (long)ws_precise_nclip_option(); }, 1, 0},
        {"multitap analog", [] { return (long)sio_get_multitap_analog(); }, 0, 1},
        {"legacy pad config", [] { return (long)sio_get_legacy_cfg(); }, 1, 0},
        {"anti-dead zone", [] { return (long)controller_anti_deadzone; }, 1234, 77},
        {"FMV filter", [] { return (long)g_video_fmv_filter; }, 2, 0},
        {"turbo audio sink", [] { return (long)g_turbo_audio_sink_enabled; }, 1, 0},
        {"turbo audio sink opt-in", [] { return (long)g_turbo_audio_sink_config_enabled; }, 1, 0},
        {"CPU-side present", [] { return (long)g_gl_fbo_present; }, 1, 0},
        {"depth cull site", [] { return (long)psx_ws_is_cull_depth_site(0x80011000u); }, 1, 0},
        {"xclip load site", [] { return (long)psx_ws_is_cull_xclip_load_site(0x80011004u); }, 1, 0},
        {"range site", [] { return (long)psx_ws_is_cull_range_site(0x80011008u); }, 1, 0},
    };
    const std::string with_keys =
        kGame +
        "[runtime]\nturbo_audio_sink = true\n[video]\nfmv_filter = \"sharp\"\n"
        "[widescreen]\nnw_full_mirror = true\nprecise_nclip = true\n"
        "[widescreen.cull]\ndepth_sites = [\"80011000\"]\nxclip_load_sites = [\"80011004\"]\n"
        "range_sites = [\"80011008\"]\n"
        "[controller]\nmultitap_port = 2\nmultitap_analog = false\nanti_deadzone = 1234\nlegacy_pad_config = true\n";
    // The pass with keys must come first: the second then shows that applying a text without the
    // site lists empties the tables the first one filled.
    for (int pass = 0; pass < 2; ++pass) {
        // What an earlier step left, so that "no call" shows.
        gl_renderer_set_wide_fast(pass == 0 ? 1 : 0);
        sio_set_multitap_analog(1);
        sio_set_legacy_cfg(1);
        controller_anti_deadzone = 77;
        g_video_fmv_filter = 3, g_turbo_audio_sink_enabled = 0, g_gl_fbo_present = 0;
        g_turbo_audio_sink_config_enabled = 0;
        // The CPU-side present row follows this variable, not a key, and it is read during apply,
        // so it must be set beforehand.
        if (pass == 0) setenv("PSX_GL_FORCE_CPU_PRESENT", "1", 1);
        else setenv("PSX_GL_FORCE_CPU_PRESENT", "0", 1);
        sc = StartupConfig{};
        apply(pass == 0 ? with_keys : kGame);
        for (const Row& r : rows)
            EXPECT_EQ(r.actual(), pass == 0 ? r.with_keys : r.without_keys) << r.what << (pass ? " (absent)" : "");
        EXPECT_EQ(sc.multitap_analog, pass != 0);
        EXPECT_EQ(sc.has_multitap_port, pass == 0);
    }
    unsetenv("PSX_GL_FORCE_CPU_PRESENT");
    // By now out holds the output of the second pass, whose text does not mention idle_skip.
    EXPECT_NE(out.find("quorvane: idle_skip disabled\n"), std::string::npos) << out;
}

// The settings' multitap analog is applied at once, and a game that locks
// its two pads digital switches it off in the serial port as well.
TEST_F(Apply, SettingsMultitapAnalogReachesTheSerialPort) {
    // Locking only player 1 to digital, as in the last row, is not enough to switch the multitap's
    // analog off; in the row before, the default mode locks both pads.
    const struct {
        const char* controller;
        bool settings_value;
        int want;
    } cases[] = {
        {"", true, 1},
        {"", false, 0},
        {"[controller]\ndefault_mode = \"digital\"\nlock_mode = true\n", true, 0},
        {"[controller]\np1_mode = \"digital\"\nlock_mode = true\n", true, 1},
    };
    for (const auto& c : cases) {
        sc = StartupConfig{};
        apply(kGame + c.controller);
        // This has to follow apply, which can write the port itself. It presets the opposite of
        // the settings' value, so a setting that takes effect is visible as a change.
        sio_set_multitap_analog(c.settings_value ? 0 : 1);
        StartupValues v;
        UserSettings us;
        us.has_multitap_analog = true, us.multitap_analog = c.settings_value;
        settle(us, v);
        EXPECT_EQ(sio_get_multitap_analog(), c.want) << c.controller << c.settings_value;
        EXPECT_EQ(sc.multitap_analog, c.want == 1);
    }
}

// The VSync query's call-site lists come from [load_accel.vsync_query];
// zeros and repeats are dropped.
TEST_F(Apply, VsyncQueryCallSites) {
    // The query's state is global; the reset keeps sites from earlier tests out of the counts.
    psx_vsync_query_hle_reset();
    apply(kGame +
          "[load_accel.vsync_query]\nfunc = \"80050000\"\ncounter_addr = \"80090100\"\n"
          "gpustat_ptr_addr = \"80090104\"\ntimer1_ptr_addr = \"80090108\"\ntimer1_cache_addr = \"8009010C\"\n"
          "event_horizon_sites = [\"80012000\", \"0\", \"80012000\", \"80012100\"]\n"
          "event_horizon_extra_sites = [\"80013000\"]\n");
    char stats[1024];
    psx_vsync_query_hle_stats_json(stats, sizeof stats);
    // Of the four entries, the zero and the second 80012000 are dropped, leaving 2. The opening
    // quote in the search text keeps it from matching inside "extra_horizon_sites", and the comma
    // keeps 2 from matching a longer number such as 20.
    EXPECT_NE(std::string(stats).find("\"horizon_sites\":2,"), std::string::npos) << stats;
    EXPECT_NE(std::string(stats).find("\"extra_horizon_sites\":1,"), std::string::npos) << stats;
    // Clears the addresses set above so that later tests do not run with them.
    psx_vsync_query_hle_reset();
}
