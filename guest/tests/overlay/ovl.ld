/* An overlay image: everything in one block at the overlay address, the
 * entry function first. */
ENTRY(ovl_main)
SECTIONS {
    . = 0x80100000;
    .text : {
        *(.text.ovl_entry)
        *(.text .text.*)
        *(.rodata .rodata.*)
        *(.data .data.* .sdata .sdata.*)
        *(.bss .bss.* .sbss .sbss.* COMMON)
    }
    /DISCARD/ : { *(.comment) *(.note*) *(.MIPS.*) *(.reginfo) *(.pdr) *(.gnu.attributes) }
}
