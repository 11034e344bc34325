// Widescreen cull-site hooks: the value hooks at 16:9 (cull margin 53), the
// aspect-cone activation test, the backdrop bounds, and cull sites in a
// synthetic guest routine giving the same widened decisions interpreted (the
// interpreter applies the site tables) and natively (overlay code calls the
// value hooks), with the automatic screen-cull detection.
#include <gtest/gtest.h>

#include "../interp/interp_test_util.h"
#include "runtime/core/run_state.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/widescreen.h"
#include "runtime/gpu/ws_census_cpp.h"
#include "runtime/gpu/ws_sites.h"
#include "runtime/gpu/ws_state_cpp.h"

using namespace itest;

namespace {

constexpr u32 kCode = 0x800A0000u;

constexpr u32 slti(u32 t, u32 s, u32 imm) { return I(0x0A, s, t, imm); }
constexpr u32 sltiu(u32 t, u32 s, u32 imm) { return I(0x0B, s, t, imm); }
constexpr u32 bltz(u32 s, i32 words) { return I(0x01, s, 0, (u32)words); }

class WsSites : public ::testing::Test {
protected:
    void SetUp() override {
        gpu_init();
        psxws::reset_all();
        s_frame_count = 300;
        gpu_write_gp1(0x08000001u);  // 320 x 240
        gpu_write_gp1(0x03000000u);
        gpu_ws_set_full_2d(1);
    }
    void TearDown() override { psxws::reset_all(); }
    static void wide() { gpu_ws_configure(16, 9, 0, 0, 1); }  // M = 53
    static void narrow() { gpu_ws_configure(4, 3, 0, 0, 1); } // M = 0
};

TEST_F(WsSites, ValueHooksAtSixteenNine) {
    wide();
    ASSERT_EQ(psx_ws_x_margin(), 53);
    EXPECT_EQ(psx_ws_cull_slti(330, 320), 1u);         // 330 < 373
    EXPECT_EQ(psx_ws_cull_slti(373, 320), 0u);
    EXPECT_EQ(psx_ws_cull_slti_lower((i32)-40, 0), 0u);  // -40 < -53 fails
    EXPECT_EQ(psx_ws_cull_slti_lower((i32)-54, 0x28820000u), 1u);  // only the low 16 bits count
    EXPECT_EQ(psx_ws_cull_sltiu((u32)-40, 320), 1u);    // 13 < 426
    EXPECT_EQ(psx_ws_cull_sltiu(380, 320), 0u);         // 433
    EXPECT_EQ(psx_ws_cull_vxrange((u32)-40, 320), 1u);
    EXPECT_EQ(psx_ws_cull_bltz(-40), 0u);
    EXPECT_EQ(psx_ws_cull_bltz(-54), 1u);
    EXPECT_EQ(psx_ws_depth_bound(1000), 1333);
    EXPECT_EQ(psx_ws_depth_bound(-1000), -1333);
    EXPECT_EQ(psx_ws_depth_bound(2), 3);  // 96 / 36 = 2.67 rounds to 3
    EXPECT_EQ(psx_ws_plane_nx(4096), 3072);
    EXPECT_EQ(psx_ws_player_x_bound(0x01000000), 0x0154CCCC);
    EXPECT_EQ(psx_ws_xclip_bound(200), 0x7FFFFFFF);
    EXPECT_EQ(psx_ws_cull_keep_result(1, 0), 0);
    EXPECT_EQ(psx_ws_widen_angle_q12(512, 53), 604u);  // 45 degrees become about 53.1
    EXPECT_EQ(psx_ws_widen_angle_q12(1024, 53), 1023u);
    EXPECT_EQ(psx_ws_widen_angle_q12(0, 53), 0u);
    EXPECT_EQ(psx_ws_angle_widen(512), 604u);
}

TEST_F(WsSites, AtFourThreeEveryHookGivesTheGuestsAnswer) {
    narrow();
    ASSERT_EQ(psx_ws_x_margin(), 0);
    EXPECT_EQ(psx_ws_cull_slti(330, 320), 0u);
    EXPECT_EQ(psx_ws_cull_slti_lower(-1, 0), 1u);
    EXPECT_EQ(psx_ws_cull_sltiu(0x10005u, 320), 1u);  // still taken as 16 bits: 5 < 320
    EXPECT_EQ(psx_ws_cull_vxrange(0x10005u, 320), 1u);
    EXPECT_EQ(psx_ws_cull_bltz(-1), 1u);
    EXPECT_EQ(psx_ws_depth_bound(1000), 1000);
    EXPECT_EQ(psx_ws_plane_nx(4096), 4096);
    EXPECT_EQ(psx_ws_player_x_bound(0x01000000), 0x01000000);
    EXPECT_EQ(psx_ws_xclip_bound(200), 200);
    EXPECT_EQ(psx_ws_cull_keep_result(1, 0), 1);
    EXPECT_EQ(psx_ws_angle_widen(512), 512u);
    // The margin override 0 does the same in a wide frame.
    wide();
    gpu_ws_set_margin_override(0);
    EXPECT_EQ(psx_ws_cull_slti(330, 320), 0u);
}

TEST_F(WsSites, AspectConeKeepsWhatTheGuestKeepsAndRejectsWhatIsBehind) {
    constexpr u32 kForward = 0x80070000u, kObject = 0x80071000u;
    poke(kForward, 0x10000000u);  // x 0, z 4096
    poke(kForward + 4, 0);        // y 0 (looking along z)
    const u32 addr[] = {0x80012340u};
    const i32 cosine[] = {900};  // about 28 degrees off axis
    gpu_ws_set_aspect_cone(addr, nullptr, cosine, nullptr, nullptr, nullptr, nullptr, nullptr, 1, kForward, 0, 10, 0,
                           nullptr, nullptr, nullptr);
    wide();
    const u32 pc = 0x80012340u;
    EXPECT_EQ(psx_ws_aspect_cone_result(pc, 0, kObject, 5000, 100, 0), 0);  // the guest keeps it: kept
    EXPECT_EQ(psx_ws_aspect_cone_result(pc, 1, kObject, 0, -500, 0), 1);    // behind the camera
    EXPECT_EQ(psx_ws_aspect_cone_result(pc, 1, kObject, 100, 1000, 0), 0);  // ahead, near the axis
    EXPECT_EQ(psx_ws_aspect_cone_result(pc, 1, kObject, 5000, 100, 0), 1);  // far to the side
    EXPECT_EQ(psx_ws_aspect_cone_result(0x80012344u, 1, kObject, 100, 1000, 0), 1);  // no site: the guest's answer
    narrow();
    EXPECT_EQ(psx_ws_aspect_cone_result(pc, 1, kObject, 100, 1000, 0), 1);  // margin 0: the guest's answer
    // Containment itself: a cosine outside 1..1023 contains nothing.
    EXPECT_EQ(psx_ws_aspect_cone_contains(0, 1000, 0, 0, 4096, 0, 1024, 0), 0);
    EXPECT_EQ(psx_ws_aspect_cone_contains(0, 1000, 0, 0, 4096, 0, 900, 0), 1);
}

TEST_F(WsSites, BackdropBounds) {
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_ws_set_auto_hooks(0, 1);
    EXPECT_EQ(psx_ws_backdrop_preload(), 1);
    const u32 before = ws_backdrop_note_seq();
    g_ws_bd_margin = -1;
    EXPECT_EQ(psx_ws_backdrop_value(300, 1, 8), 0x7FFF);
    EXPECT_EQ(psx_ws_backdrop_value(20, 0, -8), 0);
    ASSERT_EQ(ws_backdrop_note_seq(), before + 2);
    const WsBackdropNote* n = ws_backdrop_note_at(before);
    EXPECT_EQ(n->kind, 2u);
    EXPECT_EQ(n->o, 300u);
    EXPECT_EQ(n->fin, 0x7FFFu);
    EXPECT_EQ(ws_backdrop_note_at(before + 1)->wc, 8u);
    g_ws_bd_margin = 5;
    g_ws_bd_from_interp = 1;  // the interpreter notes its own entry
    EXPECT_EQ(psx_ws_backdrop_value(300, 1, 8), 305);
    EXPECT_EQ(psx_ws_backdrop_value(300, 0, 8), 295);
    EXPECT_EQ(ws_backdrop_note_seq(), before + 3);
    EXPECT_EQ(g_ws_bd_from_interp, 0);
    // x of a backdrop: widened about the centre in native wide, squashed in anamorphic.
    EXPECT_EQ(psx_ws_backdrop_x(0), -53);
    EXPECT_EQ(psx_ws_backdrop_x(320), 373);
    wide();
    EXPECT_EQ(psx_ws_backdrop_x(0), 40);
    EXPECT_EQ(psx_ws_backdrop_x(0x10140), 280);  // taken as 16 bits: 320
}

// A culling routine: v0 = (x < 320), v1 = (x < 0), a2 = (unsigned)(x + 64) < 448,
// a3 = the loaded bound, t0 = 0 - x.
const std::vector<u32> kRoutine = {
    slti(v0, a0, 320),       // +0  slti site
    slti(v1, a0, 0),         // +4  lower-bound site
    addiu(t1, a0, 64),       // +8  bias site
    sltiu(a2, t1, 448),      // +12 range site
    lw(a3, a1, 0),            // +16 x-clip load site
    subu(t0, zero, a0),      // +20 negating subtract site
};

struct Decisions {
    u32 v0, v1, a2, a3, t0;
    bool operator==(const Decisions& o) const {
        return v0 == o.v0 && v1 == o.v1 && a2 == o.a2 && a3 == o.a3 && t0 == o.t0;
    }
};

Decisions interpreted(i32 x, u32 bound_addr) {
    CPUState cpu;
    reset_cpu(&cpu);
    cpu.gpr[a0] = (u32)x;
    cpu.gpr[a1] = bound_addr;
    run_until(&cpu, kCode, kCode + 4 * (u32)kRoutine.size());
    return {cpu.gpr[v0], cpu.gpr[v1], cpu.gpr[a2], cpu.gpr[a3], cpu.gpr[t0]};
}

// The same routine as native overlay code writes it: the value hooks where
// the sites are.
Decisions native(i32 x, u32 bound_addr) {
    const i32 a = psx_ws_activation_margin();
    return {psx_ws_cull_slti(x, 320), psx_ws_cull_slti_lower(x, 0),
            (u32)(x + 64 + a) < (u32)(448 + 2 * a) ? 1u : 0u, (u32)psx_ws_xclip_bound((i32)peek(bound_addr)),
            (u32)(0 - x - psx_ws_x_margin())};
}

TEST_F(WsSites, CullSitesGiveTheWidenedDecisionInterpretedAndNatively) {
    constexpr u32 kBound = 0x80072000u;
    load_program(kCode, kRoutine);
    poke(kBound, 300);
    const u32 slti_site[] = {kCode}, bias[] = {kCode + 8}, range[] = {kCode + 12};
    const u32 lower[] = {kCode + 4}, xclip[] = {kCode + 16}, negsub[] = {kCode + 20};
    gpu_ws_set_explicit_cull_sites(bias, 1, slti_site, 1, range, 1);
    gpu_ws_set_slti_lower_cull_sites(lower, 1);
    gpu_ws_set_xclip_load_sites(xclip, 1);
    gpu_ws_set_negsub_cull_sites(negsub, 1);
    struct Case {
        bool wide;
        i32 x;
        Decisions expected;
    };
    const Case cases[] = {
        {false, 330, {0, 0, 1, 300, (u32)-330}},   // 4:3: off the right edge
        {true, 330, {1, 0, 1, 0x7FFFFFFF, (u32)-383}},
        {false, -40, {1, 1, 1, 300, 40}},
        {true, -40, {1, 0, 1, 0x7FFFFFFF, (u32)-13}},
        {false, 400, {0, 0, 0, 300, (u32)-400}},
        {true, 400, {0, 0, 1, 0x7FFFFFFF, (u32)-453}},  // 517 < 554
    };
    for (const Case& c : cases) {
        c.wide ? wide() : narrow();
        EXPECT_EQ(interpreted(c.x, kBound), c.expected) << "interpreted x " << c.x << (c.wide ? " 16:9" : " 4:3");
        EXPECT_EQ(native(c.x, kBound), c.expected) << "native x " << c.x << (c.wide ? " 16:9" : " 4:3");
    }
}

// A function that compares against both a screen width and a screen height
// immediate is a screen-cull function: with automatic cull on, its width
// compares are widened without any configured site, and so is a BLTZ on an
// x just computed by ADDU and tested against the width.
const std::vector<u32> kAutoRoutine = {
    addu(t1, a0, a1),        // +0
    bltz(t1, 3),             // +4  x < 0: off the left edge
    NOP,                     // +8
    slti(v0, t1, 320),       // +12 width
    slti(v1, a2, 224),       // +16 height
    ori(t2, zero, 1),        // +20
    ori(t2, zero, 2),        // +24 skipped by the branch
};

TEST_F(WsSites, AutomaticScreenCullDetection) {
    EXPECT_EQ(psx_ws_func_has_screen_cull(kAutoRoutine.data(), (int)kAutoRoutine.size()), 1);
    EXPECT_EQ(psx_ws_func_has_screen_cull(kAutoRoutine.data(), 4), 0);  // no height compare yet
    EXPECT_EQ(psx_ws_cull_bltz_at(kAutoRoutine.data(), (int)kAutoRoutine.size(), 1), 0);  // BLTZ then NOP then SLTI
    const std::vector<u32> direct = {bltz(t1, 2), slti(v0, t1, 321)};
    EXPECT_EQ(psx_ws_cull_bltz_at(direct.data(), 2, 0), 1);
    const std::vector<u32> subtracted = {addu(t1, a0, a1), bltz(t1, 4), NOP, subu(t3, a0, a1), NOP,
                                         sltiu(v0, t3, 320)};
    EXPECT_EQ(psx_ws_cull_bltz_at(subtracted.data(), 6, 1), 1);
    const std::vector<u32> other_reg = {addu(t2, a0, a1), bltz(t1, 4), NOP, subu(t3, a0, a1), slti(v0, t3, 320)};
    EXPECT_EQ(psx_ws_cull_bltz_at(other_reg.data(), 5, 1), 0);

    // Interpreted, with automatic cull on, x = 330 passes the width test at 16:9.
    load_program(kCode, kAutoRoutine);
    wide();
    gpu_ws_set_auto_hooks(1, 0);
    CPUState cpu;
    reset_cpu(&cpu);
    cpu.gpr[a0] = 300;
    cpu.gpr[a1] = 30;
    cpu.gpr[a2] = 100;
    run_until(&cpu, kCode, kCode + 28);
    EXPECT_EQ(cpu.gpr[v0], 1u);
    gpu_ws_set_auto_hooks(0, 0);
    reset_cpu(&cpu);
    cpu.gpr[a0] = 300;
    cpu.gpr[a1] = 30;
    cpu.gpr[a2] = 100;
    run_until(&cpu, kCode, kCode + 28);
    EXPECT_EQ(cpu.gpr[v0], 0u);
}

}  // namespace
