/* The ROM image: reset code at 0xBFC00000, the boot-time exception vector
 * at 0xBFC00180, the ROM boot code, then the kernel (runs at RAM 0x500,
 * stored in ROM) and the shell (runs at RAM 0x30000, stored in ROM). */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(rom_reset)

SECTIONS
{
    .rom.reset 0xBFC00000 : { KEEP(*(.rom.reset)) }
    .rom.bev 0xBFC00180 : { KEEP(*(.rom.bev)) }
    .rom.text ALIGN(16) : {
        *rom_*.o(.text .text.*)
        . = ALIGN(4);
        *rom_*.o(.rodata .rodata.*)
        . = ALIGN(16);
    }
    __kernel_lma = .;

    /* Kernel code: exactly the kernel window. */
    .kernel.text 0x80000500 : AT(__kernel_lma) {
        __kernel_start = .;
        *kern_vectors.o(.text .text.*)
        *kern_*.o(.text .text.*)
        . = ALIGN(16);
        __kernel_text_end = .;
    }
    /* Kernel data and constants, after the window. */
    .kernel.data : AT(__kernel_lma + (__kernel_text_end - __kernel_start)) {
        *kern_*.o(.rodata .rodata.* .data .data.*)
        . = ALIGN(16);
        __kernel_copy_end = .;
    }
    .kernel.bss (NOLOAD) : {
        __kernel_bss_start = .;
        *kern_*.o(.bss .bss.* COMMON)
        . = ALIGN(16);
        __kernel_bss_end = .;
    }
    __kernel_rom_end = __kernel_lma + (__kernel_copy_end - __kernel_start);

    .shell 0x80030000 : AT(__kernel_rom_end) {
        __shell_start = .;
        *shell_*.o(.text.shell_entry)
        *shell_*.o(.text .text.*)
        . = ALIGN(4);
        *shell_*.o(.rodata .rodata.*)
        . = ALIGN(16);
        __shell_end = .;
    }
    __shell_lma = __kernel_rom_end;

    /* Code that must not exist: writable data of ROM or shell code. */
    .forbidden (NOLOAD) : {
        *rom_*.o(.data .data.* .bss .bss.* COMMON .sdata .sbss)
        *shell_*.o(.data .data.* .bss .bss.* COMMON .sdata .sbss)
    }
    ASSERT(SIZEOF(.forbidden) == 0, "ROM and shell code may not have writable data")
    ASSERT(__kernel_bss_end <= 0x8000C000, "kernel does not fit below its stacks")
    ASSERT(__shell_lma + (__shell_end - __shell_start) <= 0xBFC10000, "ROM contents too large")

    /DISCARD/ : {
        *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.gnu.attributes)
        *(.note .note.*) *(.mdebug.*) *(.eh_frame) *(.eh_frame_hdr)
    }
}
