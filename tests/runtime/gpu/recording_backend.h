// A renderer backend that records every call, for checking how GP0 packets
// map onto backend operations. VRAM reads and writes go to the array that
// init hands over, so transfers behave as with a real backend. The wide
// surface slots are recorded too; it presents no wide surface.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_backend.h"

namespace rec {

struct Call {
    std::string op;
    std::vector<long long> a;
    bool operator==(const Call& o) const { return op == o.op && a == o.a; }
};

extern std::vector<Call> calls;
extern const gr_backend_ops table;

// Calls with the given name, in order.
std::vector<Call> named(const std::string& op);
// Drawing calls only (draw_*, fill_rect, copy_rect, vram_transfer_in).
std::vector<Call> draws();

// Installs the recording table, resets the GPU and forgets the calls.
void install_and_reset();

// Writes a packet to GP0.
void gp0(std::initializer_list<u32> words);

std::ostream& operator<<(std::ostream& os, const Call& c);

}  // namespace rec
