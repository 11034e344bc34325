// Netplay front of a build without netplay transport: no session ever runs.
#include "app/netplay.h"

extern "C" {

int psx_netplay_active(void) { return 0; }

void psx_netplay_poll_snap(struct CPUState* cpu, u32 pc) {
    (void)cpu;
    (void)pc;
}

int psx_netplay_rb_recover_null_pc(struct CPUState* cpu, u32* out_pc) {
    (void)cpu;
    (void)out_pc;
    return 0;
}

u32 psx_netplay_rb_sticky_bb_pc(void) { return 0; }

u32 psx_netplay_sim_tick(void) { return 0; }
int psx_netplay_is_resimulating(void) { return 0; }
int psx_netplay_cd_bisect_active(void) { return 0; }

}  // extern "C"
