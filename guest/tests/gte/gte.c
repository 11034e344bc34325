/* GTE: register rules as the console has them, and a few commands whose
 * results follow from the console's formulas: RTPS through an identity
 * rotation, NCLIP, SQR and the leading-zero counter. */
#include "testlib.h"

/* The register number is pasted into the instruction text, so r must be a literal number. The nop
   keeps the next instruction clear of the move's delay. */
#define CTC2(v, r) __asm__ volatile("ctc2 %0, $" #r "\n\tnop" ::"r"(v))
#define MTC2(v, r) __asm__ volatile("mtc2 %0, $" #r "\n\tnop" ::"r"(v))
#define MFC2(r)                                                              \
    ({                                                                       \
        unsigned int v_;                                                     \
        __asm__ volatile("mfc2 %0, $" #r "\n\tnop" : "=r"(v_));              \
        v_;                                                                  \
    })
#define CFC2(r)                                                              \
    ({                                                                       \
        unsigned int v_;                                                     \
        __asm__ volatile("cfc2 %0, $" #r "\n\tnop" : "=r"(v_));              \
        v_;                                                                  \
    })
/* The leading nops give earlier register writes time to arrive before the command reads them. */
#define COP2(op) __asm__ volatile("nop\n\tnop\n\tcop2 " #op "\n\tnop\n\tnop")

static unsigned int get_sr(void) {
    unsigned int v;
    __asm__ volatile("mfc0 %0, $12\n\tnop" : "=r"(v));
    return v;
}
static void set_sr(unsigned int v) { __asm__ volatile("mtc0 %0, $12\n\tnop" ::"r"(v)); }

/* Accepts a difference of one either way. Adding to both sides instead of subtracting avoids
   unsigned wrap when a value is 0. */
static int near(unsigned int got, unsigned int want) { return got + 1u >= want && got <= want + 1u; }

static void check_registers(void) {
    MTC2(0x00F00000u, 30);
    t_eq("LZCR counts leading zeros", MFC2(31), 8);
    MTC2(0xFF000000u, 30);
    t_eq("LZCR counts leading ones", MFC2(31), 8);
    MTC2(0x00008001u, 9); /* IR1 is signed 16-bit */
    t_eq("IR1 sign-extends", MFC2(9), 0xFFFF8001u);
    CTC2(0x12345678u, 5);
    t_eq("TRX keeps 32 bits", CFC2(5), 0x12345678u);
    MTC2(0x00008000u, 1);
    t_eq("VZ0 sign-extends", MFC2(1), 0xFFFF8000u);
    MTC2(0x12345678u, 23);
    t_eq("RES1 keeps its word", MFC2(23), 0x12345678u);
    CTC2(0x0000F000u, 26);
    t_eq("H reads back sign-extended", CFC2(26), 0xFFFFF000u);
    /* Bit 18 is one of the error bits that feed bit 31, so it reads back together with the summary
       bit. */
    CTC2(0x00040000u, 31);
    t_eq("FLAG write sets the summary bit", CFC2(31), 0x80040000u);
}

static void check_rtps(void) {
    /* Matrix elements are 16-bit with 12 fraction bits, packed two to a register with the first in
       the low half, so 0x1000 is 1.0. */
    CTC2(0x00001000u, 0); /* R11 = 1.0, R12 = 0 */
    CTC2(0x00000000u, 1); /* R13, R21 */
    CTC2(0x00001000u, 2); /* R22 = 1.0, R23 = 0 */
    CTC2(0x00000000u, 3); /* R31, R32 */
    CTC2(0x00001000u, 4); /* R33 = 1.0 */
    /* The translation must be cleared because check_registers left 0x12345678 in TRX; the same
       goes for VZ0 below, which still holds 0x8000. */
    CTC2(0u, 5);
    CTC2(0u, 6);
    CTC2(1000u, 7);           /* TRZ */
    CTC2(160u << 16, 24);     /* OFX */
    CTC2(120u << 16, 25);     /* OFY */
    CTC2(500u, 26);           /* H */
    /* Zero depth-cue factors keep IR0 at 0, within its range, so the flag check at the end is not
       disturbed. */
    CTC2(0u, 27);
    CTC2(0u, 28);
    MTC2((50u << 16) | 100u, 0); /* V0 = (100, 50, 0) */
    MTC2(0u, 1);
    COP2(0x0180001); /* RTPS, sf = 1 */
    t_eq("RTPS IR1", MFC2(9), 100);
    t_eq("RTPS IR2", MFC2(10), 50);
    t_eq("RTPS IR3", MFC2(11), 1000);
    t_eq("RTPS SZ3", MFC2(19), 1000);
    unsigned int sxy = MFC2(14);
    /* H / SZ = 0.5: x = 160 + 100 / 2, y = 120 + 50 / 2 (the divide may
     * round by one). */
    t_check("RTPS SX2", near(sxy & 0xFFFFu, 210));
    t_check("RTPS SY2", near(sxy >> 16, 145));
    /* A command resets FLAG when it starts, so the value written by check_registers does not
       linger here. */
    t_eq("RTPS flags clear", CFC2(31), 0);
}

static void check_nclip_and_sqr(void) {
    MTC2(0u, 12);                 /* (0, 0) */
    MTC2(10u, 13);                /* (10, 0) */
    /* With these points the cross product reduces to SX1 * (SY2 - SY0) = 10 * 10 = 100; swapping
       two corners would make it negative. */
    MTC2(10u << 16, 14);          /* (0, 10) */
    COP2(0x1400006); /* NCLIP */
    t_eq("NCLIP of a counter-clockwise triangle", MFC2(24), 100);
    MTC2(0x2000u, 9);
    MTC2(0x0100u, 10);
    /* This is -0x800 in 16 bits. Its square, 0x400000, shifted right by 12 gives 0x400, just as
       0x2000 squared gives 0x4000. */
    MTC2(0xFFFFF800u, 11);
    COP2(0x0A80428); /* SQR, sf = 1 */
    t_eq("SQR MAC1", MFC2(25), 0x4000);
    t_eq("SQR MAC2", MFC2(26), 0x10);
    t_eq("SQR MAC3", MFC2(27), 0x400);
}

int main(void) {
    /* Without this bit the first GTE instruction would raise a coprocessor-unusable exception, so
       it comes before every check. */
    set_sr(get_sr() | 0x40000000u); /* coprocessor 2 usable */
    check_registers();
    check_rtps();
    check_nclip_and_sqr();
    t_finish();
}
