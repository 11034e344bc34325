// The handlers of the debug server's command table, family by family.
// Each takes the request id and the request line and sends one reply.
#ifndef PSX_DIAG_DEBUG_COMMANDS_CPP_H
#define PSX_DIAG_DEBUG_COMMANDS_CPP_H

#include "diag/debug_server_cpp.h"

namespace psx_diag {

// A command of a family this build does not have.
void cmd_not_built(int id, const char* line);

// Liveness and dispatch-miss counters.
void cmd_ping(int id, const char* line);

}  // namespace psx_diag

#endif
