/*
 * Recognises a kernel call by the vector address it jumps to together with the function number in
 * r9, and takes its argument from r4.
 */
#include "kernel_text.h"

namespace {

constexpr uint32_t kVectorA0 = 0xA0, kVectorB0 = 0xB0;
constexpr uint32_t kA0Exit = 0x06, kA0Putchar = 0x3C, kA0Puts = 0x3E;
constexpr uint32_t kB0Putchar = 0x3D, kB0Puts = 0x3F;
constexpr int kMaxString = 4096;

std::string guest_string(CPUState* cpu, uint32_t addr) {
    std::string s;
    // The cap ends the read when no zero byte follows; the first 4096 characters are kept.
    for (int i = 0; i < kMaxString; ++i) {
        const char c = (char)cpu->read_byte(addr + i);
        if (!c) break;
        s.push_back(c);
    }
    return s;
}

}  // namespace

bool kernel_text_call(CPUState* cpu, uint32_t target, std::string& text) {
    const uint32_t fn = cpu->gpr[9], a0 = cpu->gpr[4];
    // The number counts only with its vector: 0x3D is putchar through B0 but not A0.
    if ((target == kVectorA0 && fn == kA0Putchar) || (target == kVectorB0 && fn == kB0Putchar)) {
        text.push_back((char)a0);
    } else if ((target == kVectorA0 && fn == kA0Puts) || (target == kVectorB0 && fn == kB0Puts)) {
        text += guest_string(cpu, a0) + "\n";
    } else {
        return false;
    }
    cpu->gpr[2] = 0;
    return true;
}

bool kernel_exit_call(const CPUState* cpu, uint32_t target) { return target == kVectorA0 && cpu->gpr[9] == kA0Exit; }
