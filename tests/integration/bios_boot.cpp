/*
 * Sets up the process-wide devices, starts the CPU at the reset vector and runs the scheduler
 * until a return to the lobby is requested. Two callbacks work on the caller's run through s_run:
 * the kernel-call hook collects text and the exit status, and the vblank callback counts frames
 * and ends the run at the budget. The hook uses s_run unchecked, so it is removed before s_run is
 * cleared.
 */
#include "bios_boot.h"
#include "kernel_text.h"
#include "spu_recorder.h"

#include <cstring>

#include "runtime/audio/spu.h"
#include "runtime/cdrom/cdrom.h"
#include "runtime/core/dma.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/root_counters.h"
#include "runtime/exec/bios_backend.h"
#include "runtime/exec/bios_hle.h"
#include "runtime/exec/irq_entry.h"
#include "runtime/exec/machine.h"
#include "runtime/exec/scheduler.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_backend.h"
#include "runtime/input/sio.h"
#include "runtime/mdec/mdec.h"

namespace {

// One run at a time: the runtime's devices are process-wide.
BiosBootRun* s_run = nullptr;
int s_budget = 0;

// Serves text out and exit as a host does; everything else goes on to the
// boot skip and then to the generated BIOS.
int32_t hook(CPUState* cpu, uint32_t target) {
    if (kernel_text_call(cpu, target, s_run->text)) return 1;
    if (kernel_exit_call(cpu, target)) {
        s_run->exited = true;
        s_run->status = (int)cpu->gpr[4];
        // Only requests the stop; returning 1 marks the call as handled, so it goes no further.
        psx_request_return_to_lobby();
        return 1;
    }
    return psx_bios_hle_boot_skip_enabled() ? bios_hle_dispatch(cpu, target) : 0;
}

void on_vblank() {
    if (!s_run) return;
    ++s_run->frames;
    if (s_run->on_vblank) s_run->on_vblank(*s_run);
    // At the budget the run stops with exited still false, which bios_boot returns as failure.
    if (s_run->frames >= s_budget && !s_run->exited) psx_request_return_to_lobby();
}

}  // namespace

bool bios_boot(const std::string& rom, const std::string& disc, int max_frames, BiosBootRun& run) {
    s_run = &run;
    s_budget = max_frames;
    psx_machine_attach_devices();
    memory_init(rom.c_str());
    cdrom_init(disc.c_str());
    psx_cycles_reset_for_boot();
    interrupts_init();
    timers_init();
    dma_init();
    mdec_init();
    sio_init();
    spu_init();
    gpu_init();
    gr_set_backend(GR_BACKEND_SOFTWARE);
    gr_init(gpu_get_vram());
    gpu_set_vblank_callback(on_vblank);
    spu_recorder_start(&run.audio);
    psx_bios_activate(&OpenBIOS_psx_bios_backend);
    psx_bios_hle_configure(0, 1);
    g_psx_bios_hle_hook = hook;
    psx_clear_return_to_lobby();
    if (run.setup) run.setup();

    static CPUState cpu;  // outlives any escape out of the run loop
    // Being static, the CPU state would otherwise carry over from an earlier run.
    std::memset(&cpu, 0, sizeof cpu);
    cpu.ld_which = 32;
    cpu.read_absorb_which = 32;
    cpu.read_fudge = 32;
    memory_bind_cpu_slots(&cpu);
    memory_set_sr_ptr(&cpu.cop0[PSX_COP0_SR]);
    psx_irq_set_cause_ptr(&cpu.cop0[PSX_COP0_CAUSE]);
    // The MIPS reset vector; the status value sets BEV, which keeps exception vectors in ROM.
    cpu.pc = 0xBFC00000u;
    cpu.cop0[PSX_COP0_SR] = 0x00400000u;

    psx_scheduler_run(&cpu);

    g_psx_bios_hle_hook = nullptr;
    gpu_set_vblank_callback(nullptr);
    spu_recorder_stop();
    s_run = nullptr;
    return run.exited;
}
