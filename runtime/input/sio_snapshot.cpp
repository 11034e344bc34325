// The serial port's block in the machine snapshot: registers, pad protocol,
// card protocol and both card contexts, pacing, the pending-interrupt
// description and the motors; 557 bytes, little-endian, no padding (an
// older 541-byte block lacks the motors). One field list serves the writer
// and the reader, so their order cannot drift apart.
#include <cstring>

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

// The two passes over the field list: a writer without a buffer only adds
// up the size; the reader stops taking bytes past the block's end and says
// so through ok().
struct Writer {
    u8* buf = nullptr;
    u32 off = 0;
    void bytes(const u8* p, u32 n) {
        if (buf) std::memcpy(buf + off, p, n);
        off += n;
    }
    void le(u32 v, u32 n) {
        const u8 b[4] = {(u8)v, (u8)(v >> 8), (u8)(v >> 16), (u8)(v >> 24)};
        bytes(b, n);
    }
    void u8_(u8& v) { le(v, 1); }
    void i8_as_i16(i8& v) { le((u16)(i16)v, 2); }
    void u16_(u16& v) { le(v, 2); }
    void u32_(u32& v) { le(v, 4); }
    void i32_(i32& v) { le((u32)v, 4); }
    void bytes(u8* p, u32 n) { bytes(static_cast<const u8*>(p), n); }
};

struct Reader {
    const u8* buf;
    u32 len;
    u32 off = 0;
    bool ok() const { return off <= len; }
    void bytes(u8* p, u32 n) {
        if (off + n <= len) std::memcpy(p, buf + off, n);
        off += n;
    }
    u32 le(u32 n) {
        u8 b[4] = {0, 0, 0, 0};
        bytes(b, n);
        return (u32)b[0] | (u32)b[1] << 8 | (u32)b[2] << 16 | (u32)b[3] << 24;
    }
    void u8_(u8& v) { v = (u8)le(1); }
    void i8_as_i16(i8& v) { v = (i8)(u8)le(2); }  // the request is the field's low byte
    void u16_(u16& v) { v = (u16)le(2); }
    void u32_(u32& v) { v = le(4); }
    void i32_(i32& v) { v = (i32)le(4); }
};

template <class Io>
void context_fields(Io& io, CardContext& c) {
    io.i32_(c.state);
    io.u8_(c.cmd);
    io.u16_(c.sector);
    io.u8_(c.msb);
    io.u8_(c.lsb);
    io.bytes(c.data, kFrameBytes);
    io.i32_(c.data_idx);
    io.u8_(c.checksum);
    io.u8_(c.flag);
}

template <class Io>
void fields(Io& io, Image& m, bool with_motors) {
    Port& p = m.port;
    Pads& d = m.pads;
    io.u8_(p.tx_data);
    io.u8_(p.rx_data);
    io.u16_(p.stat);
    io.u16_(p.mode);
    io.u16_(p.ctrl);
    io.u16_(p.baud);
    io.bytes(d.analog, 2);
    io.u8_(d.connected);
    io.i32_(d.state);
    io.u32_(p.selected_slot);
    io.bytes(d.response, kPadAnswerBytes);
    io.u8_(d.response_len);
    io.u8_(d.response_idx);
    io.u8_(d.cmd);
    io.bytes(d.in_config, 2);
    io.i8_as_i16(d.type_req[0]);
    io.i8_as_i16(d.type_req[1]);
    CardContext& a = m.card.active;
    io.i32_(a.state);
    io.u32_(m.card.slot);
    io.u8_(a.cmd);
    io.u16_(a.sector);
    io.u8_(a.msb);
    io.u8_(a.lsb);
    io.bytes(a.data, kFrameBytes);
    io.i32_(a.data_idx);
    io.u8_(a.checksum);
    io.u8_(a.flag);
    context_fields(io, m.card.slots[0]);
    context_fields(io, m.card.slots[1]);
    io.i32_(p.active_device);
    io.i32_(m.timing_active);
    io.i32_(p.shift_active);
    io.u8_(p.shift_byte);
    io.i32_(p.shift_remaining);
    io.i32_(p.tx_buffered);
    io.u8_(p.tx_buffer);
    io.i32_(p.shift_ack_irq_en);
    io.i32_(p.tx_buffer_ack_irq_en);
    io.i32_(p.pending_ack);
    io.i32_(p.ack_remaining);
    io.i32_(p.pending_ack_irq_en);
    io.i32_(p.bus_owner);
    io.i32_(p.bus_byte_index);
    io.i32_(p.irq_pending);
    io.i32_(p.irq_countdown);
    io.i32_(p.ack_visible_reads);
    io.u8_(p.irq_source);
    io.u8_(p.irq_slot);
    io.u8_(p.irq_delay);
    io.u8_(p.irq_mc_state);
    io.u32_(p.irq_byte_seq);
    if (!with_motors) return;
    io.bytes(&d.motor_map[0][0], 2 * kMotorMapBytes);
    io.bytes(d.motor_small, 2);
    io.bytes(d.motor_large, 2);
}

bool in(i32 v, i32 lo, i32 hi) { return v >= lo && v <= hi; }
bool flag(i32 v) { return v == 0 || v == 1; }

// A context the card machine can continue from: a known state, and a data
// index inside the frame wherever the state reads or writes at it.
bool context_ok(const CardContext& c) {
    if (!in(c.state, 0, kCardStateMax) || !in(c.data_idx, 0, kFrameBytes)) return false;
    const bool indexing = c.state == 10 || c.state == 14;
    return !indexing || c.data_idx < kFrameBytes;
}

// Every field that becomes a state, slot, index, count or delay.
bool image_ok(const Image& m) {
    const Port& p = m.port;
    const Pads& d = m.pads;
    return in(d.state, 0, 2) && p.selected_slot <= 1 && d.response_idx <= kPadAnswerBytes &&
           context_ok(m.card.active) && m.card.slot <= 1 && context_ok(m.card.slots[0]) &&
           context_ok(m.card.slots[1]) && in(p.active_device, kDevNone, kDevCard) &&
           flag(m.timing_active) && flag(p.shift_active) && in(p.shift_remaining, 0, kShiftCycles) &&
           flag(p.tx_buffered) && flag(p.pending_ack) && in(p.ack_remaining, 0, kSyncPadAckDelay) &&
           in(p.bus_owner, kOwnerNone, kOwnerOther) && p.bus_byte_index >= 0 && flag(p.irq_pending) &&
           p.irq_countdown >= 0 && in(p.ack_visible_reads, 0, kAckVisibleReads);
}

}  // namespace
}  // namespace sio

using namespace sio;

extern "C" {

u32 sio_snapshot_bytes(void) {
    Image m{g_port, g_pads, g_card, g_sio_timing_active};
    Writer w{};
    fields(w, m, true);
    return w.off;
}

void sio_snapshot_write(u8* out) {
    if (!out) return;
    Image m{g_port, g_pads, g_card, g_sio_timing_active};
    Writer w{};
    w.buf = out;
    fields(w, m, true);
}

int sio_snapshot_read(const u8* buf, u32 len) {
    if (!buf || (len != SIO_SNAPSHOT_BYTES && len != SIO_SNAPSHOT_BYTES_V1)) return 0;
    const bool with_motors = len == SIO_SNAPSHOT_BYTES;
    // Fields the block does not hold keep their current values.
    Image m{g_port, g_pads, g_card, g_sio_timing_active};
    Reader r{buf, len};
    fields(r, m, with_motors);
    if (!r.ok() || r.off != len) return 0;
    if (m.pads.response_len > kPadAnswerBytes) {
        m.pads.state = 0;
        m.pads.response_len = m.pads.response_idx = m.pads.cmd = 0;
    }
    if (!image_ok(m)) return 0;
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
    return 1;
}

void sio_snapshot_section_ends(u32 out[5]) {
    if (out) std::memcpy(out, kSectionEnds, sizeof kSectionEnds);
}

}  // extern "C"
