# Start-up code of guest programs.
#
# Convention: _start is the entry point (placed first in .text at
# 0x80010000). It keeps the caller's ra and sp, sets gp to _gp and sp to
# __stack_top, clears the BSS [__bss_start, _end), and calls
# main(a0, a1) with the arguments it was entered with. When main returns,
# its result stays in v0 (and is copied to a0), the caller's sp is put back
# and _start returns through the caller's ra. A program started directly
# (ra = 0) thus ends the run with nothing left to execute; one started by the
# BIOS's Exec returns to it.
    .set    noat
    .section .text.start, "ax", @progbits
    .globl  _start
    .type   _start, @function
    .ent    _start
_start:
    move    $s0, $ra
    move    $s1, $sp
    move    $s2, $a0
    move    $s3, $a1
    la      $gp, _gp
    la      $sp, __stack_top
    la      $t0, __bss_start
    la      $t1, _end
1:  sltu    $t2, $t0, $t1
    beqz    $t2, 2f
    sw      $zero, 0($t0)
    addiu   $t0, $t0, 4
    b       1b
2:  move    $a0, $s2
    move    $a1, $s3
    jal     main
    move    $a0, $v0
    move    $sp, $s1
    jr      $s0
    .end    _start
    .size   _start, . - _start
