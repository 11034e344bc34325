// Record of which VRAM rows were written since the last copy was taken.
// Off at start: every query then answers "all dirty".
#include <cstdlib>
#include <cstring>

#include "runtime/core/env_switch.h"
#include "runtime/gpu/gpu.h"

extern "C" {
// Keeps one dirty bit per VRAM row, set by the mark functions and dropped by gpu_vram_dirty_clear,
// which belongs right after a copy is taken. With tracking off, or while s_all is 0, the any and
// count queries answer for all 512 rows without reading the bits.
int g_psx_vram_dirty_tracking = 0;
}

namespace {
u64 s_mask[8];
// 0 means the whole VRAM counts as dirty, 1 that s_mask decides row by row.
u8 s_all = 0;
// Negative until the first query, which reads the environment switch and keeps the answer.
int s_verify = -1;

void set_all() {
    std::memset(s_mask, 0xFF, sizeof s_mask);
    s_all = 0;
}
}  // namespace

extern "C" {

void gpu_vram_dirty_set_tracking(int on) {
    if (on) {
        // Earlier writes went unrecorded, so tracking starts with everything dirty.
        set_all();
    } else {
        std::memset(s_mask, 0, sizeof s_mask);
        s_all = 1;
    }
    g_psx_vram_dirty_tracking = on ? 1 : 0;
}

int gpu_vram_dirty_tracking(void) { return g_psx_vram_dirty_tracking; }

void gpu_vram_dirty_mark_row_impl(u32 row) {
    row &= 511;
    // Row 130 is bit 2 of word 2. The tracking switch is not tested here; the range functions test
    // it before calling.
    s_mask[row >> 6] |= 1ull << (row & 63);
}

void gpu_vram_dirty_mark_rows(u32 first, u32 count) {
    if (!g_psx_vram_dirty_tracking || count == 0) return;
    if (count >= 512) {
        set_all();
        return;
    }
    for (u32 i = 0; i < count; i++) gpu_vram_dirty_mark_row_impl(first + i);
}

void gpu_vram_dirty_mark_rect(int x, int y, int w, int h) {
    if (!g_psx_vram_dirty_tracking || w <= 0 || h <= 0) return;
    if (h >= 512) {
        set_all();
        return;
    }
    for (int i = 0; i < h; i++) gpu_vram_dirty_mark_row_impl((u32)(y + i));
}

void gpu_vram_dirty_mark_all(void) {
    if (g_psx_vram_dirty_tracking) set_all();
}

void gpu_vram_dirty_clear(void) {
    if (!g_psx_vram_dirty_tracking) return;
    std::memset(s_mask, 0, sizeof s_mask);
    s_all = 1;
}

int gpu_vram_dirty_any(void) {
    if (!g_psx_vram_dirty_tracking || !s_all) return 1;
    for (u64 w : s_mask)
        if (w) return 1;
    return 0;
}

u32 gpu_vram_dirty_row_count(void) {
    if (!g_psx_vram_dirty_tracking || !s_all) return 512;
    u32 n = 0;
    for (u64 w : s_mask) n += (u32)__builtin_popcountll(w);
    return n;
}

const u64* gpu_vram_dirty_mask(void) { return s_mask; }

int gpu_vram_dirty_verify_enabled(void) {
    if (s_verify < 0) {
        s_verify = psx_env_on(ENV_PSX_NET_VRAM_DIRTY_VERIFY);
    }
    return s_verify;
}

}  // extern "C"
