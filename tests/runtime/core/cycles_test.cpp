// Cycle core: batching, device service order and bounds, conservative and
// replay modes, the load-delay credit model, interlocks, idle skip, snapshot.
#include "core_test_support.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "runtime/core/device_timeline.h"
#include "runtime/core/snap_pack_cpp.h"
#include "runtime/gte/gte.h"

using namespace coretest;

namespace {
// The advance calls of the log, without the scheduled-events polls.
std::vector<std::string> advances() {
    std::vector<std::string> out;
    for (const std::string &s : rec().log)
        if (s != "sched" && s != "watchdog" && s != "pcsample") out.push_back(s);
    return out;
}

// The advance calls alone, without the register accesses around them.
std::vector<std::string> device_steps() {
    std::vector<std::string> out;
    for (const std::string &s : advances()) {
        bool advance = s == "spu";
        for (const char *p : {"sio(", "cdrom(", "dma(", "timers(", "irq("})
            if (s.rfind(p, 0) == 0) advance = true;
        if (advance) out.push_back(s);
    }
    return out;
}

std::vector<std::string> step(u32 k) {
    const std::string n = std::to_string(k);
    return {"sio(" + n + ")", "cdrom(" + n + ")", "dma(" + n + ")", "timers(" + n + ")", "irq(" + n + ")", "spu"};
}
}  // namespace

class CycleTest : public RecordedCoreTest {
protected:
    void SetUp() override {
        RecordedCoreTest::SetUp();
        rec().log_service = false;
    }
    // Service once at cycle 0 so that the next service point is `ahead` away.
    void service_point_in(u32 ahead) {
        rec().to_vblank = ahead;
        psx_devices_service_to_now();
        rec().log.clear();
    }
};

TEST_F(CycleTest, BatchFoldsAtSixtyFourOrTheServicePoint) {
    service_point_in(1000);
    for (int i = 0; i < 63; ++i) psx_cyc_charge(1);
    EXPECT_EQ(psx_cycle_count, 0u);
    EXPECT_EQ(psx_get_cycle_count(), 63u);
    psx_cyc_charge(1);
    EXPECT_EQ(psx_cycle_count, 64u);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_TRUE(advances().empty());

    psx_cycles_reset_for_boot();
    service_point_in(10);
    for (int i = 0; i < 9; ++i) psx_cyc_charge(1);
    EXPECT_EQ(psx_cycle_count, 0u);
    EXPECT_TRUE(advances().empty());
    psx_cyc_charge(1);
    EXPECT_EQ(psx_cycle_count, 10u);
    // Ten cycles ending on the vblank: 9, then the event's own cycle.
    std::vector<std::string> want = step(9);
    for (const std::string &s : step(1)) want.push_back(s);
    EXPECT_EQ(advances(), want);
}

TEST_F(CycleTest, DeferredBatchGrowsPastTheLimit) {
    service_point_in(10);
    g_psx_cyc_bb_defer = 1;
    for (int i = 0; i < 100; ++i) psx_cyc_charge(1);
    EXPECT_EQ(psx_cycle_count, 0u);
    EXPECT_EQ(g_psx_cyc_batch, 100u);
    g_psx_cyc_bb_defer = 0;
    psx_cyc_batch_flush();
    EXPECT_EQ(psx_cycle_count, 100u);
    EXPECT_FALSE(advances().empty());
}

TEST_F(CycleTest, ServiceSplitsAtEachEventInDeviceOrder) {
    service_point_in(0xFFFFFFFFu);  // next point: 0x4000 away
    EXPECT_EQ(psx_next_service_cycle, 0x4000u);
    rec().to_timer = 300;
    psx_cycle_count = 5000;  // as if 5,000 cycles were charged at once
    psx_devices_service_to_now();
    std::vector<std::string> got = advances();
    ASSERT_GE(got.size(), 12u);
    std::vector<std::string> first(got.begin(), got.begin() + 12);
    std::vector<std::string> want = step(299);
    for (const std::string &s : step(1)) want.push_back(s);
    EXPECT_EQ(first, want);
    EXPECT_EQ(psx_cycle_count, 5000u);
    const u64 ahead = psx_next_service_cycle - psx_cycle_count;
    EXPECT_EQ(ahead, 300u);
}

TEST_F(CycleTest, ServicePointAlwaysWithinBounds) {
    for (u32 h : {0u, 1u, 77u, 0x3FFFu, 0x4000u, 0x4001u, 0xFFFFFFFFu}) {
        rec().to_cdrom = h;
        psx_advance_cycles(1000);
        const u64 ahead = psx_next_service_cycle - psx_cycle_count;
        EXPECT_GE(ahead, 1u) << h;
        EXPECT_LE(ahead, 0x4000u) << h;
    }
}

TEST_F(CycleTest, MmioSyncBringsDevicesUpToTheCount) {
    service_point_in(1000);
    for (int i = 0; i < 20; ++i) psx_cyc_charge(1);
    EXPECT_TRUE(advances().empty());
    psx_read_word(0x1F801814u);
    EXPECT_EQ(psx_cycle_count, 20u);
    std::vector<std::string> got = advances();
    ASSERT_GE(got.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + 6), step(20));
}

// Reads of I_STAT and I_MASK leave the devices behind while no event can be
// due; the next other access catches them up over the same cycles, and after
// an access that may move a device's next event (a write here) the service
// point is no longer trusted, so the next status read catches up too.
TEST_F(CycleTest, IrqStatusReadsCatchUpOnlyWhenAnEventMayBeDue) {
    g_idle_skip_enabled = 0;
    service_point_in(1000);
    for (int i = 0; i < 20; ++i) psx_cyc_charge(1);
    psx_read_word(0x1F801070u);
    psx_read_half(0x1F801074u);
    psx_read_byte(0x1F801071u);
    EXPECT_TRUE(device_steps().empty());
    EXPECT_EQ(psx_cycle_count, 20u);
    psx_read_word(0x1F801814u);
    EXPECT_EQ(device_steps(), step(20));

    rec().log.clear();
    psx_cyc_charge(5);
    psx_write_word(0x1F801108u, 3);
    EXPECT_EQ(device_steps(), step(5));
    rec().log.clear();
    psx_cyc_charge(7);
    psx_read_word(0x1F801070u);
    EXPECT_EQ(device_steps(), step(7));
    rec().log.clear();
    psx_cyc_charge(2);
    psx_read_word(0x1F801070u);
    EXPECT_TRUE(device_steps().empty());
}

// An access may bring a device's next event forward (here a counter's new
// target, 10 cycles away where the point was 1,000): the service point is
// chosen again at the next charge, and the devices are serviced on the
// event's own cycle, not at the old point or at whichever catch-up comes first.
TEST_F(CycleTest, AnAccessThatBringsAnEventForwardIsServicedOnTheEvent) {
    g_idle_skip_enabled = 0;
    service_point_in(1000);
    psx_write_word(0x1F801108u, 3);
    rec().to_timer = 10;
    rec().log.clear();
    for (int i = 0; i < 11; ++i) psx_cyc_charge(1);
    std::vector<std::string> want = step(1);  // the first charge: the point chosen again
    for (const std::string &s : step(9)) want.push_back(s);
    for (const std::string &s : step(1)) want.push_back(s);
    EXPECT_EQ(device_steps(), want);
    EXPECT_EQ(psx_next_service_cycle, 21u);
}

// The idle-loop skip measures its jump from the devices' state: with it on,
// every status read catches the devices up.
TEST_F(CycleTest, IrqStatusReadsCatchUpWithTheIdleSkipOn) {
    g_idle_skip_enabled = 1;
    service_point_in(1000);
    psx_cyc_charge(9);
    psx_read_word(0x1F801070u);
    EXPECT_EQ(device_steps(), step(9));
    g_idle_skip_enabled = 0;
}

// Devices that step only on their own events: a service advances only the
// device whose event falls due, by all the cycles since it last moved; an I/O
// access catches up only the device behind its register, a snapshot every
// device, each in one call and in device order.
TEST_F(CycleTest, OnlyTheDeviceWithAnEventDueIsAdvanced) {
    rec().every_step = false;
    rec().to_timer = 300;
    psx_devices_service_to_now();
    rec().log.clear();
    psx_cycle_count = 1000;
    psx_devices_service_to_now();
    EXPECT_EQ(device_steps(), (std::vector<std::string>{"timers(300)", "timers(300)", "timers(300)"}));
    EXPECT_EQ(psx_next_service_cycle, 1200u);

    rec().log.clear();
    psx_read_word(0x1F801040u);
    EXPECT_EQ(device_steps(), (std::vector<std::string>{"sio(1000)"}));
    rec().log.clear();
    psx_read_word(0x1F801814u);  // the GPU: no timed device behind it
    EXPECT_TRUE(device_steps().empty());
    psx_devices_sync_for_snapshot();
    EXPECT_EQ(device_steps(), (std::vector<std::string>{"cdrom(1000)", "dma(1000)", "timers(100)", "irq(1000)"}));
}

// Outside a service the count runs ahead of the devices by the cycles not yet
// serviced. A device caught up there (a getter, a next-event question)
// advances to where the others stand and sees that cycle as the count, as
// the service steps it would have had did; the count then reads as before.
TEST_F(CycleTest, ACatchUpRunsAsOfTheDevicesTimeNotTheCount) {
    rec().every_step = false;
    service_point_in(1000);
    psx_cycle_count = 400;
    psx_devices_service_to_now();
    for (int i = 0; i < 30; ++i) psx_cyc_charge(1);  // 30 cycles the devices have not seen
    rec().log.clear();
    rec().advanced_at.clear();
    (void)cycles_to_next_event();
    EXPECT_EQ(device_steps(), (std::vector<std::string>{"sio(400)", "cdrom(400)", "dma(400)", "timers(400)", "irq(400)"}));
    EXPECT_EQ(rec().advanced_at, std::vector<u64>(5, 400u));
    EXPECT_EQ(psx_get_cycle_count(), 430u);
}

// The frame work at a vblank may read any device: every one stands at the
// vblank's cycle when it runs, and nothing steps on the way there.
TEST_F(CycleTest, DevicesCatchUpToTheVblankBeforeTheFrameWork) {
    static std::vector<std::string> *log = &rec().log;
    PsxDeviceOps ops = *recording_ops();
    ops.interrupts_advance_cycles = interrupts_advance_cycles;
    ops.interrupts_cycles_to_vblank = interrupts_cycles_to_vblank;
    ops.interrupts_service_scheduled_events = interrupts_service_scheduled_events;
    ops.gpu_vblank_tick = [] { log->push_back("vblank"); };
    psx_device_ops_install(&ops);
    const u32 saved = vblank_cycles;
    vblank_cycles = 1000;
    rec().every_step = false;
    psx_devices_service_to_now();
    rec().log.clear();
    psx_cycle_count = 1500;
    psx_devices_service_to_now();
    vblank_cycles = saved;
    EXPECT_EQ(advances(), (std::vector<std::string>{"sio(1000)", "cdrom(1000)", "dma(1000)", "timers(1000)",
                                                     "vblank"}));
    EXPECT_NE(i_stat & 1u, 0u);
}

// A getter that catches a device up from inside another device's advance
// brings it to the step's start; the step then takes it to the step's end
// like the others, so its next event is asked from there and comes on time.
TEST_F(CycleTest, ADeviceCaughtUpInsideAStepKeepsItsEventOnTime) {
    static std::vector<u64> vblanks;
    PsxDeviceOps ops = *recording_ops();
    ops.interrupts_advance_cycles = interrupts_advance_cycles;
    ops.interrupts_cycles_to_vblank = interrupts_cycles_to_vblank;
    ops.interrupts_service_scheduled_events = interrupts_service_scheduled_events;
    ops.gpu_vblank_tick = [] { vblanks.push_back(psx_get_cycle_count()); };
    // The CD-ROM reads the interrupt controller's vblank clock as it works,
    // as a read start does.
    ops.cdrom_advance = [](u32) { (void)interrupts_get_cycles_since_vblank(); };
    psx_device_ops_install(&ops);
    const u32 saved = vblank_cycles;
    vblank_cycles = 1000;
    rec().every_step = false;
    for (u32 cd : {300u, 500u, 700u}) {
        SCOPED_TRACE(cd);
        psx_cycles_reset_for_boot();
        interrupts_controller_reset();
        rec().to_cdrom = cd;
        psx_devices_service_to_now();
        vblanks.clear();
        for (int i = 0; i < 40; ++i) psx_advance_cycles(100);
        psx_devices_service_to_now();
        EXPECT_EQ(vblanks, (std::vector<u64>{1000u, 2000u, 3000u, 4000u}));
    }
    vblank_cycles = saved;
}

// Inside a cycle replay the count may stand behind the devices: a service
// there, even one with nothing to do, leaves their time where it is, so no
// device is later stepped backwards (an advance of about 2^64 cycles).
TEST_F(CycleTest, AServiceBehindTheDevicesLeavesTheirTimeAlone) {
    static u64 total;
    total = 0;
    PsxDeviceOps ops = *recording_ops();
    ops.timers_advance = [](u32 c) {
        total += c;
        // A wrapped distance is advanced in 2^31-cycle pieces: stop there.
        if (c > 1000000u) throw std::runtime_error("timers stepped backwards");
    };
    psx_device_ops_install(&ops);
    rec().every_step = false;
    psx_devices_service_to_now();
    psx_cycle_count = 1000;
    psx_devices_sync_for_snapshot();
    EXPECT_EQ(total, 1000u);
    psx_cycle_count = 1050;
    psx_devices_service_to_now();  // the devices stand at 1050, the timers lag at 1000
    psx_cycle_count = 500;         // a replay runs the count again from behind
    psx_devices_service_to_now();  // nothing due: the quiet service
    rec().to_timer = 100;
    psx_device_catch_up(PSX_CLOCK_TIMERS);  // to the devices' time, and asked again
    EXPECT_EQ(total, 1050u);
    for (u64 count : {800u, 1100u, 1300u}) {
        psx_cycle_count = count;
        EXPECT_NO_THROW(psx_devices_service_to_now()) << count;
        EXPECT_LE(total, std::max<u64>(count, 1050u)) << count;
    }
}

TEST_F(CycleTest, WatchdogAndSamplerPeriods) {
    rec().log_service = true;
    service_point_in(0xFFFFFFFFu);
    int watchdogs = 0, samples = 0;
    for (int i = 0; i < 64; ++i) psx_advance_cycles(0x4000);  // 1 Mi cycles
    for (const std::string &s : rec().log) {
        watchdogs += s == "watchdog";
        samples += s == "pcsample";
    }
    EXPECT_EQ(watchdogs, 16);
    EXPECT_EQ(samples, 1);
}

TEST_F(CycleTest, ConservativeModeStepsEveryCycle) {
    g_event_step_conservative = 1;
    psx_cyc_charge(3);
    std::vector<std::string> want;
    for (int i = 0; i < 3; ++i)
        for (const std::string &s : step(1)) want.push_back(s);
    EXPECT_EQ(advances(), want);
    EXPECT_EQ(psx_next_service_cycle, 0u);
    EXPECT_EQ(psx_cycle_count, 3u);
}

TEST_F(CycleTest, LockstepReplayDropsChargesOutsideACycleReplay) {
    service_point_in(1000);
    psx_cyc_charge(5);
    psx_cyc_batch_flush();
    g_ls_replay_active = 1;
    psx_cyc_charge(10);
    psx_advance_cycles(10);
    EXPECT_EQ(psx_get_cycle_count(), 5u);
    ASSERT_EQ(psx_cycle_replay_begin(100), 1);
    EXPECT_EQ(psx_cycle_replay_begin(200), 0);
    psx_cyc_charge(7);
    EXPECT_EQ(psx_cycle_replay_end(), 107u);
    EXPECT_EQ(psx_cycle_count, 5u);
    g_ls_replay_active = 0;
    EXPECT_EQ(psx_cycle_replay_begin(1), 0);
    EXPECT_TRUE(advances().empty());
}

// ---- load-delay credit model ----

class CreditTest : public CycleTest {
protected:
    CPUState cpu;
    void SetUp() override {
        CycleTest::SetUp();
        cpu = fresh_cpu();
        service_point_in(0xFFFFFFFFu);
        psx_next_service_cycle = ~0ull;
        psx_write_word(0x80000100u, 42);
    }
    u64 charged(void (*op)(CPUState *)) {
        const u64 t = psx_get_cycle_count();
        op(&cpu);
        return psx_get_cycle_count() - t;
    }
};

TEST_F(CreditTest, RamLoadCosts) {
    auto load_r5 = [](CPUState *c) { EXPECT_EQ(psx_cyc_load_word(c, 0x80000100u, 5, 1u << 4), 42u); };
    auto load_r6 = [](CPUState *c) { psx_cyc_load_word(c, 0x80000100u, 6, 0); };
    EXPECT_EQ(charged(load_r5), 1u + 7);   // nothing pending: +2
    EXPECT_EQ(charged(load_r6), 1u + 5);   // right after a load
    EXPECT_EQ(cpu.ld_which, 6);
    EXPECT_EQ(cpu.read_fudge, 5);
    cpu.ld_absorb = 9;
    psx_cyc_load_word(&cpu, 0x80000100u, 6, 0);  // same target: credit goes to slot 0, cleared
    EXPECT_EQ(cpu.read_fudge, 0);
    EXPECT_EQ(cpu.read_absorb[0], 0);
    EXPECT_EQ(cpu.read_absorb[6], 0);
}

TEST_F(CreditTest, CreditHidesFollowingInstructionsUntilItsRegisterIsRead) {
    auto s0 = [](CPUState *c) { psx_cyc_step(c, 1u << 8); };
    auto s5 = [](CPUState *c) { psx_cyc_step(c, 1u << 5); };
    psx_cyc_load_word(&cpu, 0x80000100u, 5, 0);
    EXPECT_EQ(charged(s0), 1u);  // charged; commits a credit of 5 to r5
    EXPECT_EQ(cpu.read_absorb[5], 5);
    EXPECT_EQ(cpu.read_absorb_which, 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(charged(s0), 0u) << i;
    EXPECT_EQ(charged(s0), 1u);  // credit used up

    psx_cyc_load_word(&cpu, 0x80000100u, 5, 0);
    charged(s0);
    EXPECT_EQ(charged(s5), 0u);  // covered, and its read of r5 clears the credit
    EXPECT_EQ(cpu.read_absorb[5], 0);
    EXPECT_EQ(charged(s0), 1u);

    psx_cyc_load_word(&cpu, 0x80000100u, 5, 0);
    charged(s0);
    charged(s0);
    const u64 c = charged([](CPUState *x) { psx_cyc_load_word(x, 0x80000100u, 7, 0); });
    EXPECT_EQ(c, 0u + 7);  // issue cycle covered; no load pending any more: +2
    EXPECT_EQ(cpu.read_fudge, 32);
    EXPECT_EQ(cpu.read_absorb[5], 0);
}

TEST_F(CreditTest, MultiplyDivideAndGteInterlocks) {
    struct L { i64 v; bool is_signed; u32 lat; };
    for (L l : {L{-1, true, 7}, L{0x7FF, true, 7}, L{0x800, true, 10}, L{-0x800, true, 7},
                L{-0x801, true, 10}, L{0xFFFFF, false, 10}, L{0x100000, false, 14},
                L{0x80000000, false, 14}, L{0, false, 7}})
        EXPECT_EQ(l.is_signed ? psx_mult_latency_s((i32)l.v) : psx_mult_latency_u((u32)l.v), l.lat)
            << l.v;

    psx_cyc_batch_flush();
    const u64 now = psx_cycle_count;
    psx_muldiv_set(&cpu, 1);
    EXPECT_EQ(charged([](CPUState *c) { psx_muldiv_stall(c); }), 0u);
    EXPECT_EQ(cpu.muldiv_busy_until, now);
    psx_muldiv_set(&cpu, 14);
    cpu.read_absorb_which = 3;
    cpu.read_absorb[3] = 20;
    EXPECT_EQ(charged([](CPUState *c) { psx_muldiv_stall(c); }), 14u);
    EXPECT_EQ(cpu.read_absorb[3], 6);

    EXPECT_EQ(psx_gte_cmd_latency(0x16), 43u);
    EXPECT_EQ(psx_gte_cmd_latency(0x40 | 0x3F), 38u);
    EXPECT_EQ(psx_gte_cmd_latency(0x02), 0u);
    psx_cyc_batch_flush();
    psx_gte_set(&cpu, 10);
    EXPECT_EQ(charged([](CPUState *c) { psx_gte_read(c, 9); }), 10u);
    EXPECT_EQ(cpu.ld_absorb, 10u);
    EXPECT_EQ(cpu.ld_which, 9);
    EXPECT_EQ(charged([](CPUState *c) { psx_gte_stall(c); }), 0u);
    psx_gte_read(&cpu, 9);
    EXPECT_EQ(cpu.ld_absorb, 0u);
}

TEST_F(CycleTest, SnapshotAndResync) {
    psx_advance_cycles(123456);
    u8 buf[8];
    psx_cycles_snapshot_write(buf);
    EXPECT_EQ(psx_cycles_snapshot_read(buf, 7), 0);
    EXPECT_EQ(psx_cycles_snapshot_read(buf, 9), 0);
    psx_advance_cycles(1000);
    // A count past 2^62 would wrap the devices' time: refused, nothing changed.
    u8 far[8];
    std::memset(far, 0xFF, sizeof far);
    const u64 now = psx_cycle_count;
    EXPECT_EQ(psx_cycles_snapshot_read(far, 8), 0);
    EXPECT_STREQ(psx_snapshot_refusal(), "cycle count snapshot refused: cycle count is 18446744073709551615, "
                                         "expected at most 4611686018427387904");
    EXPECT_EQ(psx_cycle_count, now);
    far[7] = 0x40;  // 2^62 plus the low bytes' ones
    EXPECT_EQ(psx_cycles_snapshot_read(far, 8), 0);
    std::memset(far, 0, sizeof far);
    far[7] = 0x40;  // 2^62 itself
    ASSERT_EQ(psx_cycles_snapshot_read(far, 8), 1);
    EXPECT_EQ(psx_cycle_count, 1ull << 62);
    ASSERT_EQ(psx_cycles_snapshot_read(buf, 8), 1);
    EXPECT_EQ(psx_cycle_count, 123456u);
    CPUState cpu = fresh_cpu();
    cpu.read_absorb[4] = 3;
    cpu.ld_which = 4;
    psx_cycles_resync_after_restore(&cpu);
    EXPECT_EQ(cpu.muldiv_busy_until, 123456u);
    EXPECT_EQ(cpu.read_absorb[4], 0);
    EXPECT_EQ(cpu.ld_which, 32);
    EXPECT_EQ(psx_next_service_cycle, 0u);
    rec().log.clear();
    psx_cyc_charge(1);  // devices resume from the restored count, not from 0
    EXPECT_EQ(advances(), step(1));
}

// ---- idle-loop skip ----

class IdleTest : public CycleTest {
protected:
    CPUState cpu;
    void SetUp() override {
        CycleTest::SetUp();
        cpu = fresh_cpu();
        g_idle_skip_enabled = 1;
        service_point_in(0xFFFFFFFFu);
    }
    // One visit of the check at pc after a loop iteration of `quantum` cycles.
    void visit(u32 pc, u32 quantum) {
        psx_advance_cycles(quantum);
        psx_idle_note_check(&cpu, pc);
    }
};

TEST_F(IdleTest, PollLoopIsSkippedOnTheSixthVisitToTheNextEvent) {
    rec().to_vblank = 100000;  // queried at each service; fixed here
    const u64 skips = g_idle_skip_count;
    for (int i = 0; i < 5; ++i) visit(0x80010000u, 50);
    EXPECT_EQ(g_idle_skip_count, skips);
    const u64 before = psx_cycle_count;
    visit(0x80010000u, 50);
    ASSERT_EQ(g_idle_skip_count, skips + 1);
    const u64 skipped = psx_cycle_count - before - 50;
    EXPECT_EQ(skipped % 50, 0u);
    EXPECT_GE(skipped, 100000u);
    EXPECT_LT(skipped, 100000u + 50);
}

// A boot starts a new timeline: a loop seen before it is recognised afresh.
TEST_F(IdleTest, BootForgetsTheLoopSeenBefore) {
    rec().to_vblank = 100000;
    const u64 skips = g_idle_skip_count;
    for (int i = 0; i < 5; ++i) visit(0x80010000u, 50);
    psx_cycles_reset_for_boot();
    service_point_in(0xFFFFFFFFu);
    rec().to_vblank = 100000;
    for (int i = 0; i < 5; ++i) visit(0x80010000u, 50);
    EXPECT_EQ(g_idle_skip_count, skips);
    visit(0x80010000u, 50);
    EXPECT_EQ(g_idle_skip_count, skips + 1);
}

TEST_F(IdleTest, SkipBounds) {
    // Next event within one iteration: no skip.
    rec().to_vblank = 40;
    const u64 skips = g_idle_skip_count;
    for (int i = 0; i < 8; ++i) visit(0x80010000u, 50);
    EXPECT_EQ(g_idle_skip_count, skips);
    // Far event: never more than 1,200,000 cycles at once.
    rec().to_vblank = 5000000;
    for (int i = 0; i < 8; ++i) visit(0x80010000u, 50);
    EXPECT_EQ(g_idle_skip_count, skips);
    // A store between visits breaks the pattern.
    rec().to_vblank = 100000;
    for (int i = 0; i < 8; ++i) {
        psx_write_word(0x80000000u, i);
        visit(0x80010000u, 50);
    }
    EXPECT_EQ(g_idle_skip_count, skips);
}

TEST_F(IdleTest, CountdownRegisterStaysAboveZero) {
    rec().to_vblank = 1000000;
    cpu.gpr[8] = 100;
    const u64 skips = g_idle_skip_count;
    for (int i = 0; i < 6; ++i) {
        visit(0x80010000u, 20);
        if (g_idle_skip_count == skips) cpu.gpr[8] -= 1;
    }
    ASSERT_EQ(g_idle_skip_count, skips + 1);
    EXPECT_EQ(cpu.gpr[8], 1u);
}

TEST_F(IdleTest, SwitchAndGuards) {
    rec().to_vblank = 100000;
    g_idle_skip_enabled = 0;
    const u64 skips = g_idle_skip_count;
    for (int i = 0; i < 8; ++i) visit(0x80010000u, 50);
    EXPECT_EQ(g_idle_skip_count, skips);
    g_idle_skip_enabled = -1;
    setenv("PSX_IDLE_SKIP", "1", 1);
    EXPECT_EQ(psx_idle_skip_is_enabled(), 1);
    unsetenv("PSX_IDLE_SKIP");
    g_ls_mode = 1;
    for (int i = 0; i < 8; ++i) visit(0x80010000u, 50);
    EXPECT_EQ(g_idle_skip_count, skips);
}
