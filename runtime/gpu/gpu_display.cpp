// Display description, displayed-pixel readout (15- and 24-bit), vblank and
// deferred present.
#include <algorithm>
#include <cstdlib>

#include "runtime/core/exec_hooks.h"
#include "runtime/core/env_switch.h"
#include "runtime/core/mod_hooks.h"
#include "runtime/core/netplay_hooks.h"
#include "runtime/precision/gte_precision.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/precision/pgxp.h"
#include "runtime/gpu/color_lut.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_backend.h"
#include "runtime/gpu/gpu_internal_cpp.h"
#include "runtime/gpu/ws_hooks_cpp.h"
#include "runtime/input/sio.h"

using namespace psxgpu;

namespace {

// Guest code addresses at which a deferred present must not run in netplay.
constexpr u32 kNoPresentPc1 = 0x8006CD54u;
constexpr u32 kNoPresentPc2 = 0x800768C8u;

void (*vblank_callback)(void) = nullptr;
// Set when a vblank owes a present; gpu_vblank_flush_present clears it before it calls the
// callback.
u8 s_present_pending = 0;
// Nonzero while a flush runs, so a flush entered from inside the callback returns at once.
u8 s_flushing_present = 0;

int s_screen_kind_cfg = 0;
ColorLut* s_screen_lut = nullptr;
// Zero makes the next 15-bit pixel read rebuild the table. Once this is 1, a null s_screen_lut
// means plain 5-to-8-bit shifts.
u8 s_screen_lut_init = 0;

// The divisor is how many units of the h_display_x1/x2 range make one pixel.
struct Resolution {
    int width, divisor;
};
const Resolution kHres1[4] = {{256, 10}, {320, 8}, {512, 5}, {640, 4}};
const Resolution kHres2 = {368, 7};

void rebuild_screen_lut() {
    if (s_screen_lut) color_lut_destroy(s_screen_lut);
    s_screen_lut = nullptr;
    int kind = s_screen_kind_cfg;
    int env_kind = 0;
    if (screen_kind_from_name(psx_env_text(ENV_PSX_SCREEN), &env_kind)) kind = env_kind;
    if (kind != 0) {
        ColorLutParams p = {kind, -1.0, 0};
        s_screen_lut = color_lut_create(&p);
        // A table that changes nothing is dropped, so that readout takes the plain shift path.
        if (s_screen_lut && color_lut_is_passthrough(s_screen_lut)) {
            color_lut_destroy(s_screen_lut);
            s_screen_lut = nullptr;
        }
    }
    s_screen_lut_init = 1;
}

bool is_blocked_pc(u32 pc) { return pc == kNoPresentPc1 || pc == kNoPresentPc2; }

}  // namespace

extern "C" {

void gpu_get_display_info(GpuDisplayInfo* out) {
    out->x = display_area_x;
    out->y = display_area_y;
    out->depth24 = display_depth & 1;
    out->disabled = display_disabled;

    const Resolution r = hres2 ? kHres2 : kHres1[hres1 & 3];
    int w = r.width;
    if (h_display_x2 > h_display_x1) {
        // Rounds to the nearest multiple of 4: the reset range 512 to 3072 with divisor 8 gives
        // 320, then 322 & ~3 = 320. A range too narrow for that becomes 4 rather than 0.
        w = ((h_display_x2 - h_display_x1) / r.divisor + 2) & ~3;
        if (w == 0) w = 4;
    }
    out->width = std::min(w, 640);

    const bool pal = video_mode != 0;
    const int top = pal ? 20 : 16;
    const int last_limit = pal ? 308 : 256;
    const int centre = pal ? 326 : 272;
    int frame = pal ? 288 : 240;
    int visible, top_blank = 0, first_line = 0, offset = 0;
    const int y1 = v_display_y1, y2 = v_display_y2;
    if (y2 <= y1) {
        visible = 240;
        frame = 240;
    } else {
        // Clips the range to the lines that can be shown and remembers what was cut. With
        // video_mode 0, y1 = 8 and y2 = 248 give first 16, last 248, visible 232, top_blank 0,
        // first_line 8 and offset (264 - 272) / 2 = -4.
        const int first = std::max(y1, top);
        const int last = std::min(std::max(y2, top), last_limit);
        if (last <= first) {
            visible = 0;
        } else {
            visible = last - first;
            top_blank = first - top;
            first_line = y1 < top ? top - y1 : 0;
            offset = (first + last - centre) / 2;
        }
    }
    if (vres) {
        visible *= 2;
        frame *= 2;
        top_blank *= 2;
        first_line *= 2;
        offset *= 2;
    }
    // A 15-bit display reports just its visible lines, while a 24-bit one reports the full frame
    // plus the blank lines above the picture, so its height has to fit in what top_blank leaves.
    if (!(display_depth & 1)) {
        out->height = out->frame_height = std::min(visible, 512);
        out->top_blank = 0;
        out->first_line = 0;
    } else {
        out->frame_height = frame;
        out->top_blank = std::min(top_blank, frame);
        out->height = top_blank < frame ? std::min(visible, frame - top_blank) : 0;
        out->first_line = first_line;
    }
    out->screen_offset_y = offset;
}

void gpu_set_vblank_callback(void (*cb)(void)) { vblank_callback = cb; }

void gpu_vblank_tick(void) {
    const int prev = lcf;
    lcf ^= 1;
    // Takes the value lcf had before the toggle above, so the order of these lines matters.
    if (vertical_interlace) interlace_field = prev;
    // A frame without a draw offset command keeps the previous range instead of storing the empty
    // sentinels.
    if (g_doff_cnt_this != 0) {
        g_doff_min_last = g_doff_min_this;
        g_doff_max_last = g_doff_max_this;
        g_doff_cnt_last = g_doff_cnt_this;
    }
    g_doff_min_this = 2147483647;
    g_doff_max_this = -2147483647;
    g_doff_cnt_this = 0;
    ws_vblank_age_trackers();
    gpustat_poll_count = 0;
    g_psx_mod_hooks->mod_runtime_on_vblank();
    sio_zib_card_unstick_pump();
    psx_irq_raise(0, 0);
    if (vblank_callback) {
        // In netplay the present is only marked here and waits for gpu_vblank_flush_present;
        // otherwise it runs inside the tick, after the interrupt is raised.
        if (psx_netplay_active_if_armed())
            s_present_pending = 1;
        else
            vblank_callback();
    }
}

void gpu_vblank_flush_present(void) {
    if (!s_present_pending || s_flushing_present) return;
    if (psx_get_in_exception()) return;
    if (psx_netplay_active_if_armed()) {
        // The early returns leave s_present_pending set, so the present is tried again on the next
        // call.
        if (sio_hold_present_for_card()) return;
        u32 pc = g_psx_exec_hooks->psx_compiled_irq_resume_pc();
        if (pc == 0) pc = g_psx_exec_hooks->psx_last_irq_check_pc();
        if (is_blocked_pc(pc)) return;
        // The sticky address counts only when both earlier sources gave 0.
        if (pc == 0 && is_blocked_pc(g_psx_netplay_hooks->psx_netplay_rb_sticky_bb_pc())) return;
    }
    s_flushing_present = 1;
    while (s_present_pending == 1) {
        // Cleared before the call, so that a request made during the callback survives and gets
        // another pass of the loop.
        s_present_pending = 0;
        if (!vblank_callback) break;
        vblank_callback();
    }
    s_flushing_present = 0;
}

void gpu_vblank_arm_deferred_present(void) {
    if (!s_present_pending) s_present_pending = 1;
}
int gpu_vblank_present_pending(void) { return s_present_pending; }
void gpu_vblank_clear_deferred_present(void) {
    s_present_pending = 0;
    s_flushing_present = 0;
}
void gpu_vblank_release_present_flush_guard(void) { s_flushing_present = 0; }

int gpu_display_is_depth24(void) { return display_depth & 1; }

void gpu_depth24_present_row(const GpuDisplayInfo* info, u32 row, u32* out, u32 count) {
    const u32 b = (2u * (u32)info->x) & 2046u;
    const u8* line = reinterpret_cast<const u8*>(&vram[((row + (u32)info->y) & 511u) * GPU_VRAM_WIDTH]);
    u32 n = 0;
    // Counts the pixels whose three bytes all lie in the 2048-byte line: b = 0 gives 2045 / 3 + 1
    // = 682. At b = 2046 only two bytes remain and the subtraction would wrap, so n stays 0.
    if (b != 2046u) n = std::min((2045u - b) / 3u + 1u, count);
    for (u32 k = 0; k < n; k++) {
        const u8* p = line + b + 3u * k;
        out[k] = 0xFF000000u | ((u32)p[0] << 16) | ((u32)p[1] << 8) | p[2];
    }
    for (u32 k = n; k < count; k++) out[k] = 0xFF000000u;
}

u32 gpu_depth24_rgb_limit(u32 vram_x, u32 n) {
    if (n == 0 || !(display_depth & 1)) return n;
    const u32 x = vram_x & 1023u;
    if (s_d24_upload_x1 <= 0 || x >= (u32)s_d24_upload_x1) return 0;
    // Halfwords up to the upload edge, as bytes: an edge of 480 and x = 0 give 960 bytes, which
    // hold 320 pixels.
    const u32 bytes = 2u * ((u32)s_d24_upload_x1 - x);
    if (bytes < 3) return 0;
    return std::min(bytes / 3u, n);
}

void gpu_depth24_upload_span_reset(void) { s_d24_upload_x1 = 0; }

// Each call that returns 1 uses up one held frame, so extra calls shorten the hold.
int gpu_depth24_present_hold_tick(void) {
    if (s_d24_present_hold > 0) {
        s_d24_present_hold--;
        return 1;
    }
    return 0;
}

void gpu_depth24_on_savestate_loaded(void) { s_d24_present_hold = 0; }

void gpu_set_screen_kind(u32 kind) {
    const int k = kind >= 4 ? 0 : (int)kind;
    // Only marks the table stale; the next 15-bit pixel read builds it.
    if (k != s_screen_kind_cfg) s_screen_lut_init = 0;
    s_screen_kind_cfg = k;
}

void gpu_display_pixel_rgb(const GpuDisplayInfo* info, u32 px, u32 py, u8* r, u8* g, u8* b) {
    const u32 row = ((u32)info->y + py) & 511u;
    if (info->depth24) {
        const u32 off = 2u * ((u32)info->x & 1023u) + 3u * px;
        // A 24-bit pixel that would run past the line is black, whereas the 15-bit path below
        // wraps x at 1024.
        if (off + 2u >= 2048u) {
            *r = *g = *b = 0;
            return;
        }
        const u8* line = reinterpret_cast<const u8*>(&vram[row * GPU_VRAM_WIDTH]);
        *r = line[off];
        *g = line[off + 1];
        *b = line[off + 2];
        return;
    }
    const u16 p = vram[row * GPU_VRAM_WIDTH + (((u32)info->x + px) & 1023u)];
    if (!s_screen_lut_init) rebuild_screen_lut();
    if (s_screen_lut) {
        color_lut_map555(s_screen_lut, p, r, g, b);
        return;
    }
    *r = (u8)((p & 31) * 8);
    *g = (u8)(((p >> 5) & 31) * 8);
    *b = (u8)(((p >> 10) & 31) * 8);
}

u32 gpu_display_pixel_argb(const GpuDisplayInfo* info, int px, int py) {
    u8 r, g, b;
    gpu_display_pixel_rgb(info, (u32)px, (u32)py, &r, &g, &b);
    return 0xFF000000u + (u32)r * 65536u + (u32)g * 256u + b;
}

void gpu_get_crtc_debug(int* h1, int* h2, int* v1, int* v2, int* hr1, int* hr2) {
    if (h1) *h1 = h_display_x1;
    if (h2) *h2 = h_display_x2;
    if (v1) *v1 = v_display_y1;
    if (v2) *v2 = v_display_y2;
    if (hr1) *hr1 = hres1;
    if (hr2) *hr2 = hres2;
}

u16 gpu_vram_peek(u32 x, u32 y) {
    if (x < 1024u && y < 512u) return gr_vram_read((int)x, (int)y);
    return 0;
}

}  // extern "C"
