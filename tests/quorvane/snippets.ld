ENTRY(_start)
SECTIONS
{
  . = 0x80010000;
  .text : { *(.text) *(.text.*) }
  .data : { *(.data) *(.rodata*) }
  /DISCARD/ : { *(.reginfo) *(.MIPS.abiflags) *(.pdr) *(.gnu.attributes) *(.comment) }
}
