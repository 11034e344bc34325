// The three root counters: register access, span-wise advance with exact
// target and wrap stops, pulse/toggle interrupts, the next-event query and
// the snapshot payload.
#include "runtime/core/root_counters.h"

#include <cstring>

#include "runtime/core/device_timeline.h"
#include "runtime/core/diag_hooks.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/snap_pack_cpp.h"
#include "runtime/core/state_table_cpp.h"

extern "C" {
RootCounter timers[3];
u32 timer_frac[3];
u64 g_timer_irq_fired[3];
}

namespace {
constexpr u32 kBase = 0x1F801100u;
constexpr int kTimerIrq[3] = {PSX_IRQ_TIMER0, PSX_IRQ_TIMER1, PSX_IRQ_TIMER2};
constexpr int kEvEnq = 9;
constexpr int kEvDeq = 10;
constexpr u8 kEvDetailBase = 24;
constexpr u32 kArmBits = PSX_TIMER_MODE_IRQ_TARGET | PSX_TIMER_MODE_IRQ_WRAP | PSX_TIMER_MODE_REPEAT;

// Divider of counter n's clock in the given mode, 1 for the CPU clock.
u32 divider_of(int n, u32 mode) {
    if (n == 0 && (mode & PSX_TIMER_MODE_CLOCK8)) return PSX_TIMER_DIV_DOTCLOCK;
    if (n == 1 && (mode & PSX_TIMER_MODE_CLOCK8)) return PSX_TIMER_DIV_HBLANK;
    if (n == 2 && (mode & PSX_TIMER_MODE_CLOCK9)) return PSX_TIMER_DIV_SYS8;
    return 1;
}

u32 divider(int n) { return divider_of(n, timers[n].mode); }

// Ticks from count to target: 0x10000 when they are equal.
u32 ticks_to_target(const RootCounter &t) {
    const u32 d = (u32)(u16)(t.target - t.count);
    return d ? d : 0x10000u;
}

void irq_event(int n) {
    RootCounter &t = timers[n];
    ++g_timer_irq_fired[n];
    if (!(t.mode & PSX_TIMER_MODE_TOGGLE)) {
        t.mode &= ~PSX_TIMER_MODE_IRQ_LINE;
        psx_irq_raise(kTimerIrq[n], n);
        t.mode |= PSX_TIMER_MODE_IRQ_LINE;
    } else {
        t.toggle ^= 1u;
        if (t.toggle) {
            t.mode &= ~PSX_TIMER_MODE_IRQ_LINE;
            psx_irq_raise(kTimerIrq[n], n);
        } else {
            t.mode |= PSX_TIMER_MODE_IRQ_LINE;
        }
    }
    if (!(t.mode & PSX_TIMER_MODE_REPEAT)) t.mode &= ~kArmBits;
    g_psx_diag_hooks->event_ring_record_aux(kEvDeq, (u8)(kEvDetailBase + n), t.count);
}

// The ticks of one turn of counter n from 0 when no interrupt is armed: up to
// the target when the count resets there, else the whole 16-bit range.
u32 unarmed_period(const RootCounter &t) {
    return (t.mode & PSX_TIMER_MODE_RESET_AT_TARGET) && t.target ? t.target : 0x10000u;
}

// Walks ticks in steps that stop at every target match and wrap. With no
// interrupt armed, nothing but the count and the two reached flags moves, and
// the counter goes round the same turn from 0: whole turns are left out, with
// the flags a turn sets, so any distance takes a few steps.
void step_ticks(int n, u32 ticks) {
    RootCounter &t = timers[n];
    while (ticks) {
        if (t.count == 0 && !(t.mode & (PSX_TIMER_MODE_IRQ_TARGET | PSX_TIMER_MODE_IRQ_WRAP))) {
            const u32 period = unarmed_period(t);
            if (ticks >= period) {
                t.mode |= PSX_TIMER_MODE_REACHED_TARGET;
                if (period == 0x10000u) t.mode |= PSX_TIMER_MODE_REACHED_WRAP;
                ticks %= period;
                if (ticks == 0) break;
            }
        }
        const u32 to_target = ticks_to_target(t);
        const u32 to_wrap = 0x10000u - t.count;
        u32 step = ticks;
        if (to_target < step) step = to_target;
        if (to_wrap < step) step = to_wrap;
        const u32 sum = (u32)t.count + step;
        t.count = (u16)sum;
        if (step == to_target) {
            t.mode |= PSX_TIMER_MODE_REACHED_TARGET;
            if (t.mode & PSX_TIMER_MODE_IRQ_TARGET) irq_event(n);
            if (t.mode & PSX_TIMER_MODE_RESET_AT_TARGET) t.count = 0;
        }
        if (sum >= 0x10000u) {
            t.mode |= PSX_TIMER_MODE_REACHED_WRAP;
            if (t.mode & PSX_TIMER_MODE_IRQ_WRAP) irq_event(n);
        }
        ticks -= step;
    }
}

// Bits a mode register can hold: the written bits 0-9, the interrupt line
// and the two reached flags.
constexpr u32 kModeBits = 0x1FFFu;

// Each counter's state, listed once (state_table_cpp.h):
// X(type, name, the array of timers_get_snapshot that carries it, counter n's
// variable). The snapshot block holds the fields in this order, three of each.
#define TIMERS_STATE(X)                          \
    X(u16, count, counts, timers[n].count)       \
    X(u32, mode, modes, timers[n].mode)          \
    X(u16, target, targets, timers[n].target)    \
    X(u32, toggle, toggles, timers[n].toggle)    \
    X(u32, frac, fracs, timer_frac[n])

// The snapshot block decoded, before it is checked and committed.
struct Block {
#define TIMERS_MEMBER(type, name, param, var) type name[3];
    TIMERS_STATE(TIMERS_MEMBER)
#undef TIMERS_MEMBER
};

void capture(Block &rec) {
    psx_device_catch_up(PSX_CLOCK_TIMERS);
    for (int n = 0; n < 3; ++n) {
#define TIMERS_CAPTURE(type, name, param, var) rec.name[n] = var;
        TIMERS_STATE(TIMERS_CAPTURE)
#undef TIMERS_CAPTURE
    }
}

void commit(const Block &rec) {
    for (int n = 0; n < 3; ++n) {
#define TIMERS_COMMIT(type, name, param, var) var = rec.name[n];
        TIMERS_STATE(TIMERS_COMMIT)
#undef TIMERS_COMMIT
    }
    psx_device_restart(PSX_CLOCK_TIMERS);
}

template <typename Io, typename B>
void walk(Io io, B &rec) {
    TIMERS_STATE(PSX_STATE_WALK)
}
}  // namespace

extern "C" {

void timers_init(void) {
    std::memset(timers, 0, sizeof timers);
    std::memset(timer_frac, 0, sizeof timer_frac);
    std::memset(g_timer_irq_fired, 0, sizeof g_timer_irq_fired);  // counted from power-on
    psx_device_restart(PSX_CLOCK_TIMERS);
}

u32 timers_read(u32 address) {
    if (address < kBase || address > kBase + 0x2F) return 0;
    RootCounter &t = timers[(address - kBase) >> 4];
    switch (address & 0xF) {
    case 0: return t.count;
    case 4: {
        const u32 m = t.mode;
        t.mode &= ~(PSX_TIMER_MODE_REACHED_TARGET | PSX_TIMER_MODE_REACHED_WRAP);
        return m;
    }
    case 8: return t.target;
    default: return 0;
    }
}

void timers_write(u32 address, u32 value) {
    if (address < kBase || address > kBase + 0x2F) return;
    const int n = (int)((address - kBase) >> 4);
    RootCounter &t = timers[n];
    switch (address & 0xF) {
    case 0: t.count = (u16)value; break;
    case 8: t.target = (u16)value; break;
    case 4:
        t.mode = (value & 0x3FFu) | PSX_TIMER_MODE_IRQ_LINE;
        t.count = 0;
        t.toggle = 0;
        timer_frac[n] = 0;
        g_psx_diag_hooks->event_ring_record_aux(kEvEnq, (u8)(kEvDetailBase + n), t.target);
        break;
    default: break;
    }
}

void timers_advance(u32 cycles) {
    if (cycles == 0) return;
    for (int n = 0; n < 3; ++n) {
        const u32 div = divider(n);
        u32 ticks = cycles;
        if (div != 1) {
            const u64 total = (u64)cycles + timer_frac[n];
            ticks = (u32)(total / div);
            timer_frac[n] = (u32)(total % div);
        }
        step_ticks(n, ticks);
    }
}

u32 timers_cycles_to_irq(u32 mask) {
    u32 best = 0xFFFFFFFFu;
    for (int n = 0; n < 3; ++n) {
        const RootCounter &t = timers[n];
        if (!(mask & (1u << kTimerIrq[n]))) continue;
        const bool on_target = t.mode & PSX_TIMER_MODE_IRQ_TARGET;
        const bool on_wrap = t.mode & PSX_TIMER_MODE_IRQ_WRAP;
        if (!on_target && !on_wrap) continue;
        const u32 to_wrap = 0x10000u - t.count;
        u32 ticks = on_target ? ticks_to_target(t) : to_wrap;
        if (on_target && on_wrap && to_wrap < ticks) ticks = to_wrap;
        const u64 raw = (u64)ticks * divider(n);
        const u64 cycles = raw > timer_frac[n] ? raw - timer_frac[n] : 0;
        if (cycles < best) best = (u32)cycles;
    }
    return best;
}

void timers_get_snapshot(u16 counts[3], u32 modes[3], u16 targets[3], u32 toggles[3], u32 fracs[3]) {
    Block rec;
    capture(rec);
#define TIMERS_OUT(type, name, param, var) std::memcpy(param, rec.name, sizeof rec.name);
    TIMERS_STATE(TIMERS_OUT)
#undef TIMERS_OUT
}

void timers_set_snapshot(const u16 counts[3], const u32 modes[3], const u16 targets[3],
                         const u32 toggles[3], const u32 fracs[3]) {
    Block rec;
#define TIMERS_IN(type, name, param, var) std::memcpy(rec.name, param, sizeof rec.name);
    TIMERS_STATE(TIMERS_IN)
#undef TIMERS_IN
    commit(rec);
}

void timers_get_debug(int n, u32 *count_out, u32 *target_out, u32 *mode_out, u64 *fired_out) {
    if (n < 0 || n > 2) return;
    psx_device_catch_up(PSX_CLOCK_TIMERS);
    if (count_out) *count_out = timers[n].count;
    if (target_out) *target_out = timers[n].target;
    if (mode_out) *mode_out = timers[n].mode;
    if (fired_out) *fired_out = g_timer_irq_fired[n];
}

void timers_tick(u32 cycles) {
    psx_device_catch_up(PSX_CLOCK_TIMERS);
    // The event walk stops at every target and wrap on its own: one walk
    // over all the ticks is the same as a walk per tick.
    if (timers[1].mode & PSX_TIMER_MODE_CLOCK8) step_ticks(1, 263);
    for (int n = 0; n < 3; ++n) {
        if (n == 2 && (timers[2].mode & PSX_TIMER_MODE_CLOCK9))
            step_ticks(2, cycles / 8);
        else if (divider(n) == 1)
            step_ticks(n, cycles);
    }
}

void timers_snapshot_write(u8 out[48]) {
    Block rec;
    capture(rec);
    SnapWriter w(out, PSX_TIMERS_SNAPSHOT_BYTES);
    walk(SnapPut{w}, rec);
}

int timers_snapshot_read(const u8 *buf, u32 len) {
    SnapCheck check("root counters");
    if (!buf || !check.length(len, PSX_TIMERS_SNAPSHOT_BYTES)) return check.refuse();
    Block rec;
    SnapReader r(buf, len);
    walk(SnapGet{r}, rec);
    // A fraction at or above its divider would turn the next cycles into
    // millions of ticks; the counter itself always keeps it below.
    static const char *const kMode[3] = {"mode[0]", "mode[1]", "mode[2]"};
    static const char *const kToggle[3] = {"toggle[0]", "toggle[1]", "toggle[2]"};
    static const char *const kFrac[3] = {"frac[0]", "frac[1]", "frac[2]"};
    for (int n = 0; n < 3; ++n) {
        check.range(kMode[n], rec.mode[n], 0, kModeBits);
        check.range(kToggle[n], rec.toggle[n], 0, 1);
        check.range(kFrac[n], rec.frac[n], 0, (i64)divider_of(n, rec.mode[n]) - 1);
    }
    if (!check.consumed(r) || !check.ok()) return check.refuse();
    timers_set_snapshot(rec.count, rec.mode, rec.target, rec.toggle, rec.frac);
    return 1;
}
}
