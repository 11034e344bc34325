// Precision shadow: dataflow through GTE registers, CPU registers and memory,
// revalidation against the real words, invalidation by generation and the
// precise-vertex lookup the GPU uses.
#include <gtest/gtest.h>

#include "runtime/gte/gte.h"
#include "runtime/gte/gte_cpp.h"
#include "runtime/precision/gte_precision.h"
#include "runtime/precision/pgxp.h"
#include "runtime/precision/pgxp_cpp.h"

using namespace Quorvane::PGXP;

namespace {

u32 xy(int x, int y) { return ((u32)(u16)(i16)y << 16) | (u16)(i16)x; }
i32 fx(double v) { return (i32)(v * 65536.0); }

// Instruction words.
u32 itype(u32 op, u32 rs, u32 rt, u32 imm) { return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFF); }
u32 rtype(u32 funct, u32 rs, u32 rt, u32 rd, u32 sh = 0) {
    return (rs << 21) | (rt << 16) | (rd << 11) | (sh << 6) | funct;
}
u32 cop2(u32 sub, u32 rt, u32 rd) { return (0x12u << 26) | (sub << 21) | (rt << 16) | (rd << 11); }
constexpr u32 LB = 0x20, LH = 0x21, LW = 0x23, LHU = 0x25, SB = 0x28, SH = 0x29, SWL = 0x2A, SW = 0x2B,
              SWR = 0x2E, ADDIU = 0x09, ORI = 0x0D, LUI = 0x0F, ANDI = 0x0C, LWC2 = 0x32, SWC2 = 0x3A;
constexpr u32 F_SLL = 0x00, F_SRL = 0x02, F_ADDU = 0x21, F_SUBU = 0x23, F_OR = 0x25, F_MTHI = 0x11,
              F_MFHI = 0x10, F_AND = 0x24;

constexpr u32 A = 0x80010000u;  // RAM (KSEG0)
constexpr u32 B = 0x00010040u;  // RAM (KUSEG)
constexpr u32 S = 0x1F800010u;  // scratchpad

struct Pgxp : ::testing::Test {
    CPUState cpu{};
    void SetUp() override {
        gte_geometry_correction_set(0);
        pgxp_set_enabled(1);
        pgxp_invalidate_all();
        pgxp_set_cpu_mode(0);
        pgxp_set_tolerance(0.5f);
    }
    void TearDown() override {
        pgxp_set_cpu_mode(0);
        pgxp_set_tolerance(0.5f);
        pgxp_set_enabled(0);
    }
    // Puts a precise word into memory through the GTE's own SWC2 path.
    void seed_mem(u32 addr, u32 word, i32 x, i32 y, i32 z = 0) {
        pgxp_test_seed_gte_sxy(2, word, x, y, z, 1);
        pgxp_store_gte_reg(addr, GTE_SXY2);
    }
    // Loads a word from memory into a register through the LW hook.
    void load_word(u32 rt, u32 addr, u32 value) { psx_pgxp_load(&cpu, itype(LW, 1, rt, 0), addr, value); }
    const PGXPValue& reg(int r) { return *shadow_reg(r); }
    const PGXPValue& memv(u32 addr) { return *shadow_mem(addr); }
    static PgxpStats stats() {
        PgxpStats s{};
        pgxp_get_stats(&s);
        return s;
    }
};

TEST_F(Pgxp, ProjectedVertexTravelsThroughRegistersAndMemoryToTheGpu) {
    gte_set_display_aspect(4, 3);
    gte_write_ctrl(&cpu, GTE_R11R12, 0x1000);
    gte_write_ctrl(&cpu, GTE_R22R23, 0x1000);
    gte_write_ctrl(&cpu, GTE_R33, 0x1000);
    gte_write_ctrl(&cpu, GTE_TRX, 10);
    gte_write_ctrl(&cpu, GTE_TRZ, 100);
    gte_write_ctrl(&cpu, GTE_H, 200);
    gte_write_data(&cpu, GTE_VXY0, xy(290, 150));
    gte_write_data(&cpu, GTE_VZ0, 200);
    const u64 produced = stats().produced;
    gte_execute(&cpu, GTE_OP_RTPS | GTE_CMD_SF);
    const u32 word = gte_read_data(&cpu, GTE_SXY2);
    ASSERT_EQ(word, xy(200, 100));
    EXPECT_EQ(stats().produced, produced + 1);

    // SWC2 SXY2 -> A; LW r8 <- A; SW r8 -> B; MTC2 r8 -> SXY0; MFC2 r9 <- SXY0; SW r9 -> scratchpad.
    psx_pgxp_cop2(&cpu, itype(SWC2, 1, GTE_SXY2, 0), word, A);
    gte_precision_store_word(A, GTE_SXY2);
    load_word(8, A, word);
    psx_pgxp_store(&cpu, itype(SW, 1, 8, 0), B, word);
    psx_pgxp_cop2(&cpu, cop2(4, 8, GTE_SXY0), word, 0);
    psx_pgxp_cop2(&cpu, cop2(0, 9, GTE_SXY0), word, 0);
    psx_pgxp_store(&cpu, itype(SW, 1, 9, 0), S, word);

    const PgxpStats before = stats();
    for (u32 addr : {A, B, S}) {
        i32 x16 = 0, y16 = 0;
        u16 z = 0;
        ASSERT_EQ(pgxp_get_precise_vertex(addr, word, 200, 100, &x16, &y16, &z), 2) << std::hex << addr;
        EXPECT_EQ(x16, 300 * 43691);
        EXPECT_EQ(y16, 150 * 43691);
        EXPECT_EQ(z, 300);
    }
    const PgxpStats after = stats();
    EXPECT_EQ(after.lookups - before.lookups, 3u);
    EXPECT_EQ(after.dataflow_hit - before.dataflow_hit, 3u);
    EXPECT_EQ(after.w_valid - before.w_valid, 3u);

    // A new generation drops every shadow at once.
    pgxp_invalidate_all();
    i32 x16, y16;
    u16 z;
    EXPECT_EQ(pgxp_get_precise_vertex(B, word, 200, 100, &x16, &y16, &z), 0);
    EXPECT_EQ(x16, 200 << 16);
    EXPECT_EQ(y16, 100 << 16);
    EXPECT_EQ(stats().native, after.native + 1);
}

TEST_F(Pgxp, LoadsOfHalvesAndBytes) {
    const u32 word = xy(16, -16);
    seed_mem(A, word, fx(16.25), fx(-15.75), 40);
    psx_pgxp_load(&cpu, itype(LH, 1, 5, 2), A + 2, 0xFFFFFFF0u);
    EXPECT_EQ(reg(5).x, fx(-15.75));
    EXPECT_EQ(reg(5).y, (i32)0xFFFF0000);
    EXPECT_EQ(reg(5).flags, PGXP_FLAG_X | PGXP_FLAG_Y);
    psx_pgxp_load(&cpu, itype(LHU, 1, 6, 2), A + 2, 0x0000FFF0u);
    EXPECT_EQ(reg(6).x, fx(-15.75));
    EXPECT_EQ(reg(6).y, 0);
    psx_pgxp_load(&cpu, itype(LH, 1, 7, 0), A, 16);
    EXPECT_EQ(reg(7).x, fx(16.25));
    EXPECT_EQ(reg(7).flags, PGXP_FLAG_X | PGXP_FLAG_Y);
    // A halfword that differs from the shadow's keeps only the integer high half.
    psx_pgxp_load(&cpu, itype(LH, 1, 7, 0), A, 17);
    EXPECT_EQ(reg(7).flags, PGXP_FLAG_Y);
    psx_pgxp_load(&cpu, itype(LB, 1, 7, 0), A, 16);
    EXPECT_EQ(reg(7).flags, 0);
    EXPECT_TRUE(shadow_valid(&reg(7)));
    // LW of a word that changed since: the stale half is dropped.
    load_word(4, A, xy(16, -17));
    EXPECT_EQ(reg(4).flags, PGXP_FLAG_X);
    EXPECT_EQ(reg(4).value, xy(16, -17));
    // Writes to r0 are ignored.
    load_word(0, A, word);
    EXPECT_FALSE(shadow_valid(&reg(0)));
}

TEST_F(Pgxp, StoresKeepOnlyTheHalvesThatStillMatch) {
    const u32 word = xy(16, -16);
    seed_mem(A, word, fx(16.25), fx(-15.75), 40);
    load_word(8, A, word);

    // SW of a register whose low half no longer matches: only y survives.
    psx_pgxp_store(&cpu, itype(SW, 1, 8, 0), B, xy(99, -16));
    EXPECT_EQ(memv(B).flags, PGXP_FLAG_Y);
    EXPECT_EQ(memv(B).y, fx(-15.75));

    // SB into the low half keeps y and drops x and z.
    seed_mem(A, word, fx(16.25), fx(-15.75), 40);
    psx_pgxp_store(&cpu, itype(SB, 1, 3, 1), A + 1, 0xAB);
    EXPECT_EQ(memv(A).flags, PGXP_FLAG_Y);
    EXPECT_EQ(memv(A).value, 0xFFF0AB10u);
    EXPECT_EQ(memv(A).z, 0);
    psx_pgxp_store(&cpu, itype(SB, 1, 3, 3), A + 3, 0x00);
    EXPECT_EQ(memv(A).flags, 0);

    // SH of a register whose x matches the halfword carries x into that half.
    psx_pgxp_load(&cpu, itype(LH, 1, 5, 0), A, 0x10);  // integer-only now (x dropped above)
    seed_mem(B, word, fx(16.25), fx(-15.75));
    psx_pgxp_load(&cpu, itype(LH, 1, 5, 0), B, 0x10);
    psx_pgxp_store(&cpu, itype(SH, 1, 5, 0), S + 2, 0x10);
    EXPECT_EQ(memv(S).flags, PGXP_FLAG_Y);
    EXPECT_EQ(memv(S).y, fx(16.25));
    EXPECT_EQ(memv(S).value, 0x00100000u);
    psx_pgxp_store(&cpu, itype(SH, 1, 0, 0), S, 0x1234);  // r0: the half is integer only
    EXPECT_EQ(memv(S).flags, PGXP_FLAG_Y);
    EXPECT_EQ(memv(S).value, 0x00101234u);

    // SWL and SWR remove the shadow.
    seed_mem(A, word, 1, 2);
    psx_pgxp_store(&cpu, itype(SWL, 1, 8, 1), A + 1, 0);
    EXPECT_FALSE(shadow_valid(&memv(A)));
    seed_mem(A, word, 1, 2);
    psx_pgxp_store(&cpu, itype(SWR, 1, 8, 2), A + 2, 0);
    EXPECT_FALSE(shadow_valid(&memv(A)));
    // I/O addresses have no shadow.
    EXPECT_EQ(shadow_mem(0x1F801810u), nullptr);
    psx_pgxp_store(&cpu, itype(SW, 1, 8, 0), 0x1F801810u, word);
}

TEST_F(Pgxp, ImmediateArithmeticAndMovesByCpuMode) {
    const u32 word = xy(16, -16);
    seed_mem(A, word, fx(16.25), fx(-15.75));
    load_word(8, A, word);
    // Moves copy the shadow in every mode.
    psx_pgxp_alu(&cpu, itype(ADDIU, 8, 9, 0), word, word, 0);
    EXPECT_EQ(reg(9).x, fx(16.25));
    EXPECT_EQ(reg(9).flags, PGXP_FLAG_X | PGXP_FLAG_Y);
    psx_pgxp_alu(&cpu, rtype(F_ADDU, 0, 8, 10), word, 0, word);
    EXPECT_EQ(reg(10).y, fx(-15.75));
    psx_pgxp_alu(&cpu, rtype(F_OR, 8, 0, 11), word, word, 0);
    EXPECT_EQ(reg(11).x, fx(16.25));
    // A non-zero immediate outside CPU mode gives an integer-only value.
    psx_pgxp_alu(&cpu, itype(ADDIU, 8, 12, 5), word + 5, word, 5);
    EXPECT_TRUE(shadow_valid(&reg(12)));
    EXPECT_EQ(reg(12).flags, 0);
    psx_pgxp_alu(&cpu, rtype(F_ADDU, 8, 9, 13), word + word, word, word);
    EXPECT_EQ(reg(13).flags, 0);

    pgxp_set_cpu_mode(1);
    psx_pgxp_alu(&cpu, itype(ADDIU, 8, 12, 5), word + 5, word, 5);
    EXPECT_EQ(reg(12).x, fx(21.25));
    EXPECT_EQ(reg(12).y, fx(-15.75));
    EXPECT_EQ(reg(12).flags, PGXP_FLAG_X | PGXP_FLAG_Y);
    psx_pgxp_alu(&cpu, itype(ADDIU, 8, 12, 0xFFF0), word - 16, word, (u32)-16);
    EXPECT_EQ(reg(12).x, fx(0.25));
    // A borrow out of the low half gives integer only.
    psx_pgxp_alu(&cpu, itype(ADDIU, 8, 12, 0xFFE0), word - 32, word, (u32)-32);
    EXPECT_EQ(reg(12).flags, 0);
    // LUI makes both halves valid integers; ORI with zero low half adds x.
    psx_pgxp_alu(&cpu, itype(LUI, 0, 14, 0x0020), 0x00200000u, 0, 0);
    EXPECT_EQ(reg(14).y, 0x00200000);
    EXPECT_EQ(reg(14).flags, PGXP_FLAG_X | PGXP_FLAG_Y);
    psx_pgxp_alu(&cpu, itype(ORI, 14, 15, 0x0030), 0x00200030u, 0x00200000u, 0x30);
    EXPECT_EQ(reg(15).x, 0x300000);
    EXPECT_EQ(reg(15).y, 0x200000);
    EXPECT_EQ(reg(15).flags, PGXP_FLAG_X | PGXP_FLAG_Y);
    psx_pgxp_alu(&cpu, itype(ANDI, 14, 15, 0xFFFF), 0, 0x00200000u, 0xFFFF);
    EXPECT_EQ(reg(15).flags, 0);
}

TEST_F(Pgxp, CpuModeShiftsAndAdditionsCarryPrecision) {
    pgxp_set_cpu_mode(1);
    seed_mem(A, xy(16, 0), fx(16.25), 0);
    seed_mem(B, xy(40, 0), fx(40.5), 0);
    load_word(8, A, xy(16, 0));
    load_word(9, B, xy(40, 0));
    // y = x << 16 moves the precise x into the high half.
    psx_pgxp_alu(&cpu, rtype(F_SLL, 0, 9, 10, 16), 40u << 16, 40, 16);
    EXPECT_EQ(reg(10).y, fx(40.5));
    EXPECT_EQ(reg(10).x, 0);
    EXPECT_EQ(reg(10).flags, PGXP_FLAG_X | PGXP_FLAG_Y);
    psx_pgxp_alu(&cpu, rtype(F_SRL, 0, 10, 11, 16), 40, 40u << 16, 16);
    EXPECT_EQ(reg(11).x, fx(40.5));
    // OR of disjoint halves packs an XY word with both precise halves.
    const u32 packed = (40u << 16) | 16u;
    psx_pgxp_alu(&cpu, rtype(F_OR, 10, 8, 12), packed, 40u << 16, 16);
    EXPECT_EQ(reg(12).x, fx(16.25));
    EXPECT_EQ(reg(12).y, fx(40.5));
    EXPECT_EQ(reg(12).flags, PGXP_FLAG_X | PGXP_FLAG_Y);
    // Addition and subtraction of precise values.
    psx_pgxp_alu(&cpu, rtype(F_ADDU, 8, 9, 13), 56, 16, 40);
    EXPECT_EQ(reg(13).x, fx(56.75));
    psx_pgxp_alu(&cpu, rtype(F_SUBU, 9, 8, 13), 24, 40, 16);
    EXPECT_EQ(reg(13).x, fx(24.25));
    psx_pgxp_alu(&cpu, rtype(F_SUBU, 8, 9, 13), (u32)-24, 16, 40);  // borrow: integer only
    EXPECT_EQ(reg(13).flags, 0);
    psx_pgxp_alu(&cpu, rtype(F_AND, 8, 9, 13), 0, 16, 40);
    EXPECT_EQ(reg(13).flags, 0);
    // HI and LO follow MTHI / MFHI; multiplies make them integer only.
    psx_pgxp_alu(&cpu, rtype(F_MTHI, 8, 0, 0), 16, 16, 0);
    psx_pgxp_alu(&cpu, rtype(F_MFHI, 0, 0, 14), 16, 16, 0);
    EXPECT_EQ(reg(14).x, fx(16.25));
    psx_pgxp_muldiv(&cpu, 0x18, 1, 2);
    EXPECT_EQ(reg(kRegHi).flags, 0);
    EXPECT_EQ(reg(kRegLo).value, 2u);

    pgxp_set_cpu_mode(0);
    psx_pgxp_alu(&cpu, rtype(F_SLL, 0, 9, 10, 16), 40u << 16, 40, 16);
    EXPECT_EQ(reg(10).flags, 0);
}

TEST_F(Pgxp, Cop2MovesAndLoads) {
    const u32 word = xy(7, 9);
    seed_mem(A, word, fx(7.125), fx(9.5));
    psx_pgxp_cop2(&cpu, itype(LWC2, 1, GTE_SXY1, 0), word, A);
    i32 x = 0, y = 0;
    ASSERT_TRUE(pgxp_get_gte_sxy_checked(1, word, 1, &x, &y));
    EXPECT_EQ(x, fx(7.125));
    EXPECT_FALSE(pgxp_get_gte_sxy_checked(1, word + 1, 1, &x, &y));
    EXPECT_TRUE(pgxp_get_gte_sxy(1, &x, &y));
    // CFC2 and an LWC2 from an address without a valid shadow give integers.
    psx_pgxp_cop2(&cpu, cop2(2, 8, 31), 0x1234, 0);
    EXPECT_EQ(reg(8).flags, 0);
    EXPECT_EQ(reg(8).value, 0x1234u);
    psx_pgxp_cop2(&cpu, itype(LWC2, 1, GTE_SXY1, 0), word, 0x1F801000u);
    EXPECT_FALSE(pgxp_get_gte_sxy(1, &x, &y));
    // A register write without precision makes the GTE shadow integer only,
    // whether or not the shadow is enabled.
    pgxp_set_enabled(0);
    CPUState c2{};
    gte_write_data(&c2, GTE_SXY0, 0x00050006);
    u32 w = 0;
    int valid = 0;
    pgxp_test_get_gte_sxy(0, &w, nullptr, nullptr, nullptr, &valid);
    EXPECT_EQ(valid, 1);
    EXPECT_EQ(w, 0x00050006u);
    EXPECT_FALSE(pgxp_get_gte_sxy(0, &x, &y));
}

TEST_F(Pgxp, PreciseVertexToleranceAndFallbacks) {
    const u32 word = xy(10, 20);
    seed_mem(A, word, fx(10.75), fx(20.25));
    i32 x16, y16;
    u16 z;
    PgxpStats s0 = stats();
    EXPECT_EQ(pgxp_get_precise_vertex(A, word, 10, 20, &x16, &y16, &z), 0);
    EXPECT_EQ(x16, 10 << 16);
    EXPECT_EQ(stats().tolerance_reject, s0.tolerance_reject + 1);
    pgxp_set_tolerance(-1.0f);
    EXPECT_EQ(pgxp_get_precise_vertex(A, word, 10, 20, &x16, &y16, &z), 2);
    EXPECT_EQ(x16, fx(10.75));
    EXPECT_EQ(z, 0);
    EXPECT_FLOAT_EQ(pgxp_tolerance(), -1.0f);

    // A shadow that does not round to the vertex is refused.
    seed_mem(B, word, fx(11.25), fx(20.25));
    s0 = stats();
    EXPECT_EQ(pgxp_get_precise_vertex(B, word, 10, 20, &x16, &y16, &z), 0);
    EXPECT_EQ(stats().trunc_reject, s0.trunc_reject + 1);
    // A word that changed since it was stored: value mismatch.
    EXPECT_EQ(pgxp_get_precise_vertex(A, word + 1, 11, 20, &x16, &y16, &z), 0);
    EXPECT_EQ(stats().value_mismatch, s0.value_mismatch + 1);

    // Without a shadow the geometry-correction cache answers.
    gte_geometry_correction_set(1);
    pgxp_set_enabled(1);
    Quorvane::GTE::gte_geometry_correction_store(10, 20, fx(10.25), fx(20.125));
    s0 = stats();
    EXPECT_EQ(pgxp_get_precise_vertex(0xFFFFFFFFu, word, 10, 20, &x16, &y16, &z), 1);
    EXPECT_EQ(x16, fx(10.25));
    EXPECT_EQ(y16, fx(20.125));
    EXPECT_EQ(stats().fallback_hit, s0.fallback_hit + 1);
    gte_geometry_correction_set(0);
}

TEST_F(Pgxp, GenerationWrapClearsEveryStore) {
    seed_mem(A, xy(1, 1), fx(1.5), fx(1.5));
    load_word(8, A, xy(1, 1));
    pgxp_test_set_generation(0xFFFFFFFFu);
    seed_mem(A, xy(1, 1), fx(1.5), fx(1.5));
    load_word(8, A, xy(1, 1));
    ASSERT_TRUE(shadow_valid(&memv(A)));
    pgxp_invalidate_all();
    EXPECT_EQ(pgxp_test_generation(), 1u);
    EXPECT_EQ(memv(A).gen, 0u) << "cleared, so an old generation-1 shadow cannot come back";
    EXPECT_EQ(reg(8).gen, 0u);
    int valid = 1;
    pgxp_test_get_gte_sxy(2, nullptr, nullptr, nullptr, nullptr, &valid);
    EXPECT_EQ(valid, 0);
}

TEST_F(Pgxp, SuppressionDefersInvalidationAndSilencesHooks) {
    pgxp_suppress_end();  // no matching begin: nothing
    EXPECT_EQ(pgxp_test_suppress_depth(), 0);
    EXPECT_EQ(pgxp_test_active(), 1);
    const u32 gen = pgxp_test_generation();
    EXPECT_EQ(pgxp_suppress_begin(), 1);
    EXPECT_EQ(pgxp_test_active(), 0);
    pgxp_invalidate_all();
    EXPECT_EQ(pgxp_test_generation(), gen);
    load_word(8, A, 0x5A5A1234);
    EXPECT_NE(reg(8).value, 0x5A5A1234u) << "hooks are off";
    pgxp_gte_reg_written(GTE_SXY0, 0x5A5A0005);
    u32 w = 0;
    pgxp_test_get_gte_sxy(0, &w, nullptr, nullptr, nullptr, nullptr);
    EXPECT_NE(w, 0x5A5A0005u) << "register writes are not noted while suppressed";
    pgxp_suppress_end();
    EXPECT_EQ(pgxp_test_generation(), gen + 1);
    EXPECT_EQ(pgxp_test_active(), 1);

    // Enabling twice changes nothing; disabling starts a new generation.
    EXPECT_EQ(pgxp_set_enabled(1), 1);
    EXPECT_EQ(pgxp_test_generation(), gen + 1);
    EXPECT_EQ(pgxp_set_enabled(0), 0);
    EXPECT_EQ(pgxp_test_generation(), gen + 2);
    EXPECT_EQ(pgxp_test_active(), 0);
    EXPECT_EQ(pgxp_set_cpu_mode(7), 1);
    EXPECT_EQ(pgxp_cpu_mode(), 1);
}

TEST_F(Pgxp, ScreenRegisterWritesTellTheShadow) {
    for (int i = 0; i < 3; ++i) pgxp_test_seed_gte_sxy(i, xy(i, i), fx(i + 0.5), fx(i + 0.5), 0, 1);
    i32 x, y;
    u32 w = 0;
    int valid = 0;
    gte_write_data(&cpu, GTE_SXY0, xy(4, 4));
    EXPECT_FALSE(pgxp_get_gte_sxy(0, &x, &y));
    pgxp_test_get_gte_sxy(0, &w, nullptr, nullptr, nullptr, &valid);
    EXPECT_EQ(valid, 1);
    EXPECT_EQ(w, xy(4, 4));
    gte_write_data(&cpu, GTE_SXYP, xy(5, 5));
    EXPECT_FALSE(pgxp_get_gte_sxy(2, &x, &y));
    pgxp_test_get_gte_sxy(3, &w, nullptr, nullptr, nullptr, &valid);
    EXPECT_EQ(w, xy(5, 5));
    EXPECT_TRUE(pgxp_get_gte_sxy_checked(1, xy(1, 1), 1, &x, &y)) << "SXY1's shadow is untouched";
    EXPECT_FALSE(pgxp_get_gte_sxy_checked(1, gte_read_data(&cpu, GTE_SXY1), 1, &x, &y))
        << "the register moved on, so the check refuses the old shadow";
    // Nothing is told while re-executing.
    gte_replay_side_effects_begin();
    gte_write_data(&cpu, GTE_SXY1, xy(6, 6));
    gte_replay_side_effects_end();
    EXPECT_TRUE(pgxp_get_gte_sxy_checked(1, xy(1, 1), 1, &x, &y));
}

TEST_F(Pgxp, ReplaySandboxProjectsWithoutSideEffects) {
    gte_geometry_correction_set(1);
    pgxp_set_enabled(1);
    gte_write_ctrl(&cpu, GTE_R11R12, 0x1000);
    gte_write_ctrl(&cpu, GTE_R22R23, 0x1000);
    gte_write_ctrl(&cpu, GTE_R33, 0x1000);
    gte_write_ctrl(&cpu, GTE_H, 100);
    gte_write_data(&cpu, GTE_VXY0, xy(30, 40));
    gte_write_data(&cpu, GTE_VZ0, 150);
    const u64 produced = stats().produced;
    ASSERT_EQ(gte_replay_side_effects_begin(), 1);
    gte_execute(&cpu, GTE_OP_RTPS | GTE_CMD_SF);
    gte_replay_side_effects_end();
    const u32 word = gte_read_data(&cpu, GTE_SXY2);
    EXPECT_EQ(word, xy(20, 26));  // 30 * 2/3 and 40 * 2/3, rounded down
    EXPECT_EQ(stats().produced, produced);
    i32 x, y;
    EXPECT_EQ(gte_geometry_correction_lookup(word, &x, &y), 0);
    gte_execute(&cpu, GTE_OP_RTPS | GTE_CMD_SF);
    EXPECT_EQ(stats().produced, produced + 1);
    EXPECT_EQ(gte_geometry_correction_lookup(word, &x, &y), 1);
    gte_geometry_correction_set(0);
}

TEST(PgxpLayout, ShadowValueAndHookTable) {
    EXPECT_EQ(sizeof(PGXPValue), 20u);
    EXPECT_EQ(pgxp_hooks_table.load, &psx_pgxp_load);
    EXPECT_EQ(pgxp_hooks_table.store, &psx_pgxp_store);
    EXPECT_EQ(pgxp_hooks_table.alu, &psx_pgxp_alu);
    EXPECT_EQ(pgxp_hooks_table.muldiv, &psx_pgxp_muldiv);
    EXPECT_EQ(pgxp_hooks_table.cop2, &psx_pgxp_cop2);
}

}  // namespace
