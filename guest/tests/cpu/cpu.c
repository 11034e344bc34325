/* CPU checks: arithmetic, logic, shifts, comparisons, multiply and divide
 * corner cases, branches and their delay slots, links, byte/half/word loads
 * and stores with sign extension, and unaligned accesses. Expected values
 * follow the R3000A's rules and are written out by hand. */
#include "testlib.h"

unsigned int asm_branch_delay(unsigned int a);
unsigned int asm_bltzal_link(void);
unsigned int asm_jal_link(void);
unsigned int asm_jalr_link(void);
unsigned int asm_div(int a, int b, unsigned int* hi);
unsigned int asm_divu(unsigned int a, unsigned int b, unsigned int* hi);
unsigned int asm_mult(int a, int b, unsigned int* hi);
unsigned int asm_multu(unsigned int a, unsigned int b, unsigned int* hi);
unsigned int asm_load_unaligned(const void* p);
unsigned int asm_lwl(const void* p, unsigned int old);
unsigned int asm_lwr(const void* p, unsigned int old);
void asm_store_unaligned(void* p, unsigned int v);
void asm_swl(void* p, unsigned int v);
void asm_swr(void* p, unsigned int v);
unsigned int asm_shifts(unsigned int v, unsigned int n);
unsigned int asm_r0(void);

/* Volatile inputs keep the compiler from folding the arithmetic away. */
static volatile unsigned int v_a = 0x12345678u, v_b = 0x9ABCDEF0u, v_neg5 = 0xFFFFFFFBu;
static volatile int v_five = 5;

static void check_alu(void) {
    unsigned int a = v_a, b = v_b;
    t_eq("addu", a + b, 0xACF13568u);
    t_eq("subu", a - b, 0x77777788u);
    t_eq("and", a & b, 0x12345670u);
    t_eq("or", a | b, 0x9ABCDEF8u);
    t_eq("xor", a ^ b, 0x88888888u);
    t_eq("nor", ~(a | b), 0x65432107u);
    /* 0x9ABCDEF0 has its top bit set, so as an int it is negative and below a, while the unsigned
       check after this one sees it as the larger value. */
    t_eq("slt signed", (int)b < (int)a, 1);
    t_eq("sltu unsigned", b < a, 0);
    t_eq("sll", a << 4, 0x23456780u);
    t_eq("srl", b >> 4, 0x09ABCDEFu);
    t_eq("sra", (unsigned int)((int)b >> 4), 0xF9ABCDEFu);
    /* SLLV/SRLV/SRAV use only the low five bits of the count (36 -> 4). */
    t_eq("variable shifts", asm_shifts(b, 36), 0xABCDEF00u ^ 0x09ABCDEFu);
    t_eq("r0 stays zero", asm_r0(), 0);
}

static void check_muldiv(void) {
    unsigned int hi = 0, lo;
    lo = asm_multu(v_a, v_b, &hi);
    t_eq("multu lo", lo, 0x242D2080u);
    t_eq("multu hi", hi, 0x0B00EA4Eu);
    lo = asm_mult(-7, v_five, &hi);
    t_eq("mult lo", lo, 0xFFFFFFDDu);
    t_eq("mult hi", hi, 0xFFFFFFFFu);
    /* Dividing by zero does not trap on this CPU: HI keeps the dividend, and LO becomes 1 for a
       negative dividend and all ones otherwise. */
    lo = asm_div(-5, 0, &hi);
    t_eq("div -5/0 lo", lo, 1);
    t_eq("div -5/0 hi", hi, 0xFFFFFFFBu);
    lo = asm_div(5, 0, &hi);
    t_eq("div 5/0 lo", lo, 0xFFFFFFFFu);
    lo = asm_divu(5, 0, &hi);
    t_eq("divu 5/0 lo", lo, 0xFFFFFFFFu);
    t_eq("divu 5/0 hi", hi, 5);
    /* The true quotient, +0x80000000, does not fit a signed word, so LO holds the dividend's bit
       pattern again and the remainder is 0. */
    lo = asm_div((int)0x80000000u, -1, &hi);
    t_eq("div min/-1 lo", lo, 0x80000000u);
    t_eq("div min/-1 hi", hi, 0);
    /* Signed division rounds toward zero: -7 = 2 * -3 - 1, so LO is -3 and the remainder takes the
       dividend's sign. */
    lo = asm_div(-7, 2, &hi);
    t_eq("div -7/2 lo", lo, 0xFFFFFFFDu);
    t_eq("div -7/2 hi", hi, 0xFFFFFFFFu);
    lo = asm_divu(v_neg5, 3, &hi);
    t_eq("divu lo", lo, 0x55555553u);
    t_eq("divu hi", hi, 2);
}

static void check_branches(void) {
    /* Both expected values end in the argument plus one (5 gives 06, 4 gives 05), which shows the
       delay slot ran on either path; the 0x100 or 0x200 tells the paths apart. */
    t_eq("branch taken, delay slot runs", asm_branch_delay(5), 0x106);
    t_eq("branch not taken, delay slot runs", asm_branch_delay(4), 0x205);
    t_eq("jal links after the delay slot", asm_jal_link(), 0);
    t_eq("jalr links into rd", asm_jalr_link(), 0);
    t_eq("bltzal links", asm_bltzal_link(), 0);
}

/* Word alignment is needed because the plain halfword and word accesses below would otherwise
   raise an address error. */
static unsigned char buf[16] __attribute__((aligned(4)));

static void check_memory(void) {
    volatile unsigned char* b = buf;
    /* The bytes run 0x80, 0x87, 0x8E, 0x95 and so on, all with the top bit set, so sign and zero
       extension give different results. */
    for (int i = 0; i < 16; ++i) b[i] = (unsigned char)(0x80 + i * 7);
    volatile signed char* sb = (volatile signed char*)buf;
    volatile short* sh = (volatile short*)buf;
    volatile unsigned short* uh = (volatile unsigned short*)buf;
    t_eq("lb sign-extends", (unsigned int)(int)sb[0], 0xFFFFFF80u);
    t_eq("lbu zero-extends", b[0], 0x80);
    t_eq("lh sign-extends", (unsigned int)(int)sh[0], 0xFFFF8780u);
    t_eq("lhu zero-extends", uh[1], 0x958Eu);
    t_eq("lw little-endian", *(volatile unsigned int*)buf, 0x958E8780u);
    uh[2] = 0xBEEF;
    t_eq("sh", *(volatile unsigned int*)(buf + 4), 0xB1AABEEFu);
    b[8] = 0x11;
    t_eq("sb", b[8], 0x11);

    /* Unaligned words: bytes 1..4 and a stored pair at offset 5. */
    for (int i = 0; i < 16; ++i) b[i] = (unsigned char)(0x10 + i);
    t_eq("lwl/lwr pair at +1", asm_load_unaligned(buf + 1), 0x14131211u);
    /* LWL fills the register from the top with the addressed byte and those below it in the word:
       0x11, then 0x10. The old value keeps its low half. */
    t_eq("lwl at +1", asm_lwl(buf + 1, 0xAABBCCDDu), 0x1110CCDDu);
    /* LWR works from the other end: bytes 2 and 3 go into the low half and the old upper half
       stays. */
    t_eq("lwr at +2", asm_lwr(buf + 2, 0xAABBCCDDu), 0xAABB1312u);
    t_eq("lwl at +3", asm_lwl(buf + 3, 0xAABBCCDDu), 0x13121110u);
    t_eq("lwr at +0", asm_lwr(buf + 0, 0xAABBCCDDu), 0x13121110u);
    /* The bytes 0D F0 FE CA land at offsets 5 to 8, across a word boundary, so byte 4 (0x14) and
       bytes 9 to 11 must survive. */
    asm_store_unaligned(buf + 5, 0xCAFEF00Du);
    t_eq("swl/swr pair word 1", *(volatile unsigned int*)(buf + 4), 0xFEF00D14u);
    t_eq("swl/swr pair word 2", *(volatile unsigned int*)(buf + 8), 0x1B1A19CAu);
    /* Puts back the pattern the stored pair overwrote, since the next two checks also compare the
       untouched bytes. */
    for (int i = 0; i < 16; ++i) b[i] = (unsigned char)(0x10 + i);
    asm_swl(buf + 1, 0xCAFEF00Du);
    t_eq("swl at +1", *(volatile unsigned int*)buf, 0x1312CAFEu);
    asm_swr(buf + 6, 0xCAFEF00Du);
    t_eq("swr at +2", *(volatile unsigned int*)(buf + 4), 0xF00D1514u);
}

int main(void) {
    check_alu();
    check_muldiv();
    check_branches();
    check_memory();
    t_finish();
}
