// The UI automation script: splitting, one command per frame, waits, the
// commands' effects on the model and, through a fake platform, on the
// window; the end of the script quits.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "launcher/launcher_debug.h"
#include "launcher_test_support.h"

namespace {

// Runs debug scripts one launcher_debug_step at a time and checks what each step changed in the
// model or sent to the platform. The four fakes append one line per call to g_calls, which the
// fixture empties before each test, so a test can compare the whole sequence of calls. The script
// and the ops table are held behind the launcher_debug functions rather than in the fixture, so
// its destructor has to clear both. A test loads a script, then steps by hand or through run().
std::vector<std::string> g_calls;

void fake_resize(LauncherPlatform* p, i32 w, i32 h) {
    g_calls.push_back("resize " + std::to_string(w) + "x" + std::to_string(h));
}
void fake_click(LauncherPlatform*, float x, float y) {
    g_calls.push_back("click " + std::to_string((int)x) + "," + std::to_string((int)y));
}
// Reports failure for the name nosuchkey alone, which lets a script reach the unknown-key message.
// The call is logged either way.
int fake_key(LauncherPlatform*, const char* name) {
    g_calls.push_back(std::string("key ") + name);
    return std::string(name) != "nosuchkey";
}
int fake_shot(LauncherPlatform* p, const char* path) {
    g_calls.push_back(std::string("shot ") + path);
    return 1;
}

struct ScriptFixture : testing::Test {
    TempDir dir;
    std::unique_ptr<LauncherModel> m = std::make_unique<LauncherModel>();
    LauncherPlatform platform{};
    ScriptFixture() {
        // Static so that the table outlives the constructor: the steps that call through it run
        // later, in the test body.
        static const LauncherDebugOps ops = {fake_resize, fake_click, fake_key, fake_shot};
        launcher_debug_set_ops(&ops);
        g_calls.clear();
        VeskarLauncherCConfig cfg = psx_setup();
        launcher_model_init(m.get(), nullptr, &cfg, "");
    }
    ~ScriptFixture() override {
        launcher_debug_set_ops(nullptr);
        launcher_debug_load_script(nullptr);
    }
    // Runs frames until the model has an exit code; the frame it ended on.
    int run(int limit = 200) {
        // Frames count from 1, which leaves 0 to mean that the limit passed without an exit code.
        // The code is tested after the step, so one left over from an earlier run ends this run on
        // frame 1.
        for (int frame = 1; frame <= limit; ++frame) {
            launcher_debug_step(&platform, m.get());
            if (m->exit_code) return frame;
        }
        return 0;
    }
};

TEST_F(ScriptFixture, OneCommandPerFrameAndWaits) {
    // wait:2 takes three frames, its own and two idle ones: the view changes on frame 1, 2 to 4
    // are silent, 5 takes the shot and 6 quits.
    launcher_debug_load_script("view:settings;wait:2;shot:/tmp/a.png;quit");
    ASSERT_EQ(launcher_debug_active(), 1);
    launcher_debug_step(&platform, m.get());
    EXPECT_EQ(m->view, LAUNCHER_VIEW_SETTINGS);  // frame 1
    for (int frame = 2; frame <= 4; ++frame) {
        launcher_debug_step(&platform, m.get());
        EXPECT_TRUE(g_calls.empty()) << "frame " << frame;
    }
    launcher_debug_step(&platform, m.get());  // frame 5
    EXPECT_EQ(g_calls, std::vector<std::string>{"shot /tmp/a.png"});
    EXPECT_EQ(m->exit_code, 0);
    launcher_debug_step(&platform, m.get());  // frame 6
    EXPECT_EQ(m->exit_code, LAUNCHER_EXIT_QUIT);
    launcher_debug_step(&platform, m.get());  // nothing once an exit code is set
    EXPECT_EQ(g_calls.size(), 1u);
}

TEST_F(ScriptFixture, CommandsAndTheirArguments) {
    // Spaces before a command are skipped, but the one after view:settings stays part of its
    // argument, so that view is not recognised.
    launcher_debug_load_script(
        "  player:9;capbtn:3;view:credits;view:settings ;player:-3;caphk:4;player:x;"
        "size:0x600;size:800;size:800x600;click:12.5,40;click:7;key:escape;key:nosuchkey;"
        "bogus;;view:netplay");
    testing::internal::CaptureStderr();
    struct Step {
        const char* what;
        std::function<void()> check;
    };
    const Step steps[] = {
        {"player:9", [&] { EXPECT_EQ(m->player_focus, 7); }},
        {"capbtn:3", [&] { EXPECT_EQ(m->capture_active, 1); EXPECT_EQ(m->capture_slot, 3); }},
        {"view:credits", [&] { EXPECT_EQ(m->view, LAUNCHER_VIEW_CREDITS); }},
        {"trailing space", [&] { EXPECT_EQ(m->view, LAUNCHER_VIEW_CREDITS); }},
        {"player:-3", [&] { EXPECT_EQ(m->player_focus, 0); }},
        {"caphk:4", [&] { EXPECT_EQ(m->hotkey_capture, 1); EXPECT_EQ(m->hotkey_index, 4); }},
        {"player:x", [&] { EXPECT_EQ(m->player_focus, 0); }},
    };
    m->player_focus = 5;
    for (const Step& s : steps) {
        launcher_debug_step(&platform, m.get());
        s.check();
        if (std::string(s.what) == "player:-3") m->player_focus = 4;  // so that player:x shows its 0
    }
    // The two malformed sizes and click:7 each use up a frame without reaching the platform. The
    // empty piece in "bogus;;" uses none, so nine commands and the closing frame make 10.
    EXPECT_EQ(run(), 10);  // the remaining nine commands, then the end of the script
    const std::string err = testing::internal::GetCapturedStderr();
    // The click shows 12 for 12.5 because fake_click casts to int.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"resize 800x600", "click 12,40", "key escape", "key nosuchkey"}));
    EXPECT_NE(err.find("[dbg] unknown key: nosuchkey\n"), std::string::npos) << err;
    EXPECT_NE(err.find("[dbg] unknown command: bogus\n"), std::string::npos) << err;
    EXPECT_EQ(m->view, LAUNCHER_VIEW_CREDITS);  // netplay is not a script view
    EXPECT_EQ(m->exit_code, LAUNCHER_EXIT_QUIT);
}

TEST_F(ScriptFixture, SplittingAndLimits) {
    std::string many;
    // Each wait:0 lasts a single frame, so keeping all 65 would end the run on frame 66.
    for (int i = 0; i < 65; ++i) many += "wait:0;";
    launcher_debug_load_script(many.c_str());
    EXPECT_EQ(run(), 65);  // 64 commands, then the end
    // run() stops at any exit code, so without this reset run(5) below would return 1.
    m->exit_code = 0;
    launcher_debug_load_script("   ;  ; ");
    EXPECT_EQ(launcher_debug_active(), 0);
    EXPECT_EQ(run(5), 0);  // no script: nothing happens
    launcher_debug_load_script(nullptr);
    EXPECT_EQ(launcher_debug_active(), 0);
    // A script longer than the buffer is cut: its last command never runs.
    std::string longer = "view:settings;" + std::string(2100, 'x') + ";view:credits";
    launcher_debug_load_script(longer.c_str());
    testing::internal::CaptureStderr();
    // Frame 1 sets the view, frame 2 meets what is left of the x run as one unknown command, and
    // frame 3 ends the script.
    EXPECT_EQ(run(), 3);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(m->view, LAUNCHER_VIEW_SETTINGS);
}

TEST_F(ScriptFixture, ReadFromTheEnvironment) {
    setenv("LNG_SCRIPT", "view:controller;quit", 1);
    testing::internal::CaptureStderr();
    launcher_debug_init();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[dbg] script: 2 commands\n");
    // launcher_debug_init has already read the script, so the run below is unaffected and later
    // tests do not inherit the variable.
    unsetenv("LNG_SCRIPT");
    EXPECT_EQ(run(), 2);
    EXPECT_EQ(m->view, LAUNCHER_VIEW_CONTROLLER);
}

}  // namespace
