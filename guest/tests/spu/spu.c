/* SPU: samples uploaded by DMA and by manual transfer writes (and read back
 * by DMA), an ending voice with a known envelope alone, then a looping voice
 * with a volume sweep and reverb that runs into the sound-RAM interrupt,
 * key off and the reverb tail. The runner records the mixed output; the
 * host test checks the first voice's frames against values worked out by
 * hand, and that the tail rings on after the voices fell silent. */
#include "testlib.h"

#define SPU_REG(off) (0x1F801C00u + (off))
#define VOICE(n, reg) (0x1F801C00u + 0x10u * (n) + (reg))
#define V_VOL_L 0x0
#define V_VOL_R 0x2
#define V_PITCH 0x4
#define V_START 0x6
#define V_ADSR_LO 0x8
#define V_ADSR_HI 0xA
#define V_ENV 0xC
#define V_REPEAT 0xE

#define SPU_ENDX SPU_REG(0x19C)
#define SPU_REVERB_ON SPU_REG(0x198)
#define SPU_REVERB_BASE SPU_REG(0x1A2)
#define SPU_IRQ_ADDR SPU_REG(0x1A4)
#define SPU_REVERB_VOL_L SPU_REG(0x184)
#define SPU_REVERB_VOL_R SPU_REG(0x186)
#define SPU_CUR_VOL(n) (0x1F801E00u + 4u * (n))

#define CTRL_ENABLE 0x8000u
#define CTRL_REVERB 0x0080u
#define CTRL_IRQ 0x0040u
#define CTRL_XFER_MANUAL 0x0010u
#define CTRL_XFER_DMA_WRITE 0x0020u
#define CTRL_XFER_DMA_READ 0x0030u
#define STAT_IRQ 0x0040u

#define CHCR_START 0x01000000u
#define CHCR_FROM_RAM 0x00000001u
#define CHCR_SYNC_BLOCKS 0x00000200u
#define DPCR_SPU (0x8u << (4 * PSX_DMA_SPU))

/* Sound RAM layout. */
#define FLAT_ADDR 0x1000u  /* the ending voice's sample, uploaded by hand */
#define LOOP_ADDR 0x3000u  /* the looping voice's sample, uploaded by DMA */
#define BLOCKS 4
#define REVERB_BASE 0x7C000u

static unsigned char flat_sample[16 * 3];
static unsigned char loop_sample[16 * BLOCKS];
static unsigned int readback[16 * BLOCKS / 4];

static void w16(unsigned int a, unsigned int v) { PSX_REG16(a) = (unsigned short)v; }
static unsigned int r16(unsigned int a) { return PSX_REG16(a); }

static void set_ctrl(unsigned int v) {
    w16(PSX_SPU_CTRL, v);
    /* The transfer mode shows in the status register once it is taken. */
    for (int i = 0; i < 1000 && (r16(PSX_SPU_STAT) & 0x3Fu) != (v & 0x3Fu); ++i) {
    }
}

static void wait_vblanks(int n) {
    while (n-- > 0) {
        PSX_REG32(PSX_I_STAT) = ~1u;
        while (!(PSX_REG32(PSX_I_STAT) & 1u)) {
        }
    }
}

static int wait_dma(void) {
    for (unsigned int i = 0; i < 1000000u; ++i)
        if (!(PSX_REG32(PSX_DMA_CHCR(PSX_DMA_SPU)) & CHCR_START)) return 1;
    return 0;
}

/* One ADPCM block: header (filter 0, shift), flags, 28 nibbles. */
static void make_block(unsigned char* b, unsigned int shift, unsigned int flags, const unsigned char* nibbles) {
    b[0] = (unsigned char)shift;
    b[1] = (unsigned char)flags;
    for (int i = 0; i < 14; ++i) b[2 + i] = (unsigned char)(nibbles[2 * i] | (nibbles[2 * i + 1] << 4));
}

static void make_samples(void) {
    unsigned char n[28];
    /* Every sample 2 << 12 = 8192; the last block ends the voice. */
    for (int i = 0; i < 28; ++i) n[i] = 2;
    make_block(flat_sample, 0, 0, n);
    make_block(flat_sample + 16, 0, 0, n);
    make_block(flat_sample + 32, 0, 0x01, n);
    /* A triangle over 4 blocks, looping from the first block. */
    for (int b = 0; b < BLOCKS; ++b) {
        for (int i = 0; i < 28; ++i) {
            const int t = (b * 28 + i) % 16;
            n[i] = (unsigned char)((t < 8 ? t : 15 - t) + 12) & 0xF; /* -4..3 */
        }
        make_block(loop_sample + 16 * b, 1, b == 0 ? 0x04 : b == BLOCKS - 1 ? 0x03 : 0, n);
    }
}

static void upload_by_hand(void) {
    set_ctrl(CTRL_ENABLE | CTRL_XFER_MANUAL);
    w16(PSX_SPU_TRANSFER_ADDR, FLAT_ADDR / 8);
    for (unsigned int i = 0; i < sizeof flat_sample; i += 2)
        w16(PSX_SPU_TRANSFER_FIFO, flat_sample[i] | (flat_sample[i + 1] << 8));
}

static void dma_spu(void* ram, unsigned int words, unsigned int to_spu) {
    PSX_REG32(PSX_DMA_MADR(PSX_DMA_SPU)) = (unsigned int)ram & 0x00FFFFFFu;
    PSX_REG32(PSX_DMA_BCR(PSX_DMA_SPU)) = (words / 16u) << 16 | 16u;
    PSX_REG32(PSX_DMA_CHCR(PSX_DMA_SPU)) = CHCR_START | CHCR_SYNC_BLOCKS | (to_spu ? CHCR_FROM_RAM : 0);
}

static int same_words(const void* a, const void* b, unsigned int bytes) {
    const unsigned char* x = a;
    const unsigned char* y = b;
    for (unsigned int i = 0; i < bytes; ++i)
        if (x[i] != y[i]) return 0;
    return 1;
}

static void upload_by_dma_and_read_back(void) {
    set_ctrl(CTRL_ENABLE | CTRL_XFER_DMA_WRITE);
    w16(PSX_SPU_TRANSFER_ADDR, LOOP_ADDR / 8);
    dma_spu(loop_sample, sizeof loop_sample / 4, 1);
    t_check("DMA upload completes", wait_dma());

    set_ctrl(CTRL_ENABLE | CTRL_XFER_DMA_READ);
    w16(PSX_SPU_TRANSFER_ADDR, LOOP_ADDR / 8);
    dma_spu(readback, sizeof loop_sample / 4, 0);
    t_check("DMA read completes", wait_dma());
    t_check("DMA upload reads back", same_words(readback, loop_sample, sizeof loop_sample));

    w16(PSX_SPU_TRANSFER_ADDR, FLAT_ADDR / 8);
    dma_spu(readback, 16, 0);
    wait_dma();
    t_check("manual upload reads back", same_words(readback, flat_sample, sizeof flat_sample));
    set_ctrl(CTRL_ENABLE);
}

/* Phase 1: the ending voice alone, fixed volumes, linear attack rate 0,
 * decay shift 0 to sustain level 15, sustain held. */
static void play_ending_voice(void) {
    w16(VOICE(1, V_VOL_L), 0x3FFF);
    w16(VOICE(1, V_VOL_R), 0x3FFF);
    w16(VOICE(1, V_PITCH), 0x1000);
    w16(VOICE(1, V_START), FLAT_ADDR / 8);
    w16(VOICE(1, V_ADSR_LO), 0x000F);
    w16(VOICE(1, V_ADSR_HI), 0x1FC0);
    w16(PSX_SPU_KEY_ON, 1u << 1);
    t_eq("key on clears ENDX", r16(SPU_ENDX) & 2u, 0);
    int ended = 0;
    for (int f = 0; f < 30 && !ended; ++f) {
        wait_vblanks(1);
        ended = (r16(SPU_ENDX) & 2u) != 0;
    }
    t_check("ending voice reached its end block", ended);
    t_eq("ending voice fell silent", r16(VOICE(1, V_ENV)), 0);
}

static void configure_reverb(void) {
    static const unsigned short cfg[32] = {
        0x007D, 0x005B, 0x6D80, 0x54B8, 0xBED0, 0x0000, 0x0000, 0xBA80,
        0x5800, 0x5300, 0x04D6, 0x0333, 0x03F0, 0x0227, 0x0374, 0x01EF,
        0x0334, 0x01B5, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
        0x0000, 0x0000, 0x01B4, 0x0136, 0x00B8, 0x005C, 0x8000, 0x8000};
    w16(SPU_REVERB_BASE, REVERB_BASE / 8);
    for (int i = 0; i < 32; ++i) w16(SPU_REG(0x1C0 + 2 * i), cfg[i]);
    w16(SPU_REVERB_VOL_L, 0x3000);
    w16(SPU_REVERB_VOL_R, 0x3000);
    w16(SPU_REVERB_ON, 1u << 0);
}

/* Phase 2: the looping voice with a rising volume sweep on the left and
 * reverb, until it plays the block at the interrupt address. */
static void play_looping_voice(void) {
    configure_reverb();
    w16(VOICE(0, V_VOL_L), 0xC000 | 0x20);  /* sweep: exponential increase */
    w16(VOICE(0, V_VOL_R), 0x3000);
    w16(VOICE(0, V_PITCH), 0x0800);
    w16(VOICE(0, V_START), LOOP_ADDR / 8);
    w16(VOICE(0, V_ADSR_LO), 0x200F);       /* attack rate 32: +56 a frame */
    w16(VOICE(0, V_ADSR_HI), 0x1FC8);       /* sustain held, release shift 8 */
    w16(SPU_IRQ_ADDR, (LOOP_ADDR + 2 * 16) / 8);
    PSX_REG32(PSX_I_STAT) = ~(1u << PSX_IRQ_SPU);
    set_ctrl(CTRL_ENABLE | CTRL_REVERB | CTRL_IRQ);
    t_eq("no interrupt before the voice plays", PSX_REG32(PSX_I_STAT) & (1u << PSX_IRQ_SPU), 0);
    w16(PSX_SPU_KEY_ON, 1u << 0);

    int raised = 0;
    for (unsigned int i = 0; i < 2000000u && !raised; ++i)
        raised = (PSX_REG32(PSX_I_STAT) & (1u << PSX_IRQ_SPU)) != 0;
    t_check("interrupt 9 at the IRQ address", raised);
    t_check("status shows the interrupt", (r16(PSX_SPU_STAT) & STAT_IRQ) != 0);
    set_ctrl(CTRL_ENABLE | CTRL_REVERB);
    t_eq("control bit 6 acknowledges", r16(PSX_SPU_STAT) & STAT_IRQ, 0);
    PSX_REG32(PSX_I_STAT) = ~(1u << PSX_IRQ_SPU);

    const unsigned int early = r16(SPU_CUR_VOL(0));
    wait_vblanks(10);
    const unsigned int later = r16(SPU_CUR_VOL(0));
    t_check("volume sweep rises", later > early);
    t_eq("right volume is fixed", r16(SPU_CUR_VOL(0) + 2), 0x6000);
    t_check("looping voice reached its loop end", (r16(SPU_ENDX) & 1u) != 0);
    t_check("looping voice still plays", r16(VOICE(0, V_ENV)) != 0);
    t_eq("loop start set the repeat address", r16(VOICE(0, V_REPEAT)), LOOP_ADDR / 8);
}

static void key_off_and_ring_out(void) {
    w16(PSX_SPU_KEY_OFF, 1u << 0);
    int silent = 0;
    for (int f = 0; f < 120 && !silent; ++f) {
        wait_vblanks(1);
        silent = r16(VOICE(0, V_ENV)) == 0;
    }
    t_check("released voice fell silent", silent);
    wait_vblanks(20); /* only the reverb sounds now */
}

int main(void) {
    PSX_REG32(PSX_I_MASK) = 0;
    PSX_REG32(PSX_DMA_DPCR) = DPCR_SPU;
    set_ctrl(0);
    w16(PSX_SPU_MAIN_VOL_L, 0x3FFF);
    w16(PSX_SPU_MAIN_VOL_R, 0x3FFF);
    make_samples();
    upload_by_hand();
    upload_by_dma_and_read_back();
    play_ending_voice();
    play_looping_voice();
    key_off_and_ring_out();
    t_finish();
}
