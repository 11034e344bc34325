// The CD-ROM snapshot block: registers, the current sector slot, the last
// sector, the read, XA and CD audio state, the speed fields and the pending
// second response and queued command. Times are stored relative to now.
#include <cstring>

#include "runtime/cdrom/cdrom_internal_cpp.h"
#include "runtime/cdrom/snap_emitter_cpp.h"

namespace cdrom {
namespace {

constexpr u32 kReservedA = 12;
constexpr u32 kReservedB = 4;
constexpr int kMaxFifo = 16;

u32 distance_to(u64 due) { return due ? cycles_until(due) : 0; }

void emit(SnapEmitter& e) {
    const SectorSlot& s = g.slots[g.ring_read % kSlots];
    e.u8_(g.index_reg);
    e.u8_(g.stat_reg);
    e.u8_(g.request_reg);
    e.u8_(g.irq_enable);
    e.u8_(g.irq_flag);
    e.i32_(g.intc_latched);
    e.u32_(g.irq_generation);
    e.u32_(g.intc_latched_generation);
    e.u32_(distance_to(g.irq_present_due));
    e.bytes(g.param_fifo, 16);
    e.i32_(g.param_count);
    e.bytes(g.response_fifo, 16);
    e.i32_(g.response_read);
    e.i32_(g.response_count);
    e.bytes(s.data, kSlotBytes);
    e.i32_(s.pos);
    e.i32_(slot_unread(s) ? 1 : 0);
    e.i32_(s.size);
    e.bytes(g.last_buf, kSlotBytes);
    e.i32_(g.last_lba);
    e.i32_(g.last_size);
    e.zeros(kReservedA);
    e.zeros(kReservedB);
    e.i32_(0);  // last-sector frame: host time, not machine state
    e.u8_(g.last_mode);
    e.u8_(g.last_have_raw);
    e.u8_(g.last_raw_mode);
    e.u8_(g.last_xa_file);
    e.u8_(g.last_xa_channel);
    e.u8_(g.last_xa_submode);
    e.u8_(g.last_xa_coding);
    e.u8_(g.seek_min);
    e.u8_(g.seek_sec);
    e.u8_(g.seek_sect);
    e.i32_(g.setloc_lba);
    e.i32_(g.setloc_seek_far);
    e.i32_(g.reading);
    e.i32_(g.read_min);
    e.i32_(g.read_sec);
    e.i32_(g.read_sect);
    e.u8_(g.mode_reg);
    e.u8_(g.read_cmd);
    e.i32_(g.read_delay);
    e.u8_(g.filter_file);
    e.u8_(g.filter_channel);
    e.u8_(g.cd_muted);
    e.i32_(g.cdda_playing);
    e.i32_(g.cdda_track);
    e.i32_(g.cdda_lba);
    e.i32_(g.cdda_delay);
    e.i32_(g.cdda_data_end_pending);
    e.u64_(g.cdda_sectors_played);
    e.i32_(g.xa_hist_l[0]);
    e.i32_(g.xa_hist_l[1]);
    e.i32_(g.xa_hist_r[0]);
    e.i32_(g.xa_hist_r[1]);
    e.u8_(g.xa_file);
    e.u8_(g.xa_channel);
    e.u8_(g.xa_coding);
    e.i32_(g.xa_active);
    e.i32_(g_disc_speed_divisor);
    e.i32_(g_game_divisor);
    e.i32_(g_instant_max_per_frame);
    e.u8_(g.pending.cmd);
    e.i32_(g.pending.active);
    e.u32_(g.pending.active ? distance_to(g.pending.due) : 0);
    e.i32_(g.pending.armed);
    e.u8_(g.queued.cmd);
    e.bytes(g.queued.params, 16);
    e.i32_(g.queued.len);
    e.i32_(g.queued.active);
    e.u8_(g.pending_dataready);
    e.u8_(g.pending_dataready_stat);
}

// The restored state before it is applied; static because of its size.
State s_tmp;

}  // namespace
}  // namespace cdrom

using namespace cdrom;

extern "C" {

u32 cdrom_snapshot_bytes(void) {
    SnapEmitter e;
    emit(e);
    return e.off;
}

void cdrom_snapshot_write(u8* buf) {
    if (!buf) return;
    SnapEmitter e;
    e.buf = buf;
    e.cap = cdrom_snapshot_bytes();
    emit(e);
}

int cdrom_snapshot_read(const u8* buf, u32 len) {
    if (!buf || len != cdrom_snapshot_bytes()) return 0;
    SnapReader r(buf, len);
    State& t = s_tmp;
    t = g;
    t.index_reg = r.u8_();
    t.stat_reg = r.u8_();
    t.request_reg = r.u8_();
    t.irq_enable = r.u8_();
    t.irq_flag = r.u8_();
    t.intc_latched = r.i32_();
    t.irq_generation = r.u32_();
    t.intc_latched_generation = r.u32_();
    const i32 present_in = r.i32_();
    r.bytes(t.param_fifo, 16);
    t.param_count = r.i32_();
    r.bytes(t.response_fifo, 16);
    t.response_read = r.i32_();
    t.response_count = r.i32_();
    SectorSlot& s0 = t.slots[0];
    r.bytes(s0.data, kSlotBytes);
    s0.pos = r.i32_();
    r.skip(4);  // "has unread bytes": derived from pos and size
    s0.size = r.i32_();
    r.bytes(t.last_buf, kSlotBytes);
    t.last_lba = r.i32_();
    t.last_size = r.i32_();
    r.skip(kReservedA + kReservedB);
    t.last_frame = r.i32_();
    t.last_mode = r.u8_();
    t.last_have_raw = r.u8_();
    t.last_raw_mode = r.u8_();
    t.last_xa_file = r.u8_();
    t.last_xa_channel = r.u8_();
    t.last_xa_submode = r.u8_();
    t.last_xa_coding = r.u8_();
    t.seek_min = r.u8_();
    t.seek_sec = r.u8_();
    t.seek_sect = r.u8_();
    t.setloc_lba = r.i32_();
    t.setloc_seek_far = r.i32_();
    t.reading = r.i32_();
    t.read_min = r.i32_();
    t.read_sec = r.i32_();
    t.read_sect = r.i32_();
    t.mode_reg = r.u8_();
    t.read_cmd = r.u8_();
    t.read_delay = r.i32_();
    t.filter_file = r.u8_();
    t.filter_channel = r.u8_();
    t.cd_muted = r.u8_();
    t.cdda_playing = r.i32_();
    t.cdda_track = r.i32_();
    t.cdda_lba = r.i32_();
    t.cdda_delay = r.i32_();
    t.cdda_data_end_pending = r.i32_();
    t.cdda_sectors_played = r.u64_();
    t.xa_hist_l[0] = r.i32_();
    t.xa_hist_l[1] = r.i32_();
    t.xa_hist_r[0] = r.i32_();
    t.xa_hist_r[1] = r.i32_();
    t.xa_file = r.u8_();
    t.xa_channel = r.u8_();
    t.xa_coding = r.u8_();
    t.xa_active = r.i32_();
    const i32 divisor = r.i32_();
    const i32 game_divisor = r.i32_();
    const i32 instant_rate = r.i32_();
    t.pending.cmd = r.u8_();
    t.pending.active = r.i32_();
    const i32 pending_in = r.i32_();
    t.pending.armed = r.i32_();
    t.queued.cmd = r.u8_();
    r.bytes(t.queued.params, 16);
    t.queued.len = r.i32_();
    t.queued.active = r.i32_();
    t.pending_dataready = r.u8_();
    t.pending_dataready_stat = r.u8_();
    if (!r.ok() || r.off != len) return 0;

    // Counts and indices that address buffers must lie inside them.
    auto in = [](i32 v, i32 lo, i32 hi) { return v >= lo && v <= hi; };
    if (t.index_reg > 3 || !in(t.param_count, 0, kMaxFifo) || !in(t.response_count, 0, kMaxFifo) ||
        !in(t.response_read, 0, kMaxFifo) || !in(t.queued.len, 0, kMaxFifo) || !in(t.last_size, 0, kSlotBytes) ||
        !in(instant_rate, 1, 4096))
        return 0;

    t.setloc_pending = 0;
    for (int i = 1; i < kSlots; ++i) t.slots[i].size = t.slots[i].pos = 0;
    t.ring_read = t.ring_write = 0;
    t.pending_dataready_slot = 0;
    t.pending_present_due = 0;
    if (s0.size < 0 || s0.size > kSlotBytes) s0.size = s0.pos = 0;
    if (s0.pos < 0 || s0.pos > s0.size) s0.pos = 0;
    const u64 t_now = now();
    t.irq_present_due = present_in > 0 ? t_now + (u64)present_in : 0;
    t.pending.due = t.pending.active ? t_now + (u64)(pending_in > 0 ? pending_in : 0) : 0;
    t.lid = Lid{};
    t.lid_irq_pending = 0;
    if (t.iso && (t.stat_reg & 0x10) && (t.stat_reg & 0x01)) {
        t.lid.is_open = 1;
        t.lid.close_due = t_now + kLidOpenCycles;
        t.lid.shell_latch = 1;
    } else if (t.stat_reg & 0x10) {
        t.lid.shell_latch = 1;
    }

    g = t;
    g_disc_speed_divisor = divisor;
    g_game_divisor = game_divisor;
    g_instant_max_per_frame = instant_rate;
    if (!g.reading)
        s_cd_timing_next_due = 0;
    else if (g.read_delay > 0)
        s_cd_timing_next_due = t_now + (u64)g.read_delay;
    return 1;
}

void cdrom_resync_deadlines_after_restore(void) {
    if (!g.reading)
        s_cd_timing_next_due = 0;
    else if (g.read_delay > 0)
        s_cd_timing_next_due = now() + (u64)g.read_delay;
    g.lid = Lid{};
    g.lid_irq_pending = 0;
}

}  // extern "C"
