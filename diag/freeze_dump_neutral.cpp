// No freeze dump is written in this build: the fatal halt's report is the
// last-run report alone.
#include "diag/debug_server.h"

extern "C" void freeze_heartbeat_fatal_dump(const char* reason) { (void)reason; }
