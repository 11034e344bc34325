// Software renderer: internal scale and its shadow of VRAM, fills and
// VRAM-to-VRAM copies, pixel and block transfers, and conversion of VRAM or
// shadow rectangles to 0xFFRRGGBB host pixels.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "runtime/gpu/sw_raster_cpp.h"

namespace psxsw {

// Writes keep up to three things in step: the 1024 x 512 VRAM, the dirty-row record and, at scales
// 2 to 4, a shadow in which each VRAM pixel is an s x s block. sw_renderer_set_scale creates or
// drops the shadow, and the other functions test g_hr to learn whether it exists. Rectangles wrap
// at the VRAM edges, with faster paths for those that do not cross them. Transfers out and the
// plain display read VRAM, while the hires display reads the shadow when there is one.
int g_scale = 1;
u16* g_hr = nullptr;
int g_hr_w = GPU_VRAM_WIDTH, g_hr_h = GPU_VRAM_HEIGHT;

namespace {

constexpr int kMaxScale = 4;

// The masks also wrap negative coordinates, since -1 & 1023 is 1023 in two's complement. The shift
// by 10 is the row stride of 1024 pixels.
inline u16* vram_px(int x, int y) { return g_vram + (((y & 511) << 10) | (x & 1023)); }

// Non-negative remainder.
inline int wrap(i64 v, int m) {
    // A C++ remainder takes the sign of the dividend: -3 % 2048 is -3, which becomes 2045. At
    // scale 3 the shadow is 3072 x 1536, not powers of two, so a bit mask would not do here.
    const i64 r = v % m;
    return (int)(r < 0 ? r + m : r);
}

// Fills the s x s shadow block of VRAM pixel (x, y), both already wrapped.
inline void hr_fill_block(int x, int y, u16 value) {
    const int s = g_scale;
    for (int k = 0; k < s; k++) {
        u16* row = g_hr + (size_t)(y * s + k) * (size_t)g_hr_w + (size_t)x * s;
        for (int l = 0; l < s; l++) row[l] = value;
    }
}

// Replicates the whole VRAM into the shadow.
void hr_rebuild() {
    const int s = g_scale;
    for (int y = 0; y < GPU_VRAM_HEIGHT; y++) {
        u16* first = g_hr + (size_t)(y * s) * (size_t)g_hr_w;
        const u16* src = g_vram + ((size_t)y << 10);
        for (int x = 0; x < GPU_VRAM_WIDTH; x++)
            for (int l = 0; l < s; l++) first[x * s + l] = src[x];
        // Only the first shadow row of a VRAM row is widened pixel by pixel; the other s - 1 are
        // copies of it.
        for (int k = 1; k < s; k++) std::memcpy(first + (size_t)k * g_hr_w, first, (size_t)g_hr_w * sizeof(u16));
    }
}

// Fills count pixels of a row of the given width from column start on,
// continuing at column 0 past the end.
void fill_wrapped(u16* row, int width, int start, i64 count, u16 colour) {
    if (count >= width) {
        for (int i = 0; i < width; i++) row[i] = colour;
        return;
    }
    // With width 2048, start 2000 and count 100, 48 pixels go to columns 2000 to 2047 and the
    // other 52 to columns 0 to 51. The early return above ensures that one wrap is enough.
    const int first = (int)std::min<i64>(count, width - start);
    for (int i = 0; i < first; i++) row[start + i] = colour;
    for (int i = 0; i < (int)count - first; i++) row[i] = colour;
}

// Line buffers of the copy: one VRAM row and its s shadow rows.
u16 s_copy_line[GPU_VRAM_WIDTH];
// Room for s rows of w * s pixels with w at most 1024, so 16384 pixels at scale 4. Being static,
// the buffers make sw_copy_rect non-reentrant.
u16 s_copy_hr[kMaxScale * kMaxScale * GPU_VRAM_WIDTH];

}  // namespace

// ---- Scale ----

void sw_renderer_set_scale(int scale) {
    std::free(g_hr);
    g_hr = nullptr;
    wide_free_all();
    const int s = scale < 2 ? 1 : scale > kMaxScale ? kMaxScale : scale;
    if (s >= 2) {
        g_hr_w = s * GPU_VRAM_WIDTH;
        g_hr_h = s * GPU_VRAM_HEIGHT;
        g_hr = static_cast<u16*>(std::calloc((size_t)g_hr_w * (size_t)g_hr_h, sizeof(u16)));
        if (g_hr) {
            g_scale = s;
            return;
        }
    }
    // Reached for scale 1 and also when the allocation failed, so a null g_hr goes with scale 1
    // and the sizes of VRAM itself.
    g_scale = 1;
    g_hr_w = GPU_VRAM_WIDTH;
    g_hr_h = GPU_VRAM_HEIGHT;
}

int sw_renderer_scale() { return g_scale; }

// ---- Fill and copy ----

void sw_fill_rect(int x, int y, int w, int h, u16 colour) {
    if (!g_vram || w <= 0 || h <= 0) return;
    const int x0 = x & 1023;
    for (int j = 0; j < h; j++) {
        u16* row = g_vram + (((y + j) & 511) << 10);
        if (x0 + w <= GPU_VRAM_WIDTH) {
            for (int i = 0; i < w; i++) row[x0 + i] = colour;
        } else {
            for (int i = 0; i < w; i++) row[(x0 + i) & 1023] = colour;
        }
    }
    // The row range may run past 511, as the marking wraps each row: y = 510 with h = 4 marks rows
    // 510, 511, 0 and 1.
    gpu_vram_dirty_mark_rect(x & 1023, y & 511, w, h);
    if (g_hr) {
        const int s = g_scale;
        const i64 sw = (i64)w * s, sh = (i64)h * s;
        const int cx = x0 * s;
        const i64 cy = (i64)(y & 511) * s;
        for (i64 j = 0; j < sh; j++) {
            u16* row = g_hr + (size_t)wrap(cy + j, g_hr_h) * (size_t)g_hr_w;
            fill_wrapped(row, g_hr_w, cx, sw, colour);
        }
    }
}

void sw_copy_rect(int src_x, int src_y, int dst_x, int dst_y, int w, int h) {
    if (!g_vram || w <= 0 || h <= 0) return;
    if (w > GPU_VRAM_WIDTH) w = GPU_VRAM_WIDTH;
    const u16 force = mask_force();
    const bool check = g_mask_check_bit;
    const int s = g_scale;
    const size_t hr_line = (size_t)w * s;  // shadow pixels per shadow row
    const int sx0 = src_x & 1023, dx0 = dst_x & 1023;
    for (int j = 0; j < h; j++) {
        const int sy = (src_y + j) & 511, dy = (dst_y + j) & 511;
        const u16* srow = g_vram + (sy << 10);
        // The whole source row is buffered before any destination pixel is written, so a copy that
        // overlaps itself within a row does not read its own output. Rows go from top to bottom,
        // so a downward overlap does read rows already written.
        for (int i = 0; i < w; i++) s_copy_line[i] = srow[(src_x + i) & 1023];
        // The shadow is copied from the shadow, not replicated from VRAM pixels, so detail finer
        // than a VRAM pixel survives.
        if (g_hr) {
            for (int k = 0; k < s; k++) {
                const u16* hrow = g_hr + (size_t)(sy * s + k) * (size_t)g_hr_w;
                // With w = 3 and s = 2 a buffered row has 6 entries, so row k = 1 starts at 6 and
                // its pixel i = 2 lies at 10 and 11.
                u16* buf = s_copy_hr + (size_t)k * hr_line;
                if (sx0 + w <= GPU_VRAM_WIDTH) {
                    std::memcpy(buf, hrow + (size_t)sx0 * s, hr_line * sizeof(u16));
                    continue;
                }
                for (int i = 0; i < w; i++) {
                    const int cx = ((src_x + i) & 1023) * s;
                    for (int l = 0; l < s; l++) buf[(size_t)i * s + l] = hrow[cx + l];
                }
            }
        }
        u16* drow = g_vram + (dy << 10);
        if (!check && dx0 + w <= GPU_VRAM_WIDTH) {
            // Straight row: no mask test, no wrap.
            for (int i = 0; i < w; i++) drow[dx0 + i] = (u16)(s_copy_line[i] | force);
            if (g_hr) {
                for (int k = 0; k < s; k++) {
                    u16* hrow = g_hr + (size_t)(dy * s + k) * (size_t)g_hr_w + (size_t)dx0 * s;
                    const u16* buf = s_copy_hr + (size_t)k * hr_line;
                    for (size_t m = 0; m < hr_line; m++) hrow[m] = (u16)(buf[m] | force);
                }
            }
            gpu_vram_dirty_mark_row((u32)dy);
            continue;
        }
        for (int i = 0; i < w; i++) {
            const int dx = (dst_x + i) & 1023;
            // Bit 15 of the VRAM pixel protects it, and its whole shadow block follows that one
            // decision; bit 15 in the shadow is not consulted.
            if (check && (drow[dx] & 0x8000)) continue;
            drow[dx] = (u16)(s_copy_line[i] | force);
            if (g_hr) {
                for (int k = 0; k < s; k++) {
                    u16* hrow = g_hr + (size_t)(dy * s + k) * (size_t)g_hr_w + (size_t)dx * s;
                    const u16* buf = s_copy_hr + (size_t)k * hr_line + (size_t)i * s;
                    for (int l = 0; l < s; l++) hrow[l] = (u16)(buf[l] | force);
                }
            }
        }
        gpu_vram_dirty_mark_row((u32)dy);
    }
}

// ---- Pixel and block transfers ----

void sw_vram_write(int x, int y, u16 pixel) {
    if (!g_vram) return;
    *vram_px(x, y) = pixel;
    gpu_vram_dirty_mark_row((u32)(y & 511));
    if (g_hr) hr_fill_block(x & 1023, y & 511, pixel);
}

u16 sw_vram_read(int x, int y) { return g_vram ? *vram_px(x, y) : 0; }

void sw_vram_transfer_in(int x, int y, int w, int h, const u16* source) {
    if (!g_vram || !source || w <= 0 || h <= 0) return;
    if (x == 0 && y == 0 && w == GPU_VRAM_WIDTH && h == GPU_VRAM_HEIGHT) {
        std::memcpy(g_vram, source, GPU_VRAM_BYTES);
        gpu_vram_dirty_mark_rows(0, GPU_VRAM_HEIGHT);
        if (g_hr) hr_rebuild();
        return;
    }
    const int x0 = x & 1023, y0 = y & 511;
    // This path writes VRAM alone, so it is closed while a shadow exists; the loop below updates
    // both.
    if (!g_hr && x0 + w <= GPU_VRAM_WIDTH && y0 + h <= GPU_VRAM_HEIGHT) {
        for (int j = 0; j < h; j++)
            std::memcpy(g_vram + ((size_t)(y0 + j) << 10) + x0, source + (size_t)j * w, (size_t)w * sizeof(u16));
        gpu_vram_dirty_mark_rect(x0, y0, w, h);
        return;
    }
    for (int j = 0; j < h; j++) {
        const int ry = (y + j) & 511;
        u16* row = g_vram + (ry << 10);
        const u16* src = source + (size_t)j * w;
        for (int i = 0; i < w; i++) {
            const int rx = (x + i) & 1023;
            row[rx] = src[i];
            if (g_hr) hr_fill_block(rx, ry, src[i]);
        }
        gpu_vram_dirty_mark_row((u32)ry);
    }
}

void sw_vram_transfer_out(int x, int y, int w, int h, u16* destination) {
    if (!g_vram || !destination || w <= 0 || h <= 0) return;
    if (x == 0 && y == 0 && w == GPU_VRAM_WIDTH && h == GPU_VRAM_HEIGHT) {
        std::memcpy(destination, g_vram, GPU_VRAM_BYTES);
        return;
    }
    // Output comes at VRAM resolution whatever the scale, packed with w pixels per row and no
    // padding.
    const int x0 = x & 1023, y0 = y & 511;
    if (x0 + w <= GPU_VRAM_WIDTH && y0 + h <= GPU_VRAM_HEIGHT) {
        for (int j = 0; j < h; j++)
            std::memcpy(destination + (size_t)j * w, g_vram + ((size_t)(y0 + j) << 10) + x0, (size_t)w * sizeof(u16));
        return;
    }
    for (int j = 0; j < h; j++) {
        const u16* row = g_vram + (((y + j) & 511) << 10);
        u16* dst = destination + (size_t)j * w;
        for (int i = 0; i < w; i++) dst[i] = row[(x + i) & 1023];
    }
}

// ---- Display conversion ----

int sw_render_display(u32* out, int pitch, int x, int y, int w, int h) {
    if (!g_vram || !out || w <= 0 || h <= 0) return 0;
    const int x0 = x & 1023;
    for (int j = 0; j < h; j++) {
        u32* dst = reinterpret_cast<u32*>(reinterpret_cast<u8*>(out) + (ptrdiff_t)j * pitch);
        const u16* row = g_vram + (((y + j) & 511) << 10);
        if (x0 + w <= GPU_VRAM_WIDTH) {
            convert_row(dst, row + x0, w);
        } else {
            for (int i = 0; i < w; i++) dst[i] = to_argb(row[(x0 + i) & 1023]);
        }
    }
    return w * h;
}

int sw_render_display_hires(u32* out, int pitch, int x, int y, int w, int h) {
    if (!g_hr) return sw_render_display(out, pitch, x, y, w, h);
    if (!out || w <= 0 || h <= 0) return 0;
    const int s = g_scale;
    const int sw = s * w, sh = s * h;
    for (int j = 0; j < sh; j++) {
        u32* dst = reinterpret_cast<u32*>(reinterpret_cast<u8*>(out) + (ptrdiff_t)j * pitch);
        const u16* row = g_hr + (size_t)wrap((i64)s * y + j, g_hr_h) * (size_t)g_hr_w;
        // At scale 2, x = 1000 and w = 40 give cx = 2000 and sw = 80; 2080 exceeds 2048, so the
        // row is converted pixel by pixel with a wrap.
        const int cx = wrap((i64)s * x, g_hr_w);
        if (cx + sw <= g_hr_w) {
            convert_row(dst, row + cx, sw);
        } else {
            for (int i = 0; i < sw; i++) dst[i] = to_argb(row[wrap((i64)cx + i, g_hr_w)]);
        }
    }
    // Counts shadow pixels, s * s times the w * h of the fallback, so the buffer must have room
    // for the larger size.
    return sw * sh;
}

}  // namespace psxsw
