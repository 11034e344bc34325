/* Guest programs: loaded as one PS-X EXE payload at 0x80010000, entered at
 * _start. The BSS follows the payload and is cleared by crt0; the stack
 * starts at __stack_top and grows down. */
OUTPUT_FORMAT("elf32-tradlittlemips")
OUTPUT_ARCH(mips)
ENTRY(_start)

PROVIDE(__stack_top = 0x801FFF00);

SECTIONS
{
    . = 0x80010000;
    __text_start = .;
    .text : {
        KEEP(*(.text.start))
        *(.text .text.*)
    }
    .rodata : { *(.rodata .rodata.*) }
    .data : {
        *(.data .data.*)
        . = ALIGN(16);
        _gp = . + 0x7FF0;
        *(.sdata .sdata.*)
        . = ALIGN(4);
    }
    __payload_end = .;
    .bss (NOLOAD) : {
        . = ALIGN(4);
        __bss_start = .;
        *(.sbss .sbss.*)
        *(.bss .bss.*)
        *(COMMON)
        . = ALIGN(4);
        _end = .;
    }
    /DISCARD/ : {
        *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.gnu.attributes)
        *(.note .note.*) *(.mdebug.*) *(.eh_frame) *(.eh_frame_hdr)
    }
}
