// Neutral answers of the widescreen hooks: the GPU draws the 4:3 picture
// exactly as the console would. The widescreen engine replaces this file.
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/ws_hooks_cpp.h"

extern "C" {
int ws_xnum = 1, ws_xden = 1;
u32 ws_anchor_addr = 0;
int ws_hud_sprt = 0;
int ws_mode = 0;

int ws_nw_hud_shift(int, int) { return 0; }

void draw_area_host_x_bounds(int* left, int* right) {
    int a[6];
    gpu_get_draw_area(a);
    if (left) *left = a[0];
    if (right) *right = a[2];
}

void ws_nw_backdrop_stretch_quad(int*, int*) {}
void ws_expand_fullscreen_rect(int*, int*, int*, int*) {}

// Geometric, so it holds in every mode: the four vertices sit on the four
// corners of their bounding box.
int ws_axis_aligned_quad(const int x[4], const int y[4]) {
    int minx = x[0], maxx = x[0], miny = y[0], maxy = y[0];
    for (int i = 1; i < 4; i++) {
        if (x[i] < minx) minx = x[i];
        if (x[i] > maxx) maxx = x[i];
        if (y[i] < miny) miny = y[i];
        if (y[i] > maxy) maxy = y[i];
    }
    int seen = 0;
    for (int i = 0; i < 4; i++) {
        if ((x[i] != minx && x[i] != maxx) || (y[i] != miny && y[i] != maxy)) return 0;
        seen |= 1 << ((x[i] == maxx ? 1 : 0) + (y[i] == maxy ? 2 : 0));
    }
    return seen == 15;
}

int ws_tagged_anchor(int*) { return 0; }
int ws_auto_ui_transform_quad(int*, const int*) { return 0; }
int ws_auto_ui_transform_rect(int*, int, int*, int) { return 0; }
int ws_sprt_fixed_transform(int*, int, int) { return 0; }
int ws_hud_pivot(int x, int) { return x; }

int ws_disp_w(void) {
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    return d.width;
}

int gpu_ws_present_native_43(void) { return 1; }
int psx_ws_prim_is_tagged(void) { return 0; }
void split_trace_note_draw_area(void) {}
void ws_nw_sync_target(void) {}
int ws_local_viewport_draw_target(int*) { return 0; }
int ws_nw_clear_reveal_enabled(void) { return 0; }
int ws_precise_nclip_option(void) { return 0; }
void ws_gpu_reset_notify(void) {}
void ws_vblank_age_trackers(void) {}
}
