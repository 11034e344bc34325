/* Another program loaded where the demo loads (0x80010000): eight coloured
 * bands over a grey background, each moving down one line a frame. A program
 * built with the demo's generated code must run it interpreted and show this
 * picture, not the demo's. It never returns. */
#include "psx_regs.h"

#define GP0 0x1F801810u
#define GP1 0x1F801814u

#define SCREEN_W 320
#define SCREEN_H 240
#define BANDS 8
#define BAND_H 12
#define BAND_STEP 28
#define GREY 0x404040u

/* Band colours as 0xBBGGRR. */
static const unsigned int band_colour[BANDS] = {0x0000FFu, 0x00FF00u, 0xFF0000u, 0x00FFFFu,
                                                0xFF00FFu, 0xFFFF00u, 0xFFFFFFu, 0x0080FFu};

static void gpu_wait(void) {
    while (!(PSX_REG32(GP1) & (1u << 26))) {
    }
}

static void __attribute__((noinline)) fill(int x, int y, int w, int h, unsigned int bgr) {
    gpu_wait();
    PSX_REG32(GP0) = 0x02000000u | bgr;
    PSX_REG32(GP0) = ((unsigned int)y << 16) | (unsigned int)x;
    PSX_REG32(GP0) = ((unsigned int)h << 16) | (unsigned int)w;
}

static void __attribute__((noinline)) draw_bands(unsigned int frame, int y0) {
    fill(0, y0, SCREEN_W, SCREEN_H, GREY);
    for (int i = 0; i < BANDS; ++i) {
        const int y = (int)((unsigned int)(i * BAND_STEP) + frame) % (SCREEN_H - BAND_H);
        fill(0, y0 + y, SCREEN_W, BAND_H, band_colour[i]);
    }
}

static void wait_vblank(void) {
    while (!(PSX_REG32(PSX_I_STAT) & (1u << PSX_IRQ_VBLANK))) {
    }
    PSX_REG32(PSX_I_STAT) = ~(1u << PSX_IRQ_VBLANK);
}

int main(void) {
    unsigned int sr;
    __asm__ volatile("mfc0 %0, $12\n\tnop" : "=r"(sr));
    sr &= ~1u; /* frames are found by polling */
    __asm__ volatile("mtc0 %0, $12\n\tnop\n\tnop" ::"r"(sr));
    PSX_REG32(PSX_I_MASK) = 0;

    PSX_REG32(GP1) = 0x00000000u;                           /* reset */
    PSX_REG32(GP1) = 0x06000000u | (0xC60u << 12) | 0x260u; /* horizontal display range */
    PSX_REG32(GP1) = 0x07000000u | (0x100u << 10) | 0x010u; /* vertical display range */
    PSX_REG32(GP1) = 0x08000001u;                           /* 320x240, NTSC, 15-bit */
    PSX_REG32(GP1) = 0x03000000u;                           /* display on */

    int back = SCREEN_H; /* the buffer being drawn */
    for (unsigned int frame = 0;; ++frame) {
        draw_bands(frame, back);
        wait_vblank();
        PSX_REG32(GP1) = 0x05000000u | ((unsigned int)back << 10);
        back = back ? 0 : SCREEN_H;
    }
}
