// Data-shard (.dss) files: checked from a buffer and from a file.
#include "fuzz_target.h"
#include "runtime/exec/call_memo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    DsFileInfo info;
    ds_parse(data, size, &info);
    ds_read_file(fuzz::write_scratch("shard.dss", data, size).c_str(), &info);
    return 0;
}

namespace {

void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back((uint8_t)(v >> (8 * i)));
}

}  // namespace

void fuzz_seeds(const FuzzSeedSink& sink) {
    // One read range of 8 bytes in RAM, writes in RAM and in the scratchpad.
    std::vector<uint8_t> f = {'P', 'D', 'S', '1'};
    put32(f, 0x80040000u);  // key
    put32(f, 5000);         // cycles, low and high words
    put32(f, 0);
    put32(f, 1);  // read ranges
    put32(f, 2);  // write ranges
    put32(f, 8);  // read bytes
    put32(f, 8);  // write bytes
    for (int i = 0; i < 4 + 19; ++i) put32(f, (uint32_t)i);
    put32(f, 0x100000), put32(f, 8);
    for (int i = 0; i < 8; ++i) f.push_back((uint8_t)i);
    put32(f, 0x100100), put32(f, 4);
    put32(f, 0x200010), put32(f, 4);
    for (int i = 0; i < 8; ++i) f.push_back((uint8_t)(0xA0 + i));
    sink("shard.dss", f);
    sink("header_only.dss", std::vector<uint8_t>(f.begin(), f.begin() + 124));
}
