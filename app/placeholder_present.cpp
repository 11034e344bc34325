// Neutral teardown until the start-up module lands its own: nothing to release.
#include "app/placeholder_present.h"

extern "C" void shutdown_runtime(void) {}
