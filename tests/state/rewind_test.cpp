// Rewind: its settings, captures every interval at the check point, the
// history's bounds, loads of an older point, and the browser strip.
#include <gtest/gtest.h>

#include <setjmp.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hostinput/host_keymap.h"
#include "runtime/core/memory.h"
#include "runtime/exec/irq_entry.h"
#include "runtime/exec/scheduler.h"
#include "runtime/gpu/gpu.h"
#include "state/rewind.h"
#include "state/savestate.h"
#include "state_test_machine.h"

using namespace statetest;

namespace {

// Drives the rewind module through its public calls on a small test machine and checks its
// settings, captured ticks, loads, browser strip and memory use. A guest frame is simulated in
// order: count it, raise a counter in RAM, then poll, which is where captures and queued loads
// happen. A load leaves the poll by a long jump, so the fixture arms the scheduler's jump buffer
// first and reports whether the jump came. Messages meant for the screen collect in one global
// list, which is emptied before each test.
std::vector<std::string> g_toasts;
void on_toast(const char* text, int) { g_toasts.push_back(text); }

struct Rewind : testing::Test {
    CPUState cpu{};
    void SetUp() override {
        // Environment values win over the setters, so one inherited from the shell would change
        // the results here.
        for (const char* v : {"PSX_REWIND", "PSX_REWIND_DEPTH", "PSX_REWIND_INTERVAL", "PSX_REWIND_FMV_INTERVAL"}) unsetenv(v);
        psx_rewind_reset_for_tests();
        PsxSavestateFrontendHooks hooks{};
        hooks.osd_push = on_toast;
        savestate_frontend_hooks_install(&hooks);
        g_toasts.clear();
        machine_reset(cpu, 1);
        psx_irq_clear_resume_latches();
    }
    void TearDown() override {
        psx_rewind_reset_for_tests();
        savestate_frontend_hooks_install(nullptr);
    }
    // Stderr is captured to keep the line printed on coming on out of the test log. A failing
    // ASSERT in here returns from this helper alone; the calling test goes on.
    void configure(u32 depth = 50, u32 interval = 15) {
        psx_rewind_set_enabled(1);
        psx_rewind_set_depth(depth);
        psx_rewind_set_interval(interval);
        testing::internal::CaptureStderr();
        ASSERT_EQ(psx_rewind_configure(kBios, kEntry), 1);
        testing::internal::GetCapturedStderr();
        // Starting from zero makes the RAM counter equal the tick: after the eighth frame() both
        // are 8, which lets a test tell which capture was loaded.
        std::memset(memory_get_ram_ptr(), 0, 4);  // the frame counter below
    }
    // One guest frame: counted, then a check point (the frame's number in RAM).
    void frame() {
        psx_rewind_note_frame();
        u32 n = 0;
        std::memcpy(&n, memory_get_ram_ptr(), 4);
        // The counter goes up before the poll, so a snapshot taken at tick n holds n and not n -
        // 1.
        ++n;
        std::memcpy(memory_get_ram_ptr(), &n, 4);
        poll();
    }
    // Polls as the check point does inside a running loop; true when a load
    // left through the resume escape.
    bool poll(u32 hint = 0x80010000u) {
        g_in_scheduler_run = 1;
        // setjmp gives 0 when first called and the poll runs; a load jumps back here with a
        // non-zero value, so the poll is skipped the second time and the flags below are cleared
        // on both paths.
        const bool escaped = setjmp(g_scheduler_jmpbuf) != 0;
        if (!escaped) psx_rewind_poll(&cpu, hint);
        g_in_scheduler_run = 0;
        g_sched_top_level_resume = 0;
        return escaped;
    }
    // Index 0 is the oldest entry, so the ticks come out in rising order.
    std::vector<u32> history() {
        std::vector<u32> t;
        for (int i = 0; i < psx_rewind_count(); ++i) t.push_back(psx_rewind_tick_at(i));
        return t;
    }
};

// A value goes to the nearest step, and a tie goes down: 75 lies midway between 50 and 100 and
// becomes 50, while 10 lies between 8 and 12 and becomes 8. Values outside the range go to its
// end, as 1000 to 200 and 0 to 50.
TEST_F(Rewind, SettingsSnapToTheirSteps) {
    const struct {
        u32 asked, want;
    } depths[] = {{75, 50}, {125, 100}, {1000, 200}, {0, 50}, {175, 150}},
      intervals[] = {{30, 15}, {10, 8}, {2, 1}, {3, 4}, {13, 12}, {14, 15}};
    for (const auto& d : depths) {
        psx_rewind_set_depth(d.asked);
        psx_rewind_reset_for_tests();
        psx_rewind_set_depth(d.asked);
        EXPECT_EQ(psx_rewind_depth(), d.want) << d.asked;
    }
    for (const auto& i : intervals) {
        psx_rewind_reset_for_tests();
        psx_rewind_set_interval(i.asked);
        EXPECT_EQ(psx_rewind_interval(), i.want) << i.asked;
    }
    // The environment first.
    const struct {
        // The movie interval is capped at 16 but not snapped to the steps of the ordinary one: 6
        // stays 6, where an ordinary 10 becomes 8.
        const char *name, *value;
        u32 (*get)();
        u32 want;
    } env[] = {{"PSX_REWIND_DEPTH", "3", psx_rewind_depth, 50},
               {"PSX_REWIND_DEPTH", "130", psx_rewind_depth, 150},
               {"PSX_REWIND_INTERVAL", "0", psx_rewind_interval, 1},
               {"PSX_REWIND_INTERVAL", "100", psx_rewind_interval, 15},
               {"PSX_REWIND_FMV_INTERVAL", "40", psx_rewind_fmv_interval, 16},
               {"PSX_REWIND_FMV_INTERVAL", "6", psx_rewind_fmv_interval, 6}};
    for (const auto& e : env) {
        // The reset comes before the variable is set, so the getter has to pick it up by itself;
        // nothing calls configure in this loop.
        psx_rewind_reset_for_tests();
        setenv(e.name, e.value, 1);
        EXPECT_EQ(e.get(), e.want) << e.name << "=" << e.value;
        unsetenv(e.name);
    }
    psx_rewind_reset_for_tests();
    setenv("PSX_REWIND", "0", 1);
    // Enabling is tried both before and after configure, since neither order may override the
    // variable.
    psx_rewind_set_enabled(1);
    EXPECT_EQ(psx_rewind_configure(kBios, kEntry), 0);
    psx_rewind_set_enabled(1);
    EXPECT_EQ(psx_rewind_enabled(), 0) << "PSX_REWIND=0 wins over the setting";
    unsetenv("PSX_REWIND");
}

// Coming on, rewind names the key and gamepad chord that open it as they are
// bound now, the defaults (F8, Select+R3) until something else is.
TEST_F(Rewind, ComingOnNamesTheBoundKeyAndPadChord) {
    const std::string dir = temp_dir("rewind_keys");
    const struct {
        const char* keymap;  // null: no config.ini
        // 1000 + 16 + 512 prints as Select+L1 and a plain 4 as Select+Triangle. With 0 the pad
        // part goes, and the slash with it.
        i32 pad;             // -1: not set
        const char* bindings;
    } cases[] = {
        {nullptr, -1, "F8 / Select+R3"},
        {"Rewind = F9", 1000 + (1 << 4) + (1 << 9), "F9 / Select+L1"},
        {"Rewind = Ctrl+F9", 4, "Ctrl+F9 / Select+Triangle"},
        {"Rewind = F9", 0, "F9"},  // no pad hotkey
    };
    for (const auto& c : cases) {
        psx_rewind_reset_for_tests();
        // The unnamed stream closes at the end of this statement, so the file is complete before
        // the key map is loaded from it.
        std::ofstream(dir + "/config.ini") << "[KeyMap]\n" << (c.keymap ? c.keymap : "") << "\n";
        host_keymap_load(c.keymap ? (dir + "/config.ini").c_str() : nullptr);
        if (c.pad >= 0) psx_rewind_set_pad_hotkey(c.pad);
        psx_rewind_set_enabled(1);
        testing::internal::CaptureStderr();
        ASSERT_EQ(psx_rewind_configure(kBios, kEntry), 1);
        // The seconds follow from depth times interval at 60 frames a second: 50 * 15 = 750
        // frames, or 12.5 s. The movie interval does not enter into it.
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  std::string("quorvane: rewind on (interval=15 fmv=4 depth=50 ~12.5s) \xE2\x80\x94 ") + c.bindings + "\n")
            << (c.keymap ? c.keymap : "no config.ini");
    }
    host_keymap_load(nullptr);
    std::filesystem::remove_all(dir);
}

TEST_F(Rewind, CapturesComeEveryIntervalAndEveryFourFramesDuringMovies) {
    configure(50, 15);
    // The first frame is captured at once, then one every 15 after it: 1, 16, 31.
    for (int f = 1; f <= 31; ++f) frame();
    EXPECT_EQ(history(), (std::vector<u32>{1, 16, 31}));
    gpu_write_gp1(0x08000011u);  // 24-bit display: a movie
    ASSERT_TRUE(gpu_display_is_depth24());
    // The shorter interval counts from the last capture at 31, not from the mode switch, so the
    // next ones fall on 35, 39 and 43.
    for (int f = 32; f <= 43; ++f) frame();
    EXPECT_EQ(history(), (std::vector<u32>{1, 16, 31, 35, 39, 43}));
    // Bit 4 is clear again, which ends the 24-bit mode for the tests that follow.
    gpu_write_gp1(0x08000001u);
}

TEST_F(Rewind, LoadingTheThirdNewestOfTenLeavesEight) {
    configure(50, 1);
    for (int f = 1; f <= 10; ++f) frame();
    ASSERT_EQ(history().size(), 10u);
    std::vector<u8> ram8(memory_get_ram_ptr(), memory_get_ram_ptr() + 16);
    ASSERT_EQ(psx_rewind_toggle(), 1);
    psx_rewind_present_tick(1000);
    // The arguments are left, right, accept, cancel and the time in ms. A press counts once the
    // keys have been seen up, hence this call and the release between the two lefts.
    psx_rewind_nav_held(0, 0, 0, 0, 1000);   // the opening keys released
    psx_rewind_nav_held(1, 0, 0, 0, 1010);   // left: the 9th
    psx_rewind_nav_held(0, 0, 0, 0, 1020);
    psx_rewind_nav_held(1, 0, 0, 0, 1030);   // the 8th
    // Accepting closes the browser and leaves the load queued; the machine changes at the next
    // poll.
    psx_rewind_nav_held(0, 0, 1, 0, 1040);   // accept
    EXPECT_EQ(psx_rewind_is_open(), 0);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(poll());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_sched_escape.resume_pc, 0x80010000u);
    // The loaded entry stays as the newest, and the two after it, 9 and 10, are dropped because
    // the guest now runs on from 8.
    EXPECT_EQ(history(), (std::vector<u32>{1, 2, 3, 4, 5, 6, 7, 8}));
    u32 n = 0;
    std::memcpy(&n, memory_get_ram_ptr(), 4);
    EXPECT_EQ(n, 8u) << "the machine as captured at frame 8";
    EXPECT_EQ(g_toasts.back(), "Rewind loaded");
    frame();  // the next capture is one interval after the loaded tick
    EXPECT_EQ(history(), (std::vector<u32>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

// An entry taken at an address the guest cannot resume from once it is
// loaded (here past RAM's first 2 MiB) is abandoned before anything is
// applied: the machine and the history stay as they were.
TEST_F(Rewind, AnEntryThatCannotResumeIsAbandonedWithTheMachineAsItWas) {
    configure(50, 1);
    psx_rewind_note_frame();
    // The address polled with is stored as the entry's resume address. Capturing at 0x80200000,
    // the first byte past 2 MiB, is allowed; the refusal comes at the load.
    poll(0x80200000u);
    psx_rewind_note_frame();
    poll(0x80200000u);
    ASSERT_EQ(history(), (std::vector<u32>{1, 2}));
    // A different machine state from the captured one, so that even a partly applied load would
    // show in the comparisons below.
    machine_reset(cpu, 5);
    const CPUState record = cpu;
    const std::vector<u8> before = machine_image(cpu);
    ASSERT_EQ(psx_rewind_toggle(), 1);
    ASSERT_EQ(psx_rewind_accept(), 1);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(poll()) << "no resume";
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("load_timing"), std::string::npos) << "nothing applied";
    EXPECT_EQ(std::memcmp(&record, &cpu, sizeof cpu), 0);
    EXPECT_EQ(machine_image(cpu), before);
    EXPECT_EQ(history(), (std::vector<u32>{1, 2}));
    EXPECT_EQ(std::count(g_toasts.begin(), g_toasts.end(), "Rewind loaded"), 0);
}

TEST_F(Rewind, AFullHistoryDropsTheOldestAndStaysWithinItsBound) {
    configure(50, 1);
    for (int f = 1; f <= 51; ++f) frame();
    const std::vector<u32> h = history();
    ASSERT_EQ(h.size(), 50u);
    EXPECT_EQ(h.front(), 2u);
    EXPECT_EQ(h.back(), 51u);
    // With the browser closed the selection already stands on the newest entry, index 50 - 1.
    EXPECT_EQ(psx_rewind_selection(), 49);
}

TEST_F(Rewind, AnEmptyBrowserSaysSoAndAcceptDoesNothing) {
    EXPECT_EQ(psx_rewind_toggle(), 0);
    EXPECT_EQ(g_toasts.back(), "Rewind is off \xE2\x80\x94 enable it in Settings");
    configure();
    ASSERT_EQ(psx_rewind_toggle(), 1);
    EXPECT_EQ(g_toasts.back(), "Rewind (no snaps yet)");
    EXPECT_EQ(psx_rewind_needs_present(), 1);
    psx_rewind_present_tick(500);
    // The first tick at 500 starts the slide and it is complete 180 ms later, at 680.
    psx_rewind_present_tick(500 + 180);
    EXPECT_FLOAT_EQ(psx_rewind_slide(), 1.0f);
    const u32* px = nullptr;
    int w = 0, h = 0;
    ASSERT_EQ(psx_rewind_overlay_image(&px, &w, &h), 1);
    ASSERT_EQ(w, REWIND_STRIP_W);
    ASSERT_EQ(h, REWIND_STRIP_H);
    int grey = 0;
    // The text is 16 characters of 8 pixels, so it fills x 120 to 247 in rows 8 to 15. Counting
    // its grey pixels avoids tying the test to exact glyph shapes.
    for (int y = 8; y < 16; ++y)
        for (int x = 120; x < 120 + 16 * 8; ++x) grey += px[y * w + x] == 0xFF888888u;
    EXPECT_GT(grey, 60) << "NO SNAPSHOTS YET";
    psx_rewind_nav_held(0, 0, 0, 0, 700);
    psx_rewind_nav_held(0, 0, 1, 0, 710);
    EXPECT_EQ(psx_rewind_is_open(), 1);
    psx_rewind_nav_held(0, 0, 0, 1, 720);  // cancel
    EXPECT_EQ(psx_rewind_is_open(), 0);
    // Closing slides out over the same 180 ms; the image is withdrawn, and its pointer set to
    // null, once that is over.
    psx_rewind_present_tick(800);
    psx_rewind_present_tick(800 + 180);
    EXPECT_EQ(psx_rewind_overlay_image(&px, &w, &h), 0);
    EXPECT_EQ(px, nullptr);
}

TEST_F(Rewind, HeldRightRepeatsAfter280MsThenEvery70) {
    configure(50, 1);
    for (int f = 1; f <= 10; ++f) frame();
    psx_rewind_toggle();
    psx_rewind_nav_held(0, 0, 0, 0, 0);
    // Direct moves are not subject to the key repeat, so nine of them go from index 9 to index 0.
    for (int i = 0; i < 9; ++i) psx_rewind_move(-1);
    ASSERT_EQ(psx_rewind_selection(), 0);
    const struct {
        u32 t;
        int sel;
    } steps[] = {{1000, 1}, {1279, 1}, {1280, 2}, {1349, 2}, {1350, 3}, {1420, 4}, {1490, 5},
                 {1560, 6}, {1630, 7}, {1700, 8}, {1770, 9}, {1840, 9}};
    // The press at 1000 moves at once, the first repeat comes at 1280 and the others every 70 ms:
    // 1280 + 7 * 70 = 1770 reaches index 9. At 1840 the selection stays there, as it does not
    // wrap.
    for (const auto& s : steps) {
        psx_rewind_nav_held(0, 1, 0, 0, s.t);
        EXPECT_EQ(psx_rewind_selection(), s.sel) << s.t;
    }
}

// The history holds at most depth snapshots: what a full history keeps in
// memory stays within depth times one snapshot plus its thumbnail.
TEST_F(Rewind, MemoryOfAFullHistoryIsBounded) {
    auto resident = [] {
        std::ifstream f("/proc/self/statm");
        long size = 0, rss = 0;
        // The second number in statm is the resident set in pages, counted here as 4096 bytes
        // each.
        f >> size >> rss;
        return rss * 4096L;
    };
    configure(50, 1);
    for (int f = 1; f <= 50; ++f) frame();
    const long full = resident();
    // The baseline was taken with the history full, so each of these 100 captures must release an
    // entry. The 16 MiB allowed comes to about 168 KB a capture, far below what keeping them all
    // would need.
    for (int f = 51; f <= 150; ++f) frame();
    EXPECT_LT(resident() - full, 16L << 20) << "a full history does not grow";
    EXPECT_EQ(psx_rewind_count(), 50);
}

}  // namespace
