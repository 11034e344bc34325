// Native BIOS event calls, the shell boot skip and the call ring.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exec_test_util.h"
#include "fixture_layers.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/exec/bios_backend.h"
#include "runtime/exec/bios_hle.h"
#include "runtime/exec/call_entry.h"
#include "runtime/exec/dispatch.h"

using namespace exectest;

namespace {

// Runs the BIOS event calls through bios_hle_dispatch against an event table built in guest RAM,
// then the plan logic, the shell boot skip and the ring that logs calls. A result of 1 from the
// dispatch means the call was served natively with its value in r2; 0 leaves it to the generated
// BIOS. The fixture has to install its own backend and switch the native calls on before a test
// builds its table and calls. Backend, configuration and ring are global, so tests restore the
// first two and compare ring numbers with a saved start.
std::vector<u32> trace() { return std::vector<u32>(fix_trace, fix_trace + fix_trace_len); }

constexpr u32 kTable = 0x80005000u;
constexpr u32 kAnchor = 0x80001000u;  // DeliverEvent return anchor of the test image

// An entry is 28 bytes. The fields used here are class at 0, status at 4, spec at 8, mode at 12
// and handler at 16, so ev(2, 4), the status of entry 2, is 0x80005000 + 56 + 4 = 0x8000503C.
u32 ev(u32 index, u32 field) { return kTable + 28 * index + field; }

class BiosHle : public ::testing::Test {
protected:
    void SetUp() override {
        reset(cpu);
        image = OpenBIOS_psx_bios_image;
        image.deliver_event_ret = kAnchor;
        backend = OpenBIOS_psx_bios_backend;
        // The copied backend still refers to the stock image; without this line the anchor set
        // above would have no effect.
        backend.image = &image;
        ASSERT_EQ(psx_bios_activate(&backend), 1);
        psx_bios_hle_configure(1, 0);
        ASSERT_EQ(psx_bios_hle_enabled(), 1);
    }
    void TearDown() override {
        // The test's backend and image are members that die with the fixture, so the global
        // backend goes back in first.
        psx_bios_activate(&OpenBIOS_psx_bios_backend);
    }
    // The word at 0x124 holds the table's size in bytes, not its entry count: 16 entries store
    // 448.
    void table(u32 entries) {
        ram_poke(0x120, kTable);
        ram_poke(0x124, 28 * entries);
    }
    // Follows the BIOS convention: function number in r9, arguments in r4 to r7, result in r2. It
    // expects native service, so calls meant to fall through must use bios_hle_dispatch directly.
    // r31 is left alone, which lets a test check that ra survives.
    u32 call(u32 fn, u32 a0 = 0, u32 a1 = 0, u32 a2 = 0, u32 a3 = 0, u64* cost = nullptr) {
        cpu.gpr[9] = fn;
        cpu.gpr[4] = a0;
        cpu.gpr[5] = a1;
        cpu.gpr[6] = a2;
        cpu.gpr[7] = a3;
        const u64 t0 = psx_get_cycle_count();
        EXPECT_EQ(bios_hle_dispatch(&cpu, 0xB0), 1) << fn;
        if (cost) *cost = psx_get_cycle_count() - t0;
        return cpu.gpr[2];
    }
    PsxBiosImage image;
    PsxBiosBackend backend;
    CPUState cpu;
};

TEST(BiosHlePlan, Decisions) {
    struct Case {
        i32 in[6];
        // Call HLE, boot skip, then the two "unavailable" flags in the same order. A flag is set
        // when a feature was wanted but its anchor is missing; a skip that is merely not allowed
        // sets none.
        i32 out[4];
    } cases[] = {
        // requested, keep intro, fast boot, DeliverEvent anchor, shell anchor, skip allowed
        {{1, 0, 0, 0, 1, 1}, {0, 1, 1, 0}},
        {{1, 0, 0, 1, 1, 1}, {1, 1, 0, 0}},
        {{1, 1, 0, 1, 1, 1}, {1, 0, 0, 0}},  // keep the intro
        {{0, 0, 1, 0, 1, 1}, {0, 1, 0, 0}},  // fast boot alone skips
        {{0, 0, 1, 0, 0, 1}, {0, 0, 0, 1}},  // no shell anchor
        {{1, 0, 0, 0, 1, 0}, {0, 0, 1, 0}},  // skip not allowed
        {{0, 0, 0, 1, 1, 1}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        PsxBiosHlePlan p = psx_bios_hle_plan(c.in[0], c.in[1], c.in[2], c.in[3], c.in[4], c.in[5]);
        EXPECT_EQ(p.call_hle, c.out[0]);
        EXPECT_EQ(p.boot_skip, c.out[1]);
        EXPECT_EQ(p.call_hle_unavailable, c.out[2]);
        EXPECT_EQ(p.boot_skip_unavailable, c.out[3]);
    }
}

TEST(BiosHleBootSkip, ShellEntryReturnsOnceWithV0Zero) {
    CPUState cpu;
    reset(cpu);
    g_obs.text_native_ok = 0;  // the shell, not the game, lies at 0x30000
    psx_bios_hle_configure(0, 1);
    EXPECT_STREQ(psx_bios_hle_backend_name(), "LLE (recompiled BIOS)");
    EXPECT_EQ(psx_bios_hle_boot_turbo_active(), 1);
    // The sequence number is the one the next record will get, so the skip's own record is found
    // under seq afterwards.
    const u64 seq = psx_hle_ring_seq();
    // A non-zero start value, so that the zero below proves v0 was written.
    cpu.gpr[2] = 0x99;
    cpu.gpr[31] = 0;
    psx_dispatch(&cpu, FIX_SHELL_RAM);
    EXPECT_TRUE(trace().empty());  // the shell did not run
    EXPECT_EQ(cpu.gpr[2], 0u);
    ASSERT_EQ(psx_hle_ring_seq(), seq + 1);
    const HleCallRecord* r = psx_hle_ring_entry(seq);
    ASSERT_NE(r, nullptr);
    // Route 2 marks the boot skip; calls left to the generated BIOS are logged with route 0.
    EXPECT_EQ(r->route, 2);
    EXPECT_EQ(r->vec, 0x30000u);
    // The second entry runs the translated shell.
    cpu.gpr[31] = 0;
    psx_dispatch(&cpu, FIX_SHELL_RAM);
    EXPECT_EQ(trace(), std::vector<u32>{M_SHELL});
    psx_bios_hle_configure(0, 0);
}

TEST(BiosHleBootSkip, NotAfterTheGameHasStarted) {
    CPUState cpu;
    reset(cpu);
    g_obs.text_native_ok = 0;
    psx_bios_hle_configure(0, 1);
    fntrace_set_game_range(0x80010000u, 0);
    fntrace_mark_game_started(&cpu);
    // The skip is still configured, but a started game turns it off, so a later jump to 0x30000 is
    // not swallowed.
    EXPECT_EQ(psx_bios_hle_boot_turbo_active(), 0);
    EXPECT_EQ(bios_hle_dispatch(&cpu, 0x30000u), 0);
    psx_bios_hle_configure(0, 0);
}

TEST_F(BiosHle, OpenEventTakesTheFirstFreeEntry) {
    table(16);
    // Any non-zero status makes an entry taken; entry 3 is the first one left at 0, hence handle
    // 0xF1000000 + 3.
    for (u32 i = 0; i < 3; ++i) ram_poke(ev(i, 4), 0x2000);
    u64 cost = 0;
    EXPECT_EQ(call(8, 0xF0000001u, 0x20, 0x2000, 0x80012000u, &cost), 0xF1000003u);
    // Both costs in this test fit 40 cycles plus 6 per entry examined: 40 + 6 * 4 = 64 here, 40 +
    // 6 * 16 = 136 for the full table.
    EXPECT_EQ(cost, 64u);
    EXPECT_EQ(ram_read(ev(3, 0)), 0xF0000001u);
    EXPECT_EQ(ram_read(ev(3, 4)), 0x1000u);  // opened disabled
    EXPECT_EQ(ram_read(ev(3, 8)), 0x20u);
    EXPECT_EQ(ram_read(ev(3, 12)), 0x2000u);
    EXPECT_EQ(ram_read(ev(3, 16)), 0x80012000u);
    for (u32 i = 0; i < 16; ++i) ram_poke(ev(i, 4), 0x2000);
    EXPECT_EQ(call(8, 1, 2, 3, 4, &cost), 0xFFFFFFFFu);
    EXPECT_EQ(cost, 136u);
}

// Walks one entry through its states: 0 free, 0x1000 disabled, 0x2000 enabled, 0x4000 delivered.
// Functions 11, 12, 13 and 9 test, enable, disable and close. Each step starts from the status the
// previous one left, so their order matters.
TEST_F(BiosHle, TestEnableDisableCloseEvent) {
    table(8);
    ram_poke(ev(2, 4), 0x4000);
    EXPECT_EQ(call(11, 0xF1000002u), 1u);
    EXPECT_EQ(ram_read(ev(2, 4)), 0x2000u);  // re-armed
    EXPECT_EQ(call(11, 0xF1000002u), 0u);
    EXPECT_EQ(call(12, 0xF1000005u), 1u);  // free entry: stays free
    EXPECT_EQ(ram_read(ev(5, 4)), 0u);
    EXPECT_EQ(call(13, 0xF1000002u), 1u);
    EXPECT_EQ(ram_read(ev(2, 4)), 0x1000u);
    EXPECT_EQ(call(12, 0xF1000002u), 1u);
    EXPECT_EQ(ram_read(ev(2, 4)), 0x2000u);
    EXPECT_EQ(call(9, 0xF1000002u), 1u);
    EXPECT_EQ(ram_read(ev(2, 4)), 0u);
}

// Delivery needs an enabled entry whose class and spec both match. Mode 0x2000 then turns the
// status into 0x4000, while mode 0x1000 calls the handler and leaves the entry enabled.
TEST_F(BiosHle, DeliverEventMarksAndCallsHandlersNatively) {
    table(4);
    // Entry 0: marks; entry 1: calls D; entry 2: other spec; entry 3: disabled.
    const u32 rows[4][5] = {{0xF0000003u, 0x2000, 0x20, 0x2000, 0},
                            {0xF0000003u, 0x2000, 0x20, 0x1000, FIX_D},
                            {0xF0000003u, 0x2000, 0x40, 0x2000, 0},
                            {0xF0000003u, 0x1000, 0x20, 0x2000, 0}};
    for (u32 i = 0; i < 4; ++i)
        for (u32 f = 0; f < 5; ++f) ram_poke(ev(i, 4 * f), rows[i][f]);
    cpu.gpr[31] = 0x80077770u;
    u64 cost = 0;
    EXPECT_EQ(call(7, 0xF0000003u, 0x20, 0, 0, &cost), 0u);
    EXPECT_EQ(ram_read(ev(0, 4)), 0x4000u);
    EXPECT_EQ(ram_read(ev(1, 4)), 0x2000u);
    EXPECT_EQ(ram_read(ev(2, 4)), 0x2000u);
    EXPECT_EQ(ram_read(ev(3, 4)), 0x1000u);
    EXPECT_EQ(trace(), std::vector<u32>{M_D});  // the handler ran as a nested call
    EXPECT_EQ(cpu.gpr[31], 0x80077770u);        // ra restored
    // Only a lower bound, 84 cycles for four entries, since the handler's own cycles may come on
    // top.
    EXPECT_GE(cost, 36u + 12u * 4u);
}

TEST_F(BiosHle, ImplausibleTablesAndOtherCallsRunInTheGeneratedBios) {
    // In order: a table smaller than one entry, one of 4097 entries (28 * 4097 = 0x1C01C), a null
    // address, and a sound table with a function that has no native version.
    struct Case {
        u32 addr, size, fn;
    } cases[] = {
        {kTable, 27, 8}, {kTable, 0x1C01C, 8}, {0, 28 * 4, 8}, {kTable, 28 * 4, 10},
    };
    for (const Case& c : cases) {
        ram_poke(0x120, c.addr);
        ram_poke(0x124, c.size);
        cpu.gpr[9] = c.fn;
        EXPECT_EQ(bios_hle_dispatch(&cpu, 0xB0), 0) << c.size;
        const HleCallRecord* r = psx_hle_ring_entry(psx_hle_ring_seq() - 1);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->route, 0);
        EXPECT_EQ(r->fn, c.fn);
    }
    cpu.gpr[9] = 0x3F;
    EXPECT_EQ(bios_hle_dispatch(&cpu, 0xA0), 0);
    EXPECT_EQ(bios_hle_dispatch(&cpu, 0x12345u), 0);
}

TEST_F(BiosHle, RingCoalescesRepeatsAndKeepsTheNewest16384) {
    table(8);
    cpu.gpr[9] = 0x3F;
    cpu.gpr[4] = 0x1234;
    const u64 seq = psx_hle_ring_seq();
    bios_hle_dispatch(&cpu, 0xA0);
    bios_hle_dispatch(&cpu, 0xA0);
    ASSERT_EQ(psx_hle_ring_seq(), seq + 1);
    EXPECT_EQ(psx_hle_ring_entry(seq)->repeat, 2u);
    EXPECT_EQ(psx_hle_ring_entry(seq + 1), nullptr);  // not recorded yet
    // Each pass changes a0, so no two calls coalesce. With the record above this makes seq +
    // PSX_HLE_RING_ENTRIES + 6 the next number and pushes seq itself out of the ring.
    for (u32 i = 0; i < PSX_HLE_RING_ENTRIES + 5; ++i) {
        cpu.gpr[4] = i;
        bios_hle_dispatch(&cpu, 0xC0);
    }
    const u64 now = psx_hle_ring_seq();
    EXPECT_NE(psx_hle_ring_entry(now - PSX_HLE_RING_ENTRIES), nullptr);
    EXPECT_EQ(psx_hle_ring_entry(now - PSX_HLE_RING_ENTRIES)->seq, now - PSX_HLE_RING_ENTRIES);
    EXPECT_EQ(psx_hle_ring_entry(now - PSX_HLE_RING_ENTRIES - 1), nullptr);
    EXPECT_EQ(psx_hle_ring_entry(seq), nullptr);
}

TEST_F(BiosHle, DispatcherReturnsToTheCallerAfterANativeCall) {
    table(8);
    ram_poke(ev(1, 4), 0x4000);
    cpu.gpr[9] = 11;
    cpu.gpr[4] = 0xF1000001u;
    // The native call returns to ra, so pc must end at 0.
    cpu.gpr[31] = 0;
    psx_dispatch(&cpu, 0xB0);  // no stub at 0xB0: only the hook can serve it
    EXPECT_EQ(cpu.gpr[2], 1u);
    EXPECT_EQ(cpu.pc, 0u);
    EXPECT_EQ(psx_bios_hle_backend_name(), std::string("HLE (LLE fallback)"));
}

}  // namespace
