/* What the core, the devices and the execution layer ask of the
 * diagnostics: the event ring, the traces, the debug server's hooks and the
 * dispatch records. The diagnostics install the table (psx_diag_attach);
 * until then every hook does nothing.
 *
 * The watches on the hot paths (every store, every I/O access, every
 * dispatch) are called only while their bit of g_psx_diag_watch is set; the
 * diagnostics set a bit while the matching watch is armed. */
#ifndef PSX_DIAG_HOOKS_H
#define PSX_DIAG_HOOKS_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

struct CPUState;

/* Bits of g_psx_diag_watch. */
#define PSX_DIAG_WATCH_STORES 1u   /* ram_store, scratchpad_store */
#define PSX_DIAG_WATCH_MMIO 2u     /* mmio_read, mmio_write */
#define PSX_DIAG_WATCH_DISPATCH 4u /* debug_server_trace_dispatch */
#define PSX_DIAG_WATCH_PARITY 8u   /* parity_trace_record */

extern u32 g_psx_diag_watch;

/* Reads one guest word for the parity trace. */
typedef u32 (*PsxDiagReadWordFn)(void* ctx, u32 address);

typedef struct PsxDiagHooks {
    /* The always-on device event ring. */
    void (*event_ring_record_aux)(int kind, u8 detail, u32 aux);
    /* The interrupt-request trace (records only while armed). */
    void (*device_trace_note)(i32 source, i32 value);
    /* SIO starvation watchdog and PC sampler, run by the device service. */
    void (*starvation_watchdog_check)(void);
    void (*starvation_ring_pc_sample)(void);
    /* Debug server. */
    void (*debug_server_poll)(void);
    void (*debug_server_wait_if_paused)(void);
    void (*debug_server_log_restore_event)(int kind, u32 pc, int phase);
    void (*debug_server_log_thread_event)(int code, struct CPUState* cpu, u32 a, u32 b, u32 c);
    /* Dispatch records and the last-run report. */
    void (*psx_unknown_dispatch_record)(u32 addr, u32 phys, u32 ra, u32 a0, u32 a1);
    void (*psx_crash_trace_dump)(const char* reason);
    /* Watches (see the bits above). */
    void (*ram_store)(u32 ram_offset, u32 old_value, u32 new_value, u32 width, u32 writer_pc);
    void (*scratchpad_store)(u32 address, u32 old_value, u32 new_value, u32 width);
    void (*mmio_read)(u32 address, u32 value, int width);
    void (*mmio_write)(u32 address, u32 value, int width);
    void (*debug_server_trace_dispatch)(u32 key);
    void (*parity_trace_record)(u32 kind, u32 pc, u32 ra, u32 sp, u32 target,
                                PsxDiagReadWordFn read_word, void* ctx);
    /* The RAM read watch, called while g_ram_read_watch_active is set. */
    void (*debug_server_trace_ram_read_watch)(u32 ram_offset, u32 value);
} PsxDiagHooks;

extern const PsxDiagHooks* g_psx_diag_hooks;            /* never null */
void psx_diag_hooks_install(const PsxDiagHooks* hooks); /* null restores the no-op defaults */

PSX_EXTERN_C_END

#endif
