/* The widescreen engine's settings and queries: the display aspect and mode
 * it works in, the game's switches and site tables (all from the game's
 * configuration, handed over by start-up), the per-frame decisions whether
 * the game is in gameplay and whether this frame is shown as plain 4:3, and
 * the margin and offset arithmetic every widescreen hook shares.
 *
 * Modes: 0 off, 1 anamorphic squash (the GTE projects narrower, 2D and HUD
 * primitives are squashed about anchors, the presenter stretches the frame),
 * 2 native wide (the renderer draws extra columns on both sides).
 *
 * Flag arguments are stored as 0 or 1; guest code addresses are stored
 * masked to 29 bits. Main thread only. */
#ifndef PSX_RUNTIME_GPU_WIDESCREEN_H
#define PSX_RUNTIME_GPU_WIDESCREEN_H

#include "runtime/core/psx_types.h"
#include "runtime/core/cpu_state.h"

PSX_EXTERN_C_BEGIN

/* ---- Settings ---- */

/* num:den is the display aspect (num <= 0 reads 4, den <= 0 reads 3). In mode
 * 1 the squash ratio becomes (4 den) / (3 num) reduced, otherwise 1/1. Then
 * re-selects the renderer's wide target. */
void gpu_ws_configure(int num, int den, u32 anchor_addr, int hud_sprite, int mode);
void gpu_ws_set_full_2d(int on);
/* Also empties the HUD prepass and zeroes the automatic-squash counters. */
void gpu_ws_set_auto_ui_squash(int on);
void gpu_ws_set_clear_reveal(int on);
void gpu_ws_set_gte_game_mode(int on);
/* Then re-derives the precision-shadow enable. */
void gpu_ws_set_precise_nclip(int on);
/* The precision shadow is on when texture or geometry correction is, else it
 * follows the precise-NCLIP option. Returns pgxp_set_enabled's result. */
int gpu_pgxp_rederive_enable(void);
/* Gameplay is exactly "the word at addr equals one of the values" while addr
 * is not 0 and count > 0 (at most 16 values are kept). */
void gpu_ws_set_gameplay_state_gate(u32 addr, const u32* values, int count);
/* slot 1: the right half, anything else the left. */
void gpu_ws_set_netplay_local_viewport(int on, int slot);
/* >= 0 forces the cull margin; negative returns to the computed one. */
void gpu_ws_set_margin_override(int px);
void gpu_ws_set_cull_guard_pixels(int px);       /* clamped to 0..256 */
void gpu_ws_set_activation_guard_pixels(int px); /* clamped to 0..256 */
void gpu_ws_set_nw_hud_corners(int on);
void gpu_ws_set_nw_backdrop(int on);
void gpu_ws_set_nw_flat_backdrop(int on);
void gpu_ws_set_nw_phase_backdrop(int on);
int gpu_ws_nw_flat_backdrop_enabled(void);
void gpu_ws_set_nw_textured_edges(int on, int percent);
extern int g_ws_tex_edge_pct; /* textured-edge percent, read by the OpenGL renderer */
void gpu_ws_set_nw_hud_tag_rects(int on);
/* Packets whose guest address lies in [lo, hi) are left-HUD packets. */
void gpu_ws_set_nw_left_hud_packet_range(u32 lo, u32 hi);

/* Site tables of the cull hooks (each count clamped to 0..64). */
void gpu_ws_set_explicit_cull_sites(const u32* bias, int n_bias, const u32* slti, int n_slti,
                                    const u32* range, int n_range);
void gpu_ws_set_slti_lower_cull_sites(const u32* list, int count);
void gpu_ws_set_negsub_cull_sites(const u32* list, int count);
void gpu_ws_set_vxrange_cull_sites(const u32* list, int count);
void gpu_ws_set_depth_cull_sites(const u32* list, int count);
void gpu_ws_set_plane_nx_sites(const u32* list, int count);
void gpu_ws_set_xclip_load_sites(const u32* list, int count);
void gpu_ws_set_cull_keep_sites(const u32* addrs, const u32* expected, const u32* results, int count);
void gpu_ws_set_angle_sites(const u32* addrs, const u32* expected, int count);
void gpu_ws_set_signed_x_bound_sites(const u32* addrs, const u32* expected, int count);
/* A missing per-site array gives 0 (cosine, registers) or 1 (queue guard);
 * a missing queue array gives zeros. */
void gpu_ws_set_aspect_cone(const u32* addrs, const u32* expected, const i32* cosines, const i32* object_regs,
                            const i32* x_regs, const i32* z_regs, const i32* y_regs, const i32* queue_guards,
                            int count, u32 forward_addr, u32 type_offset, i32 hysteresis_pixels,
                            u32 queue_reserve, const u32* queue_count_addrs, const u32* queue_capacities,
                            const u32* queue_type_masks);
/* A list is replaced only when given with a count > 0 (up to 8 kept). */
void gpu_ws_set_cull_imms(const u32* widths, int n_widths, const u32* heights, int n_heights);
void gpu_ws_set_auto_hooks(int cull, int backdrop);
void psx_ws_set_backdrop_sites(const u32* list, int count); /* up to 16 kept */

/* ---- Queries ---- */

/* 1 when this frame is shown as plain 4:3 although widescreen is set up;
 * 0 in mode 0. */
int gpu_ws_present_native_43(void);
int ws_native_wide_active(void);
/* Extra pixels of a native-wide frame (twice the offset per side), else 0. */
int ws_nw_extra(void);
int gpu_ws_netplay_local_viewport_base_x(void);
int gpu_ws_netplay_local_viewport_width(void);
int gpu_ws_precise_nclip_enabled(void);
/* Counts the vertices each RTPS (1) and RTPT (3) projects. */
void psx_ws_note_gte_project(int vertices);
/* The cull margin in pixels per side, and the activation margin. */
i32 psx_ws_x_margin(void);
i32 psx_ws_activation_margin(void);

/* ---- HUD sprite tags ---- */

/* Tags the GP0 packet whose address is in a0 with the anchor value read at
 * the configured anchor address (native overlay code at HUD-sprite sites). */
void psx_ws_sprite_tag(CPUState* cpu);
/* 1 when the packet being executed is tagged. */
int psx_ws_prim_is_tagged(void);

/* ---- Primitive census ---- */

/* Records every drawing primitive (on at start); its ring is allocated on
 * the first primitive. */
void gpu_ws_census_set(int on);
u64 gpu_ws_census_seq(void);

PSX_EXTERN_C_END

#endif
