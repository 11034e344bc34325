/* The demo's music: a one-cycle wave in sound RAM, looping on itself, plays
 * a C-major arpeggio on two voices that take turns, one note every 16
 * frames, with some room reverb. Everything is set through the SPU's
 * registers; the BIOS leaves the SPU silent. */
#include "psx_regs.h"

#define SPU_REG(off) (0x1F801C00u + (off))
#define VOICE(n, reg) (0x1F801C00u + 0x10u * (n) + (reg))

#define WAVE_ADDR 0x1000u        /* sound RAM bytes */
#define REVERB_BASE 0x7C000u
#define NOTE_FRAMES 16u
#define NOTES 8u

static void w16(unsigned int a, unsigned int v) { PSX_REG16(a) = (unsigned short)v; }

static void set_ctrl(unsigned int v) {
    w16(PSX_SPU_CTRL, v);
    for (int i = 0; i < 1000 && (PSX_REG16(PSX_SPU_STAT) & 0x3Fu) != (v & 0x3Fu); ++i) {
    }
}

/* One ADPCM block of 28 samples, one cycle of a sine (7 sin(2 pi k / 28) as
 * nibbles, shift 2: amplitude 7168), flags loop start, end and repeat. */
static void upload_wave(void) {
    static const unsigned char nibbles[28] = {0, 2, 3, 4, 5, 6, 7, 7, 7, 6, 5, 4, 3, 2,
                                              0, 14, 13, 12, 11, 10, 9, 9, 9, 10, 11, 12, 13, 14};
    set_ctrl(0x8010u);  /* enabled, manual transfer */
    w16(PSX_SPU_TRANSFER_ADDR, WAVE_ADDR / 8);
    w16(PSX_SPU_TRANSFER_FIFO, 0x0002u | (0x07u << 8)); /* filter 0, shift 2; flags */
    for (int i = 0; i < 28; i += 4)
        w16(PSX_SPU_TRANSFER_FIFO, nibbles[i] | nibbles[i + 1] << 4 | nibbles[i + 2] << 8 | nibbles[i + 3] << 12);
}

static void configure_reverb(void) {
    static const unsigned short cfg[32] = {
        0x007D, 0x005B, 0x6D80, 0x54B8, 0xBED0, 0x0000, 0x0000, 0xBA80,
        0x5800, 0x5300, 0x04D6, 0x0333, 0x03F0, 0x0227, 0x0374, 0x01EF,
        0x0334, 0x01B5, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000, 0x0000,
        0x0000, 0x0000, 0x01B4, 0x0136, 0x00B8, 0x005C, 0x8000, 0x8000};
    w16(SPU_REG(0x1A2), REVERB_BASE / 8);
    for (int i = 0; i < 32; ++i) w16(SPU_REG(0x1C0 + 2 * i), cfg[i]);
    w16(SPU_REG(0x184), 0x1800); /* reverb output volume */
    w16(SPU_REG(0x186), 0x1800);
    w16(SPU_REG(0x198), 0x0003); /* both voices into the reverb */
}

void sound_setup(void) {
    upload_wave();
    configure_reverb();
    for (unsigned int v = 0; v < 2; ++v) {
        w16(VOICE(v, 0x0), 0x2000);          /* volume left, right */
        w16(VOICE(v, 0x2), 0x2000);
        w16(VOICE(v, 0x6), WAVE_ADDR / 8);   /* start */
        w16(VOICE(v, 0x8), 0x148A);          /* attack 20, decay 8, sustain level 10 */
        w16(VOICE(v, 0xA), 0xD80C);          /* slow exponential fade, release 12 */
    }
    w16(PSX_SPU_MAIN_VOL_L, 0x3FFF);
    w16(PSX_SPU_MAIN_VOL_R, 0x3FFF);
    set_ctrl(0xC080u); /* enabled, unmuted, reverb on */
}

/* Each 16th frame the next note starts on one voice while the other,
 * holding the previous note, is released. Pitch P plays the 28-sample
 * cycle at 44100 x P / 4096 / 28 Hz. */
void sound_frame(unsigned int frame) {
    static const unsigned short pitch[NOTES] = {681, 858, 1019, 1361, 1019, 858, 681, 510};
    if (frame % NOTE_FRAMES) return;
    const unsigned int note = (frame / NOTE_FRAMES) % NOTES;
    const unsigned int v = (frame / NOTE_FRAMES) & 1u;
    w16(PSX_SPU_KEY_OFF, 1u << (v ^ 1u));
    w16(VOICE(v, 0x4), pitch[note]);
    w16(PSX_SPU_KEY_ON, 1u << v);
}
