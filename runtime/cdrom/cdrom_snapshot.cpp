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

// The block's fields that are not the controller's members as they stand:
// times as distances from now, the slot's unread flag (derived from its
// position and size, so a reader ignores it), reserved bytes, the
// last-sector frame (host time: written as 0) and the speed globals.
struct Derived {
    i32 present_in = 0;
    i32 unread = 0;
    u8 reserved[kReservedA + kReservedB] = {};
    i32 last_frame = 0;
    i32 divisor = 0, game_divisor = 0, instant_rate = 0;
    i32 pending_in = 0;
};

// The block's fields in order, for the writer (St = const State) and the
// reader alike; each field at its member's width.
template <typename Io, typename St, typename Slot, typename D>
void block_fields(Io io, St& t, Slot& slot, D& d) {
    io(t.index_reg), io(t.stat_reg), io(t.request_reg), io(t.irq_enable), io(t.irq_flag);
    io(t.intc_latched), io(t.irq_generation), io(t.intc_latched_generation), io(d.present_in);
    io(t.param_fifo), io(t.param_count), io(t.response_fifo), io(t.response_read), io(t.response_count);
    io(slot.data), io(slot.pos), io(d.unread), io(slot.size);
    io(t.last_buf), io(t.last_lba), io(t.last_size), io(d.reserved), io(d.last_frame);
    io(t.last_mode), io(t.last_have_raw), io(t.last_raw_mode);
    io(t.last_xa_file), io(t.last_xa_channel), io(t.last_xa_submode), io(t.last_xa_coding);
    io(t.seek_min), io(t.seek_sec), io(t.seek_sect), io(t.setloc_lba), io(t.setloc_seek_far);
    io(t.reading), io(t.read_min), io(t.read_sec), io(t.read_sect), io(t.mode_reg), io(t.read_cmd);
    io(t.read_delay), io(t.filter_file), io(t.filter_channel), io(t.cd_muted);
    io(t.cdda_playing), io(t.cdda_track), io(t.cdda_lba), io(t.cdda_delay), io(t.cdda_data_end_pending);
    io(t.cdda_sectors_played), io(t.xa_hist_l), io(t.xa_hist_r);
    io(t.xa_file), io(t.xa_channel), io(t.xa_coding), io(t.xa_active);
    io(d.divisor), io(d.game_divisor), io(d.instant_rate);
    io(t.pending.cmd), io(t.pending.active), io(d.pending_in), io(t.pending.armed);
    io(t.queued.cmd), io(t.queued.params), io(t.queued.len), io(t.queued.active);
    io(t.pending_dataready), io(t.pending_dataready_stat);
}

void emit(SnapWriter& e) {
    const SectorSlot& s = g.slots[g.ring_read % kSlots];
    Derived d;
    d.present_in = (i32)distance_to(g.irq_present_due);
    d.unread = slot_unread(s) ? 1 : 0;
    d.divisor = g_disc_speed_divisor;
    d.game_divisor = g_game_divisor;
    d.instant_rate = g_instant_max_per_frame;
    d.pending_in = g.pending.active ? (i32)distance_to(g.pending.due) : 0;
    block_fields(SnapPut{e}, g, s, d);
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
    SectorSlot& s0 = t.slots[0];
    Derived d;
    block_fields(SnapGet{r}, t, s0, d);
    t.last_frame = d.last_frame;
    const i32 present_in = d.present_in, pending_in = d.pending_in, instant_rate = d.instant_rate;
    const i32 divisor = d.divisor, game_divisor = d.game_divisor;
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
