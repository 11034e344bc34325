// Runs one of our guest programs (a PS-X EXE) on the runtime, headless, the
// way a session does but without a BIOS image: the devices are set up, an
// empty BIOS layer is activated so dispatch works, the EXE is copied to its
// load address and run under the scheduler. The SPU's output is rendered as
// guest time passes (at every vblank, and every sample while the guest has
// the sound-RAM interrupt enabled) and kept. A kernel-call hook serves the few
// calls a bare program makes (text out, exit) and records them.
#ifndef GUEST_RUNNER_H
#define GUEST_RUNNER_H

#include <cstdint>
#include <string>
#include <vector>

struct GuestRunResult {
    bool loaded = false;     // the EXE was read and placed in RAM
    bool exited = false;     // the program called exit
    int status = -1;         // its exit status
    int frames = 0;          // vblanks seen
    uint64_t cycles = 0;     // guest cycles when the run ended
    uint32_t regs[34] = {};  // r0..r31, hi and lo when the program called exit
    std::string text;        // everything the program printed
    std::string error;       // why the run could not start or did not finish
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> image;  // displayed picture, 0xFFRRGGBB
    std::vector<int16_t> audio;   // the SPU's mixed output, stereo frames at 44,100 Hz
};

// Runs path for at most max_frames vblanks. Returns true when the program
// exited within the budget.
bool guest_run(const std::string& path, int max_frames, GuestRunResult& out);

// FNV-1a hash of the displayed picture, for quick comparison.
uint64_t guest_image_hash(const GuestRunResult& r);

// Writes the displayed picture as PNG; false with a message on failure.
bool guest_write_png(const GuestRunResult& r, const std::string& path, std::string& error);

// Writes the recorded audio as a 16-bit stereo WAV file; false with a
// message on failure.
bool guest_write_wav(const GuestRunResult& r, const std::string& path, std::string& error);

#endif
