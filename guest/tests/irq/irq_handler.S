# A minimal exception handler for the vblank interrupt. install_handler()
# points the exception vector at 0x80000080 to irq_handler; the
# handler acknowledges vblank in I_STAT, counts it, and returns to EPC with
# RFE in the delay slot. It uses only k0 and k1, which the kernel owns.
    .set    noreorder
    .set    noat
    .text

    .globl  irq_handler
irq_handler:
    lui     $k0, 0x1F80
    lw      $k1, 0x1070($k0)        # I_STAT
    nop
    andi    $k1, $k1, 1
    beqz    $k1, 1f
    nop
    li      $k1, 0xFFFFFFFE
    sw      $k1, 0x1070($k0)        # acknowledge vblank only
    la      $k0, vblank_count
    lw      $k1, 0($k0)
    nop
    addiu   $k1, $k1, 1
    sw      $k1, 0($k0)
1:  mfc0    $k0, $14                # EPC
    nop
    jr      $k0
    rfe

# void install_handler(void): install_vector(irq_handler).
    .globl  install_handler
install_handler:
    la      $a0, irq_handler

# void install_vector(void (*handler)(void)): writes "lui k0, hi; addiu k0,
# k0, lo; jr k0; nop" at 0x80000080, the form the kernel's exception vector
# takes.
    .globl  install_vector
install_vector:
    move    $t0, $a0
    lui     $t2, 0x8000
    addiu   $t1, $t0, 0x7FFF        # %hi with carry: (addr + 0x8000) >> 16
    addiu   $t1, $t1, 1
    srl     $t1, $t1, 16
    lui     $t3, 0x3C1A             # lui k0, 0
    or      $t1, $t1, $t3
    sw      $t1, 0x80($t2)
    andi    $t1, $t0, 0xFFFF
    lui     $t3, 0x275A             # addiu k0, k0, 0
    or      $t1, $t1, $t3
    sw      $t1, 0x84($t2)
    li      $t1, 0x03400008         # jr k0
    sw      $t1, 0x88($t2)
    jr      $ra
    sw      $zero, 0x8C($t2)

# void set_sr(u32) / u32 get_sr(void)
    .globl  set_sr
set_sr:
    mtc0    $a0, $12
    jr      $ra
    nop

    .globl  get_sr
get_sr:
    mfc0    $v0, $12
    jr      $ra
    nop

