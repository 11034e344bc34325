// Runs a debug-server request in-process, as the command tests do: the
// reply's text (valid until the next request is copied here).
#pragma once

#include <string>

#include "diag/debug_server.h"

inline std::string debug_reply(const std::string& line) {
    size_t len = 0;
    const char* r = debug_server_execute(line.c_str(), &len);
    return std::string(r, len);
}
