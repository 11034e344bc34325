# Kernel entry points written in assembly: the A0/B0/C0 call dispatchers,
# the exception handler and its return, the context save/restore calls and
# ChangeThread. This file is linked first in the kernel, at RAM 0x500.
#include "bios_layout.h"
    .set    noreorder
    .set    noat
    .text

# ---- Call dispatchers: t1 = function number, jump through the RAM table.
    .macro  CALL_DISPATCH name, table, count, bad
    .globl  \name
    .type   \name, @function
\name:
    andi    $t1, $t1, 0xFF
    sltiu   $t2, $t1, \count
    beqz    $t2, \bad
    sll     $t2, $t1, 2
    lui     $t0, %hi(\table)
    addu    $t0, $t0, $t2
    lw      $t0, %lo(\table)($t0)
    nop
    jr      $t0
    nop
    .size   \name, . - \name
    .endm

    CALL_DISPATCH k_a0_dispatch, k_a0_table, 0xC0, k_unimpl_a0
    CALL_DISPATCH k_b0_dispatch, k_b0_table, 0x60, k_unimpl_b0
    CALL_DISPATCH k_c0_dispatch, k_c0_table, 0x20, k_unimpl_c0

# Unimplemented table entries: report the vector and number, then stop.
    .globl  k_unimpl_a0
    .type   k_unimpl_a0, @function
k_unimpl_a0:
    move    $a1, $t1
    j       k_unimplemented
    li      $a0, 0xA0
    .size   k_unimpl_a0, . - k_unimpl_a0
    .globl  k_unimpl_b0
    .type   k_unimpl_b0, @function
k_unimpl_b0:
    move    $a1, $t1
    j       k_unimplemented
    li      $a0, 0xB0
    .size   k_unimpl_b0, . - k_unimpl_b0
    .globl  k_unimpl_c0
    .type   k_unimpl_c0, @function
k_unimpl_c0:
    move    $a1, $t1
    j       k_unimplemented
    li      $a0, 0xC0
    .size   k_unimpl_c0, . - k_unimpl_c0

# ---- Exception handler, reached from the vector at 0x80 (k0 = its address).
# Saves the interrupted context into the current thread's TCB, serves the
# exception in C on the kernel's own stack, and returns through the TCB.
    .globl  k_exception
    .type   k_exception, @function
k_exception:
    lui     $k0, %hi(k_current_slot)
    lw      $k0, %lo(k_current_slot)($k0)
    nop
    sw      $1, 12($k0)
    sw      $2, 16($k0)
    sw      $3, 20($k0)
    sw      $4, 24($k0)
    sw      $5, 28($k0)
    sw      $6, 32($k0)
    sw      $7, 36($k0)
    sw      $8, 40($k0)
    sw      $9, 44($k0)
    sw      $10, 48($k0)
    sw      $11, 52($k0)
    sw      $12, 56($k0)
    sw      $13, 60($k0)
    sw      $14, 64($k0)
    sw      $15, 68($k0)
    sw      $16, 72($k0)
    sw      $17, 76($k0)
    sw      $18, 80($k0)
    sw      $19, 84($k0)
    sw      $20, 88($k0)
    sw      $21, 92($k0)
    sw      $22, 96($k0)
    sw      $23, 100($k0)
    sw      $24, 104($k0)
    sw      $25, 108($k0)
    sw      $27, 116($k0)
    sw      $28, 120($k0)
    sw      $29, 124($k0)
    sw      $30, 128($k0)
    sw      $31, 132($k0)
    mfhi    $k1
    sw      $k1, 140($k0)
    mflo    $k1
    sw      $k1, 144($k0)
    mfc0    $k1, $12
    nop
    sw      $k1, 148($k0)
    mfc0    $k1, $13
    nop
    sw      $k1, 152($k0)
    mfc0    $k1, $14
    nop
    sw      $k1, 136($k0)
    lui     $sp, %hi(K_EXC_STACK_TOP)
    addiu   $sp, $sp, %lo(K_EXC_STACK_TOP)
    move    $fp, $sp
    jal     k_exception_main
    move    $a0, $k0
    j       k_return_from_exception
    nop
    .size   k_exception, . - k_exception

# ---- ReturnFromException: resume the current thread from its TCB.
# k0 = the resume address, RFE in the delay slot of the return.
    .globl  k_return_from_exception
    .type   k_return_from_exception, @function
k_return_from_exception:
    lui     $k0, %hi(k_current_slot)
    lw      $k0, %lo(k_current_slot)($k0)
    nop
    lw      $k1, 140($k0)
    nop
    mthi    $k1
    lw      $k1, 144($k0)
    nop
    mtlo    $k1
    lw      $k1, 148($k0)
    nop
    mtc0    $k1, $12
    lw      $1, 12($k0)
    lw      $2, 16($k0)
    lw      $3, 20($k0)
    lw      $4, 24($k0)
    lw      $5, 28($k0)
    lw      $6, 32($k0)
    lw      $7, 36($k0)
    lw      $8, 40($k0)
    lw      $9, 44($k0)
    lw      $10, 48($k0)
    lw      $11, 52($k0)
    lw      $12, 56($k0)
    lw      $13, 60($k0)
    lw      $14, 64($k0)
    lw      $15, 68($k0)
    lw      $16, 72($k0)
    lw      $17, 76($k0)
    lw      $18, 80($k0)
    lw      $19, 84($k0)
    lw      $20, 88($k0)
    lw      $21, 92($k0)
    lw      $22, 96($k0)
    lw      $23, 100($k0)
    lw      $24, 104($k0)
    lw      $25, 108($k0)
    lw      $27, 116($k0)
    lw      $28, 120($k0)
    lw      $29, 124($k0)
    lw      $30, 128($k0)
    lw      $31, 132($k0)
    lw      $k0, 136($k0)
    nop
    jr      $k0
    rfe
    .size   k_return_from_exception, . - k_return_from_exception

# ---- A(13h) SaveState(buf): ra, sp, fp, s0-s7, gp; returns 0.
    .globl  k_save_state
    .type   k_save_state, @function
k_save_state:
    sw      $31, 0($a0)
    sw      $29, 4($a0)
    sw      $30, 8($a0)
    sw      $16, 12($a0)
    sw      $17, 16($a0)
    sw      $18, 20($a0)
    sw      $19, 24($a0)
    sw      $20, 28($a0)
    sw      $21, 32($a0)
    sw      $22, 36($a0)
    sw      $23, 40($a0)
    sw      $28, 44($a0)
    jr      $31
    move    $v0, $zero
    .size   k_save_state, . - k_save_state

# ---- A(14h) RestoreState(buf, value): back to the SaveState caller with
# v0 = value. Also the exit taken by SetCustomExitFromException.
    .globl  k_restore_state
    .type   k_restore_state, @function
k_restore_state:
    lw      $31, 0($a0)
    lw      $29, 4($a0)
    lw      $30, 8($a0)
    lw      $16, 12($a0)
    lw      $17, 16($a0)
    lw      $18, 20($a0)
    lw      $19, 24($a0)
    lw      $20, 28($a0)
    lw      $21, 32($a0)
    lw      $22, 36($a0)
    lw      $23, 40($a0)
    lw      $28, 44($a0)
    jr      $31
    move    $v0, $a1
    .size   k_restore_state, . - k_restore_state

# ---- B(10h) ChangeThread(handle): v0 = 1. Switches (SYSCALL 3) only to a
# runnable thread of the table other than the current one.
    .globl  k_change_thread
    .type   k_change_thread, @function
k_change_thread:
    addiu   $sp, $sp, -24
    sw      $ra, 16($sp)
    jal     k_thread_switch_target
    nop
    lw      $ra, 16($sp)
    addiu   $sp, $sp, 24
    beqz    $v0, 1f
    move    $a1, $v0
    li      $a0, 3
    li      $v0, 1
    syscall
1:  jr      $ra
    li      $v0, 1
    .size   k_change_thread, . - k_change_thread

# ---- Critical sections as user libraries issue them (the guest library
# shares these stubs).
#include "psx_syscall.S"

# ---- Text out through the A0 vector, so that a host hook on A(3Ch) sees
# every character the kernel prints.
    .globl  k_vec_putchar
    .type   k_vec_putchar, @function
k_vec_putchar:
    li      $t2, 0xA0
    jr      $t2
    li      $t1, 0x3C
    .size   k_vec_putchar, . - k_vec_putchar

# ---- Call a loaded program: k_call_program(entry, a0, a1, sp, gp).
# Keeps the kernel's sp, fp and gp across the call.
    .globl  k_call_program
    .type   k_call_program, @function
k_call_program:
    addiu   $sp, $sp, -32
    sw      $ra, 16($sp)
    sw      $fp, 20($sp)
    sw      $gp, 24($sp)
    sw      $s0, 28($sp)
    move    $s0, $sp
    lw      $t0, 48($sp)            # fifth argument: gp
    move    $t1, $a0
    move    $a0, $a1
    move    $a1, $a2
    move    $sp, $a3
    move    $fp, $a3
    jalr    $t1
    move    $gp, $t0
    move    $sp, $s0
    lw      $ra, 16($sp)
    lw      $fp, 20($sp)
    lw      $gp, 24($sp)
    lw      $s0, 28($sp)
    jr      $ra
    addiu   $sp, $sp, 32
    .size   k_call_program, . - k_call_program

# ---- Stop: spin forever (used after a fatal message).
    .globl  k_halt
    .type   k_halt, @function
k_halt:
1:  b       1b
    nop
    .size   k_halt, . - k_halt
