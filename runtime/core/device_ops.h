/* The device entry points that the memory bus and the cycle core call, in one
 * table. The default table holds the devices' own functions; a test may
 * install a table of recording doubles in its place. */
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

    /* Periodic diagnostics run by the service. */
    void (*starvation_watchdog_check)(void);
    void (*starvation_ring_pc_sample)(void);
} PsxDeviceOps;

/* The table in use; never null. */
extern const PsxDeviceOps *g_psx_devices;
const PsxDeviceOps *psx_device_ops_default(void);
/* Installs a table (null restores the default). */
void psx_device_ops_install(const PsxDeviceOps *ops);

PSX_EXTERN_C_END

#endif
