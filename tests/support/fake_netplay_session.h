// A netplay session as the netplay and save-state hooks report it, for the
// tests of what a save or load request does during netplay: running or not,
// this side its host or not, and whether it takes the requests it is given.
// Each request the session is asked is logged ("save 4", "load 5").
#pragma once

#include <string>
#include <vector>

#include "runtime/core/netplay_hooks.h"
#include "state/state_netplay_hooks.h"

struct FakeNetplaySession {
    int active = 1;
    int host = 0;
    int takes = 1;
    std::vector<std::string> calls;

    // Installs the hooks (and arms netplay) while the object lives.
    FakeNetplaySession() {
        s_current = this;
        psx_netplay_hooks_install(&k_netplay);
        psx_state_netplay_hooks_install(&k_session);
        g_psx_netplay_armed = 1;
    }
    ~FakeNetplaySession() {
        g_psx_netplay_armed = 0;
        psx_state_netplay_hooks_install(nullptr);
        psx_netplay_hooks_install(nullptr);
        s_current = nullptr;
    }
    FakeNetplaySession(const FakeNetplaySession&) = delete;
    FakeNetplaySession& operator=(const FakeNetplaySession&) = delete;

private:
    static inline FakeNetplaySession* s_current = nullptr;
    static int is_active() { return s_current->active; }
    static int is_host() { return s_current->host; }
    static int request(const char* op, u32 slot) {
        s_current->calls.push_back(op + (" " + std::to_string(slot)));
        return s_current->takes;
    }
    static int save(u32 slot) { return request("save", slot); }
    static int load(u32 slot) { return request("load", slot); }
    static inline const PsxNetplayHooks k_netplay = {.psx_netplay_active = is_active};
    static inline const PsxStateNetplayHooks k_session = {is_host, save, load};
};
