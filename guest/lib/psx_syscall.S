# The SYSCALL stubs of the critical sections, as user libraries issue them:
# SYSCALL 1 enters (returns whether interrupts were on), SYSCALL 2 exits.
# One copy for every side: the guest library (psx_kernel.S), the BIOS's own
# kernel code (bios/kern_vectors.S) and the BIOS tests' kernel-call program
# (tests/bios/guest/kcalls.S) include this file where they want the stubs.
    .set    noreorder
    .text

    .globl  k_enter_critical
    .type   k_enter_critical, @function
k_enter_critical:
    li      $a0, 1
    syscall
    jr      $ra
    nop
    .size   k_enter_critical, . - k_enter_critical

    .globl  k_exit_critical
    .type   k_exit_critical, @function
k_exit_critical:
    li      $a0, 2
    syscall
    jr      $ra
    nop
    .size   k_exit_critical, . - k_exit_critical
