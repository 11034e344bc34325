# A minimal exception handler for the vblank interrupt. install_handler()
# copies a jump to irq_handler into the exception vector at 0x80000080; the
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

# void install_handler(void): writes "j irq_handler; nop" at 0x80000080.
    .globl  install_handler
install_handler:
    la      $t0, irq_handler
    srl     $t0, $t0, 2
    lui     $t1, 0x0800             # J opcode
    or      $t0, $t0, $t1
    lui     $t2, 0x8000
    sw      $t0, 0x80($t2)
    jr      $ra
    sw      $zero, 0x84($t2)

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

