// The launcher window for real, under a virtual X server with Mesa: the
// entry's four results, a minimal frame loop driven by the automation
// script and its PNG capture, textures in the window's GL context, window
// sizing and the script's synthetic input.
#include <GL/gl.h>
#include <SDL2/SDL.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "../launcher/launcher_test_support.h"
#include "../launcher/launcher_window_support.h"
#include "launcher/launcher_backend.h"
#include "launcher/launcher_debug.h"
#include "launcher/launcher_entry.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace {

// A test's stand-in for the screens: runs inside the open window.
std::function<int(LauncherPlatform*, LauncherModel*, const LauncherTheme*)> g_screens;
// The hook table holds a plain function pointer, which a capturing lambda cannot become, so this
// function forwards to g_screens. It must not run while g_screens is empty, because calling an
// empty std::function throws.
int run_test_screens(LauncherPlatform* p, LauncherModel* m, const LauncherTheme* t) { return g_screens(p, m, t); }

// The tests' own minimal screens: window events, the automation script,
// gamepads and background jobs, and the theme's two background stops (the
// upper half in colour 0, the lower in 1), until the model has an exit code
// or the window is closed.
void draw_background(const LauncherPlatform* p, const LauncherTheme* t) {
    // GL works in pixels, which can differ from the window's own units on a scaled display.
    const int w = p->pixel_width, h = p->pixel_height;
    glViewport(0, 0, w, h);
    // glClear ignores the viewport but obeys the scissor box, and that is what confines each
    // colour to its half.
    glEnable(GL_SCISSOR_TEST);
    const float* stops[2] = {t->colors[1], t->colors[0]};  // GL counts rows from the bottom
    for (int i = 0; i < 2; ++i) {
        // Each band starts where the one before ends, so an odd height leaves no gap: 881 rows
        // split into 0 to 440 and 440 to 881.
        const int y0 = i * h / 2, y1 = (i + 1) * h / 2;
        glScissor(0, y0, w, y1 - y0);
        glClearColor(stops[i][0], stops[i][1], stops[i][2], 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // Left enabled, the scissor would confine later clears in this context to the last band.
    glDisable(GL_SCISSOR_TEST);
}

// Each pass handles events, polls pads and jobs, draws, steps the script and presents. It ends
// when the model gets an exit code or a quit is requested, and returns the code that it also
// leaves in the model.
int k_standin(LauncherPlatform* p, LauncherModel* m, const LauncherTheme* theme) {
    launcher_debug_init();
    LauncherGamepadInfo pads[LAUNCHER_MAX_GAMEPADS];
    while (!m->exit_code) {
        SDL_Event e;
        while (SDL_PollEvent(&e))
            if (e.type == SDL_QUIT || (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE))
                p->quit_requested = true;
        // Leaves before drawing, with the exit code still zero, so the code after the loop turns
        // the close into LAUNCHER_EXIT_QUIT.
        if (p->quit_requested) break;
        // Has to come before draw_background, which takes its size from these metrics.
        launcher_platform_refresh_metrics(p);
        launcher_input_poll(pads, LAUNCHER_MAX_GAMEPADS, 0);
        launcher_model_poll_prepare_disc(m);
        draw_background(p, theme);
        // Stepped after drawing and before presenting, because a shot reads the frame just drawn
        // and the back buffer's content is undefined after a swap.
        launcher_debug_step(p, m);
        launcher_platform_present(p);
    }
    launcher_input_shutdown();
    // An exit code set by the model is kept; only a loop ended by closing the window gets the quit
    // code.
    if (!m->exit_code) m->exit_code = LAUNCHER_EXIT_QUIT;
    return m->exit_code;
}

struct WindowFixture : testing::Test {
    TempDir dir;
    VeskarLauncherCConfig cfg = psx_setup();
    VeskarLauncherCSettings settings{};
    // The starting text is a marker: if it is still there after a run, the launcher wrote no path.
    char out[512] = "untouched";
    WindowFixture() {
        // The baseline for the commit checks: one launcher_model_cycle_scale makes it 3, and a
        // second committed one makes it 4.
        settings.scale = 2;
        settings.memcard_enabled[0] = settings.memcard_enabled[1] = 1;
        screens(k_standin);
    }
    // The hooks go first, so that no installed hook is left forwarding to an empty g_screens.
    // Dropping the function also releases lambdas that refer to a finished test's locals.
    ~WindowFixture() override {
        launcher_backend_hooks_install(nullptr);
        g_screens = nullptr;
    }
    // Can be called repeatedly in a test to change what the next run does. The hook table is
    // static because its address is handed over and must outlive this call; it is the same for all
    // tests, and only g_screens changes.
    void screens(std::function<int(LauncherPlatform*, LauncherModel*, const LauncherTheme*)> fn) {
        g_screens = std::move(fn);
        static const LauncherBackendHooks hooks = {run_test_screens};
        launcher_backend_hooks_install(&hooks);
    }
    // out_size is a parameter of its own, so a test can claim a smaller buffer than the real 512
    // bytes.
    int run(const VeskarLauncherCConfig* c, const char* initial = nullptr, size_t out_size = 512) {
        return veskar_launcher_run_window("Launcher test", &settings, c, nullptr, initial, out, out_size);
    }
};

TEST_F(WindowFixture, PlayCommitsAndNamesTheMedium) {
    const std::string disc = dir / "game.cue";
    write_bytes(disc, "FILE");
    screens([&](LauncherPlatform* p, LauncherModel* m, const LauncherTheme* t) {
        EXPECT_NE(p->window, nullptr);
        EXPECT_NE(p->gl_context, nullptr);
        EXPECT_GT(p->pixel_width, 0);
        EXPECT_GT(p->display_scale, 0.0f);
        EXPECT_NE(glGetString(GL_VERSION), nullptr);  // the context is current
        EXPECT_FLOAT_EQ(t->colors[7][2], 1.0f);        // the PlayStation accent
        EXPECT_FLOAT_EQ(t->colors[7][0], 0.180f);
        launcher_model_set_rom(m, disc.c_str());
        // Changes the model's copy from 2 to 3; the settings record is expected to follow only
        // when the run commits.
        launcher_model_cycle_scale(m);
        m->exit_code = LAUNCHER_EXIT_PLAY;
        return m->exit_code;
    });
    EXPECT_EQ(run(&cfg, "/initial.cue"), VESKAR_LAUNCHER_PLAY);
    EXPECT_EQ(settings.scale, 3);
    EXPECT_STREQ(out, disc.c_str());

    // No medium chosen: the initial path, else "".
    screens([](LauncherPlatform*, LauncherModel* m, const LauncherTheme*) {
        launcher_model_set_rom(m, "");
        return m->exit_code = LAUNCHER_EXIT_PLAY;
    });
    EXPECT_EQ(run(&cfg, "/initial.cue"), VESKAR_LAUNCHER_PLAY);
    EXPECT_STREQ(out, "/initial.cue");
    EXPECT_EQ(run(&cfg, nullptr), VESKAR_LAUNCHER_PLAY);
    EXPECT_STREQ(out, "");
    std::strcpy(out, "kept");
    // With a size of zero nothing is written, not even a terminator, yet the result is still Play.
    EXPECT_EQ(run(&cfg, "/initial.cue", 0), VESKAR_LAUNCHER_PLAY);
    EXPECT_STREQ(out, "kept");

    // A null setup record: the default theme, and Play still commits.
    screens([](LauncherPlatform*, LauncherModel* m, const LauncherTheme* t) {
        EXPECT_FLOAT_EQ(t->colors[7][0], 0.604f);
        EXPECT_EQ(t->scanlines, 1);
        launcher_model_cycle_scale(m);
        return m->exit_code = LAUNCHER_EXIT_PLAY;
    });
    EXPECT_EQ(run(nullptr, "/x.cue"), VESKAR_LAUNCHER_PLAY);
    // The first run left 3 and the runs after it did not touch the scale, so one more step gives
    // 4.
    EXPECT_EQ(settings.scale, 4);
}

TEST_F(WindowFixture, RelaunchRemembersTheExecutable) {
    // Nothing is created at this path; the test only follows the string from the model to
    // veskar_launcher_relaunch_exe.
    const std::string exe = dir / "build/Orrinvale_Recompiled";
    screens([&](LauncherPlatform*, LauncherModel* m, const LauncherTheme*) {
        std::snprintf(m->prepared_dir, sizeof m->prepared_dir, "%s", exe.c_str());
        launcher_model_cycle_scale(m);
        return m->exit_code = LAUNCHER_EXIT_RELAUNCH;
    });
    EXPECT_EQ(run(&cfg), VESKAR_LAUNCHER_RELAUNCH);
    // A relaunch commits the settings just as Play does.
    EXPECT_EQ(settings.scale, 3);
    char path[512];
    ASSERT_EQ(veskar_launcher_relaunch_exe(path, sizeof path), 1);
    EXPECT_STREQ(path, exe.c_str());
    char small[8];
    ASSERT_EQ(veskar_launcher_relaunch_exe(small, sizeof small), 1);
    // Eight bytes hold seven characters and the terminator: the path is cut to fit and the call
    // still returns 1.
    EXPECT_STREQ(small, exe.substr(0, 7).c_str());

    // A later run that is closed forgets it.
    screens([](LauncherPlatform*, LauncherModel* m, const LauncherTheme*) { return m->exit_code = 2; });
    EXPECT_EQ(run(&cfg), VESKAR_LAUNCHER_CLOSED);
    EXPECT_EQ(veskar_launcher_relaunch_exe(path, sizeof path), 0);
}

TEST_F(WindowFixture, ClosedLeavesTheSettingsAlone) {
    // The stand-in loop: the script's quit, then the window's close event.
    {
        // The braces end this variable's life before the next run, so the quit there has to come
        // from the pushed event and not from the script.
        EnvVar script("LNG_SCRIPT", "view:settings;quit");
        EXPECT_EQ(run(&cfg, "/initial.cue"), VESKAR_LAUNCHER_CLOSED);
    }
    EXPECT_STREQ(out, "untouched");
    EXPECT_EQ(settings.scale, 2);
    screens([](LauncherPlatform* p, LauncherModel* m, const LauncherTheme* t) {
        // An edit that must be lost: the run is closed, so the settings are expected to stay at 2.
        launcher_model_cycle_scale(m);
        SDL_Event quit;
        std::memset(&quit, 0, sizeof quit);
        quit.type = SDL_QUIT;
        SDL_PushEvent(&quit);
        const int code = k_standin(p, m, t);
        EXPECT_TRUE(p->quit_requested);
        return code;
    });
    EXPECT_EQ(run(&cfg), VESKAR_LAUNCHER_CLOSED);
    EXPECT_EQ(settings.scale, 2);
    EXPECT_STREQ(out, "untouched");

    // Without screens there is nothing to show: the launcher closes at once.
    launcher_backend_hooks_install(nullptr);
    // A loop that ran this script would stay open for a very long time, so the prompt return shows
    // that none was started.
    EnvVar script("LNG_SCRIPT", "wait:100000");
    EXPECT_EQ(run(&cfg), VESKAR_LAUNCHER_CLOSED);
    EXPECT_STREQ(out, "untouched");
}

TEST_F(WindowFixture, WindowFailure) {
    EnvVar driver("SDL_VIDEODRIVER", "dummy");  // no OpenGL there
    bool ran = false;
    // Returns Play on purpose: had the screens been reached, both the result and the flag would
    // show it.
    screens([&](LauncherPlatform*, LauncherModel* m, const LauncherTheme*) {
        ran = true;
        return m->exit_code = LAUNCHER_EXIT_PLAY;
    });
    testing::internal::CaptureStderr();
    EXPECT_EQ(run(&cfg, "/initial.cue"), VESKAR_LAUNCHER_WINDOW_FAILED);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("[launcher] SDL_CreateWindow failed"), std::string::npos);
    EXPECT_FALSE(ran);
    EXPECT_EQ(settings.scale, 2);
    EXPECT_STREQ(out, "untouched");
}

// The script's shot captures the frame the stand-in drew: the background's
// first stop on top, the second below, rows in window order.
TEST_F(WindowFixture, ScriptShotIsTopRowFirst) {
    const std::string png = dir / "shot.png";
    EnvVar script("LNG_SCRIPT", ("wait:1;shot:" + png + ";quit").c_str());
    testing::internal::CaptureStderr();
    EXPECT_EQ(run(&cfg), VESKAR_LAUNCHER_CLOSED);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[dbg] script: 3 commands"), std::string::npos) << err;
    EXPECT_NE(err.find("[dbg] shot -> " + png), std::string::npos) << err;
    int w = 0, h = 0, n = 0;
    // Three channels are requested whatever the file holds, so a row takes w * 3 bytes in the
    // offsets below.
    u8* pixels = stbi_load(png.c_str(), &w, &h, &n, 3);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(w, 1100);
    EXPECT_EQ(h, 880);
    // The expected colours come from the same theme lookup, so a change of palette does not break
    // this test.
    LauncherTheme t;
    launcher_theme_for_system("psx", &t);
    // Turns a colour from 0..1 into a rounded byte and allows one step either way for the driver's
    // own rounding: 0.180 gives 46, so 45 to 47 pass.
    auto near = [](u8 got, float want) { return std::abs((int)got - (int)(want * 255.0f + 0.5f)) <= 1; };
    const u8* top = pixels;
    // Start of the last row: 879 * 1100 * 3 = 2900700 bytes in.
    const u8* bottom = pixels + (size_t)(h - 1) * w * 3;
    for (int k = 0; k < 3; ++k) {
        EXPECT_TRUE(near(top[k], t.colors[0][k])) << "top channel " << k << " " << (int)top[k];
        EXPECT_TRUE(near(bottom[k], t.colors[1][k])) << "bottom channel " << k << " " << (int)bottom[k];
    }
    stbi_image_free(pixels);

    // A capture that cannot be written says so.
    screens([&](LauncherPlatform* p, LauncherModel* m, const LauncherTheme*) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(launcher_capture_png((dir / "no/such/dir.png").c_str(), 4, 4), 0);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("[dbg] shot FAILED -> "), std::string::npos);
        // An empty size is refused as well, even though this folder exists.
        EXPECT_EQ(launcher_capture_png((dir / "zero.png").c_str(), 0, 4), 0);
        return m->exit_code = 2;
    });
    run(&cfg);
}

TEST_F(WindowFixture, TexturesInTheContext) {
    // A 2 x 2 image: magenta top-left, a near-magenta, green, and magenta.
    const u8 rgb[] = {255, 0, 255, 250, 10, 240, 0, 255, 0, 255, 0, 255};
    const std::string png = dir / "art.png";
    // The last argument is the row stride: two pixels of three bytes.
    ASSERT_NE(stbi_write_png(png.c_str(), 2, 2, 3, rgb, 6), 0);
    screens([&](LauncherPlatform* p, LauncherModel* m, const LauncherTheme*) {
        launcher_platform_set_icon(p, png.c_str());
        // With a tolerance of 24 the second pixel counts as magenta too: it differs from 255, 0,
        // 255 by only 5, 10 and 15. Green is far outside and stays opaque.
        LauncherTexture keyed = launcher_texture_load_colorkey(png.c_str(), 24);
        EXPECT_NE(keyed.id, 0u);
        EXPECT_EQ(keyed.width, 2);
        EXPECT_EQ(keyed.height, 2);
        // Four pixels of four bytes, so the alpha values sit at 3, 7, 11 and 15.
        u8 back[16] = {};
        glBindTexture(GL_TEXTURE_2D, keyed.id);
        // Asks for rows without padding, so that the byte offsets below hold.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back);
        glBindTexture(GL_TEXTURE_2D, 0);
        EXPECT_EQ(back[3], 0);
        EXPECT_EQ(back[7], 0);
        EXPECT_EQ(back[11], 255);
        EXPECT_EQ(back[15], 0);
        EXPECT_EQ(back[9], 255);  // green kept
        launcher_texture_free(&keyed);
        EXPECT_EQ(keyed.id, 0u);
        // Freeing zeroes the id but leaves the size, so the id is what tells whether a texture is
        // loaded.
        EXPECT_EQ(keyed.width, 2);
        LauncherTexture plain = launcher_texture_load(png.c_str());
        EXPECT_NE(plain.id, 0u);
        launcher_texture_free(&plain);
        const LauncherTexture missing = launcher_texture_load((dir / "none.png").c_str());
        EXPECT_EQ(missing.id, 0u);
        EXPECT_EQ(missing.width, 0);
        // GL keeps an error flag until it is read, so this one check covers the GL calls above it.
        EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
        return m->exit_code = 2;
    });
    EXPECT_EQ(run(&cfg), VESKAR_LAUNCHER_CLOSED);
}

TEST_F(WindowFixture, SizingAndSyntheticInput) {
    // The forced area is smaller than the 1100 x 880 seen in the shot test, so the window has to
    // open reduced, at 820 x 576.
    EnvVar bounds("LNG_FORCE_USABLE_BOUNDS", "900x640");
    screens([&](LauncherPlatform* p, LauncherModel* m, const LauncherTheme*) {
        EXPECT_EQ(p->width, 820);
        EXPECT_EQ(p->height, 576);
        launcher_debug_load_script("size:800x600;key:escape;click:10,20;key:F5");
        // Four commands, four steps: each step carries out one command.
        for (int i = 0; i < 4; ++i) launcher_debug_step(p, m);
        EXPECT_EQ(p->width, 800);
        EXPECT_EQ(p->height, 600);
        // Events are matched by window ID, so input meant for anything else does not count.
        const Uint32 window = SDL_GetWindowID(p->window);
        bool escape = false, f5 = false, press = false, release = false;
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            if (e.type == SDL_KEYDOWN && e.key.windowID == window) {
                // The results are accumulated because the loop also sees the F5 key press, which
                // would otherwise overwrite the match for Escape.
                escape |= e.key.keysym.sym == SDLK_ESCAPE && e.key.keysym.scancode == SDL_SCANCODE_ESCAPE;
                f5 |= e.key.keysym.sym == SDLK_F5;
            }
            if (e.type == SDL_MOUSEBUTTONDOWN && e.button.windowID == window) {
                press = e.button.button == SDL_BUTTON_LEFT && e.button.x == 10 && e.button.y == 20 &&
                        e.button.clicks == 1;
            }
            if (e.type == SDL_MOUSEBUTTONUP && e.button.windowID == window) release = true;
        }
        EXPECT_TRUE(escape);
        EXPECT_TRUE(f5);
        EXPECT_TRUE(press);
        EXPECT_TRUE(release);
        // Drops the script, so nothing of it is left for a later run.
        launcher_debug_load_script(nullptr);
        return m->exit_code = 2;
    });
    EXPECT_EQ(run(&cfg), VESKAR_LAUNCHER_CLOSED);
}

}  // namespace
