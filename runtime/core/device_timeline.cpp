// The devices' timeline: each timed device's next event in absolute cycles,
// asked again only after the device's state changed, and how far each device
// has been advanced. The service advances only the devices with an event due;
// the others catch up in one advance when their state is read or changed.
#include "runtime/core/device_timeline_cpp.h"

#include "runtime/core/device_ops.h"
#include "runtime/core/psx_cycles.h"

namespace {

using psx_timeline::g_step;
using psx_timeline::g_summary;

constexpr u64 kNever = ~0ull;
constexpr u32 kNoEvent = 0xFFFFFFFFu;
// The longest advance in one call: devices count in signed 32-bit cycles.
constexpr u32 kLongestAdvance = 0x7FFFFFFFu;

struct Clock {
    u64 synced = 0;      // the device has been advanced up to this cycle
    u64 due = kNever;    // its next event, as it last answered
    bool asked = false;  // `due` answers for the device's present state
    bool every = false;  // the device is advanced at every step of a service
};

Clock s_clock[PSX_CLOCK_COUNT];


void advance(int c, u32 k) {
    const PsxDeviceOps *d = g_psx_devices;
    switch (c) {
    case PSX_CLOCK_SIO: d->sio_advance(k); break;
    case PSX_CLOCK_CDROM: d->cdrom_advance(k); break;
    case PSX_CLOCK_DMA: d->dma_advance(k); break;
    case PSX_CLOCK_TIMERS: d->timers_advance(k); break;
    case PSX_CLOCK_IRQ: d->interrupts_advance_cycles(k); break;
    default: d->spu_sample_event_service(); break;
    }
}

// The scheduler's question to each device: every interrupt source counts.
u32 ask(int c) {
    const PsxDeviceOps *d = g_psx_devices;
    switch (c) {
    case PSX_CLOCK_SIO: return d->sio_cycles_to_irq(0xFFFFFFFFu);
    case PSX_CLOCK_CDROM: return d->cdrom_cycles_to_irq(0xFFFFFFFFu);
    case PSX_CLOCK_DMA: return d->dma_cycles_to_internal_event();
    case PSX_CLOCK_TIMERS: return d->timers_cycles_to_irq(0xFFFFFFFFu);
    case PSX_CLOCK_IRQ: return d->interrupts_cycles_to_vblank();
    default: return d->spu_sample_event_cycles_to_next();
    }
}

bool every_step(int c) {
    const PsxDeviceOps *d = g_psx_devices;
    switch (c) {
    case PSX_CLOCK_SIO: return d->sio_every_step() != 0;
    case PSX_CLOCK_CDROM: return d->cdrom_every_step() != 0;
    case PSX_CLOCK_DMA: return d->dma_every_step() != 0;
    case PSX_CLOCK_TIMERS: return d->timers_every_step() != 0;
    case PSX_CLOCK_IRQ: return d->interrupts_every_step() != 0;
    default: return d->spu_sample_every_step() != 0;
    }
}

// The device's state changed: its answer is due again.
void unsettle(Clock &k) {
    k.asked = false;
    g_summary.settled = false;
    if (&k == &s_clock[PSX_CLOCK_SIO]) g_summary.port_moved = true;
}

// Advances device c from where it stands to `to`, in 31-bit pieces. The SPU
// sample clock keeps no count of its own: it acts only on the cycle of its
// event, and catching it up moves nothing.
void advance_to(int c, u64 to, bool at_event) {
    Clock &k = s_clock[c];
    u64 left = to - k.synced;
    k.synced = to;  // first: a catch-up from inside this advance finds it there
    unsettle(k);
    if (c == PSX_CLOCK_SPU_SAMPLE) {
        if (at_event) advance(c, 0);
        return;
    }
    while (left) {
        const u32 n = left > kLongestAdvance ? kLongestAdvance : (u32)left;
        advance(c, n);
        left -= n;
    }
}

u64 devices_time(int c) { return c < g_step.next ? g_step.to : g_step.from; }

}  // namespace

namespace psx_timeline {

Summary g_summary;
StepPosition g_step;

void reset(u64 now) {
    for (Clock &k : s_clock) k = Clock{now, kNever, false, false};
    g_summary = Summary{};
    settle_at(now);
}

// Asks the devices whose state changed, and those advanced at every step
// (their answer need not hold from one step to the next).
u32 cycles_to_next_event_asking(u64 now) {
    u64 first = kNever;
    bool any_every = false;
    for (int c = 0; c < PSX_CLOCK_COUNT; ++c) {
        Clock &k = s_clock[c];
        if (!k.asked || k.every) {
            const u32 q = ask(c);
            k.due = q == kNoEvent ? kNever : now + q;
            k.every = every_step(c);
            k.asked = true;
        }
        if (k.due < first) first = k.due;
        any_every = any_every || k.every;
    }
    g_summary.first = first;
    g_summary.settled = true;
    g_summary.any_every = any_every;
    g_summary.vblank_due = s_clock[PSX_CLOCK_IRQ].due;
    return distance(first, now);
}

bool step_devices(u64 from, u64 to, bool all) {
    g_step.from = from;
    g_step.to = to;
    for (int c = 0; c < PSX_CLOCK_COUNT; ++c) {
        g_step.next = c;
        const Clock &k = s_clock[c];
        const bool at_event = all || k.every || k.due <= to;
        // A device caught up from inside an earlier device's advance stands
        // at the step's start with its answer gone stale: it is brought to
        // the step's end too, so that it is asked again from there.
        if (at_event || !k.asked) advance_to(c, to, at_event);
    }
    settle_at(to);
    return true;
}

}  // namespace psx_timeline

extern "C" {

void psx_device_catch_up(PsxDeviceClock clock) {
    Clock &k = s_clock[clock];
    unsettle(k);
    const u64 at = devices_time(clock);
    if (k.synced >= at) return;
    // As in a service step: the device reads the devices' time as the cycle
    // count, and what it charges meanwhile only adds to the count.
    const u64 count = psx_cycle_count;
    const u32 batch = g_psx_cyc_batch;
    const i32 in_service = psx_in_device_service;
    psx_cycle_count = at;
    g_psx_cyc_batch = 0;
    psx_in_device_service = 1;
    advance_to(clock, at, false);
    psx_cycle_count = count + (psx_cycle_count - at);
    g_psx_cyc_batch = batch;
    psx_in_device_service = in_service;
}

void psx_devices_catch_up_all(void) { psx_devices_catch_up_set(PSX_CLOCKS_ALL); }

void psx_devices_catch_up_set(u32 clocks) {
    for (; clocks; clocks &= clocks - 1) psx_device_catch_up((PsxDeviceClock)__builtin_ctz(clocks));
}

u32 psx_device_clocks_at(u32 address) {
    const auto in = [address](u32 lo, u32 hi) { return address >= lo && address <= hi; };
    if (in(0x1F801810u, 0x1F801817u)) return 0;  // the GPU's ports, the most used
    // The port; and I_STAT and I_MASK, whose mask writes hand the memory
    // card's interrupt bit over to the port.
    if (in(0x1F801040u, 0x1F80105Fu) || in(0x1F801070u, 0x1F801077u)) return 1u << PSX_CLOCK_SIO;
    // The DMA registers; the MDEC's, whose transfers wait on the decoder.
    if (in(0x1F801080u, 0x1F8010FFu) || in(0x1F801820u, 0x1F801827u)) return 1u << PSX_CLOCK_DMA;
    if (in(0x1F801100u, 0x1F80112Fu)) return 1u << PSX_CLOCK_TIMERS;
    if (in(0x1F801800u, 0x1F801803u)) return 1u << PSX_CLOCK_CDROM;
    // The SPU's control register switches its sample clock on and off.
    if (in(0x1F801C00u, 0x1F801FFFu)) return 1u << PSX_CLOCK_SPU_SAMPLE;
    return 0;  // the GPU, the memory control and expansion registers: no timed device
}

void psx_device_restart(PsxDeviceClock clock) {
    Clock &k = s_clock[clock];
    k.synced = devices_time(clock);
    unsettle(k);
}
}
