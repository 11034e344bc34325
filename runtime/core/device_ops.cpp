// The default device table: the core's own parts, and nothing attached for
// the devices.
#include "runtime/core/device_ops.h"

#include "runtime/core/device_timeline.h"
#include "runtime/core/diag_hooks.h"
#include "runtime/core/dma.h"
#include "runtime/core/hooks.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/root_counters.h"

namespace {

// The timeline maps this answer to "never" and takes any other answer q as an event at now + q, so
// it must not be replaced by 0, which would mean an event due at once.
constexpr u32 kNoEvent = 0xFFFFFFFFu;

void no_advance(u32) {}
u32 no_irq_due(u32) { return kNoEvent; }
u32 reads_zero(u32) { return 0; }
u8 reads_zero8(u32) { return 0; }
u16 reads_zero16(u32) { return 0; }
u32 nothing_read(void) { return 0; }
void ignores_write(u32, u32) {}
void ignores_word(u32) {}
void ignores_source(i32) {}
void nothing(void) {}
// As an every-step answer, 0 lets the timeline leave the device out until its next event; as a DMA
// readiness answer it says the port cannot transfer.
int never(void) { return 0; }
void no_handoff(u32, u32) {}
// Looks up g_psx_diag_hooks on each call, so a later change of that pointer takes effect without
// touching the device table.
void watchdog_check(void) { g_psx_diag_hooks->starvation_watchdog_check(); }
void pc_sample(void) { g_psx_diag_hooks->starvation_ring_pc_sample(); }
u16 spu_ctrl_zero(void) { return 0; }
i32 never_i32(void) { return 0; }
void ignores_rank(u32) {}
void ignores_node(u32, u32) {}
u32 takes_no_words(const u32 *, u32) { return 0; }
void ignores_debug_end(u32, u32) {}
i32 no_lba(void) { return 0; }
// Fills all four outputs, so the caller never reads unset variables; the pointers must not be
// null.
void no_sector_state(u32 *size, u32 *pos, u8 *mode, u8 *available) {
    *size = 0;
    *pos = 0;
    *mode = 0;
    *available = 0;
}
void ignores_trace(u32, u32, u32) {}
void ignores_note(u32, u32) {}

// The timeline calls through these entries without a null check, and an entry left out of the
// initialiser would be null, so a member added to PsxDeviceOps needs a default here too.
const PsxDeviceOps k_default_ops = {
    .sio_advance = no_advance,
    .cdrom_advance = no_advance,
    .dma_advance = dma_advance,
    .timers_advance = timers_advance,
    .interrupts_advance_cycles = interrupts_advance_cycles,
    .spu_sample_event_service = psx_spu_sample_event_service,
    .interrupts_service_scheduled_events = interrupts_service_scheduled_events,

    .sio_every_step = never,
    .cdrom_every_step = never,
    .dma_every_step = dma_every_step,
    .timers_every_step = never,
    .interrupts_every_step = never,
    .spu_sample_every_step = never,

    .interrupts_cycles_to_vblank = interrupts_cycles_to_vblank,
    .timers_cycles_to_irq = timers_cycles_to_irq,
    .cdrom_cycles_to_irq = no_irq_due,
    .dma_cycles_to_internal_event = dma_cycles_to_internal_event,
    .dma_cycles_to_deliverable_irq = dma_cycles_to_deliverable_irq,
    .sio_cycles_to_irq = no_irq_due,
    .spu_sample_event_cycles_to_next = psx_spu_sample_event_cycles_to_next,

    .sio_read = reads_zero,
    .sio_write = ignores_write,
    .sio_tick = no_advance,
    .dma_read = dma_read,
    .dma_write = dma_write,
    .dma_write_masked = dma_write_masked,
    .timers_read = timers_read,
    .timers_write = timers_write,
    .cdrom_read = reads_zero8,
    .cdrom_write = ignores_write,
    .gpu_read_gpustat = nothing_read,
    .gpu_read_gpuread = nothing_read,
    .gpu_write_gp0 = ignores_word,
    .gpu_write_gp1 = ignores_word,
    .gpu_set_gp0_source = ignores_source,
    .mdec_read = reads_zero,
    .mdec_write = ignores_write,
    .spu_read = reads_zero16,
    .spu_write = ignores_write,

    .sio_card_should_hold_imask_bit7 = never,
    .sio_card_handoff_on_imask = no_handoff,

    .starvation_watchdog_check = watchdog_check,
    .starvation_ring_pc_sample = pc_sample,

    .gpu_vblank_tick = nothing,
    .spu_ctrl_read = spu_ctrl_zero,
    .sio_card_protocol_active = never_i32,
    .sio_get_seq = nothing_read,

    .gpu_ws_begin_linked_list = nothing,
    .gpu_ws_end_linked_list = nothing,
    .gpu_ws_prepass_linked_list = ignores_word,
    .gpu_ws_restore_linked_list_rank = ignores_rank,
    .gpu_set_gp0_linked_list_node = ignores_node,
    .mdec_dma_write_ready = never,
    .mdec_dma_read_ready = never,
    .mdec_dma_write_word = ignores_word,
    .mdec_dma_write_words = takes_no_words,
    .mdec_dma_read_word = nothing_read,
    .mdec_debug_dma_in_start = ignores_word,
    .mdec_debug_dma_in_end = ignores_debug_end,
    .mdec_debug_dma_out_start = ignores_word,
    .mdec_debug_dma_out_end = ignores_debug_end,
    .cdrom_dma_ready = never,
    .cdrom_dma_read = nothing_read,
    .cdrom_dma_sector_word_count = nothing_read,
    .cdrom_get_setloc_lba = no_lba,
    .cdrom_sector_state = no_sector_state,
    .spu_dma_write = ignores_word,
    .spu_dma_read = nothing_read,
    .audio_trace_event = ignores_trace,

    .ds_note_read = ignores_note,
    .ds_note_write = ignores_note,
    .ds_note_dma_write = nothing,
};
// Storage for the merged table. It is all null until the first install, which is why g_psx_devices
// starts at the defaults and not here.
PsxDeviceOps s_installed;

}  // namespace

extern "C" {
const PsxDeviceOps *g_psx_devices = &k_default_ops;

const PsxDeviceOps *psx_device_ops_default(void) { return &k_default_ops; }

// Restarting a clock drops the cycles the old device still lagged behind. If the serial port stood
// at 1000 and the devices' time is 5000, its clock moves to 5000 without an advance; otherwise the
// next catch-up would charge the new device 4000 cycles that passed before it was installed.
void psx_device_ops_install(const PsxDeviceOps *ops) {
    // The helper works on untyped tables, hence the size argument and the cast back.
    g_psx_devices = static_cast<const PsxDeviceOps *>(
        psx_hooks_install(&s_installed, ops, &k_default_ops, g_psx_devices, sizeof s_installed));
    // Other devices: each starts from the devices' time and is asked anew.
    for (int c = 0; c < PSX_CLOCK_COUNT; ++c) psx_device_restart((PsxDeviceClock)c);
}
}
