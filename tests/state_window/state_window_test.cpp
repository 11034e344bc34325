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

// A PNG as 0xRRGGBB pixels.
struct Image {
    int w = 0, h = 0;
    std::vector<u32> px;
    u32 at(int x, int y) const { return px[(size_t)y * w + x]; }
    // The panel pixel (x, y) of the 640 x 480 menu drawn over the window.
    u32 panel(int x, int y) const { return at(x * w / 640, y * h / 480); }
};

Image read_png(const std::string& path) {
    Image img;
    png_image p;
    std::memset(&p, 0, sizeof p);
    p.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&p, path.c_str())) return img;
    p.format = PNG_FORMAT_RGB;
    std::vector<u8> rgb(PNG_IMAGE_SIZE(p));
    if (!png_image_finish_read(&p, nullptr, rgb.data(), 0, nullptr)) return img;
    img.w = (int)p.width;
    img.h = (int)p.height;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) img.px.push_back((u32)rgb[i] << 16 | (u32)rgb[i + 1] << 8 | rgb[i + 2]);
    return img;
}

// ---- the script, run beside the guest while the main thread is inside the
// frame work or the menu's loop ----

std::string g_dir;
std::atomic<int> g_phase{0};
std::thread g_script;

void push_key(SDL_Keycode key, Uint16 mod = KMOD_NONE) {
    for (Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
        SDL_Event e = {};
        e.type = type;
        e.key.keysym.sym = key;
        e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
        e.key.keysym.mod = mod;
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        SDL_PushEvent(&e);
    }
}

bool wait_for(const std::function<bool()>& f) {
    for (int i = 0; i < 1000; ++i) {
        if (f()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void screenshot(const std::string& name) {
    const int seq = present_shot_seq();
    present_shot_request((g_dir + "/" + name).c_str());
    wait_for([&] { return present_shot_seq() != seq; });
}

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

u32 demo_entry_pc() {
    std::ifstream f(DEMO_EXE, std::ios::binary);
    u8 h[0x14] = {};
    f.read(reinterpret_cast<char*>(h), sizeof h);
    return (u32)h[0x10] | (u32)h[0x11] << 8 | (u32)h[0x12] << 16 | (u32)h[0x13] << 24;
}

TEST(StateWindow, MenuSavesAndLoadsTheRunningDemo) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    char tmpl[] = "/tmp/psx_state_window_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    g_dir = tmpl;
    ASSERT_EQ(chdir(tmpl), 0);
    psx_attach_all();
    SessionPlan plan;
    plan.bios = OPENBIOS_ROM;
    plan.disc = plan.mounted = normalize_disc_path_for_launch(DEMO_CUE);
    plan.renderer = 0;
    plan.memcard_dir = g_dir;
    plan.entry_pc = demo_entry_pc();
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
