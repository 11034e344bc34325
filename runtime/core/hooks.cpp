// The shared install step of every hook table.
#include "runtime/core/hooks.h"

#include <cstring>

namespace {
using Slot = void (*)(void);
}

extern "C" void psx_hooks_fill(void *out, const void *given, const void *defaults, size_t bytes) {
    const size_t n = bytes / sizeof(Slot);
    for (size_t i = 0; i < n; ++i) {
        Slot s;
        std::memcpy(&s, static_cast<const char *>(given) + i * sizeof(Slot), sizeof s);
        if (!s) std::memcpy(&s, static_cast<const char *>(defaults) + i * sizeof(Slot), sizeof s);
        std::memcpy(static_cast<char *>(out) + i * sizeof(Slot), &s, sizeof s);
    }
}
