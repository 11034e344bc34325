// No debug gate is built: nothing is counted, so nothing is published.
#include "runtime/gpu/ws_debug_gate.h"

extern "C" void psx_ws_dbg_gate_frame_snapshot(void) {}
