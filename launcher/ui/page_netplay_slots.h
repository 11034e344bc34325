// Calls into the host's netplay table for the Netplay page, its operations
// and the room: a slot by its number as a typed function (null when the
// table or the slot is missing), int reads with a fallback and int writes;
// plus the text copy and player limit those files share.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdio>

#include "launcher/ui/page_netplay.h"

namespace lui::np_slots {

template <typename F>
F slot(const VeskarLauncherCNetplayCallbacks* t, int n) {
    if (!t || n < 1 || n > VESKAR_LAUNCHER_NETPLAY_SLOTS) return nullptr;
    return reinterpret_cast<F>(t->fn[n - 1]);
}
using IntFn = int (*)(void*);
using SetIntFn = void (*)(void*, int);
using VoidFn = void (*)(void*);

// An int slot's answer, or fallback when the slot is missing.
inline int ask(const VeskarLauncherCNetplayCallbacks* t, int n, int fallback) {
    const IntFn f = slot<IntFn>(t, n);
    return f ? f(t->user) : fallback;
}
inline void tell(const VeskarLauncherCNetplayCallbacks* t, int n, int value) {
    if (const SetIntFn f = slot<SetIntFn>(t, n)) f(t->user, value);
}

template <size_t N>
void put(char (&out)[N], const char* text) {
    std::snprintf(out, N, "%s", text ? text : "");
}

// Players a match of this game can seat: the game's own count within 2..8.
inline int player_limit(const LauncherModel* m) {
    return m->max_players < 1 ? 2 : std::clamp(m->max_players, 2, 8);
}

}  // namespace lui::np_slots
