// The table of guest addresses to probe: up to 16 physical addresses, from
// a list, from the fixed lists of the intro probes, or from the environment
// when the server starts. Nothing in this build records hits into it.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diag/diag_reset_cpp.h"
#include "runtime/core/env_switch.h"
#include "diag/frame_recorder.h"

namespace {

// Maps the address segments onto one physical address: 0x80044580 becomes 0x44580.
constexpr u32 kPhysMask = 0x1FFFFFFFu;
constexpr u32 kDefaultSampleMax = 32;
constexpr u32 kEnvSampleMax = 48;

// The fixed lists, as the intro probes name them.
constexpr u32 kIntro[] = {0x44580, 0x44C80, 0x44CB0, 0x44CDC, 0x44D10, 0x44D18, 0x44DA4, 0x44E58, 0x44EC8};
constexpr u32 kIntroOt[] = {0x44580, 0x440A0, 0x44120, 0x44154, 0x441A8, 0x441C0, 0x44268, 0x44DA4};
constexpr u32 kIntroWood[] = {0x6A52C, 0x6A564, 0x6A57C, 0x6A590, 0x6A5B4, 0x6A610, 0x6A69C, 0x6A6B8};
constexpr u32 kIntroDepth[] = {0x6A608, 0x23094, 0x53E10, 0x440A0, 0x44580, 0x441A8, 0x52F98, 0x444EC, 0x44DA4};
constexpr u32 kIntroWoodDl[] = {0x6AAF0, 0x6AB58, 0x6ACE0, 0x6A52C, 0x6A608, 0x6AE90, 0x6AD20, 0x44580};

PcProbeTable s_table{{}, 0, 0, kDefaultSampleMax};

// Appends to whatever the table already holds; it neither clears nor arms it.
template <size_t N>
void add_all(const u32 (&list)[N]) {
    for (u32 a : list) pc_probe_add(a);
}

}  // namespace

extern "C" {

PcProbeTable* pc_probe_table(void) { return &s_table; }

// Leaves sample_max as it is, so a caller that wants another limit sets it separately.
void pc_probe_clear(void) {
    std::memset(s_table.slots, 0, sizeof s_table.slots);
    s_table.count = 0;
    s_table.armed = 0;
}

// Zero, an address already listed and anything past the last slot are dropped without notice.
// Duplicates are found after masking, so 0x80044580 and 0x44580 take one slot.
void pc_probe_add(u32 address) {
    const u32 phys = address & kPhysMask;
    if (phys == 0 || s_table.count >= PC_PROBE_SLOTS) return;
    for (int i = 0; i < s_table.count; ++i)
        if (s_table.slots[i].pc == phys) return;
    s_table.slots[s_table.count++].pc = phys;
}

// Works on a copy because strtok_r writes into its input; text beyond 511 characters is cut. Base
// 0 takes hex, decimal and octal, so 0x44580 and 279936 are the same address. A piece that is not
// a number parses as 0, which pc_probe_add drops.
void pc_probe_parse_list(const char* text) {
    if (!text) return;
    char buf[512];
    std::snprintf(buf, sizeof buf, "%s", text);
    char* save = nullptr;
    for (char* piece = strtok_r(buf, ", \t\n", &save); piece; piece = strtok_r(nullptr, ", \t\n", &save))
        pc_probe_add((u32)std::strtoul(piece, nullptr, 0));
}

void pc_probe_arm_tolv_intro_defaults(void) { add_all(kIntro); }
void pc_probe_arm_tolv_intro_ot_defaults(void) { add_all(kIntroOt); }
void pc_probe_arm_tolv_intro_wood_defaults(void) { add_all(kIntroWood); }
void pc_probe_arm_tolv_intro_depth_defaults(void) { add_all(kIntroDepth); }
void pc_probe_arm_tolv_intro_wood_dl_defaults(void) { add_all(kIntroWoodDl); }

// Any number other than 2 to 5 selects the first list, including the 0 that strtol gives for text
// that is not a number.
void pc_probe_apply_preset(long which) {
    switch (which) {
        case 2: pc_probe_arm_tolv_intro_ot_defaults(); break;
        case 3: pc_probe_arm_tolv_intro_wood_defaults(); break;
        case 4: pc_probe_arm_tolv_intro_depth_defaults(); break;
        case 5: pc_probe_arm_tolv_intro_wood_dl_defaults(); break;
        default: pc_probe_arm_tolv_intro_defaults(); break;
    }
}

void pc_probe_init_from_env(void) {
    const char* intro = psx_env_text(ENV_PSX_TOLV_INTRO_PROBE);
    const char* list = psx_env_text(ENV_PSX_PC_PROBE);
    const bool use_intro = psx_env_on(ENV_PSX_TOLV_INTRO_PROBE);
    const bool use_list = psx_env_given(ENV_PSX_PC_PROBE);
    // With neither variable in use, the table keeps its present contents and limit.
    if (!use_intro && !use_list) return;
    pc_probe_clear();
    s_table.sample_max = kEnvSampleMax;
    // Both sources can fill the same table, the preset first. Preset 2 takes 8 of the 16 slots and
    // leaves 8 for the list.
    if (use_intro) pc_probe_apply_preset(std::strtol(intro, nullptr, 0));
    if (use_list) pc_probe_parse_list(list);
    // Arms only if at least one address was accepted.
    if (s_table.count > 0) {
        s_table.armed = 1;
        std::printf("quorvane: pc_probe armed (%d pcs)\n", s_table.count);
    }
}

}  // extern "C"

void psx_diag::reset_pc_probes() {
    pc_probe_clear();
    s_table.sample_max = kDefaultSampleMax;
}
