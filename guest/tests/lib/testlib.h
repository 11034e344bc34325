/* Test output for guest test programs: "ok NAME" / "FAIL NAME ..." lines on
 * the BIOS text channel and a final "status N" line, N = number of failures,
 * which is also the exit status. */
#ifndef GUEST_TESTLIB_H
#define GUEST_TESTLIB_H

#include "psx_regs.h"

void bios_putchar(int c);
void bios_exit(int status) __attribute__((noreturn));

void t_puts(const char* s);
void t_hex(unsigned int v);
/* Records one check; prints "ok NAME" or "FAIL NAME". */
void t_check(const char* name, int ok);
/* Records one equality check; on failure prints both values. */
void t_eq(const char* name, unsigned int got, unsigned int want);
/* Prints "status N" and exits with N, the number of failed checks. */
void t_finish(void) __attribute__((noreturn));

#endif
