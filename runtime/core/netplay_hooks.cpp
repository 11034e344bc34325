// The PsxNetplayHooks table and its no-op defaults.
#include "runtime/core/netplay_hooks.h"

#include "runtime/core/hooks.h"

namespace {

// Answers netplay queries as if no session existed until a real table is installed. The public
// pointer starts at the constant defaults, and the installer replaces it with the result of
// psx_hooks_install.
int no_psx_netplay_active(void) { return 0; }
void no_psx_netplay_poll_snap(CPUState* cpu, u32 pc) {}
// Returns 0 without writing *out_pc, so a caller must test the result before it reads the address.
int no_psx_netplay_rb_recover_null_pc(CPUState* cpu, u32* out_pc) { return 0; }
u32 no_psx_netplay_rb_sticky_bb_pc(void) { return 0; }
u32 no_psx_netplay_sim_tick(void) { return 0; }
int no_psx_netplay_is_resimulating(void) { return 0; }
int no_psx_netplay_cd_bisect_active(void) { return 0; }

const PsxNetplayHooks k_defaults = {
    .psx_netplay_active = no_psx_netplay_active,
    .psx_netplay_poll_snap = no_psx_netplay_poll_snap,
    .psx_netplay_rb_recover_null_pc = no_psx_netplay_rb_recover_null_pc,
    .psx_netplay_rb_sticky_bb_pc = no_psx_netplay_rb_sticky_bb_pc,
    .psx_netplay_sim_tick = no_psx_netplay_sim_tick,
    .psx_netplay_is_resimulating = no_psx_netplay_is_resimulating,
    .psx_netplay_cd_bisect_active = no_psx_netplay_cd_bisect_active,
};
PsxNetplayHooks s_installed;

}  // namespace

extern "C" {

// At 0, psx_netplay_active_if_armed stops before the indirect call; installing a table does not
// change this flag.
i32 g_psx_netplay_armed = 0;
const PsxNetplayHooks* g_psx_netplay_hooks = &k_defaults;

void psx_netplay_hooks_install(const PsxNetplayHooks* hooks) {
    g_psx_netplay_hooks = static_cast<const PsxNetplayHooks*>(psx_hooks_install(
        &s_installed, hooks, &k_defaults, g_psx_netplay_hooks, sizeof s_installed));
}

}  // extern "C"
