// The front end after the self-check restored a snapshot, reached through
// the hook the program installs: whether the picture is presented again and
// the 24-bit cut-over's state.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdlib>
#include <initializer_list>
#include <vector>

#include "app/attach.h"
#include "present/host_frontend.h"
#include "present/sw_present.h"
#include "runtime/cdrom/cdrom.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_backend.h"
#include "runtime/mdec/mdec.h"
#include "state/savestate.h"

namespace {

constexpr u32 kCdIndex = 0x1F801800u, kCdCommand = 0x1F801801u, kCdParam = 0x1F801802u, kCdFlags = 0x1F801803u;
constexpr u32 kBlack = 0xFF000000u, kWhite = 0xFFFFFFFFu;

// A command with its parameters on register bank 0, its interrupt acknowledged.
void cd_command(u8 op, std::initializer_list<u8> params) {
    cdrom_write(kCdIndex, 0);
    for (u8 p : params) cdrom_write(kCdParam, p);
    cdrom_write(kCdCommand, op);
    cdrom_write(kCdIndex, 1);
    cdrom_write(kCdFlags, 0x1F);
}

class SnapLoad : public testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        psx_attach_all();  // the self-check reaches the front end through the state module's hooks
        gpu_init();
        gr_set_backend(GR_BACKEND_SOFTWARE);
        gr_init(gpu_get_vram());
        SDL_Window* win = SDL_CreateWindow("t", 0, 0, 640, 480, SDL_WINDOW_HIDDEN);
        ASSERT_NE(win, nullptr) << SDL_GetError();
        sdl_window = win;
        ASSERT_EQ(ensure_sw_sdl_present(), 0);
        gpu_write_gp1(0x03000001u);  // display off
        ASSERT_EQ(present_over_white(), kBlack);  // its blank, shown once
        ASSERT_EQ(present_over_white(), kWhite);  // and then left alone
    }
    void TearDown() override {
        cdrom_init("/nonexistent/none.cue");
        host_frontend_release();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    // Paints the window white and runs one present; the centre pixel after
    // it (black when the present drew the disabled display's blank).
    static u32 present_over_white() {
        SDL_Renderer* r = static_cast<SDL_Renderer*>(sdl_renderer);
        SDL_SetRenderDrawColor(r, 255, 255, 255, 255);
        SDL_RenderClear(r);
        sdl_present_frame();
        std::vector<u32> px(640 * 480);
        SDL_RenderReadPixels(r, nullptr, SDL_PIXELFORMAT_ARGB8888, px.data(), 640 * 4);
        return px[240 * 640 + 320];
    }
    // A movie's first pictures on a 24-bit display start the cut-over's
    // black frames; the decoder is then left idle again.
    static void start_cutover_blank() {
        const i64 idle = mdec_last_color_decode_cycle;
        mdec_last_color_decode_cycle = (i64)psx_get_cycle_count();
        depth24_cutover_tick(0);
        depth24_cutover_tick(1);
        mdec_last_color_decode_cycle = idle;
        ASSERT_GT(depth24_cutover_blank_left(), 0);
    }
};

}  // namespace

// A read in a movie mode (whole sectors) is a movie stream even before the
// MDEC decoded anything or XA audio played: the disabled display's blank is
// shown once more after the load.
TEST_F(SnapLoad, APendingMovieReadShowsTheBlankOnceMore) {
    cdrom_init(DEMO_CUE);
    cd_command(0x0E, {0x20});  // Setmode: whole sectors
    cd_command(0x06, {});      // ReadN
    ASSERT_EQ(cdrom_fmv_stream_pending(), 1);
    ASSERT_EQ(cdrom_xa_stream_active(), 0);
    start_cutover_blank();
    g_savestate_frontend_hooks->on_rb_snap_loaded();
    EXPECT_EQ(depth24_cutover_blank_left(), 0);
    EXPECT_EQ(present_over_white(), kBlack);
    EXPECT_EQ(present_over_white(), kWhite);
}

// With no movie and no XA audio nothing is presented again, but the
// cut-over's black frames are dropped all the same.
TEST_F(SnapLoad, WithoutMediaNothingIsPresentedAndTheCutoverBlankIsDropped) {
    ASSERT_EQ(cdrom_fmv_stream_pending(), 0);
    start_cutover_blank();
    g_savestate_frontend_hooks->on_rb_snap_loaded();
    EXPECT_EQ(depth24_cutover_blank_left(), 0);
    EXPECT_EQ(present_over_white(), kWhite);
}
