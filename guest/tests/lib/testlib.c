/*
 * Prints check results through the BIOS and counts failures in one static counter, which t_finish
 * reports and passes on as the exit status.
 */
#include "testlib.h"

static unsigned int s_failures;

void t_puts(const char* s) {
    while (*s) bios_putchar(*s++);
}

void t_hex(unsigned int v) {
    static const char digits[] = "0123456789ABCDEF";
    t_puts("0x");
    for (int shift = 28; shift >= 0; shift -= 4) bios_putchar(digits[(v >> shift) & 15u]);
}

static void put_dec(unsigned int v) {
    char buf[12];
    int n = 0;
    /* The loop body runs at least once, so 0 prints as "0"; digits come out lowest first and are
       printed in reverse. */
    do {
        buf[n++] = (char)('0' + v % 10u);
        v /= 10u;
    } while (v);
    while (n) bios_putchar(buf[--n]);
}

void t_check(const char* name, int ok) {
    if (!ok) ++s_failures;
    t_puts(ok ? "ok " : "FAIL ");
    t_puts(name);
    bios_putchar('\n');
}

void t_eq(const char* name, unsigned int got, unsigned int want) {
    if (got == want) {
        t_check(name, 1);
        return;
    }
    /* Counted here because the failure path does not go through t_check. */
    ++s_failures;
    t_puts("FAIL ");
    t_puts(name);
    t_puts(" got ");
    t_hex(got);
    t_puts(" want ");
    t_hex(want);
    bios_putchar('\n');
}

void t_finish(void) {
    t_puts("status ");
    put_dec(s_failures);
    bios_putchar('\n');
    bios_exit((int)s_failures);
}
