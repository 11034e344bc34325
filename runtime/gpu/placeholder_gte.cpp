// Neutral stand-ins for the widescreen engine as seen from the GTE: no
// precise-NCLIP option, projections not counted, and the precision shadow
// enabled exactly when geometry correction is on.
#include "runtime/gpu/placeholder_gte.h"

#include "runtime/core/gte_precision.h"
#include "runtime/core/pgxp.h"

extern "C" int gpu_ws_precise_nclip_enabled(void) { return 0; }
extern "C" void psx_ws_note_gte_project(int) {}
extern "C" int gpu_pgxp_rederive_enable(void) {
    return pgxp_set_enabled(gte_geometry_correction_enabled());
}
