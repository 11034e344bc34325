# Kernel calls through the B0 vector as C functions: t1 = function number.
    .set    noreorder
    .text
    .macro  B0FN name, num
    .globl  \name
    .type   \name, @function
\name:
    li      $t2, 0xB0
    jr      $t2
    li      $t1, \num
    .endm

    B0FN    k_deliver_event, 0x07
    B0FN    k_open_event, 0x08
    B0FN    k_close_event, 0x09
    B0FN    k_wait_event, 0x0A
    B0FN    k_test_event, 0x0B
    B0FN    k_enable_event, 0x0C
    B0FN    k_open_thread, 0x0E
    B0FN    k_close_thread, 0x0F
    B0FN    k_change_thread, 0x10

# Critical sections: the SYSCALL stubs of the guest library and the BIOS.
#include "psx_syscall.S"

# SYSCALL with a code the runtime does not serve itself: enters the kernel's
# exception handler through the vector at 0x80.
    .globl  k_syscall_code
    .type   k_syscall_code, @function
k_syscall_code:
    syscall
    jr      $ra
    nop
