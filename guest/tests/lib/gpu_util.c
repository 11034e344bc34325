#include "gpu_util.h"

#include "psx_regs.h"

#define STAT_READY_CMD (1u << 26)
#define STAT_READY_VRAM_TO_CPU (1u << 27)

void gp0(unsigned int w) { PSX_REG32(GP0) = w; }
void gp1(unsigned int w) { PSX_REG32(GP1) = w; }

static void wait_ready(void) {
    for (unsigned int i = 0; i < 100000u && !(PSX_REG32(GPUSTAT) & STAT_READY_CMD); ++i) {}
}

unsigned int read_pixel(unsigned int x, unsigned int y) {
    wait_ready();
    gp0(0x01000000u); /* clear the texture cache */
    gp0(0xC0000000u);
    gp0((y << 16) | x);
    gp0((1u << 16) | 1u);
    for (unsigned int i = 0; i < 100000u && !(PSX_REG32(GPUSTAT) & STAT_READY_VRAM_TO_CPU); ++i) {}
    return PSX_REG32(GPUREAD) & 0xFFFFu;
}

void gpu_setup(void) {
    gp1(0x00000000u);            /* reset */
    gp1(0x08000001u);            /* 320 x 240, NTSC, 15-bit */
    gp1(0x05000000u);            /* display starts at VRAM (0, 0) */
    gp1(0x06C60260u);            /* horizontal range */
    gp1(0x07040010u);            /* vertical range */
    gp1(0x03000000u);            /* display on */
    gp0(0xE1000400u);            /* texpage 0, no dither, drawing to display allowed */
    gp0(0xE2000000u);            /* no texture window */
    gp0(0xE3000000u);            /* drawing area from (0, 0) */
    gp0(0xE407FFFFu);            /* ... to (1023, 511) */
    gp0(0xE5000000u);            /* no drawing offset */
    gp0(0xE6000000u);            /* no mask set or check */
    gp0(0x02000000u);            /* clear the screen to black */
    gp0(0x00000000u);
    gp0((240u << 16) | 320u);
}
