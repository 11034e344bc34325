/* GPU port helpers shared by the guest test programs. */
#ifndef GUEST_GPU_UTIL_H
#define GUEST_GPU_UTIL_H

#define GP0 0x1F801810u
#define GP1 0x1F801814u
#define GPUREAD 0x1F801810u
#define GPUSTAT 0x1F801814u

/* 24-bit command colour 0xBBGGRR to the 15-bit VRAM pixel it draws. */
#define RGB15(r, g, b) ((((b) >> 3) << 10) | (((g) >> 3) << 5) | ((r) >> 3))

void gp0(unsigned int w);
void gp1(unsigned int w);
/* Resets the GPU, shows a 320x240 15-bit display at VRAM (0, 0), opens the
 * drawing area to all of VRAM and clears the screen to black. */
void gpu_setup(void);
/* Reads one VRAM pixel back through a VRAM-to-CPU transfer. */
unsigned int read_pixel(unsigned int x, unsigned int y);

#endif
