// Runs the BIOS image on the runtime's bus by stepping its instructions one
// at a time through the interpreter's instruction semantics (ROM code has
// no generated code in these tests). Calls through the A0/B0 vectors can be
// watched: text out (A(3Ch), B(3Dh)) is recorded the way a host hook does.
#ifndef BIOS_HARNESS_H
#define BIOS_HARNESS_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "runtime/core/cpu_state.h"

struct BiosLayout {
    uint32_t kernel_lo = 0, kernel_hi = 0, kernel_rom_off = 0;
    uint32_t shell_lo = 0, shell_len = 0, shell_rom_off = 0;
    uint32_t reset = 0, bev_vector = 0, exception_handler = 0, restore_state = 0;
    uint32_t size = 0, crc32 = 0, wordsum = 0;
    std::string sha256;
    std::map<std::string, uint32_t> functions;
    std::vector<uint32_t> entries;
};

// Reads the layout description; false with a message on failure.
bool load_bios_layout(const std::string& path, BiosLayout& out, std::string& error);
std::vector<uint8_t> read_file(const std::string& path);

class BiosMachine {
public:
    // Sets up the bus with the image and the devices a boot touches.
    // With a disc path, the disc is in the drive.
    explicit BiosMachine(const std::string& rom_path, const char* disc = nullptr);
    ~BiosMachine();

    CPUState cpu{};
    uint32_t pc = 0;
    std::string text;       // characters printed through the vectors
    uint64_t steps = 0;
    bool exited = false;    // the program called A(06h) exit
    uint32_t exit_status = 0;

    // Steps until pc (compared physically) equals stop, or max steps ran.
    // Returns true when stop was reached.
    bool run_until(uint32_t stop, uint64_t max_steps);
    // Calls a kernel function through a vector (0xA0/0xB0/0xC0) with up to
    // four arguments and returns v0; sp must point to usable RAM.
    uint32_t call(uint32_t vector, uint32_t fn, uint32_t a0 = 0, uint32_t a1 = 0,
                  uint32_t a2 = 0, uint32_t a3 = 0);
    uint32_t rd32(uint32_t addr) const;
    void wr32(uint32_t addr, uint32_t v);
    uint8_t* ram() const;

private:
    bool step();
};

#endif
