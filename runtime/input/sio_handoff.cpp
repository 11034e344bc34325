// The memory-card hand-off workaround for the game's own card driver: a log
// of the hand-off, a hold on I_MASK bit 7 and an "unstick" pulse of
// interrupt 7, steered by three words of the game's RAM. Also the signals
// that keep vblank presents and thread switches back while a card transfer
// runs.
//
// The workaround is on by default only when the disc in the drive is the
// game's own: the three words mean nothing to any other program. The
// environment switch PSX_ZIB_CARD_UNSTICK forces it on or off either way.
#include <cstring>

#include "runtime/core/env_switch.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/input/sio_diag.h"
#include "runtime/core/run_state.h"
#include "runtime/input/sio_internal_cpp.h"

namespace sio {
namespace {

constexpr u64 kPulseCooldown = 17640;           // 1/32 of an NTSC frame
constexpr u64 kThreadSwitchHold = 1128960;      // two NTSC frames
constexpr u64 kPresentHoldWindow = 5644800;     // ten NTSC frames
constexpr u32 kMaxPulsesBefore = 127;           // an episode pulses 128 times at most
constexpr i32 kHoldBudget = 32;
constexpr u32 kImaskBit7 = 1u << PSX_IRQ_SIO;

int s_switch = -2;  // PSX_ZIB_CARD_UNSTICK: -2 unread, -1 unset, 0 off, 1 on
int s_game_disc = 0;

bool s_armed = false;
SioHandoffRecord s_log[SIO_HANDOFF_ENTRIES];
u32 s_log_total = 0;

bool s_check_pending = false;
u64 s_cooldown_until = 0;
u32 s_pulses = 0;
i32 s_hold_budget = -1;  // -1: unset
u64 s_thread_hold_until = 0;

bool s_present_episode = false;
u32 s_present_seq = 0;
u64 s_present_cycle = 0;

bool enabled() {
    if (s_switch == -2) s_switch = psx_env_on_or(ENV_PSX_ZIB_CARD_UNSTICK, -1);
    return s_switch < 0 ? s_game_disc != 0 : s_switch == 1;
}

struct Words {
    u32 w1, w2, w3;
};

Words read_words() { return {psx_read_word(kGameWordW1), psx_read_word(kGameWordW2), psx_read_word(kGameWordW3)}; }

// The driver still waits for the hand-off.
bool waiting(const Words& w) { return (i32)w.w1 >= 0 && w.w3 == 0; }

// I_MASK bit 7 on, I_STAT bit 7 cleared and raised again as a new interrupt.
void pulse_irq7() {
    i_mask |= kImaskBit7;
    i_stat &= ~kImaskBit7;
    psx_irq_raise(PSX_IRQ_SIO, 0);
}

void log_entry(u8 kind, u8 value, const Words& w) {
    SioHandoffRecord& r = s_log[s_log_total % SIO_HANDOFF_ENTRIES];
    r.kind = kind;
    r.value = value;
    r.imask = (u16)(i_mask & PSX_IRQ_BITS);
    r.store_pc = g_debug_last_store_pc;
    r.guest_function = g_debug_current_func_addr;
    r.w1 = w.w1;
    r.w2 = w.w2;
    r.w3 = w.w3;
    r.cycle = psx_get_cycle_count();
    ++s_log_total;
}

}  // namespace

void handoff_log(u8 kind, u8 value) {
    if (s_armed) log_entry(kind, value, read_words());
}

void handoff_note_tx(u8 byte) {
    if (byte == kSelectCard && (g_port.ctrl & kCtrlSelect)) s_armed = true;
    if (byte == 0x52 || byte == 0x53 || byte == 0x57 || byte == kSelectCard) handoff_log(kHoDataByte, byte);
}

void handoff_hold_thread_switch() {
    const u64 until = psx_get_cycle_count() + kThreadSwitchHold;
    if (until > s_thread_hold_until) s_thread_hold_until = until;
}

void handoff_on_txn_close(u8 reason, u32 byte_count, u8 first, u8 second) {
    if (reason == kCloseSelectEnded && byte_count == 3 && first == kSelectCard && second == 0x52) {
        s_armed = true;
        s_pulses = 0;
        handoff_log(kHoTornRead, 0x52);
        handoff_hold_thread_switch();
        if (enabled()) {
            const Words w = read_words();
            if (waiting(w)) {
                i_mask |= kImaskBit7;
                i_stat &= ~kImaskBit7;
                log_entry(kHoTornPulse, (u8)w.w1, w);
                psx_irq_raise(PSX_IRQ_SIO, 0);
            }
        }
    }
    if (!enabled()) return;
    s_check_pending = true;
    unstick_check();
}

void unstick_check() {
    if (!s_check_pending || !enabled() || txn_open() || psx_get_cycle_count() < s_cooldown_until) return;
    const Words w = read_words();
    if (w.w3 != 0 || (i32)w.w1 < 0) {
        s_check_pending = false;
        s_pulses = 0;
        return;
    }
    if (w.w2 == 0) {
        s_check_pending = false;
        return;
    }
    pulse_irq7();
    s_cooldown_until = psx_get_cycle_count() + kPulseCooldown;
    if (s_armed) log_entry(kHoUnstickPulse, (u8)w.w1, w);
    if (s_pulses >= kMaxPulsesBefore) s_check_pending = false;
    ++s_pulses;
}

void handoff_power_on() {
    s_armed = false;
    std::memset(s_log, 0, sizeof s_log);
    s_log_total = 0;
    s_check_pending = false;
    s_cooldown_until = 0;
    s_pulses = 0;
    s_hold_budget = -1;
    s_thread_hold_until = 0;
    s_present_episode = false;
    s_present_seq = 0;
    s_present_cycle = 0;
}

void handoff_reread_switch() { s_switch = -2; }

}  // namespace sio

using namespace sio;

extern "C" {

void sio_card_unstick_set_game_disc(int is_game_disc) { s_game_disc = is_game_disc ? 1 : 0; }

int sio_card_should_hold_imask_bit7(void) {
    Words w{};
    if (!enabled() || (!s_armed && !s_check_pending) || !waiting(w = read_words())) {
        s_hold_budget = -1;
        return 0;
    }
    if (s_hold_budget < 0) s_hold_budget = kHoldBudget;
    if (s_hold_budget == 0) return 0;
    --s_hold_budget;
    if (s_armed) log_entry(kHoImaskHeld, (u8)w.w1, w);
    return 1;
}

void sio_card_handoff_on_imask(u32 old_mask, u32 new_mask) {
    if (!s_armed) return;
    const bool was = old_mask & kImaskBit7, now = new_mask & kImaskBit7;
    if (!was && now) handoff_log(kHoImaskSet, 0);
    if (was && !now) {
        handoff_log(kHoImaskClear, 0);
        unstick_check();
    }
}

void sio_zib_card_unstick_pump(void) {
    if (s_check_pending) unstick_check();
}

int sio_hold_present_for_card(void) {
    if (!sio_card_protocol_active()) {
        s_present_episode = false;
        return 0;
    }
    const u32 seq = byte_seq();
    const u64 now = psx_get_cycle_count();
    if (!s_present_episode || seq != s_present_seq) {
        s_present_episode = true;
        s_present_seq = seq;
        s_present_cycle = now;
        return 1;
    }
    return now - s_present_cycle < kPresentHoldWindow ? 1 : 0;
}

int sio_should_defer_thread_switch(void) {
    return txn_open() || sio_card_protocol_active() || psx_get_cycle_count() < s_thread_hold_until;
}

const SioHandoffRecord* sio_get_card_handoff(i32* index, i32* count) {
    if (index) *index = (i32)(s_log_total % SIO_HANDOFF_ENTRIES);
    if (count) *count = (i32)s_log_total;
    return s_log;
}

u32 sio_card_handoff_cap(void) { return SIO_HANDOFF_ENTRIES; }

int sio_card_handoff_armed(void) { return s_armed ? 1 : 0; }

}  // extern "C"
