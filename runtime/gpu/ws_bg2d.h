/* Tile-ring background streaming in native-wide mode. Some 2D games scroll
 * their background layers by streaming 16-pixel columns of tile numbers
 * into a ring buffer in guest RAM, one column ahead of the 4:3 screen. The
 * wider screen needs k = ceil(O / 16) more columns on each side (O the
 * native-wide offset per side): the hooks below widen the game's column
 * count, start column, start x, streaming edges and packet cap, and a
 * refill copies every column the wide screen shows from the game's tile map
 * into the ring once per frame. Wide columns apply in an active native-wide
 * frame of a display at most 384 wide; otherwise every hook gives the
 * game's own value. Two families: psx_ws_bg2d_* (generic) and
 * psx_ws_qelt_bg_* (one particular layout, its mask and cap fixed). */
#ifndef PSX_RUNTIME_GPU_WS_BG2D_H
#define PSX_RUNTIME_GPU_WS_BG2D_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

/* The layout: guest addresses of the first layer record, of the tile ring,
 * of the byte holding the page map's row stride and of the halfword holding
 * the page-map offset between layers; the ring's columns (a power of two),
 * the layer count, the layer record stride and the wide packet cap. */
void gpu_ws_bg2d_configure(u32 layer_base, u32 ring_base, u32 map_size_addr, u32 layer_stride_addr,
                           u32 ring_cols, u32 layer_count, u32 record_stride, u32 packet_cap);
/* Whether a layer scrolls with its parent layer; returns the flag stored. */
int gpu_ws_bg2d_set_parent_links(int on);

/* Column count: remembers the native count, refills once per frame, and
 * returns native + 2k when wide columns apply. */
i32 psx_ws_bg2d_cols(i32 native);
i32 psx_ws_qelt_bg_cols(i32 native);
/* First ring column: refills once per frame; (column - k) AND mask. */
i32 psx_ws_bg2d_startcol(i32 column, i32 mask);
i32 psx_ws_qelt_bg_startcol(i32 column);
/* Start x and left streaming edge move left by 16k, the right edge right. */
i32 psx_ws_bg2d_startx(i32 x);
i32 psx_ws_qelt_bg_startx(i32 x);
i32 psx_ws_bg2d_stream_left(i32 x);
i32 psx_ws_qelt_bg_stream_left(i32 x);
i32 psx_ws_bg2d_stream_right(i32 x);
i32 psx_ws_qelt_bg_stream_right(i32 x);
/* 1 while count is below the cap (the configured packet cap when wide). */
i32 psx_ws_bg2d_undercap(i32 count, i32 cap);
i32 psx_ws_qelt_bg_undercap(i32 count);
u32 psx_ws_qelt_bg_bufbase(u32 address);
/* Stage start: with the clear-reveal option in native-wide mode, once per
 * frame, clears both wide margins of every known framebuffer. */
void psx_ws_qelt_bg_stage_init(void);
/* The refill itself (the column hooks run it once per frame). */
void psx_ws_qelt_bg_refill_all(void);

/* Debug controls: the refill switch (on at start), the columns the last
 * refill handled, and a comparison of every visible ring column with the
 * tile map (entries checked; the differing ones in *mismatches). */
void gpu_ws_qelt_set_freshfix(int on);
int gpu_ws_qelt_freshfix_get(void);
long gpu_ws_qelt_refill_cols(void);
long gpu_ws_qelt_validate(long* mismatches);

PSX_EXTERN_C_END

#endif
