#include "core_test_support.h"

#include "runtime/exec/machine.h"

#include <cstdlib>
#include <cstring>

namespace coretest {

Recorder &rec() {
    static Recorder r;
    return r;
}

std::string hex(u32 v) {
    char b[16];
    std::snprintf(b, sizeof b, "%x", v);
    return b;
}

namespace {
void L(const std::string &s) { rec().log.push_back(s); }
void adv(const char *name, u32 c) {
    L(name + ("(" + std::to_string(c) + ")"));
    rec().advanced_at.push_back(psx_get_cycle_count());
}
void sio_adv(u32 c) { adv("sio", c); }
void cd_adv(u32 c) { adv("cdrom", c); }
void dma_adv(u32 c) { adv("dma", c); }
void tim_adv(u32 c) { adv("timers", c); }
void irq_adv(u32 c) { adv("irq", c); }
void spu_svc() { L("spu"); }
void sched() {
    if (rec().log_service) L("sched");
}
u32 q_vbl() { return rec().to_vblank; }
u32 q_tim(u32) { return rec().to_timer; }
u32 q_cd(u32) { return rec().to_cdrom; }
u32 q_dma() { return rec().to_dma; }
u32 q_dma_irq(u32) { return rec().to_dma_irq; }
u32 q_sio(u32) { return rec().to_sio; }
u32 q_spu() { return rec().to_spu; }
u32 sio_rd(u32 a) { L("sio_read(" + hex(a) + ")"); return rec().read_value; }
void sio_wr(u32 a, u32 v) { L("sio_write(" + hex(a) + "," + hex(v) + ")"); }
void sio_tk(u32 c) { L("sio_tick(" + std::to_string(c) + ")"); }
u32 dma_rd(u32 a) { L("dma_read(" + hex(a) + ")"); return rec().read_value; }
void dma_wr(u32 a, u32 v) { L("dma_write(" + hex(a) + "," + hex(v) + ")"); }
void dma_wm(u32 a, u32 v, u32 m) { L("dma_write_masked(" + hex(a) + "," + hex(v) + "," + hex(m) + ")"); }
u32 tim_rd(u32 a) { L("timers_read(" + hex(a) + ")"); return rec().read_value; }
void tim_wr(u32 a, u32 v) { L("timers_write(" + hex(a) + "," + hex(v) + ")"); }
u8 cd_rd(u32 a) { L("cdrom_read(" + hex(a) + ")"); return (u8)rec().read_value; }
void cd_wr(u32 a, u32 v) { L("cdrom_write(" + hex(a) + "," + hex(v) + ")"); }
u32 gpustat() { L("gpustat"); return rec().read_value; }
u32 gpuread() { L("gpuread"); return rec().read_value; }
void gp0(u32 v) { L("gp0(" + hex(v) + ")"); }
void gp1(u32 v) { L("gp1(" + hex(v) + ")"); }
void gp0src(i32 a) { L("gp0_source(" + hex((u32)a) + ")"); }
u32 mdec_rd(u32 a) { L("mdec_read(" + hex(a) + ")"); return rec().read_value; }
void mdec_wr(u32 a, u32 v) { L("mdec_write(" + hex(a) + "," + hex(v) + ")"); }
u16 spu_rd(u32 a) { L("spu_read(" + hex(a) + ")"); return (u16)rec().read_value; }
void spu_wr(u32 a, u32 v) { L("spu_write(" + hex(a) + "," + hex(v) + ")"); }
int hold7() { return rec().hold_bit7; }
void handoff(u32 o, u32 n) { L("handoff(" + hex(o) + "," + hex(n) + ")"); }
void watchdog() { L("watchdog"); }
void pcsample() { L("pcsample"); }
int every() { return rec().every_step ? 1 : 0; }

const PsxDeviceOps k_recording = {
    .sio_advance = sio_adv,
    .cdrom_advance = cd_adv,
    .dma_advance = dma_adv,
    .timers_advance = tim_adv,
    .interrupts_advance_cycles = irq_adv,
    .spu_sample_event_service = spu_svc,
    .interrupts_service_scheduled_events = sched,
    .sio_every_step = every,
    .cdrom_every_step = every,
    .dma_every_step = every,
    .timers_every_step = every,
    .interrupts_every_step = every,
    .spu_sample_every_step = every,
    .interrupts_cycles_to_vblank = q_vbl,
    .timers_cycles_to_irq = q_tim,
    .cdrom_cycles_to_irq = q_cd,
    .dma_cycles_to_internal_event = q_dma,
    .dma_cycles_to_deliverable_irq = q_dma_irq,
    .sio_cycles_to_irq = q_sio,
    .spu_sample_event_cycles_to_next = q_spu,
    .sio_read = sio_rd,
    .sio_write = sio_wr,
    .sio_tick = sio_tk,
    .dma_read = dma_rd,
    .dma_write = dma_wr,
    .dma_write_masked = dma_wm,
    .timers_read = tim_rd,
    .timers_write = tim_wr,
    .cdrom_read = cd_rd,
    .cdrom_write = cd_wr,
    .gpu_read_gpustat = gpustat,
    .gpu_read_gpuread = gpuread,
    .gpu_write_gp0 = gp0,
    .gpu_write_gp1 = gp1,
    .gpu_set_gp0_source = gp0src,
    .mdec_read = mdec_rd,
    .mdec_write = mdec_wr,
    .spu_read = spu_rd,
    .spu_write = spu_wr,
    .sio_card_should_hold_imask_bit7 = hold7,
    .sio_card_handoff_on_imask = handoff,
    .starvation_watchdog_check = watchdog,
    .starvation_ring_pc_sample = pcsample,
};
}  // namespace

const PsxDeviceOps *recording_ops() { return &k_recording; }

void CoreTest::SetUp() {
    for (const char *v : {"PSX_LOAD_DELAY", "PSX_MMIO_WAIT", "PSX_POLL_PROOF", "PSX_ICACHE",
                          "PSX_KERNEL_BLESS", "PSX_FORCE_INTERP", "PSX_SHELLWIN_INTERP",
                          "PSX_IDLE_SKIP", "PSX_SPU_SAMPLE_EVENTS"})
        unsetenv(v);
    psx_core_reset_switches_for_test();
    psx_core_empty_mod_arenas_for_test();
    psx_device_ops_install(nullptr);
    psx_machine_attach_devices();
    rec() = Recorder{};
    bios_path = write_bios(dir, PSX_BIOS_ROM_SIZE);
    memory_init(bios_path.c_str());
    memory_set_sr_ptr(nullptr);
    psx_irq_set_cause_ptr(nullptr);
    psx_cycles_reset_for_boot();
    g_event_step_conservative = 0;
    interrupts_controller_reset();
    timers_init();
    cache_ctrl = 0;
}

void CoreTest::TearDown() {
    psx_device_ops_install(nullptr);
    memory_set_sr_ptr(nullptr);
    psx_irq_set_cause_ptr(nullptr);
    g_ls_mode = 0;
    g_ls_replay_active = 0;
    g_event_step_conservative = 0;
}

void RecordedCoreTest::SetUp() {
    CoreTest::SetUp();
    psx_device_ops_install(recording_ops());
}

CPUState fresh_cpu() {
    CPUState c;
    std::memset(&c, 0, sizeof c);
    c.ld_which = 32;
    c.read_fudge = 32;
    memory_bind_cpu_slots(&c);
    return c;
}

}  // namespace coretest
