// The Settings view's panels clicked row by row: every offered control calls
// its model operation, disabled rows stay put, the hotkey list follows the
// profile's mask, the shader presets are found and named, and Backspace in
// a text field edits it.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include <SDL2/SDL.h>
#include <imgui_internal.h>

#include "../launcher/launcher_test_support.h"
#include "launcher/launcher_binds.h"
#include "launcher/ui/launcher_ui_panels.h"
#include "panel_driver.h"

namespace {

using Field = std::function<int(const VeskarLauncherCSettings&)>;

struct SettingsPanels : testing::Test {
    TempDir dir;
    VeskarLauncherCConfig cfg = psx_setup();
    VeskarLauncherCSettings settings{};
    LauncherModel m{};
    void init() { launcher_model_init(&m, &settings, &cfg, nullptr); }
};

TEST_F(SettingsPanels, EveryDisplayRowCallsItsOperation) {
    init();
    m.settings.antialiasing = 0;
    m.settings.rewind_enabled = 0;
    PanelDriver ui([&] { lui::panel_video_draw(&m, &ui.theme); });

    // Antialiasing off: FMV filtering is disabled and reads Nearest; rewind
    // off: its two rows are disabled but still show their values.
    ASSERT_NE(ui.find("fmv_filter"), nullptr);
    EXPECT_FALSE(ui.find("fmv_filter")->enabled);
    EXPECT_EQ(ui.label_of("fmv_filter"), "Nearest###fmv_filter");
    EXPECT_FALSE(ui.find("rewind_depth")->enabled);
    EXPECT_EQ(ui.label_of("rewind_interval"), std::string(launcher_model_rewind_interval_label(&m)) + "###rewind_interval");
    const int interval = m.settings.rewind_interval;
    ui.click("rewind_interval");
    EXPECT_EQ(m.settings.rewind_interval, interval);

    const struct {
        const char* control;
        Field field;
    } rows[] = {
        {"window_size", [](auto& s) { return s.window_width; }},
        {"renderer", [](auto& s) { return s.renderer; }},
        {"supersampling", [](auto& s) { return s.supersampling; }},
        {"fullscreen", [](auto& s) { return s.fullscreen; }},
        {"texture_filter", [](auto& s) { return s.texture_filter; }},
        {"antialiasing", [](auto& s) { return s.antialiasing; }},
        {"fmv_filter", [](auto& s) { return s.fmv_filter; }},
        {"persptex", [](auto& s) { return s.perspective_texturing; }},
        {"screen_model", [](auto& s) { return s.screen_kind; }},
        {"vsync", [](auto& s) { return s.vsync; }},
        {"rewind_enabled", [](auto& s) { return s.rewind_enabled; }},
        {"rewind_depth", [](auto& s) { return s.rewind_depth; }},
        {"rewind_interval", [](auto& s) { return s.rewind_interval; }},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.control);
        const int before = r.field(m.settings);
        ASSERT_TRUE(ui.click(r.control));
        EXPECT_NE(r.field(m.settings), before);
    }
    EXPECT_EQ(ui.label_of("fmv_filter"), std::string(launcher_model_fmv_filter_label(&m)) + "###fmv_filter");
    // Rows the host does not offer are not drawn.
    for (const char* absent : {"intscale", "fi", "skipfmv", "affine_filter", "shader_preset"})
        EXPECT_EQ(ui.find(absent), nullptr) << absent;
}

TEST_F(SettingsPanels, RewindIntervalOffersOnlyValuesThatSurviveARestart) {
    init();
    m.settings.rewind_enabled = 1;
    m.settings.rewind_interval = 1;
    PanelDriver ui([&] { lui::panel_video_draw(&m, &ui.theme); });
    for (int want : {4, 8, 12, 15, 1}) {
        ui.click("rewind_interval");
        ASSERT_EQ(m.settings.rewind_interval, want);
        // What the launcher's next start makes of the stored value.
        VeskarLauncherCSettings stored{};
        launcher_model_commit(&m, &stored);
        LauncherModel again{};
        launcher_model_init(&again, &stored, &cfg, nullptr);
        EXPECT_EQ(again.settings.rewind_interval, want);
    }
}

// The Rewind row's tooltip names the key and gamepad chord bound now, as
// the host shortcuts rebind them. The frame is logged to the clipboard: a
// tooltip, a window of its own, ends the log when it closes and so hands
// everything logged up to it, its own text included, to the clipboard.
TEST_F(SettingsPanels, RewindTooltipNamesTheBoundKeyAndChord) {
    init();
    launcher_binds_load(&m, (dir / "config.ini").c_str(), nullptr);
    m.settings.shortcut_pads[0] = 1272;  // the settings' default
    static std::string s_logged;
    PanelDriver ui([&] {
        ImGui::LogToClipboard();
        lui::panel_video_draw(&m, &ui.theme);
        if (GImGui->LogEnabled) ImGui::LogFinish();
    });
    ImGui::GetIO().SetClipboardTextFn = [](void*, const char* text) { s_logged = text; };
    ASSERT_NE(ui.find("rewind_enabled"), nullptr);
    const PanelDriver::Item row = *ui.find("rewind_enabled");
    ImGui::GetIO().MousePos = ImVec2((row.min.x + row.max.x) / 2, (row.min.y + row.max.y) / 2);
    auto tooltip_says = [&](const std::string& bindings) {
        ui.frames(40);  // past the hover delay
        return s_logged.find("Rewind the last few seconds of play (" + bindings + ").") != std::string::npos
                   ? testing::AssertionSuccess()
                   : testing::AssertionFailure() << s_logged;
    };
    EXPECT_TRUE(tooltip_says("F8, or Select+R3"));
    launcher_binds_set_hotkey(&m, LAUNCHER_HOTKEY_REWIND, SDLK_F9, 0);
    launcher_model_begin_assist_capture(&m, 0, 1);
    launcher_model_set_captured_pad(&m, 1000 + (1 << 4) + (1 << 9));  // Select with L1
    EXPECT_TRUE(tooltip_says("F9, or Select+L1"));
    m.settings.shortcut_pads[0] = 0;
    EXPECT_TRUE(tooltip_says("F9"));
    launcher_binds_set_hotkey(&m, LAUNCHER_HOTKEY_REWIND, 0, 0);  // the program keeps F8
    EXPECT_TRUE(tooltip_says("F8"));
}

TEST_F(SettingsPanels, AudioInputAndSystemRows) {
    static const char* const kDevices[] = {"Speakers", "", "Headphones"};
    cfg.audio_device_names = kDevices;
    cfg.audio_device_count = 3;
    cfg.max_players = 4;
    cfg.bios_selectable = 1;
    init();
    PanelDriver ui([&] {
        lui::panel_audio_draw(&m, &ui.theme);
        lui::panel_input_draw(&m, &ui.theme);
        lui::panel_system_draw(&m, &ui.theme);
    });
    const int rate = m.settings.audio_rate;
    ui.click("freq");
    EXPECT_NE(m.settings.audio_rate, rate);
    const int hq = m.settings.hq_spu;
    ui.click("##spuhq");
    EXPECT_NE(m.settings.hq_spu, hq);

    // The volume steps by 5 and the model keeps it within 0..100.
    const struct {
        int from;
        const char* button;
        int to;
    } steps[] = {{50, "+##vol", 55}, {50, "-##vol", 45}, {100, "+##vol", 100}, {0, "-##vol", 0}};
    for (const auto& s : steps) {
        m.settings.volume = s.from;
        ui.click(s.button);
        EXPECT_EQ(m.settings.volume, s.to) << s.from << " " << s.button;
    }

    // The device list skips empty names; a stored device that is gone keeps
    // its name in the preview.
    ui.click("##audiodev");
    EXPECT_NE(ui.find("Speakers"), nullptr);
    EXPECT_EQ(ui.items.count(""), 0u);
    ui.click("Headphones");
    EXPECT_STREQ(m.settings.audio_device, "Headphones");
    ui.click("##audiodev");
    ui.click("(system default)");
    EXPECT_STREQ(m.settings.audio_device, "");
    std::strcpy(m.settings.audio_device, "Old USB");
    ui.frame();
    EXPECT_STREQ(launcher_model_audio_device_label(&m), "Old USB");

    ui.click("Multitap");
    EXPECT_EQ(launcher_model_multitap_enabled(&m), 1);
    ui.click("Multitap analog (hack)");
    EXPECT_EQ(launcher_model_multitap_analog_enabled(&m), 1);
    EXPECT_EQ(ui.find("Virtual Stylus"), nullptr);

    // Use OpenBIOS is disabled without a stored BIOS and clears one.
    ASSERT_NE(ui.find("Use OpenBIOS"), nullptr);
    EXPECT_FALSE(ui.find("Use OpenBIOS")->enabled);
    std::strcpy(m.settings.bios_path, "/bios/SCPH1001.BIN");
    ui.frame();
    EXPECT_TRUE(ui.find("Use OpenBIOS")->enabled);
    ui.click("Use OpenBIOS");
    EXPECT_STREQ(m.settings.bios_path, "");  // no BIOS check offered: stored at once
}

// The recompiler's answer to a training run, as the host reports it.
constexpr char kNoPgo[] =
    "quorvane PGO optimize failed (exit 1): profile-guided optimisation (--force-pgo, --pgo-video) is not "
    "available in this build; nothing was built";
int refused_training(const char*, char*, size_t, char* msg, size_t size, VeskarLauncherCProgressFn, void*) {
    std::snprintf(msg, size, "%s", kNoPgo);
    return 0;
}

// "Optimize FMV Playback", then "Start training": once the job has ended,
// its message stays in the Settings view under the button.
TEST_F(SettingsPanels, TheFmvOptimisationShowsHowItEnded) {
    cfg.pgo_optimize = refused_training;
    cfg.codegen_host = 1;     // the setup host that runs the recompiler
    cfg.bios_selectable = 1;  // the System panel holds the button
    const std::string disc = dir / "game.cue";
    write_bytes(disc, "FILE \"game.bin\" BINARY\n");
    launcher_model_init(&m, &settings, &cfg, disc.c_str());
    m.wizard_open = 0;
    launcher_model_set_view(&m, LAUNCHER_VIEW_SETTINGS);
    PanelDriver ui([&] { lui::draw_ui(&m, &ui.theme, 1280); }, ImVec2(1280, 1400), false);
    ASSERT_NE(ui.find("Optimize FMV Playback"), nullptr);
    ASSERT_TRUE(ui.find("Optimize FMV Playback")->enabled);
    ui.click("Optimize FMV Playback");
    ASSERT_EQ(m.pgo_confirm_open, 1);
    EXPECT_EQ(ui.find(kNoPgo), nullptr);
    launcher_model_pgo_confirm_accept(&m);  // "Start training"
    ASSERT_EQ(m.job_running, 1);
    for (int i = 0; i < 5000 && m.job_running; ++i) {
        ui.frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(m.job_running, 0);
    ui.frames(2);
    EXPECT_NE(ui.find(kNoPgo), nullptr);
    launcher_jobs_shutdown();
}

TEST_F(SettingsPanels, HotkeyListFollowsTheProfileMask) {
    init();
    PanelDriver ui([&] { lui::panel_hotkeys_draw(&m, &ui.theme); });
    std::string shown;
    for (int i = 0; i < LAUNCHER_HOTKEYS; ++i)
        if (ui.find("hk" + std::to_string(i))) shown += std::to_string(i) + " ";
    EXPECT_EQ(shown, "0 4 7 8 9 14 15 ");  // Fullscreen, Fast-forward, volume, FPS, Rewind, Save states

    ui.click("hk14");
    EXPECT_TRUE(m.hotkey_capture);
    EXPECT_EQ(m.hotkey_index, 14);
    EXPECT_EQ(ui.label_of("hk14"), "[ press... ]###hk14");

    cfg.offer_solar = 1;
    init();
    ui.frame();
    for (int i : {11, 12, 13}) EXPECT_NE(ui.find("hk" + std::to_string(i)), nullptr) << i;
}

TEST_F(SettingsPanels, SolarRowsEditTheSensorSettings) {
    cfg.offer_solar = 1;
    init();
    PanelDriver ui([&] { lui::panel_solar_draw(&m, &ui.theme); });
    ui.click("Edit");
    ui.click("##solarzip");
    ui.type("94107");
    ui.press_enter();  // Enter saves like the Save button
    EXPECT_STREQ(m.settings.solar_zip, "94107");
    EXPECT_NE(ui.find("Edit"), nullptr);
    ui.click("Edit##cc");
    ui.click("##solarcc");
    ui.type("de");
    ui.click("Save##cc");
    EXPECT_STREQ(m.settings.solar_country, "de");
    ui.click("Fixed###solar_fixed");
    EXPECT_EQ(m.settings.solar_source, 1);
    EXPECT_NE(ui.find("##solarlevel"), nullptr);
}

// Backspace edits the text field that has the keyboard and leaves the focus
// there (Return then saves the edit, it does not press PLAY); outside a text
// field it moves the focus to the footer's PLAY.
TEST_F(SettingsPanels, BackspaceEditsTheFieldElseFocusesPlay) {
    cfg.offer_solar = 1;
    init();
    PanelDriver ui([&] {
        lui::panel_solar_draw(&m, &ui.theme);
        lui::draw_footer(&m, &ui.theme);
    });
    const auto play_focused = [] {
        return GImGui->NavId == ImGui::FindWindowByName("panels")->GetIDNoKeepAlive("PLAY");
    };
    ui.click("Edit");
    ui.click("##solarzip");
    ui.type("94107");
    ui.press_backspace();
    EXPECT_TRUE(ImGui::GetIO().WantTextInput) << "the field keeps the keyboard";
    EXPECT_FALSE(play_focused());
    ui.press_enter();
    EXPECT_STREQ(m.settings.solar_zip, "9410");
    EXPECT_EQ(m.exit_code, 0);

    ui.frame();  // the closed field lets go of the keyboard
    ASSERT_FALSE(ImGui::GetIO().WantTextInput);
    ui.press_backspace();
    EXPECT_TRUE(play_focused());
    EXPECT_STREQ(m.settings.solar_zip, "9410");
}

// ---- Shader presets ----

TEST(ShaderPresets, ScanNamesSortsAndSkipsHiddenFiles) {
    TempDir dir;
    for (const char* f : {"assets/shaders/crt/crt-royale.glslp", "assets/shaders/FOO.GLSL",
                          "assets/shaders/_wip/x.glsl", "assets/shaders/.hidden.glsl",
                          "assets/shaders/notes.txt", "assets/shaders/a_b/sharp_bilinear.glsl"})
        write_bytes(dir / f, "x");
    lui::refresh_shader_presets();
    std::string got;
    for (const auto& p : lui::g_shader_presets) got += p.label + "=" + p.path + ";";
    EXPECT_EQ(got,
              "A B Sharp Bilinear=assets/shaders/a_b/sharp_bilinear.glsl;"
              "Crt Crt Royale=assets/shaders/crt/crt-royale.glslp;"
              "FOO=assets/shaders/FOO.GLSL;");
    fs::remove_all(dir / "assets");
    lui::refresh_shader_presets();
    EXPECT_TRUE(lui::g_shader_presets.empty());
}

TEST(ShaderPresets, RowChoosesClearsAndShowsCustom) {
    TempDir dir;
    write_bytes(dir / "assets/shaders/crt/crt-royale.glslp", "x");
    VeskarLauncherCConfig cfg = psx_setup();
    cfg.offer_shaders = 1;
    VeskarLauncherCSettings settings{};
    LauncherModel m{};
    launcher_model_init(&m, &settings, &cfg, nullptr);
    PanelDriver ui([&] { lui::draw_shader_row(&m, &ui.theme, 0); });
    EXPECT_FALSE(ui.find("Clear##shader")->enabled);
    ui.click("##shader_preset");
    ui.click("Crt Crt Royale");
    EXPECT_STREQ(m.settings.shader_path, "assets/shaders/crt/crt-royale.glslp");
    ui.click("Clear##shader");
    EXPECT_STREQ(m.settings.shader_path, "");

    // A shader from elsewhere reads "Custom", listed disabled and selected.
    launcher_model_set_shader_path(&m, "/elsewhere/mine.glsl");
    ui.click("##shader_preset");
    ASSERT_NE(ui.find("Custom"), nullptr);
    EXPECT_FALSE(ui.find("Custom")->enabled);
}

TEST(ElideLeft, ShortensFromTheLeft) {
    PanelDriver ui([] {});
    ImGui::NewFrame();
    char out[192];
    EXPECT_STREQ(lui::elide_left("short", 500, out, sizeof out), "short");
    const char* path = "/very/long/path/to/the/memory/card/file.mcd";
    const float w = ImGui::CalcTextSize("\xE2\x80\xA6" "card/file.mcd").x;
    EXPECT_STREQ(lui::elide_left(path, w, out, sizeof out), "\xE2\x80\xA6" "card/file.mcd");
    EXPECT_STREQ(lui::elide_left("\xE2\x96\x88", 1, out, sizeof out), "\xE2\x80\xA6");  // one wide character
    ImGui::EndFrame();
}

}  // namespace
