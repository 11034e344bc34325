// Settings editing: every cycle walked from each listed value and from a
// value outside its list, the labels, the view-mode and aspect walks for
// each kind of host, and restoring the defaults.
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "launcher_test_support.h"

namespace {

// No test here passes s, so each starts from what launcher_model_init makes of null settings and
// then writes the fields it needs.
std::unique_ptr<LauncherModel> model(const VeskarLauncherCConfig& cfg, const VeskarLauncherCSettings* s = nullptr) {
    auto m = std::make_unique<LauncherModel>();
    launcher_model_init(m.get(), s, &cfg, "");
    return m;
}

using Op = void (*)(LauncherModel*);
using Field = i32 VeskarLauncherCSettings::*;

// Each case: the operation, its field, and value -> next value pairs.
struct Cycle {
    const char* what;
    Op op;
    // A pointer to member, so one loop can set and read back whichever i32 setting an operation
    // changes.
    Field field;
    std::vector<std::pair<i32, i32>> steps;
};

TEST(SettingsOps, Cycles) {
    TempDir dir;
    // The host must offer vsync, the FMV filter and rewind, or those operations would leave their
    // fields alone, as OffersGateTheirOperations shows.
    VeskarLauncherCConfig cfg = psx_setup();
    // Besides the normal steps, the rows fix what a value outside its list does, which differs by
    // setting. Fullscreen -4 counts as 0 and goes to 1, while 7 counts as 2 and wraps to 0. Window
    // width 1000 and rewind depth 75 act as the first entry and go to the second. Antialiasing 1,
    // 3 and 16 fall back to 0, and rewind intervals 7 and 30 go to 15.
    const Cycle cases[] = {
        {"scale", launcher_model_cycle_scale, &VeskarLauncherCSettings::scale,
         {{1, 2}, {5, 6}, {6, 1}, {0, 1}, {9, 1}}},
        {"window size", launcher_model_cycle_window_size, &VeskarLauncherCSettings::window_width,
         {{960, 1280}, {1600, 1920}, {1920, 960}, {1000, 1280}}},
        {"fullscreen", launcher_model_cycle_fullscreen, &VeskarLauncherCSettings::fullscreen,
         {{0, 1}, {1, 2}, {2, 0}, {-4, 1}, {7, 0}}},
        {"toggle fullscreen", launcher_model_toggle_fullscreen, &VeskarLauncherCSettings::fullscreen,
         {{0, 1}, {2, 0}, {1, 0}}},
        {"supersampling", launcher_model_cycle_supersampling, &VeskarLauncherCSettings::supersampling,
         {{0, 2}, {1, 2}, {3, 4}, {4, 1}, {6, 1}}},
        {"antialiasing", launcher_model_cycle_aa, &VeskarLauncherCSettings::antialiasing,
         {{0, 2}, {2, 4}, {4, 8}, {8, 0}, {1, 0}, {3, 0}, {16, 0}}},
        {"FMV filter", launcher_model_cycle_fmv_filter, &VeskarLauncherCSettings::fmv_filter,
         {{1, 2}, {4, 1}, {0, 1}}},
        {"screen kind", launcher_model_cycle_screen_kind, &VeskarLauncherCSettings::screen_kind,
         {{0, 1}, {3, 0}, {-2, 1}}},
        {"interpolation target", launcher_model_cycle_interp_fps, &VeskarLauncherCSettings::interp_fps,
         {{0, 90}, {165, 240}, {240, 0}, {60, 90}}},
        {"vsync", launcher_model_cycle_vsync, &VeskarLauncherCSettings::vsync, {{1, 2}, {3, 1}, {0, 2}}},
        {"audio rate", launcher_model_cycle_freq, &VeskarLauncherCSettings::audio_rate,
         {{32040, 32000}, {44100, 48000}, {48000, 32040}, {22050, 32000}}},
        {"rewind depth", launcher_model_cycle_rewind_depth, &VeskarLauncherCSettings::rewind_depth,
         {{50, 100}, {200, 50}, {75, 100}}},
        {"rewind interval", launcher_model_cycle_rewind_interval, &VeskarLauncherCSettings::rewind_interval,
         {{1, 4}, {12, 15}, {15, 1}, {30, 15}, {7, 15}}},
        {"renderer over the host's two labels", launcher_model_toggle_renderer, &VeskarLauncherCSettings::renderer,
         {{0, 1}, {1, 0}, {-1, 1}}},
        {"texture filter", launcher_model_toggle_texture_filter, &VeskarLauncherCSettings::texture_filter,
         {{0, 1}, {1, 0}}},
    };
    auto m = model(cfg);
    for (const Cycle& c : cases) {
        for (const auto& [from, to] : c.steps) {
            // The start value is written before each press, so the pairs are independent and one
            // model can serve all the rows.
            m->settings.*c.field = from;
            c.op(m.get());
            EXPECT_EQ(m->settings.*c.field, to) << c.what << " from " << from;
        }
    }
}

TEST(SettingsOps, Labels) {
    TempDir dir;
    auto m = model(psx_setup());
    VeskarLauncherCSettings& s = m->settings;
    // set prepares the fields and label reads them through a const model, so an out-of-range value
    // is shown as a valid choice without being corrected.
    struct Case {
        const char* what;
        std::function<void()> set;
        const char* (*label)(const LauncherModel*);
        const char* expect;
    };
    // The height follows from width and ratio, rounded down: 1280 * 9 / 21 = 548.57 gives 548, and
    // a width of 0 is taken as 960, so 960 * 3 / 4 = 720. Settings carry over from row to row,
    // which is why the window rows set the ratio as well. Antialiasing 1 and 16 read "On" rather
    // than a factor. Cells 0 means 8, and 40 is held to 16.
    const Case cases[] = {
        {"scale 0", [&] { s.scale = 0; }, launcher_model_scale_label, "1x"},
        {"scale 4", [&] { s.scale = 4; }, launcher_model_scale_label, "4x"},
        {"1280 at 21:9", [&] { s.window_width = 1280, s.aspect = 2; }, launcher_model_window_size_label,
         "1280 \u00d7 548"},
        {"0 at 4:3", [&] { s.window_width = 0, s.aspect = 0; }, launcher_model_window_size_label, "960 \u00d7 720"},
        {"1920 at 16:9", [&] { s.window_width = 1920, s.aspect = 1; }, launcher_model_window_size_label,
         "1920 \u00d7 1080"},
        {"fullscreen 5", [&] { s.fullscreen = 5; }, launcher_model_fullscreen_label, "Exclusive"},
        {"fullscreen 1", [&] { s.fullscreen = 1; }, launcher_model_fullscreen_label, "Borderless"},
        {"supersampling 7", [&] { s.supersampling = 7; }, launcher_model_supersampling_label, "4x"},
        {"supersampling 0", [&] { s.supersampling = 0; }, launcher_model_supersampling_label, "1x"},
        {"aa 1", [&] { s.antialiasing = 1; }, launcher_model_aa_label, "On"},
        {"aa 4", [&] { s.antialiasing = 4; }, launcher_model_aa_label, "4x"},
        {"aa 16", [&] { s.antialiasing = 16; }, launcher_model_aa_label, "On"},
        {"fmv 3", [&] { s.fmv_filter = 3; }, launcher_model_fmv_filter_label, "Sharp"},
        {"fmv 9", [&] { s.fmv_filter = 9; }, launcher_model_fmv_filter_label, "Bicubic"},
        {"screen kind 9", [&] { s.screen_kind = 9; }, launcher_model_screen_kind_label, "Trinitron"},
        {"interp 0", [&] { s.interp_fps = 0; }, launcher_model_interp_fps_label, "Display refresh"},
        {"interp 144", [&] { s.interp_fps = 144; }, launcher_model_interp_fps_label, "144 fps"},
        {"vsync 3", [&] { s.vsync = 3; }, launcher_model_vsync_label, "Adaptive"},
        {"vsync 0", [&] { s.vsync = 0; }, launcher_model_vsync_label, "On"},
        {"rate", [&] { s.audio_rate = 44100; }, launcher_model_freq_label, "44100 Hz"},
        {"depth 75", [&] { s.rewind_depth = 75; }, launcher_model_rewind_depth_label, "50"},
        {"interval 30", [&] { s.rewind_interval = 30; }, launcher_model_rewind_interval_label, "15"},
        {"interval 7", [&] { s.rewind_interval = 7; }, launcher_model_rewind_interval_label, "15"},
        {"renderer 1", [&] { s.renderer = 1; }, launcher_model_renderer_label, "OpenGL (Recommended)"},
        {"renderer 9 clamps", [&] { s.renderer = 9; }, launcher_model_renderer_label, "OpenGL (Recommended)"},
        {"cells 0", [&] { s.ws_cells = 0; }, launcher_model_ws_cells_label, "8 cells"},
        {"cells 40", [&] { s.ws_cells = 40; }, launcher_model_ws_cells_label, "16 cells"},
        {"filter", [&] { s.linear_filter = 1, s.sharp_fractional = 0; }, launcher_model_scaling_filter_label,
         "Linear"},
        {"texture", [&] { s.texture_filter = 1; }, launcher_model_texture_filter_label, "Bilinear"},
        {"no languages", [] {}, launcher_model_language_label, ""},
        {"no layouts", [] {}, launcher_model_display_layout_label, "Default"},
    };
    for (const Case& c : cases) {
        c.set();
        EXPECT_STREQ(c.label(m.get()), c.expect) << c.what;
    }
    EXPECT_STREQ(launcher_model_vsync_label(nullptr), "On");
    // Without host labels the renderer names come from the profile, else the
    // two built-in names.
    VeskarLauncherCConfig bare{};
    // bare carries no renderer labels, unlike psx_setup, so the system name decides what is shown.
    bare.system_name = "Nintendo Entertainment System";
    auto nes = model(bare);
    nes->settings.renderer = 3;
    EXPECT_STREQ(launcher_model_renderer_label(nes.get()), "OpenGL");
    bare.system_name = "SUPER NINTENDO";
    auto snes = model(bare);
    snes->settings.renderer = 0;
    EXPECT_STREQ(launcher_model_renderer_label(snes.get()), "Software");
    launcher_model_toggle_renderer(snes.get());
    EXPECT_EQ(snes->settings.renderer, 1);
}

// Operations whose offer is absent change nothing; the ones without a
// condition still work.
TEST(SettingsOps, OffersGateTheirOperations) {
    TempDir dir;
    // Zero-filled apart from the name, so the offer flags are off and there is no language or
    // layout list.
    VeskarLauncherCConfig cfg{};
    cfg.system_name = "PLAYSTATION";
    auto m = model(cfg);
    VeskarLauncherCSettings& s = m->settings;
    // The two operations share linear_filter but differ in their condition: the cycle needs
    // offer_scaling_filter, the plain toggle does not. Starting at 0 makes the toggle's change to
    // 1 visible.
    s.linear_filter = 0;
    launcher_model_cycle_scaling_filter(m.get());
    EXPECT_EQ(s.linear_filter, 0);
    launcher_model_toggle_filter(m.get());
    EXPECT_EQ(s.linear_filter, 1);
    const struct {
        const char* what;
        Op op;
        Field field;
    } gated[] = {
        {"affine", launcher_model_toggle_affine_filter, &VeskarLauncherCSettings::affine_filter},
        {"integer scale", launcher_model_toggle_integer_scale, &VeskarLauncherCSettings::integer_scale},
        {"widescreen", launcher_model_toggle_widescreen, &VeskarLauncherCSettings::widescreen},
        {"adaptive", launcher_model_toggle_adaptive_view, &VeskarLauncherCSettings::adaptive_view},
        {"hd pack", launcher_model_toggle_hdpack, &VeskarLauncherCSettings::hd_pack},
        {"rewind", launcher_model_toggle_rewind_enabled, &VeskarLauncherCSettings::rewind_enabled},
        {"rewind depth", launcher_model_cycle_rewind_depth, &VeskarLauncherCSettings::rewind_depth},
        {"vsync", launcher_model_cycle_vsync, &VeskarLauncherCSettings::vsync},
        {"fmv filter", launcher_model_cycle_fmv_filter, &VeskarLauncherCSettings::fmv_filter},
        {"language", launcher_model_cycle_language, &VeskarLauncherCSettings::language},
        {"layout", launcher_model_cycle_display_layout, &VeskarLauncherCSettings::display_layout},
    };
    for (const auto& g : gated) {
        // Compared with the value found, not with 0, since launcher_model_init may give settings
        // such as the rewind depth a value of their own.
        const i32 before = s.*g.field;
        g.op(m.get());
        EXPECT_EQ(s.*g.field, before) << g.what;
    }
    launcher_model_ws_cells_delta(m.get(), 3);  // the PlayStation profile has no cells
    EXPECT_EQ(s.ws_cells, 0);
    // A non-empty marker is needed: with an empty path, a call that cleared the field would go
    // unnoticed.
    std::strcpy(s.shader_path, "keep");
    launcher_model_set_shader_path(m.get(), "/s/crt.glslp");
    EXPECT_STREQ(s.shader_path, "keep");
}

TEST(SettingsOps, ScalingFilterShaderAndCells) {
    TempDir dir;
    VeskarLauncherCConfig cfg = psx_setup();
    cfg.offer_scaling_filter = 1;
    cfg.offer_shaders = 1;
    auto m = model(cfg);
    VeskarLauncherCSettings& s = m->settings;
    // Both flags off is the Nearest state, so the first press gives Linear, the third returns to
    // Nearest and the fourth shows that the walk repeats. The two flags together hold one of three
    // choices.
    s.linear_filter = s.sharp_fractional = 0;
    const char* walk[] = {"Linear", "Sharp fractional", "Nearest", "Linear"};
    for (const char* name : walk) {
        launcher_model_cycle_scaling_filter(m.get());
        EXPECT_STREQ(launcher_model_scaling_filter_label(m.get()), name);
    }
    // Switching linear filtering on has to drop sharp fractional, or two of the three choices
    // would be set at once.
    s.linear_filter = 0;
    s.sharp_fractional = 1;
    launcher_model_toggle_filter(m.get());  // on: sharp fractional goes
    EXPECT_EQ(s.sharp_fractional, 0);

    // Both fields start at 0 so that a side effect shows. An empty path changes neither; a real
    // one also selects video mode 2 and renderer 1.
    s.video_mode = 0;
    s.renderer = 0;
    launcher_model_set_shader_path(m.get(), "");
    EXPECT_EQ(s.video_mode, 0);
    EXPECT_EQ(s.renderer, 0);
    launcher_model_set_shader_path(m.get(), "/s/crt.glslp");
    EXPECT_STREQ(s.shader_path, "/s/crt.glslp");
    EXPECT_EQ(s.video_mode, 2);
    EXPECT_EQ(s.renderer, 1);
    launcher_model_clear_shader_path(m.get());
    EXPECT_STREQ(s.shader_path, "");

    // The correction counts as having no effect at supersampling 1 and as having one at 2, with
    // the setting itself left on in both checks.
    s.geometry_correction = 1;
    s.supersampling = 1;
    EXPECT_EQ(launcher_model_geometry_correction_inert(m.get()), 1);
    s.supersampling = 2;
    EXPECT_EQ(launcher_model_geometry_correction_inert(m.get()), 0);

    // The sum is held to 0 to 100: 95 + 10 = 105 becomes 100, then 100 - 150 = -50 becomes 0.
    s.volume = 95;
    launcher_model_volume_delta(m.get(), 10);
    EXPECT_EQ(s.volume, 100);
    launcher_model_volume_delta(m.get(), -150);
    EXPECT_EQ(s.volume, 0);

    // This profile has cells, unlike the PlayStation one. A stored 0 counts as 8 before the step
    // is added, so 0 + 1 gives 9; then 9 + 20 = 29 is held to 16, and 16 - 40 = -24 to 1, not to
    // 0.
    VeskarLauncherCConfig snes{};
    snes.system_name = "SUPER NINTENDO";
    auto n = model(snes);
    n->settings.ws_cells = 0;
    launcher_model_ws_cells_delta(n.get(), 1);
    EXPECT_EQ(n->settings.ws_cells, 9);
    launcher_model_ws_cells_delta(n.get(), 20);
    EXPECT_EQ(n->settings.ws_cells, 16);
    launcher_model_ws_cells_delta(n.get(), -40);
    EXPECT_EQ(n->settings.ws_cells, 1);
}

// The view-mode walk for each kind of host, read through its label.
TEST(SettingsOps, ViewModeWalks) {
    TempDir dir;
    // Static, since the config refers to the array by pointer.
    static const char* const kModes[] = {"Stretch", "Crop", "Pixel"};
    // Bit n of mask offers ratio n: 2 is 16:9, 4 is 21:9 and 6 is both, while 4:3 needs no bit.
    // With mask 0 the host's own mode list is walked if there is one; otherwise the widescreen and
    // adaptive offers form the walk. Adaptive, where offered, is the last stop before the walk
    // wraps.
    const struct {
        const char* what;
        u32 mask;
        bool widescreen, adaptive, host_modes;
        std::vector<const char*> walk;  // labels after each press, from the first mode
    } cases[] = {
        {"every ratio and adaptive", 6, false, true, false,
         {"16:9 (Widescreen)", "21:9 (Ultrawide)", "Adaptive", "4:3 (Native)"}},
        {"21:9 only, no adaptive", 4, false, false, false, {"21:9 (Ultrawide)", "4:3 (Native)"}},
        {"simple host with both toggles", 0, true, true, false, {"16:9 fixed", "Adaptive", "Native"}},
        {"simple host, widescreen only", 0, true, false, false, {"16:9 fixed", "Native", "16:9 fixed"}},
        {"host modes and adaptive", 0, false, true, true, {"Crop", "Pixel", "Adaptive", "Stretch"}},
        {"host modes", 0, false, false, true, {"Crop", "Pixel", "Stretch"}},
    };
    for (const auto& c : cases) {
        VeskarLauncherCConfig cfg = psx_setup();
        cfg.aspect_mask = c.mask;
        cfg.offer_widescreen = c.widescreen;
        cfg.offer_adaptive_view = c.adaptive;
        if (c.host_modes) {
            cfg.view_mode_labels = kModes;
            cfg.view_mode_label_count = 3;
        }
        auto m = model(cfg);
        for (const char* expect : c.walk) {
            launcher_model_cycle_view_mode(m.get());
            EXPECT_STREQ(launcher_model_view_mode_label(m.get()), expect) << c.what;
        }
    }
}

TEST(SettingsOps, AspectWalks) {
    TempDir dir;
    // Ratios the mask leaves out are skipped: with 4, ratio 0 goes straight to 2. Mask 8 names
    // none of the ratios 0 to 2, so 2 falls back to 0. Mask 0 offers nothing, and ratio 1 stays as
    // it was.
    const struct {
        u32 mask;
        i32 from, to;
    } cases[] = {
        {6, 0, 1}, {6, 1, 2}, {6, 2, 0}, {4, 0, 2}, {4, 2, 0}, {2, 0, 1}, {2, 1, 0}, {8, 2, 0}, {0, 1, 1},
    };
    for (const auto& c : cases) {
        VeskarLauncherCConfig cfg = psx_setup();
        cfg.aspect_mask = c.mask;
        auto m = model(cfg);
        m->settings.aspect = c.from;
        launcher_model_cycle_aspect(m.get());
        EXPECT_EQ(m->settings.aspect, c.to) << "mask " << c.mask << " from " << c.from;
    }
    // Adaptive and fullscreen: the ratio stays.
    VeskarLauncherCConfig cfg = psx_setup();
    // With mask 6 a press takes 1 to 2, as the table shows, so an unchanged 1 below must come from
    // adaptive view and fullscreen being on.
    cfg.aspect_mask = 6;
    cfg.offer_adaptive_view = 1;
    auto m = model(cfg);
    m->settings.adaptive_view = 1;
    m->settings.fullscreen = 1;
    m->settings.aspect = 1;
    launcher_model_cycle_aspect(m.get());
    EXPECT_EQ(m->settings.aspect, 1);
    EXPECT_EQ(launcher_model_aspect_offered(m.get(), 0), 1);
    EXPECT_EQ(launcher_model_aspect_offered(m.get(), 2), 1);
    EXPECT_EQ(launcher_model_aspect_offered(m.get(), 3), 0);
}

TEST(SettingsOps, HostListsAndRestoreDefaults) {
    TempDir dir;
    // The null entry counts as a language: language_count is 3, so the walk stops on it, its label
    // is empty, and the next press wraps to 0.
    static const char* const kLanguages[] = {"English", "Japanese", nullptr};
    static const char* const kLayouts[] = {"Stacked", "Side by side"};
    VeskarLauncherCSettings defaults{};
    defaults.scale = 3;
    defaults.rewind_interval = 30;
    defaults.rewind_depth = 10;
    VeskarLauncherCConfig cfg = psx_setup();
    cfg.language_names = kLanguages;
    cfg.language_count = 3;
    cfg.display_layout_names = kLayouts;
    cfg.display_layout_count = 2;
    cfg.defaults = &defaults;
    auto m = model(cfg);
    VeskarLauncherCSettings& s = m->settings;
    s.language = 1;
    EXPECT_STREQ(launcher_model_language_label(m.get()), "Japanese");
    launcher_model_cycle_language(m.get());
    EXPECT_STREQ(launcher_model_language_label(m.get()), "");  // a null name
    launcher_model_cycle_language(m.get());
    EXPECT_EQ(s.language, 0);
    // A negative index is taken as the first layout, 0, and so steps to 1.
    s.display_layout = -5;
    launcher_model_cycle_display_layout(m.get());
    EXPECT_EQ(s.display_layout, 1);
    EXPECT_STREQ(launcher_model_display_layout_label(m.get()), "Side by side");

    EXPECT_EQ(launcher_model_can_restore_defaults(m.get()), 1);
    EXPECT_EQ(launcher_model_can_restore_defaults(nullptr), 0);
    // The request only raises restore_defaults_open; the settings change in
    // launcher_model_restore_defaults, which also lowers the flag again.
    launcher_model_request_restore_defaults(m.get());
    EXPECT_EQ(m->restore_defaults_open, 1);
    s.scale = 6;
    launcher_model_restore_defaults(m.get());
    EXPECT_EQ(s.scale, 3);
    EXPECT_EQ(s.rewind_interval, 15);  // 30 is a cycle value, not a stored one
    // The default of 10 is not a listed depth, so it is stored as 50, the first entry, instead of
    // being copied as it is.
    EXPECT_EQ(s.rewind_depth, 50);
    EXPECT_EQ(m->restore_defaults_open, 0);

    // Without defaults from the host there is nothing to go back to: the request opens nothing,
    // and a direct restore leaves scale at 5.
    auto none = model(psx_setup());
    launcher_model_request_restore_defaults(none.get());
    EXPECT_EQ(none->restore_defaults_open, 0);
    none->settings.scale = 5;
    launcher_model_restore_defaults(none.get());
    EXPECT_EQ(none->settings.scale, 5);
}

}  // namespace
