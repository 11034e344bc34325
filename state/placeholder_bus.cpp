// Placeholder (helper "bus"): the self-check never runs.
#include "state/placeholder_bus.h"

extern "C" i32 psx_selfcheck_enabled(void) { return 0; }
