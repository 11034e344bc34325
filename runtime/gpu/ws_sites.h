/* The widescreen engine's hooks at configured guest sites, as interpreted code
 * and native overlay code call them: site tests, margins, value hooks and the
 * backdrop bounds the interpreter publishes (ws_sites.cpp). With a cull
 * margin of 0 every hook gives the guest's own value or decision. */
#ifndef PSX_RUNTIME_GPU_WS_SITES_H
#define PSX_RUNTIME_GPU_WS_SITES_H

#include "runtime/core/psx_types.h"
#include "runtime/core/cpu_state.h"

PSX_EXTERN_C_BEGIN

i32 psx_ws_x_margin(void);
i32 psx_ws_activation_margin(void);

int psx_ws_is_cull_bias_site(u32 pc);
int psx_ws_is_cull_slti_site(u32 pc);
int psx_ws_is_cull_range_site(u32 pc);
int psx_ws_is_cull_slti_lower_site(u32 pc);
int psx_ws_is_cull_negsub_site(u32 pc);
int psx_ws_is_cull_vxrange_site(u32 pc);
int psx_ws_is_cull_depth_site(u32 pc);
int psx_ws_is_cull_plane_nx_site(u32 pc);
int psx_ws_is_cull_xclip_load_site(u32 pc);
int psx_ws_is_backdrop_site(u32 pc);
int psx_ws_is_signed_x_bound_site(u32 pc, u32 word);

int psx_ws_cull_keep_site(u32 pc, u32 word, u32 vanilla, u32* out);
int psx_ws_angle_site(u32 pc, u32 word, u32* out);
int psx_ws_aspect_cone_site(CPUState* cpu, u32 pc, u32 word, u32 vanilla, u32* out);

u32 psx_ws_cull_slti(i32 v, u32 imm);
u32 psx_ws_cull_slti_lower(i32 v, u32 imm);
u32 psx_ws_cull_sltiu(u32 v, u32 imm);
u32 psx_ws_cull_vxrange(u32 v, u32 imm);
u32 psx_ws_cull_bltz(i32 v);
i32 psx_ws_depth_bound(i32 b);
i32 psx_ws_plane_nx(i32 v);
i32 psx_ws_xclip_bound(i32 v);
i32 psx_ws_player_x_bound(i32 v);
/* keep (0/1) while the margin is positive, else the guest's result. */
i32 psx_ws_cull_keep_result(i32 vanilla, i32 keep);
/* A Q12 angle (4096 = one turn) whose tangent is widened by (160 + m) / 160. */
u32 psx_ws_angle_widen(u32 angle);
u32 psx_ws_widen_angle_q12(u32 angle, i32 margin);
/* The guest's view-cone activation test at an aspect-cone site: 1 rejects
 * the object, 0 keeps it; vanilla is the guest's own result. */
i32 psx_ws_aspect_cone_result(u32 pc, i32 vanilla, u32 object, i32 x, i32 z, i32 y);
int psx_ws_aspect_cone_contains(i32 x, i32 z, i32 y, i32 fx, i32 fz, i32 fy, i32 cosine, i32 margin);
i32 psx_ws_backdrop_x(i32 x);
int psx_ws_backdrop_preload(void);
i32 psx_ws_backdrop_value(u32 value, i32 upper, i32 magnitude);
void psx_ws_backdrop_ring_note(u32 pc, u32 kind, i32 magnitude, u32 value, u32 result,
                               i32 r23_half, u32 scratch_hi, u32 r16_byte3, u32 r20, u32 r16);
extern i32 g_ws_bd_from_interp;
extern i32 g_ws_bd_margin; /* backdrop bound margin (debug server); negative opens the bounds */
extern u32 g_ws_backdrop_lo;
extern u32 g_ws_backdrop_hi;

int psx_ws_auto_cull_on(void);
int psx_ws_is_cull_w_imm(u32 imm);
int psx_ws_func_has_screen_cull(const u32* words, int n);
int psx_ws_cull_bltz_at(const u32* words, int n, int i);

PSX_EXTERN_C_END

#endif
