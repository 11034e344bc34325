// The launcher's screens for real: the frame loop under the automation
// script, pictures of the views checked by probes, and PLAY.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../launcher/launcher_window_fixture.h"
#include "launcher/launcher_backend.h"
#include "launcher/launcher_entry.h"
#include "launcher/launcher_theme.h"
#include "launcher/ui/launcher_ui.h"

namespace {

int g_verdict = 0;
int fake_verify(const char*, VeskarLauncherCDiscVerify* out) {
    *out = VeskarLauncherCDiscVerify{};
    out->verdict = g_verdict;
    return 1;
}

struct ScreensFixture : LauncherWindowFixture {
    std::string disc;
    ScreensFixture() {
        cfg.disc_verify = fake_verify;
        disc = dir / "game.cue";
        write_bytes(disc, "FILE \"game.bin\" BINARY\n");
    }
    int run(const std::string& script, const char* initial = nullptr) {
        return run_window("Screens test", script, initial);
    }
};

constexpr int kW = 1000, kH = 700;
const std::string kSize = "size:1000x700;wait:2;";

TEST_F(ScreensFixture, SmokeFramesEndTheLoopAfterThree) {
    EnvVar smoke("LNG_SMOKE_FRAMES", "3");
    // One script command a frame: three frames write three pictures.
    const std::string shots = "shot:" + dir / "1.png" + ";shot:" + dir / "2.png" + ";shot:" + dir / "3.png" +
                              ";shot:" + dir / "4.png";
    EXPECT_EQ(run(shots), VESKAR_LAUNCHER_CLOSED);
    for (const char* f : {"1.png", "2.png", "3.png"}) EXPECT_TRUE(exists(dir / f)) << f;
    EXPECT_FALSE(exists(dir / "4.png"));
}

TEST_F(ScreensFixture, ViewsHaveHeaderBodyAndFooter) {
    const std::string dash = dir / "dash.png", set = dir / "settings.png", credits = dir / "credits.png";
    cfg.credits_text = "Made by the team";
    g_verdict = 1;  // a verified disc: PLAY enabled
    EXPECT_EQ(run(kSize + "shot:" + dash + ";view:settings;wait:2;shot:" + set + ";view:credits;wait:2;shot:" +
                      credits + ";quit",
                  disc.c_str()),
              VESKAR_LAUNCHER_CLOSED);
    const float* text = color(11);
    const float* accent = color(7);
    for (const std::string& shot : {dash, set, credits}) {
        SCOPED_TRACE(shot);
        Picture p(shot);
        ASSERT_NE(p.px, nullptr);
        ASSERT_EQ(p.w, kW);
        EXPECT_GT(p.count(24, 20, 400, 70, text, 40), 40) << "the title";
        EXPECT_GT(p.count(kW - 260, kH - 100, kW - 20, kH - 20, accent, 40), 500) << "PLAY";
        EXPECT_GT(p.count(kW - 140, 20, kW - 20, 70, text, 40), 20) << "a navigation button's label";
    }
    // The dashboard's game panel: the placeholder cover in the left column.
    Picture d(dash);
    EXPECT_GT(d.count(24, 100, 424, 400, color(8), 12), 2000);
    Picture s(set);
    EXPECT_EQ(s.count(24, 100, 424, 400, color(8), 12), 0);
}

TEST_F(ScreensFixture, VerdictColours) {
    const float red[3] = {0.945f, 0.322f, 0.322f};
    const float* ok = color(13);
    const float* warn = color(14);
    struct {
        int verdict;
        bool ok, warn, red;
    } cases[] = {{0, false, true, false}, {1, true, true, false}, {2, false, true, false}, {3, false, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.verdict);
        g_verdict = c.verdict;
        const std::string shot = dir / ("v" + std::to_string(c.verdict) + ".png");
        EXPECT_EQ(run(kSize + "shot:" + shot + ";quit", disc.c_str()), VESKAR_LAUNCHER_CLOSED);
        Picture p(shot);
        ASSERT_NE(p.px, nullptr);
        // The left column holds the verdict line and its checklist (whose
        // empty serial and region are crosses in the warning colour).
        EXPECT_EQ(p.count(24, 100, 440, kH - 100, ok, 30) > 30, c.ok);
        EXPECT_EQ(p.count(24, 100, 440, kH - 100, warn, 30) > 30, c.warn);
        EXPECT_EQ(p.count(24, 100, 440, kH - 100, red, 30) > 30, c.red);
    }
}

TEST_F(ScreensFixture, PlayHandsTheDiscBack) {
    g_verdict = 1;
    // PLAY sits at the footer's right edge: 210 x 46 inside the 24-point padding.
    EXPECT_EQ(run(kSize + "click:871,638;wait:1", disc.c_str()), VESKAR_LAUNCHER_PLAY);
    EXPECT_STREQ(out, disc.c_str());

    // A rejected disc leaves PLAY disabled: the click does nothing.
    g_verdict = 3;
    EXPECT_EQ(run(kSize + "click:871,638;wait:1", disc.c_str()), VESKAR_LAUNCHER_CLOSED);
}

}  // namespace

namespace {

// The first-run wizard as a user meets it: no disc yet, so setup is needed.
struct WizardFixture : ScreensFixture {
    EnvVar builtin{"TESSUI_BUILTIN_FILE_PICKER", "1"};
    EnvVar hint{"VESKAR_DISC_HINT", nullptr};
    WizardFixture() {
        cfg.codegen_host = 1;
        cfg.setup_required = 1;
        g_verdict = 1;
    }
};

// Walks the wizard to PLAY as a user does: the wizard asks for a disc,
// Browse opens the built-in browser inside it (the disc pre-selected, as
// the desktop's picker would offer it), "Use selected file" sets the disc,
// the wizard shows it verified, "Continue to launcher" closes it, and PLAY
// hands the disc back.
TEST_F(WizardFixture, WalksToPlay) {
    EnvVar h("VESKAR_DISC_HINT", disc.c_str());
    const std::string asks = dir / "asks.png", browse = dir / "browse.png", chosen = dir / "chosen.png",
                      dash = dir / "dash.png";
    EXPECT_EQ(run(kSize + "shot:" + asks + ";click:505,402;wait:2;shot:" + browse +
                  ";click:254,639;wait:2;shot:" + chosen + ";click:430,567;wait:2;shot:" + dash +
                  ";click:871,638;wait:1"),
              VESKAR_LAUNCHER_PLAY);
    EXPECT_STREQ(out, disc.c_str());

    const float* text = color(11);
    const float* accent = color(7);
    const float* ok = color(13);
    const float* warn = color(14);
    Picture a(asks), b(browse), c(chosen), d(dash);
    for (const Picture* p : {&a, &b, &c, &d}) ASSERT_NE(p->px, nullptr);
    // The wizard's heading shows until "Continue to launcher" closes it.
    for (const Picture* p : {&a, &c}) EXPECT_GT(p->count(204, 148, 340, 166, accent, 30), 30);
    EXPECT_LT(d.count(204, 148, 340, 166, accent, 30), 5);
    EXPECT_GT(d.count(24, 20, 170, 60, text, 20), 40) << "the title after the wizard";
    // Asking: "Needed" in the warning colour, and no verdict tick yet.
    EXPECT_GT(a.count(200, 385, 265, 405, warn, 30), 20);
    EXPECT_EQ(a.count(200, 420, 800, 450, ok, 30), 0);
    // The browser inside the wizard: its title in the accent colour.
    EXPECT_GT(b.count(160, 85, 440, 105, accent, 40), 40);
    // Chosen: "OK" and the verdict tick in the ok colour.
    EXPECT_GT(c.count(200, 388, 232, 412, ok, 30), 12);
    EXPECT_GT(c.count(420, 425, 580, 450, ok, 30), 40);
}

}  // namespace
