/* Native BIOS event calls and the BIOS boot skip, through one hook that the
 * dispatcher consults for every dispatched address. */
#ifndef PSX_BIOS_HLE_H
#define PSX_BIOS_HLE_H

#include "runtime/core/psx_types.h"
#include "runtime/core/cpu_state.h"

PSX_EXTERN_C_BEGIN

#define PSX_HLE_RING_ENTRIES 16384u

typedef struct HleCallRecord {
    u64 seq;
    u64 cycle;
    u64 cycle_last;
    u32 vec;
    u32 fn;
    u32 a0, a1, a2, a3;
    u32 ra;
    u32 v0;
    u32 repeat;
    u32 tcb;
    u8 route;  /* 0 declined, 1 handled natively, 2 shell skipped */
    u8 exc;    /* 1 when recorded inside a guest interrupt handler */
} HleCallRecord;

typedef struct PsxBiosHlePlan {
    i32 call_hle;
    i32 boot_skip;
    i32 call_hle_unavailable;
    i32 boot_skip_unavailable;
} PsxBiosHlePlan;

PsxBiosHlePlan psx_bios_hle_plan(i32 requested, i32 keep_intro, i32 fast_boot,
                                 i32 has_deliver_event_anchor, i32 has_shell_anchor,
                                 i32 boot_skip_allowed);
void psx_bios_hle_configure(i32 call_hle, i32 boot_skip);
i32 bios_hle_dispatch(CPUState* cpu, u32 target);

i32 psx_bios_hle_enabled(void);
i32 psx_bios_hle_boot_skip_enabled(void);
i32 psx_bios_hle_boot_turbo_active(void);
const char* psx_bios_hle_backend_name(void);

u64 psx_hle_ring_seq(void);
const HleCallRecord* psx_hle_ring_entry(u64 seq);

PSX_EXTERN_C_END

#endif
