/* The demo disc's program: a shaded cube turning in front of the camera,
 * transformed, culled and lit by the GTE, drawn as Gouraud triangles, with a
 * HUD: a line of text and a frame counter under it, and a marker in the top
 * right corner, to a little tune from the SPU (demo_sound.c). The line is
 * the game's own Shift-JIS text, which a translation table may replace as
 * it is passed to the text routine. The HUD is drawn as sprites (the text
 * from a texture the program renders off screen), so a widescreen
 * presentation can keep it at the screen's edges. The D-pad of pad 1 (read
 * by the BIOS at every vblank) turns the cube further, and how far it has
 * turned it is shown at the top; a run counter kept on the memory card in
 * port 1 is shown at the top left. It never returns. */
#include "psx_kernel.h"
#include "psx_regs.h"

#define GP0 0x1F801810u
#define GP1 0x1F801814u
#define GPUSTAT 0x1F801814u

/* Screen and double buffer. */
#define SCREEN_W 320
#define SCREEN_H 240
#define TEXT_X 16
#define TEXT_Y 224
#define RUN_Y 8
#define COUNTER_X 208
#define TURN_X 200
#define CELL_W 6
#define CELL_H 8
#define TEXT_MAX 42 /* cells: a line fits the 256 texels of a texture page row */

/* Off-screen texture of the text lines: a 15-bit texture page at VRAM x 512,
 * one row of CELL_H lines per text line. */
#define TEX_X 512
#define TEX_PAGE (TEX_X / 64)
#define TEX_DIRECT15 2 /* texture page colours: 15-bit direct */

/* The HUD marker: a 16 x 16 square in the top right corner. */
#define MARKER_X 296
#define MARKER_Y 8
#define MARKER_COLOUR 0x00E0F0u /* BGR: yellow */

/* Cube: half size, distance and projection plane (GTE units). */
#define CUBE_HALF 70
#define CUBE_DIST 460
#define PROJ_H 300
#define ONE 4096 /* 1.0 in the GTE's 4.12 fixed point */

/* Clear colour (BGR) and the same colour as a 15-bit pixel. */
#define BACKGROUND 0x201008u
#define BACKGROUND15 (0x08u >> 3 | (0x10u >> 3) << 5 | (0x20u >> 3) << 10)

/* ------------------------------------------------------------------ GTE */

#define MTC2(val, reg) __asm__ volatile("mtc2 %0, $" #reg "\n\tnop\n\tnop" ::"r"(val))
#define CTC2(val, reg) __asm__ volatile("ctc2 %0, $" #reg "\n\tnop\n\tnop" ::"r"(val))
#define MFC2(out, reg) __asm__ volatile("mfc2 %0, $" #reg "\n\tnop" : "=r"(out))
/* GTE commands as COP2 instruction words. */
#define GTE_RTPT() __asm__ volatile("nop\n\t.word 0x4A280030\n\tnop\n\tnop")
#define GTE_NCLIP() __asm__ volatile("nop\n\t.word 0x4B400006\n\tnop\n\tnop")
#define GTE_NCCT() __asm__ volatile("nop\n\t.word 0x4B18043F\n\tnop\n\tnop")

static void enable_gte(void) {
    unsigned int sr;
    __asm__ volatile("mfc0 %0, $12\n\tnop" : "=r"(sr));
    sr |= 0x40000000u; /* coprocessor 2 usable */
    __asm__ volatile("mtc0 %0, $12\n\tnop\n\tnop" ::"r"(sr));
}

/* ------------------------------------------------------------------ GPU */

static void gpu_wait(void) {
    while (!(PSX_REG32(GPUSTAT) & (1u << 26))) {
    }
}
static void gp0(unsigned int w) { PSX_REG32(GP0) = w; }
static void gp1(unsigned int w) { PSX_REG32(GP1) = w; }

static void gpu_setup(void) {
    gp1(0x00000000u);                               /* reset */
    gp1(0x06000000u | (0xC60u << 12) | 0x260u);     /* horizontal display range */
    gp1(0x07000000u | (0x100u << 10) | 0x010u);     /* vertical display range */
    gp1(0x08000001u);                               /* 320x240, NTSC, 15-bit */
    /* Dither, draw to the display area, texture page of the text lines. */
    gp0(0xE1000600u | TEX_PAGE | (TEX_DIRECT15 << 7));
    gp1(0x03000000u);                               /* display on */
}

static void draw_area(int y0) {
    gpu_wait();
    gp0(0xE3000000u | ((unsigned int)y0 << 10));
    gp0(0xE4000000u | ((unsigned int)(y0 + SCREEN_H - 1) << 10) | (SCREEN_W - 1));
    gp0(0xE5000000u | ((unsigned int)y0 << 11));
}

static void show(int y0) { gp1(0x05000000u | ((unsigned int)y0 << 10)); }

static void fill(int x, int y, int w, int h, unsigned int bgr) {
    gpu_wait();
    gp0(0x02000000u | bgr);
    gp0(((unsigned int)y << 16) | (unsigned int)x);
    gp0(((unsigned int)h << 16) | (unsigned int)w);
}

/* Vertical blank: the BIOS's vblank event, delivered by its interrupt
 * handler after it has read the pads. */
static unsigned int vblank_event;

static void wait_vblank(void) { k_wait_event(vblank_event); }

/* ------------------------------------------------------------------ pad */

static unsigned char pad1[PAD_BUFFER_BYTES], pad2[PAD_BUFFER_BYTES];

#define PAD_UP 0x0010u
#define PAD_RIGHT 0x0020u
#define PAD_DOWN 0x0040u
#define PAD_LEFT 0x0080u
#define TURN_STEP 32 /* of 4096 per frame */

static void pads_start(void) {
    vblank_event = k_open_event(EV_CLASS_VBLANK, EV_SPEC_INTERRUPT, EV_MODE_MARK, 0);
    k_enable_event(vblank_event);
    k_init_pad(pad1, sizeof pad1, pad2, sizeof pad2);
    k_start_pad();
}

/* The held buttons of pad 1 (a set bit is a held button); none without a pad. */
static unsigned int pad1_held(void) {
    if (pad1[0] != 0) return 0;
    return ~((unsigned int)pad1[2] | (unsigned int)pad1[3] << 8) & 0xFFFFu;
}

/* ---------------------------------------------------------------- card */

#define SAVE_NAME "bu00:ORRDEMO"
#define SAVE_MAGIC 0x4F52524Fu /* "ORRO" */

/* One frame of save: magic, then the number of runs so far. */
static unsigned int save_frame[32];

/* Counts this run on the memory card; the count, or 0 without a card. */
static unsigned int count_run(void) {
    unsigned int runs = 0;
    int fd;
    k_init_card(1);
    k_start_card();
    fd = k_open(SAVE_NAME, FILE_READ);
    if (fd >= 0) {
        if (k_read(fd, save_frame, sizeof save_frame) == sizeof save_frame && save_frame[0] == SAVE_MAGIC)
            runs = save_frame[1];
        k_close(fd);
        fd = k_open(SAVE_NAME, FILE_WRITE);
    } else {
        fd = k_open(SAVE_NAME, FILE_CREATE(1));
    }
    if (fd < 0) return 0;
    save_frame[0] = SAVE_MAGIC;
    save_frame[1] = ++runs;
    if (k_write(fd, save_frame, sizeof save_frame) != sizeof save_frame) runs = 0;
    k_close(fd);
    return runs;
}

/* ----------------------------------------------------------------- text */

/* 5x7 glyphs, one byte per row, bit 4 the leftmost pixel. */
static const unsigned char font_digits[10][7] = {
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}, {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}, {0x1E, 0x01, 0x01, 0x0E, 0x01, 0x01, 0x1E},
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}, {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}, {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},
};
static const unsigned char font_letters[26][7] = {
    {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}, {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E},
    {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}, {0x1C, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1C},
    {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}, {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10},
    {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}, {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11},
    {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}, {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C},
    {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}, {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F},
    {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}, {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11},
    {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}, {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10},
    {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}, {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11},
    {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}, {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04},
    {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}, {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04},
    {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}, {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11},
    {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F},
};
static const unsigned char font_colon[7] = {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00};
static const unsigned char font_dash[7] = {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00};

static const unsigned char* glyph(char c) {
    if (c >= '0' && c <= '9') return font_digits[c - '0'];
    if (c >= 'A' && c <= 'Z') return font_letters[c - 'A'];
    if (c >= 'a' && c <= 'z') return font_letters[c - 'a'];
    if (c == ':') return font_colon;
    if (c == '-') return font_dash;
    return 0;
}

/* The character of a Shift-JIS double-byte code that the font can show:
 * full-width digits, letters and a few signs; a blank for any other. */
static char from_sjis(unsigned int code) {
    if (code >= 0x824F && code <= 0x8258) return (char)('0' + (code - 0x824F));
    if (code >= 0x8260 && code <= 0x8279) return (char)('A' + (code - 0x8260));
    if (code >= 0x8281 && code <= 0x829A) return (char)('a' + (code - 0x8281));
    if (code == 0x8146) return ':';
    if (code == 0x817C) return '-';
    return ' ';
}

/* One line rendered into 15-bit pixels, uploaded into its texture row. */
static unsigned short text_pixels[CELL_H][TEXT_MAX * CELL_W];

/* Draws a Shift-JIS string at (x, y) of the frame, through texture row tex_v:
 * single bytes are ASCII, a lead byte and the byte
 * after it one double-byte character. Never inlined or specialised, so that
 * every line comes in as a string pointer in a0. */
static void __attribute__((noipa)) draw_text(const char* s, int x, int y, int tex_v, unsigned short ink) {
    char cells[TEXT_MAX];
    int n = 0;
    for (const unsigned char* p = (const unsigned char*)s; *p && n < TEXT_MAX;) {
        const unsigned int c = *p++;
        const int lead = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
        if (lead && *p)
            cells[n++] = from_sjis(c << 8 | *p++);
        else
            cells[n++] = (char)c;
    }
    const int w = n * CELL_W;
    for (int row = 0; row < CELL_H; ++row)
        for (int i = 0; i < w; ++i) text_pixels[row][i] = BACKGROUND15;
    for (int i = 0; i < n; ++i) {
        const unsigned char* g = glyph(cells[i]);
        if (!g) continue;
        for (int row = 0; row < 7; ++row)
            for (int col = 0; col < 5; ++col)
                if (g[row] & (0x10 >> col)) text_pixels[row][i * CELL_W + col] = ink;
    }
    /* Into the texture row of this line, then onto the screen as a sprite
     * with its texels unchanged. */
    gpu_wait();
    gp0(0xA0000000u);
    gp0(((unsigned int)tex_v << 16) | (unsigned int)TEX_X);
    gp0(((unsigned int)CELL_H << 16) | (unsigned int)w);
    for (int row = 0; row < CELL_H; ++row)
        for (int i = 0; i < w; i += 2)
            gp0((unsigned int)text_pixels[row][i] | ((unsigned int)text_pixels[row][i + 1] << 16));
    gpu_wait();
    gp0(0x65000000u); /* textured rectangle, raw texels */
    gp0(((unsigned int)y << 16) | (unsigned int)x);
    gp0((unsigned int)tex_v << 8);
    gp0(((unsigned int)CELL_H << 16) | (unsigned int)w);
}

/* The corner marker of the HUD. */
static void draw_marker(void) {
    gpu_wait();
    gp0(0x78000000u | MARKER_COLOUR); /* 16 x 16 rectangle */
    gp0(((unsigned int)MARKER_Y << 16) | MARKER_X);
}

static char* put_number(char* p, unsigned int v, int digits) {
    for (int i = digits - 1; i >= 0; --i) {
        p[i] = (char)('0' + v % 10);
        v /= 10;
    }
    return p + digits;
}

/* ------------------------------------------------------------- geometry */

/* sin of a (4096 = one turn) in 4.12, by Bhaskara's approximation. */
static int isin(int a) {
    a &= 4095;
    int sign = 1;
    if (a >= 2048) {
        a -= 2048;
        sign = -1;
    }
    const int num = a * (2048 - a);
    const int den = (5 * 2048 * 2048 - 4 * num) >> 12;
    return sign * (16 * num / den);
}
static int icos(int a) { return isin(a + 1024); }

static const short cube_v[8][3] = {
    {-CUBE_HALF, -CUBE_HALF, -CUBE_HALF}, {CUBE_HALF, -CUBE_HALF, -CUBE_HALF},
    {CUBE_HALF, CUBE_HALF, -CUBE_HALF},   {-CUBE_HALF, CUBE_HALF, -CUBE_HALF},
    {-CUBE_HALF, -CUBE_HALF, CUBE_HALF},  {CUBE_HALF, -CUBE_HALF, CUBE_HALF},
    {CUBE_HALF, CUBE_HALF, CUBE_HALF},    {-CUBE_HALF, CUBE_HALF, CUBE_HALF},
};
/* Corner normals: the corner direction at unit length (4096 / sqrt 3). */
#define CN 2365
static const short cube_n[8][3] = {
    {-CN, -CN, -CN}, {CN, -CN, -CN}, {CN, CN, -CN}, {-CN, CN, -CN},
    {-CN, -CN, CN},  {CN, -CN, CN},  {CN, CN, CN},  {-CN, CN, CN},
};
/* Faces as two triangles each (clockwise on screen when facing the camera),
 * with their base colour (BGR). */
static const unsigned char cube_tri[12][3] = {
    {0, 1, 2}, {0, 2, 3}, {5, 4, 7}, {5, 7, 6}, {4, 0, 3}, {4, 3, 7},
    {1, 5, 6}, {1, 6, 2}, {4, 5, 1}, {4, 1, 0}, {3, 2, 6}, {3, 6, 7},
};
static const unsigned int face_colour[6] = {
    0x3040F0u, 0x30F060u, 0xF08030u, 0x30D0F0u, 0xF040C0u, 0xC0C0C0u,
};

static void set_rotation(int ax, int ay, int m[3][3]) {
    const int sx = isin(ax), cx = icos(ax), sy = isin(ay), cy = icos(ay);
    /* R = Ry(ay) * Rx(ax) */
    m[0][0] = cy;
    m[0][1] = (sy * sx) >> 12;
    m[0][2] = (sy * cx) >> 12;
    m[1][0] = 0;
    m[1][1] = cx;
    m[1][2] = -sx;
    m[2][0] = -sy;
    m[2][1] = (cy * sx) >> 12;
    m[2][2] = (cy * cx) >> 12;
    CTC2((m[0][0] & 0xFFFF) | (m[0][1] << 16), 0);
    CTC2((m[0][2] & 0xFFFF) | (m[1][0] << 16), 1);
    CTC2((m[1][1] & 0xFFFF) | (m[1][2] << 16), 2);
    CTC2((m[2][0] & 0xFFFF) | (m[2][1] << 16), 3);
    CTC2(m[2][2], 4);
}

/* The light, fixed in the world, is turned into the cube's own frame: the
 * light matrix's first row is l^T R. */
static void set_light(const int m[3][3]) {
    static const int l[3] = {-2365, -2365, -2365}; /* from the upper left, in front */
    int row[3];
    for (int j = 0; j < 3; ++j) row[j] = (l[0] * m[0][j] + l[1] * m[1][j] + l[2] * m[2][j]) >> 12;
    CTC2((row[0] & 0xFFFF) | (row[1] << 16), 8);
    CTC2((row[2] & 0xFFFF), 9);
    CTC2(0, 10);
    CTC2(0, 11);
    CTC2(0, 12);
}

static void gte_setup(void) {
    CTC2(0, 5); /* translation */
    CTC2(0, 6);
    CTC2(CUBE_DIST, 7);
    CTC2((SCREEN_W / 2) << 16, 24); /* screen offset */
    CTC2((SCREEN_H / 2 - 12) << 16, 25);
    CTC2(PROJ_H, 26);
    CTC2(0x300, 13); /* ambient light */
    CTC2(0x300, 14);
    CTC2(0x300, 15);
    CTC2(ONE, 16); /* light colour: white from light 0 */
    CTC2(ONE << 16, 17);
    CTC2(0, 18);
    CTC2(ONE, 19);
    CTC2(0, 20);
}

static void load_vertices(const unsigned char* t, const short (*v)[3]) {
    MTC2((v[t[0]][0] & 0xFFFF) | (v[t[0]][1] << 16), 0);
    MTC2(v[t[0]][2], 1);
    MTC2((v[t[1]][0] & 0xFFFF) | (v[t[1]][1] << 16), 2);
    MTC2(v[t[1]][2], 3);
    MTC2((v[t[2]][0] & 0xFFFF) | (v[t[2]][1] << 16), 4);
    MTC2(v[t[2]][2], 5);
}

static void draw_cube(void) {
    for (int i = 0; i < 12; ++i) {
        const unsigned char* t = cube_tri[i];
        load_vertices(t, cube_v);
        GTE_RTPT();
        GTE_NCLIP();
        int area;
        MFC2(area, 24);
        if (area <= 0) continue; /* facing away */
        unsigned int s0, s1, s2;
        MFC2(s0, 12);
        MFC2(s1, 13);
        MFC2(s2, 14);
        load_vertices(t, cube_n);
        MTC2(0x30000000u | face_colour[i / 2], 6); /* GP0 code 0x30 rides in the colour */
        GTE_NCCT();
        unsigned int c0, c1, c2;
        MFC2(c0, 20);
        MFC2(c1, 21);
        MFC2(c2, 22);
        gpu_wait();
        gp0(c0);
        gp0(s0);
        gp0(c1 & 0xFFFFFFu);
        gp0(s1);
        gp0(c2 & 0xFFFFFFu);
        gp0(s2);
    }
}

void sound_setup(void);              /* demo_sound.c */
void sound_frame(unsigned int frame);

int main(void) {
    enable_gte();
    gpu_setup();
    gte_setup();
    sound_setup();
    const unsigned int runs = count_run();
    pads_start();
    /* "KONNICHIWA - GTE NO DEMO DESU" in full-width Shift-JIS. */
    static const char message[] =
        "\x82\x6A\x82\x6E\x82\x6D\x82\x6D\x82\x68\x82\x62\x82\x67\x82\x68\x82\x76\x82\x60\x81\x40"
        "\x81\x7C\x81\x40\x82\x66\x82\x73\x82\x64\x81\x40\x82\x6D\x82\x6E\x81\x40\x82\x63\x82\x64"
        "\x82\x6C\x82\x6E\x81\x40\x82\x63\x82\x64\x82\x72\x82\x74";
    static const char counter[] = "FRAME ";
    char line[TEXT_MAX + 1];
    char run_line[16] = "RUN ";
    char turn_line[16] = "TURN ";
    *put_number(run_line + 4, runs, 4) = 0;
    unsigned int frame = 0;
    int pitch = 0, yaw = 0; /* turned by the D-pad */
    int back = SCREEN_H; /* the buffer being drawn */
    for (;;) {
        sound_frame(frame);
        const unsigned int held = pad1_held();
        if (held & PAD_RIGHT) yaw += TURN_STEP;
        if (held & PAD_LEFT) yaw -= TURN_STEP;
        if (held & PAD_DOWN) pitch += TURN_STEP;
        if (held & PAD_UP) pitch -= TURN_STEP;
        draw_area(back);
        fill(0, back, SCREEN_W, SCREEN_H, BACKGROUND);
        int m[3][3];
        set_rotation((int)(frame * 7u) + pitch, (int)(frame * 11u) + yaw, m);
        set_light(m);
        draw_cube();
        draw_text(message, TEXT_X, TEXT_Y, 0, 0x7FFF);
        char* p = line;
        for (const char* s = counter; *s; ++s) *p++ = *s;
        p = put_number(p, frame, 6);
        *p = 0;
        draw_text(line, COUNTER_X, TEXT_Y, CELL_H, 0x7FFF);
        draw_text(run_line, TEXT_X, RUN_Y, 2 * CELL_H, 0x7FFF);
        /* The D-pad's turn of the cube: yaw and pitch, 4096 a full turn. */
        p = turn_line + 5;
        p = put_number(p, (unsigned int)yaw & 4095u, 4);
        *p++ = ' ';
        *put_number(p, (unsigned int)pitch & 4095u, 4) = 0;
        draw_text(turn_line, TURN_X, RUN_Y, 3 * CELL_H, 0x7FFF);
        draw_marker();
        wait_vblank();
        show(back);
        back = back ? 0 : SCREEN_H;
        ++frame;
    }
}
