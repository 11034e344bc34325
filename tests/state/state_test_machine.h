// A whole machine for the state tests: every device initialised, guest
// memory, VRAM and sound RAM filled with a pattern, and a raw container of
// it all to tell whether anything changed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/core/cpu_state.h"
#include "runtime/core/psx_types.h"

namespace statetest {

constexpr u32 kBios = 0x1234ABCDu;
constexpr u32 kEntry = 0x80010000u;

// Puts the machine together and fills it from seed (different seeds give
// different RAM, scratchpad, VRAM, sound RAM, registers and counters).
void machine_reset(CPUState& cpu, u32 seed);
// A raw container of the machine and cpu (the same bytes mean the same state).
std::vector<u8> machine_image(const CPUState& cpu);
// A compressed container of the machine and cpu.
std::vector<u8> machine_container(const CPUState& cpu);

// Container surgery: the offset of section id's header (0 when absent), and
// a container rebuilt from sections edited by a callback.
struct Section {
    u32 id;
    u32 flags;
    std::vector<u8> payload;
};
std::vector<Section> split_sections(const std::vector<u8>& container);
std::vector<u8> join_sections(const std::vector<u8>& container, const std::vector<Section>& sections);
// The stored bytes of a section (inflated when compressed).
std::vector<u8> section_bytes(const Section& s);
Section stored_section(u32 id, const std::vector<u8>& bytes);

std::string temp_dir(const char* tag);
std::vector<u8> file_bytes(const std::string& path);

}  // namespace statetest
