// GTE commands: known answers worked out by hand from the fixed-point
// formulas, FLAG bits and saturation limits, the divide, and the places where
// this GTE knowingly differs from the console's.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "runtime/gte/gte.h"
#include "runtime/gte/gte_cpp.h"
#include "runtime/precision/gte_precision.h"

using namespace Quorvane::GTE;

namespace {

// Drives the GTE through its register interface: a case loads data and control registers, runs a
// command word, then compares the result registers and FLAG with exact numbers. Registers keep
// their values from one command to the next inside a test, so later steps often build on what
// earlier ones left, while FLAG starts afresh with each command. The fixture holds the CPU record
// and the matrix loaders, and the lighting fixture adds a normal and a colour on top. The last
// tests do without the fixtures to check unknown opcodes and to compare two ways of running the
// same command.
constexpr u32 SF = GTE_CMD_SF;
constexpr u32 LM = GTE_CMD_LM;

// The casts through i16 and u16 cut each coordinate to 16 bits, so a negative x cannot spread its
// sign bits into the y half: xy(-7, 8) is 0x0008FFF9.
u32 xy(int x, int y) { return ((u32)(u16)(i16)y << 16) | (u16)(i16)x; }
u32 pair(int lo, int hi) { return xy(lo, hi); }
// Nothing is masked here, so each of the three colours must fit in 8 bits or it runs into the next
// byte. Red is lowest: rgbc(0x80, 0x40, 0x20, 0x7E) is 0x7E204080.
u32 rgbc(u32 r, u32 g, u32 b, u32 code) { return r | (g << 8) | (b << 16) | (code << 24); }

// GoogleTest builds a new fixture object for each test, so every test starts from a zeroed CPU
// record and needs to load only the registers it uses. The display aspect is set without a CPU
// argument, so it lives outside that record and is put back to 4:3 before each test.
struct GteCmd : ::testing::Test {
    CPUState cpu{};
    void SetUp() override { gte_set_display_aspect(4, 3); }
    void d(u32 n, u32 v) { gte_write_data(&cpu, n, v); }
    void c(u32 n, u32 v) { gte_write_ctrl(&cpu, n, v); }
    u32 rd(u32 n) { return gte_read_data(&cpu, n); }
    u32 flag() { return gte_read_ctrl(&cpu, GTE_FLAG); }
    // Relies on MAC0 to MAC3 having consecutive register numbers, and turns the raw word into a
    // signed value so that negative results compare directly. ir() below works the same way.
    i32 mac(int i) { return (i32)rd(GTE_MAC0 + i); }
    i32 ir(int i) { return (i32)rd(GTE_IR0 + i); }
    // Matrix elements have 12 fraction bits, so 0x1000 is 1.0. Elements are packed two to a
    // register in row order, which puts the diagonal in the low halves of the first and third
    // words and alone in the last one.
    void identity_rotation(int one = 0x1000) {
        c(GTE_R11R12, pair(one, 0));
        c(GTE_R13R21, 0);
        c(GTE_R22R23, pair(one, 0));
        c(GTE_R31R32, 0);
        c(GTE_R33, (u32)one);
    }
    // Same layout as the rotation matrix. Passing 0x800 gives a diagonal of 0.5, which lets a test
    // tell this matrix from the rotation by its results.
    void identity_light(int one = 0x1000) {
        c(GTE_L11L12, pair(one, 0));
        c(GTE_L13L21, 0);
        c(GTE_L22L23, pair(one, 0));
        c(GTE_L31L32, 0);
        c(GTE_L33, (u32)one);
    }
    void identity_color(int one = 0x1000) {
        c(GTE_LR1LR2, pair(one, 0));
        c(GTE_LR3LG1, 0);
        c(GTE_LG2LG3, pair(one, 0));
        c(GTE_LB1LB2, 0);
        c(GTE_LB3, (u32)one);
    }
    // Commands overwrite IR1 to IR3 with their results, so a test has to call this again before
    // each command that takes them as input.
    void ir123(int a, int b, int c_) {
        d(GTE_IR1, (u32)a);
        d(GTE_IR2, (u32)b);
        d(GTE_IR3, (u32)c_);
    }
};

// ---- Perspective transform and divide ----

TEST(GteDivide, ReciprocalTableEntries) {
    const u8* t = gte_unr_table();
    EXPECT_EQ(t[0], 0xFF);
    EXPECT_EQ(t[44], 180);   // (0x40000 / 300 + 1) / 2 - 0x101
    // An entry is (0x40000 / (256 + index) + 1) / 2 - 0x101 in integer arithmetic. Index 128 gives
    // 0x40000 / 384 = 682, then 683 / 2 = 341, and 341 - 257 = 84.
    EXPECT_EQ(t[128], 84);
    EXPECT_EQ(t[244], 5);
    EXPECT_EQ(t[255], 0);
    // The formula gives -1 here (512, then 256, less 257), so this entry holds only if the table
    // is clamped at 0.
    EXPECT_EQ(t[256], 0);
}

// The quotient has 16 fraction bits and a top of 0x1FFFF, just under 2.0. H = 2 * SZ3 would need
// 0x20000, so the overflow test must reject equality as well as anything above it.
TEST(GteDivide, QuotientsThroughTheTableAndTheOverflowBoundary) {
    struct {
        u16 h, sz3;
        u32 n;
        bool ovf;
    } cases[] = {
        {1000, 1000, 0x10000, false},   // exactly 1.0
        {200, 300, 43691, false},       // 0.6667 rounded by the Newton step
        {1999, 1000, 131007, false},    // H = 2 * SZ3 - 1 still divides
        {2000, 1000, 0x1FFFF, true},    // H = 2 * SZ3 overflows
        {0xFFFF, 0x8000, 131070, false},
        {320, 0x7FFF, 640, false},
        {0, 0, 0x1FFFF, true},          // SZ3 = 0 always overflows
        {1, 1, 0x10000, false},
    };
    for (const auto& c : cases) {
        // Starts from the opposite of the expected answer, so a divide that leaves the overflow
        // result unwritten fails in both directions.
        bool ovf = !c.ovf;
        EXPECT_EQ(gte_divide(c.h, c.sz3, &ovf), c.n) << c.h << "/" << c.sz3;
        EXPECT_EQ(ovf, c.ovf) << c.h << "/" << c.sz3;
    }
}

TEST_F(GteCmd, RtpsProjectsOneVertex) {
    identity_rotation();
    // The screen offset has 16 fraction bits, like the product of IR and the quotient it is added
    // to, so 160 pixels is 160 << 16.
    c(GTE_OFX, 160u << 16);
    c(GTE_OFY, 120u << 16);
    c(GTE_H, 1000);
    c(GTE_DQA, (u32)-256);
    c(GTE_DQB, 0x1400000);
    d(GTE_VXY0, xy(100, 50));
    d(GTE_VZ0, 1000);
    // A marker in the depth FIFO: the command pushes its own depth into SZ3, and 77 must move down
    // to SZ2.
    d(GTE_SZ3, 77);
    gte_execute(&cpu, GTE_OP_RTPS | SF);
    EXPECT_EQ(mac(1), 100);
    EXPECT_EQ(mac(2), 50);
    EXPECT_EQ(mac(3), 1000);
    EXPECT_EQ(ir(1), 100);
    EXPECT_EQ(ir(3), 1000);
    EXPECT_EQ(rd(GTE_SZ2), 77u);
    EXPECT_EQ(rd(GTE_SZ3), 1000u);
    EXPECT_EQ(rd(GTE_SXY2), xy(260, 170));  // 100 * 1.0 + 160, 50 * 1.0 + 120
    EXPECT_EQ(rd(GTE_SXYP), xy(260, 170));
    EXPECT_EQ(mac(0), 0x400000);            // 0x10000 * -256 + 0x1400000
    EXPECT_EQ(ir(0), 0x400);
    EXPECT_EQ(flag(), 0u);
}

TEST_F(GteCmd, DivideTakesHUnsignedThoughItReadsBackSignExtended) {
    identity_rotation();
    // VZ0 is signed and stops at 0x7FFF, so the depth of 0x8000 has to come from the translation.
    // With H = 65535 this is just inside the limit, as 2 * 0x8000 is 65536.
    c(GTE_TRZ, 0x8000);  // SZ3 = 0x8000
    c(GTE_H, 0xFFFF);
    d(GTE_VXY0, xy(100, 0));
    d(GTE_VZ0, 0);
    gte_execute(&cpu, GTE_OP_RTPS | SF);
    EXPECT_EQ(gte_read_ctrl(&cpu, GTE_H), 0xFFFFFFFFu);
    EXPECT_EQ(rd(GTE_SZ3), 0x8000u);
    EXPECT_EQ(rd(GTE_SXY2), xy(199, 0));  // 100 * 131070 >> 16: H = 65535 / 32768
    // Only the divide bit is tested, because a depth of 0x8000 is also one above what IR3 can hold
    // and sets a bit of its own.
    EXPECT_EQ(flag() & GTE_FLAG_DIV_OVF, 0u);
}

TEST_F(GteCmd, RtpsUsesTheDividedDistanceAndTranslation) {
    identity_rotation();
    c(GTE_TRX, 10);
    c(GTE_TRZ, 100);
    c(GTE_H, 200);
    d(GTE_VXY0, xy(290, -150));
    d(GTE_VZ0, 200);
    gte_execute(&cpu, GTE_OP_RTPS | SF);
    // SZ3 = 300, n = 43691: SX = (300 * 43691) >> 16 = 200, SY = (-150 * 43691) >> 16 = -101.
    EXPECT_EQ(rd(GTE_SZ3), 300u);
    // The final shift rounds down, not toward zero: -150 * 43691 is slightly below -100 * 65536
    // and so becomes -101, while the positive product, slightly above 200 * 65536, becomes 200.
    EXPECT_EQ(rd(GTE_SXY2), xy(200, -101));
    EXPECT_EQ(mac(0), 0);
    EXPECT_EQ(ir(0), 0);
}

TEST_F(GteCmd, RtpsDivideOverflowAndScreenSaturation) {
    identity_rotation();
    c(GTE_H, 1000);
    d(GTE_VXY0, xy(0x7000, -0x7000));
    // A zero depth makes the quotient 0x1FFFF, so 0x7000 is nearly doubled to about 57343 and far
    // exceeds the screen range of -0x400 to 0x3FF. The coordinates themselves fit in 16 bits,
    // which is why no IR bit is expected.
    d(GTE_VZ0, 0);  // SZ3 = 0
    gte_execute(&cpu, GTE_OP_RTPS | SF);
    EXPECT_EQ(rd(GTE_SZ3), 0u);
    EXPECT_EQ(rd(GTE_SXY2), xy(0x3FF, -0x400));
    EXPECT_EQ(flag(), GTE_FLAG_ERROR | GTE_FLAG_DIV_OVF | GTE_FLAG_SX2_SAT | GTE_FLAG_SY2_SAT);
}

TEST_F(GteCmd, RtpsWithLmClampsIr3WithoutFlagUnlessDepthLeaves16Bits) {
    identity_rotation();
    c(GTE_H, 100);
    d(GTE_VZ0, (u32)-100);
    gte_execute(&cpu, GTE_OP_RTPS | SF | LM);
    EXPECT_EQ(mac(3), -100);
    EXPECT_EQ(ir(3), 0);
    EXPECT_EQ(rd(GTE_SZ3), 0u);
    // The IR3 bit looks at the depth before lm is applied, and -100 fits in 16 bits, so clamping
    // IR3 to 0 goes unreported. SZ3 cannot hold a negative depth, so it saturates to 0, and the
    // divide by that 0 overflows.
    EXPECT_EQ(flag(), GTE_FLAG_ERROR | GTE_FLAG_SZ3_OTZ_SAT | GTE_FLAG_DIV_OVF);

    // VZ0 alone reaches only -0x8000, which is still in range, so the translation has to push the
    // depth past the limit.
    c(GTE_TRZ, (u32)-0x10000);
    d(GTE_VZ0, (u32)-0x8000);  // raw3 >> 12 = -0x18000
    gte_execute(&cpu, GTE_OP_RTPS | SF | LM);
    EXPECT_EQ(ir(3), 0);
    EXPECT_TRUE(flag() & GTE_FLAG_IR3_SAT);

    // IR3 clamps at the top without a flag while the depth fits in 16 bits.
    c(GTE_TRZ, 0);
    d(GTE_VZ0, 0x100);
    gte_execute(&cpu, GTE_OP_RTPS);  // sf clear: MAC3 = 0x100000, depth 0x100
    EXPECT_EQ(mac(3), 0x100000);
    EXPECT_EQ(ir(3), 0x7FFF);
    EXPECT_FALSE(flag() & GTE_FLAG_IR3_SAT);
    EXPECT_EQ(rd(GTE_SZ3), 0x100u);
}

TEST_F(GteCmd, RtpsDepthCueSaturation) {
    identity_rotation();
    c(GTE_H, 1000);
    d(GTE_VZ0, 1000);  // n = 0x10000
    c(GTE_DQA, 0x7FFF);
    c(GTE_DQB, 0x7FFFFFFF);
    gte_execute(&cpu, GTE_OP_RTPS | SF);
    EXPECT_EQ(rd(GTE_MAC0), 0x7FFFFFFFu + 0x7FFF0000u);  // low 32 bits of the sum
    // IR0 must come from the full sum, 0xFFFEFFFF. Taken from the 32-bit MAC0, the same bits would
    // be negative and IR0 would end as 0.
    EXPECT_EQ(ir(0), 0x1000);
    EXPECT_EQ(flag(), GTE_FLAG_ERROR | GTE_FLAG_MAC0_POS | GTE_FLAG_IR0_SAT);

    c(GTE_DQA, 0x8000);
    c(GTE_DQB, 0x80000000u);
    gte_execute(&cpu, GTE_OP_RTPS | SF);
    // -0x8000 * 0x10000 - 0x80000000 is -2^32, whose low 32 bits are 0. IR0 would be 0 either way,
    // but its saturation bit appears only when the full negative sum is used.
    EXPECT_EQ(ir(0), 0);
    EXPECT_EQ(flag(), GTE_FLAG_ERROR | GTE_FLAG_MAC0_NEG | GTE_FLAG_IR0_SAT);
}

TEST_F(GteCmd, RtptProjectsThreeVerticesAndAccumulatesFlags) {
    identity_rotation();
    c(GTE_H, 1000);
    // DQA stays 0, so the depth cue is DQB alone: MAC0 = 0x2000 and IR0 = 0x2000 >> 12 = 2.
    c(GTE_DQB, 0x2000);
    d(GTE_VXY0, xy(10, 20));
    d(GTE_VZ0, 0);  // divide overflow on V0 only
    d(GTE_VXY1, xy(30, 40));
    d(GTE_VZ1, 1000);
    d(GTE_VXY2, xy(-5, 7));
    d(GTE_VZ2, 800);  // n = 1.25
    // Three depths are pushed, so the old SZ3 must travel all the way to SZ0.
    d(GTE_SZ3, 1234);
    gte_execute(&cpu, GTE_OP_RTPT | SF);
    EXPECT_EQ(rd(GTE_SZ0), 1234u);
    EXPECT_EQ(rd(GTE_SZ1), 0u);
    EXPECT_EQ(rd(GTE_SZ2), 1000u);
    EXPECT_EQ(rd(GTE_SZ3), 800u);
    EXPECT_EQ(rd(GTE_SXY0), xy(19, 39));  // 10 * 0x1FFFF >> 16, 20 * 0x1FFFF >> 16
    EXPECT_EQ(rd(GTE_SXY1), xy(30, 40));
    EXPECT_EQ(rd(GTE_SXY2), xy(-7, 8));  // -5 * 1.25 and 7 * 1.25, rounded down
    EXPECT_EQ(mac(0), 0x2000) << "MAC0 from V2 alone";
    EXPECT_EQ(ir(0), 2);
    EXPECT_EQ(flag(), GTE_FLAG_ERROR | GTE_FLAG_DIV_OVF) << "V0's overflow survives V1 and V2";
}

TEST_F(GteCmd, PerspectiveTransformSetsNoMacOverflowBits) {
    identity_rotation();
    c(GTE_TRX, 0x7FFFFFFF);
    c(GTE_H, 1000);
    d(GTE_VZ0, 1000);
    gte_execute(&cpu, GTE_OP_RTPS);  // sf clear: the sum is far beyond 2^35
    // 0x7FFFFFFF << 12 keeps 0xFFFFF000 in its low 32 bits. IR1 is taken from that wrapped word,
    // -4096, and needs no clamp. MVMVA given the same translation does report MAC1 overflow, so
    // the two paths cannot share one check.
    EXPECT_EQ(rd(GTE_MAC1), 0xFFFFF000u);
    EXPECT_EQ(ir(1), -4096);
    EXPECT_EQ(flag() & (GTE_FLAG_MAC1_POS | GTE_FLAG_MAC1_NEG), 0u);
}

// ---- Winding and average depth ----

TEST_F(GteCmd, NclipWindingValue) {
    // MAC0 is the cross product of two edges, twice the signed area: legs of 10 and 10 give 100,
    // swapping two vertices negates it, and points on a line give 0. The extreme triangles give
    // plus and minus 65535 * 65535, which no longer fit in 32 signed bits, so MAC0 keeps the low
    // word and FLAG records the direction.
    struct {
        int x0, y0, x1, y1, x2, y2;
        u32 mac0, flag;
    } cases[] = {
        {0, 0, 10, 0, 0, 10, 100, 0},
        {0, 0, 0, 10, 10, 0, (u32)-100, 0},
        {5, 5, 6, 6, 7, 7, 0, 0},
        {-32768, -32768, 32767, -32768, -32768, 32767, 0xFFFE0001u, GTE_FLAG_ERROR | GTE_FLAG_MAC0_POS},
        {-32768, -32768, -32768, 32767, 32767, -32768, 0x0001FFFFu, GTE_FLAG_ERROR | GTE_FLAG_MAC0_NEG},
    };
    for (const auto& k : cases) {
        d(GTE_SXY0, xy(k.x0, k.y0));
        d(GTE_SXY1, xy(k.x1, k.y1));
        d(GTE_SXY2, xy(k.x2, k.y2));
        gte_execute(&cpu, GTE_OP_NCLIP);
        EXPECT_EQ(rd(GTE_MAC0), k.mac0);
        EXPECT_EQ(flag(), k.flag);
    }
}

TEST_F(GteCmd, AverageZ) {
    // AVSZ3 must ignore SZ0, hence the odd 999: 0x155 * 3600 = 1227600, and >> 12 gives 299. In
    // the last row the sum is 0x1FFFA0004. OTZ saturates to 0xFFFF from that full value, where the
    // 32-bit MAC0 would look negative and give 0.
    struct {
        u32 cmd;
        int zsf;
        u32 sz0, sz1, sz2, sz3;
        u32 mac0, otz, flag;
    } cases[] = {
        {GTE_OP_AVSZ3, 0x155, 999, 1200, 1200, 1200, 1227600, 299, 0},
        {GTE_OP_AVSZ4, 0x100, 1000, 2000, 3000, 4000, 2560000, 625, 0},
        {GTE_OP_AVSZ3, -1, 0, 100, 100, 100, (u32)-300, 0, GTE_FLAG_ERROR | GTE_FLAG_SZ3_OTZ_SAT},
        {GTE_OP_AVSZ4, 0x7FFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFA0004u, 0xFFFF,
         GTE_FLAG_ERROR | GTE_FLAG_MAC0_POS | GTE_FLAG_SZ3_OTZ_SAT},
    };
    for (const auto& k : cases) {
        // Both scale factors get the same value, so the row works whichever of the two commands it
        // names.
        c(GTE_ZSF3, (u32)k.zsf);
        c(GTE_ZSF4, (u32)k.zsf);
        d(GTE_SZ0, k.sz0);
        d(GTE_SZ1, k.sz1);
        d(GTE_SZ2, k.sz2);
        d(GTE_SZ3, k.sz3);
        gte_execute(&cpu, k.cmd);
        EXPECT_EQ(rd(GTE_MAC0), k.mac0);
        EXPECT_EQ(rd(GTE_OTZ), k.otz);
        EXPECT_EQ(flag(), k.flag);
    }
}

// ---- Vector arithmetic ----

TEST_F(GteCmd, OuterProductWithLowerBound) {
    // The command reads only the diagonal of the rotation matrix, as the vector D, so the identity
    // makes D = (1, 1, 1) and each result a plain difference of two IR values.
    identity_rotation();
    ir123(100, 300, 600);
    gte_execute(&cpu, GTE_OP_OP | SF | LM);
    EXPECT_EQ(mac(1), 300);   // IR3 - IR2
    EXPECT_EQ(mac(2), -500);  // IR1 - IR3
    EXPECT_EQ(mac(3), 200);   // IR2 - IR1
    EXPECT_EQ(ir(2), 0);
    EXPECT_EQ(flag(), GTE_FLAG_ERROR | GTE_FLAG_IR2_SAT);
    // The first run replaced the inputs with (300, 0, 200), so they are loaded again.
    ir123(100, 300, 600);
    gte_execute(&cpu, GTE_OP_OP);  // sf clear: products unshifted
    EXPECT_EQ(mac(1), 300 * 4096);
    EXPECT_EQ(ir(1), 0x7FFF);
    EXPECT_EQ(ir(2), -0x8000);
    EXPECT_EQ(flag(), GTE_FLAG_ERROR | GTE_FLAG_IR1_SAT | GTE_FLAG_IR2_SAT | GTE_FLAG_IR3_SAT);
}

TEST_F(GteCmd, SquareSaturatesAtTheTop) {
    ir123(0x1000, -0x1000, 0x4000);
    gte_execute(&cpu, GTE_OP_SQR | SF);
    EXPECT_EQ(mac(1), 0x1000);
    EXPECT_EQ(mac(2), 0x1000);
    EXPECT_EQ(mac(3), 0x10000);
    EXPECT_EQ(ir(3), 0x7FFF);
    EXPECT_EQ(flag(), GTE_FLAG_IR3_SAT) << "IR3 saturation is not in the summary";
    // 181 * 181 = 32761 is the largest square that fits in IR, so IR3 passes unclamped with its
    // sign gone, while 200 * 200 = 40000 saturates. The IR3 bit of the first run must not linger
    // in FLAG.
    ir123(200, 3, -181);
    gte_execute(&cpu, GTE_OP_SQR);
    EXPECT_EQ(mac(1), 40000);
    EXPECT_EQ(ir(1), 0x7FFF);
    EXPECT_EQ(ir(2), 9);
    EXPECT_EQ(ir(3), 32761);
    EXPECT_EQ(flag(), GTE_FLAG_ERROR | GTE_FLAG_IR1_SAT);
}

// The first four macro arguments are sf, matrix, vector and translation. The matrix is 0 for
// rotation, 1 for light and 3 for zero; the vector is 1 for V1 and 3 for IR; the translation is 0
// for TR, 1 for background, 2 for far colour and 3 for none.
TEST_F(GteCmd, MvmvaSelectsMatrixVectorAndTranslation) {
    identity_rotation();
    c(GTE_TRX, 1);
    c(GTE_TRY, 2);
    c(GTE_TRZ, 3);
    c(GTE_RFC, 5);
    c(GTE_GFC, 6);
    c(GTE_BFC, 7);
    c(GTE_RBK, 100);
    identity_light(0x800);
    d(GTE_VXY1, xy(40, 80));
    d(GTE_VZ1, 120);
    ir123(10, 20, 30);

    gte_execute(&cpu, GTE_CMD_MVMVA(1, 0, 3, 2, 0));  // R * IR + FC: far colour is a translation
    EXPECT_EQ(mac(1), 15);
    EXPECT_EQ(mac(2), 26);
    EXPECT_EQ(mac(3), 37);

    gte_execute(&cpu, GTE_CMD_MVMVA(1, 1, 1, 1, 0));  // L * V1 + BK
    // The light diagonal is 0.5, so V1 gives 20, 40 and 60, and the background adds 100 to the
    // first alone.
    EXPECT_EQ(mac(1), 120);
    EXPECT_EQ(mac(2), 40);
    EXPECT_EQ(mac(3), 60);

    gte_execute(&cpu, GTE_CMD_MVMVA(0, 3, 1, 0, 0));  // zero matrix: translation alone
    // Translations are added as value << 12 to match the products, so with sf clear that scale
    // stays in MAC.
    EXPECT_EQ(mac(1), 1 << 12);
    EXPECT_EQ(mac(2), 2 << 12);
    EXPECT_EQ(mac(3), 3 << 12);
    EXPECT_EQ(flag(), 0u);

    gte_execute(&cpu, GTE_CMD_MVMVA(1, 0, 1, 3, 0));  // no translation
    EXPECT_EQ(mac(1), 40);
    EXPECT_EQ(mac(3), 120);
}

TEST_F(GteCmd, MvmvaOverflowBitsUseThe35BitLimitOnTheShiftedSum) {
    c(GTE_TRX, 0x7FFFFFFF);
    c(GTE_TRY, 0x80000000u);
    c(GTE_TRZ, 0x7FFFFF);  // 0x7FFFFF << 12 = 2^35 - 4096: inside
    gte_execute(&cpu, GTE_CMD_MVMVA(0, 3, 0, 0, 0));
    EXPECT_EQ(rd(GTE_MAC1), 0xFFFFF000u);
    EXPECT_EQ(ir(1), -4096);
    EXPECT_EQ(rd(GTE_MAC2), 0u);
    EXPECT_EQ(rd(GTE_MAC3), 0xFFFFF000u);
    // IR1 to IR3 are taken from the wrapped 32-bit words (-4096, 0, -4096), which all fit, so only
    // the two MAC bits and the summary are set.
    EXPECT_EQ(flag(), GTE_FLAG_ERROR | GTE_FLAG_MAC1_POS | GTE_FLAG_MAC2_NEG);

    gte_execute(&cpu, GTE_CMD_MVMVA(1, 3, 0, 0, 0));  // shifted back: no overflow
    EXPECT_EQ(mac(1), 0x7FFFFFFF);
    EXPECT_EQ(mac(2), (i32)0x80000000);
    EXPECT_EQ(flag(), GTE_FLAG_ERROR | GTE_FLAG_IR1_SAT | GTE_FLAG_IR2_SAT | GTE_FLAG_IR3_SAT);
}

// ---- Colour commands ----

TEST_F(GteCmd, ColourFromMacSaturatesBytesWithoutTheSummaryBit) {
    // Colour bytes are MAC >> 4 clamped to 0..255: 4096 gives 256 and is cut to 255, -1 stays -1
    // and becomes 0, and 16 gives 1. The top byte is copied from RGBC.
    d(GTE_RGBC, rgbc(0, 0, 0, 0x2C));
    d(GTE_MAC1, 4096);
    d(GTE_MAC2, (u32)-1);
    d(GTE_MAC3, 16);
    d(GTE_IR0, 0);
    d(GTE_RGB1, 0x11111111);
    d(GTE_RGB2, 0x22222222);
    gte_execute(&cpu, GTE_OP_GPL);  // MACi + IRi * 0, then colour from MAC
    EXPECT_EQ(rd(GTE_RGB2), rgbc(255, 0, 1, 0x2C));
    EXPECT_EQ(rd(GTE_RGB1), 0x22222222u);
    EXPECT_EQ(rd(GTE_RGB0), 0x11111111u);
    EXPECT_EQ(ir(1), 4096);
    EXPECT_EQ(ir(2), -1);
    EXPECT_EQ(flag(), GTE_FLAG_R_SAT | GTE_FLAG_G_SAT);
}

TEST_F(GteCmd, GeneralPurposeInterpolation) {
    ir123(0x800, -0x400, 0x7FFF);
    d(GTE_IR0, 0x800);
    d(GTE_RGBC, rgbc(1, 2, 3, 4));
    gte_execute(&cpu, GTE_OP_GPF | SF | LM);
    EXPECT_EQ(mac(1), 0x400);
    // lm changes only IR2 and not MAC2. The green byte is made from MAC2, so it saturates on its
    // own account and sets its own bit.
    EXPECT_EQ(mac(2), -0x200);
    EXPECT_EQ(mac(3), 0x3FFF);
    EXPECT_EQ(ir(2), 0);
    EXPECT_EQ(rd(GTE_RGB2), rgbc(0x40, 0, 0xFF, 4));
    EXPECT_EQ(flag(), GTE_FLAG_ERROR | GTE_FLAG_IR2_SAT | GTE_FLAG_G_SAT | GTE_FLAG_B_SAT);

    // GPL adds to whatever MAC holds, so all three accumulators are loaded first. 0x1000 * 0.5 is
    // 0x800, which gives 0x100 + 0x800 = 0x900.
    d(GTE_MAC1, 0x100);
    d(GTE_MAC2, 0x200);
    d(GTE_MAC3, 0x300);
    ir123(0x1000, 0x1000, -0x1000);
    gte_execute(&cpu, GTE_OP_GPL | SF);  // MAC + IR * IR0 (0.5)
    EXPECT_EQ(mac(1), 0x900);
    EXPECT_EQ(mac(2), 0xA00);
    EXPECT_EQ(mac(3), -0x500);
}

TEST_F(GteCmd, DepthCueCommands) {
    c(GTE_RFC, 0x1000);
    d(GTE_IR0, 0x800);
    d(GTE_RGBC, rgbc(0x80, 0x40, 0x20, 0x7E));
    gte_execute(&cpu, GTE_OP_DPCS | SF);
    // IR = colour << 4, then halfway to the far colour (0x1000, 0, 0).
    EXPECT_EQ(mac(1), 0xC00);
    EXPECT_EQ(mac(2), 0x200);
    EXPECT_EQ(mac(3), 0x100);
    EXPECT_EQ(rd(GTE_RGB2), rgbc(0xC0, 0x20, 0x10, 0x7E));
    EXPECT_EQ(flag(), 0u);

    ir123(0x400, 0x400, 0x400);
    gte_execute(&cpu, GTE_OP_INTPL | SF);
    EXPECT_EQ(mac(1), 0xA00);
    EXPECT_EQ(mac(2), 0x200);
    EXPECT_EQ(rd(GTE_RGB2), rgbc(0xA0, 0x20, 0x20, 0x7E));

    // The far-colour difference is clamped to 16 bits before it is scaled.
    c(GTE_GFC, 0x100000);
    ir123(0, 0, 0);
    gte_execute(&cpu, GTE_OP_INTPL | SF);
    // The difference 0x100000 is cut to 0x7FFF, and half of that is 0x3FFF. This result fits in
    // IR2, so the IR2 bit in FLAG can only come from the clamp of the difference.
    EXPECT_EQ(mac(2), 0x3FFF);
    EXPECT_EQ(flag(), GTE_FLAG_ERROR | GTE_FLAG_IR2_SAT | GTE_FLAG_G_SAT);
}

TEST_F(GteCmd, FarColourDifferenceWrapsAt32BitsBeforeItSaturates) {
    c(GTE_RFC, 0x80000);   // << 12 = 2^31: wraps to -2^31
    c(GTE_GFC, 0x7FFFF);   // << 12 still fits
    c(GTE_BFC, 0x100000);  // << 12 = 2^32: wraps to 0
    d(GTE_IR0, 0x1000);
    d(GTE_RGBC, rgbc(0, 0, 0, 0x3C));
    gte_execute(&cpu, GTE_OP_DPCS);  // sf clear
    EXPECT_EQ(mac(1), -0x8000000) << "saturated to the opposite limit, -0x8000";
    EXPECT_EQ(mac(2), 0x7FFF000);
    EXPECT_EQ(mac(3), 0);
    EXPECT_EQ(ir(1), -0x8000);
    EXPECT_EQ(ir(2), 0x7FFF);
    EXPECT_EQ(ir(3), 0);
    EXPECT_EQ(rd(GTE_RGB2), rgbc(0, 0xFF, 0, 0x3C));
    EXPECT_EQ(flag(), GTE_FLAG_ERROR | GTE_FLAG_IR1_SAT | GTE_FLAG_IR2_SAT | GTE_FLAG_R_SAT | GTE_FLAG_G_SAT);

    // With sf set the shifted difference fits in 32 bits and saturates upward.
    gte_execute(&cpu, GTE_OP_DPCS | SF);
    // DPCS takes its starting colour from RGBC, so the saturated IR values left by the first run
    // do not matter. The differences are now 0x80000, 0x7FFFF and 0x100000, and all clamp to
    // 0x7FFF.
    EXPECT_EQ(mac(1), 0x7FFF);
    EXPECT_EQ(mac(3), 0x7FFF);
    EXPECT_EQ(rd(GTE_RGB2), rgbc(0xFF, 0xFF, 0xFF, 0x3C));
}

// Every command with a depth-cue step wraps the same way: IR1-IR3 and the
// light inputs are all 0 here, so the red far colour 0x80100 makes
// (FC - IR) << 12 leave 32 bits and turn negative.
TEST_F(GteCmd, EveryDepthCueCommandWrapsTheFarColourDifference) {
    for (u32 op : {GTE_OP_DPCS, GTE_OP_INTPL, GTE_OP_DPCT, GTE_OP_DPCL, GTE_OP_NCDS, GTE_OP_NCDT, GTE_OP_CDP}) {
        CPUState fresh{};
        cpu = fresh;
        c(GTE_RFC, 0x80100);
        d(GTE_IR0, 0x1000);
        // DPCS turns this colour into IR = 0x10 << 4 = 0x100, which leaves a difference of exactly
        // 0x80000, the smallest that wraps. That is why the far colour is 0x80100: with 0x80000,
        // DPCS alone would stay in range.
        d(GTE_RGBC, rgbc(0x10, 0x10, 0x10, 0));
        gte_execute(&cpu, op);
        EXPECT_LT(mac(1), 0) << "opcode " << op;
        EXPECT_EQ(rd(GTE_RGB2) & 0xFF, 0u) << "opcode " << op;
        EXPECT_EQ(flag() & (GTE_FLAG_IR1_SAT | GTE_FLAG_R_SAT), GTE_FLAG_IR1_SAT | GTE_FLAG_R_SAT)
            << "opcode " << op;
    }
}

// Each of the three steps reads RGB0 and pushes its result at the other end, so after three pushes
// the entries are back in their old places, now with the code byte of RGBC.
TEST_F(GteCmd, DpctWorksThroughTheColourFifo) {
    d(GTE_IR0, 0);
    d(GTE_RGBC, rgbc(0, 0, 0, 0x55));
    d(GTE_RGB0, rgbc(1, 2, 3, 0));
    d(GTE_RGB1, rgbc(4, 5, 6, 0));
    d(GTE_RGB2, rgbc(7, 8, 9, 0));
    gte_execute(&cpu, GTE_OP_DPCT | SF);  // IR0 = 0: each entry passes through
    EXPECT_EQ(rd(GTE_RGB0), rgbc(1, 2, 3, 0x55));
    EXPECT_EQ(rd(GTE_RGB1), rgbc(4, 5, 6, 0x55));
    EXPECT_EQ(rd(GTE_RGB2), rgbc(7, 8, 9, 0x55));
    EXPECT_EQ(ir(1), 7 << 4);
}

// With both matrices at identity and no background, the normal (0x800, 0x400, 0x200) arrives
// unchanged as the light colour, and each test can change one input and see its effect alone. The
// base SetUp must still run, as it sets the display aspect.
struct LightRig : GteCmd {
    void SetUp() override {
        GteCmd::SetUp();
        identity_light();
        identity_color();
        d(GTE_VXY0, xy(0x800, 0x400));
        d(GTE_VZ0, 0x200);
        d(GTE_RGBC, rgbc(0x80, 0x80, 0x80, 0x20));
    }
};

TEST_F(LightRig, NormalColourCommands) {
    gte_execute(&cpu, GTE_OP_NCS | SF);
    EXPECT_EQ(rd(GTE_RGB2), rgbc(0x80, 0x40, 0x20, 0x20));  // MAC >> 4
    EXPECT_EQ(ir(1), 0x800);

    c(GTE_RBK, 0x100);
    gte_execute(&cpu, GTE_OP_NCCS | SF);
    // Light (0x900, 0x400, 0x200) times colour 0x80 / 256.
    EXPECT_EQ(mac(1), 0x480);
    EXPECT_EQ(ir(1), 0x480);
    EXPECT_EQ(rd(GTE_RGB2), rgbc(0x48, 0x20, 0x10, 0x20));

    // CC skips the light matrix and starts from IR: 0x200 plus the red background 0x100 is 0x300,
    // and half of that is 0x180.
    ir123(0x200, 0x200, 0x200);
    gte_execute(&cpu, GTE_OP_CC | SF);
    EXPECT_EQ(mac(1), 0x180);
    EXPECT_EQ(mac(2), 0x100);
    EXPECT_EQ(flag(), 0u);
}

TEST_F(LightRig, NcdsDepthCuesBeforeTheColourMultiply) {
    c(GTE_RFC, 0x1000);
    c(GTE_GFC, 0x1000);
    c(GTE_BFC, 0x1000);
    d(GTE_IR0, 0x800);
    // The order shows in the numbers: 0x800 halfway to 0x1000 is 0xC00, and halved it is 0x600.
    // Multiplying first would give 0x400 and then 0xA00.
    gte_execute(&cpu, GTE_OP_NCDS | SF);
    // Light (0x800, 0x400, 0x200) halfway to 0x1000, then times 0x80 / 256.
    EXPECT_EQ(mac(1), 0x600);
    EXPECT_EQ(mac(2), 0x500);
    EXPECT_EQ(mac(3), 0x480);
    EXPECT_EQ(rd(GTE_RGB2), rgbc(0x60, 0x50, 0x48, 0x20));
    EXPECT_EQ(flag(), 0u);

    ir123(0x800, 0x400, 0x200);
    gte_execute(&cpu, GTE_OP_CDP | SF);
    EXPECT_EQ(rd(GTE_RGB2), rgbc(0x60, 0x50, 0x48, 0x20));
}

TEST_F(LightRig, NcdsWithSfClearStillShiftsTheLightSteps) {
    // The normal is tiny because the unshifted step multiplies it by 4096: 4 becomes 16384, while
    // 8 would already saturate IR. The colour 0x10 / 256 then brings 16384 to 1024.
    d(GTE_VXY0, xy(4, 2));
    d(GTE_VZ0, 1);
    d(GTE_RGBC, rgbc(0x10, 0x10, 0x10, 0x30));
    d(GTE_IR0, 0);
    gte_execute(&cpu, GTE_OP_NCDS);
    // Light steps give (4, 2, 1); only the depth cue runs unshifted (x 4096).
    EXPECT_EQ(mac(1), 1024);
    EXPECT_EQ(mac(2), 512);
    EXPECT_EQ(mac(3), 256);
    EXPECT_EQ(rd(GTE_RGB2), rgbc(64, 32, 16, 0x30));
    EXPECT_EQ(flag(), 0u);
}

TEST_F(LightRig, DpclKeepsTheColourProductAsIrBeforeDepthCueing) {
    d(GTE_RGBC, rgbc(0x80, 0x40, 0x20, 0x01));
    ir123(0x1000, 0x1000, 0x1000);
    c(GTE_RFC, 0x800);
    c(GTE_GFC, 0x800);
    c(GTE_BFC, 0x800);
    d(GTE_IR0, 0x800);
    gte_execute(&cpu, GTE_OP_DPCL | SF);
    // Products (0x800, 0x400, 0x200), halfway to 0x800.
    EXPECT_EQ(mac(1), 0x800);
    EXPECT_EQ(mac(2), 0x600);
    EXPECT_EQ(mac(3), 0x500);
    EXPECT_EQ(rd(GTE_RGB2), rgbc(0x80, 0x60, 0x50, 0x01));
}

TEST_F(LightRig, TripleCommandsRunEachVertexInTurn) {
    d(GTE_VXY1, xy(0x100, 0x200));
    d(GTE_VZ1, 0x300);
    d(GTE_VXY2, xy(-0x100, 0x10000 - 1));
    d(GTE_VZ2, 0x7FFF);
    gte_execute(&cpu, GTE_OP_NCT | SF | LM);
    EXPECT_EQ(rd(GTE_RGB0), rgbc(0x80, 0x40, 0x20, 0x20));
    EXPECT_EQ(rd(GTE_RGB1), rgbc(0x10, 0x20, 0x30, 0x20));
    EXPECT_EQ(rd(GTE_RGB2), rgbc(0, 0, 0xFF, 0x20));
    // The last vertex is (-0x100, -1, 0x7FFF). lm clamps the two negatives to 0 and sets their
    // bits, and 0x7FFF >> 4 exceeds a byte, so blue saturates.
    EXPECT_EQ(flag(), GTE_FLAG_ERROR | GTE_FLAG_IR1_SAT | GTE_FLAG_IR2_SAT | GTE_FLAG_B_SAT);

    gte_execute(&cpu, GTE_OP_NCCT | SF);
    EXPECT_EQ(rd(GTE_RGB0), rgbc(0x40, 0x20, 0x10, 0x20));
    EXPECT_EQ(rd(GTE_RGB1), rgbc(0x08, 0x10, 0x18, 0x20));

    gte_execute(&cpu, GTE_OP_NCDT | SF);  // IR0 = 0: no depth cue
    EXPECT_EQ(rd(GTE_RGB0), rgbc(0x40, 0x20, 0x10, 0x20));
    EXPECT_EQ(rd(GTE_RGB1), rgbc(0x08, 0x10, 0x18, 0x20));
}

// ---- Unknown commands ----

std::string read_file(const std::filesystem::path& p) {
    // A missing file yields an empty string and not an error, so the caller's search finds nothing
    // and its expectation fails.
    std::ifstream f(p);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

TEST(GteUnknownCommand, StopsNamingTheCommandWord) {
    // The crash report is looked for in the current directory, so the test moves into one of its
    // own. The process id in the name keeps parallel runs apart.
    const auto dir = std::filesystem::temp_directory_path() / ("gte_unknown_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    for (u32 word : {0x00080000u, 0x0000001Au, 0x01F8003Bu}) {
        CPUState cpu{};
        cpu.gte_data[GTE_MAC1] = 0x1234;
        // The command ends the process, so GoogleTest runs it in a child. The report file is what
        // carries its message back to this process.
        EXPECT_EXIT(gte_execute(&cpu, word), ::testing::ExitedWithCode(1), "");
        char expect[64];
        std::snprintf(expect, sizeof expect, "GTE unknown command 0x%02X (word 0x%08X)", word & 0x3F, word);
        EXPECT_NE(read_file(dir / "psx_crash.txt").find(expect), std::string::npos) << expect;
    }
    // The directory is process-wide state, so it is restored for later tests, and before the
    // folder under it is deleted.
    std::filesystem::current_path(old);
    std::filesystem::remove_all(dir);
}

TEST(GteUnknownCommand, EveryOtherOpcodeIsACommand) {
    int known = 0;
    for (u32 op = 0; op < 64; ++op) {
        // gte_run_command reports an unknown opcode by its return value and does not exit, so the
        // loop can try all 64. A fresh state each time keeps one command's results out of the
        // next.
        GTEState g{};
        known += gte_run_command(g, op) ? 1 : 0;
    }
    EXPECT_EQ(known, 22);
}

}  // namespace

namespace {

// gte_execute writes back only what a command can change; the result must be
// the full canonical write-back of the working copy, for every command.
TEST(GteWriteBack, ExecuteMatchesTheFullCanonicalCopyOut) {
    // The fixed seed makes every run produce the same inputs, so a failure can be repeated.
    u32 seed = 0x12345678;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed;
    };
    const u32 ops[] = {GTE_OP_RTPS, GTE_OP_NCLIP, GTE_OP_OP,   GTE_OP_DPCS, GTE_OP_INTPL, GTE_OP_MVMVA,
                       GTE_OP_NCDS, GTE_OP_CDP,   GTE_OP_NCDT, GTE_OP_NCCS, GTE_OP_CC,    GTE_OP_NCS,
                       GTE_OP_NCT,  GTE_OP_SQR,   GTE_OP_DPCL, GTE_OP_DPCT, GTE_OP_AVSZ3, GTE_OP_AVSZ4,
                       GTE_OP_RTPT, GTE_OP_GPF,   GTE_OP_GPL,  GTE_OP_NCCT};
    for (int round = 0; round < 8; ++round) {
        for (u32 op : ops) {
            CPUState a{};
            for (int i = 0; i < 32; ++i) {
                // A random shift of 0 to 15 varies the magnitude, so both saturating and ordinary
                // values turn up, and most words are not in canonical form.
                a.gte_data[i] = next() >> (next() & 15);
                a.gte_ctrl[i] = next() >> (next() & 15);
            }
            // Random bits 10 to 20 vary the command's options, while the opcode in the low six
            // bits stays as chosen.
            const u32 cmd = op | (next() & 0x1FFC00u);
            // Copied before the command runs, so both paths start from the same uncanonical words.
            CPUState b = a;
            gte_execute(&a, cmd);
            GTEState g;
            gte_load_state(&b, g);
            ASSERT_TRUE(gte_run_command(g, cmd));
            gte_store_state(&b, g);
            for (int i = 0; i < 32; ++i) {
                EXPECT_EQ(a.gte_data[i], b.gte_data[i]) << "op " << op << " data " << i;
                EXPECT_EQ(a.gte_ctrl[i], b.gte_ctrl[i]) << "op " << op << " ctrl " << i;
            }
        }
    }
}

}  // namespace
