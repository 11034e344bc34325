# Small guest routines for the translator tests. Each starts at a fixed
# offset from 0x80010000 (the test knows the addresses) and follows the
# usual calling convention: arguments in a0..a3, result in v0/v1, return
# through ra.
    .set noreorder
    .set noat
    .text
    .globl _start
_start:
# 0x000: conditional branch whose delay slot overwrites a compared register
t_branch:
    li      $v0, 0
    beq     $a0, $a1, 1f
    move    $a0, $a1            # delay slot: the compare used the old a0
    li      $v0, 1
1:  jr      $ra
    addiu   $v0, $v0, 10

    .org 0x100
# 0x100: call through JAL, then JALR with ra and with another link register
t_call:
    addiu   $sp, $sp, -8
    sw      $ra, 4($sp)
    jal     t_leaf
    li      $a0, 5              # delay slot runs before the callee
    move    $s0, $v0            # 0x110: return address of the JAL
    la      $t0, t_leaf
    jalr    $t0
    li      $a0, 7
    addu    $s0, $s0, $v0       # 0x124: return address of the JALR
    la      $t0, t_leaf_t1
    jalr    $t1, $t0
    li      $a0, 1
    addu    $v0, $s0, $v0       # 0x138
    lw      $ra, 4($sp)
    jr      $ra
    addiu   $sp, $sp, 8

    .org 0x180
t_leaf:
    jr      $ra
    sll     $v0, $a0, 1
t_leaf_t1:
    jr      $t1
    addiu   $v0, $a0, 100

    .org 0x200
# 0x200: switch through a jump table
t_switch:
    sltiu   $t0, $a0, 4
    beq     $t0, $zero, 9f
    sll     $t1, $a0, 2
    lui     $t2, %hi(switch_table)
    addiu   $t2, $t2, %lo(switch_table)
    addu    $t1, $t1, $t2
    lw      $t3, 0($t1)
    jr      $t3
    nop
2:  jr      $ra
    li      $v0, 100
3:  jr      $ra
    li      $v0, 101
4:  jr      $ra
    li      $v0, 102
5:  jr      $ra
    li      $v0, 103
9:  jr      $ra
    li      $v0, -1
switch_table:
    .word 2b, 3b, 4b, 5b

    .org 0x300
# 0x300: unaligned word load into v0 from a0 and unaligned store of a1 to a2
t_unaligned:
    lwl     $v0, 3($a0)
    lwr     $v0, 0($a0)
    swl     $a1, 3($a2)
    jr      $ra
    swr     $a1, 0($a2)

    .org 0x380
# 0x380: NCLIP of three screen points given in a0, a1, a2 (as SXY words);
# MAC0 into v0, and the SXY2 word copied through LWC2 and SWC2 to 0(a3)
t_gte:
    mtc2    $a0, $12
    mtc2    $a1, $13
    mtc2    $a2, $14
    nop
    .word   0x4B400006          # NCLIP
    mfc2    $v0, $24
    ctc2    $a0, $0
    cfc2    $v1, $0
    sw      $a2, 0($a3)
    lwc2    $12, 0($a3)
    swc2    $12, 4($a3)
    jr      $ra
    nop

    .org 0x400
# 0x400: critical section through SYSCALL (a0 = 1), then continue
t_syscall:
    li      $a0, 1
    syscall
    addiu   $v1, $v0, 40
    jr      $ra
    nop

    .org 0x440
t_break:
    break   7
    jr      $ra
    nop

    .org 0x480
# 0x480: falls into the next function (a separate entry)
t_fall:
    li      $v0, 1
t_fall_next:
    addiu   $v0, $v0, 2
    jr      $ra
    nop

    .org 0x500
# 0x500: divide a0 by a1 (signed) and a2 by a3 (unsigned); quotients and
# remainders to 0..12 of the buffer at t9
t_div:
    div     $zero, $a0, $a1
    mflo    $t0
    mfhi    $t1
    divu    $zero, $a2, $a3
    mflo    $t2
    mfhi    $t3
    sw      $t0, 0($t9)
    sw      $t1, 4($t9)
    sw      $t2, 8($t9)
    jr      $ra
    sw      $t3, 12($t9)

    .org 0x580
# 0x580: loads with sign and zero extension from a0; ADD that overflows wraps
t_loads:
    lb      $t0, 0($a0)
    lbu     $t1, 0($a0)
    lh      $t2, 0($a0)
    lhu     $t3, 0($a0)
    lui     $t4, 0x7FFF
    ori     $t4, $t4, 0xFFFF
    add     $t5, $t4, $t4
    addi    $t6, $t4, 1
    jr      $ra
    nop

    .org 0x600
# 0x600: loop with a backward branch: v0 = sum of 1..a0
t_loop:
    move    $v0, $zero
1:  addu    $v0, $v0, $a0
    addiu   $a0, $a0, -1
    bgtz    $a0, 1b
    nop
    jr      $ra
    nop

    .org 0x680
t_data:
    .word 0x44332211, 0x88776655, 0xCCBBAA99

    .org 0x700
# 0x700: loop whose second half is also called on its own (an inner entry):
# v0 = a1 * (a0 + 1) for a1 >= 1
t_inner:
    move    $v0, $zero
1:  addu    $v0, $v0, $a0       # 0x704: loop head, before the inner entry
t_inner_mid:                    # 0x708: entered by t_inner_call with v0 = a2
    addiu   $v0, $v0, 1
    addiu   $a1, $a1, -1
    bgtz    $a1, 1b
    nop
    jr      $ra
    nop

    .org 0x780
# 0x780: calls into the middle of t_inner's loop: v0 = a2 + 1 + (a1 - 1) * (a0 + 1)
t_inner_call:
    addiu   $sp, $sp, -8
    sw      $ra, 4($sp)
    jal     t_inner_mid
    move    $v0, $a2
    lw      $ra, 4($sp)
    jr      $ra
    addiu   $sp, $sp, 8

    .org 0x800
# 0x800: cycle-timing mix for the merged charges: register-only runs that
# cross cache lines, read a just-loaded register early, late or never, end
# at a store or a multiply, and a loop branch with its delay slot. a0 points
# at three words of data; v0 gets a checksum.
t_timing:
    addu    $t1, $a1, $a2       # block start: runs are merged from the first word
    sll     $t2, $a1, 3
    xor     $t3, $t1, $t2
    lw      $t0, 0($a0)
    addu    $t4, $t1, $t3       # does not read t0: the load's credit hides cycles
    or      $t5, $t4, $t2
    subu    $t6, $t5, $t1       # 0x818
    addu    $t7, $t0, $t6       # 0x81C: reads t0 late in the run
    xor     $t8, $t7, $t4       # 0x820: new line
    sw      $t8, 8($a0)         # the store ends the run
    lw      $t9, 4($a0)
    addu    $v0, $t9, $t8       # reads the loaded register at once
    sll     $v1, $v0, 2
    multu   $v1, $t1            # the multiply ends the run
    addiu   $a3, $zero, 3
1:  addiu   $a3, $a3, -1        # loop: branch and delay slot in the run
    addu    $v0, $v0, $a3
    xori    $v0, $v0, 0x55
    bgtz    $a3, 1b
    addu    $v1, $v1, $v0
    lw      $t0, 8($a0)
    addu    $v0, $v0, $v1       # t0 is never read again
    sll     $v1, $v1, 1
    jr      $ra
    xor     $v0, $v0, $v1

    .org 0x900
# 0x900: a two-instruction loop of a1 passes (a1 >= 1) entered right after a
# load, so that its first passes spend the load's credit. a0 points at a word.
t_credit_loop:
    move    $v0, $zero
    lw      $t1, 0($a0)
    move    $t0, $a1
1:  addiu   $t0, $t0, -1
    bne     $t0, $zero, 1b
    addu    $v0, $v0, $t0
    jr      $ra
    addu    $v0, $v0, $t1
