// The kernel calls a bare guest program makes to talk to its test: text out
// (A0/B0 putchar and puts) and A0 exit, as the test runners serve them.
#ifndef KERNEL_TEXT_H
#define KERNEL_TEXT_H

#include <cstdint>
#include <string>

#include "runtime/core/cpu_state.h"

// A text-out call through the vector target: its text (puts ends with a
// newline) is appended to text, the call's result register is set to 0, and
// the result is true. Any other call is left alone: false.
bool kernel_text_call(CPUState* cpu, uint32_t target, std::string& text);

// Whether the call through target is A0 exit (its status is in a0).
bool kernel_exit_call(const CPUState* cpu, uint32_t target);

#endif
