# Load and store patterns whose timing goes through the load-delay credits:
# every routine is u32 ld_NAME(u32* buf, u32 passes). buf is the 4 KiB
# aligned work area of loads.c (KSEG0), laid out in bytes as:
#   0x000  D: 80 data words, read only
#   0x140  P: 72 pointers, P[i] -> D[(i + 3) & 63] through KSEG0, KSEG1,
#          KUSEG, KSEG0 for i & 3 = 0, 1, 2, 3
#   0x280  Q: 72 pointers, Q[i] -> P[(i + 5) & 63]
#   0x400  W: words the routines store to and read back
#   0x600  L: per-pass logs of root counter readings
# Pass j works on the words from D[j & 63] on (a2 points there) and adds
# what it loads to v0, which the routine returns; loads.c computes the same
# sum on its own. The instruction order is the point of every routine, so
# nothing here is reordered.
#
# Registers: a0 buf, a1 passes, a2 the pass's words, a3 the caller's ra in
# routines that call, t9 the pass number, t8 the pass's byte offset.
    .set    noreorder
    .set    noat
    .text

# Start of a pass: t8 = (j & 63) * 4, a2 = buf + t8.
    .macro  pass_head
    andi    $t8, $t9, 63
    sll     $t8, $t8, 2
    addu    $a2, $a0, $t8
    .endm

# A load used by the next instruction, at distances 1 to 6, and loads whose
# register is never read.
    .globl  ld_use_distance
ld_use_distance:
    move    $v0, $zero
    move    $t9, $zero
1:  pass_head
    lw      $t0, 0($a2)
    addu    $v0, $v0, $t0           # at once
    lw      $t1, 4($a2)
    addiu   $t4, $t9, 1
    addu    $v0, $v0, $t1           # distance 1
    lw      $t1, 8($a2)
    addiu   $t4, $t4, 1
    sll     $t5, $t4, 3
    addu    $v0, $v0, $t1           # distance 2
    lh      $t2, 12($a2)
    or      $t6, $t4, $t5
    xor     $t5, $t5, $t9
    subu    $t6, $t6, $t5
    addu    $v0, $v0, $t2           # distance 3
    lbu     $t2, 17($a2)
    addiu   $t4, $t4, 3
    srl     $t5, $t6, 1
    and     $t6, $t5, $t4
    nor     $t7, $t6, $zero
    addu    $v0, $v0, $t2           # distance 4
    lw      $t3, 20($a2)
    sltu    $t4, $t5, $t6
    slt     $t5, $t6, $t7
    sra     $t6, $t7, 2
    addu    $t7, $t4, $t5
    lui     $t4, 0x1234
    addu    $v0, $v0, $t3           # distance 5
    lhu     $t3, 26($a2)
    ori     $t4, $t4, 0x5678
    subu    $t5, $t4, $t9
    xori    $t6, $t5, 0xFF
    sllv    $t7, $t6, $t9
    srlv    $t4, $t7, $t9
    or      $t5, $t4, $t6
    addu    $v0, $v0, $t3           # distance 6
    lw      $t0, 28($a2)            # never read: overwritten
    addiu   $t4, $t4, 5
    move    $t0, $t9
    lb      $t1, 35($a2)            # never read: the pass ends
    addiu   $t9, $t9, 1
    bne     $t9, $a1, 1b
    nop
    jr      $ra
    nop

# Loads back to back, to different registers and to the same one.
    .globl  ld_back_to_back
ld_back_to_back:
    move    $v0, $zero
    move    $t9, $zero
1:  pass_head
    lw      $t0, 0($a2)
    lh      $t1, 4($a2)
    lhu     $t2, 6($a2)
    lb      $t3, 8($a2)
    lbu     $t4, 9($a2)
    addu    $v0, $v0, $t0
    addu    $v0, $v0, $t1
    addu    $v0, $v0, $t2
    addu    $v0, $v0, $t3
    addu    $v0, $v0, $t4
    lw      $t0, 12($a2)
    lh      $t0, 16($a2)
    lbu     $t0, 22($a2)
    addu    $v0, $v0, $t0
    lb      $t5, 24($a2)
    lhu     $t5, 26($a2)
    addu    $v0, $v0, $t5
    lw      $t6, 28($a2)
    lw      $t7, 32($a2)
    lw      $t6, 36($a2)
    addu    $v0, $v0, $t6
    addu    $v0, $v0, $t7
    addiu   $t9, $t9, 1
    bne     $t9, $a1, 1b
    nop
    jr      $ra
    nop

# Loads whose base register is the previous load's target, some through the
# same register, some at distance 1.
    .globl  ld_chain
ld_chain:
    move    $v0, $zero
    move    $t9, $zero
1:  pass_head
    lw      $t0, 0x140($a2)         # P[j]
    lw      $t1, 0($t0)
    addu    $v0, $v0, $t1
    lw      $t0, 0x280($a2)         # Q[j]
    lw      $t0, 0($t0)             # its P entry, through the same register
    lw      $t0, 4($t0)
    addu    $v0, $v0, $t0
    lw      $t2, 0x144($a2)         # P[j + 1]
    addiu   $t4, $t9, 7
    lhu     $t3, 2($t2)
    addu    $v0, $v0, $t3
    lw      $t2, 0x148($a2)         # P[j + 2]
    lb      $t3, 3($t2)
    lw      $t5, 0x14C($a2)         # P[j + 3]
    lw      $t5, 8($t5)
    addu    $v0, $v0, $t3
    addu    $v0, $v0, $t5
    addiu   $t9, $t9, 1
    bne     $t9, $a1, 1b
    nop
    jr      $ra
    nop

# Loads to $zero, a few instructions, then further loads.
    .globl  ld_zero
ld_zero:
    move    $v0, $zero
    move    $t9, $zero
1:  pass_head
    lw      $zero, 0($a2)
    addiu   $t4, $t9, 1
    xor     $t5, $t4, $t9
    lw      $t0, 4($a2)
    addu    $v0, $v0, $t0
    lw      $zero, 8($a2)
    lw      $zero, 12($a2)
    lhu     $t1, 16($a2)
    addu    $v0, $v0, $t1
    lb      $zero, 20($a2)
    addu    $v0, $v0, $zero
    lw      $t2, 24($a2)
    lw      $zero, 28($a2)
    addu    $v0, $v0, $t2
    lbu     $zero, 33($a2)
    addiu   $t4, $t4, 2
    addiu   $t5, $t5, 3
    addiu   $t6, $t4, 4
    addiu   $t7, $t5, 5
    addiu   $t4, $t6, 6
    addiu   $t5, $t7, 7
    lw      $t3, 36($a2)
    addu    $v0, $v0, $t3
    addiu   $t9, $t9, 1
    bne     $t9, $a1, 1b
    nop
    jr      $ra
    nop

# Loads and stores in the delay slots of branches taken and not taken,
# branches on a value just loaded; the back edge carries a load into the
# next pass.
    .globl  ld_branch_slots
ld_branch_slots:
    move    $v0, $zero
    move    $t9, $zero
1:  pass_head
    andi    $t0, $t9, 1
    beqz    $t0, 2f                 # taken on even passes
    lw      $t1, 0($a2)
    addiu   $t1, $t1, 1             # odd passes
2:  addu    $v0, $v0, $t1
    bnez    $t0, 3f                 # taken on odd passes
    sw      $t1, 0x400($a2)
    lw      $t2, 0x400($a2)         # even passes: what the slot stored
    addu    $v0, $v0, $t2
3:  beq     $t0, $zero, 4f
    lhu     $t3, 6($a2)
    addiu   $t4, $t9, 3
4:  sll     $t5, $t9, 1
    bne     $t9, $t9, 5f            # never taken
    lb      $t6, 9($a2)
    addu    $v0, $v0, $t6
5:  addu    $v0, $v0, $t3
    beq     $zero, $zero, 6f        # always taken
    lbu     $t7, 10($a2)
    addiu   $v0, $v0, 0x100         # skipped
6:  addu    $v0, $v0, $t7
    bgez    $t9, 7f                 # always taken
    sb      $t7, 0x404($a2)
7:  lbu     $t8, 0x404($a2)
    addu    $v0, $v0, $t8
    lw      $t2, 16($a2)
    addiu   $t4, $t9, 5
    bltz    $t2, 9f                 # on the loaded word's sign
    lw      $t3, 20($a2)            # the target starts with a load
    addu    $v0, $v0, $t2           # words >= 0 only
9:  lw      $t5, 24($a2)
    addu    $v0, $v0, $t3
    lh      $t6, 28($a2)
    bgez    $t6, 10f                # on the halfword loaded just before
    addu    $v0, $v0, $t5
    addu    $v0, $v0, $t6           # halfwords < 0 only
10: beq     $zero, $zero, 11f       # always taken
    lw      $t7, 44($a2)            # its credit runs out in the target block
    nop                             # skipped
11: addiu   $t4, $t9, 1
    addiu   $t5, $t9, 2
    addiu   $t6, $t9, 3
    addiu   $t4, $t4, 4
    addiu   $t5, $t5, 5
    addiu   $t6, $t6, 6
    addu    $v0, $v0, $t7
    blez    $t9, 8f                 # taken on the first pass only
    lh      $t4, 14($a2)
    addu    $v0, $v0, $t4           # later passes
8:  addiu   $t9, $t9, 1
    bne     $t9, $a1, 1b
    lw      $t0, 0($a0)             # runs into the next pass's head
    jr      $ra
    nop

# Loads and stores in the delay slots of jal, jalr and jr; slot loads whose
# base is the link register the call has just written.
    .globl  ld_call_slots
ld_call_slots:
    move    $a3, $ra
    move    $v0, $zero
    move    $t9, $zero
1:  pass_head
    jal     cs_add_t1
    lw      $t1, 0($a2)             # read at once by the callee
    addu    $v0, $v0, $t2           # loaded in the callee's return slot
    jal     cs_plain
    lw      $t3, 0($ra)
    .globl  ld_call_site1
ld_call_site1:
    addu    $v0, $v0, $t3
    la      $t6, cs_plain
    .globl  ld_call_jalr
ld_call_jalr:
    jalr    $t6
    lw      $t4, -8($ra)            # the jalr itself
    addu    $v0, $v0, $t4
    la      $t6, cs_ret_t7
    jalr    $t7, $t6
    lw      $t5, 0($t7)
    .globl  ld_call_site3
ld_call_site3:
    addu    $v0, $v0, $t5
    lw      $t0, 0x400($a2)         # stored in cs_ret_t7's return slot
    addu    $v0, $v0, $t0
    jal     cs_load_t2
    nop
    addiu   $t4, $t9, 1             # the return slot's credit runs out here
    addiu   $t5, $t9, 2
    addiu   $t6, $t9, 3
    addiu   $t4, $t4, 4
    addiu   $t5, $t5, 5
    addu    $v0, $v0, $t2
    jal     cs_plain
    sw      $t9, 0x404($a2)
    la      $t6, cs_plain
    jalr    $t6
    sh      $t9, 0x406($a2)
    lw      $t0, 0x404($a2)         # what the two call slots stored
    addu    $v0, $v0, $t0
    addiu   $t9, $t9, 1
    bne     $t9, $a1, 1b
    nop
    jr      $a3
    nop

cs_add_t1:
    addu    $v0, $v0, $t1
    jr      $ra
    lw      $t2, 4($a2)

cs_plain:
    jr      $ra
    nop

cs_load_t2:
    jr      $ra
    lw      $t2, 12($a2)

cs_ret_t7:
    lhu     $t0, 8($a2)
    addu    $v0, $v0, $t0
    jr      $t7
    sw      $t0, 0x400($a2)

# Stores between loads, a store to the address just loaded, loads of what
# was stored, stores of a loaded word and through a loaded pointer.
    .globl  ld_stores
ld_stores:
    move    $v0, $zero
    move    $t9, $zero
1:  pass_head
    lw      $t0, 0($a2)
    sw      $t0, 0x400($a2)
    lw      $t1, 4($a2)
    sh      $t1, 0x404($a2)
    lhu     $t2, 0x404($a2)
    addu    $v0, $v0, $t2
    lw      $t3, 0x400($a2)
    sw      $t9, 0x400($a2)         # over the word just loaded
    lw      $t4, 0x400($a2)
    addu    $v0, $v0, $t3
    addu    $v0, $v0, $t4
    sb      $t0, 0x401($a2)
    lb      $t5, 8($a2)
    sb      $t5, 0x402($a2)
    lw      $t6, 0x400($a2)
    addu    $v0, $v0, $t6
    sh      $t6, 0x406($a2)
    lw      $t7, 0x404($a2)
    addu    $v0, $v0, $t7
    lw      $t0, 0x140($a2)         # P[j]
    addiu   $t4, $t9, 1
    sw      $t4, 0x400($t0)         # based on the loaded pointer: W[(j + 3) & 63]
    lw      $t1, 0x400($t0)
    lw      $t2, 12($a2)
    addiu   $t5, $t9, 2
    xor     $t6, $t5, $t9
    sw      $t2, 0x408($a2)         # the loaded word stored two instructions on
    lhu     $t3, 0x408($a2)
    addu    $v0, $v0, $t1
    addu    $v0, $v0, $t3
    addiu   $t9, $t9, 1
    bne     $t9, $a1, 1b
    sw      $v0, 0x5FC($a0)         # a store in the back edge's slot
    jr      $ra
    nop

# The same RAM through KSEG0, KSEG1 and KUSEG, loads and stores mixed.
    .globl  ld_segments
ld_segments:
    move    $v0, $zero
    move    $t9, $zero
1:  pass_head
    lui     $t8, 0x2000
    addu    $t6, $a2, $t8           # KSEG1
    sll     $t7, $a2, 3
    srl     $t7, $t7, 3             # KUSEG
    lw      $t0, 0($a2)
    lw      $t1, 4($t6)
    lw      $t2, 8($t7)
    addu    $v0, $v0, $t0
    addu    $v0, $v0, $t1
    addu    $v0, $v0, $t2
    lh      $t0, 12($t6)
    lbu     $t1, 13($t7)
    lb      $t2, 14($a2)
    lhu     $t3, 18($t7)
    lb      $t4, 19($t6)
    addu    $v0, $v0, $t0
    addu    $v0, $v0, $t1
    addu    $v0, $v0, $t2
    addu    $v0, $v0, $t3
    addu    $v0, $v0, $t4
    sw      $t9, 0x400($t6)
    lw      $t5, 0x400($t7)
    sh      $t5, 0x402($t7)
    lw      $t3, 0x400($a2)
    addu    $v0, $v0, $t5
    addu    $v0, $v0, $t3
    addiu   $t9, $t9, 1
    bne     $t9, $a1, 1b
    nop
    jr      $ra
    nop

# Scratchpad loads (a copy of D at 0x1F800000) as the first, a middle and
# the last load of a run and in a delay slot, and scratchpad stores.
    .globl  ld_scratch
ld_scratch:
    move    $v0, $zero
    move    $t9, $zero
1:  pass_head
    lui     $t6, 0x1F80
    addu    $t6, $t6, $t8
    lw      $t0, 0($t6)             # first
    lw      $t1, 4($a2)
    lhu     $t2, 8($a2)
    addu    $v0, $v0, $t0
    addu    $v0, $v0, $t1
    addu    $v0, $v0, $t2
    lw      $t0, 12($a2)
    lh      $t1, 16($t6)            # middle
    lw      $t2, 20($a2)
    addu    $v0, $v0, $t0
    addu    $v0, $v0, $t1
    addu    $v0, $v0, $t2
    lw      $t0, 24($a2)
    lbu     $t1, 29($a2)
    lb      $t2, 30($t6)            # last
    addu    $v0, $v0, $t0
    addu    $v0, $v0, $t1
    addu    $v0, $v0, $t2
    andi    $t3, $t9, 1
    bnez    $t3, 2f                 # taken on odd passes
    lw      $t4, 32($t6)
    addiu   $t4, $t4, 1             # even passes
2:  addu    $v0, $v0, $t4
    sw      $t4, 0x200($t6)
    lw      $t5, 4($a2)
    lw      $t0, 0x200($t6)
    addu    $v0, $v0, $t5
    addu    $v0, $v0, $t0
    sh      $t5, 0x202($t6)
    lhu     $t1, 0x202($t6)
    sb      $t1, 0x203($t6)
    lw      $t2, 40($a2)
    lw      $t0, 0x200($t6)
    addu    $v0, $v0, $t1
    addu    $v0, $v0, $t2
    addu    $v0, $v0, $t0
    addiu   $t9, $t9, 1
    bne     $t9, $a1, 1b
    nop
    jr      $ra
    nop

# Root counter 0 read as the first, a middle and the last load of a run and
# in a delay slot, and its target written in the middle of a run. The
# readings go to L[j] and into v1, never into the sum.
    .globl  ld_io
ld_io:
    move    $v0, $zero
    move    $v1, $zero
    move    $t9, $zero
1:  pass_head
    lui     $t6, 0x1F80
    lw      $t0, 0x1100($t6)        # first
    lw      $t1, 0($a2)
    lw      $t2, 4($a2)
    xor     $v1, $v1, $t0
    addu    $v0, $v0, $t1
    addu    $v0, $v0, $t2
    lw      $t1, 8($a2)
    lhu     $t0, 0x1100($t6)        # middle
    lw      $t2, 12($a2)
    addu    $v1, $v1, $t0
    addu    $v0, $v0, $t1
    addu    $v0, $v0, $t2
    lw      $t1, 16($a2)
    lh      $t2, 20($a2)
    lw      $t0, 0x1100($t6)        # last
    addu    $v0, $v0, $t1
    addu    $v0, $v0, $t2
    xor     $v1, $v1, $t0
    andi    $t3, $t9, 1
    beqz    $t3, 2f                 # taken on even passes
    lw      $t4, 0x1100($t6)
    sll     $t4, $t4, 1             # odd passes
2:  addu    $v1, $v1, $t4
    lw      $t5, 24($a2)
    sw      $t9, 0x1108($t6)        # root counter 0 target
    sw      $t5, 0x400($a2)
    lw      $t1, 0x400($a2)
    addu    $v0, $v0, $t1
    addiu   $t9, $t9, 1
    bne     $t9, $a1, 1b
    sw      $v1, 0x600($a2)
    jr      $ra
    nop

# BIOS ROM bytes and words as the first, a middle and the last load of a
# run and in a delay slot.
    .globl  ld_bios
ld_bios:
    move    $v0, $zero
    move    $t9, $zero
1:  pass_head
    lui     $t6, 0xBFC0
    addu    $t6, $t6, $t8
    lbu     $t0, 0($t6)             # first
    lw      $t1, 0($a2)
    lb      $t2, 4($a2)
    addu    $v0, $v0, $t0
    addu    $v0, $v0, $t1
    addu    $v0, $v0, $t2
    lw      $t0, 8($a2)
    lw      $t1, 4($t6)             # middle
    lhu     $t2, 12($a2)
    addu    $v0, $v0, $t0
    addu    $v0, $v0, $t1
    addu    $v0, $v0, $t2
    lw      $t0, 16($a2)
    lbu     $t1, 21($a2)
    lb      $t2, 9($t6)             # last
    addu    $v0, $v0, $t0
    addu    $v0, $v0, $t1
    addu    $v0, $v0, $t2
    andi    $t3, $t9, 1
    bnez    $t3, 2f                 # taken on odd passes
    lw      $t4, 12($t6)
    lbu     $t4, 13($t6)            # even passes: the same register again
2:  addu    $v0, $v0, $t4
    addiu   $t9, $t9, 1
    bne     $t9, $a1, 1b
    nop
    jr      $ra
    nop

# LWL/LWR pairs in both orders next to ordinary loads, and single ones that
# merge into a word or halfword loaded just before.
    .globl  ld_unaligned
ld_unaligned:
    move    $v0, $zero
    move    $t9, $zero
1:  pass_head
    lw      $t0, 0($a2)
    lwl     $t1, 8($a2)
    lwr     $t1, 5($a2)
    lw      $t2, 12($a2)
    addu    $v0, $v0, $t0
    addu    $v0, $v0, $t1
    addu    $v0, $v0, $t2
    lwr     $t3, 17($a2)
    lwl     $t3, 20($a2)
    addu    $v0, $v0, $t3
    lw      $t4, 24($a2)
    lwl     $t4, 30($a2)
    addu    $v0, $v0, $t4
    lhu     $t5, 32($a2)
    lwr     $t5, 39($a2)
    addu    $v0, $v0, $t5
    addiu   $t9, $t9, 1
    bne     $t9, $a1, 1b
    nop
    jr      $ra
    nop

# MFC0 of the status register followed at once by a load to the same and to
# another register.
    .globl  ld_cop0
ld_cop0:
    move    $v0, $zero
    move    $t9, $zero
1:  pass_head
    mfc0    $t0, $12
    lw      $t0, 0($a2)
    mfc0    $t1, $12
    lw      $t2, 4($a2)
    addu    $v0, $v0, $t0
    addu    $v0, $v0, $t1
    addu    $v0, $v0, $t2
    mfc0    $t3, $12
    lhu     $t4, 10($a2)
    addu    $v0, $v0, $t3
    addu    $v0, $v0, $t4
    addiu   $t9, $t9, 1
    bne     $t9, $a1, 1b
    nop
    jr      $ra
    nop

# Straight-line code over several 16-byte cache lines, loads on and off
# the lines' starts (offsets from the aligned start in the comments).
    .balign 16
    .globl  ld_icache_long
ld_icache_long:
    move    $v0, $zero              # 0x00
    move    $t9, $zero
    nop
    nop
1:  pass_head                       # 0x10
    lw      $t0, 0($a2)             # 0x1C, the line's last word
    lw      $t1, 4($a2)             # 0x20, line start
    addu    $v0, $v0, $t0
    lhu     $t2, 8($a2)
    addu    $v0, $v0, $t1
    addu    $v0, $v0, $t2           # 0x30
    lb      $t3, 13($a2)
    addiu   $t4, $t9, 1
    lw      $t5, 16($a2)
    addu    $v0, $v0, $t3           # 0x40
    addu    $v0, $v0, $t5
    xor     $t6, $t4, $t9
    lw      $t0, 20($a2)
    lw      $t1, 24($a2)            # 0x50, line start
    addu    $v0, $v0, $t0
    addu    $v0, $v0, $t1
    lh      $t2, 30($a2)
    addu    $v0, $v0, $t2           # 0x60
    sw      $t2, 0x400($a2)
    lw      $t3, 32($a2)
    lbu     $t4, 0x400($a2)
    lw      $t5, 36($a2)            # 0x70, line start
    addu    $v0, $v0, $t3
    addu    $v0, $v0, $t4
    addu    $v0, $v0, $t5
    lw      $t0, 40($a2)            # 0x80, line start
    lw      $t1, 44($a2)
    lw      $t2, 48($a2)
    addu    $v0, $v0, $t0
    addu    $v0, $v0, $t1           # 0x90
    addu    $v0, $v0, $t2
    addiu   $t9, $t9, 1
    bne     $t9, $a1, 1b
    nop                             # 0xA0
    jr      $ra
    nop

# Two routines 4 KiB apart share their cache lines: called alternately,
# each evicts the other, so every call refills its lines while load credits
# are running.
    .globl  ld_icache_evict
ld_icache_evict:
    move    $a3, $ra
    move    $v0, $zero
    move    $t9, $zero
1:  pass_head
    jal     evict_a
    nop
    jal     evict_b
    lw      $t0, 32($a2)            # read at once by evict_b
    addiu   $t9, $t9, 1
    bne     $t9, $a1, 1b
    nop
    jr      $a3
    nop

    .balign 16
evict_a:
    lw      $t1, 0($a2)             # line start
    lw      $t2, 4($a2)
    addu    $v0, $v0, $t1
    lhu     $t3, 10($a2)
    addu    $v0, $v0, $t2           # line start
    addu    $v0, $v0, $t3
    lb      $t4, 12($a2)
    addiu   $t5, $t9, 1
    addu    $v0, $v0, $t4           # line start
    lw      $t1, 16($a2)
    xor     $t5, $t5, $t9
    lw      $t2, 20($a2)
    addu    $v0, $v0, $t1           # line start
    jr      $ra
    addu    $v0, $v0, $t2

    .org    evict_a + 4096
evict_b:
    addu    $v0, $v0, $t0           # line start
    lw      $t1, 24($a2)
    lw      $t2, 28($a2)
    addiu   $t5, $t9, 2
    lbu     $t3, 35($a2)            # line start
    addu    $v0, $v0, $t1
    addu    $v0, $v0, $t2
    addu    $v0, $v0, $t3
    lh      $t4, 38($a2)            # line start
    sw      $t4, 0x400($a2)
    lw      $t1, 0x400($a2)
    addu    $v0, $v0, $t4
    jr      $ra                     # line start
    addu    $v0, $v0, $t1

# Tight loops: a load, a few ALU ops and a back edge with a store, a load or
# the load's use in its delay slot.
    .globl  ld_tight_loops
ld_tight_loops:
    move    $v0, $zero
    move    $t9, $zero
1:  pass_head
    move    $t0, $a2
    li      $t1, 8
2:  lw      $t2, 0($t0)
    addiu   $t1, $t1, -1
    xor     $t3, $t2, $t1
    addiu   $t0, $t0, 4
    bnez    $t1, 2b
    sw      $t3, 0x3FC($t0)         # W[j + k] = D[j + k] ^ (7 - k)
    lw      $t4, 0x400($a2)
    addu    $v0, $v0, $t4
    lw      $t4, 0x41C($a2)
    addu    $v0, $v0, $t4
    move    $t0, $a2
    li      $t1, 6
    lw      $t2, 0($t0)
3:  addiu   $t1, $t1, -1
    addu    $v0, $v0, $t2
    addiu   $t0, $t0, 4
    bnez    $t1, 3b
    lw      $t2, 0($t0)             # the next word; also runs on the way out
    addu    $v0, $v0, $t2
    li      $t1, 4
4:  lhu     $t5, 2($t0)
    addiu   $t1, $t1, -1
    bgtz    $t1, 4b
    addu    $v0, $v0, $t5
    addiu   $t9, $t9, 1
    bne     $t9, $a1, 1b
    nop
    jr      $ra
    nop
