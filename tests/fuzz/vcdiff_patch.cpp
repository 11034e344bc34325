// VCDIFF patches of derived disc images: the input is decoded against a fixed
// source image. Whatever the patch says, the decoder must not read or write
// outside its buffers, and an accepted patch never makes more than its bound.
#include <cstdio>
#include <cstdlib>

#include "fuzz_target.h"
#include "mods/mod_vcdiff_cpp.h"

namespace {

constexpr uint64_t kBound = 1u << 16;

const std::string& source() {
    static const std::string s = [] {
        std::string t;
        for (int i = 0; i < 4096; ++i) t += (char)(i * 31 + (i >> 5));
        return t;
    }();
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> out;
    std::string error;
    const bool ok = QuorvaneV4::modvcdiff::decode(reinterpret_cast<const uint8_t*>(source().data()), source().size(),
                                                  data, size, kBound, out, error);
    if (ok ? out.size() > kBound : error.empty()) {
        std::fprintf(stderr, "vcdiff_patch: %s\n", ok ? "output past its bound" : "a refusal without a reason");
        std::abort();
    }
    return 0;
}

void fuzz_seeds(const FuzzSeedSink& sink) {
    const std::string head = std::string("\xD6\xC3\xC4\x00\x04\x03", 6) + "app";
    // One window over 16 source bytes: COPY 16 from 0, ADD "xy", then a
    // RUN and a copy from the target itself (mode VCD_HERE).
    const std::string inst = std::string("\x13\x10\x03\x00\x05\x14\x04", 7), addr = std::string("\x00\x02", 2),
                      data = "xyz";
    std::string body;
    body += (char)(16 + 2 + 5 + 4);
    body += '\0';
    body += (char)data.size();
    body += (char)inst.size();
    body += (char)addr.size();
    body += data + inst + addr;
    const std::string window = std::string("\x01\x10\x00", 3) + (char)body.size() + body;
    sink("copy_add_run.vcdiff", fuzz::bytes_of(head + window));
    // The same window twice, the second with a checksum-less target segment.
    std::string second = window;
    second[0] = 0x02;
    sink("two_windows.vcdiff", fuzz::bytes_of(head + window + second));
    sink("header_only.vcdiff", fuzz::bytes_of(head));
}
