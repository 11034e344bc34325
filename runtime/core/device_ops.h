/* The device entry points that the memory bus, the DMA engine and the cycle
 * core call, in one table. The devices sit above the core, so the default
 * table holds only the core's own parts (DMA, root counters, interrupt
 * clocks) and answers for the devices as when nothing is attached: reads
 * give 0, writes and services do nothing, no device event is ever due.
 * psx_machine_attach_devices (runtime/exec/machine.h) installs the devices'
 * entry points; a test may install recording doubles over them. */
#ifndef PSX_DEVICE_OPS_H
#define PSX_DEVICE_OPS_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

typedef struct PsxDeviceOps {
    /* Device service, in the order the service calls them. */
    void (*sio_advance)(u32 cycles);
    void (*cdrom_advance)(u32 cycles);
    void (*dma_advance)(u32 cycles);
    void (*timers_advance)(u32 cycles);
    void (*interrupts_advance_cycles)(u32 cycles);
    void (*spu_sample_event_service)(void);
    void (*interrupts_service_scheduled_events)(void);

    /* Whether the device must be advanced at every step of a service right
     * now: its advance then does more than count down to the next event its
     * query reports (it counts steps, or acts on a deadline the query leaves
     * out). A device that answers 0 is advanced only on its next event or
     * when its state is read or changed, by all the cycles since in one call
     * (runtime/core/device_timeline.h). */
    int (*sio_every_step)(void);
    int (*cdrom_every_step)(void);
    int (*dma_every_step)(void);
    int (*timers_every_step)(void);
    int (*interrupts_every_step)(void);
    int (*spu_sample_every_step)(void);

    /* Next-event queries: cycles until the event, 0xFFFFFFFF for none. */
    u32 (*interrupts_cycles_to_vblank)(void);
    u32 (*timers_cycles_to_irq)(u32 mask);
    u32 (*cdrom_cycles_to_irq)(u32 mask);
    u32 (*dma_cycles_to_internal_event)(void);
    u32 (*dma_cycles_to_deliverable_irq)(u32 mask);
    u32 (*sio_cycles_to_irq)(u32 mask);
    u32 (*spu_sample_event_cycles_to_next)(void);

    /* Register access through the I/O decode. */
    u32 (*sio_read)(u32 address);
    void (*sio_write)(u32 address, u32 value);
    void (*sio_tick)(u32 cycles);
    u32 (*dma_read)(u32 address);
    void (*dma_write)(u32 address, u32 value);
    void (*dma_write_masked)(u32 address, u32 value, u32 mask);
    u32 (*timers_read)(u32 address);
    void (*timers_write)(u32 address, u32 value);
    u8 (*cdrom_read)(u32 address);
    void (*cdrom_write)(u32 address, u32 value);
    u32 (*gpu_read_gpustat)(void);
    u32 (*gpu_read_gpuread)(void);
    void (*gpu_write_gp0)(u32 word);
    void (*gpu_write_gp1)(u32 word);
    void (*gpu_set_gp0_source)(i32 addr);
    u32 (*mdec_read)(u32 address);
    void (*mdec_write)(u32 address, u32 value);
    u16 (*spu_read)(u32 address);
    void (*spu_write)(u32 address, u32 value);

    /* Memory-card hand-off rules on I_MASK bit 7. */
    int (*sio_card_should_hold_imask_bit7)(void);
    void (*sio_card_handoff_on_imask)(u32 old_mask, u32 new_mask);

    /* Periodic diagnostics run by the service (by default the diagnostics'
     * hooks, runtime/core/diag_hooks.h). */
    void (*starvation_watchdog_check)(void);
    void (*starvation_ring_pc_sample)(void);

    /* The vblank clock's tick and the clocks' device queries. */
    void (*gpu_vblank_tick)(void);
    u16 (*spu_ctrl_read)(void);
    i32 (*sio_card_protocol_active)(void);
    u32 (*sio_get_seq)(void);

    /* DMA ports: GPU (channel 2 and its linked-list walk). */
    void (*gpu_ws_begin_linked_list)(void);
    void (*gpu_ws_end_linked_list)(void);
    void (*gpu_ws_prepass_linked_list)(u32 start_address);
    void (*gpu_ws_restore_linked_list_rank)(u32 rank);
    void (*gpu_set_gp0_linked_list_node)(u32 node, u32 payload_words);
    /* MDEC (channels 0 and 1). */
    int (*mdec_dma_write_ready)(void);
    int (*mdec_dma_read_ready)(void);
    void (*mdec_dma_write_word)(u32 word);
    u32 (*mdec_dma_write_words)(const u32 *words, u32 count);
    u32 (*mdec_dma_read_word)(void);
    void (*mdec_debug_dma_in_start)(u32 address);
    void (*mdec_debug_dma_in_end)(u32 address, u32 words);
    void (*mdec_debug_dma_out_start)(u32 address);
    void (*mdec_debug_dma_out_end)(u32 address, u32 words);
    /* CD-ROM (channel 3); cdrom_sector_state fills the DMA history's view of
     * the sector buffer (size, read position, mode register, data ready). */
    int (*cdrom_dma_ready)(void);
    u32 (*cdrom_dma_read)(void);
    u32 (*cdrom_dma_sector_word_count)(void);
    i32 (*cdrom_get_setloc_lba)(void);
    void (*cdrom_sector_state)(u32 *sector_size, u32 *read_pos, u8 *mode, u8 *available);
    /* SPU (channel 4) and the audio trace. */
    void (*spu_dma_write)(u32 word);
    u32 (*spu_dma_read)(void);
    void (*audio_trace_event)(u32 type, u32 value, u32 aux);

    /* The data-shard recorder's notes, called while g_ds_recording is set. */
    void (*ds_note_read)(u32 address, u32 size);
    void (*ds_note_write)(u32 address, u32 size);
    void (*ds_note_dma_write)(void);
} PsxDeviceOps;

/* The table in use; never null. */
extern const PsxDeviceOps *g_psx_devices;
const PsxDeviceOps *psx_device_ops_default(void);
/* Installs the non-null entries of a table over the installed ones (null
 * restores the default). */
void psx_device_ops_install(const PsxDeviceOps *ops);

PSX_EXTERN_C_END

#endif
