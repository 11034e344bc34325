// Overlay ".ranges" manifests: parsed; an accepted one is walked through the
// strict form and the code check of each function against a RAM image.
#include <cstring>
#include <vector>

#include "fuzz_target.h"
#include "overlay/overlay_cache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::vector<u8> ram(OVERLAY_RAM_BYTES + 8, 0);
    OverlayManifest m;
    if (!overlay_manifest_parse_text(reinterpret_cast<const char*>(data), size, &m)) return 0;
    for (i32 i = 0; i < m.count; ++i) {
        int overlap = 0;
        if (overlay_manifest_func_strict(&m.funcs[i], &overlap)) overlay_code_check(ram.data(), &m.funcs[i]);
    }
    overlay_manifest_free(&m);
    return 0;
}

void fuzz_seeds(const FuzzSeedSink& sink) {
    sink("one.ranges", fuzz::bytes_of("# quorvane overlay provenance hosted-v1\nP 13ADFB11B17BF073\n"
                                      "F 80100000 D9C22F4A\nR 80100000 50\nF 80100050 F1247E1F\nR 80100050 64\n"));
    sink("ranges.ranges", fuzz::bytes_of("F 12340 1\r\nR 80012340 8\r\nR 80013000 10\r\n\tF 1FFFF8 0\n R 801FFFF8 8\n"));
    sink("loose.ranges", fuzz::bytes_of("F 1000 1\nR 1000 8\nF 12340 1\nR 80012340 8\n"));
}
