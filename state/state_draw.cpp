// CPU drawing for the state module's pictures.
#include "state/state_draw.h"

#include "runtime/core/font8x8.h"

namespace {

constexpr u32 kPadGlyph = 0xFFD7DCE6u, kCross = 0xFF5FA8FFu, kSquare = 0xFFFF7EB6u, kCircle = 0xFFFF6B6Bu;

void put(u32* img, int w, int h, int x, int y, u32 c) {
    // Drops pixels outside the image, so callers may pass any coordinates.
    if (x >= 0 && y >= 0 && x < w && y < h) img[y * w + x] = c;
}

}  // namespace

extern "C" {

void state_draw_text(u32* image, int w, int h, int x, int y, const char* text, u32 colour, int scale) {
    if (!image || !text) return;
    if (scale < 1) scale = 1;
    for (int j = 0; text[j]; ++j) {
        int c = (unsigned char)text[j];
        // Folding to upper case comes before the range check, since the lower-case codes lie above
        // 90 and would all turn into '?'.
        if (c >= 'a' && c <= 'z') c -= 32;
        if (c < 32 || c > 90) c = '?';
        const u8* glyph = FONT8X8[c - 32];
        // Characters advance by 8 * scale pixels: at scale 2 the third one starts at x + 32. There
        // is no line wrapping.
        const int ox = x + j * 8 * scale;
        for (int row = 0; row < 8; ++row)
            for (int bit = 0; bit < 8; ++bit) {
                // Bit 0 is the leftmost pixel of a row.
                if (!(glyph[row] >> bit & 1)) continue;
                for (int sy = 0; sy < scale; ++sy)
                    for (int sx = 0; sx < scale; ++sx) put(image, w, h, ox + bit * scale + sx, y + row * scale + sy, colour);
            }
    }
}

void state_fill_rect(u32* image, int w, int h, int x, int y, int rw, int rh, u32 colour) {
    // Clips the edges once instead of testing each pixel. With x = -3 and rw = 10, columns 0 to 6
    // are filled; a rectangle wholly outside leaves the loops empty.
    const int x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
    const int x1 = x + rw > w ? w : x + rw, y1 = y + rh > h ? h : y + rh;
    for (int yy = y0; yy < y1; ++yy)
        for (int xx = x0; xx < x1; ++xx) image[yy * w + xx] = colour;
}

void state_outline_rect(u32* image, int w, int h, int x, int y, int rw, int rh, u32 colour) {
    if (rw <= 0 || rh <= 0) return;
    for (int xx = x; xx < x + rw; ++xx) {
        put(image, w, h, xx, y, colour);
        put(image, w, h, xx, y + rh - 1, colour);
    }
    for (int yy = y; yy < y + rh; ++yy) {
        put(image, w, h, x, yy, colour);
        put(image, w, h, x + rw - 1, yy, colour);
    }
}

void state_glyph_dpad(u32* image, int w, int h, int x, int cy) {
    const int cx = x + 9;
    state_fill_rect(image, w, h, cx - 7, cy - 2, 15, 5, kPadGlyph);
    state_fill_rect(image, w, h, cx - 2, cy - 7, 5, 15, kPadGlyph);
}

void state_glyph_cross(u32* image, int w, int h, int x, int cy) {
    const int cx = x + 9;
    // Each row paints two pixels per stroke. At d = -6 these are cx - 6 and cx - 5, mirrored at cx
    // + 6 and cx + 5; the strokes meet around cx at d = -1 and 0.
    for (int d = -6; d <= 5; ++d)
        for (int t = 0; t < 2; ++t) {
            put(image, w, h, cx + d + t, cy + d, kCross);
            put(image, w, h, cx - d - t, cy + d, kCross);
        }
}

void state_glyph_square(u32* image, int w, int h, int x, int cy) {
    const int cx = x + 9;
    state_outline_rect(image, w, h, cx - 6, cy - 6, 13, 13, kSquare);
    // A second outline one pixel further in makes the border two pixels thick.
    state_outline_rect(image, w, h, cx - 5, cy - 5, 11, 11, kSquare);
}

void state_glyph_circle(u32* image, int w, int h, int x, int cy, u32 inside_colour) {
    const int cx = x + 9;
    for (int dy = -8; dy <= 8; ++dy)
        for (int dx = -8; dx <= 8; ++dx) {
            const int d2 = dx * dx + dy * dy;
            // Squared distances avoid a root: up to 64 is within radius 8, and below 25 is the
            // inside. A pixel 4 to the right (16) gets inside_colour, one 5 to the right (25)
            // belongs to the ring.
            if (d2 <= 64) put(image, w, h, cx + dx, cy + dy, d2 < 25 ? inside_colour : kCircle);
        }
}

}  // extern "C"
