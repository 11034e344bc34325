// The debug server's recorders: frame history with the real CPU record and
// bus, fingerprints, the one-frame read watch, dirty break and cycle watch,
// the phase sampler, the PC probe table, the overrides and the BIOS-call
// recorder.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "diag/debug_overrides_cpp.h"
#include "diag/debug_server.h"
#include "diag/frame_recorder.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/run_state.h"
#include "runtime/exec/machine.h"

namespace {

// Gives each test zeroed RAM, frame 0 and a CPU record whose register i holds 0x100 + i. An
// expected value therefore names its register: 0x104 is register 4, 0x11D is 29 and 0x11F is 31.
struct Machine : ::testing::Test {
    CPUState cpu{};
    void SetUp() override {
        psx_machine_attach_devices();
        psx_diag_attach();
        std::memset(memory_get_ram_ptr(), 0, PSX_RAM_SIZE);
        s_frame_count = 0;
        for (int i = 0; i < 32; ++i) cpu.gpr[i] = 0x100u + (u32)i;
        cpu.pc = 0x80010000;
        cpu.cop0[PSX_COP0_SR] = 0x401;
        cpu.cop0[PSX_COP0_EPC] = 0x80020000;
        debug_server_set_cpu(nullptr);
    }
    // The CPU record is a member of the fixture, so the server must drop its pointer before the
    // fixture is destroyed.
    void TearDown() override { debug_server_set_cpu(nullptr); }
};

// Neither call may advance the frame counter or add a fingerprint. The second one has its stores
// but still the null CPU pointer from SetUp.
TEST_F(Machine, RecorderNeedsTheHistoryAndACpuRecord) {
    debug_server_record_frame();  // no history yet
    EXPECT_EQ(s_frame_count, 0u);
    frame_recorder_allocate_stores();
    debug_server_record_frame();  // no CPU record
    EXPECT_EQ(s_frame_count, 0u);
    EXPECT_EQ(frame_fingerprint_total(), 0u);
}

TEST_F(Machine, RecordsRegistersSnapshotsAndFingerprints) {
    frame_recorder_allocate_stores();
    debug_server_set_cpu(&cpu);
    u8* ram = memory_get_ram_ptr();
    for (int i = 0; i < 128; ++i) ram[0x1000 + i] = (u8)(i * 3);
    frame_snapshot_set(0, 0x80001000, 1);
    frame_snapshot_set(1, 0x80002000, 0);  // disabled: zeros
    // Starting at 41 shows that the history slot and count follow the frame counter, not the
    // number of calls: two calls fill slots 41 and 42 and leave the count at 43.
    s_frame_count = 41;
    debug_server_record_frame();
    debug_server_record_frame();
    EXPECT_EQ(s_frame_count, 43u);
    EXPECT_EQ(frame_history_count(), 43u);
    const FrameHistoryRecord& r = frame_history()[41];
    EXPECT_EQ(r.frame, 41u);
    EXPECT_EQ(r.verify, -1);
    EXPECT_EQ(r.gpr[31], 0x11Fu);
    EXPECT_EQ(r.sr, 0x401u);
    EXPECT_EQ(r.epc, 0x80020000u);
    EXPECT_EQ(r.total_dispatches, 41u);
    EXPECT_STREQ(r.last_func, "(no tracking)");
    EXPECT_EQ(r.snap_addr[0], 0x80001000u);
    EXPECT_EQ(r.snap[0][127], (u8)(127 * 3));
    EXPECT_EQ(r.snap[1][5], 0);
    // Fingerprints are numbered by call, so there are two of them although the history count is
    // 43.
    ASSERT_EQ(frame_fingerprint_total(), 2u);
    FrameFingerprint fp{};
    ASSERT_EQ(frame_fingerprint_get(1, &fp), 1);
    // The second fingerprint carries the counter after its increment, 43, whereas a history record
    // carries the value before it. With no writes made, the hash is still its seed.
    EXPECT_EQ(fp.frame, 43u);
    EXPECT_EQ(fp.wr_hash, FRAME_FINGERPRINT_SEED);
    EXPECT_EQ(fp.write_count, 0u);
    EXPECT_EQ(frame_fingerprint_get(2, &fp), 0);
}

TEST_F(Machine, FmvQuietOnlyAdvancesTheCounter) {
    frame_recorder_allocate_stores();
    debug_server_set_cpu(&cpu);
    debug_server_record_frame();
    ASSERT_EQ(debug_server_set_fmv_quiet(1), 1);
    // If the quiet call recorded anything, this new value would replace 0x11F in slot 0.
    cpu.gpr[31] = 0xDEAD;
    s_frame_count = 0;  // the slot of frame 0 keeps its first content
    debug_server_record_frame();
    EXPECT_EQ(s_frame_count, 1u);
    EXPECT_EQ(frame_history()[0].gpr[31], 0x11Fu);
    // The quiet flag belongs to the server and would outlast this test.
    debug_server_set_fmv_quiet(0);
}

TEST_F(Machine, ReadWatchRecordsOnlyTheArmedFrame) {
    frame_read_watch_set(0x1000, 0x1000);  // lo not below hi: off
    EXPECT_EQ(g_ram_read_watch_active, 0);
    frame_read_watch_set(0x1000, 0x1010);
    EXPECT_EQ(g_ram_read_watch_active, 1);
    // An entry needs both the armed frame and an address in the range. The range is given as RAM
    // offsets, and the read at 0x80001008 is matched and stored as 0x1008.
    frame_record_arm(5);
    s_frame_count = 4;
    psx_read_word(0x80001004);  // another frame
    s_frame_count = 5;
    memory_get_ram_ptr()[0x1008] = 0x5A;
    psx_read_word(0x80001008);
    // This is the upper bound itself, which is not part of the range.
    psx_read_word(0x80001010);  // outside the range
    ASSERT_EQ(frame_record_count(), 1u);
    const FrameRecordEntry* e = frame_record_entry(0);
    EXPECT_EQ(e->kind, FRAME_RECORD_KIND_RAM_READ);
    EXPECT_EQ(e->addr, 0x1008u);
    EXPECT_EQ(e->val, 0x5Au);
    // Any arming starts with an empty list, and this negative frame is stored as -1, meaning no
    // target.
    frame_record_arm(-7);
    EXPECT_EQ(frame_record_target(), -1);
    EXPECT_EQ(frame_record_count(), 0u);
    frame_read_watch_set(0, 0);
}

TEST_F(Machine, DirtyBreakIsOneShot) {
    // This points at the live state, so filling in the fields is what arms the break.
    DirtyBreak* b = debug_dirty_break();
    *b = DirtyBreak{};
    b->active = 1;
    b->lo = 0x80100000;
    b->hi = 0x80100100;
    EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x80100100, &cpu), 0);  // hi is outside
    EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x80100010, &cpu), 1);
    EXPECT_EQ(b->hits, 1u);
    EXPECT_EQ(b->target, 0x80100010u);
    // The hit copies registers 4 and 29 out of the CPU record.
    EXPECT_EQ(b->a0, 0x104u);
    EXPECT_EQ(b->sp, 0x11Du);
    EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x80100010, nullptr), 0);  // disarmed
}

TEST_F(Machine, CycleWatchSingleAnchorAndRegion) {
    // An end of 0 makes a single anchor, where each arrival is a hit; the watch disarms itself at
    // the third.
    cycle_watch_arm(0x80030000, 0, 3);
    CycleWatch* c = debug_cycle_watch();
    // Five rounds offer ten arrivals. The second of each round has the same physical address and
    // cycle count and is dropped, so three rounds use up the limit and the last two add nothing.
    for (int i = 0; i < 5; ++i) {
        debug_server_dirty_break_maybe_pause(0x80030000, nullptr);
        debug_server_dirty_break_maybe_pause(0xA0030000, nullptr);  // same address, same cycle: once
        psx_advance_cycles(100);
    }
    EXPECT_EQ(c->hits, 3u);
    EXPECT_EQ(c->armed, 0);
    EXPECT_EQ(c->records[2].phys, 0x30000u);

    // With an end address a hit is a pair, from start to end, and its record holds the cycles
    // between them. One pair of the two allowed leaves the watch armed.
    cycle_watch_arm(0x80030000, 0x80030100, 2);
    debug_server_dirty_break_maybe_pause(0x80030100, nullptr);  // end before a start: nothing
    debug_server_dirty_break_maybe_pause(0x80030000, nullptr);
    psx_advance_cycles(250);
    debug_server_dirty_break_maybe_pause(0x80030100, nullptr);
    ASSERT_EQ(c->hits, 1u);
    EXPECT_EQ(c->records[0].cycles, 250u);
    EXPECT_EQ(c->armed, 1);
}

TEST(PhaseSampler, BucketsAndHotTables) {
    // The time is in milliseconds and the bucket is chosen by the whole second: 5000 and 5999 both
    // fall in second 5, 6000 in second 6.
    phase_sampler_sample(5000, PSX_PHASE_INTERP, 1, 0, 0);
    phase_sampler_sample(5999, PSX_PHASE_OVERLAY, 0, 0x80100000, 0);
    phase_sampler_sample(5999, PSX_PHASE_OVERLAY, 0, 0x80100000, 0);
    phase_sampler_sample(6000, PSX_PHASE_COMPILED_NESTED, 0, 0, 0x80040000);
    // A phase with no counter of its own still counts in the totals.
    phase_sampler_sample(6001, 99, 0, 0, 0);
    const PhaseSampler* p = phase_sampler();
    ASSERT_NE(p, nullptr);
    const PhaseBucket& b5 = p->buckets[5];
    EXPECT_EQ(b5.second, 5u);
    EXPECT_EQ(b5.total, 3u);
    EXPECT_EQ(b5.interp, 1u);
    EXPECT_EQ(b5.native, 2u);
    EXPECT_EQ(b5.exc, 1u);
    EXPECT_EQ(p->buckets[6].total, 2u);
    EXPECT_EQ(p->samples_total, 5u);
    // The bucket is cleared for its new second, so its total is 1 and not 4.
    phase_sampler_sample(69000, PSX_PHASE_GP0, 0, 0, 0);  // second 69 reuses bucket 5
    EXPECT_EQ(p->buckets[5].second, 69u);
    EXPECT_EQ(p->buckets[5].total, 1u);
    EXPECT_EQ(p->buckets[5].gpu, 1u);
    // Repeats the table's own slot calculation in 32-bit arithmetic; it finds the entry only if no
    // other address took that slot first.
    u32 slot = ((0x80100000u >> 2) * 2481u) % PHASE_HOT_SLOTS;
    EXPECT_EQ(p->native_hot.addr[slot], 0x80100000u);
    EXPECT_EQ(p->native_hot.count[slot], 2u);
}

TEST(PhaseSampler, HotTableDropsAfterSixteenProbes) {
    std::vector<u32> addrs(PHASE_HOT_SLOTS, 0);
    std::vector<u64> counts(PHASE_HOT_SLOTS, 0);
    u64 drops = 0;
    // Address 0 marks an empty slot, so it cannot be stored; it is not counted as a drop either.
    phot_add_to(addrs.data(), counts.data(), &drops, 0);  // ignored
    // Addresses 4096*4 apart share a home slot.
    for (u32 i = 0; i < 17; ++i) phot_add_to(addrs.data(), counts.data(), &drops, 0x1000u + i * 0x4000u);
    // Sixteen addresses fill the probe run from the shared home slot, and the seventeenth finds no
    // place.
    EXPECT_EQ(drops, 1u);
    u32 used = 0;
    for (u32 a : addrs) used += a != 0;
    EXPECT_EQ(used, 16u);
}

TEST(PcProbe, ListsPresetsAndLimits) {
    pc_probe_clear();
    // Both addresses are the same once the segment bits are masked off, and the 0 is skipped,
    // which leaves one probe.
    pc_probe_parse_list("0x80044580, 0x44580 0");
    PcProbeTable* t = pc_probe_table();
    ASSERT_EQ(t->count, 1);
    EXPECT_EQ(t->slots[0].pc, 0x44580u);
    pc_probe_apply_preset(7);  // the default list
    EXPECT_EQ(t->count, 9);
    pc_probe_clear();
    for (u32 i = 1; i <= 17; ++i) pc_probe_add(i * 4);
    EXPECT_EQ(t->count, 16);
    // The table holds 16 probes, so the last one kept is 16 * 4 = 64 and the seventeenth is
    // ignored. Adding probes does not arm the table.
    EXPECT_EQ(t->slots[15].pc, 64u);
    EXPECT_EQ(t->armed, 0);
}

TEST(PcProbe, ArmedFromTheEnvironment) {
    setenv("PSX_TOLV_INTRO_PROBE", "3", 1);
    setenv("PSX_PC_PROBE", "0x1000,0x6A52C", 1);
    pc_probe_init_from_env();
    PcProbeTable* t = pc_probe_table();
    EXPECT_EQ(t->armed, 1);
    EXPECT_EQ(t->sample_max, 48u);
    EXPECT_EQ(t->count, 9);  // 8 of the wood list and 0x1000; 0x6A52C is already there
    // The preset is applied before the address list; otherwise 0x1000 would be in slot 0.
    EXPECT_EQ(t->slots[0].pc, 0x6A52Cu);
    unsetenv("PSX_TOLV_INTRO_PROBE");
    unsetenv("PSX_PC_PROBE");
}

TEST(Overrides, RouteThenForcedWord) {
    psx_diag::InputRoute& r = psx_diag::input_route();
    psx_diag::PadOverride& pad = psx_diag::pad_override();
    // A step is a number of polls and the pad word they return. The test fills the route by hand,
    // so remaining must be loaded with the first step's count.
    r.steps[0] = {3, 0x0001};
    r.steps[1] = {2, 0x0002};
    r.count = 2;
    r.index = 0;
    r.remaining = 3;
    r.active = 1;
    std::vector<int> seen;
    for (int i = 0; i < 6; ++i) seen.push_back(debug_server_get_input_override());
    // After 3 + 2 polls the route ends by itself, and -1 means no override.
    EXPECT_EQ(seen, (std::vector<int>{1, 1, 1, 2, 2, -1}));
    EXPECT_EQ(r.active, 0);

    pad.word = 0xFFBF;
    pad.frames = 2;
    EXPECT_EQ(debug_server_get_input_override(), 0xFFBF);
    EXPECT_EQ(debug_server_get_input_override(), 0xFFBF);
    EXPECT_EQ(debug_server_get_input_override(), -1);
    pad.word = 0x1234;
    pad.frames = 0;  // held until cleared
    for (int i = 0; i < 3; ++i) EXPECT_EQ(debug_server_get_input_override(), 0x1234);
    // Nothing else ends a held word, and the override state is shared with later tests.
    pad.word = -1;

    u8 axes[4] = {1, 2, 3, 4};
    EXPECT_EQ(debug_server_get_axis_override(axes), 0);
    EXPECT_EQ(axes[0], 1);  // nothing written
    pad.axis_valid = 1;
    pad.axes[2] = 0xFF;
    EXPECT_EQ(debug_server_get_axis_override(axes), 1);
    EXPECT_EQ(axes[2], 0xFF);
    // This axis was never set here; 0x80 is what an untouched one returns.
    EXPECT_EQ(axes[0], 0x80);
    pad.axis_valid = 0;
}

TEST(BiosCalls, RingAndPairTally) {
    for (int i = 0; i < 10; ++i) psx_bioscall_record(0xB0, 0x3D, 0x80001000, 1, 2, 3, 4, 0x80010000);
    psx_bioscall_record(0xA0, 0x3D, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(psx_bioscall_seq_get(), 11u);
    BiosCallEntry e{};
    psx_bioscall_get(&e, 9);
    EXPECT_EQ(e.seq, 9u);
    EXPECT_EQ(e.a3, 4u);
    EXPECT_EQ(e.ra, 0x80010000u);
    u32 distinct = 0;
    const BiosCallTallySlot* t = psx_bioscall_tally(&distinct);
    // The tally is keyed by both numbers: 0x3D under 0xB0 and under 0xA0 are two pairs.
    EXPECT_EQ(distinct, 2u);
    // Follows the recorder's hash: 0x2C xor 26413 is 26369, then the remainder by the table size.
    const u32 slot = ((0xB0u >> 2) ^ (0x3Du * 433u)) % PSX_BIOSCALL_TALLY;
    EXPECT_EQ(t[slot].count, 10u);
}

}  // namespace
