/* What the serial port tells the layers above it: the debug server, the
 * event ring, the card-data watch and the card read summary. Every entry
 * starts as a no-op; the diagnostics install the real table
 * (psx_diag_attach). */
#ifndef PSX_SIO_HOOKS_H
#define PSX_SIO_HOOKS_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

typedef struct PsxSioHooks {
    /* Debug server: one pending request, every 1024 register accesses. */
    void (*debug_poll)(void);
    /* Every register write, with its address. */
    void (*log_sio_write)(u32 address);
    /* Shared device event ring. */
    void (*event_ring_record_aux)(int kind, u8 detail, u32 aux);
    /* Every register event (codes in sio_diag.h). */
    void (*starvation_ring_record)(int event, u8 byte, u32 extra, u32 ctrl, u32 stat,
                                   int shift_active);
    /* Data-register read of a card data byte. */
    void (*card_data_writes_arm)(u8 value, u16 card_state, u8 data_index, u8 slot);
    /* Every completed card read. */
    void (*card_read_summary_record)(u32 slot, u8 cmd, u32 frame, u8 checksum, i32 data_index,
                                     const u8* data);
} PsxSioHooks;

extern const PsxSioHooks* g_psx_sio_hooks; /* never null */
void psx_sio_hooks_install(const PsxSioHooks* hooks); /* null restores the no-op defaults */

PSX_EXTERN_C_END

#endif
