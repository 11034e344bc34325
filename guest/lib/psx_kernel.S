# Kernel calls through the B0 vector as C functions: t1 holds the function
# number, the vector at 0xB0 dispatches. The numbers follow the console's B0
# table.
    .set    noreorder
    .text
    .macro  B0FN name, num
    .globl  \name
    .type   \name, @function
\name:
    li      $t2, 0xB0
    jr      $t2
    li      $t1, \num
    .size   \name, . - \name
    .endm

    B0FN    k_open_event, 0x08
    B0FN    k_close_event, 0x09
    B0FN    k_wait_event, 0x0A
    B0FN    k_test_event, 0x0B
    B0FN    k_enable_event, 0x0C
    B0FN    k_init_pad, 0x12
    B0FN    k_start_pad, 0x13
    B0FN    k_stop_pad, 0x14
    B0FN    k_open, 0x32
    B0FN    k_lseek, 0x33
    B0FN    k_read, 0x34
    B0FN    k_write, 0x35
    B0FN    k_close, 0x36
    B0FN    k_format, 0x41
    B0FN    k_firstfile, 0x42
    B0FN    k_nextfile, 0x43
    B0FN    k_erase, 0x45
    B0FN    k_init_card, 0x4A
    B0FN    k_start_card, 0x4B
    B0FN    k_stop_card, 0x4C
    B0FN    k_card_info, 0x4D
    B0FN    k_card_write, 0x4E
    B0FN    k_card_read, 0x4F
    B0FN    k_get_errno, 0x54

# Critical sections: the SYSCALL stubs the BIOS shares.
#include "psx_syscall.S"
