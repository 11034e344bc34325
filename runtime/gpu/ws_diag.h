/* The widescreen engine's diagnostics, for the debug server and the
 * presenter's present ring: the engine's state as one record, the counters
 * of an aspect-cone site, the census of drawing primitives written as CSV,
 * and JSON fragments of the backdrop-bound ring and the HUD grouping. */
#ifndef PSX_RUNTIME_GPU_WS_DIAG_H
#define PSX_RUNTIME_GPU_WS_DIAG_H

#include <stddef.h>

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

typedef struct GpuWsDebugInfo {
    u32 configured;        /* squash ratio other than 1/1 */
    u32 active;            /* configured and this frame not plain 4:3 */
    u32 game_mode;         /* the engine sees gameplay */
    u32 present_native_43; /* this frame is shown as plain 4:3 */
    i32 x_margin;          /* cull margin in pixels per side */
    i32 activation_margin;
    i32 xnum, xden; /* squash ratio */
    i32 mode;       /* 0 off, 1 anamorphic, 2 native wide */
    i32 nw_extra;   /* extra pixels of a native-wide frame, else 0 */
    u64 cur_frame;  /* host frame counter */
    /* Frame stamps (low 32 bits of the frame counter; -1000 long ago). */
    i32 last_tag_frame;          /* last HUD sprite tag */
    i32 last_3d_frame;           /* last frame with a gouraud polygon */
    i32 gte_verts;               /* GTE vertices projected in the previous frame */
    i32 sustained_world3d_frame; /* 3D world projected two frames running */
    i32 ovh_prims;               /* overhanging primitives of the previous overhang frame */
    i32 sustained_ovh_frame;     /* overhang two frames running */
    i32 auto_ui;                 /* automatic HUD squash option */
    i32 auto_ui_dense;           /* the prepass anchored every item in the middle */
    i32 auto_ui_rank;            /* ordering-table rank the prepass kept, -1 none */
    u64 auto_ui_candidates, auto_ui_transforms;
    /* Aspect-cone counters over all sites: calls, identity (no margin),
     * vanilla keep, visible keep, guard keep, hysteresis keep, outside
     * reject, queue reject. */
    u64 cone[8];
    u32 cone_queue_hwm[3];
    u64 angle_calls, angle_identity;
    u32 angle_max, angle_max_widened;
} GpuWsDebugInfo;

/* Fills the record; nothing for a null pointer. */
void gpu_ws_get_debug(GpuWsDebugInfo* out);

typedef struct GpuWsConeSiteDebug {
    u32 address; /* the site's address with bit 31 set */
    u64 counters[8];
} GpuWsConeSiteDebug;

/* 1 and the site's counters when an aspect-cone site has this address
 * (masked to 29 bits) and out is given; else 0. */
int gpu_ws_get_aspect_cone_site_debug(u32 address, GpuWsConeSiteDebug* out);

/* Writes the census records of frames first..last (inclusive, unsigned),
 * oldest first, to the diagnostics file of this relative name as CSV with
 * the header "frame,src_addr,cam_x,cam_y,x,y,xmin,xmax,base_x,opcode,tagged".
 * Returns the rows written; 0 (and no file) when no primitive was ever
 * recorded; -1 with a message when the name is refused or the file cannot
 * be written, -2 when the dumps' limit in the diagnostics directory refused
 * it (runtime/core/diag_files.h); nothing is then left under the name. */
int gpu_ws_census_dump(u32 first_frame, u32 last_frame, const char* name);

/* JSON fragments (members without braces, for the caller's object), written
 * into buffer and never past size - 1; the length is returned. Entries that
 * do not fit are left out and the fragment then ends with "truncated":1;
 * a buffer too small for even the fixed members holds only that marker, or
 * nothing. */
int psx_ws_backdrop_ring_json(char* buffer, size_t size);
int psx_ws_ui_groups_json(char* buffer, size_t size);

PSX_EXTERN_C_END

#endif
