// No OpenGL renderer is linked yet: its table is unavailable, so a request for
// it falls back to the software renderer. Its backdrop-phase settings keep
// their start values, which the debug server uses.
#include "present/host_present.h"

extern "C" {

int g_ws_bd_phase_thresh = 24;
int g_ws_bd_phase_mode = 1;

struct gr_backend_ops* gl_backend_get(void) { return nullptr; }

}  // extern "C"
