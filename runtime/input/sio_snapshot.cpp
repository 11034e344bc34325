// The serial port's block in the machine snapshot: registers, pad protocol,
// card protocol and both card contexts, pacing, the pending-interrupt
// description and the motors; 557 bytes, little-endian, no padding (an
// older 541-byte block lacks the motors). One field list serves the writer
// and the reader, so their order cannot drift apart.
#include <cstring>

#include "runtime/core/device_timeline.h"
#include "runtime/core/snap_pack_cpp.h"
#include "runtime/input/sio_internal_cpp.h"

namespace sio {
namespace {

constexpr u32 kSectionEnds[5] = {10, 38, 475, 533, SIO_SNAPSHOT_BYTES};

// The machine state a block describes, copied in or out as a whole.
struct Image {
    Port port;
    Pads pads;
    Card card;
    i32 timing_active;
};

// The two passes over the field list through the snapshot packer: each
// field at its own width (SnapPut, SnapGet); byte arrays as they stand; a
// pad's mode request (a signed byte) as a 16-bit field whose low byte it is.
struct Put : SnapPut {
    void bytes(const u8* p, u32 n) const { w.put_bytes(p, n); }
    void request(const i8& v) const { w.put16((u16)(i16)v); }
};

struct Get : SnapGet {
    void bytes(u8* p, u32 n) const { r.get_bytes(p, n); }
    void request(i8& v) const { v = (i8)(u8)r.get16(); }
};

template <class Io>
void context_fields(const Io& io, CardContext& c) {
    io(c.state);
    io(c.cmd);
    io(c.sector);
    io(c.msb);
    io(c.lsb);
    io.bytes(c.data, kFrameBytes);
    io(c.data_idx);
    io(c.checksum);
    io(c.flag);
}

template <class Io>
void fields(const Io& io, Image& m, bool with_motors) {
    Port& p = m.port;
    Pads& d = m.pads;
    io(p.tx_data);
    io(p.rx_data);
    io(p.stat);
    io(p.mode);
    io(p.ctrl);
    io(p.baud);
    io.bytes(d.analog, 2);
    io(d.connected);
    io(d.state);
    io(p.selected_slot);
    io.bytes(d.response, kPadAnswerBytes);
    io(d.response_len);
    io(d.response_idx);
    io(d.cmd);
    io.bytes(d.in_config, 2);
    io.request(d.type_req[0]);
    io.request(d.type_req[1]);
    CardContext& a = m.card.active;
    io(a.state);
    io(m.card.slot);
    io(a.cmd);
    io(a.sector);
    io(a.msb);
    io(a.lsb);
    io.bytes(a.data, kFrameBytes);
    io(a.data_idx);
    io(a.checksum);
    io(a.flag);
    context_fields(io, m.card.slots[0]);
    context_fields(io, m.card.slots[1]);
    io(p.active_device);
    io(m.timing_active);
    io(p.shift_active);
    io(p.shift_byte);
    io(p.shift_remaining);
    io(p.tx_buffered);
    io(p.tx_buffer);
    io(p.shift_ack_irq_en);
    io(p.tx_buffer_ack_irq_en);
    io(p.pending_ack);
    io(p.ack_remaining);
    io(p.pending_ack_irq_en);
    io(p.bus_owner);
    io(p.bus_byte_index);
    io(p.irq_pending);
    io(p.irq_countdown);
    io(p.ack_visible_reads);
    io(p.irq_source);
    io(p.irq_slot);
    io(p.irq_delay);
    io(p.irq_mc_state);
    io(p.irq_byte_seq);
    if (!with_motors) return;
    io.bytes(&d.motor_map[0][0], 2 * kMotorMapBytes);
    io.bytes(d.motor_small, 2);
    io.bytes(d.motor_large, 2);
}

constexpr i64 kAnyCount = 0x7FFFFFFF;

// A context the card machine can continue from: a known state, and a data
// index inside the frame wherever the state reads or writes at it.
void check_context(SnapCheck& check, const char* state, const char* index, const CardContext& c) {
    const bool indexing = c.state == 10 || c.state == 14;
    const SnapField rows[] = {
        {state, c.state, 0, kCardStateMax},
        {index, c.data_idx, 0, indexing ? kFrameBytes - 1 : kFrameBytes},
    };
    check.fields(rows);
}

// Every field that becomes a state, slot, index, count or delay.
bool valid(SnapCheck& check, const Image& m) {
    const Port& p = m.port;
    const Pads& d = m.pads;
    const SnapField rows[] = {
        {"pads.state", d.state, 0, 2},
        {"port.selected_slot", p.selected_slot, 0, 1},
        {"pads.response_idx", d.response_idx, 0, kPadAnswerBytes},
        {"card.slot", m.card.slot, 0, 1},
        {"port.active_device", p.active_device, kDevNone, kDevCard},
        {"timing_active", m.timing_active, 0, 1},
        {"port.shift_active", p.shift_active, 0, 1},
        {"port.shift_remaining", p.shift_remaining, 0, kShiftCycles},
        {"port.tx_buffered", p.tx_buffered, 0, 1},
        {"port.pending_ack", p.pending_ack, 0, 1},
        {"port.ack_remaining", p.ack_remaining, 0, kSyncPadAckDelay},
        {"port.bus_owner", p.bus_owner, kOwnerNone, kOwnerOther},
        {"port.bus_byte_index", p.bus_byte_index, 0, kAnyCount},
        {"port.irq_pending", p.irq_pending, 0, 1},
        {"port.irq_countdown", p.irq_countdown, 0, kAnyCount},
        {"port.ack_visible_reads", p.ack_visible_reads, 0, kAckVisibleReads},
    };
    check.fields(rows);
    check_context(check, "card.active.state", "card.active.data_idx", m.card.active);
    check_context(check, "card.slots[0].state", "card.slots[0].data_idx", m.card.slots[0]);
    check_context(check, "card.slots[1].state", "card.slots[1].data_idx", m.card.slots[1]);
    return check.ok();
}

}  // namespace
}  // namespace sio

using namespace sio;

extern "C" {

u32 sio_snapshot_bytes(void) {
    Image m{g_port, g_pads, g_card, g_sio_timing_active};
    SnapWriter size;
    fields(Put{size}, m, true);
    return (u32)size.size();
}

void sio_snapshot_write(u8* out) {
    if (!out) return;
    psx_device_catch_up(PSX_CLOCK_SIO);  // the byte timing as of the devices' time
    Image m{g_port, g_pads, g_card, g_sio_timing_active};
    SnapWriter w(out, SIO_SNAPSHOT_BYTES);
    fields(Put{w}, m, true);
}

int sio_snapshot_read(const u8* buf, u32 len) {
    SnapCheck check("sio");
    const bool known = len == SIO_SNAPSHOT_BYTES || len == SIO_SNAPSHOT_BYTES_V1;
    if (!buf || !check.require("the block length", len, known, "557 bytes (541 in the older layout)"))
        return check.refuse();
    const bool with_motors = len == SIO_SNAPSHOT_BYTES;
    // Fields the block does not hold keep their current values.
    Image m{g_port, g_pads, g_card, g_sio_timing_active};
    SnapReader r(buf, len);
    fields(Get{r}, m, with_motors);
    if (!check.consumed(r)) return check.refuse();
    if (m.pads.response_len > kPadAnswerBytes) {
        m.pads.state = 0;
        m.pads.response_len = m.pads.response_idx = m.pads.cmd = 0;
    }
    if (!valid(check, m)) return check.refuse();
    const u32 slot = m.port.selected_slot;
    m.pads.active_logical = slot <= 1 ? (i32)slot : -1;
    if (!with_motors) {
        for (auto& map : m.pads.motor_map) {
            std::memset(map, 0xFF, kMotorMapBytes);
            map[0] = 0x00;
            map[1] = 0x01;
        }
        std::memset(m.pads.motor_small, 0, 2);
        std::memset(m.pads.motor_large, 0, 2);
    }
    g_port = m.port;
    g_pads = m.pads;
    g_card = m.card;
    g_sio_timing_active = m.timing_active;
    set_byte_seq(m.port.irq_byte_seq);
    psx_device_restart(PSX_CLOCK_SIO);
    return 1;
}

void sio_snapshot_section_ends(u32 out[5]) {
    if (out) std::memcpy(out, kSectionEnds, sizeof kSectionEnds);
}

}  // extern "C"
