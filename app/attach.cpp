// The program's wiring, lowest layer first.
#include "app/attach.h"

#include "diag/debug_server.h"

extern "C" void psx_attach_all(void) { psx_diag_attach(); }
