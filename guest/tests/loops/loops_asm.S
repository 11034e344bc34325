# Loops that branch back to their own start and do only register arithmetic:
# generated code runs their passes without a check point each while none
# would find anything to do. The interrupt handler logs the interrupted $t0,
# the counter of the loops, so that an interrupt taken a pass early or late
# shows in RAM.
    .set    noreorder
    .set    noat
    .text

# The exception handler: acknowledges vblank in I_STAT, counts it in
# vblank_count, logs $t0 in t0_log[count % 64] and returns to EPC with RFE
# in the delay slot. It uses only k0 and k1, which the kernel owns.
    .globl  loops_handler
loops_handler:
    lui     $k0, 0x1F80
    lw      $k1, 0x1070($k0)        # I_STAT
    nop
    andi    $k1, $k1, 1
    beqz    $k1, 1f
    nop
    li      $k1, 0xFFFFFFFE
    sw      $k1, 0x1070($k0)        # acknowledge vblank only
    la      $k0, vblank_count
    lw      $k1, 0($k0)
    nop
    addiu   $k1, $k1, 1
    sw      $k1, 0($k0)
    andi    $k1, $k1, 63
    sll     $k1, $k1, 2
    la      $k0, t0_log
    addu    $k0, $k0, $k1
    sw      $t0, 0($k0)
1:  mfc0    $k0, $14                # EPC
    nop
    jr      $k0
    rfe

# unsigned crc_passes(unsigned crc, unsigned passes): the bitwise CRC-32
# step, passes times (at least once).
    .globl  crc_passes
crc_passes:
    lui     $t3, 0xEDB8
    ori     $t3, $t3, 0x8320
    move    $t0, $a1
1:  andi    $t1, $a0, 1
    subu    $t1, $zero, $t1
    srl     $a0, $a0, 1
    and     $t1, $t1, $t3
    addiu   $t0, $t0, -1
    bne     $t0, $zero, 1b
    xor     $a0, $a0, $t1
    jr      $ra
    move    $v0, $a0

# unsigned branch_loops(unsigned n): a sum over six loops of about n passes
# each (n >= 1), one closed by each kind of conditional branch and the last
# entered right after a load, so that its first passes spend the load's
# credit.
    .globl  branch_loops
branch_loops:
    move    $v0, $zero
    move    $t0, $a0                # bgtz: n passes
1:  addu    $v0, $v0, $t0
    addiu   $t0, $t0, -1
    bgtz    $t0, 1b
    sll     $t2, $v0, 1
    xor     $v0, $v0, $t2
    subu    $t0, $zero, $a0         # bltz: n passes
2:  xor     $v0, $v0, $t0
    addiu   $t0, $t0, 1
    bltz    $t0, 2b
    addiu   $v0, $v0, 7
    move    $t0, $a0                # bgez: n + 1 passes
3:  sll     $t2, $t0, 1
    addu    $v0, $v0, $t2
    addiu   $t0, $t0, -1
    bgez    $t0, 3b
    nop
    subu    $t0, $zero, $a0         # blez: n + 1 passes
4:  subu    $v0, $v0, $t0
    addiu   $t0, $t0, 1
    blez    $t0, 4b
    srl     $t2, $v0, 3
    addu    $v0, $v0, $t2
    move    $t0, $zero              # beq: n passes
5:  addiu   $v0, $v0, 3
    addiu   $t0, $t0, 1
    sltu    $t1, $t0, $a0
    xori    $t1, $t1, 1
    beq     $t1, $zero, 5b
    sll     $t2, $t0, 2
    addu    $v0, $v0, $t2
    la      $t3, branch_loops
    lw      $t1, 0($t3)             # bne: n passes
    move    $t0, $a0
6:  addiu   $t0, $t0, -1
    bne     $t0, $zero, 6b
    addu    $v0, $v0, $t0
    jr      $ra
    addu    $v0, $v0, $t1
