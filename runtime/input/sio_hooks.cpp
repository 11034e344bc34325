// The serial port's hook table: no-ops until the diagnostics install theirs.
#include "runtime/input/sio_hooks.h"

#include "runtime/core/hooks.h"

namespace {

// Gives the port a table of diagnostic callbacks that starts out filled with empty functions, so
// it can call through the pointer before anything is installed.
void no_poll() {}
void no_log_write(u32) {}
void no_event(int, u8, u32) {}
void no_starvation(int, u8, u32, u32, u32, int) {}
void no_card_data(u8, u16, u8, u8) {}
void no_read_summary(u32, u8, u32, u8, i32, const u8*) {}

const PsxSioHooks k_defaults = {no_poll,      no_log_write,    no_event, no_starvation,
                                no_card_data, no_read_summary};
PsxSioHooks s_installed;

}  // namespace

extern "C" {

// Starts at the defaults through constant initialisation, so start-up order cannot expose a null
// table.
const PsxSioHooks* g_psx_sio_hooks = &k_defaults;

void psx_sio_hooks_install(const PsxSioHooks* hooks) {
    g_psx_sio_hooks = static_cast<const PsxSioHooks*>(
        psx_hooks_install(&s_installed, hooks, &k_defaults, g_psx_sio_hooks, sizeof s_installed));
}

}  // extern "C"
