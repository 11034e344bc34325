/* GPU drawing: each primitive kind draws into VRAM, and the program reads
 * the pixels back through GPUREAD and compares them with the 15-bit values
 * the console's rules give. The final picture is left on display. */
#include "gpu_util.h"
#include "psx_regs.h"
#include "testlib.h"

static void check_fill(void) {
    gp0(0x020000FFu);            /* red */
    gp0((16u << 16) | 16u);
    gp0((16u << 16) | 32u);
    t_eq("fill inside", read_pixel(20, 20), RGB15(0xFF, 0, 0));
    t_eq("fill right edge excluded", read_pixel(48, 20), 0);
}

static void check_flat_triangle(void) {
    gp0(0x20F88010u);            /* r 0x10, g 0x80, b 0xF8 */
    gp0((0u << 16) | 60u);
    gp0((0u << 16) | 100u);
    gp0((40u << 16) | 60u);
    t_eq("triangle inside", read_pixel(65, 5), RGB15(0x10, 0x80, 0xF8));
    t_eq("triangle outside the hypotenuse", read_pixel(99, 39), 0);
    t_eq("triangle top-left vertex drawn", read_pixel(60, 0), RGB15(0x10, 0x80, 0xF8));
}

static void check_rectangles(void) {
    gp0(0x6000FF00u);            /* green, variable size */
    gp0((50u << 16) | 120u);
    gp0((10u << 16) | 20u);
    t_eq("rectangle inside", read_pixel(139, 59), RGB15(0, 0xFF, 0));
    t_eq("rectangle width exclusive", read_pixel(140, 55), 0);
    t_eq("rectangle height exclusive", read_pixel(125, 60), 0);

    /* Semi-transparent rectangle, mode B/2 + F/2, over red. */
    gp0(0x020000FFu);
    gp0((80u << 16) | 160u);
    gp0((16u << 16) | 16u);
    gp0(0x62F80000u);            /* blue, semi-transparent */
    gp0((80u << 16) | 160u);
    gp0((8u << 16) | 8u);
    t_eq("average blend", read_pixel(162, 82), (15u << 10) | 15u);
    t_eq("outside the blended part", read_pixel(170, 90), RGB15(0xFF, 0, 0));
}

static void check_gouraud_and_line(void) {
    gp0(0x30FFFFFFu);            /* white at all three corners */
    gp0((100u << 16) | 0u);
    gp0(0x00FFFFFFu);
    gp0((100u << 16) | 40u);
    gp0(0x00FFFFFFu);
    gp0((140u << 16) | 0u);
    t_eq("gouraud triangle inside", read_pixel(5, 105), 0x7FFFu);

    gp0(0x400000FFu);            /* red line */
    gp0((150u << 16) | 0u);
    gp0((150u << 16) | 20u);
    t_eq("line start", read_pixel(0, 150), RGB15(0xFF, 0, 0));
    t_eq("line end inclusive", read_pixel(20, 150), RGB15(0xFF, 0, 0));
    t_eq("line does not spill", read_pixel(10, 151), 0);
}

static const unsigned short texels[16] = {
    0x001F, 0x03E0, 0x7C00, 0x7FFF, 0x0421, 0x0842, 0x0C63, 0x1084,
    0x14A5, 0x18C6, 0x1CE7, 0x2108, 0x2529, 0x294A, 0x2D6B, 0x318C,
};

static void check_texture_and_copy(void) {
    /* Upload a 4x4 15-bit texture to VRAM (512, 0). */
    gp0(0xA0000000u);
    gp0((0u << 16) | 512u);
    gp0((4u << 16) | 4u);
    for (int i = 0; i < 16; i += 2) gp0((unsigned int)texels[i] | ((unsigned int)texels[i + 1] << 16));
    t_eq("cpu-to-vram upload", read_pixel(513, 2), texels[9]);

    gp0(0xE1000508u);            /* texpage x 512, 15-bit texels */
    gp0(0x65000000u);            /* raw-textured sprite */
    gp0((180u << 16) | 200u);
    gp0(0x00000000u);            /* u 0, v 0 */
    gp0((4u << 16) | 4u);
    t_eq("sprite texel (0,0)", read_pixel(200, 180), texels[0]);
    t_eq("sprite texel (3,2)", read_pixel(203, 182), texels[11]);

    gp0(0x80000000u);            /* VRAM copy of the sprite */
    gp0((180u << 16) | 200u);
    gp0((180u << 16) | 220u);
    gp0((4u << 16) | 4u);
    t_eq("vram copy", read_pixel(221, 183), texels[13]);
    gp0(0xE1000400u);
}

/* GP1(09h)-(0Fh) and (20h)-(3Fh) change nothing the console shows: the
 * status word stays, and drawing goes on (outside the displayed area, so
 * the picture left on display does not depend on it). */
static void check_ignored_gp1(void) {
    /* The drawing and display settings (bits 0-23), without the field bit. */
    const unsigned int settings = 0x00FFDFFFu;
    const unsigned int stat = PSX_REG32(GPUSTAT) & settings;
    gp1(0x09000001u);
    gp1(0x0F000000u);
    gp1(0x20000504u);
    gp1(0x3FFFFFFFu);
    t_eq("status after ignored GP1 commands", PSX_REG32(GPUSTAT) & settings, stat);
    gp0(0x02FF0000u);            /* blue */
    gp0((300u << 16) | 704u);
    gp0((16u << 16) | 16u);
    t_eq("fill after ignored GP1 commands", read_pixel(710, 310), RGB15(0, 0, 0xFF));
}

int main(void) {
    gpu_setup();
    check_ignored_gp1();
    check_fill();
    check_flat_triangle();
    check_rectangles();
    check_gouraud_and_line();
    check_texture_and_copy();
    t_finish();
}
