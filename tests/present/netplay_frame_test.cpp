// The frame work and the presenter with a netplay session that reports
// itself active: fake session hooks log every call, so the order of the
// vblank, the body and the present can be checked, along with the soft
// exits, the movie divider, the re-simulation hold and the split-screen crop.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "present/audio_pump.h"
#include "present/frame_pacing.h"
#include "present/frame_work_cpp.h"
#include "present/host_frontend.h"
#include "present/host_present.h"
#include "present/present_netplay_hooks.h"
#include "present/sw_present.h"
#include "runtime/audio/spu.h"
#include "runtime/audio/spu_diag.h"
#include "runtime/cdrom/cdrom.h"
#include "runtime/core/netplay_hooks.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/exec/scheduler.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_backend.h"
#include "runtime/gpu/widescreen.h"
#include "runtime/gpu/ws_native_wide.h"
#include "runtime/mdec/mdec.h"

namespace {

// What the fake session answers, and the calls it saw.
struct FakeSession {
    bool active = true;
    bool resimulating = false;
    u32 sim_tick = 0;
    int tip_held = 0;
    int catchup_budget = 0;
    int in_load_barrier = 0;
    int local_slot = -1;
    bool crop = false;
    u32 replay_remaining = 0;
    int replay_media = 0;
    int present_live = 0;
    int dual_quality = 0;
    const PsxPresentNetplayTiming* timing = nullptr;
    // The pacer's deadline when the admit barrier was first asked.
    u64 pacer_at_admit = ~0ull;
    i32 crop_width = 0, crop_height = 0;
    std::vector<std::string> calls;
};
FakeSession* g_fake = nullptr;

void log(const std::string& call) { g_fake->calls.push_back(call); }

int fake_active() { return g_fake->active; }
int fake_resimulating() {
    log("resimulating");
    return g_fake->resimulating;
}
u32 fake_sim_tick() { return g_fake->sim_tick; }

void fake_admit() {
    log("admit_frame");
    if (g_fake->pacer_at_admit == ~0ull) g_fake->pacer_at_admit = s_frame_pacer;
}
void fake_flush_resume() { log("flush_resume"); }
int fake_tip_held() {
    log("tip_held");
    return g_fake->tip_held;
}
int fake_catchup_budget() {
    log("catchup_budget");
    return g_fake->catchup_budget;
}
void fake_catchup_take() { log("catchup_take_frame"); }
int fake_in_load_barrier() {
    log("in_load_barrier");
    return g_fake->in_load_barrier;
}
void fake_finish_frame() { log("finish_frame"); }
int fake_soft_exit(const char* reason) {
    log(std::string("soft_exit ") + reason);
    return 1;
}
int fake_timing_take(PsxPresentNetplayTiming* out) {
    log("timing_take");
    if (!g_fake->timing) return 0;
    *out = *g_fake->timing;
    return 1;
}
u32 fake_replay_remaining() { return g_fake->replay_remaining; }
int fake_replay_media() { return g_fake->replay_media; }
int fake_present_live(u32 remaining) {
    log("replay_present_live " + std::to_string(remaining));
    return g_fake->present_live;
}
void fake_hold() { log("hold_last_present"); }
int fake_local_view_slot() {
    log("local_view_slot");
    return g_fake->local_slot;
}
// Keeps the right half of each row, as the local view of slot 1.
int fake_crop(u32* pixels, i32* width, i32 height) {
    log("crop_to_local_view");
    g_fake->crop_width = *width;
    g_fake->crop_height = height;
    if (!g_fake->crop) return 0;
    const i32 half = *width / 2;
    for (i32 y = 0; y < height; ++y)
        for (i32 x = 0; x < half; ++x) pixels[y * half + x] = pixels[y * *width + (*width - half) + x];
    *width = half;
    return 1;
}
int fake_dual_quality() {
    log("dual_quality");
    return g_fake->dual_quality;
}
void fake_present_noted() { log("present_noted"); }

const PsxNetplayHooks k_core = {
    .psx_netplay_active = fake_active,
    .psx_netplay_sim_tick = fake_sim_tick,
    .psx_netplay_is_resimulating = fake_resimulating,
};

const PsxPresentNetplayHooks k_present = {
    .admit_frame = fake_admit,
    .flush_resume = fake_flush_resume,
    .tip_held = fake_tip_held,
    .catchup_budget = fake_catchup_budget,
    .catchup_take_frame = fake_catchup_take,
    .in_load_barrier = fake_in_load_barrier,
    .finish_frame = fake_finish_frame,
    .soft_exit = fake_soft_exit,
    .timing_take = fake_timing_take,
    .replay_remaining = fake_replay_remaining,
    .replay_media_active = fake_replay_media,
    .replay_present_live = fake_present_live,
    .hold_last_present = fake_hold,
    .local_view_slot = fake_local_view_slot,
    .crop_to_local_view = fake_crop,
    .dual_quality = fake_dual_quality,
    .present_noted = fake_present_noted,
};

// A host clock that never sleeps: every read moves it on by g_step ticks
// (100 ms by default, so the pacer never waits).
u64 g_now = 1, g_step = 100000;
u64 now_counter() { return g_now += g_step; }
u64 micro_freq() { return 1000000; }
void no_sleep(u32) {}
const HostClock k_clock{now_counter, micro_freq, no_sleep};

// GP1 words that show a 320-pixel-wide NTSC picture of 240 lines from VRAM (0,0).
void set_display(bool depth24) {
    gpu_write_gp1(0x08000001u | (depth24 ? 0x10u : 0u));
    gpu_write_gp1(0x05000000u);
    gpu_write_gp1(0x06000000u | (0x260u + 320u * 8u) << 12 | 0x260u);
    gpu_write_gp1(0x07000000u | (16u + 240u) << 10 | 16u);
    gpu_write_gp1(0x03000000u);
}

u16 rgb15(int r, int g, int b) { return (u16)(r | g << 5 | b << 10); }

constexpr u64 kSkipped = 1ull << 32;

class NetplayFrame : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        gpu_init();
        gr_set_backend(GR_BACKEND_SOFTWARE);
        gr_init(gpu_get_vram());
        g_video_scale = 1;
        g_video_aa = 0;
        g_headless = 0;
        SDL_Window* win = SDL_CreateWindow("t", 0, 0, 640, 480, SDL_WINDOW_HIDDEN);
        ASSERT_NE(win, nullptr) << SDL_GetError();
        sdl_window = win;
        g_step = 100000;
        host_clock_set(&k_clock);
        host_present_session_reset();
        host_present_netplay_watermark_reset();
        frame_work_forget_switches();
        g_fake = &fake;
        g_psx_netplay_armed = 1;
        psx_netplay_hooks_install(&k_core);
        psx_present_netplay_hooks_install(&k_present);
        set_display(false);
        for (int y = 0; y < 240; y++)
            for (int x = 0; x < 320; x++) vram[y * 1024 + x] = x < 160 ? rgb15(31, 0, 0) : rgb15(0, 0, 31);
    }
    void TearDown() override {
        s_netplay_sw_gpu_locked = s_netplay_gl_present = s_netplay_sim_native_scale = 0;
        g_video_scale = 1;
        gr_set_backend(GR_BACKEND_SOFTWARE);
        gr_set_scale(1);
        g_netplay_local_viewport = 0;
        gpu_ws_set_netplay_local_viewport(0, 0);
        gpu_ws_set_full_2d(0);
        ws_split_reset();
        g_video_aspect_num = 4;
        g_video_aspect_den = 3;
        refresh_widescreen_projection();
        psx_present_netplay_hooks_install(nullptr);
        psx_netplay_hooks_install(nullptr);
        g_psx_netplay_armed = 0;
        g_fake = nullptr;
        mod_frame_hooks().clear();
        host_clock_set(nullptr);
        host_frontend_release();
        host_present_session_reset();
        frame_work_forget_switches();
        mdec_last_color_decode_cycle = -1;
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    // The renderer's output after the last present.
    std::vector<u32> shown() {
        SDL_Renderer* r = static_cast<SDL_Renderer*>(sdl_renderer);
        SDL_RenderSetLogicalSize(r, 0, 0);
        SDL_RenderSetViewport(r, nullptr);
        int w = 0, h = 0;
        SDL_GetRendererOutputSize(r, &w, &h);
        std::vector<u32> px((size_t)w * h);
        EXPECT_EQ(SDL_RenderReadPixels(r, nullptr, SDL_PIXELFORMAT_ARGB8888, px.data(), w * 4), 0);
        return px;
    }
    // A new window in place of the released front end.
    void reopen_window() {
        host_frontend_release();
        SDL_Window* win = SDL_CreateWindow("t", 0, 0, 640, 480, SDL_WINDOW_HIDDEN);
        ASSERT_NE(win, nullptr) << SDL_GetError();
        sdl_window = win;
    }
    bool asked(const std::string& call) const {
        return std::find(fake.calls.begin(), fake.calls.end(), call) != fake.calls.end();
    }
    FakeSession fake;
};

// GP0 fills of the display's left half red and its right half blue, drawn
// at every scale of the backend.
void fill_halves() {
    gpu_write_gp0(0x020000FFu);
    gpu_write_gp0(0);
    gpu_write_gp0((240u << 16) | 160u);
    gpu_write_gp0(0x02FF0000u);
    gpu_write_gp0(160u);
    gpu_write_gp0((240u << 16) | 160u);
}

// The wide render of a split screen's local half: the software backend with
// its wide render replaced by one that notes where it was asked to read.
int g_wide_base_x = -1, g_wide_pitch = 0;
int fake_render_wide(u32* out, int pitch, int base_x, int, int lines) {
    g_wide_base_x = base_x;
    g_wide_pitch = pitch;
    std::fill(out, out + (size_t)(pitch / 4) * lines, 0xFF00FF00u);
    return pitch / 4 * lines;
}

// A drawing area from empty (right and bottom first), as a game draws one
// player's half of a split screen.
void draw_area(int l, int r) {
    gpu_write_gp0(0xE4000000u);
    gpu_write_gp0(0xE3000000u);
    gpu_write_gp0(0xE3000000u | (u32)l);
    gpu_write_gp0(0xE4000000u | (u32)r | (239u << 10));
}

}  // namespace

// One netplay vblank: the session feeds the pads, the frame hooks run, the
// picture is shown and noted, and only then is the next tick admitted and the
// frame paced; the admit of one vblank comes before the next frame's work.
TEST_F(NetplayFrame, OneVblankAsksTheSessionInOrder) {
    mod_frame_hooks().push_back([] { log("frame_hook"); });
    const u64 presents = present_ring_total();
    s_frame_pacer = 0;
    sdl_vblank_present();
    sdl_vblank_present();
    EXPECT_EQ(present_ring_total(), presents + 2);
    const std::vector<std::string> frame = {
        "finish_frame",  "resimulating", "frame_hook",   "local_view_slot", "crop_to_local_view",
        "present_noted", "admit_frame",  "flush_resume", "resimulating",    "tip_held",
        "catchup_budget",
    };
    std::vector<std::string> two = frame;
    two.insert(two.end(), frame.begin(), frame.end());
    EXPECT_EQ(fake.calls, two);
    // Paced after the admit, not inside the body.
    EXPECT_EQ(fake.pacer_at_admit, 0u);
    EXPECT_NE(s_frame_pacer, 0u);
}

// A live netplay frame pumps the audio and counts down the disc's post-load
// boost; a frame the rollback replays does neither (it did when it ran live).
TEST_F(NetplayFrame, AudioAndDiscBoostOnlyOnLiveFrames) {
    const auto rendered = [] {
        SpuDebugInfo d;
        spu_debug_info(&d);
        return d.render_frames;
    };
    spu_init();
    host_audio_pump_reset();
    sdl_audio_gate_reset();
    sdl_vblank_present_body();  // the pump's first call sets its cycle baseline
    cdrom_accelerate_after_savestate();
    const struct {
        const char* what;
        bool resimulating;
        u64 frames;  // audio frames rendered for 4 x 768 guest cycles
        i32 boost_used;
    } cases[] = {
        {"live", false, 4, 1},
        {"replayed", true, 0, 0},
    };
    for (const auto& c : cases) {
        fake.resimulating = c.resimulating;
        psx_cycle_count += 4 * PSX_AUDIO_CYCLES_PER_FRAME;
        const u64 before = rendered();
        const i32 boost = cdrom_savestate_boost_vblanks_remaining();
        sdl_vblank_present_body();
        EXPECT_EQ(rendered() - before, c.frames) << c.what;
        EXPECT_EQ(boost - cdrom_savestate_boost_vblanks_remaining(), c.boost_used) << c.what;
    }
    while (cdrom_savestate_boost_vblanks_remaining() > 0) cdrom_savestate_boost_vblank();
}

// After the admit a frame is paced unless the session winds down, holds the
// tip, re-simulates or runs catch-up frames without pacing.
TEST_F(NetplayFrame, PacingAfterTheAdmit) {
    const struct {
        const char* what;
        int tip, budget;
        bool lobby, paced;
        const char* last;  // the last call of the vblank
    } cases[] = {
        {"paced", 0, 0, false, true, "catchup_budget"},
        {"tip held", 1, 0, false, false, "tip_held"},
        {"catch-up frame", 0, 1, false, false, "catchup_take_frame"},
        {"return to the lobby", 0, 0, true, false, "flush_resume"},
    };
    for (const auto& c : cases) {
        fake.calls.clear();
        fake.tip_held = c.tip;
        fake.catchup_budget = c.budget;
        g_return_to_lobby_req = c.lobby;
        s_frame_pacer = 0;
        sdl_vblank_present();
        g_return_to_lobby_req = 0;
        EXPECT_EQ(s_frame_pacer != 0, c.paced) << c.what;
        ASSERT_FALSE(fake.calls.empty());
        EXPECT_EQ(fake.calls.back(), c.last) << c.what;
        const bool admitted = std::find(fake.calls.begin(), fake.calls.end(), "admit_frame") != fake.calls.end();
        EXPECT_EQ(admitted, !c.lobby) << c.what;
    }
}

// Ending the program fails the test that did not expect it.
void program_must_not_end() {
    std::fprintf(stderr, "the program was ended\n");
    std::_Exit(1);
}

// A closed window and Escape end the netplay session softly and the frame at
// once, not the program; without a session Escape is an ordinary key.
TEST_F(NetplayFrame, QuitAndEscapeExitSoftly) {
    const PsxSessionHooks session = {.shutdown_runtime = program_must_not_end};
    psx_session_hooks_install(&session);
    const struct {
        const char* what;
        SDL_EventType type;
        SDL_Keycode key;
        const char* call;
    } cases[] = {
        {"window closed", SDL_QUIT, 0, "soft_exit sdl_window_close"},
        {"escape", SDL_KEYDOWN, SDLK_ESCAPE, "soft_exit netplay_escape"},
    };
    for (const auto& c : cases) {
        fake.calls.clear();
        SDL_Event ev{};
        ev.type = c.type;
        ev.key.keysym.sym = c.key;
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);  // nothing queued from the frame before
        ASSERT_EQ(SDL_PushEvent(&ev), 1);
        const u64 presents = present_ring_total();
        s_frame_pacer = 0;
        sdl_vblank_present();
        EXPECT_EQ(fake.calls, std::vector<std::string>{c.call}) << c.what;
        EXPECT_EQ(present_ring_total(), presents) << c.what;
        EXPECT_EQ(s_frame_pacer, 0u) << c.what;
    }
    fake.active = false;
    fake.calls.clear();
    SDL_Event esc{};
    esc.type = SDL_KEYDOWN;
    esc.key.keysym.sym = SDLK_ESCAPE;
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    SDL_PushEvent(&esc);
    EXPECT_EQ(sdl_vblank_present_body(), 0u);
    EXPECT_EQ(std::count(fake.calls.begin(), fake.calls.end(), "soft_exit netplay_escape"), 0);
    psx_session_hooks_install(nullptr);
}

void shutdown_says_so() { std::fprintf(stderr, "runtime shut down\n"); }

// Without a session a closed window still ends the program after the
// runtime's shutdown, with status 0.
TEST_F(NetplayFrame, QuitWithoutASessionEndsTheProgram) {
    fake.active = false;
    const PsxSessionHooks session = {.shutdown_runtime = shutdown_says_so};
    psx_session_hooks_install(&session);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    EXPECT_EXIT(
        {
            SDL_PushEvent(&quit);
            sdl_vblank_present_body();
        },
        ::testing::ExitedWithCode(0), "runtime shut down");
    psx_session_hooks_install(nullptr);
}

// While a 24-bit movie plays netplay shows one frame in PSX_NET_FMV_PRESENT_DIV
// (2 unless set to 1..8); a frame left out is still admitted and paced.
TEST_F(NetplayFrame, MovieDividerShowsOneFrameInN) {
    set_display(true);
    const struct {
        const char* value;  // nullptr: unset
        std::vector<int> shown;
    } cases[] = {
        {nullptr, {1, 0, 1, 0, 1}}, {"3", {1, 0, 0, 1, 0}}, {"1", {1, 1, 1, 1, 1}},
        {"9", {1, 0, 1, 0, 1}},     {"", {1, 0, 1, 0, 1}},  {"8", {1, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        if (c.value)
            setenv("PSX_NET_FMV_PRESENT_DIV", c.value, 1);
        else
            unsetenv("PSX_NET_FMV_PRESENT_DIV");
        frame_work_forget_switches();
        frame_work_reset_counters();
        std::vector<int> seen;
        for (size_t i = 0; i < c.shown.size(); i++) {
            mdec_last_color_decode_cycle = (i64)psx_get_cycle_count();
            gpu_depth24_on_savestate_loaded();
            const u64 presents = present_ring_total();
            const u64 r = sdl_vblank_present_body();
            EXPECT_EQ(r, 1u) << (c.value ? c.value : "unset") << " frame " << i;
            seen.push_back((int)(present_ring_total() - presents));
        }
        EXPECT_EQ(seen, c.shown) << (c.value ? c.value : "unset");
    }
    // No movie decoded lately: every frame is shown.
    unsetenv("PSX_NET_FMV_PRESENT_DIV");
    mdec_last_color_decode_cycle = -1;
    const u64 presents = present_ring_total();
    for (int i = 0; i < 3; i++) sdl_vblank_present_body();
    EXPECT_EQ(present_ring_total(), presents + 3);
    // The frame left out is admitted and paced like any other.
    frame_work_reset_counters();
    mdec_last_color_decode_cycle = (i64)psx_get_cycle_count();
    sdl_vblank_present();
    fake.calls.clear();
    s_frame_pacer = 0;
    sdl_vblank_present();
    EXPECT_EQ(std::count(fake.calls.begin(), fake.calls.end(), "present_noted"), 0);
    EXPECT_EQ(std::count(fake.calls.begin(), fake.calls.end(), "admit_frame"), 1);
    EXPECT_NE(s_frame_pacer, 0u);
}

// While netplay re-simulates, a frame is shown only above the highest tick
// shown so far (or as a live catch-up frame); otherwise, and whenever
// rollback media plays, the last picture is held. Nothing is paced.
TEST_F(NetplayFrame, ResimulatedFramesAreHeldBelowTheWatermark) {
    fake.resimulating = true;
    fake.replay_remaining = 30;
    const struct {
        u32 tick;
        int media, live;
        bool shown;
        const char* asked;  // the catch-up question, if it was asked
    } steps[] = {
        {5, 0, 0, true, nullptr},                    // above the watermark (0): shown, watermark 5
        {5, 0, 0, false, "replay_present_live 30"},  // not above: held
        {3, 0, 1, true, "replay_present_live 30"},   // below, but a live catch-up frame
        {5, 0, 0, false, "replay_present_live 30"},  // the watermark stayed at 5
        {6, 1, 1, false, nullptr},                   // rollback media: held
        {0, 0, 0, false, "replay_present_live 30"},  // no tick
        {0xFFFFFFFFu, 0, 1, true, "replay_present_live 30"},
        {6, 0, 0, true, nullptr},
    };
    for (size_t i = 0; i < std::size(steps); i++) {
        const auto& s = steps[i];
        fake.calls.clear();
        fake.sim_tick = s.tick;
        fake.replay_media = s.media;
        fake.present_live = s.live;
        const u64 presents = present_ring_total();
        s_frame_pacer = 0;
        sdl_vblank_present();
        EXPECT_EQ(present_ring_total() - presents, s.shown ? 1u : 0u) << "step " << i;
        const auto has = [&](const std::string& call) {
            return std::find(fake.calls.begin(), fake.calls.end(), call) != fake.calls.end();
        };
        const auto asked = std::find_if(fake.calls.begin(), fake.calls.end(), [](const std::string& call) {
            return call.rfind("replay_present_live", 0) == 0;
        });
        EXPECT_EQ(has("hold_last_present"), !s.shown) << "step " << i;
        if (s.asked) {
            EXPECT_TRUE(has(s.asked)) << "step " << i;
        } else {
            EXPECT_EQ(asked, fake.calls.end()) << "step " << i;
        }
        EXPECT_TRUE(has("admit_frame")) << "step " << i;
        EXPECT_FALSE(has("tip_held")) << "step " << i;  // returned at the re-simulation
        EXPECT_EQ(s_frame_pacer, 0u) << "step " << i;
    }
}

// A split screen shows only the local player's half: the presenter hands
// the staged picture to the crop and shows the half it keeps over the whole
// view, without pillarbox.
TEST_F(NetplayFrame, SplitScreenShowsTheLocalHalf) {
    fake.local_slot = 1;
    fake.crop = true;
    sdl_vblank_present();
    EXPECT_EQ(fake.crop_width, 320);
    EXPECT_EQ(fake.crop_height, 240);
    const std::vector<u32> px = shown();
    ASSERT_EQ(px.size(), 640u * 480u);
    for (int x : {2, 100, 320, 540, 637}) EXPECT_EQ(px[240 * 640 + x], 0xFF0000F8u) << x;
    // The half that was kept, 160 columns, is the picture the hold redraws.
    EXPECT_EQ(sw_present_hold_last(), 1);
    EXPECT_EQ(shown()[240 * 640 + 2], 0xFF0000F8u);

    // Without a split screen the whole display is shown.
    fake.local_slot = -1;
    fake.crop = false;
    sdl_vblank_present();
    const std::vector<u32> whole = shown();
    EXPECT_EQ(whole[240 * 640 + 100], 0xFFF80000u);
    EXPECT_EQ(whole[240 * 640 + 540], 0xFF0000F8u);
}

// The FPS line carries the session's timing per timed frame when it has
// some, and no readout is made while a shared state load holds the game.
TEST_F(NetplayFrame, FpsLineCarriesTheSessionTiming) {
    setenv("PSX_FPS_TELEMETRY", "1", 1);
    g_step = 0;  // the clock moves only below
    const PsxPresentNetplayTiming timing = {.frames = 4,
                                            .guest_ticks = 40000,  // 10 ms a frame at 1 MHz
                                            .admit_ticks = 6000,   // 1.5 ms
                                            .replay_ticks = 1,     // 25 %
                                            .gap_p95_ms = 17,
                                            .gap_max_ms = 40};
    const struct {
        const char* what;
        const PsxPresentNetplayTiming* timing;
        int barrier;
        const char* line;  // after "[FPS] game: 60.0 fps (1.00x) | frames: N"; null: no line
    } cases[] = {
        {"timing", &timing, 0,
         " | guest=10.00 ms/f admit=1.50 ms/f replay=25% present_gap_p95=17 ms max=40 ms (n=4)\n"},
        {"no timing", nullptr, 0, "\n"},
        {"load barrier", &timing, 1, nullptr},
    };
    for (const auto& c : cases) {
        frame_work_fps_reset();
        fake.timing = c.timing;
        fake.in_load_barrier = c.barrier;
        sdl_vblank_present_body();  // starts the measurement
        const unsigned long long start = s_frame_count;
        for (int i = 0; i < 59; i++) sdl_vblank_present_body();
        g_now += 1000000;  // 60 frames in a second
        testing::internal::CaptureStderr();
        sdl_vblank_present_body();
        const std::string err = testing::internal::GetCapturedStderr();
        if (!c.line) {
            EXPECT_EQ(err, "") << c.what;
            continue;
        }
        const std::string want =
            "[FPS] game: 60.0 fps (1.00x) | frames: " + std::to_string(start + 60) + c.line;
        EXPECT_EQ(err, want) << c.what;
    }
}

// A game with a local split-screen view renders the local player's half
// natively wide once netplay shows its vertical split screen: the half is
// widened to the view's 16:9 and rendered from its own first column, and
// shown whole, not cropped.
TEST_F(NetplayFrame, TheLocalHalfIsRenderedWide) {
    static gr_backend_ops ops = SW_BACKEND;
    ops.render_wide_display = fake_render_wide;
    gr_set_backend_ops(&ops);
    g_video_aspect_num = 16;
    g_video_aspect_den = 9;
    g_netplay_local_viewport = 1;
    gpu_ws_set_netplay_local_viewport(1, 1);
    gpu_ws_set_full_2d(1);  // gameplay, not a 4:3 screen
    fake.local_slot = 1;
    draw_area(0, 159);
    draw_area(160, 319);
    ws_vblank_age_trackers();
    ASSERT_EQ(gpu_last_frame_vertical_split_screen(), 1);
    g_wide_base_x = -1;
    const u64 presents = present_ring_total();
    sdl_vblank_present_body();
    ASSERT_EQ(present_ring_total(), presents + 1);
    PresentRecord rec{};
    ASSERT_TRUE(present_ring_get(presents, &rec));
    // Half 160, 16:9 of 240 lines 427 wide: 267 more, 133 on each side.
    EXPECT_EQ(rec.kind, 2);
    EXPECT_EQ(rec.presented_width, 426);
    EXPECT_EQ(rec.fallback, 0);
    EXPECT_EQ(g_wide_base_x, 160);
    EXPECT_EQ(g_wide_pitch, 426 * 4);
    EXPECT_FALSE(asked("crop_to_local_view"));
}

// Under a netplay lock the picture is staged at 1x and a texture made under
// it is 1x, whatever the video scale; a 2x texture made before the lock
// keeps its scale, so the 1x picture still fills the view. The dual raster
// may stage OpenGL's scaled picture instead.
TEST_F(NetplayFrame, ScaleOneUnderTheLock) {
    g_video_scale = 2;
    gr_set_scale(2);
    fill_halves();
    const auto texture_width = [] {
        int w = 0, h = 0;
        SDL_QueryTexture(static_cast<SDL_Texture*>(sdl_texture), nullptr, nullptr, &w, &h);
        return w;
    };
    const auto fills_the_view = [this] {
        const std::vector<u32> px = shown();
        EXPECT_EQ(px[240 * 640 + 100], 0xFFF80000u);
        EXPECT_EQ(px[240 * 640 + 540], 0xFF0000F8u);
    };
    // Staged at 1x, a 320-pixel row: the second row starts red; at 2x the
    // first row's middle (blue) is there.
    const auto staged_at_1x = [] { return sdl_pixel_buf[320] == 0xFFF80000u; };

    s_netplay_sim_native_scale = 1;
    sdl_vblank_present_body();
    EXPECT_EQ(texture_width(), 640);
    EXPECT_TRUE(staged_at_1x());
    EXPECT_TRUE(asked("dual_quality"));
    fills_the_view();

    reopen_window();
    s_netplay_sim_native_scale = 0;
    fake.calls.clear();
    sdl_vblank_present_body();
    EXPECT_EQ(texture_width(), 1280);
    EXPECT_FALSE(staged_at_1x());
    EXPECT_FALSE(asked("dual_quality"));  // no lock: not asked
    s_netplay_sim_native_scale = 1;
    sdl_vblank_present_body();
    EXPECT_EQ(texture_width(), 1280);
    EXPECT_TRUE(staged_at_1x());
    fills_the_view();
    fake.dual_quality = 1;
    sdl_vblank_present_body();
    EXPECT_FALSE(staged_at_1x());
}
