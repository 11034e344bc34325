// The serial port's registers, the byte pacing (1088 cycles a byte, the
// device's acknowledge 170 cycles after), interrupt 7, and the router that
// hands each transferred byte to the pad or the memory-card protocol.
#include <cstring>

#include "runtime/core/device_timeline.h"
#include "runtime/core/env_switch.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/run_state.h"
#include "runtime/input/sio_internal_cpp.h"

extern "C" {
// Nonzero while a byte is shifting or waiting or an ACK is scheduled. sio_advance does nothing
// while it is 0, so code that schedules such an event has to set it.
i32 g_sio_timing_active = 0;
}

namespace sio {

// A data write goes through write_data to data_paced, which starts a shift; pace_walk counts it
// down, shift_complete routes the byte to a device and schedules the ACK, and fire_ack raises the
// interrupt. With the synchronous pad switch, data_sync_pad routes the byte at once and paces only
// the ACK. Control writes start, cut short or end a transfer.
Port g_port;

namespace {

// PSX_SIO_PAD_SYNC_RX: pad bytes answered at once (read once).
int s_pad_sync_rx = -1;

bool pad_sync_rx() {
    if (s_pad_sync_rx < 0) s_pad_sync_rx = psx_env_on(ENV_PSX_SIO_PAD_SYNC_RX);
    return s_pad_sync_rx == 1;
}

// Register index: the offset rotated right by one bit, so that odd offsets
// land far outside the five registers.
u32 reg_index(u32 address) {
    // Even offsets are simply halved: 4 gives 2 (status), 10 gives 5 (control), 14 gives 7 (baud).
    // Offset 5 gives 0x80000002, which no case matches.
    const u32 off = address - SIO_REG_BASE;
    return (off >> 1) | (off << 31);
}

i32 ack_irq_enabled() { return g_port.ctrl & kCtrlAckIrqEnable ? 1 : 0; }

void count_access() {
    if (++g_count.access_count % kDebugPollPeriod == 0) hooks().debug_poll();
}

// Only ever switches the timing off; whoever schedules an event switches it on.
void update_timing() {
    if (!g_port.shift_active && !g_port.tx_buffered && !g_port.pending_ack) g_sio_timing_active = 0;
}

// Recorded when the byte completes, because by the time fire_ack looks at irq_source the select
// may have ended and active_device may be kDevNone.
void describe_pending_irq(u8 source) {
    g_port.irq_source = source;
    g_port.irq_slot = (u8)g_port.selected_slot;
    g_port.irq_delay = (u8)kAckDelay;
    g_port.irq_mc_state = (u8)g_card.active.state;
    g_port.irq_byte_seq = byte_seq();
}

// The interrupt enable is the one in force when the byte was written, not when it completes.
// Callers adjust the status bits and g_sio_timing_active themselves.
void start_shift(u8 byte, i32 ack_irq_en) {
    if (byte == kSelectPad && g_card.active.state >= 10 && g_card.active.state <= 12)
        ++g_count.pad_select_during_card_data;
    g_port.shift_active = 1;
    g_port.shift_byte = byte;
    g_port.shift_remaining = kShiftCycles;
    g_port.shift_ack_irq_en = ack_irq_en;
    reg_event(kEvShiftStart, byte, 0);
}

// ---- routing

void route_idle(u8 byte) {
    Card& c = g_card;
    // The slot is latched from the control register at the first byte and kept for the rest of the
    // transfer.
    g_port.selected_slot = g_port.ctrl & kCtrlSlot ? 1 : 0;
    const u32 slot = g_port.selected_slot;
    if (byte == kSelectCard) {
        // The slot's own context has to be active before its state is tested. A state other than 0
        // means that its last transfer never finished: it is counted as aborted, its transaction
        // is closed, and the state goes back to 0 so that 0x81 is taken as a fresh select.
        card_load_context(slot);
        if (c.active.state != 0) {
            ++g_count.mc_abort;
            g_count.mc_abort_state = (u32)c.active.state;
            g_count.mc_abort_ctrl = g_port.ctrl;
            if (txn_open()) txn_close(kCloseReselect);
            c.active.state = 0;
        }
        g_port.active_device = kDevCard;
        c.slot = slot;
        ++g_count.mc_probe;
        g_count.mc_last_caller = g_debug_current_func_addr;
        if (!txn_open()) txn_open_new();
        card_process_byte(byte);
        return;
    }
    if (byte == kSelectPad) {
        if (c.active.state != 0) {
            // Parks the unfinished card transfer in its slot before the pad takes the port, so
            // that a later byte can pick it up.
            if (c.slot <= 1) card_save_context(c.slot);
            c.active.state = 0;
        }
        g_port.active_device = kDevPad;
        pad_process_byte(byte);
        return;
    }
    // A first byte that is no select: it may continue a card transfer
    // parked in this slot's context.
    card_load_context(slot);
    if (c.active.state != 0 && slot == c.slot) {
        g_port.active_device = kDevCard;
        if (!txn_open()) txn_open_new();
        card_process_byte(byte);
        return;
    }
    if (c.active.state != 0 && txn_open()) txn_close(kCloseOtherSlot);
    c.active.state = 0;
    answer(0xFF, false);
}

void route_card(u8 byte) {
    // State 0 here means that the card has finished while still owning the port. Another 0x81
    // starts a new transfer without a new select; a different byte releases the port, and 0x01
    // goes on to the pad.
    if (g_card.active.state != 0) {
        card_process_byte(byte);
    } else if (byte == kSelectCard) {
        if (!txn_open()) txn_open_new();
        card_process_byte(byte);
    } else {
        g_port.active_device = kDevNone;
        g_port.selected_slot = g_port.ctrl & kCtrlSlot ? 1 : 0;
        if (byte == kSelectPad) {
            g_port.active_device = kDevPad;
            pad_process_byte(byte);
        } else {
            answer(0xFF, false);
        }
    }
}

// Judged by the state in which the last byte arrived: a return to 0 from 12, 18 or 22 is a
// completed command, from 1 an unknown command, from elsewhere a transfer cut short.
u8 close_reason_for(i32 state_before) {
    if (state_before == 12 || state_before == 18 || state_before == 22) return kCloseDone;
    if (state_before == 1) return kCloseUnknownCommand;
    return kCloseSelectEnded;
}

// Hands one byte to the device; returns whether it answered with ACK.
bool route_byte(u8 byte) {
    // Sampled first, because routing can change the device, the card state and the abort count.
    const i32 dev_before = g_port.active_device;
    const i32 mc_before = g_card.active.state;
    const u32 aborts_before = g_count.mc_abort;
    // Cleared so that an answer left from the previous byte cannot be mistaken for this one's.
    g_port.answered_ack = false;
    g_card.took_byte = false;
    switch (dev_before) {
    case kDevPad: pad_process_byte(byte); break;
    case kDevCard: route_card(byte); break;
    default: route_idle(byte); break;
    }
    if (g_card.took_byte && txn_open()) {
        const bool select_acked = byte == kSelectCard && g_port.answered_ack;
        // mc_before will not do here: route_idle may have loaded another context or reset the
        // state before the card saw the byte.
        const i32 arrived = g_card.arrived_state;
        txn_note_byte(byte, g_port.rx_data, arrived, g_card.active.state, select_acked);
        if (g_card.active.state == 0) txn_close(close_reason_for(arrived));
    }
    trace_byte(byte, (u8)mc_before, dev_before, g_count.mc_abort != aborts_before);
    return g_port.answered_ack;
}

// ---- pacing steps

void shift_complete() {
    ++g_count.shift_completions;
    const bool ack = route_byte(g_port.shift_byte);
    // answer() has set the ACK bit together with the data. It is taken back here, and fire_ack
    // sets it again 170 cycles later.
    g_port.stat &= (u16)~kStatAck;  // the device's ACK comes later
    g_port.shift_active = 0;
    // Has to follow route_byte, which decides who owns the port.
    describe_pending_irq(g_port.active_device == kDevCard ? kIrqSourceCard : kIrqSourcePad);
    if (ack) {
        g_port.pending_ack = 1;
        g_port.ack_remaining = kAckDelay;
        g_port.pending_ack_irq_en = g_port.shift_ack_irq_en;
    }
    reg_event(kEvShiftDone, g_port.shift_byte, ack ? 1 : 0);
    // The waiting byte starts its own 1088 cycles at once. The finished byte's ACK keeps counting
    // beside it and fires 170 cycles into the new shift.
    if (g_port.tx_buffered) {
        g_port.tx_buffered = 0;
        ++g_count.promotions;
        if (g_port.bus_owner == kOwnerCard) ++g_count.promotions_card;
        start_shift(g_port.tx_buffer, g_port.tx_buffer_ack_irq_en);
        ++g_port.bus_byte_index;
        g_port.stat |= kStatRxReady | kStatTxDone;
    } else {
        g_port.stat |= kStatAnswer;
        if (!g_port.pending_ack) g_sio_timing_active = 0;
    }
}

// Fires the scheduled ACK (already taken off the schedule).
void fire_ack() {
    ++g_count.ack_firings;
    g_port.stat |= kStatAck;
    g_port.ack_visible_reads = kAckVisibleReads;
    reg_event(kEvAckFired, g_port.rx_data, 0);
    // The interrupt needs the enable bit either at the time the byte was written or now. Without
    // it the ACK shows only in the status register.
    if (!g_port.pending_ack_irq_en && !ack_irq_enabled()) {
        update_timing();
        return;
    }
    const bool card = g_port.irq_source == kIrqSourceCard || g_port.active_device == kDevCard;
    // A card interrupt is held back while the previous one is still set in i_stat, since two would
    // merge into one and the guest would miss a byte. A pad interrupt is raised regardless.
    if (!(i_stat & (1u << PSX_IRQ_SIO)) || !card) {
        const u32 before = i_stat;
        g_port.stat |= kStatIrq;
        psx_irq_raise(PSX_IRQ_SIO, 0);
        hooks().event_ring_record_aux(10, 28, 0);
        if (card) {
            handoff_hold_thread_switch();
            handoff_log(kHoCardAckIrq, g_port.rx_data);
        }
        trace_irq(before, i_stat);
        update_timing();
        return;
    }
    // A card's previous interrupt is still set: try again shortly.
    g_port.pending_ack = 1;
    // Each retry comes back through fire_ack, so it sets the ACK bit, restarts the visible reads
    // and counts as a firing again, every 16 cycles until the guest clears the interrupt.
    g_port.ack_remaining = kCardAckRetry;
    g_port.pending_ack_irq_en = 1;
    g_sio_timing_active = 1;
    handoff_log(kHoAckDeferred, g_port.rx_data);
}

// Handles at most one event within n cycles.
void pace_walk(i32 n) {
    // An event already due is served first, whatever n is, even 0. It uses up the whole call.
    if (g_port.shift_active && g_port.shift_remaining <= 0) {
        shift_complete();
        return;
    }
    if (g_port.pending_ack && g_port.ack_remaining <= 0) {
        // Cleared before fire_ack, not after: fire_ack may schedule the ACK again, and that must
        // survive.
        g_port.pending_ack = 0;
        fire_ack();
        return;
    }
    if (n <= 0) return;
    enum { kNone, kShift, kAck } event = kNone;
    // The nearer event sets the step. With 1088 cycles left to shift and n = 2000, the step is
    // 1088, the byte completes, and the other 912 cycles are not charged to the ACK it schedules.
    i32 step = n;
    if (g_port.shift_active && g_port.shift_remaining > 0 && g_port.shift_remaining <= n) {
        event = kShift;
        step = g_port.shift_remaining;
    }
    // On a tie the shift goes first. An ACK due exactly at n, with no shift ending there, still
    // fires in this call.
    if (g_port.pending_ack && g_port.ack_remaining > 0 &&
        (g_port.ack_remaining < step || (g_port.ack_remaining == step && event != kShift))) {
        event = kAck;
        step = g_port.ack_remaining;
    }
    // Both countdowns lose the same step, so the event that did not fire keeps its distance.
    if (g_port.shift_active) g_port.shift_remaining -= step;
    if (g_port.pending_ack) g_port.ack_remaining -= step;
    if (event == kShift) {
        shift_complete();
    } else if (event == kAck) {
        g_port.pending_ack = 0;
        fire_ack();
    }
}

void countdown_step() {
    if (!g_port.irq_pending || g_port.irq_countdown <= 0) return;
    // Drops by one for each call, not for each cycle; the sio_tick(0) calls made by register
    // accesses count too.
    if (--g_port.irq_countdown != 0) return;
    const u32 before = i_stat;
    g_port.stat |= kStatIdle | kStatAck | kStatIrq;
    g_port.irq_pending = 0;
    g_port.ack_visible_reads = kAckVisibleReads;
    psx_irq_raise(PSX_IRQ_SIO, 1);
    hooks().event_ring_record_aux(10, 28, 1);
    trace_irq(before, i_stat);
}

// ---- register writes

void data_sync_pad(u8 byte) {
    const u16 before = g_port.stat;
    // Also resets the owner and the byte index, so the owner is set again just below.
    clear_pacing();
    g_port.bus_owner = kOwnerPad;
    ++g_port.bus_byte_index;
    g_sio_timing_active = 0;
    const bool ack = route_byte(byte);
    if (ack && ack_irq_enabled()) {
        // Clears 0x0085: transmit ready, transmit finished and ACK. Receive ready stays, so the
        // guest can read the answer while the ACK is still 1088 + 170 = 1258 cycles away.
        g_port.stat &= 0xFF7A;
        g_port.pending_ack = 1;
        g_port.ack_remaining = kSyncPadAckDelay;
        g_port.pending_ack_irq_en = 1;
        g_sio_timing_active = 1;
        describe_pending_irq(kIrqSourcePad);
        hooks().event_ring_record_aux(9, 28, (u32)kSyncPadAckDelay);
    } else {
        g_port.stat |= kStatIdle;
    }
    audit_sync_pad(ack, before);
}

void data_paced(u8 byte) {
    // The first byte after select rises names the owner for the whole transfer; later bytes cannot
    // change it.
    if (g_port.bus_byte_index == 0)
        g_port.bus_owner = byte == kSelectCard ? kOwnerCard : byte == kSelectPad ? kOwnerPad : kOwnerOther;
    ++g_port.bus_byte_index;
    // Three writes within 1088 cycles show the cases: the first shifts, the second waits in the
    // buffer, and the third is dropped without touching the other two.
    if (!g_port.shift_active) {
        start_shift(byte, ack_irq_enabled());
        g_port.stat &= (u16)~(kStatTxReady | kStatTxDone);
        g_sio_timing_active = 1;
    } else if (!g_port.tx_buffered) {
        g_port.tx_buffered = 1;
        g_port.tx_buffer = byte;
        g_port.tx_buffer_ack_irq_en = ack_irq_enabled();
        g_port.stat &= (u16)~kStatTxDone;
        ++g_count.writes_buffered;
        reg_event(kEvByteWaiting, byte, 0);
    } else {
        ++g_count.writes_dropped;
        reg_event(kEvByteDropped, byte, 0);
    }
}

void write_data(u8 byte) {
    g_port.tx_data = byte;
    ++g_count.tx_writes;
    g_count.last_ctrl_on_tx = g_port.ctrl;
    handoff_note_tx(byte);
    reg_event(kEvDataWrite, byte, 0);
    // With transmit disabled the byte is recorded and counted but reaches no device.
    if (!(g_port.ctrl & kCtrlTxEnable)) {
        ++g_count.tx_gated;
    } else if (pad_sync_rx() && g_port.active_device != kDevCard &&
               (byte == kSelectPad || g_port.active_device == kDevPad || g_port.bus_owner == kOwnerPad)) {
        data_sync_pad(byte);
    } else {
        data_paced(byte);
    }
    // No time passes; this only steps the interrupt countdown and the unstick check.
    sio_tick(0);
}

void reset_port() {
    // The abort is counted and the transaction closed before the card states are cleared, while
    // the state being abandoned is still known.
    if (g_card.active.state != 0) {
        ++g_count.mc_abort;
        g_count.mc_abort_state = (u32)g_card.active.state;
        g_count.mc_abort_ctrl = g_port.ctrl;
    }
    if (txn_open()) txn_close(kCloseReset);
    g_port.stat = kStatIdle;
    g_port.mode = g_port.ctrl = g_port.baud = 0;
    pad_go_idle();
    g_card.active.state = 0;
    // Parked contexts are reset as well, otherwise a later byte could resume a transfer from
    // before the reset.
    g_card.slots[0].state = g_card.slots[1].state = 0;
    g_port.active_device = kDevNone;
    g_port.irq_pending = g_port.irq_countdown = 0;
    g_port.ack_visible_reads = 0;
    clear_pacing();
    g_sio_timing_active = 0;
    reg_event(kEvPortReset, 0, 0);
}

// Control bit 1 fell: the transfer ends.
void end_of_select() {
    Card& c = g_card;
    bool deferred = false;
    i32 deferred_delay = 0;
    if (g_port.active_device == kDevCard) {
        // A byte whose time is already up is still delivered; one in mid-shift is discarded by
        // clear_pacing below.
        if (g_port.shift_active && g_port.shift_remaining <= 0) shift_complete();
        if (g_port.pending_ack) {
            handoff_log(kHoAckAtSelectEnd, g_port.rx_data);
            g_port.pending_ack = 0;
            // The card's ACK is fired early, because clear_pacing would drop it and its interrupt
            // with it. A pad's pending ACK gets no such care.
            fire_ack();
            // fire_ack has put the ACK off because the previous interrupt is still set. The delay
            // is kept in locals across clear_pacing and scheduled again further down.
            if (g_port.pending_ack) {
                deferred = true;
                deferred_delay = g_port.ack_remaining;
            }
        }
        if (c.active.state != 0 && txn_open()) txn_close(kCloseSelectEnded);
        // The flag has to outlive the select, so it goes back to the slot before the transfer is
        // forgotten.
        if (c.slot <= 1) c.slots[c.slot].flag = c.active.flag;
    }
    c.active.state = 0;
    card_forget_transfers();
    pad_go_idle();
    g_port.active_device = kDevNone;
    clear_pacing();
    g_sio_timing_active = 0;
    if (deferred) {
        g_port.pending_ack = 1;
        g_port.ack_remaining = deferred_delay > 0 ? deferred_delay : kCardAckRetry;
        g_port.pending_ack_irq_en = 1;
        // active_device is kDevNone by now, so this is what tells the later fire_ack that the
        // interrupt belongs to a card.
        g_port.irq_source = kIrqSourceCard;
        g_sio_timing_active = 1;
    }
    g_port.stat |= kStatIdle;
    reg_event(kEvSelectFall, 0, 0);
    unstick_check();
}

void write_ctrl(u16 value) {
    // The edge tests below compare old with value, not with g_port.ctrl, which reset_port may have
    // set to 0 in between.
    const u16 old = g_port.ctrl;
    g_port.ctrl = value;
    reg_event(kEvCtrlWrite, 0, value);
    if (value & kCtrlAcknowledge) {
        // Clears the port's own bits only; i_stat is not touched.
        g_port.stat &= (u16)~(kStatAck | kStatIrq);
        g_port.ack_visible_reads = 0;
    }
    if (value & kCtrlReset) reset_port();
    if ((value & kCtrlSelect) && !(old & kCtrlSelect)) {
        g_port.bus_owner = kOwnerNone;
        g_port.bus_byte_index = 0;
        reg_event(kEvSelectRise, 0, 0);
    }
    // Switching transmit off drops whatever is in flight. If select stays high, the owner and
    // index are restored, so the next byte is not taken for the first of a transfer. This runs
    // before the select test, so when both bits fall in one write end_of_select finds no ACK left
    // to fire.
    if ((old & kCtrlTxEnable) && !(value & kCtrlTxEnable) &&
        (g_port.shift_active || g_port.tx_buffered || g_port.pending_ack)) {
        const i32 owner = g_port.bus_owner, index = g_port.bus_byte_index;
        clear_pacing();
        if (value & kCtrlSelect) {
            g_port.bus_owner = owner;
            g_port.bus_byte_index = index;
        }
        g_sio_timing_active = 0;
        g_port.stat |= kStatIdle;
    }
    if ((old & kCtrlSelect) && !(value & kCtrlSelect)) end_of_select();
    sio_tick(0);
}

}  // namespace

// Called by the device while route_byte runs. It makes the answer readable at once; a paced byte
// has its ACK bit removed again by shift_complete.
void answer(u8 value, bool ack) {
    g_port.rx_data = value;
    g_port.stat |= kStatAnswer;
    if (ack) g_port.stat |= kStatAck;
    g_port.answered_ack = ack;
}

// Leaves the status bits and g_sio_timing_active to the caller, and forgets the bus owner, which a
// caller that stays selected has to save.
void clear_pacing() {
    g_port.shift_active = 0;
    g_port.shift_byte = 0;
    g_port.shift_remaining = 0;
    g_port.shift_ack_irq_en = 0;
    g_port.tx_buffered = 0;
    g_port.tx_buffer = 0;
    g_port.tx_buffer_ack_irq_en = 0;
    g_port.pending_ack = 0;
    g_port.ack_remaining = 0;
    g_port.pending_ack_irq_en = 0;
    g_port.bus_owner = kOwnerNone;
    g_port.bus_byte_index = 0;
}

}  // namespace sio

void sio_testing_reread_switches() {
    sio::s_pad_sync_rx = -1;
    sio::handoff_reread_switch();
}

using namespace sio;

extern "C" {

// Unplugs the pads too, through pad_power_on. The counters in g_count are not reset here.
void sio_init(void) {
    g_port = Port{};
    g_sio_timing_active = 0;
    pad_power_on();
    card_power_on();
    handoff_power_on();
    txn_forget_open();
    psx_device_restart(PSX_CLOCK_SIO);
}

u32 sio_read(u32 address) {
    sio_tick(0);
    count_access();
    switch (reg_index(address)) {
    case 0: {
        const u8 v = g_port.rx_data;
        // Only the ready bit goes; the byte stays, so a second read returns the same value.
        g_port.stat &= (u16)~kStatRxReady;
        const i32 st = g_card.active.state;
        if (g_port.active_device == kDevCard && st >= 10 && st <= 12)
            hooks().card_data_writes_arm(v, (u16)st, (u8)g_card.active.data_idx, (u8)g_card.slot);
        reg_event(kEvDataRead, v, 0);
        return v;
    }
    case 2: {
        // Taken before the ACK bit is cleared. With the count at 2, the first and second reads
        // both see the ACK and the third does not, so a polling guest does not miss it.
        const u16 v = g_port.stat;
        if (g_port.ack_visible_reads > 0 && --g_port.ack_visible_reads == 0) {
            g_port.stat &= (u16)~kStatAck;
            reg_event(kEvStatusSeen, 0, g_port.stat);
        }
        return v;
    }
    case 4: return g_port.mode;
    case 5: return g_port.ctrl;
    case 7: return g_port.baud;
    default: return 0;
    }
}

void sio_write(u32 address, u32 value) {
    count_access();
    hooks().log_sio_write(address);
    switch (reg_index(address)) {
    case 0: write_data((u8)value); break;
    case 4:
        g_port.mode = (u16)value;
        reg_event(kEvModeWrite, 0, value);
        sio_tick(0);
        break;
    case 5: write_ctrl((u16)value); break;
    case 7:
        g_port.baud = (u16)value;
        reg_event(kEvBaudWrite, 0, value);
        sio_tick(0);
        break;
    default: break;  // status is read-only; other offsets hold nothing
    }
}

void sio_tick(u32 cycles) {
    // A count of 0x80000000 or more turns negative in the cast and is treated like 0.
    if ((i32)cycles > 0) {
        // Byte timing stepped outside the device service: the port's next
        // event moves. (The countdown below runs only while the port is
        // advanced at every step, and is asked again at every step anyway.)
        psx_device_catch_up(PSX_CLOCK_SIO);
        pace_walk((i32)cycles);
    }
    countdown_step();
    unstick_check();
}

// A byte takes 17 of these calls (17 * 64 = 1088), and its ACK fires in the third call after that,
// when 42 of the 170 cycles are left.
void sio_tick_quantum(void) { sio_tick(kTickQuantum); }

void sio_advance(u32 cycles) {
    if (cycles == 0) return;
    ++g_count.advance_called;
    if (!g_sio_timing_active) return;
    ++g_count.advance_with_work;
    // Clamped so that a huge count does not become negative, which pace_walk would ignore.
    pace_walk(cycles > 0x7FFFFFFFu ? 0x7FFFFFFF : (i32)cycles);
}

// Between events the byte timing only counts down to the next one its query
// reports; a countdown already at 0 (its event waits for the next advance,
// whatever its length) and the interrupt countdown are outside the query.
int sio_every_step(void) {
    return g_port.irq_pending || (g_port.shift_active && g_port.shift_remaining <= 0) ||
           (g_port.pending_ack && g_port.ack_remaining <= 0);
}

// Gives the distance to the port's next event, which may be the end of a shift that raises nothing
// itself but schedules the ACK. With 500 cycles of shift and 170 of ACK left the result is 170.
// 0xFFFFFFFF means that nothing is due or the interrupt is masked; countdowns at 0 or below are
// passed over.
u32 sio_cycles_to_irq(u32 mask) {
    if (!(mask & (1u << PSX_IRQ_SIO))) return 0xFFFFFFFFu;
    u32 best = 0xFFFFFFFFu;
    auto take = [&best](i32 v) {
        if (v > 0 && (u32)v < best) best = (u32)v;
    };
    if (g_port.irq_pending) take(g_port.irq_countdown);
    if (g_sio_timing_active) {
        if (g_port.pending_ack) take(g_port.ack_remaining);
        if (g_port.shift_active) take(g_port.shift_remaining);
    }
    return best;
}

i32 sio_card_protocol_active(void) {
    // Parked contexts count too: a transfer interrupted by a pad select is still in progress
    // although the active state is 0.
    return g_card.active.state != 0 || g_card.slots[0].state != 0 || g_card.slots[1].state != 0;
}

}  // extern "C"
