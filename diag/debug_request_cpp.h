// How the debug server reads a request line: as a JSON object, so that a
// name is found only where a key stands, never inside a value.
//
// Two forms that clients rely on are kept: a line that is a bare command
// word ("ping", "get_registers"), and a bare value that is not valid JSON
// ({"cmd":ping}, {"addr":0x80010000}), which is read as the text it spells.
#ifndef PSX_DIAG_DEBUG_REQUEST_CPP_H
#define PSX_DIAG_DEBUG_REQUEST_CPP_H

#include <cstddef>

namespace psx_diag {

// True for a JSON request whose "cmd" is the quoted text "ping"; the IO
// thread answers those itself. An unquoted ping goes to the command table.
bool request_is_ping(const char* line);
// True for a line that opens a JSON object that cannot be read even with
// its bare values taken as texts.
bool request_is_malformed(const char* line);

}  // namespace psx_diag

#endif
