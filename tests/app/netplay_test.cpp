// Netplay configuration, the interfaces of a build without a transport, the
// frame-loop glue and the front end's entry points.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/frontend_api.h"
#include "app/netplay.h"
#include "app/netplay_diag.h"
#include "app/netplay_glue.h"
#include "app/netplay_lobby.h"
#include "app/netplay_transport.h"
#include "diag/telemetry.h"
#include "hostinput/host_pads_cpp.h"
#include "hostinput/pad_hooks.h"
#include "present/frame_work_cpp.h"
#include "present/host_frontend.h"
#include "present/host_osd.h"
#include "present/sw_present.h"
#include "runtime/core/cpu_state.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_backend.h"
#include "state/savestate.h"

namespace {

// The fixture clears this list before and after each of its tests, so a variable left out of it
// could leak in from the shell that runs the tests and change the expected defaults.
const char* const kNetVariables[] = {"PSX_NETPLAY",    "PSX_NET_SLOT",      "PSX_NET_SLOTS",      "PSX_NET_INPUT_PLAYER",
                                     "PSX_NET_DELAY",  "PSX_NET_PREDICTION", "PSX_NET_SESSION_ID", "PSX_NET_BIND",
                                     "PSX_NET_PEER",   "PSX_NET_TRANSPORT", "PSX_NET_FORCE_TURN", "PSX_NET_MODE"};

// Environment variables belong to the whole process. Clearing them on both sides keeps a value set
// by one test, or by a test that stopped early, out of the next.
struct NetEnv : testing::Test {
    void SetUp() override {
        for (const char* v : kNetVariables) unsetenv(v);
    }
    void TearDown() override { SetUp(); }
    // Starts from fresh defaults and unsets the variable before returning, so the result differs
    // from the defaults by this one variable at most and table rows cannot affect each other.
    PsxNetConfig with_env(const char* name, const char* value) {
        PsxNetConfig c;
        psx_netplay_config_defaults(&c);
        setenv(name, value, 1);
        psx_netplay_apply_env(&c);
        unsetenv(name);
        return c;
    }
};

// With the listed variables unset, applying the environment must leave what the defaults call
// wrote.
TEST_F(NetEnv, Defaults) {
    PsxNetConfig c;
    psx_netplay_config_defaults(&c);
    psx_netplay_apply_env(&c);
    EXPECT_EQ(c.enabled, 0);
    EXPECT_EQ(c.slot, 0);
    EXPECT_EQ(c.slots, 2);
    EXPECT_EQ(c.input_player, -1);
    EXPECT_EQ(c.delay, 2);
    EXPECT_EQ(c.prediction, 4);
    EXPECT_EQ(c.transport, 0);
    EXPECT_EQ(c.mode, 0);
    EXPECT_EQ(c.session_id, 1u);
    EXPECT_STREQ(c.bind, "0.0.0.0:7777");
    EXPECT_STREQ(c.peer, "");
    psx_netplay_config_defaults(nullptr);  // no effect, no crash
    psx_netplay_apply_env(nullptr);
}

TEST_F(NetEnv, Variables) {
    // Each row names the field to check by pointer to member, which lets one loop cover different
    // settings. The rows also pin down the parsing: "false" still enables because it is not "0",
    // mode and "lan" are case-sensitive, a number is read up to its first other character
    // ("5frames" gives 5), and text without digits gives 0.
    const struct {
        const char* name;
        const char* value;
        i32 PsxNetConfig::*field;
        i32 want;
    } cases[] = {
        {"PSX_NETPLAY", "0", &PsxNetConfig::enabled, 0},
        {"PSX_NETPLAY", "false", &PsxNetConfig::enabled, 1},
        {"PSX_NET_MODE", "rb", &PsxNetConfig::mode, 1},
        {"PSX_NET_MODE", "rollback", &PsxNetConfig::mode, 1},
        {"PSX_NET_MODE", "rbx", &PsxNetConfig::mode, 0},
        {"PSX_NET_MODE", "Rollback", &PsxNetConfig::mode, 0},
        {"PSX_NET_TRANSPORT", "ICE", &PsxNetConfig::transport, 1},
        {"PSX_NET_TRANSPORT", "lan", &PsxNetConfig::transport, 2},
        {"PSX_NET_TRANSPORT", "Lan", &PsxNetConfig::transport, 0},
        {"PSX_NET_FORCE_TURN", "yes", &PsxNetConfig::force_turn, 1},
        {"PSX_NET_FORCE_TURN", "0", &PsxNetConfig::force_turn, 0},
        {"PSX_NET_DELAY", "5frames", &PsxNetConfig::delay, 5},
        {"PSX_NET_SLOT", "x", &PsxNetConfig::slot, 0},
        {"PSX_NET_INPUT_PLAYER", "1", &PsxNetConfig::input_player, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(with_env(c.name, c.value).*c.field, c.want) << c.name << "=" << c.value;
    // "delay" turns a rollback mode set earlier back off.
    PsxNetConfig c;
    psx_netplay_config_defaults(&c);
    // The mode is set by hand because with_env() begins at the defaults, where mode is already 0
    // and a change back to 0 would not show.
    c.mode = 1;
    // This stays set until TearDown(), so the two with_env() calls below run with it too; they
    // look at bind and session_id, which it does not concern.
    setenv("PSX_NET_MODE", "delay-sync", 1);
    psx_netplay_apply_env(&c);
    EXPECT_EQ(c.mode, 0);
    // 70 characters go in and the first 63 must come out, still terminated, since the std::string
    // is built from the field as a C string.
    const std::string long_bind(70, 'b');
    EXPECT_EQ(std::string(with_env("PSX_NET_BIND", long_bind.c_str()).bind), long_bind.substr(0, 63));
    // 4000000000 is above 2147483647, so a parser going through a signed 32-bit value would not
    // return it.
    EXPECT_EQ(with_env("PSX_NET_SESSION_ID", "4000000000").session_id, 4000000000u);
}

TEST(NetPad, Normalisation) {
    // With analog set, 105 to 151 (128 plus or minus 23) snaps to the centre 128, while 104 and
    // 152 just outside pass unchanged. With analog clear the stick reads 0x80 whatever it held.
    const struct {
        u8 stick;
        u8 analog;
        u8 want;
    } cases[] = {{104, 1, 104}, {105, 1, 128}, {151, 1, 128}, {152, 1, 152}, {0, 1, 0}, {0, 0, 0x80}, {255, 0, 0x80}};
    for (const auto& c : cases) {
        // Zeroing the pad makes valid start at 0, so the 1 expected below must come from the
        // normalisation itself.
        PsxNetPad pad{};
        pad.buttons = 0x1234;
        pad.analog = c.analog;
        for (u8& s : pad.sticks) s = c.stick;
        psx_netplay_normalize_pad(&pad);
        for (u8 s : pad.sticks) EXPECT_EQ(s, c.want) << (int)c.stick << " analog " << (int)c.analog;
        EXPECT_EQ(pad.valid, 1);
        EXPECT_EQ(pad.buttons, 0x1234);
    }
    psx_netplay_normalize_pad(nullptr);
}

TEST(NetInterfaces, NeutralAnswers) {
    PsxNetConfig c;
    psx_netplay_config_defaults(&c);
    // Enabled on purpose: the start has to fail with -1 for want of a transport and not because
    // the configuration is off.
    c.enabled = 1;
    EXPECT_EQ(psx_netplay_start(&c), -1);
    EXPECT_EQ(psx_netplay_active(), 0);
    EXPECT_STREQ(psx_netplay_transport_name(), "none");
    // Two bytes hold one letter and the terminator, so this checks that the text is cut and still
    // terminated. The 7s below show that tick and lead are really written.
    char two[2] = {'x', 'x'};
    u32 tick = 7;
    i32 lead = 7;
    psx_netplay_admit_wait_info(two, sizeof two, &tick, &lead);
    EXPECT_STREQ(two, "o");
    EXPECT_EQ(tick, 0u);
    EXPECT_EQ(lead, 0);
    char untouched[4] = "abc";
    // A size of 0 means nothing may be written, not even a terminator, and both number outputs may
    // be null.
    psx_netplay_admit_wait_info(untouched, 0, nullptr, nullptr);
    EXPECT_STREQ(untouched, "abc");
    // The call reports no pad with 0 yet still stores 0xFFFF. Buttons are active low, so all bits
    // set means nothing is pressed.
    u16 buttons = 0;
    EXPECT_EQ(psx_netplay_live_pad_buttons(&buttons), 0);
    EXPECT_EQ(buttons, 0xFFFF);
    // "openbios" has 8 letters and needs 9 bytes with its terminator. The 8-byte buffer is refused
    // with -1 and left as it was instead of receiving a shortened name.
    char nine[9], eight[8] = "zzzzzzz";
    EXPECT_EQ(psx_lobby_settle_session_bios(nine, sizeof nine, nullptr), 0);
    EXPECT_STREQ(nine, "openbios");
    EXPECT_EQ(psx_lobby_settle_session_bios(eight, sizeof eight, nullptr), -1);
    EXPECT_STREQ(eight, "zzzzzzz");
    // The reason output is optional: the answer is the same with a null pointer as with a real
    // one.
    EXPECT_EQ(np_sched_on_remote_miss(1, 2, 3, 4, 5, nullptr), 1);
    const char* reason = nullptr;
    EXPECT_EQ(np_sched_on_remote_miss(1, 2, 3, 4, 5, &reason), 1);
    EXPECT_STREQ(reason, "stub");
    setenv("PSX_NET_LOBBY_URL", "", 1);
    const std::string builtin = psx_lobby_default_url();
    EXPECT_EQ(builtin.rfind("ws://", 0), 0u);
    EXPECT_NE(builtin.find(":8765"), std::string::npos);
    setenv("PSX_NET_LOBBY_URL", "ws://example.test:1", 1);
    EXPECT_STREQ(psx_lobby_default_url(), "ws://example.test:1");
    // This test has no fixture to clean up after it, so the variable is removed by hand.
    unsetenv("PSX_NET_LOBBY_URL");
    char label[8];
    // Both counts start at 5, so if the call left them alone the sum below would be 10 and not 0.
    int a = 5, b = 5;
    EXPECT_EQ(psx_netplay_diag_snapshot(label, sizeof label, &a, &b), 0);
    EXPECT_STREQ(label, "off");
    EXPECT_EQ(a + b, 0);
    // The digest copy drops the resume address.
    CPUState src{}, dst{};
    src.pc = 0x80010000u;
    src.gpr[4] = 9;
    psx_netplay_rb_cpu_for_present_digest(&dst, &src);
    EXPECT_EQ(dst.pc, 0u);
    EXPECT_EQ(dst.gpr[4], 9u);
}

// The reset follows the unsetenv calls so that the diagnostics look at a clean environment when
// next used, and so that line numbering starts at n=1 in each test.
struct StartDiag : testing::Test {
    void SetUp() override {
        unsetenv("PSX_START_BISECT");
        unsetenv("PSX_START_CONSUMER");
        psx_start_diag_reset();
    }
    void TearDown() override { SetUp(); }
};

TEST_F(StartDiag, BisectOnlyForExactlyOne) {
    setenv("PSX_START_BISECT", "11", 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_start_bisect_enabled(), 0);
    // With the switch off, a direct call to the log must stay silent too, as callers need not ask
    // first.
    psx_start_bisect_log("x", 1, 1, 1, 1, 1, 0, 0, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Drops the answer and the counters left from the "11" half, so the switch is looked at afresh
    // and the next line is n=1.
    psx_start_diag_reset();
    setenv("PSX_START_BISECT", "1", 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_start_bisect_enabled(), 1);
    EXPECT_EQ(psx_start_bisect_enabled(), 1);
    // Covers each conversion at once: a null path prints as "?", negative sdl (-1) and sio (-2)
    // print as "na", and nonzero cap (5) and resim (7) are reduced to 1.
    psx_start_bisect_log(nullptr, 3, -1, 5, 0, -2, 1, 0, 7);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("quorvane: start-bisect ON"), 0u) << err;
    // The first "start-bisect ON" begins at offset 10, so searching from 20 skips it and finds a
    // second announcement if there is one, despite the two enabled calls above.
    EXPECT_EQ(err.find("start-bisect ON", 20), std::string::npos) << "announced twice: " << err;
    EXPECT_NE(err.find("quorvane: start-bisect n=1 mode=offline path=? wall_ms="), std::string::npos) << err;
    EXPECT_NE(err.find(" sim=3 sdl=na cap=1 deb=0 sio=na latch=1 tip_hold=0 resim=1\n"), std::string::npos) << err;
}

TEST_F(StartDiag, ConsumerEdges) {
    setenv("PSX_START_CONSUMER", "1", 1);
    testing::internal::CaptureStderr();
    // The offline frame count starts over with the fixture's reset, hence 1 and then 2.
    EXPECT_EQ(psx_start_consumer_offline_frame(), 1u);
    EXPECT_EQ(psx_start_consumer_offline_frame(), 2u);
    psx_start_consumer_note(0, 5, 0xFFF7);  // first note: "-"
    psx_start_consumer_note(0, 5, 0xFFF7);  // same tick, held: nothing
    psx_start_consumer_note(0, 5, 0xFFFF);  // released in the same tick
    psx_start_consumer_note(0, 6, 0xFFFF);  // new tick, unchanged
    psx_start_consumer_note(2, 6, 0xFFF7);  // no such slot
    const std::string err = testing::internal::GetCapturedStderr();
    // Keeps complete lines that begin with the consumer prefix, so other output on stderr, such as
    // an announcement, does not upset the count of three.
    std::vector<std::string> lines;
    const std::string prefix = "quorvane: start-consumer n=";
    for (size_t at = 0, nl; (nl = err.find('\n', at)) != std::string::npos; at = nl + 1)
        if (err.compare(at, prefix.size(), prefix) == 0) lines.push_back(err.substr(at, nl - at));
    ASSERT_EQ(lines.size(), 3u) << err;
    EXPECT_NE(lines[0].find("n=1 mode=offline sim=5 slot=0 start=1 edge=- buttons=fff7 wall_ms="), std::string::npos);
    // The bytes are the UTF-8 up arrow. It follows the raw active-low bit, which rises from 0 to 1
    // when Start is released (0xFFF7 to 0xFFFF), so the arrow goes with start=0.
    EXPECT_NE(lines[1].find("n=2 mode=offline sim=5 slot=0 start=0 edge=\xE2\x86\x91 buttons=ffff"), std::string::npos)
        << lines[1];
    // The third line comes from the note at tick 6: a new tick is written even though the buttons
    // are unchanged, and its edge is then "-".
    EXPECT_NE(lines[2].find("sim=6 slot=0 start=0 edge=- "), std::string::npos) << lines[2];
    EXPECT_NE(lines[2].find(" resim=0"), std::string::npos);
}

TEST(NetGlue, NothingHappensWithoutASession) {
    netplay_barrier_admit();  // returns at once
    std::vector<u32> px(640 * 2, 7);
    i32 w = 640;
    // The local viewport is asked for, yet without a session the crop must decline with 0 and
    // leave the width alone.
    g_netplay_local_viewport = 1;
    EXPECT_EQ(crop_present_to_netplay_local_viewport(px.data(), &w, 2), 0);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(netplay_local_viewport_slot(), -1);
    g_netplay_local_viewport = 0;
    // Without a session a present is not recorded, so the statistics below come back as 0 in place
    // of the 9s. That needs no gap to have been noted earlier in the process; the test that notes
    // some is defined further down, and gtest keeps definition order by default.
    netplay_note_present();
    u32 p95 = 9, max = 9;
    netplay_present_gap_stats(&p95, &max);
    EXPECT_EQ(p95, 0u);
    EXPECT_EQ(max, 0u);
}

TEST(NetGlue, CropToTheLocalHalf) {
    // The half is width / 2 rounded down, and slot 1 takes it from the right edge. For 641 that is
    // 320 columns starting at 641 - 320 = 321, so the middle column 320 belongs to neither half;
    // for 3 it is one column, number 2.
    const struct {
        i32 width;
        int slot;
        i32 half;
        u32 first;  // source column of the first kept pixel
    } cases[] = {{640, 1, 320, 320}, {641, 1, 320, 321}, {640, 0, 320, 0}, {3, 1, 1, 2}};
    for (const auto& c : cases) {
        const i32 rows = 3;
        std::vector<u32> px((size_t)c.width * rows);
        // Each pixel stores its own row and column, so after the crop its value tells where it
        // came from.
        for (i32 y = 0; y < rows; ++y)
            for (i32 x = 0; x < c.width; ++x) px[(size_t)(y * c.width + x)] = (u32)(y << 16 | x);
        i32 w = c.width;
        // The crop works in place and packs the rows at the new width: cropped from 640, row 1
        // begins at index 320 and no longer at 640. The check below therefore indexes with the
        // updated w.
        crop_rows_to_half(px.data(), &w, rows, c.slot);
        // An ASSERT because the loops below use w to index px.
        ASSERT_EQ(w, c.half);
        for (i32 y = 0; y < rows; ++y)
            for (i32 x = 0; x < w; ++x)
                ASSERT_EQ(px[(size_t)(y * w + x)], (u32)(y << 16 | (c.first + (u32)x)))
                    << c.width << " slot " << c.slot << " at " << x << "," << y;
    }
}

// ---- Admission's local pad, with a fake transport and Start diagnostics ----

std::vector<std::string> s_admit_calls;
// Makes the barrier see a running session; without one it returns before touching the pad.
int admit_active() { return 1; }
// The fakes append to one shared list, so a test can compare the order of the calls as well as
// their content.
int admit_wants_sample() {
    s_admit_calls.push_back("sample?");
    return 1;
}
void admit_stage(const PsxNetPad* pad) {
    char line[32];
    std::snprintf(line, sizeof line, "stage %04x", pad->buttons);
    s_admit_calls.push_back(line);
}
// Returning 1 admits the tick at the first poll, so the barrier does not wait and a single "admit"
// is recorded.
int admit_poll() {
    s_admit_calls.push_back("admit");
    return 1;
}
int bisect_on() { return 1; }
// The unnamed parameters (the sim tick, tip_hold and resim) are left out of the recorded line, so
// the expected strings need not depend on them.
void bisect_line(const char* path, u32, int sdl, int cap, int deb, int sio, int latch, int, int) {
    char line[96];
    std::snprintf(line, sizeof line, "%s sdl=%d cap=%d deb=%d sio=%d latch=%d", path, sdl, cap, deb, sio, latch);
    s_admit_calls.push_back(line);
}

// The tick's local pad is captured, its Start written as a "cap" line with
// the player whose device gave it, and only then staged; a headless run
// stages the neutral pad and logs nothing.
TEST(NetGlue, AdmissionLogsTheCapturedPadBeforeStagingIt) {
    // The members not named here are null. The table is a local, so it has to be uninstalled
    // before the test returns.
    const PsxNetplayTransport transport = {.active = admit_active,
                                           .needs_local_sample = admit_wants_sample,
                                           .stage_local = admit_stage,
                                           .poll_admit = admit_poll};
    // A copy by value of the installed hooks, taken before the loop replaces them, to put back
    // after each case.
    const PsxPadHooks saved_pad_hooks = *g_psx_pad_hooks;
    PsxPadHooks diag{};
    diag.start_bisect_enabled = bisect_on;
    diag.start_bisect_log = bisect_line;
    // SDL hands out its live key state array as const. Casting that away lets the test hold a key
    // down without a window or events.
    u8* keys = const_cast<u8*>(SDL_GetKeyboardState(nullptr));
    const struct {
        const char* what;
        bool headless;
        int keyboard_player;  // the other has no device
        std::vector<std::string> want;
    } cases[] = {
        {"player 1's keyboard", false, 0,
         {"sample?", "cap sdl=1 cap=1 deb=-1 sio=-1 latch=0", "stage fff7", "admit"}},
        {"player 2's keyboard (the fallback)", false, 1,
         {"sample?", "cap sdl=1 cap=1 deb=-1 sio=-1 latch=0", "stage fff7", "admit"}},
        {"headless", true, 0, {"sample?", "stage ffff", "admit"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears both players first, so that the keyboard given to one below is the only device
        // present.
        for (PlayerInput& p : g_players) p = PlayerInput{};
        g_players[c.keyboard_player].device = kDeviceKeyboard;
        g_headless = c.headless ? 1 : 0;
        keys[SDL_SCANCODE_RETURN] = 1;  // Start on both players' default keys
        s_admit_calls.clear();
        psx_netplay_transport_install(&transport);
        psx_pad_hooks_install(&diag);
        netplay_barrier_admit();
        // The diagnostics and the transport are taken out before the comparison, so neither a
        // later case nor a later test runs with the fake session.
        psx_pad_hooks_install(&saved_pad_hooks);
        psx_netplay_transport_install(nullptr);
        keys[SDL_SCANCODE_RETURN] = 0;
        // Start is bit 3, so holding it turns ffff into fff7. Return is held in the headless case
        // as well, yet ffff is staged there: the keyboard is not consulted.
        EXPECT_EQ(s_admit_calls, c.want);
    }
    for (PlayerInput& p : g_players) p = PlayerInput{};
    g_headless = 0;
}

TEST(NetGlue, GapStatisticsAndHoldPeriod) {
    // 20 gaps of 1..20 ms (stored out of order): the percentile is index 18.
    u64 t = 1000;
    // The first note opens the series and gives no gap of its own, so the 20 notes that follow
    // make exactly 20 gaps.
    netplay_gap_note_at(t);
    for (u32 g : {5u, 20u, 1u, 2u, 3u, 4u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 13u, 14u, 15u, 16u, 17u, 18u, 19u})
        netplay_gap_note_at(t += g);
    u32 p95 = 0, max = 0;
    netplay_present_gap_stats(&p95, &max);
    // Sorted, the gaps are 1 to 20, and index 18 holds 19.
    EXPECT_EQ(p95, 19u);
    EXPECT_EQ(max, 20u);
    // Reading the statistics also empties them: this single gap of 42 is both the percentile and
    // the maximum. With the earlier 20 gaps still present, the percentile would not be the largest
    // value.
    netplay_gap_note_at(t += 42);
    netplay_present_gap_stats(&p95, &max);
    EXPECT_EQ(p95, 42u);
    EXPECT_EQ(max, 42u);
    // At most 128 gaps are kept.
    for (int i = 0; i < 200; ++i) netplay_gap_note_at(t += (u64)(i < 128 ? 1 : 500));
    netplay_present_gap_stats(&p95, &max);
    // It is the first 128 gaps that are kept. The 72 gaps of 500 ms come after them and are
    // dropped, and the 42 is gone since the previous read, so the maximum is 1.
    EXPECT_EQ(max, 1u);

    // The period is rounded to whole milliseconds and held between 8 and 33: 16.683 gives 17, 5.0
    // is raised to 8, 50.0 is lowered to 33, and 0.0 (uncapped) becomes 8.
    const struct {
        double period;
        u32 want;
    } holds[] = {{5.0, 8}, {50.0, 33}, {16.683, 17}, {8.4, 8}, {33.4, 33}, {0.0, 8}};
    for (const auto& h : holds) EXPECT_EQ(netplay_hold_period_ms(h.period), h.want) << h.period;
}

// The software present of a window to hold and to force for netplay.
struct NetPresent : testing::Test {
    void SetUp() override {
        // SDL's dummy driver needs no display, so windows and renderers can be made on a machine
        // without a screen. It must be chosen before the video subsystem starts.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        g_gl_active = g_vk_active = 0;
        g_video_scale = 1;
        psx_video_set_scanlines(0, g_video_scanline_strength);  // the pixels read back are the frame's own
    }
    void TearDown() override {
        // Released first, while the video subsystem that the window and renderer depend on is
        // still running; the flags are cleared next so that a lock does not carry over.
        host_frontend_release();
        s_netplay_sw_gpu_locked = s_netplay_gl_present = s_netplay_sim_native_scale = 0;
        g_gl_fbo_present = 0;
        gr_set_backend(GR_BACKEND_SOFTWARE);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    void open_window() {
        sdl_window = SDL_CreateWindow("t", 0, 0, 640, 480, SDL_WINDOW_HIDDEN);
        ASSERT_NE(sdl_window, nullptr) << SDL_GetError();
    }
    // The renderer's top-left pixel as it stands.
    u32 corner() {
        // Reads from the renderer without presenting or drawing, so it shows what the last draw
        // left there. The pitch of 4 is one ARGB pixel.
        u32 px = 0;
        const SDL_Rect one{0, 0, 1, 1};
        EXPECT_EQ(SDL_RenderReadPixels(static_cast<SDL_Renderer*>(sdl_renderer), &one, SDL_PIXELFORMAT_ARGB8888, &px,
                                       4),
                  0);
        return px;
    }
    std::string latency_backend() {
        char json[512];
        latency_ring_summary_json(json, sizeof json, 1);
        const std::string s = json;
        // The searched text is 11 characters long, so at + 11 is where the backend's name begins;
        // it runs up to the next quote. A summary without the entry gives an empty string.
        const size_t at = s.find("\"backend\":\"");
        return at == std::string::npos ? "" : s.substr(at + 11, s.find('"', at + 11) - at - 11);
    }
};

// Forcing the software GPU for netplay locks it in once its present exists,
// and says so; a present that cannot be set up leaves the lock off.
TEST_F(NetPresent, ForcedSoftwareGpuLocksInWhenThePresentWorks) {
    // The only difference between the cases is whether a window exists. Without one the present
    // cannot be set up, so the lock stays off, but the native scale and g_gl_fbo_present are set
    // in both.
    const struct {
        bool window;
        u8 locked;
        const char* line;
        const char* backend;
    } cases[] = {
        {true, 1, "quorvane: netplay software GPU (CPU-authoritative VRAM; sim scale 1)\n", "software"},
        {false, 0,
         "quorvane: netplay SW GPU forced but present path failed (expect black/empty window \xE2\x80\x94 will "
         "retry)\n",
         "none"},
    };
    for (const auto& c : cases) {
        if (c.window) open_window();
        // A known starting name: "software" below must then have been set by the forcing, and
        // "none" shows that a failed attempt leaves it untouched.
        latency_ring_set_backend("none");
        testing::internal::CaptureStderr();
        psx_frontend_netplay_force_sw_gpu();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line) << c.window;
        EXPECT_EQ(s_netplay_sw_gpu_locked, c.locked) << c.window;
        EXPECT_EQ(s_netplay_sim_native_scale, 1) << c.window;
        EXPECT_EQ(g_gl_fbo_present, 1) << c.window;
        EXPECT_EQ(latency_backend(), c.backend) << c.window;
        EXPECT_EQ(sdl_renderer != nullptr, c.window);
        // Run between the cases because the second needs a state with no window and no renderer;
        // sdl_renderer is expected to be null there.
        TearDown();
        SetUp();
    }
}

// Once locked in on a software present nothing is set up again while its
// renderer, texture and staging buffer exist; without the buffer the present
// is set up again, and says so.
TEST_F(NetPresent, ALockedSoftwarePresentIsSetUpAgainWithoutItsBuffer) {
    open_window();
    ASSERT_EQ(ensure_sw_sdl_present(), 0);
    // Set by hand, so the first pass starts from a locked state with its present already complete.
    s_netplay_sw_gpu_locked = 1;
    // The order matters: the pass with the buffer must come first, as the other one frees it.
    for (const bool buffer : {true, false}) {
        if (!buffer) {
            // The pointer is cleared along with the free, since the null is what tells the present
            // that its buffer is missing, and a stale pointer could be freed twice.
            std::free(sdl_pixel_buf);
            sdl_pixel_buf = nullptr;
        }
        testing::internal::CaptureStderr();
        psx_frontend_netplay_force_sw_gpu();
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  buffer ? "" : "quorvane: netplay software GPU (CPU-authoritative VRAM; sim scale 1)\n")
            << buffer;
        EXPECT_NE(sdl_pixel_buf, nullptr) << buffer;
        EXPECT_EQ(s_netplay_sim_native_scale, 1) << buffer;
        EXPECT_EQ(s_netplay_sw_gpu_locked, 1) << buffer;
    }
}

// Without OpenGL the hold shows the last software present again, with the
// OSD, at most once per frame period.
TEST_F(NetPresent, HoldRedrawsTheLastSoftwarePresent) {
    open_window();
    gpu_init();
    gr_set_backend(GR_BACKEND_SOFTWARE);
    gr_init(gpu_get_vram());
    gpu_write_gp1(0x08000001u);  // 320 x 240, 15-bit, from VRAM (0,0)
    gpu_write_gp1(0x05000000u);
    gpu_write_gp1(0x06000000u | (0x260u + 320u * 8u) << 12 | 0x260u);
    gpu_write_gp1(0x07000000u | (16u + 240u) << 10 | 16u);
    // Bit 0 clear turns the display on.
    gpu_write_gp1(0x03000000u);
    // VRAM rows are 1024 words apart whatever the display width, hence y * 1024. Blue is the top
    // five-bit field of a 15-bit pixel.
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 320; x++) vram[y * 1024 + x] = 31 << 10;  // blue
    sdl_present_frame();
    SDL_Renderer* r = static_cast<SDL_Renderer*>(sdl_renderer);
    ASSERT_NE(r, nullptr);
    // Five-bit blue 31 becomes 31 * 8 = 0xF8 in eight bits, with alpha full.
    EXPECT_EQ(corner(), 0xFF0000F8u);
    // Green does not occur in the frame, so a blue corner after this means a redraw and a green
    // one means none.
    const auto paint_green = [r] {
        SDL_SetRenderDrawColor(r, 0, 255, 0, 255);
        SDL_RenderClear(r);
    };
    g_frame_period_ms = 1000.0;  // a hold at most every 33 ms
    paint_green();
    // Taken before the first hold, so the time measured below is at least as long as the time
    // between the two holds.
    const u64 first = SDL_GetTicks64();
    netplay_hold_last_present_tick();
    EXPECT_EQ(corner(), 0xFF0000F8u);
    paint_green();
    netplay_hold_last_present_tick();
    // On a slow machine more than 33 ms may pass between the holds, and then a redraw is correct.
    // The check is made just when the period surely has not elapsed.
    if (SDL_GetTicks64() - first < 33) {
        EXPECT_EQ(corner(), 0xFF00FF00u);  // within the period: nothing drawn
    }
    g_frame_period_ms = 1000.0 / 59.94;
}

// Puts back the globals the mod calls change and drops stored requests. The table tests call
// SetUp() again for each row, so a row does not see what the one before it selected.
struct FrontEnd : testing::Test {
    void SetUp() override {
        g_video_aspect_num = 4, g_video_aspect_den = 3, g_ws_adaptive_view = 0, g_video_vsync = 1;
        g_frame_period_ms = g_guest_frame_period_ms = 1000.0 / 59.94;
        psx_mod_requests_reset();
    }
    std::string out, err;
    // Runs f with both streams captured and leaves the text in out and err, which are overwritten
    // by the next call, so they must be checked before it.
    template <class F>
    int call(F f) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int r = f();
        out = testing::internal::GetCapturedStdout();
        err = testing::internal::GetCapturedStderr();
        return r;
    }
};

TEST_F(FrontEnd, DisplayAspect) {
    // Accepted ratios run from 4:3 to 32:9 inclusive. 5:4 is 1.25, below 1.33, and 33:9 is 3.67,
    // above 3.56.
    const struct {
        u32 num, den;
        int ok;
    } cases[] = {{4, 3, 1}, {16, 9, 1}, {21, 9, 1}, {32, 9, 1}, {5, 4, 0}, {33, 9, 0}, {100, 9, 0}, {0, 3, 0}};
    for (const auto& c : cases) {
        // Adaptive view starts at 1 so that both outcomes show: an accepted fixed aspect turns it
        // off, a rejected one leaves it and the 4:3 as they were.
        g_video_aspect_num = 4, g_video_aspect_den = 3, g_ws_adaptive_view = 1;
        EXPECT_EQ(call([&] { return psx_mod_set_fixed_display_aspect(c.num, c.den); }), c.ok) << c.num << ":" << c.den;
        char line[96];
        if (c.ok) {
            std::snprintf(line, sizeof line, "quorvane: mod selected fixed display aspect %u:%u\n", c.num, c.den);
            EXPECT_EQ(out, line);
            EXPECT_EQ(g_video_aspect_num, (int)c.num);
            EXPECT_EQ(g_ws_adaptive_view, 0);
        } else {
            std::snprintf(line, sizeof line, "quorvane: mod rejected invalid display aspect %u:%u\n", c.num, c.den);
            EXPECT_EQ(err, line);
            EXPECT_EQ(g_video_aspect_num, 4);
            EXPECT_EQ(g_ws_adaptive_view, 1);
        }
    }
    // The last row above was rejected, so the aspect is still 4:3, and that is the initial value
    // in the message.
    EXPECT_EQ(call([] { return psx_mod_set_adaptive_display_aspect(21, 9); }), 1);
    EXPECT_EQ(out, "quorvane: mod selected adaptive display aspect (initial 4:3, range 4:3 through 21:9)\n");
    EXPECT_EQ(g_ws_adaptive_view, 1);
    EXPECT_EQ(g_ws_adaptive_max_num, 21);
}

TEST_F(FrontEnd, VblankRate) {
    // 0 means uncapped, and otherwise 60 to 1000 is accepted. Vsync survives at 60 alone among the
    // accepted rates; a rejected rate does not touch it.
    const struct {
        u32 fps;
        int ok;
        int vsync_after;
    } cases[] = {{0, 1, 0}, {60, 1, 1}, {75, 1, 0}, {1000, 1, 0}, {59, 0, 1}, {1001, 0, 1}};
    for (const auto& c : cases) {
        SetUp();
        EXPECT_EQ(call([&] { return psx_mod_set_native_vblank_rate(c.fps); }), c.ok) << c.fps;
        EXPECT_EQ(g_video_vsync, c.vsync_after) << c.fps;
        if (!c.ok) {
            EXPECT_EQ(err, "quorvane: mod rejected invalid native VBlank rate " + std::to_string(c.fps) + " FPS\n");
        }
    }
    call([] { return psx_mod_set_native_vblank_rate(75); });
    EXPECT_EQ(out, "quorvane: mod selected native guest VBlank pacing at 75 FPS (13.3333 ms/frame)\n");
    // 1000 / 75 is 13.3333 ms, the same figure the message prints.
    EXPECT_DOUBLE_EQ(g_frame_period_ms, 1000.0 / 75);
    call([] { return psx_mod_set_native_vblank_rate(0); });
    EXPECT_EQ(out, "quorvane: mod selected uncapped native guest VBlank pacing\n");
    EXPECT_EQ(g_guest_frame_period_ms, 0.0);
}

TEST_F(FrontEnd, StoredRequests) {
    // A request of -1 means none is stored, so rejected rows expect -1. A disc divisor of 0
    // selects the instant budget, which must be 1 to 256; with divisor 2 the 999 is not judged and
    // the instant rate stays -1.
    const struct {
        const char* what;
        int (*set)();
        int ok;
        i32* field;
        i32 want;
    } cases[] = {
        {"disc 0,0", [] { return psx_mod_set_disc_speed(0, 0); }, 0, &g_mod_disc_speed_divisor, -1},
        {"disc 0,257", [] { return psx_mod_set_disc_speed(0, 257); }, 0, &g_mod_disc_speed_divisor, -1},
        {"disc 2,999", [] { return psx_mod_set_disc_speed(2, 999); }, 1, &g_mod_disc_instant_rate, -1},
        {"disc 0,256", [] { return psx_mod_set_disc_speed(0, 256); }, 1, &g_mod_disc_instant_rate, 256},
        {"disc 1025", [] { return psx_mod_set_disc_speed(1025, 0); }, 0, &g_mod_disc_speed_divisor, -1},
        {"load 1024,60", [] { return psx_mod_set_load_acceleration(1024, 60); }, 1, &g_mod_load_wall_multiplier, 1024},
        {"load 8,61", [] { return psx_mod_set_load_acceleration(8, 61); }, 0, &g_mod_load_release_frames, -1},
        {"mode 1,2", [] { return psx_mod_set_controller_mode_override(1, 2); }, 1, &g_mod_controller_mode_override[1],
         2},
        {"mode 2,1", [] { return psx_mod_set_controller_mode_override(2, 1); }, 0, &g_mod_controller_mode_override[0],
         -1},
        {"mode 0,3", [] { return psx_mod_set_controller_mode_override(0, 3); }, 0, &g_mod_controller_mode_override[0],
         -1},
    };
    for (const auto& c : cases) {
        SetUp();
        EXPECT_EQ(call(c.set), c.ok) << c.what;
        EXPECT_EQ(*c.field, c.want) << c.what;
        EXPECT_EQ(out, "") << c.what;
        // An accepted request is silent on both streams, and a rejected one has to explain itself
        // on stderr.
        EXPECT_EQ(err.empty(), c.ok == 1) << c.what << ": " << err;
    }
    EXPECT_EQ(call([] { return psx_mod_set_disc_speed(0, 0); }), 0);
    EXPECT_EQ(err, "quorvane: mod rejected disc speed (divisor 0, instant budget 0)\n");
    EXPECT_EQ(call([] { return psx_mod_set_bezel_artwork(""); }), 0);
    EXPECT_EQ(err, "quorvane: mod rejected empty bezel artwork path\n");
    EXPECT_EQ(call([] { return psx_mod_set_frame_interpolation_blend(2); }), 0);
    EXPECT_EQ(call([] { return psx_mod_set_auto_skip_fmv(2); }), 0);
    EXPECT_EQ(err, "quorvane: mod rejected invalid auto-skip-FMV value 2\n");
    // A policy without a callback is refused, and nothing is stored for that player.
    EXPECT_EQ(call([] { return psx_mod_set_controller_presentation_policy(0, nullptr, 1, 1); }), 0);
    EXPECT_EQ(g_mod_controller_policy[0].callback, nullptr);
}

TEST_F(FrontEnd, ScanlinesKeepAStrengthOutOfRange) {
    psx_video_set_scanlines(0, 0.25f);
    // The on/off part is still taken when the strength is out of range: scanlines turn on, and
    // 0.25 from the call before is kept instead of 1.5.
    psx_video_set_scanlines(1, 1.5f);
    float strength = 0;
    EXPECT_EQ(psx_video_get_scanlines(&strength), 1u);
    EXPECT_FLOAT_EQ(strength, 0.25f);
    // Any nonzero value counts as on, so 5 is stored and returned as 1.
    EXPECT_EQ(psx_smooth_60fps_set(5), 1);
    EXPECT_EQ(g_smooth_60fps, 1);
    psx_smooth_60fps_set(0);
    psx_video_set_scanlines(0, 0.5f);
}

// A clock that moves when the test moves it, so a toast's lifetime can be checked to the
// millisecond without sleeping.
u32 s_fake_ticks = 50000;
u32 fake_ticks() { return s_fake_ticks; }

// The toast's picture, for comparing two texts.
std::vector<u32> toast() {
    const u32* px = nullptr;
    int w = 0, h = 0;
    // No picture means no toast is showing, reported as an empty vector. Otherwise the pixels are
    // copied, as a test compares this picture with that of a toast pushed later.
    if (!host_osd_image(&px, &w, &h)) return {};
    return std::vector<u32>(px, px + (size_t)w * (size_t)h);
}

TEST_F(FrontEnd, LoadNotificationArmsTheInputGuard) {
    host_osd_set_tick_source(fake_ticks);
    // Slots count from 0 in the call and from 1 in the text. A save that lacks its thumbnail is
    // still a success with its own wording, and just a successful load arms the guard.
    const struct {
        int is_load, ok;
        u32 slot;
        const char* text;
        bool guard;
    } cases[] = {{1, 1, 0, "Loaded slot 1", true},
                 {0, 1, 2, "Saved slot 3", false},
                 {0, SAVESTATE_SAVED_NO_THUMB, 7, "Saved slot 8, thumbnail not written", false},
                 {1, 0, 0, "Load failed slot 1", false},
                 {0, 0, 11, "Save failed slot 12", false}};
    for (const auto& c : cases) {
        g_savestate_input_guard_min_until = g_savestate_input_guard_max_until = 0;
        // The guard runs on SDL's real clock, not the fake one, so its start is bracketed between
        // two readings.
        const u32 before = SDL_GetTicks();
        psx_frontend_on_savestate_notify(c.is_load, c.slot, c.ok);
        const u32 after = SDL_GetTicks();
        const std::vector<u32> shown = toast();
        // The toast's text cannot be read back, so the expected text is pushed as a toast of its
        // own and the two pictures are compared. The fake clock stands still meanwhile, so age
        // cannot make them differ.
        host_osd_push(c.text, 2000);
        EXPECT_EQ(shown, toast()) << c.text;
        if (c.guard) {
            EXPECT_GE((u32)g_savestate_input_guard_min_until, before + 90);
            EXPECT_LE((u32)g_savestate_input_guard_min_until, after + 90);
            // The guard's two ends are 90 ms and 90 + 610 = 700 ms after the load.
            EXPECT_EQ(g_savestate_input_guard_max_until - g_savestate_input_guard_min_until, 610);
        } else {
            EXPECT_EQ(g_savestate_input_guard_min_until, 0) << c.text;
        }
    }
    // Shown for 2000 ms.
    psx_frontend_on_savestate_notify(1, 0, 1);
    s_fake_ticks += 1999;
    EXPECT_FALSE(toast().empty());
    s_fake_ticks += 1;
    EXPECT_TRUE(toast().empty());
    // Takes the fake clock out again, so toasts in later tests do not hang on a time that stands
    // still.
    host_osd_set_tick_source(nullptr);
}

void hook_a() {}
TEST_F(FrontEnd, FrameHooks) {
    // Counted first because the list is shared by the whole process and may already hold hooks.
    const size_t before = mod_frame_hooks().size();
    mod_register_frame_hook(nullptr);
    mod_register_frame_hook(hook_a);
    mod_register_frame_hook(hook_a);
    // The null is ignored, and the same function registered twice is kept twice, hence two more
    // entries.
    ASSERT_EQ(mod_frame_hooks().size(), before + 2);
    EXPECT_EQ(mod_frame_hooks().back(), &hook_a);
    // Cuts the list back to its old length, so the test's hooks are not run by anything that
    // follows.
    mod_frame_hooks().resize(before);
}

}  // namespace
