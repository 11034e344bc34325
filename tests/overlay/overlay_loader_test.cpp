#include <gtest/gtest.h>

#include <cstddef>

#include "overlay/overlay_loader.h"
#include "overlay/overlay_testing_cpp.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/memory.h"
#include "runtime/exec/dispatch.h"

// The callback table is a binary contract with cached libraries: 43
// pointer-sized slots whose positions never move.
TEST(OverlayCallbacksLayout, SlotsAtFixedPositions) {
    constexpr size_t p = sizeof(void*);
    EXPECT_EQ(sizeof(OverlayCallbacks), 43 * p);
    EXPECT_EQ(offsetof(OverlayCallbacks, reserved7), 7 * p);
    EXPECT_EQ(offsetof(OverlayCallbacks, call_bail), 9 * p);
    EXPECT_EQ(offsetof(OverlayCallbacks, native_bad_entry), 16 * p);
    EXPECT_EQ(offsetof(OverlayCallbacks, slice_block), 28 * p);
    EXPECT_EQ(offsetof(OverlayCallbacks, gte_precision_store_word), 35 * p);
    EXPECT_EQ(offsetof(OverlayCallbacks, pgxp_hooks), 42 * p);
}

// With no overlay cache every caller is sent to the interpreter, the record is
// left alone and no native run is in progress.
TEST(OverlayLoaderIdle, EverythingIsInterpreted) {
    overlay_loader_reset_for_test();
    CPUState cpu{};
    cpu.pc = 0x80012340u;
    EXPECT_EQ(overlay_loader_dispatch(&cpu, 0x80012340u), 0);
    EXPECT_EQ(overlay_loader_call_native(&cpu, 0x80012340u), 0);
    EXPECT_EQ(cpu.pc, 0x80012340u);
    EXPECT_EQ(overlay_loader_is_candidate(0x80012340u), 0);
    EXPECT_EQ(overlay_loader_shadow_native_thread_switch_bail(), 0);
    EXPECT_EQ(overlay_loader_active_write_check(0x12340u, 4), 0);
    EXPECT_EQ(g_call_unit_depth, 0);
    EXPECT_EQ(g_overlay_flush_pending_cycles, nullptr);
}

// The fingerprint snapshot holds GPR 0-31, then HI, then LO.
TEST(OverlayRegsSnap, CopiesGprsThenHiLo) {
    CPUState cpu{};
    for (u32 i = 0; i < 32; ++i) cpu.gpr[i] = 0x1000u + i;
    cpu.hi = 0xAAAA5555u;
    cpu.lo = 0x5555AAAAu;
    cpu.pc = 0xDEADBEEFu;
    u32 snap[OVERLAY_REGS_SNAP_WORDS + 1];
    snap[OVERLAY_REGS_SNAP_WORDS] = 0x12345678u;
    overlay_regs_snap(snap, &cpu);
    for (u32 i = 0; i < 32; ++i) EXPECT_EQ(snap[i], 0x1000u + i) << i;
    EXPECT_EQ(snap[32], 0xAAAA5555u);
    EXPECT_EQ(snap[33], 0x5555AAAAu);
    EXPECT_EQ(snap[OVERLAY_REGS_SNAP_WORDS], 0x12345678u);  // nothing past the end
}
