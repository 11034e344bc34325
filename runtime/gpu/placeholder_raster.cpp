// Neutral backdrop classifier (see placeholder_raster.h).
#include "runtime/gpu/placeholder_raster.h"

extern "C" int psx_ws_prim_in_backdrop(void) { return 0; }
