/* Boot code that runs from ROM after the reset vector: hardware set-up,
 * the kernel copy into low RAM, the kernel tables, the shell and then the
 * disc boot. Compiled with long calls: the kernel and the shell run in
 * KSEG0 RAM, out of reach of a JAL from ROM. */
#include "kern.h"

extern u32 __kernel_lma[], __kernel_start[], __kernel_copy_end[];
extern u32 __kernel_bss_start[], __kernel_bss_end[];
extern u32 __shell_lma[], __shell_start[], __shell_end[];

static void copy_words(u32* dst, const u32* src, const u32* dst_end) {
    while (dst < dst_end) *dst++ = *src++;
}

static void init_hardware(void) {
    /* Memory control: expansion bases, bus delays, RAM size, cache. */
    REG32(0xBF801000u) = 0x1F000000u;
    REG32(0xBF801004u) = 0x1F802000u;
    REG32(0xBF801008u) = 0x0013243Fu;
    REG32(0xBF80100Cu) = 0x00003022u;
    REG32(0xBF801010u) = 0x0013243Fu;
    REG32(0xBF801014u) = 0x200931E1u;
    REG32(0xBF801018u) = 0x00020843u;
    REG32(0xBF80101Cu) = 0x00070777u;
    REG32(0xBF801020u) = 0x00031125u;
    REG32(0xBF801060u) = 0x00000B88u;
    REG32(0xFFFE0130u) = 0x0001E988u;
    /* Interrupt controller masked, nothing pending. */
    REG32(IO_I_MASK) = 0;
    REG32(IO_I_STAT) = 0;
    /* DMA channels idle. */
    REG32(IO_DICR) = 0;
    REG32(IO_DPCR) = 0x07654321u;
    /* Root counters stopped at 0. */
    for (u32 t = 0; t < 3; ++t) {
        REG16(IO_T_MODE(t)) = 0;
        REG16(IO_T_TARGET(t)) = 0;
        REG16(IO_T_COUNT(t)) = 0;
    }
    /* GPU reset. */
    REG32(IO_GP1) = 0;
    /* SPU off: volumes 0, all voices keyed off, controller disabled. */
    REG16(0xBF801D80u) = 0;
    REG16(0xBF801D82u) = 0;
    REG16(0xBF801D8Cu) = 0xFFFFu;
    REG16(0xBF801D8Eu) = 0x00FFu;
    REG16(0xBF801DAAu) = 0;
}

void rom_boot_main(void) __attribute__((noreturn));
void rom_boot_main(void) {
    int (*shell)(void) = (int (*)(void))SHELL_RAM_BASE;
    init_hardware();

    /* Kernel code and data from ROM; its BSS lies in low RAM, which starts
     * zeroed, and is cleared all the same. */
    copy_words(__kernel_start, __kernel_lma, __kernel_copy_end);
    for (u32* p = __kernel_bss_start; p < __kernel_bss_end; ++p) *p = 0;
    k_install_vectors();
    k_init_kernel(TCB_DEFAULT, EVCB_DEFAULT);

    /* BEV off: exceptions go through the kernel's vector from now on. */
    __asm__ volatile("mtc0 %0, $12" : : "r"(0u));

    k_gpu_init();
    copy_words(__shell_start, __shell_lma, __shell_end);
    shell();

    k_boot_disc();
}
