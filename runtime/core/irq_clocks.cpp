// The vblank clock and the 768-cycle SPU sample clock of the interrupt
// controller, the next-event query, and the controller's snapshot payload.
#include <cstdlib>
#include <cstring>

#include "runtime/core/device_ops.h"
#include "runtime/core/env_switch.h"
#include "runtime/core/device_timeline.h"
#include "runtime/core/diag_hooks.h"
#include "runtime/core/dma.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory_internal_cpp.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/snap_pack_cpp.h"
#include "runtime/core/state_table_cpp.h"

namespace {
// Frames a snapshot may hold back vblanks for: ten seconds, twice what a
// transfer of a whole memory card takes.
constexpr u32 kMaxHeldFrames = 600;
}  // namespace

// The controller's state that a reset clears, each variable listed once
// (state_table_cpp.h): X(type, name, reset value, snapshot range). The
// snapshot block holds the saved rows in this order. Vblanks are held back
// only while a memory-card transfer progresses: a vblank time past that
// would raise a burst of vblanks in one service.
#define INTERRUPTS_SAVED_STATE(X)                      \
    X(u32, i_stat, 0, SNAP_ANY)                        \
    X(u32, i_mask, 0, SNAP_RANGE(0, PSX_IRQ_BITS))     \
    X(u32, cycles_since_vblank, 0, SNAP_RANGE(0, (i64)kMaxHeldFrames * vblank_cycles))
#define INTERRUPTS_UNSAVED_STATE(X)          \
    X(u64, g_vblank_raise_count, 0, SNAP_ANY) \
    X(i32, dispatch_count, 0, SNAP_ANY)

extern "C" {
u32 vblank_cycles = PSX_VBLANK_CYCLES_NTSC;
INTERRUPTS_SAVED_STATE(PSX_STATE_DEFINE)
INTERRUPTS_UNSAVED_STATE(PSX_STATE_DEFINE)
u32 last_sio_seq_seen = 0;
u64 last_sio_progress_cycle = 0;
}

namespace {
void (*s_midframe_audio_pump)(void) = nullptr;
constexpr u32 kCardHoldFrames = 10;
constexpr int kEvIstatRaise = 3;
constexpr int kEvEnq = 9;
constexpr int kEvDeq = 10;
constexpr u8 kEvDetailVblank = 16;
constexpr u16 kSpuCtrlIrqEnable = 1u << 6;
// PSX_SPU_SAMPLE_EVENTS: on unless exactly "0"; read once.
int s_spu_sample_events = -1;
bool spu_sample_events_on() {
    if (s_spu_sample_events < 0) {
        const char *v = psx_env_text(ENV_PSX_SPU_SAMPLE_EVENTS);
        s_spu_sample_events = (v && std::strcmp(v, "0") == 0) ? 0 : 1;
    }
    return s_spu_sample_events != 0;
}

// SPU sample-event counters.
u64 g_spu_sample_deadline_queries = 0, g_spu_sample_mode_rejects = 0,
    g_spu_sample_pump_null_rejects = 0, g_spu_sample_ctrl_rejects = 0,
    g_spu_sample_enabled_queries = 0, g_spu_sample_service_checks = 0,
    g_spu_sample_enabled_services = 0, g_spu_sample_raw_boundaries = 0,
    g_spu_sample_deferred_mismatches = 0, g_spu_sample_service_pumps = 0;
u32 g_spu_sample_last_query_phase = 0, g_spu_sample_last_query_delta = 0,
    g_spu_sample_last_service_phase = 0;

// The saved rows decoded, before they are checked and committed.
struct SavedState {
    INTERRUPTS_SAVED_STATE(PSX_STATE_MEMBER)
};

template <typename Io, typename S>
void walk(Io io, S &rec) {
    INTERRUPTS_SAVED_STATE(PSX_STATE_WALK)
}
}  // namespace

extern "C" {

void interrupts_controller_reset(void) {
    INTERRUPTS_SAVED_STATE(PSX_STATE_RESET)
    INTERRUPTS_UNSAVED_STATE(PSX_STATE_RESET)
    last_sio_seq_seen = g_psx_devices->sio_get_seq();
    last_sio_progress_cycle = psx_get_cycle_count();
    psx_irq_refresh_cause_ip2();
    psx_device_restart(PSX_CLOCK_IRQ);
}

void interrupts_service_scheduled_events(void) {
    const u32 seq = g_psx_devices->sio_get_seq();
    if (seq != last_sio_seq_seen) {
        last_sio_seq_seen = seq;
        last_sio_progress_cycle = psx_get_cycle_count();
    }
    if (psx_get_in_exception()) return;
    while (cycles_since_vblank >= vblank_cycles) {
        if (g_psx_devices->sio_card_protocol_active() &&
            psx_get_cycle_count() - last_sio_progress_cycle <
                (u64)kCardHoldFrames * vblank_cycles)
            return;
        cycles_since_vblank -= vblank_cycles;
        dispatch_count = 0;
        const u64 now = psx_get_cycle_count();
        g_psx_diag_hooks->event_ring_record_aux(kEvDeq, kEvDetailVblank, (u32)now);
        g_psx_diag_hooks->event_ring_record_aux(kEvEnq, kEvDetailVblank,
                              (u32)(now + vblank_cycles - cycles_since_vblank));
        i_stat |= 1u << PSX_IRQ_VBLANK;
        psx_irq_refresh_cause_ip2();
        g_psx_diag_hooks->device_trace_note(0, 0);
        ++g_vblank_raise_count;
        g_psx_diag_hooks->event_ring_record_aux(kEvIstatRaise, 0, 0);
        // The frame work may read or change any device: they all stand at
        // the vblank's cycle first.
        psx_devices_catch_up_all();
        g_psx_devices->gpu_vblank_tick();
        if (s_midframe_audio_pump) s_midframe_audio_pump();
    }
}

void interrupts_advance_cycles(u32 n) {
    cycles_since_vblank += n;
    interrupts_service_scheduled_events();
}

u32 interrupts_cycles_to_vblank(void) {
    return cycles_since_vblank >= vblank_cycles ? 0 : vblank_cycles - cycles_since_vblank;
}

u32 interrupts_get_cycles_since_vblank(void) {
    psx_device_catch_up(PSX_CLOCK_IRQ);
    return cycles_since_vblank;
}
void interrupts_set_cycles_since_vblank(u32 v) {
    psx_device_catch_up(PSX_CLOCK_IRQ);
    cycles_since_vblank = v;
}

void psx_set_midframe_audio_pump(void (*pump)(void)) {
    s_midframe_audio_pump = pump;
    psx_device_restart(PSX_CLOCK_SPU_SAMPLE);
}

u32 psx_spu_sample_event_cycles_to_next(void) {
    ++g_spu_sample_deadline_queries;
    if (!spu_sample_events_on()) {
        ++g_spu_sample_mode_rejects;
        return 0xFFFFFFFFu;
    }
    if (!s_midframe_audio_pump) {
        ++g_spu_sample_pump_null_rejects;
        return 0xFFFFFFFFu;
    }
    if (!(g_psx_devices->spu_ctrl_read() & kSpuCtrlIrqEnable)) {
        ++g_spu_sample_ctrl_rejects;
        return 0xFFFFFFFFu;
    }
    ++g_spu_sample_enabled_queries;
    const u32 phase = (u32)(psx_get_cycle_count() % PSX_SPU_SAMPLE_CYCLES);
    const u32 delta = PSX_SPU_SAMPLE_CYCLES - phase;
    g_spu_sample_last_query_phase = phase;
    g_spu_sample_last_query_delta = delta;
    return delta;
}

void psx_spu_sample_event_service(void) {
    ++g_spu_sample_service_checks;
    if (!spu_sample_events_on() || !s_midframe_audio_pump ||
        !(g_psx_devices->spu_ctrl_read() & kSpuCtrlIrqEnable))
        return;
    ++g_spu_sample_enabled_services;
    const u32 phase = (u32)(psx_get_cycle_count() % PSX_SPU_SAMPLE_CYCLES);
    g_spu_sample_last_service_phase = phase;
    if (psx_cycle_count % PSX_SPU_SAMPLE_CYCLES == 0) {
        ++g_spu_sample_raw_boundaries;
        if (phase != 0) ++g_spu_sample_deferred_mismatches;
    }
    if (phase != 0) return;
    ++g_spu_sample_service_pumps;
    s_midframe_audio_pump();
}

u32 cycles_to_next_event(void) {
    psx_devices_catch_up_all();
    const PsxDeviceOps *d = g_psx_devices;
    u32 h = 0xFFFFFFFFu;
    auto take = [&h](u32 v) { if (v < h) h = v; };
    if (i_mask & 1u) take(d->interrupts_cycles_to_vblank());
    take(d->timers_cycles_to_irq(i_mask));
    take(d->cdrom_cycles_to_irq(i_mask));
    take(dma_cycles_to_irq(i_mask));
    take(d->sio_cycles_to_irq(i_mask));
    return h;
}

void interrupts_snapshot_write(u8 out[12]) {
    psx_device_catch_up(PSX_CLOCK_IRQ);
    SavedState rec;
    INTERRUPTS_SAVED_STATE(PSX_STATE_CAPTURE)
    SnapWriter w(out, 12);
    walk(SnapPut{w}, rec);
}

int interrupts_snapshot_read(const u8 *buf, u32 len) {
    SnapCheck check("interrupts");
    if (!buf || (len != 8 && !check.length(len, 12))) return check.refuse();
    // The older 8-byte block ends before the vblank time, which reads as 0.
    SnapReader r(buf, len);
    SavedState rec;
    walk(SnapGet{r}, rec);
    bool ok = true;
    INTERRUPTS_SAVED_STATE(PSX_STATE_CHECK)
    if (!ok || (len == 12 && !check.consumed(r))) return check.refuse();
    INTERRUPTS_SAVED_STATE(PSX_STATE_COMMIT)
    psx_device_restart(PSX_CLOCK_IRQ);
    return 1;
}
}

void irq_clocks_switch_reset() {
    s_spu_sample_events = -1;
    psx_device_restart(PSX_CLOCK_SPU_SAMPLE);
}
