// Debug-server request lines: the field readers every command uses, the
// ping test and the malformed-line test, on whatever a client may send.
#include <cstring>

#include "diag/debug_request_cpp.h"
#include "diag/debug_server.h"
#include "fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The extra byte holds the terminator when the input fills the line. Longer input is cut to
    // DEBUG_SERVER_LINE_MAX, and a zero byte inside it ends the string early.
    static char line[DEBUG_SERVER_LINE_MAX + 1];
    const size_t n = size < DEBUG_SERVER_LINE_MAX ? size : DEBUG_SERVER_LINE_MAX;
    std::memcpy(line, data, n);
    line[n] = '\0';
    char out[64];
    for (const char* key : {"cmd", "id", "addr", "len", "val", "op"}) {
        json_get_str(line, key, out, sizeof out);
        json_get_int(line, key, -1);
        json_get_long(line, key, -1);
    }
    // A size of 1 leaves room for the terminator alone, the smallest buffer that can hold a
    // string.
    json_get_str(line, "cmd", out, 1);
    psx_diag::request_is_ping(line);
    psx_diag::request_is_malformed(line);
    return 0;
}

void fuzz_seeds(const FuzzSeedSink& sink) {
    // Among the cases are 2147483648, one more than a 32-bit int holds, a length too large for 64
    // bits, a quoted "ping" inside another field, an object cut short and a lone surrogate escape.
    const char* const seeds[] = {
        "ping",
        "{\"cmd\":\"ping\"}",
        "{\"id\":\"0x1F\",\"cmd\":\"read_ram\",\"addr\":2147483648,\"len\":16}",
        "{\"cmd\":write_ram,\"addr\":0x80010000,\"val\":00255}",
        "{\"cmd\":\"x\",\"note\":\"\\\"ping\\\"\",\"nested\":{\"addr\":1},\"list\":[1,2,{\"a\":true}]}",
        "{\"cmd\":\"x\",",
        "{\"id\":1.5e3,\"len\":-99999999999999999999}",
        "{\"s\":\"\\ud800\"}",
    };
    int i = 0;
    for (const char* s : seeds) sink("seed" + std::to_string(i++), fuzz::bytes_of(s));
}
