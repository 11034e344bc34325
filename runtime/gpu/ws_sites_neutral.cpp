// Neutral stand-in: neutral widescreen hooks (no sites,
// margin 0, values unchanged) until the widescreen engine lands.
#include "runtime/gpu/ws_sites.h"

extern "C" {
// Gives the plain guest answer to each hook, holding no decisions between calls and needing no
// set-up. It defines the same C symbols as the widescreen engine, so a program can link one or the
// other but not both.
i32 psx_ws_x_margin(void) { return 0; }
i32 psx_ws_activation_margin(void) { return 0; }
int psx_ws_is_cull_bias_site(u32) { return 0; }
int psx_ws_is_cull_slti_site(u32) { return 0; }
int psx_ws_is_cull_range_site(u32) { return 0; }
int psx_ws_is_cull_slti_lower_site(u32) { return 0; }
int psx_ws_is_cull_negsub_site(u32) { return 0; }
int psx_ws_is_cull_vxrange_site(u32) { return 0; }
int psx_ws_is_cull_depth_site(u32) { return 0; }
int psx_ws_is_cull_plane_nx_site(u32) { return 0; }
int psx_ws_is_cull_xclip_load_site(u32) { return 0; }
int psx_ws_is_backdrop_site(u32) { return 0; }
int psx_ws_is_signed_x_bound_site(u32, u32) { return 0; }
// Returning 0 tells the caller to execute the instruction itself; out is not written.
int psx_ws_cull_keep_site(u32, u32, u32, u32*) { return 0; }
int psx_ws_angle_site(u32, u32, u32*) { return 0; }
int psx_ws_aspect_cone_site(CPUState*, u32, u32, u32, u32*) { return 0; }
// The immediate is sign-extended from 16 bits, as the CPU's slti does: 0xFFF0 compares as -16.
u32 psx_ws_cull_slti(i32 v, u32 imm) { return v < (i32)(i16)imm; }
u32 psx_ws_cull_slti_lower(i32 v, u32 imm) { return v < (i32)(i16)imm; }
u32 psx_ws_cull_sltiu(u32 v, u32 imm) { return (u32)(i32)(i16)v < (u32)(i32)(i16)imm; }
// Compares the low halfword unsigned, so a packed x of -1 reads as 65535 and fails a limit of 320.
u32 psx_ws_cull_vxrange(u32 v, u32 imm) { return (v & 0xFFFFu) < (u32)(i32)(i16)imm; }
u32 psx_ws_cull_bltz(i32 v) { return v < 0; }
i32 psx_ws_depth_bound(i32 b) { return b; }
i32 psx_ws_plane_nx(i32 v) { return v; }
i32 psx_ws_xclip_bound(i32 v) { return v; }
i32 psx_ws_player_x_bound(i32 v) { return v; }
i32 psx_ws_backdrop_x(i32 x) { return x; }
int psx_ws_backdrop_preload(void) { return 0; }
i32 psx_ws_backdrop_value(u32 value, i32, i32) { return (i32)value; }
void psx_ws_backdrop_ring_note(u32, u32, i32, u32, u32, i32, u32, u32, u32, u32) {}
// These stay defined so that code which publishes backdrop bounds still links; the hooks here do
// not read them.
i32 g_ws_bd_from_interp = 0;
u32 g_ws_backdrop_lo = 0;
u32 g_ws_backdrop_hi = 0;
int psx_ws_auto_cull_on(void) { return 0; }
int psx_ws_is_cull_w_imm(u32) { return 0; }
int psx_ws_func_has_screen_cull(const u32*, int) { return 0; }
int psx_ws_cull_bltz_at(const u32*, int, int) { return 0; }
}
