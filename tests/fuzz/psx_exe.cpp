// PS-X EXE files: parsed from a buffer and from a file, validated, and
// checked against a configured text size taken from the input's last bytes.
#include <cstring>

#include "fuzz_target.h"
#include "runtime/exec/psx_exe.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    std::vector<u8> bytes(data, data + size);
    auto exe = Quorvane::PS1ExeParser::parse_buffer(bytes, error);
    if (exe) {
        exe->validate(error);
        u32 text_size = 0;
        if (size >= 4) std::memcpy(&text_size, data + size - 4, 4);
        Quorvane::apply_static_analysis_bound(*exe, text_size, error);
    }
    Quorvane::PS1ExeParser::parse_file(fuzz::write_scratch("game.exe", data, size), error);
    return 0;
}

void fuzz_seeds(const FuzzSeedSink& sink) {
    // A header for 4 KiB loaded at 0x80010000, entry at its start, a stack and BSS.
    Quorvane::PS1ExeHeader h;
    std::memset(&h, 0, sizeof h);
    std::memcpy(h.magic, PSX_EXE_MAGIC, 8);
    h.pc0 = 0x80010000u;
    h.gp0 = 0x80018000u;
    h.t_addr = 0x80010000u;
    h.t_size = 4096;
    h.b_addr = 0x80011000u;
    h.b_size = 0x800;
    h.s_addr = 0x801FFF00u;
    std::vector<uint8_t> exe(PSX_EXE_HEADER_SIZE + 4096, 0);
    h.to_bytes(exe.data());
    for (size_t i = 0; i < 4096; ++i) exe[PSX_EXE_HEADER_SIZE + i] = (uint8_t)(i * 3);
    sink("normal.exe", exe);
    h.t_addr = 0x10000u;  // a bare RAM offset, normalised to KSEG0
    h.pc0 = 0x10010u;
    h.to_bytes(exe.data());
    sink("bare_offsets.exe", exe);
    sink("header_only.exe", std::vector<uint8_t>(exe.begin(), exe.begin() + PSX_EXE_HEADER_SIZE));
}
