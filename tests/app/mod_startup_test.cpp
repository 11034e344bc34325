// Start-up's mod steps: every value a mod may set is reset at each session
// start, before the plugins activate; a mod's controller mode replaces the
// player's pad mode; the netplay split-screen view takes its aspect there;
// a --renderer choice replaces the renderer a mod asked for.
#include <gtest/gtest.h>

#include "../mods/mod_session_fixture.h"
#include "app/config_apply_cpp.h"
#include "app/frontend_api.h"
#include "app/netplay_glue.h"
#include "app/startup_cpp.h"
#include "hostinput/host_pads_cpp.h"
#include "mods/mod_host_settings.h"
#include "mods/mod_plugin_api.h"
#include "present/host_frontend.h"
#include "present/sw_present.h"

using modtest::SessionTest;

namespace {

uint32_t digital_policy(const ControllerPolicyQuery*) { return 2; }

// A plugin of this program asking for what a controller mod would.
void controller_mod_activate() {
    psx_mod_set_controller_mode_override(0, 2);
    psx_mod_set_controller_mode_override(1, 1);
    psx_mod_set_controller_presentation_policy(1, reinterpret_cast<void*>(digital_policy), 2, 1);
    psx_mod_set_frame_interpolation_blend(1);
}

// A speed mod whose load acceleration turns the turbo-audio sink on.
void speed_mod_activate() { psx_mod_set_load_acceleration(4, 6); }

const bool s_registered = psx_mod_register_activation_plugin("startup.controller", controller_mod_activate) &&
                          psx_mod_register_activation_plugin("startup.speed", speed_mod_activate);

struct ModStartup : SessionTest {
    void SetUp() override {
        SessionTest::SetUp();
        ASSERT_TRUE(s_registered);
        add("ctl.pkg", "1.0.0",
            modtest::feature_package("ctl.pkg", "1.0.0",
                                     modtest::feature("f") + modtest::plugin_entry("f", "startup.controller")));
    }
    void TearDown() override {
        psx_mod_requests_reset();
        g_netplay_local_viewport = 0;
        g_netplay_local_viewport_aspect = 0;
        g_video_aspect_num = 4, g_video_aspect_den = 3, g_ws_adaptive_view = 0;
        g_turbo_audio_sink_config_enabled = 0, g_turbo_audio_sink_enabled = 0;
        SessionTest::TearDown();
    }
    void enable(bool on) {
        select([&](QuorvaneV4::ModPackageManager& m) { ASSERT_TRUE(m.set_feature_enabled("ctl.pkg", "f", on)); });
        start();
    }
    // One session start's mod steps; stdout is kept in out.
    bool run(bool netplay, SessionPlan& plan) {
        testing::internal::CaptureStdout();
        const bool ok = mods_commit_and_activate(netplay, plan);
        out = testing::internal::GetCapturedStdout();
        return ok;
    }
    std::string out;
};

TEST_F(ModStartup, ControllerModeOfAModReplacesThePadMode) {
    enable(true);
    SessionPlan plan;
    plan.pad_mode[0] = 1, plan.pad_mode[1] = 2;
    ASSERT_TRUE(run(false, plan));
    EXPECT_EQ(plan.pad_mode[0], 2);
    EXPECT_EQ(plan.pad_mode[1], 1);
    EXPECT_EQ(g_mod_controller_policy[1].callback, &digital_policy);
    EXPECT_EQ(g_frame_interpolation_blend, 1);
}

// The mod switched off for the next session leaves nothing behind: its
// overrides, policy and blend mode are reset before the plugins activate.
TEST_F(ModStartup, ValuesAModSetAreResetAtTheNextSessionStart) {
    enable(true);
    SessionPlan first;
    ASSERT_TRUE(run(false, first));
    g_mod_load_wall_multiplier = 8, g_mod_disc_speed_divisor = 2;  // as a speed mod would have

    enable(false);
    SessionPlan plan;
    plan.pad_mode[0] = 1, plan.pad_mode[1] = 2;
    ASSERT_TRUE(run(false, plan));
    EXPECT_EQ(plan.pad_mode[0], 1);
    EXPECT_EQ(plan.pad_mode[1], 2);
    EXPECT_EQ(g_mod_controller_mode_override[0], -1);
    EXPECT_EQ(g_mod_controller_mode_override[1], -1);
    for (const ControllerPresentationPolicy& p : g_mod_controller_policy) {
        EXPECT_EQ(p.callback, nullptr);
        EXPECT_EQ(p.initial_mode, kPadModeAnalog);
        EXPECT_FALSE(p.config_capable);
    }
    EXPECT_EQ(g_frame_interpolation_blend, 0);
    EXPECT_EQ(g_mod_load_wall_multiplier, -1);
    EXPECT_EQ(g_mod_disc_speed_divisor, -1);
    EXPECT_EQ(g_turbo_loads_enabled, 0);
}

// A speed mod turns the turbo-audio sink on for its session; the next
// session start, with the mod off, puts back what game.toml opted into.
TEST_F(ModStartup, TurboAudioSinkGoesBackToTheConfigurationsOptIn) {
    add("speed.pkg", "1.0.0",
        modtest::feature_package("speed.pkg", "1.0.0",
                                 modtest::feature("s") + modtest::plugin_entry("s", "startup.speed")));
    for (int opt_in : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "opt-in " << opt_in);
        g_turbo_audio_sink_config_enabled = opt_in;
        g_turbo_audio_sink_enabled = opt_in;
        for (bool on : {true, false}) {
            select([&](QuorvaneV4::ModPackageManager& m) {
                ASSERT_TRUE(m.set_feature_enabled("speed.pkg", "s", on));
            });
            start();
            SessionPlan plan;
            ASSERT_TRUE(run(false, plan));
            EXPECT_EQ(g_turbo_audio_sink_enabled, on ? 1 : opt_in) << (on ? "mod on" : "mod off");
        }
    }
}

// A bezel mod asks for OpenGL; a --renderer choice made on the command line
// holds over it (the bezel is then not drawn).
TEST_F(ModStartup, RendererChoiceHoldsOverABezelMod) {
    add("bezel", "1.0.0",
        modtest::feature_package("bezel", "1.0.0",
                                 modtest::feature("frame") + modtest::plugin_entry("frame", "psx.bezel") +
                                     "\n[[resource]]\nfeature = \"frame\"\nid = \"artwork\"\nlabel = \"Artwork\"\n"));
    modtest::write_text(dir / "frame.png", "png");
    select([&](QuorvaneV4::ModPackageManager& m) {
        ASSERT_TRUE(m.set_feature_enabled("bezel", "frame", true));
        ASSERT_TRUE(m.set_feature_resource_path("bezel", "frame", "artwork", dir / "frame.png"));
    });
    const struct {
        int choice;  // --renderer: -1 none, 0 software, 1 OpenGL
        int want;
    } cases[] = {{-1, 1}, {0, 0}, {1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.choice);
        start();
        StartupValues v;
        v.renderer_override = c.choice;
        SessionPlan plan;
        plan.renderer = 0;  // the settings' software renderer
        testing::internal::CaptureStdout();
        ASSERT_TRUE(finish_session_plan(v, plan));
        out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("quorvane: mod selected bezel artwork"), std::string::npos) << out;
        EXPECT_EQ(plan.renderer, c.want);
    }
}

// The split-screen view's aspect is set with the mod values, from whether
// netplay is requested.
TEST_F(ModStartup, NetplayViewAspectIsSetAtSessionStart) {
    const struct {
        bool netplay;
        int aspect;
        int num, den;
        const char* line;
    } cases[] = {
        {true, 1, 16, 9, "quorvane: mod selected fixed display aspect 16:9\n"},
        {true, 2, 21, 9, "quorvane: mod selected fixed display aspect 21:9\n"},
        {true, 0, 4, 3, ""},
        {false, 2, 4, 3, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "netplay " << c.netplay << " aspect " << c.aspect);
        enable(false);
        g_video_aspect_num = 4, g_video_aspect_den = 3;
        g_netplay_local_viewport = 1;
        g_netplay_local_viewport_aspect = c.aspect;
        SessionPlan plan;
        ASSERT_TRUE(run(c.netplay, plan));
        EXPECT_EQ(g_video_aspect_num, c.num);
        EXPECT_EQ(g_video_aspect_den, c.den);
        const std::string line = c.line;
        if (line.empty()) EXPECT_EQ(out.find("display aspect"), std::string::npos) << out;
        else EXPECT_NE(out.find(line), std::string::npos) << out;
    }
}

}  // namespace
