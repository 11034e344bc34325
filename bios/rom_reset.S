# Reset entry and the boot-time exception vector of the ROM.
#include "bios_layout.h"
    .set    noreorder
    .set    noat

    .section .rom.reset, "ax", @progbits
    .globl  rom_reset
    .type   rom_reset, @function
rom_reset:
    lui     $t0, 0x0040             # SR: BEV set, interrupts off
    mtc0    $t0, $12
    mtc0    $zero, $13
    lui     $sp, %hi(K_BOOT_STACK_TOP)
    addiu   $sp, $sp, %lo(K_BOOT_STACK_TOP)
    move    $fp, $sp
    lui     $t0, %hi(rom_boot_main)
    addiu   $t0, $t0, %lo(rom_boot_main)
    jr      $t0
    move    $ra, $zero
    .size   rom_reset, . - rom_reset

# With SR.BEV set (only during the first steps of the boot, interrupts off)
# exceptions arrive here. Nothing of the kernel is in place yet, so the
# exception is dismissed: an interrupt resumes at EPC, anything else after
# the instruction that raised it.
    .section .rom.bev, "ax", @progbits
    .globl  rom_bev_exception
    .type   rom_bev_exception, @function
rom_bev_exception:
    mfc0    $k0, $13
    nop
    andi    $k0, $k0, 0x7C
    mfc0    $k1, $14
    beqz    $k0, 1f
    nop
    addiu   $k1, $k1, 4
1:  jr      $k1
    rfe
    .size   rom_bev_exception, . - rom_bev_exception
