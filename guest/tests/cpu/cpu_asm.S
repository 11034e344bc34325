# Instruction-level checks that C cannot express: delay slots, links,
# division corner cases and unaligned accesses. Each routine follows the C
# calling convention and returns its result in v0.
    .set    noreorder
    .set    noat
    .text

# u32 asm_branch_delay(u32 a): branches when a == 5; the delay slot adds 1
# to a. Returns 0x100 | a' when taken, 0x200 | a' when not (a' = a + 1).
    .globl  asm_branch_delay
asm_branch_delay:
    li      $t0, 5
    beq     $a0, $t0, 1f
    addiu   $a0, $a0, 1
    jr      $ra
    ori     $v0, $a0, 0x200
1:  jr      $ra
    ori     $v0, $a0, 0x100

# u32 asm_bltzal_link(void): BLTZAL with a negative operand links ra and
# branches; returns ra - (address after the delay slot), 0 when right.
    .globl  asm_bltzal_link
asm_bltzal_link:
    move    $t3, $ra
    li      $t0, -1
    bltzal  $t0, 1f
    nop
2:  jr      $t3
    li      $v0, 0xBAD
1:  la      $t1, 2b
    subu    $v0, $ra, $t1
    jr      $t3
    nop

# u32 asm_jal_link(void): JAL links the address after its delay slot.
    .globl  asm_jal_link
asm_jal_link:
    move    $t3, $ra
    jal     1f
    nop
2:  jr      $t3
    li      $v0, 0xBAD
1:  la      $t1, 2b
    subu    $v0, $ra, $t1
    jr      $t3
    nop

# u32 asm_jalr_link(void): JALR links into the named register.
    .globl  asm_jalr_link
asm_jalr_link:
    move    $t3, $ra
    la      $t0, 1f
    jalr    $t4, $t0
    nop
2:  jr      $t3
    li      $v0, 0xBAD
1:  la      $t1, 2b
    subu    $v0, $t4, $t1
    jr      $t3
    nop

# u32 asm_div(i32 a, i32 b, u32* hi) / asm_divu: returns lo, stores hi.
    .globl  asm_div
asm_div:
    div     $zero, $a0, $a1
    mfhi    $t0
    mflo    $v0
    jr      $ra
    sw      $t0, 0($a2)

    .globl  asm_divu
asm_divu:
    divu    $zero, $a0, $a1
    mfhi    $t0
    mflo    $v0
    jr      $ra
    sw      $t0, 0($a2)

# u32 asm_mult(i32 a, i32 b, u32* hi) / asm_multu: returns lo, stores hi.
    .globl  asm_mult
asm_mult:
    mult    $a0, $a1
    mfhi    $t0
    mflo    $v0
    jr      $ra
    sw      $t0, 0($a2)

    .globl  asm_multu
asm_multu:
    multu   $a0, $a1
    mfhi    $t0
    mflo    $v0
    jr      $ra
    sw      $t0, 0($a2)

# u32 asm_load_unaligned(const void* p): LWL/LWR pair reading p[0..3].
    .globl  asm_load_unaligned
asm_load_unaligned:
    lwl     $v0, 3($a0)
    lwr     $v0, 0($a0)
    jr      $ra
    nop

# u32 asm_lwl(const void* p, u32 old) / asm_lwr: one half of the pair, merged
# into old.
    .globl  asm_lwl
asm_lwl:
    move    $v0, $a1
    lwl     $v0, 0($a0)
    jr      $ra
    nop

    .globl  asm_lwr
asm_lwr:
    move    $v0, $a1
    lwr     $v0, 0($a0)
    jr      $ra
    nop

# void asm_store_unaligned(void* p, u32 v): SWL/SWR pair writing p[0..3].
    .globl  asm_store_unaligned
asm_store_unaligned:
    swl     $a1, 3($a0)
    swr     $a1, 0($a0)
    jr      $ra
    nop

# void asm_swl(void* p, u32 v) / asm_swr: one half of the pair.
    .globl  asm_swl
asm_swl:
    swl     $a1, 0($a0)
    jr      $ra
    nop

    .globl  asm_swr
asm_swr:
    swr     $a1, 0($a0)
    jr      $ra
    nop

# u32 asm_shifts(u32 v, u32 n): returns the XOR of SLLV, SRLV and SRAV by n
# (only the low five bits of n count) with SRA by 4.
    .globl  asm_shifts
asm_shifts:
    sllv    $t0, $a0, $a1
    srlv    $t1, $a0, $a1
    srav    $t2, $a0, $a1
    sra     $t3, $a0, 4
    xor     $v0, $t0, $t1
    xor     $v0, $v0, $t2
    jr      $ra
    xor     $v0, $v0, $t3

# u32 asm_r0(void): writes to r0 are discarded.
    .globl  asm_r0
asm_r0:
    addiu   $zero, $zero, 7
    jr      $ra
    move    $v0, $zero
