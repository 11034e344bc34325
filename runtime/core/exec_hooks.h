/* What the core and the devices ask of the execution layer. The execution
 * layer installs the table with the devices (psx_machine_attach_devices). */
#ifndef PSX_EXEC_HOOKS_H
#define PSX_EXEC_HOOKS_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

typedef struct PsxExecHooks {
    /* 1 once the game's entry point has been dispatched. */
    i32 (*fntrace_is_game_started)(void);
    /* Lockstep verification while g_ls_mode is set: answers (replay) or records
     * (record) one read, and records one write. */
    u32 (*ls_read_hook)(u32 address, u32 size, u32 value);
    void (*ls_write_hook)(u32 address, u32 size, u32 value);
    /* After a cycle restore: the interpreter drops its pending load and
     * resynchronises its view of the interrupt lines. */
    void (*dirty_ram_ld_delay_discard)(void);
    void (*dirty_ram_irq_ambient_resync_after_restore)(void);
    /* Where the interrupt checks resume (read by the GPU's netplay present hold). */
    u32 (*psx_compiled_irq_resume_pc)(void);
    u32 (*psx_last_irq_check_pc)(void);
} PsxExecHooks;

extern const PsxExecHooks* g_psx_exec_hooks;            /* never null */
void psx_exec_hooks_install(const PsxExecHooks* hooks); /* null restores the no-op defaults */

PSX_EXTERN_C_END

#endif
