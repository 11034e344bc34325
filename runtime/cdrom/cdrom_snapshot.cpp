// The CD-ROM snapshot block: registers, the current sector slot, the last
// sector, the read, XA and CD audio state, the speed fields and the pending
// second response and queued command. Times are stored relative to now.
#include <cstring>

#include "runtime/cdrom/cdrom_internal_cpp.h"
#include "runtime/core/snap_pack_cpp.h"
#include "runtime/disc/disc_image.h"

namespace cdrom {
namespace {

constexpr u32 kReservedA = 12;
constexpr u32 kReservedB = 4;
constexpr int kMaxFifo = 16;

u32 distance_to(u64 due) { return due ? cycles_until(due) : 0; }

void emit(SnapWriter& e) {
    const SectorSlot& s = g.slots[g.ring_read % kSlots];
    e.put8(g.index_reg);
    e.put8(g.stat_reg);
    e.put8(g.request_reg);
    e.put8(g.irq_enable);
    e.put8(g.irq_flag);
    e.put_i32(g.intc_latched);
    e.put32(g.irq_generation);
    e.put32(g.intc_latched_generation);
    e.put32(distance_to(g.irq_present_due));
    e.put_bytes(g.param_fifo, 16);
    e.put_i32(g.param_count);
    e.put_bytes(g.response_fifo, 16);
    e.put_i32(g.response_read);
    e.put_i32(g.response_count);
    e.put_bytes(s.data, kSlotBytes);
    e.put_i32(s.pos);
    e.put_i32(slot_unread(s) ? 1 : 0);
    e.put_i32(s.size);
    e.put_bytes(g.last_buf, kSlotBytes);
    e.put_i32(g.last_lba);
    e.put_i32(g.last_size);
    e.put_zeros(kReservedA);
    e.put_zeros(kReservedB);
    e.put_i32(0);  // last-sector frame: host time, not machine state
    e.put8(g.last_mode);
    e.put8(g.last_have_raw);
    e.put8(g.last_raw_mode);
    e.put8(g.last_xa_file);
    e.put8(g.last_xa_channel);
    e.put8(g.last_xa_submode);
    e.put8(g.last_xa_coding);
    e.put8(g.seek_min);
    e.put8(g.seek_sec);
    e.put8(g.seek_sect);
    e.put_i32(g.setloc_lba);
    e.put_i32(g.setloc_seek_far);
    e.put_i32(g.reading);
    e.put_i32(g.read_min);
    e.put_i32(g.read_sec);
    e.put_i32(g.read_sect);
    e.put8(g.mode_reg);
    e.put8(g.read_cmd);
    e.put_i32(g.read_delay);
    e.put8(g.filter_file);
    e.put8(g.filter_channel);
    e.put8(g.cd_muted);
    e.put_i32(g.cdda_playing);
    e.put_i32(g.cdda_track);
    e.put_i32(g.cdda_lba);
    e.put_i32(g.cdda_delay);
    e.put_i32(g.cdda_data_end_pending);
    e.put64(g.cdda_sectors_played);
    e.put_i32(g.xa_hist_l[0]);
    e.put_i32(g.xa_hist_l[1]);
    e.put_i32(g.xa_hist_r[0]);
    e.put_i32(g.xa_hist_r[1]);
    e.put8(g.xa_file);
    e.put8(g.xa_channel);
    e.put8(g.xa_coding);
    e.put_i32(g.xa_active);
    e.put_i32(g_disc_speed_divisor);
    e.put_i32(g_game_divisor);
    e.put_i32(g_instant_max_per_frame);
    e.put8(g.pending.cmd);
    e.put_i32(g.pending.active);
    e.put32(g.pending.active ? distance_to(g.pending.due) : 0);
    e.put_i32(g.pending.armed);
    e.put8(g.queued.cmd);
    e.put_bytes(g.queued.params, 16);
    e.put_i32(g.queued.len);
    e.put_i32(g.queued.active);
    e.put8(g.pending_dataready);
    e.put8(g.pending_dataready_stat);
}

// The restored state before it is applied; static because of its size.
State s_tmp;

// The instant-speed budget is kept within 1..4096 sectors a frame.
constexpr i32 kMaxInstantRate = 4096;
// The largest value Setloc's BCD decoding gives (0xFF decodes to 165).
constexpr i32 kMaxBcd = 165;
// The largest read minute whose position the controller's 32-bit sector
// arithmetic holds (seconds and sectors at most kMaxBcd).
constexpr i32 kMaxReadMinute = (INT32_MAX - kMaxBcd * 75 - kMaxBcd) / 4500;

// Every stored field that becomes a size, index, position, delay or sample
// must be one the controller itself can hold.
bool state_valid(SnapCheck& c, const State& t, i32 present_in, i32 pending_in, i32 instant_rate) {
    const i32 seek_lba = msf_to_lba(t.seek_min, t.seek_sec, t.seek_sect);
    const i32 max_lba = msf_to_lba(kMaxReadMinute, kMaxBcd, kMaxBcd);
    // CD audio plays inside the disc in the drive, or one sector past a
    // track start that lies beyond it.
    i64 audio_end = PSX_CD_MAX_SECTORS;
    if (t.iso) {
        audio_end = iso_sector_count(t.iso);
        const int tracks = iso_track_count(t.iso);
        for (int n = 1; n <= tracks; ++n) {
            const i64 start = (i64)iso_track_start_lba(t.iso, n) + 1;
            if (start > audio_end) audio_end = start;
        }
    }
    const SnapField rows[] = {
        {"index_reg", t.index_reg, 0, 3},
        {"param_count", t.param_count, 0, kMaxFifo},
        {"response_count", t.response_count, 0, kMaxFifo},
        {"response_read", t.response_read, 0, t.response_count},
        {"queued.len", t.queued.len, 0, kMaxFifo},
        {"last_sector_size", t.last_size, 0, kSlotBytes},
        {"last_sector_lba", t.last_lba, -150, max_lba},
        {"seek_min", t.seek_min, 0, kMaxBcd},
        {"seek_sec", t.seek_sec, 0, kMaxBcd},
        {"seek_sect", t.seek_sect, 0, kMaxBcd},
        {"read_min", t.read_min, 0, kMaxReadMinute},
        {"read_sec", t.read_sec, 0, kMaxBcd},
        {"read_sect", t.read_sect, 0, kMaxBcd},
        {"read_delay", t.read_delay, 0, kFirstDelay1x},
        {"cdda_track", t.cdda_track, 0, 99},
        {"cdda_lba", t.cdda_lba, 0, audio_end},
        {"cdda_delay", t.cdda_delay, 0, kCddaPeriod},
        {"xa_hist_l[0]", t.xa_hist_l[0], INT16_MIN, INT16_MAX},
        {"xa_hist_l[1]", t.xa_hist_l[1], INT16_MIN, INT16_MAX},
        {"xa_hist_r[0]", t.xa_hist_r[0], INT16_MIN, INT16_MAX},
        {"xa_hist_r[1]", t.xa_hist_r[1], INT16_MIN, INT16_MAX},
        {"irq_present_in", present_in, 0, kPresentDelay},
        {"pending_in", pending_in, 0, kMaxCycleDistance},
        {"instant_max_per_frame", instant_rate, 1, kMaxInstantRate},
    };
    if (!c.fields(rows)) return false;
    // Setloc sets both the target and its LBA; start-up leaves the LBA at -1.
    return c.require("setloc_lba", t.setloc_lba, t.setloc_lba == -1 || t.setloc_lba == seek_lba,
                     "-1 or the LBA of the seek target");
}

}  // namespace
}  // namespace cdrom

using namespace cdrom;

extern "C" {

u32 cdrom_snapshot_bytes(void) {
    SnapWriter size_pass;
    emit(size_pass);
    return (u32)size_pass.size();
}

void cdrom_snapshot_write(u8* buf) {
    if (!buf) return;
    catch_up();
    SnapWriter e(buf, cdrom_snapshot_bytes());
    emit(e);
}

int cdrom_snapshot_read(const u8* buf, u32 len) {
    SnapCheck check("cdrom");
    if (!buf || !check.length(len, cdrom_snapshot_bytes())) return check.refuse();
    SnapReader r(buf, len);
    State& t = s_tmp;
    t = g;
    t.index_reg = r.get8();
    t.stat_reg = r.get8();
    t.request_reg = r.get8();
    t.irq_enable = r.get8();
    t.irq_flag = r.get8();
    t.intc_latched = r.get_i32();
    t.irq_generation = r.get32();
    t.intc_latched_generation = r.get32();
    const i32 present_in = r.get_i32();
    r.get_bytes(t.param_fifo, 16);
    t.param_count = r.get_i32();
    r.get_bytes(t.response_fifo, 16);
    t.response_read = r.get_i32();
    t.response_count = r.get_i32();
    SectorSlot& s0 = t.slots[0];
    r.get_bytes(s0.data, kSlotBytes);
    s0.pos = r.get_i32();
    r.skip(4);  // "has unread bytes": derived from pos and size
    s0.size = r.get_i32();
    r.get_bytes(t.last_buf, kSlotBytes);
    t.last_lba = r.get_i32();
    t.last_size = r.get_i32();
    r.skip(kReservedA + kReservedB);
    t.last_frame = r.get_i32();
    t.last_mode = r.get8();
    t.last_have_raw = r.get8();
    t.last_raw_mode = r.get8();
    t.last_xa_file = r.get8();
    t.last_xa_channel = r.get8();
    t.last_xa_submode = r.get8();
    t.last_xa_coding = r.get8();
    t.seek_min = r.get8();
    t.seek_sec = r.get8();
    t.seek_sect = r.get8();
    t.setloc_lba = r.get_i32();
    t.setloc_seek_far = r.get_i32();
    t.reading = r.get_i32();
    t.read_min = r.get_i32();
    t.read_sec = r.get_i32();
    t.read_sect = r.get_i32();
    t.mode_reg = r.get8();
    t.read_cmd = r.get8();
    t.read_delay = r.get_i32();
    t.filter_file = r.get8();
    t.filter_channel = r.get8();
    t.cd_muted = r.get8();
    t.cdda_playing = r.get_i32();
    t.cdda_track = r.get_i32();
    t.cdda_lba = r.get_i32();
    t.cdda_delay = r.get_i32();
    t.cdda_data_end_pending = r.get_i32();
    t.cdda_sectors_played = r.get64();
    t.xa_hist_l[0] = r.get_i32();
    t.xa_hist_l[1] = r.get_i32();
    t.xa_hist_r[0] = r.get_i32();
    t.xa_hist_r[1] = r.get_i32();
    t.xa_file = r.get8();
    t.xa_channel = r.get8();
    t.xa_coding = r.get8();
    t.xa_active = r.get_i32();
    const i32 divisor = r.get_i32();
    const i32 game_divisor = r.get_i32();
    const i32 instant_rate = r.get_i32();
    t.pending.cmd = r.get8();
    t.pending.active = r.get_i32();
    const i32 pending_in = r.get_i32();
    t.pending.armed = r.get_i32();
    t.queued.cmd = r.get8();
    r.get_bytes(t.queued.params, 16);
    t.queued.len = r.get_i32();
    t.queued.active = r.get_i32();
    t.pending_dataready = r.get8();
    t.pending_dataready_stat = r.get8();
    if (!check.consumed(r) || !state_valid(check, t, present_in, pending_in, instant_rate)) return check.refuse();

    t.setloc_pending = 0;
    for (int i = 1; i < kSlots; ++i) t.slots[i].size = t.slots[i].pos = 0;
    t.ring_read = t.ring_write = 0;
    t.pending_dataready_slot = 0;
    t.pending_present_due = 0;
    if (s0.size < 0 || s0.size > kSlotBytes) s0.size = s0.pos = 0;
    if (s0.pos < 0 || s0.pos > s0.size) s0.pos = 0;
    const u64 t_now = now();
    t.irq_present_due = present_in > 0 ? t_now + (u64)present_in : 0;
    t.pending.due = t.pending.active ? t_now + (u64)pending_in : 0;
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
    psx_device_restart(PSX_CLOCK_CDROM);
    return 1;
}

void cdrom_resync_deadlines_after_restore(void) {
    catch_up();
    if (!g.reading)
        s_cd_timing_next_due = 0;
    else if (g.read_delay > 0)
        s_cd_timing_next_due = now() + (u64)g.read_delay;
    g.lid = Lid{};
    g.lid_irq_pending = 0;
}

}  // extern "C"
