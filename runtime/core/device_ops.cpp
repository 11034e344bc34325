// Default device table: the devices' own entry points.
#include "runtime/core/device_ops.h"

#include "runtime/core/core_deps_cpp.h"
#include "runtime/core/dma.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/root_counters.h"

namespace {
const PsxDeviceOps k_default_ops = {
    sio_advance,
    cdrom_advance,
    dma_advance,
    timers_advance,
    interrupts_advance_cycles,
    psx_spu_sample_event_service,
    interrupts_service_scheduled_events,

    interrupts_cycles_to_vblank,
    timers_cycles_to_irq,
    cdrom_cycles_to_irq,
    dma_cycles_to_internal_event,
    dma_cycles_to_deliverable_irq,
    sio_cycles_to_irq,
    psx_spu_sample_event_cycles_to_next,

    sio_read,
    sio_write,
    sio_tick,
    dma_read,
    dma_write,
    dma_write_masked,
    timers_read,
    timers_write,
    cdrom_read,
    cdrom_write,
    gpu_read_gpustat,
    gpu_read_gpuread,
    gpu_write_gp0,
    gpu_write_gp1,
    gpu_set_gp0_source,
    mdec_read,
    mdec_write,
    spu_read,
    spu_write,

    sio_card_should_hold_imask_bit7,
    sio_card_handoff_on_imask,

    starvation_watchdog_check,
    starvation_ring_pc_sample,
};
}  // namespace

extern "C" {
const PsxDeviceOps *g_psx_devices = &k_default_ops;

const PsxDeviceOps *psx_device_ops_default(void) { return &k_default_ops; }

void psx_device_ops_install(const PsxDeviceOps *ops) {
    g_psx_devices = ops ? ops : &k_default_ops;
}
}
