// Stand-ins for the widescreen engine's GTE-facing calls, built on the
// engine's neutral hooks: the precise-NCLIP gate needs the option, a squash
// ratio and a frame that is not plain 4:3; projections are not counted; the
// precision shadow is on when texture or geometry correction is, else it
// follows the precise-NCLIP option.
#include "runtime/gpu/ws_gte.h"

#include "runtime/precision/gte_precision.h"
#include "runtime/precision/pgxp.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/ws_hooks_cpp.h"

extern "C" int gpu_ws_precise_nclip_enabled(void) {
    return ws_precise_nclip_option() && ws_xnum != ws_xden && !gpu_ws_present_native_43();
}

extern "C" void psx_ws_note_gte_project(int) {}

extern "C" int gpu_pgxp_rederive_enable(void) {
    if (gpu_texture_correction_enabled() || gte_geometry_correction_enabled()) return pgxp_set_enabled(1);
    return pgxp_set_enabled(ws_precise_nclip_option());
}
