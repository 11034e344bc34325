// Fixture of the software rasteriser tests: the software backend drawing
// into the GPU's VRAM, driven through GP0 words.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_backend.h"

namespace swt {

inline u32 V(int x, int y) { return ((u32)x & 0x7FF) | (((u32)y & 0x7FF) << 16); }
// Texture word: u, v and the upper half (CLUT or texture page).
inline u32 T(int u, int v, u32 high = 0) { return (u32)(u & 0xFF) | ((u32)(v & 0xFF) << 8) | (high << 16); }
// Command colour from 5-bit channels (low three bits of each byte set, which
// the GPU drops).
inline u32 C(int r, int g, int b) { return (u32)((r << 3) | 7) | ((u32)((g << 3) | 7) << 8) | ((u32)((b << 3) | 7) << 16); }
inline u16 P(int r, int g, int b) { return (u16)(r | (g << 5) | (b << 10)); }
inline u32 size(int w, int h) { return (u32)w | ((u32)h << 16); }
inline u32 clut(int x, int y) { return (u32)((x >> 4) | (y << 6)); }
// Texture page attribute: x base in 64s, y base 0/1, blend mode, depth.
inline u32 page(int x64, int y256, int blend, int depth) { return (u32)(x64 | (y256 << 4) | (blend << 5) | (depth << 7)); }

inline void gp0(std::initializer_list<u32> words) {
    for (u32 w : words) gpu_write_gp0(w);
}
inline u16 px(int x, int y) { return vram[(y & 511) * 1024 + (x & 1023)]; }

// Uploads a w x h block through GP0(A0h).
inline void upload(int x, int y, int w, int h, const u16* pixels) {
    gp0({0xA0000000u, V(x, y), size(w, h)});
    const int n = w * h;
    for (int i = 0; i < n; i += 2) gpu_write_gp0((u32)pixels[i] | (i + 1 < n ? (u32)pixels[i + 1] << 16 : 0u));
}

// Rows of a region as text: '#' where the pixel differs from `bg`.
inline std::string coverage(int x0, int y0, int w, int h, u16 bg = 0) {
    std::string s;
    for (int y = y0; y < y0 + h; y++) {
        for (int x = x0; x < x0 + w; x++) s += px(x, y) != bg ? '#' : '.';
        s += '\n';
    }
    return s;
}

class SwRaster : public ::testing::Test {
protected:
    void SetUp() override {
        gr_set_backend_ops(nullptr);
        gr_wide_configure(0, 0);
        gr_set_scale(1);
        gpu_init();
        gp0({0xE3000000u, 0xE4000000u | 1023u | (511u << 10)});
    }
    void TearDown() override {
        gr_wide_configure(0, 0);
        gr_set_scale(1);
    }
};

}  // namespace swt
