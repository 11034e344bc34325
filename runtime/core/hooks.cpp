// The shared install step of every hook table.
#include "runtime/core/hooks.h"

#include <cstring>

namespace {
using Slot = void (*)(void);
}

extern "C" const void *psx_hooks_install(void *installed, const void *given, const void *defaults,
                                         const void *current, size_t bytes) {
    if (!given) return defaults;
    // Only with the defaults current is the whole table reset to them. A later install skips this,
    // so the entries that other modules put in earlier survive it.
    if (current == defaults) std::memcpy(installed, defaults, bytes);
    const size_t n = bytes / sizeof(Slot);
    for (size_t i = 0; i < n; ++i) {
        Slot s;
        std::memcpy(&s, static_cast<const char *>(given) + i * sizeof(Slot), sizeof s);
        if (s) std::memcpy(static_cast<char *>(installed) + i * sizeof(Slot), &s, sizeof s);
    }
    return installed;
}
