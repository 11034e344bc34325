// Rewind in a window: the demo plays with rewind on; F8 opens the browser
// strip ("no snaps yet" before the first capture), the arrows step through
// the history, Return loads the chosen point, and the frame after the load
// is the frame that followed that point the first time. Keys reach the
// program as SDL key events (F8) and as SDL's keyboard state, which the
// browser reads, written directly (no key is held on the virtual display).
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <SDL2/SDL.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>
#include <vector>

#include "app/attach.h"
#include "app/runtime_paths_cpp.h"
#include "app/startup_cpp.h"
#include "present/host_present.h"
#include "present/present_shot.h"
#include "runtime/core/hash.h"
#include "runtime/exec/scheduler.h"
#include "runtime/gpu/gpu.h"
#include "state/rewind.h"
#include "window_session_support.h"

namespace fs = std::filesystem;

namespace {

constexpr int kBrowseAt = 300;  // captures at ticks 1, 16, ..., 286 by then

u32 picture_hash() {
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    u32 crc = 0xFFFFFFFFu;
    for (int y = 0; y < info.height; ++y)
        for (int x = 0; x < info.width; ++x) {
            const u32 p = gpu_display_pixel_argb(&info, x, y);
            crc = crc32_update(crc, &p, 4);
        }
    return ~crc;
}

std::string g_dir;
std::thread g_script;

// Holds a key in SDL's keyboard state until the browser loop has acted on
// it. The loop reacts to a key going down, so a press it never saw (a busy
// host can leave the main thread unscheduled for longer than a short tap) is
// released and pressed again.
void tap_until(SDL_Scancode sc, const std::function<bool()>& done) {
    u8* keys = const_cast<u8*>(SDL_GetKeyboardState(nullptr));
    for (int attempt = 0; attempt < 50 && !done(); ++attempt) {
        keys[sc] = 1;
        for (int i = 0; i < 150 && !done(); ++i) sleep_ms(2);
        keys[sc] = 0;
        sleep_ms(40);
    }
}

void screenshot(const std::string& name) { take_screenshot(g_dir + "/" + name); }

bool browser_open() { return psx_rewind_is_open() != 0; }

// Opens the empty browser, photographs it, closes it with Escape.
void empty_script() {
    wait_for(browser_open);
    sleep_ms(300);  // slid in
    screenshot("empty.png");
    tap_until(SDL_SCANCODE_ESCAPE, [] { return !browser_open(); });
}

// In the browser: two steps back, a photograph, Return.
void browse_script() {
    wait_for(browser_open);
    sleep_ms(300);
    for (int step = 0; step < 2; ++step) {
        const int from = psx_rewind_selection();
        tap_until(SDL_SCANCODE_LEFT, [from] { return psx_rewind_selection() != from; });
    }
    screenshot("browse.png");
    tap_until(SDL_SCANCODE_RETURN, [] { return !browser_open(); });
}

int g_frame = 0;
std::map<int, u32> g_pictures;  // frame -> picture of the first run
int g_count_before = 0;
u32 g_loaded_tick = 0;
u32 g_after_load = 0, g_expected = 0;
bool g_loaded = false;

void on_vblank() {
    ++g_frame;
    if (!g_loaded) g_pictures[g_frame] = picture_hash();
    if (g_frame == 1) {
        push_key(SDLK_F8);
        g_script = std::thread(empty_script);
    }
    if (g_frame == 2) g_script.join();
    if (g_frame == kBrowseAt) {
        g_count_before = psx_rewind_count();
        push_key(SDLK_F8);
        g_script = std::thread(browse_script);
    }
    if (g_frame > kBrowseAt && !g_loaded && psx_rewind_count() < g_count_before) {
        g_loaded = true;
        g_script.join();
        g_loaded_tick = psx_rewind_tick_at(psx_rewind_count() - 1);
        g_after_load = picture_hash();
        // Rewind counts frames from the second vblank (the browser was open
        // during the first), so tick T was captured after vblank T + 1 and
        // the first vblank after its load is vblank T + 2 of the first run.
        g_expected = g_pictures[(int)g_loaded_tick + 2];
        psx_request_return_to_lobby();
    }
    if (g_frame > 1500) psx_request_return_to_lobby();
    sdl_vblank_present();
}

TEST(RewindWindow, BrowseBackAndResumeFromAnOlderPoint) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    char tmpl[] = "/tmp/psx_rewind_window_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    g_dir = tmpl;
    ASSERT_EQ(chdir(tmpl), 0);
    psx_attach_all();
    SessionPlan plan = demo_window_plan(g_dir);
    plan.rewind = true;
    plan.vblank_callback = on_vblank;
    testing::internal::CaptureStderr();
    const int rc = run_session(plan);
    const std::string err = testing::internal::GetCapturedStderr();
    if (g_script.joinable()) g_script.join();
    ASSERT_EQ(rc, 0) << err;
    EXPECT_NE(err.find("quorvane: rewind on (interval=15 fmv=4 depth=50 ~12.5s)"), std::string::npos) << err;
    ASSERT_TRUE(g_loaded) << "no rewind load happened";
    EXPECT_EQ(g_count_before, 20);
    EXPECT_EQ(g_loaded_tick, 256u) << "the third newest point (286, 271, 256)";
    EXPECT_EQ(g_after_load, g_expected) << "the frame after the load is the frame after that point";

    // The strip: at the bottom of the window, "NO SNAPSHOTS YET" in grey
    // when empty; with the history, the selected thumbnail's gold border.
    const Image empty = read_png(g_dir + "/empty.png"), browse = read_png(g_dir + "/browse.png");
    ASSERT_GT(empty.w, 0);
    ASSERT_GT(browse.w, 0);
    auto count = [](const Image& img, int x0, int y0, int x1, int y1, u32 c) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += img.at(x, y) == c;
        return n;
    };
    const int sx = empty.w / 640, top = empty.h - 176 * empty.h / 480;  // the strip's scale and top row
    EXPECT_GT(count(empty, 120 * sx, top + 8 * sx, 248 * sx, top + 16 * sx, 0x888888u), 40) << "NO SNAPSHOTS YET";
    const int btop = browse.h - 176 * browse.h / 480, bx = browse.w / 640;
    EXPECT_GT(count(browse, 257 * bx, btop + 17 * bx, 383 * bx, btop + 20 * bx, 0xFFD24Du), 100) << "the selection";
    if (!std::getenv("PSX_KEEP_REWIND_WINDOW")) fs::remove_all(g_dir);
}

}  // namespace
