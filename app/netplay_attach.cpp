// The netplay front's queries, offered to the machine.
#include "app/netplay.h"
#include "runtime/core/netplay_hooks.h"

namespace {
const PsxNetplayHooks k_hooks = {
    .psx_netplay_active = psx_netplay_active,
    .psx_netplay_poll_snap = psx_netplay_poll_snap,
    .psx_netplay_rb_recover_null_pc = psx_netplay_rb_recover_null_pc,
    .psx_netplay_rb_sticky_bb_pc = psx_netplay_rb_sticky_bb_pc,
    .psx_netplay_sim_tick = psx_netplay_sim_tick,
    .psx_netplay_is_resimulating = psx_netplay_is_resimulating,
    .psx_netplay_cd_bisect_active = psx_netplay_cd_bisect_active,
};
}  // namespace

extern "C" void psx_netplay_attach(void) { psx_netplay_hooks_install(&k_hooks); }
