/* Memory layout shared by the ROM boot code, the kernel and the shell.
 * Usable from C and from assembly. */
#ifndef OPENBIOS_LAYOUT_H
#define OPENBIOS_LAYOUT_H

/* Low RAM words the kernel owns (KSEG0 addresses). */
#define K_EXC_VECTOR      0x80000080 /* LUI k0 / ADDIU k0 / JR k0 / NOP */
#define K_STUB_A0         0x800000A0
#define K_STUB_B0         0x800000B0
#define K_STUB_C0         0x800000C0
#define K_TOT             0x80000100 /* table of tables */
#define K_TOT_INTRP       0x80000100 /* interrupt chain heads / size */
#define K_TOT_TCB_SLOT    0x80000108 /* address of the current-thread slot / size */
#define K_TOT_TCB_TABLE   0x80000110 /* TCB table address / size in bytes */
#define K_TOT_EVCB_TABLE  0x80000120 /* event table address / size in bytes */

/* Thread control blocks. */
#define TCB_SIZE          192
#define TCB_STATUS_FREE   0x1000
#define TCB_STATUS_USED   0x4000
#define TCB_OFF_STATUS    0
#define TCB_OFF_REG(n)    (8 + 4 * (n))
#define TCB_OFF_EPC       136
#define TCB_OFF_HI        140
#define TCB_OFF_LO        144
#define TCB_OFF_SR        148
#define TCB_OFF_CAUSE     152
#define TCB_MAX           16
#define TCB_DEFAULT       4

/* Event control blocks. */
#define EVCB_SIZE         28
#define EV_FREE           0x0000
#define EV_DISABLED       0x1000
#define EV_ENABLED        0x2000
#define EV_DELIVERED      0x4000
#define EV_MODE_CALL      0x1000
#define EV_MODE_MARK      0x2000
#define EVCB_MAX          64
#define EVCB_DEFAULT      16

/* Kernel stacks (low RAM, below the game's text; each keeps well over
 * 2.5 KiB free below its top). */
#define K_EXC_STACK_TOP   0x8000F000
#define K_BOOT_STACK_TOP  0x8000FF00

/* The shell runs here (copied from ROM). */
#define SHELL_RAM_BASE    0x80030000

/* Default stack of a program whose header names none. */
#define EXE_DEFAULT_SP    0x801FFFF0

#endif
