/* DMA: channel 6 clears an ordering table into a reverse-linked list, and
 * channel 2 walks a linked list of GPU packets that draw into VRAM; the
 * completion raises the DMA interrupt request through DICR. */
#include "gpu_util.h"
#include "testlib.h"

#define CHCR_START   0x01000000u
#define CHCR_TRIGGER 0x10000000u
/* Each channel has four bits here, the highest being its enable: channel 2 gives 0x800, channel 6
   gives 0x08000000. */
#define DPCR_ENABLE(ch) (0x8u << (4 * (ch)))
#define DICR_MASTER  0x00800000u
#define DICR_ENABLE(ch) (1u << (16 + (ch)))
#define DICR_FLAG(ch) (1u << (24 + (ch)))
#define OT_LEN 8

static unsigned int ot[OT_LEN];
static unsigned int packets[16];

/* Polls until the hardware drops the start bit. The bound turns a stuck channel into a failed
   check instead of a hang. */
static int wait_channel(int ch) {
    for (unsigned int i = 0; i < 1000000u; ++i)
        if (!(PSX_REG32(PSX_DMA_CHCR(ch)) & CHCR_START)) return 1;
    return 0;
}

static void check_otc(void) {
    for (int i = 0; i < OT_LEN; ++i) ot[i] = 0xDEADBEEFu;
    /* The channel writes from the highest entry downwards, so it starts at the last element, and
       the count is in words. */
    PSX_REG32(PSX_DMA_MADR(PSX_DMA_OTC)) = (unsigned int)&ot[OT_LEN - 1];
    PSX_REG32(PSX_DMA_BCR(PSX_DMA_OTC)) = OT_LEN;
    PSX_REG32(PSX_DMA_CHCR(PSX_DMA_OTC)) = CHCR_TRIGGER | CHCR_START | 0x2u;
    t_check("OTC transfer completes", wait_channel(PSX_DMA_OTC));
    t_eq("OTC first entry ends the list", ot[0], 0x00FFFFFFu);
    int linked = 1;
    for (int i = 1; i < OT_LEN; ++i)
        if (ot[i] != ((unsigned int)&ot[i - 1] & 0x00FFFFFFu)) linked = 0;
    t_check("OTC entries point to their predecessors", linked);
}

static void check_linked_list(void) {
    gpu_setup();
    /* Two packets: a red fill, then a green rectangle; then the end mark. */
    unsigned int* p0 = &packets[0];
    unsigned int* p1 = &packets[8];
    /* A packet header holds the number of command words in its top byte and the next packet's
       address in the low 24 bits. */
    p0[0] = (3u << 24) | ((unsigned int)p1 & 0x00FFFFFFu);
    p0[1] = 0x020000FFu;
    p0[2] = (32u << 16) | 32u;
    p0[3] = (16u << 16) | 32u;
    p1[0] = (3u << 24) | 0x00FFFFFFu;
    p1[1] = 0x6000FF00u;
    p1[2] = (60u << 16) | 100u;
    p1[3] = (8u << 16) | 8u;

    /* Zeros acknowledge requests in I_STAT, so an old one cannot satisfy the check below. */
    PSX_REG32(PSX_I_STAT) = 0;
    PSX_REG32(PSX_DMA_DICR) = DICR_MASTER | DICR_ENABLE(PSX_DMA_GPU);
    gp1(0x04000002u); /* DMA direction: CPU to GP0 */
    PSX_REG32(PSX_DMA_MADR(PSX_DMA_GPU)) = (unsigned int)p0 & 0x00FFFFFFu;
    PSX_REG32(PSX_DMA_BCR(PSX_DMA_GPU)) = 0;
    /* 0x400 selects linked-list mode and 0x1 the direction from RAM to the device. Lengths come
       from the packet headers, which is why BCR is 0. */
    PSX_REG32(PSX_DMA_CHCR(PSX_DMA_GPU)) = CHCR_START | 0x400u | 0x1u;
    t_check("linked-list transfer completes", wait_channel(PSX_DMA_GPU));
    for (volatile int i = 0; i < 1000; ++i) {}
    t_check("completion flag in DICR", (PSX_REG32(PSX_DMA_DICR) & DICR_FLAG(PSX_DMA_GPU)) != 0);
    t_check("DMA interrupt requested", (PSX_REG32(PSX_I_STAT) & (1u << PSX_IRQ_DMA)) != 0);
    /* Flags clear when written as 1; the same write also turns off the master and channel enables. */
    PSX_REG32(PSX_DMA_DICR) = DICR_FLAG(PSX_DMA_GPU); /* acknowledge */
    t_check("DICR flag acknowledged", (PSX_REG32(PSX_DMA_DICR) & DICR_FLAG(PSX_DMA_GPU)) == 0);
    gp1(0x04000000u);
    t_eq("first packet drew", read_pixel(40, 40), RGB15(0xFF, 0, 0));
    t_eq("second packet drew", read_pixel(103, 63), RGB15(0, 0xFF, 0));
}

int main(void) {
    /* Both channels must be enabled before either check starts a transfer. */
    PSX_REG32(PSX_DMA_DPCR) = DPCR_ENABLE(PSX_DMA_GPU) | DPCR_ENABLE(PSX_DMA_OTC);
    check_otc();
    check_linked_list();
    t_finish();
}
