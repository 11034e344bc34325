# Kernel calls through the A0 vector: t1 holds the function number, the
# vector at 0xA0 dispatches. The numbers follow the console's A0 table.
    .set    noreorder
    .text

    .globl  bios_putchar
    .type   bios_putchar, @function
bios_putchar:                 # A(3Ch) putchar(char)
    li      $t2, 0xA0
    jr      $t2
    li      $t1, 0x3C

    .globl  bios_exit
    .type   bios_exit, @function
bios_exit:                    # A(06h) exit(status)
    li      $t2, 0xA0
    jr      $t2
    li      $t1, 0x06
