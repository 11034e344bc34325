// The demo plays in a window (under the test's own X server) with the real
// frame work; key events pushed into SDL's queue open the save-state menu,
// move through it and save, later open it again and load. The presenter's
// own screenshots show the menu; the frames after the save and after the
// load are the same frames.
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
#include "present/frontend_state.h"
#include "present/host_present.h"
#include "present/present_shot.h"
#include "runtime/core/hash.h"
#include "runtime/core/memory.h"
#include "runtime/exec/scheduler.h"
#include "runtime/gpu/gpu.h"
#include "state/savestate.h"
#include "window_session_support.h"

namespace fs = std::filesystem;

namespace {

constexpr int kSaveAtFrame = 90;  // the demo is up and turning by then
constexpr int kAfter = 45;        // frames compared after the save and after the load

// What a frame shows and what RAM holds.
struct Frame {
    std::vector<u32> picture;
    u32 ram_crc = 0;
    bool operator==(const Frame&) const = default;
};

Frame take_frame() {
    Frame f;
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    for (int y = 0; y < info.height; ++y)
        for (int x = 0; x < info.width; ++x) f.picture.push_back(gpu_display_pixel_argb(&info, x, y));
    f.ram_crc = crc32_compute(memory_get_ram_ptr(), PSX_RAM_SIZE);
    return f;
}

// ---- the script, run beside the guest while the main thread is inside the
// frame work or the menu's loop ----

std::string g_dir;
std::atomic<int> g_phase{0};
std::thread g_script;

void screenshot(const std::string& name) { take_screenshot(g_dir + "/" + name); }

// Opens the menu with F7, photographs it, moves right and back with the
// arrows (photographing slot 2 selected), then submits `key`.
void menu_script(const char* shot, SDL_Keycode key) {
    push_key(SDLK_F7);
    wait_for([] { return *static_cast<volatile u8*>(&savestate_menu_open) != 0; });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    screenshot(std::string(shot) + "_slot1.png");
    push_key(SDLK_RIGHT);
    wait_for([] { return *static_cast<volatile int*>(&savestate_menu_slot) == 1; });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    screenshot(std::string(shot) + "_slot2.png");
    push_key(SDLK_LEFT);
    wait_for([] { return *static_cast<volatile int*>(&savestate_menu_slot) == 0; });
    push_key(key);
}

// ---- the frame script on the main thread ----

int g_frame = 0;
int g_counting = -1;  // frames since the snapshot point, -1 when not counting
Frame g_after_save, g_after_load;
bool g_saved = false, g_loaded = false;

void on_vblank() {
    ++g_frame;
    if (g_frame == kSaveAtFrame) g_script = std::thread(menu_script, "menu_empty", SDLK_s);
    if (!g_saved && savestate_last_save_pc() != 0) {
        g_saved = true;
        g_counting = 0;
    }
    if (g_saved && !g_loaded && savestate_take_load_completed()) {
        g_loaded = true;
        g_counting = 0;
    }
    if (g_counting >= 0 && ++g_counting == kAfter) {
        g_counting = -1;
        if (!g_loaded) {
            g_after_save = take_frame();
            g_script.join();
            g_script = std::thread(menu_script, "menu_saved", SDLK_l);
        } else {
            g_after_load = take_frame();
            g_script.join();
            psx_request_return_to_lobby();  // leaves the run loop
        }
    }
    if (g_frame > 3000) psx_request_return_to_lobby();
    sdl_vblank_present();
}

TEST(StateWindow, MenuSavesAndLoadsTheRunningDemo) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    char tmpl[] = "/tmp/psx_state_window_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    g_dir = tmpl;
    ASSERT_EQ(chdir(tmpl), 0);
    psx_attach_all();
    SessionPlan plan = demo_window_plan(g_dir);
    plan.vblank_callback = on_vblank;
    testing::internal::CaptureStdout();
    const int rc = run_session(plan);
    const std::string out = testing::internal::GetCapturedStdout();
    if (g_script.joinable()) g_script.join();
    ASSERT_EQ(rc, 0) << out;
    ASSERT_TRUE(g_saved) << out;
    ASSERT_TRUE(g_loaded) << out;
    EXPECT_NE(out.find("savestate: SAVED slot 0 @ pc=0x"), std::string::npos) << out;
    EXPECT_NE(out.find("savestate: LOADED slot 0 -> resuming pc=0x"), std::string::npos) << out;

    // The same frames after the save and after the load.
    ASSERT_FALSE(g_after_save.picture.empty());
    EXPECT_TRUE(g_after_load == g_after_save) << "RAM " << std::hex << g_after_save.ram_crc << " / "
                                              << g_after_load.ram_crc;

    // The menu over the window: the panel's background, the selected first
    // card, and slot 1 empty before the save, holding the demo's picture after.
    constexpr u32 kBackground = 0x0F1118, kGold = 0xFFD24D, kOutline = 0x303746, kEmpty = 0x242A35;
    const Image empty1 = read_png(g_dir + "/menu_empty_slot1.png"), empty2 = read_png(g_dir + "/menu_empty_slot2.png");
    const Image saved1 = read_png(g_dir + "/menu_saved_slot1.png");
    ASSERT_GT(empty1.w, 0);
    ASSERT_GT(empty2.w, 0);
    ASSERT_GT(saved1.w, 0);
    EXPECT_EQ(empty1.panel(4, 240), kBackground);
    EXPECT_EQ(empty1.panel(300, 58), kGold) << "the first card is selected";
    EXPECT_EQ(empty1.panel(300, 172), kOutline);
    EXPECT_EQ(empty1.panel(200, 63), kEmpty) << "slot 1 has no thumbnail yet";
    EXPECT_EQ(empty2.panel(300, 58), kOutline);
    EXPECT_EQ(empty2.panel(300, 172), kGold) << "Right selected slot 2";
    std::map<u32, int> colours;
    for (int y = 65; y < 160; y += 3)
        for (int x = 150; x < 280; x += 3) colours[saved1.panel(x, y)]++;
    EXPECT_GT(colours.size(), 10u) << "the thumbnail shows the demo's picture";
    EXPECT_EQ(colours.count(kEmpty), 0u);
    EXPECT_EQ(saved1.panel(200, 63 + 114), kEmpty) << "slot 2 is still empty";
    EXPECT_TRUE(fs::exists(g_dir + "/openbios"));
    if (!std::getenv("PSX_KEEP_STATE_WINDOW")) fs::remove_all(g_dir);
}

}  // namespace
