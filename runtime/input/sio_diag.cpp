// The serial port's diagnostic rings (byte trace, interrupts, card
// transactions), its counters and their getters. A ring takes its memory
// when its first record arrives; when that allocation fails the ring stays
// empty, while the byte-trace sequence (the port's progress signal) keeps
// counting.
#include "runtime/input/sio_diag.h"

#include <cstring>

#include "runtime/core/device_timeline.h"
#include "runtime/core/diag_ring_cpp.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/run_state.h"
#include "runtime/input/sio_internal_cpp.h"

namespace sio {

// Keeps the port's history for inspection and feeds two signals back into its behaviour. Routed
// bytes, interrupts and finished card transactions are copied from g_port and g_card into rings,
// each with its own sequence counter. A card transaction is built up in s_live between
// txn_open_new and txn_close, and only closing it puts it in the ring and informs the hand-off
// code. The byte sequence also tells the present hold whether a transfer is still moving, so it
// must advance even when nothing can be recorded.
Counters g_count;

namespace {

psx::DiagRing<SioByteTraceRecord, SIO_BYTE_TRACE_ENTRIES> s_bytes;
psx::DiagRing<SioIrqRecord, SIO_IRQ_RING_ENTRIES> s_irqs;
psx::DiagRing<SioCardTxnRecord, SIO_CARD_TXN_ENTRIES> s_txns;
u32 s_byte_seq = 0;  // routed bytes; restored from a snapshot
u32 s_irq_seq = 0;
u32 s_txn_seq = 0;
// Filled in place while a transaction runs; its contents mean something only while s_live_open is
// set or during txn_close.
SioCardTxnRecord s_live;
bool s_live_open = false;

struct AuditBlock {
    SioArmAuditBlock b;
    u32 countdown;
};
AuditBlock s_audit[3];  // card, pad, no device

// Answers 0 when there is no RAM pointer, so tracing does not depend on guest memory being there.
u8 ram_7514() {
    const u8* ram = memory_get_ram_ptr();
    return ram ? ram[kGameRamByteOffset] : 0;
}

u32 guest_function() { return g_debug_current_func_addr; }

void widen(SioArmAuditBlock& out, const AuditBlock& in) { out = in.b; }

}  // namespace

void reg_event(int event, u8 byte, u32 extra) {
    hooks().starvation_ring_record(event, byte, extra, g_port.ctrl, g_port.stat, g_port.shift_active);
}

u32 byte_seq() { return s_byte_seq; }
void set_byte_seq(u32 seq) { s_byte_seq = seq; }

// Call it after the byte has been handled: the "before" values come in as arguments, while the
// answer and the "after" values are read from the live port and card state.
void trace_byte(u8 sent, u8 mc_before, i32 dev_before, bool aborted) {
    // Taken before the ring is asked for an entry, so a failed allocation loses the record but not
    // the count.
    const u32 seq = s_byte_seq++;
    SioByteTraceRecord* r = s_bytes.record().entry;
    if (!r) return;
    r->seq = seq;
    r->sent = sent;
    r->answer = g_port.rx_data;
    r->card_state_before = mc_before;
    r->card_state_after = (u8)g_card.active.state;
    r->device_before = (u8)dev_before;
    r->device_after = (u8)g_port.active_device;
    r->control = g_port.ctrl;
    r->guest_function = guest_function();
    r->abort_flag = aborted ? 1 : 0;
    // Squeezed into one byte: 300 is stored as 255 and -5 as 0.
    r->irq_countdown = (u8)(g_port.irq_countdown > 255 ? 255 : g_port.irq_countdown < 0 ? 0 : g_port.irq_countdown);
    r->in_exception = (u8)psx_get_in_exception();
    r->ram_7514 = ram_7514();
    r->guest_sr = memory_get_sr();
    r->context0_state = (u8)g_card.slots[0].state;
    r->context1_state = (u8)g_card.slots[1].state;
}

void trace_irq(u32 istat_before, u32 istat_after) {
    const u32 seq = s_irq_seq++;
    SioIrqRecord* r = s_irqs.record().entry;
    if (!r) return;
    r->seq = seq;
    // Links the interrupt to the byte sequence the port stored for it, which may be behind the
    // current one.
    r->byte_seq = g_port.irq_byte_seq;
    r->istat_before = istat_before;
    r->istat_after = istat_after;
    r->card_state = (u32)g_card.active.state;
    r->active_device = (u32)g_port.active_device;
    r->control = g_port.ctrl;
    r->guest_function = guest_function();
    r->ram_7514 = ram_7514();
    r->source = g_port.irq_source;
    r->slot = g_port.irq_slot;
    r->delay = g_port.irq_delay;
}

void audit_sync_pad(bool ack, u16 stat_before) {
    const i32 dev = g_port.active_device;
    // Anything that is neither card nor pad is counted in the third block.
    AuditBlock& a = s_audit[dev == kDevCard ? 0 : dev == kDevPad ? 1 : 2];
    ++a.b.transfers;
    // Each transfer adds to exactly one of ack_armed, no_ack and ack_without_irq_enable, so the
    // three sum to transfers.
    const bool enabled = g_port.ctrl & kCtrlAckIrqEnable;
    if (ack && enabled) ++a.b.ack_armed;
    if (!ack) ++a.b.no_ack;
    if (ack && !enabled) ++a.b.ack_without_irq_enable;
    a.b.control = g_port.ctrl;
    a.b.status_before = stat_before;
    a.b.status_after = g_port.stat;
    // Reads 0 when no acknowledge is pending, so an old remaining count is not reported.
    a.countdown = g_port.pending_ack ? (u32)g_port.ack_remaining : 0;
}

// ---- card transactions

bool txn_open() { return s_live_open; }

void txn_open_new() {
    std::memset(&s_live, 0, sizeof s_live);
    // The counter moves on only in txn_close, so a transaction dropped by txn_forget_open leaves
    // its number to the next one.
    s_live.seq = s_txn_seq;
    s_live.byte_seq_open = byte_seq();
    s_live.function_open = guest_function();
    s_live.slot = (u8)g_port.selected_slot;
    s_live.frame = 0xFFFF;
    s_live_open = true;
}

void txn_note_byte(u8 sent, u8 answer, i32 state_before, i32 state_after, bool select_acked) {
    (void)state_before;
    // Bytes past the buffer are counted but not kept: after 300 bytes byte_count is 300 and the
    // arrays hold the first 256.
    if (s_live.byte_count < SIO_CARD_TXN_BYTES) {
        s_live.sent[s_live.byte_count] = sent;
        s_live.answers[s_live.byte_count] = answer;
    }
    ++s_live.byte_count;
    s_live.byte_seq_last = byte_seq();
    // Keeps the first nonzero command; later ones in the same transaction do not replace it.
    if (!s_live.first_command && g_card.active.cmd) s_live.first_command = g_card.active.cmd;
    // For reads and writes the sector is complete once state 5 has taken the low address byte,
    // which leads to state 6 or 13.
    if (state_after >= 6) s_live.frame = g_card.active.sector;
    if (select_acked) ++s_live.select_acks;
}

void txn_close(u8 reason) {
    // Closing with nothing open does nothing, so a second close neither adds a record nor reaches
    // the hand-off code.
    if (!s_live_open) return;
    s_live.function_close = guest_function();
    s_live.state_at_close = (u8)g_card.active.state;
    s_live.close_reason = reason;
    ++s_txn_seq;
    if (SioCardTxnRecord* r = s_txns.record().entry) *r = s_live;
    // Must come before the hand-off call: that call may run unstick_check, which gives up while
    // txn_open() is true. The bytes in s_live stay readable because only the flag changes.
    s_live_open = false;
    handoff_on_txn_close(reason, s_live.byte_count, s_live.sent[0], s_live.sent[1]);
}

// Drops the transaction with no ring record, no sequence step and no hand-off call.
void txn_forget_open() { s_live_open = false; }

}  // namespace sio

using namespace sio;

extern "C" {

u32 sio_get_seq(void) { return byte_seq(); }

// The return value counts all routed bytes, not the entries held, so it can be nonzero while the
// ring pointer is null.
u32 sio_get_trace(void** ring, i32* index) {
    if (ring) *ring = s_bytes.data();
    if (index) *index = (i32)s_bytes.next_slot();
    return s_byte_seq;
}

u32 sio_get_irq_ring(void** ring, i32* index) {
    if (ring) *ring = s_irqs.data();
    if (index) *index = (i32)s_irqs.next_slot();
    return s_irq_seq;
}

u32 sio_get_card_txns(void** ring, i32* index, i32* open) {
    if (ring) *ring = s_txns.data();
    if (index) *index = (i32)s_txns.next_slot();
    if (open) *open = s_live_open ? 1 : 0;
    return s_txn_seq;
}

// Points at the record being filled, so its contents change with further bytes; null when no
// transaction is open.
const SioCardTxnRecord* sio_get_card_txn_live(void) { return s_live_open ? &s_live : nullptr; }

void sio_get_card_arm_audit(SioArmAudit* out) {
    if (!out) return;
    widen(out->card, s_audit[0]);
    widen(out->pad, s_audit[1]);
    widen(out->none, s_audit[2]);
}

u32 sio_get_card_arm_countdown_after(void) { return s_audit[0].countdown; }

u32 sio_get_mc_probe_count(void) { return g_count.mc_probe; }
u32 sio_get_mc_ack_count(void) { return g_count.mc_ack; }
u32 sio_get_mc_cmd_count(void) { return g_count.mc_cmd; }
u32 sio_get_mc_read_count(void) { return g_count.mc_read; }
u32 sio_get_mc_read_done(void) { return g_count.mc_read_done; }
u32 sio_get_mc_last_caller(void) { return g_count.mc_last_caller; }
u32 sio_get_mc_abort_count(void) { return g_count.mc_abort; }
u32 sio_get_mc_abort_state(void) { return g_count.mc_abort_state; }
u32 sio_get_mc_abort_ctrl(void) { return g_count.mc_abort_ctrl; }
u32 sio_get_mc_max_state(void) { return g_count.mc_max_state; }
u32 sio_get_tx_writes(void) { return g_count.tx_writes; }
u32 sio_get_tx_gated(void) { return g_count.tx_gated; }
u32 sio_get_last_ctrl_on_tx(void) { return g_count.last_ctrl_on_tx; }
u64 sio_get_advance_called(void) { return g_count.advance_called; }
u64 sio_get_advance_with_work(void) { return g_count.advance_with_work; }

u16 sio_peek_stat(void) { return g_port.stat; }
u16 sio_peek_ctrl(void) { return g_port.ctrl; }
u8 sio_peek_rx_data(void) { return g_port.rx_data; }

void sio_get_freeze_diag(u32* countdown_pending, u32* countdown, u16* status, u16* control,
                         u32* card_transfer_open) {
    if (countdown_pending) *countdown_pending = (u32)g_port.irq_pending;
    if (countdown) *countdown = (u32)g_port.irq_countdown;
    if (status) *status = g_port.stat;
    if (control) *control = g_port.ctrl;
    if (card_transfer_open) *card_transfer_open = (u32)sio_card_protocol_active();
}

void sio_get_pace_state(u64 out[16]) {
    if (!out) return;
    // Brings the port up to the present before its timing fields are read; the peek getters do not
    // do this.
    psx_device_catch_up(PSX_CLOCK_SIO);
    // The order is fixed by the list in the header. A negative count is sign-extended, so -1 shows
    // as all 64 bits set.
    const u64 v[16] = {1,
                       kTickQuantum,
                       (u64)g_port.shift_active,
                       (u64)(i64)g_port.shift_remaining,
                       (u64)g_port.tx_buffered,
                       (u64)g_port.pending_ack,
                       (u64)(i64)g_port.ack_remaining,
                       (u64)g_port.bus_owner,
                       (u64)(i64)g_port.bus_byte_index,
                       g_count.writes_buffered,
                       g_count.writes_dropped,
                       0,
                       g_count.promotions,
                       g_count.promotions_card,
                       g_count.pad_select_during_card_data,
                       0};
    std::memcpy(out, v, sizeof v);
}

void sio_get_burst_stats(u64 out[10]) {
    if (out) std::memset(out, 0, 10 * sizeof(u64));
}

}  // extern "C"
