/* Load and store timing patterns (loads_asm.S): loads used at once and at
 * distances, back to back, chained, to $zero, in branch, call and return
 * delay slots, next to stores, LWL/LWR and MFC0, through every RAM segment,
 * out to the scratchpad, an I/O register and the BIOS ROM in the middle of
 * a run, and over evicted cache lines. Each routine runs PASSES passes and
 * returns the sum of what it loaded, which is checked against the same sum
 * computed here in C.
 *
 * The point of the program is the cycles: the lockstep test runs it
 * interpreted and translated and compares the final cycle count. To tell
 * which routine went wrong, every routine's length in cycles is printed as a
 * "cycles NAME" line (root counter 0, system clock, low 16 bits): the
 * lockstep runners print the program's text, so running qv_lockstep_interp
 * and qv_lockstep_loads on it and comparing their output names the routine.
 * The I/O routine also leaves its counter readings in RAM.
 *
 * No multiply or divide here: the lockstep compares cycles only for
 * programs free of multiply/divide interlocks. */
#include "testlib.h"

typedef unsigned int u32;

#define PASSES 256u
#define D_WORDS 80u
#define P_WORDS 72u
#define P_OFF (0x140u / 4u)
#define Q_OFF (0x280u / 4u)
#define SCRATCH_BASE 0x1F800000u
#define BIOS_BASE 0xBFC00000u

u32 ld_use_distance(u32* buf, u32 passes);
u32 ld_back_to_back(u32* buf, u32 passes);
u32 ld_chain(u32* buf, u32 passes);
u32 ld_zero(u32* buf, u32 passes);
u32 ld_branch_slots(u32* buf, u32 passes);
u32 ld_call_slots(u32* buf, u32 passes);
u32 ld_stores(u32* buf, u32 passes);
u32 ld_segments(u32* buf, u32 passes);
u32 ld_scratch(u32* buf, u32 passes);
u32 ld_io(u32* buf, u32 passes);
u32 ld_bios(u32* buf, u32 passes);
u32 ld_unaligned(u32* buf, u32 passes);
u32 ld_cop0(u32* buf, u32 passes);
u32 ld_icache_long(u32* buf, u32 passes);
u32 ld_icache_evict(u32* buf, u32 passes);
u32 ld_tight_loops(u32* buf, u32 passes);
extern const u32 ld_call_site1[], ld_call_jalr[], ld_call_site3[];

/* The routines' work area (layout in loads_asm.S), on pages of its own so
 * that its stores are plain RAM stores. */
static u32 buf[512] __attribute__((aligned(4096)));
static u32 s_status_reg;

/* What a load at byte offset off from pass j's words reads. */
static u32 base_of(u32 j) { return (u32)buf + ((j & 63u) << 2); }
static u32 lw_(u32 j, u32 off) { return *(volatile u32*)(base_of(j) + off); }
static u32 lhu_(u32 j, u32 off) { return *(volatile unsigned short*)(base_of(j) + off); }
static u32 lh_(u32 j, u32 off) { return (u32)(int)*(volatile short*)(base_of(j) + off); }
static u32 lbu_(u32 j, u32 off) { return *(volatile unsigned char*)(base_of(j) + off); }
static u32 lb_(u32 j, u32 off) { return (u32)(int)*(volatile signed char*)(base_of(j) + off); }
static u32 d_(u32 i) { return *(volatile u32*)&buf[i]; }

/* LWL and LWR at byte offset off, merged into cur (little-endian). */
static u32 lwl_(u32 cur, u32 j, u32 off) {
    u32 sh = ((off & 3u) + 1u) << 3, w = lw_(j, off & ~3u);
    return sh == 32u ? w : (w << (32u - sh)) | (cur & (0xFFFFFFFFu >> sh));
}
static u32 lwr_(u32 cur, u32 j, u32 off) {
    u32 sh = (off & 3u) << 3, w = lw_(j, off & ~3u);
    return sh == 0u ? w : (w >> sh) | (cur & ~(0xFFFFFFFFu >> sh));
}

static u32 rom_word(u32 j, u32 off) { return *(volatile u32*)(BIOS_BASE + ((j & 63u) << 2) + off); }
static u32 rom_byte(u32 j, u32 off) { return *(volatile unsigned char*)(BIOS_BASE + ((j & 63u) << 2) + off); }

/* Pointer table targets: P[i] -> D[(i + 3) & 63], Q[i] -> P[(i + 5) & 63]. */
static u32 p_target(u32 i) { return (i + 3u) & 63u; }
static u32 q_target(u32 i) { return (i + 5u) & 63u; }

static void init_buf(void) {
    u32 x = 0x2545F491u;
    for (u32 i = 0; i < D_WORDS; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        buf[i] = x;
        PSX_REG32(SCRATCH_BASE + (i << 2)) = x;
    }
    /* Pointers through KSEG0, KSEG1, KUSEG, KSEG0 in turn. */
    static const u32 seg[4] = {0x80000000u, 0xA0000000u, 0x00000000u, 0x80000000u};
    for (u32 i = 0; i < P_WORDS; ++i) {
        buf[P_OFF + i] = seg[i & 3u] | ((u32)&buf[p_target(i)] & 0x1FFFFFFFu);
        buf[Q_OFF + i] = (u32)&buf[P_OFF + q_target(i)];
    }
    __asm__ volatile("mfc0 %0, $12" : "=r"(s_status_reg));
}

/* The sum one pass of each routine adds (see the routine for the order). */
static u32 ref_use_distance(u32 j) {
    return lw_(j, 0) + lw_(j, 4) + lw_(j, 8) + lh_(j, 12) + lbu_(j, 17) + lw_(j, 20) + lhu_(j, 26);
}

static u32 ref_back_to_back(u32 j) {
    return lw_(j, 0) + lh_(j, 4) + lhu_(j, 6) + lb_(j, 8) + lbu_(j, 9) + lbu_(j, 22) + lhu_(j, 26) +
           lw_(j, 36) + lw_(j, 32);
}

static u32 ref_chain(u32 j) {
    j &= 63u;
    u32 s = d_(p_target(j)) + d_(p_target(q_target(j)) + 1u);
    s += *(volatile unsigned short*)((u32)&buf[p_target(j + 1u)] + 2u);
    s += (u32)(int)*(volatile signed char*)((u32)&buf[p_target(j + 2u)] + 3u);
    return s + d_(p_target(j + 3u) + 2u);
}

static u32 ref_zero(u32 j) { return lw_(j, 4) + lhu_(j, 16) + lw_(j, 24) + lw_(j, 36); }

static u32 ref_branch_slots(u32 j) {
    u32 odd = j & 1u, t1 = lw_(j, 0) + odd;
    u32 s = odd ? t1 : t1 + t1;
    s += lb_(j, 9) + lhu_(j, 6) + lbu_(j, 10) + lbu_(j, 10);
    if ((int)lw_(j, 16) >= 0) s += lw_(j, 16);
    s += lw_(j, 20) + lw_(j, 24);
    if ((int)lh_(j, 28) < 0) s += lh_(j, 28);
    s += lw_(j, 44);
    return j ? s + lh_(j, 14) : s;
}

static u32 ref_call_slots(u32 j) {
    return lw_(j, 0) + lw_(j, 4) + ld_call_site1[0] + ld_call_jalr[0] + ld_call_site3[0] +
           lhu_(j, 8) + lhu_(j, 8) + lw_(j, 12) + (j | (j << 16));
}

static u32 ref_stores(u32 j) {
    u32 t6 = (j & 0xFFu) | (lbu_(j, 0) << 8) | (lbu_(j, 8) << 16);
    u32 t7 = lhu_(j, 4) | ((t6 & 0xFFFFu) << 16);
    return lhu_(j, 4) + lw_(j, 0) + j + t6 + t7 + (j + 1u) + lhu_(j, 12);
}

static u32 ref_segments(u32 j) {
    return lw_(j, 0) + lw_(j, 4) + lw_(j, 8) + lh_(j, 12) + lbu_(j, 13) + lb_(j, 14) + lhu_(j, 18) +
           lb_(j, 19) + j + (j | (j << 16));
}

static u32 ref_scratch(u32 j) {
    u32 t4 = lw_(j, 32) + ((j & 1u) ^ 1u);
    u32 t0 = (t4 & 0xFFFFu) | (lbu_(j, 4) << 16) | (lbu_(j, 4) << 24);
    return lw_(j, 0) + lw_(j, 4) + lhu_(j, 8) + lw_(j, 12) + lh_(j, 16) + lw_(j, 20) + lw_(j, 24) +
           lbu_(j, 29) + lb_(j, 30) + t4 + lw_(j, 4) + t4 + lhu_(j, 4) + lw_(j, 40) + t0;
}

static u32 ref_io(u32 j) {
    return lw_(j, 0) + lw_(j, 4) + lw_(j, 8) + lw_(j, 12) + lw_(j, 16) + lh_(j, 20) + lw_(j, 24);
}

static u32 ref_bios(u32 j) {
    u32 s = rom_byte(j, 0) + lw_(j, 0) + lb_(j, 4) + lw_(j, 8) + rom_word(j, 4) + lhu_(j, 12) +
            lw_(j, 16) + lbu_(j, 21) + (u32)(int)(signed char)rom_byte(j, 9);
    return s + ((j & 1u) ? rom_word(j, 12) : rom_byte(j, 13));
}

static u32 ref_unaligned(u32 j) {
    u32 pair5 = lwr_(lwl_(0, j, 8), j, 5), pair17 = lwl_(lwr_(0, j, 17), j, 20);
    return lw_(j, 0) + pair5 + lw_(j, 12) + pair17 + lwl_(lw_(j, 24), j, 30) + lwr_(lhu_(j, 32), j, 39);
}

static u32 ref_cop0(u32 j) { return lw_(j, 0) + s_status_reg + lw_(j, 4) + s_status_reg + lhu_(j, 10); }

static u32 ref_icache_long(u32 j) {
    return lw_(j, 0) + lw_(j, 4) + lhu_(j, 8) + lb_(j, 13) + lw_(j, 16) + lw_(j, 20) + lw_(j, 24) +
           lh_(j, 30) + lw_(j, 32) + lbu_(j, 30) + lw_(j, 36) + lw_(j, 40) + lw_(j, 44) + lw_(j, 48);
}

static u32 ref_icache_evict(u32 j) {
    u32 a = lw_(j, 0) + lw_(j, 4) + lhu_(j, 10) + lb_(j, 12) + lw_(j, 16) + lw_(j, 20);
    return a + lw_(j, 32) + lw_(j, 24) + lw_(j, 28) + lbu_(j, 35) + lh_(j, 38) + lh_(j, 38);
}

static u32 ref_tight_loops(u32 j) {
    u32 s = (lw_(j, 0) ^ 7u) + lw_(j, 28);
    for (u32 k = 0; k < 7u; ++k) s += lw_(j, k << 2);
    return s + (lhu_(j, 26) << 2);
}

static u32 timer0(void) { return PSX_REG32(PSX_TIMER_COUNT(0)) & 0xFFFFu; }

static void report(const char* name, u32 got, u32 want, u32 cycles) {
    t_puts("cycles ");
    t_puts(name);
    bios_putchar(' ');
    t_hex(cycles & 0xFFFFu);
    bios_putchar('\n');
    t_eq(name, got, want);
}

/* Direct calls, so that the translator finds every routine. */
#define RUN(name, routine, ref)                                   \
    do {                                                          \
        u32 want = 0;                                             \
        for (u32 j = 0; j < PASSES; ++j) want += ref(j);          \
        u32 start = timer0();                                     \
        u32 got = routine(buf, PASSES);                           \
        report(name, got, want, timer0() - start);               \
    } while (0)

int main(void) {
    init_buf();
    RUN("load used at distances 0 to 6", ld_use_distance, ref_use_distance);
    RUN("loads back to back", ld_back_to_back, ref_back_to_back);
    RUN("load based on the previous load", ld_chain, ref_chain);
    RUN("loads to zero", ld_zero, ref_zero);
    RUN("branch delay slot loads and stores", ld_branch_slots, ref_branch_slots);
    RUN("call and return delay slots", ld_call_slots, ref_call_slots);
    RUN("stores between loads", ld_stores, ref_stores);
    RUN("kseg0 kseg1 kuseg", ld_segments, ref_segments);
    RUN("scratchpad in a run", ld_scratch, ref_scratch);
    RUN("io register in a run", ld_io, ref_io);
    t_eq("io run wrote the counter target", PSX_REG32(PSX_TIMER_TARGET(0)) & 0xFFFFu, PASSES - 1u);
    RUN("bios rom in a run", ld_bios, ref_bios);
    RUN("lwl lwr next to loads", ld_unaligned, ref_unaligned);
    RUN("mfc0 then load", ld_cop0, ref_cop0);
    RUN("straight code over cache lines", ld_icache_long, ref_icache_long);
    RUN("code over evicted cache lines", ld_icache_evict, ref_icache_evict);
    RUN("tight loops", ld_tight_loops, ref_tight_loops);
    t_finish();
}
