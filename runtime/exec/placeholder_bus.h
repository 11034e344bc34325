/* Placeholder (helper "bus"): the code-execution names the guest machine core
 * reads, until the execution module provides them. Neutral behaviour only;
 * delete when the real definitions land. */
#ifndef PSX_EXEC_PLACEHOLDER_BUS_H
#define PSX_EXEC_PLACEHOLDER_BUS_H

#include "runtime/core/psx_types.h"
#include "runtime/exec/dirty_ram_interp.h"
#include "runtime/exec/lockstep.h"

PSX_EXTERN_C_BEGIN

/* Generated-code globals and the call-entry hook. */
extern u32 g_debug_last_store_pc;
extern u32 g_debug_current_func_addr;
int fntrace_is_game_started(void);

/* Dispatcher and interpreter state. */
extern i32 g_psx_call_bail;

/* Active BIOS backend. */
typedef struct PsxBiosImage {
    u32 kbless_ram_lo;
    u32 kbless_ram_hi;
    u32 kbless_rom_off;
    u32 shell_entry_phys;
    u32 deliver_event_ret;
    u32 size;
    u32 crc32;
    u32 image_wordsum;
    const char *sha256;
    const char *image_id;
    u32 bundled;
} PsxBiosImage;
typedef struct KernelBody {
    u32 dispatch_key;
    u32 body_start;
    u32 body_end;
} KernelBody;
extern PsxBiosImage psx_bios_image;
extern const KernelBody *psx_bios_kernel_bodies;
extern u32 psx_bios_kernel_body_count;

PSX_EXTERN_C_END

#endif
