/* Console I/O register addresses for guest programs (KSEG1, uncached). */
#ifndef PSX_GUEST_REGS_H
#define PSX_GUEST_REGS_H

#define PSX_REG32(a) (*(volatile unsigned int*)(a))
#define PSX_REG16(a) (*(volatile unsigned short*)(a))
#define PSX_REG8(a) (*(volatile unsigned char*)(a))

/* Memory map. */
#define PSX_RAM_BASE       0x80000000u
#define PSX_RAM_SIZE       0x00200000u
#define PSX_SCRATCHPAD     0x1F800000u
#define PSX_SCRATCHPAD_SIZE 0x400u
#define PSX_BIOS_ROM       0xBFC00000u

/* Memory control. */
#define PSX_MEMCTRL_EXP1_BASE   0x1F801000u
#define PSX_MEMCTRL_EXP2_BASE   0x1F801004u
#define PSX_MEMCTRL_EXP1_DELAY  0x1F801008u
#define PSX_MEMCTRL_EXP3_DELAY  0x1F80100Cu
#define PSX_MEMCTRL_BIOS_DELAY  0x1F801010u
#define PSX_MEMCTRL_SPU_DELAY   0x1F801014u
#define PSX_MEMCTRL_CDROM_DELAY 0x1F801018u
#define PSX_MEMCTRL_EXP2_DELAY  0x1F80101Cu
#define PSX_MEMCTRL_COM_DELAY   0x1F801020u
#define PSX_RAM_SIZE_REG        0x1F801060u
#define PSX_CACHE_CONTROL       0xFFFE0130u

/* Controller and memory-card port (SIO0) and serial port (SIO1). */
#define PSX_SIO0_DATA 0x1F801040u
#define PSX_SIO0_STAT 0x1F801044u
#define PSX_SIO0_MODE 0x1F801048u
#define PSX_SIO0_CTRL 0x1F80104Au
#define PSX_SIO0_BAUD 0x1F80104Eu
#define PSX_SIO1_DATA 0x1F801050u
#define PSX_SIO1_STAT 0x1F801054u
#define PSX_SIO1_MODE 0x1F801058u
#define PSX_SIO1_CTRL 0x1F80105Au
#define PSX_SIO1_BAUD 0x1F80105Eu

/* Interrupt controller. */
#define PSX_I_STAT 0x1F801070u
#define PSX_I_MASK 0x1F801074u
#define PSX_IRQ_VBLANK 0
#define PSX_IRQ_GPU    1
#define PSX_IRQ_CDROM  2
#define PSX_IRQ_DMA    3
#define PSX_IRQ_TIMER0 4
#define PSX_IRQ_TIMER1 5
#define PSX_IRQ_TIMER2 6
#define PSX_IRQ_SIO0   7
#define PSX_IRQ_SIO1   8
#define PSX_IRQ_SPU    9
#define PSX_IRQ_PIO    10

/* DMA: channel n registers at 0x1F801080 + 16n. */
#define PSX_DMA_MADR(n) (0x1F801080u + 0x10u * (n))
#define PSX_DMA_BCR(n)  (0x1F801084u + 0x10u * (n))
#define PSX_DMA_CHCR(n) (0x1F801088u + 0x10u * (n))
#define PSX_DMA_DPCR 0x1F8010F0u
#define PSX_DMA_DICR 0x1F8010F4u
#define PSX_DMA_MDEC_IN  0
#define PSX_DMA_MDEC_OUT 1
#define PSX_DMA_GPU      2
#define PSX_DMA_CDROM    3
#define PSX_DMA_SPU      4
#define PSX_DMA_PIO      5
#define PSX_DMA_OTC      6

/* Root counters: counter n registers at 0x1F801100 + 16n. */
#define PSX_TIMER_COUNT(n)  (0x1F801100u + 0x10u * (n))
#define PSX_TIMER_MODE(n)   (0x1F801104u + 0x10u * (n))
#define PSX_TIMER_TARGET(n) (0x1F801108u + 0x10u * (n))

/* CD-ROM controller (register meaning depends on the index register). */
#define PSX_CDROM_INDEX 0x1F801800u
#define PSX_CDROM_REG1  0x1F801801u
#define PSX_CDROM_REG2  0x1F801802u
#define PSX_CDROM_REG3  0x1F801803u

/* GPU. */
#define PSX_GPU_GP0     0x1F801810u /* write: GP0 command; read: GPUREAD */
#define PSX_GPU_GP1     0x1F801814u /* write: GP1 command; read: GPUSTAT */
#define PSX_GPU_READ    0x1F801810u
#define PSX_GPU_STAT    0x1F801814u

/* MDEC. */
#define PSX_MDEC_CMD    0x1F801820u /* write: command/parameter; read: data */
#define PSX_MDEC_CTRL   0x1F801824u /* write: control; read: status */

/* SPU. */
#define PSX_SPU_BASE        0x1F801C00u
#define PSX_SPU_VOICE(n)    (0x1F801C00u + 0x10u * (n))
#define PSX_SPU_MAIN_VOL_L  0x1F801D80u
#define PSX_SPU_MAIN_VOL_R  0x1F801D82u
#define PSX_SPU_KEY_ON      0x1F801D88u
#define PSX_SPU_KEY_OFF     0x1F801D8Cu
#define PSX_SPU_TRANSFER_ADDR 0x1F801DA6u
#define PSX_SPU_TRANSFER_FIFO 0x1F801DA8u
#define PSX_SPU_CTRL        0x1F801DAAu
#define PSX_SPU_TRANSFER_CTRL 0x1F801DACu
#define PSX_SPU_STAT        0x1F801DAEu

/* Expansion region 2 (POST display and debug UART on dev hardware). */
#define PSX_EXP2_POST 0x1F802041u

#endif
