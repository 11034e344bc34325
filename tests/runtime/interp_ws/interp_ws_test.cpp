// Widescreen site detection in interpreted code: the backdrop-bound pattern
// and the automatic cull sites, their caches keyed on the code generation and
// the word, and the hook calls the sites make.
#include <gtest/gtest.h>

#include <vector>

#include "interp_test_util.h"
#include "runtime/core/code_guard.h"
#include "runtime/gpu/ws_sites.h"

using namespace itest;

namespace {
struct RingNote {
    u32 pc, kind;
    i32 magnitude;
    u32 value, result;
    i32 r23;
    u32 r20;
};
int g_preload = 0;
int g_auto_cull = 0;
int g_screen_cull_calls = 0;
std::vector<RingNote> g_notes;
}  // namespace

extern "C" {
int __wrap_psx_ws_backdrop_preload(void) { return g_preload; }
i32 __wrap_psx_ws_backdrop_value(u32 v, i32 upper, i32 magnitude) {
    return (i32)(v + (upper ? 2000u : 1000u) + (u32)magnitude);
}
void __wrap_psx_ws_backdrop_ring_note(u32 pc, u32 kind, i32 magnitude, u32 value, u32 result,
                                      i32 r23, u32, u32, u32 r20, u32) {
    g_notes.push_back({pc, kind, magnitude, value, result, r23, r20});
}
int __wrap_psx_ws_func_has_screen_cull(const u32*, int n) {
    g_screen_cull_calls++;
    return n > 0;
}
int __wrap_psx_ws_cull_bltz_at(const u32* words, int n, int i) {
    return i >= 0 && i < n && (words[i] & 0xFC1F0000u) == 0x04000000u;
}
int __wrap_psx_ws_auto_cull_on(void) { return g_auto_cull; }
u32 __wrap_psx_ws_cull_bltz(i32 v) { return v < 100; }
int __wrap_psx_ws_is_cull_w_imm(u32 imm) { return imm == 320; }
u32 __wrap_psx_ws_cull_slti(i32 v, u32 imm) { return v < (i32)imm + 53; }
u32 g_negsub_pc = 0;
int __wrap_psx_ws_is_cull_negsub_site(u32 pc) { return pc == g_negsub_pc; }
i32 __wrap_psx_ws_x_margin(void) { return 8; }
}

namespace {

constexpr u32 kCode = 0x800A1000u;
constexpr u32 t5 = 13, s0r = 16, r20 = 20, r23 = 23;

constexpr u32 kPattern[] = {
    lui(t0, 0x6666),
    ori(t0, t0, 0x6667),
    I(0x21, s0r, t1, 0x176),  // lh t1, 0x176(s0)
    R(0x18, t0, t1, 0),       // mult t0, t1
    R(0x10, 0, 0, t2),        // mfhi t2
    R(0x03, 0, t2, t3, 5),    // sra t3, t2, 5
    addu(t4, t3, zero),       // the move: left edge (c > 0)
    addiu(t5, t4, 40),        // the offset: right edge
};

TEST(InterpWidescreen, BackdropBoundsAreReplacedAtDetectedSites) {
    CPUState cpu;
    reset_cpu(&cpu);
    std::vector<u32> words(kPattern, kPattern + 8);
    load_program(kCode, words);
    cpu.gpr[s0r] = 0x800B3000u;
    poke(0x800B3174u, 0x01400000u);  // the halfword at +0x176: 320
    cpu.gpr[r20] = 0x800B4000u;
    cpu.gpr[r23] = 2;
    poke(0x800B4008u, 0x300u);

    g_preload = 1;
    g_notes.clear();
    u32 pc = run_until(&cpu, kCode, kCode + 4 * 8);
    g_preload = 0;
    EXPECT_EQ(pc, kCode + 32);
    const u32 q = cpu.gpr[t3];
    EXPECT_EQ(q, (u32)(((i64)0x66666667 * 320) >> 32) >> 5);
    EXPECT_EQ(cpu.gpr[t4], q + 1000u + 40u);                 // lower bound widened
    EXPECT_EQ(cpu.gpr[t5], (q + 1040u + 40u) + 2000u + 40u);  // upper bound widened
    ASSERT_EQ(g_notes.size(), 2u);
    EXPECT_EQ(g_notes[0].pc, kCode + 24);
    EXPECT_EQ(g_notes[0].kind, 1u);
    EXPECT_EQ(g_notes[0].magnitude, 40);
    EXPECT_EQ(g_notes[1].pc, kCode + 28);
    EXPECT_EQ(g_notes[1].kind, 2u);
    EXPECT_EQ(g_notes[1].r23, 2);
    EXPECT_EQ(g_ws_bd_from_interp, 1);
    EXPECT_EQ(g_ws_backdrop_lo, 0x800B4000u);
    EXPECT_EQ(g_ws_backdrop_hi, 0x800B4000u + 0x300u + 1024u);

    // Without the option the same words run as plain ALU instructions.
    reset_cpu(&cpu);
    cpu.gpr[s0r] = 0x800B3000u;
    run_until(&cpu, kCode, kCode + 32);
    EXPECT_EQ(cpu.gpr[t5], q + 40u);
}

TEST(InterpWidescreen, BackdropCacheFollowsTheCodeGeneration) {
    constexpr u32 kAt = 0x800A2000u;
    std::vector<u32> words(kPattern, kPattern + 8);
    words[3] = NOP;  // no MULT yet: no site
    load_program(kAt, words);
    i16 mag = -1;
    EXPECT_EQ(ws_backdrop_site_kind(kAt + 28, &mag), 0u);
    poke(kAt + 12, kPattern[3]);
    EXPECT_EQ(ws_backdrop_site_kind(kAt + 28, &mag), 0u);  // same word, same generation
    g_dirty_ram_code_gen++;
    EXPECT_EQ(ws_backdrop_site_kind(kAt + 28, &mag), 2u);
    EXPECT_EQ(mag, 40);
    EXPECT_EQ(ws_backdrop_site_kind(kAt + 24, &mag), 1u);
}

TEST(InterpWidescreen, AutomaticCullSitesAreCachedPerGeneration) {
    constexpr u32 kAt = 0x800A3000u;
    CPUState cpu;
    reset_cpu(&cpu);
    load_program(kAt, {I(0x0A, t1, t0, 320), I(0x01, t1, 0, 4), NOP});
    cpu.gpr[t1] = 350;  // 350 < 320 is false; widened by 53 it is true
    g_auto_cull = 1;
    g_screen_cull_calls = 0;
    step(&cpu, kAt);
    EXPECT_EQ(cpu.gpr[t0], 1u);
    EXPECT_EQ(g_screen_cull_calls, 1);
    step(&cpu, kAt);
    EXPECT_EQ(g_screen_cull_calls, 1);  // cached
    g_dirty_ram_code_gen++;
    step(&cpu, kAt);
    EXPECT_EQ(g_screen_cull_calls, 2);

    // BLTZ at a detected site is decided by the hook: 50 is not negative,
    // but below the widened bound.
    cpu.gpr[t1] = 50;
    EXPECT_EQ(step(&cpu, kAt + 4), kAt + 4 + 4 + 16);
    g_auto_cull = 0;
    EXPECT_EQ(step(&cpu, kAt + 4), kAt + 12);
}

TEST(InterpWidescreen, NegatingSubtractAtACullSiteWidensByTheMargin) {
    constexpr u32 kAt = 0x800A4000u;
    CPUState cpu;
    reset_cpu(&cpu);
    load_program(kAt, {subu(t0, zero, t1), subu(t0, t2, t1)});
    g_negsub_pc = kAt;
    // -rt - margin, wrapping at the ends of the range like the processor.
    const struct { u32 rt, want; } cases[] = {
        {5u, (u32)-13},
        {0x80000000u, 0x7FFFFFF8u},
        {0x7FFFFFFCu, 0x7FFFFFFCu},
        {0xFFFFFFFFu, (u32)-7},
    };
    for (const auto& c : cases) {
        cpu.gpr[t1] = c.rt;
        step(&cpu, kAt);
        EXPECT_EQ(cpu.gpr[t0], c.want) << std::hex << c.rt;
    }
    // Only a subtract from r0 at the site is replaced.
    g_negsub_pc = kAt + 4;
    cpu.gpr[t1] = 5;
    cpu.gpr[t2] = 7;
    step(&cpu, kAt + 4);
    EXPECT_EQ(cpu.gpr[t0], 2u);
    g_negsub_pc = 0;
}

}  // namespace
