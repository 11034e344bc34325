// Shared test fixture: guest RAM behind the CPU record's slots, a clean
// dispatcher state, and observers of the dispatcher's neighbours.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/core/cpu_state.h"

namespace exectest {

// Guest RAM words (the bus's RAM; addresses fold to RAM), written directly.
u32 ram_read(u32 address);
void ram_poke(u32 address, u32 value);

// Observations and switches of the wrapped neighbours.
struct Observed {
    std::vector<u32> interp_targets;         // addresses handed to the interpreter
    bool interp_runs_game = true;            // the interpreter's compiled route
    bool text_dirty = false;                 // dirty_ram_is_dirty answer
    int text_native_ok = -1;                 // dirty_ram_text_native_ok: -1 real, else this
    int ranges_ok = -1;                      // dirty_ram_text_native_ok_ranges_from, likewise
    bool text_image_registered = false;
    std::vector<std::string> start_actions;  // game-start actions, in call order
    u32 entry_checks = 0;                     // interrupt checks at game entries
    std::vector<int> thread_events;           // debug-server thread event codes, in order
    bool netplay = false;                     // psx_netplay_active answers 1
};
extern Observed g_obs;

// Resets RAM, the record, the dispatcher state and the observations, and
// activates the fixture BIOS.
void reset(CPUState& cpu);

// Reads a whole file into a string ("" when missing).
std::string read_file(const std::string& path);

// Makes and enters a fresh temporary directory (for tests that write files).
std::string enter_temp_dir();

// A fresh temporary directory entered for one test: the working directory
// goes back and the directory is removed when it ends.
struct TempWorkDir {
    std::string path;
    std::string saved;
    TempWorkDir();
    ~TempWorkDir();
};

}  // namespace exectest
