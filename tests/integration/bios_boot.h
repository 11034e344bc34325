// Boots a disc from reset through the project's BIOS running as generated
// code, headless, the way a session does, with hooks for the test: a set-up
// step after the devices are initialised (pads, memory cards) and a call at
// every vblank. Text out and exit reach the test through the kernel-call
// hook; the SPU's mixed output is recorded as the run goes.
#ifndef BIOS_BOOT_H
#define BIOS_BOOT_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct BiosBootRun {
    std::string text;       // everything the program printed
    bool exited = false;    // the program called exit
    int status = -1;        // its exit status
    int frames = 0;         // vblanks seen
    std::vector<int16_t> audio;  // the SPU's mixed output, stereo frames at 44,100 Hz
    std::function<void()> setup;                   // after the devices are reset
    std::function<void(BiosBootRun&)> on_vblank;   // at every vblank
};

// Boots disc (a .cue) with the BIOS image rom for at most max_frames
// vblanks; true when the program exited within them.
bool bios_boot(const std::string& rom, const std::string& disc, int max_frames, BiosBootRun& run);

#endif
