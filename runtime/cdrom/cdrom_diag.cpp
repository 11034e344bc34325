// CD-ROM diagnostics: the event trace, command and sector histories, the
// data-sector timing records and statistics, load bursts, the debug snapshot
// and the netplay bisect log. The rings are allocated on first use.
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/cdrom/cdrom_internal_cpp.h"
#include "runtime/disc/disc_image.h"
#include "runtime/core/diag_ring_cpp.h"
#include "runtime/core/env_switch.h"
#include "runtime/core/json_writer_cpp.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/netplay_hooks.h"
#include "runtime/core/run_state.h"

namespace cdrom {

// Events, commands, sectors, sector timings and load bursts are written into rings here and read
// back through the extern functions. When a ring has no slot to give, the entry is skipped. A
// timing record follows one sector: timing_open creates it and returns a sequence number, by which
// timing_flag, timing_armed and timing_exposed fill it in later, and cdrom_timing_stats_json sums
// the records up. The entries copy their values from g, and trace and the snapshot call catch_up
// first so that the countdowns fit the current time.
u64 s_dataready_fires = 0;
// The cycle at which the next sector is expected; timing_note_read_start sets it to the start of
// the read plus its first delay.
u64 s_cd_timing_next_due = 0;
// A value of ~0 means no record. timing_open returns the same value when it gets no slot, and
// present tests for it.
u64 s_last_int1_timing_seq = ~0ull;
u64 s_pended_timing_seq = ~0ull;
// Starts as true so that present times nothing until a data sector's interrupt is outstanding.
bool s_last_int1_exposed = true;

namespace {

// Sectors up to 30 frames apart belong to one burst: after a sector in frame 100, one in frame 130
// extends the burst and one in frame 131 opens a new one.
constexpr u32 kBurstGapFrames = 30;
// The length of one sector at single speed: 33868800 cycles a second divided by 75 sectors.
constexpr u64 kLateOver1x = 451584;

psx::DiagRing<CdromTraceEvent, CDROM_TRACE_ENTRIES> s_trace;
psx::DiagRing<CdromCommandRecord, CDROM_COMMAND_HISTORY_ENTRIES> s_cmd_hist;
psx::DiagRing<CdromSectorRecord, CDROM_SECTOR_HISTORY_ENTRIES> s_sec_hist;
psx::DiagRing<CdromTimingRecord, CDROM_TIMING_ENTRIES> s_timing;
// Resetting moves this mark and leaves the records in the ring, so they can still be fetched by
// number.
u64 s_cd_timing_reset_seq = 0;  // the statistics start at this record
u64 s_cd_timing_stream_starts = 0;
u64 s_cd_timing_reset_cycle = 0;
// Indexed by the first argument of probe_count in the order of kProbes: 1 is Pause, 2 a seek, 3
// MotorOn and 4 Stop.
u64 s_probe_count[5];
u64 s_probe_cycles[5];
psx::DiagRing<CdromBurst, CDROM_BURST_ENTRIES> s_bursts;
// -1 means the environment switch has not been looked up yet.
int s_bisect_env = -1;

// Uses the monotonic clock so that setting the system time cannot distort the length of a burst.
u64 monotonic_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (u64)ts.tv_sec * 1000u + (u64)ts.tv_nsec / 1000000u;
}

// The ring reuses its slots, so the stored number is compared with the wanted one. A late update
// to a record already overwritten is dropped instead of landing in a newer one.
CdromTimingRecord* timing_slot(u64 seq) {
    CdromTimingRecord* r = s_timing.at(seq);
    return r && r->seq == seq ? r : nullptr;
}

// 0 means either that no second response waits or that its time has passed; the pending_active
// field beside it tells the two apart.
u32 pending_in() { return g.pending.active ? cycles_until(g.pending.due) : 0; }

void hex_list(char* out, size_t cap, const u8* b, int n) {
    if (n <= 0) {
        std::snprintf(out, cap, "-");
        return;
    }
    size_t o = 0;
    out[0] = 0;
    // An item takes at most three characters and the terminator one, so the test stops before the
    // buffer is full. Sixteen bytes need 47 characters and fit the 64 that bisect_log provides.
    for (int i = 0; i < n && o + 4 < cap; ++i) o += (size_t)std::snprintf(out + o, cap - o, i ? ",%02x" : "%02x", b[i]);
}

}  // namespace

u32 diag_frame() { return (u32)s_frame_count; }

void trace(u8 kind, u32 value, u32 arg, u8 extra) {
    auto [slot, seq] = s_trace.record();
    if (!slot) return;
    catch_up();  // the entry's read delay as of the devices' time
    CdromTraceEvent& e = *slot;
    // The modulo keeps the slot index within the ring, whatever ring_read holds.
    const SectorSlot& s = g.slots[g.ring_read % kSlots];
    e.seq = seq;
    e.arg = arg;
    e.value = value;
    e.func = g_debug_current_func_addr;
    e.store_pc = g_debug_last_store_pc;
    e.frame = (i32)diag_frame();
    e.i_stat = i_stat;
    e.kind = kind;
    e.extra = extra;
    e.index_reg = g.index_reg;
    e.stat_reg = g.stat_reg;
    e.irq_enable = g.irq_enable;
    e.irq_flag = g.irq_flag;
    e.param_count = (u8)g.param_count;
    e.response_read = (u8)g.response_read;
    e.response_count = (u8)g.response_count;
    e.data_available = slot_unread(s) ? 1 : 0;
    e.request_reg = g.request_reg;
    e.mode_reg = g.mode_reg;
    e.pending_cmd = g.pending.cmd;
    e.pending_active = (u8)g.pending.active;
    e.reading = (u8)g.reading;
    e.read_cmd = g.read_cmd;
    e.slot_pos = s.pos;
    e.slot_size = s.size;
    e.pending_in = pending_in();
    // An overdue read can have a negative delay, which appears here as a very large unsigned
    // number.
    e.read_delay = (u32)g.read_delay;
}

// A command that had to wait appears twice: with kind Q when the guest wrote it and with kind C
// after it ran. Parameters beyond the count stay zero from the memset.
void command_record(u8 kind, u8 op, const u8* params, int n) {
    auto [slot, seq] = s_cmd_hist.record();
    if (!slot) return;
    CdromCommandRecord& r = *slot;
    std::memset(&r, 0, sizeof r);
    r.seq = seq;
    r.cycle = now();
    r.frame = (i32)diag_frame();
    r.func = g_debug_current_func_addr;
    r.store_pc = g_debug_last_store_pc;
    r.i_stat = i_stat;
    r.kind = kind;
    r.opcode = op;
    r.param_count = (u8)(n > 16 ? 16 : n);
    std::memcpy(r.params, params, r.param_count);
    r.stat_reg = g.stat_reg;
    r.request_reg = g.request_reg;
    r.irq_enable = g.irq_enable;
    r.irq_flag = g.irq_flag;
    r.mode_reg = g.mode_reg;
    r.seek_min = g.seek_min;
    r.seek_sec = g.seek_sec;
    r.seek_sect = g.seek_sect;
    r.read_min = (u8)g.read_min;
    r.read_sec = (u8)g.read_sec;
    r.read_sect = (u8)g.read_sect;
    r.read_cmd = g.read_cmd;
    r.reading = g.reading ? 1 : 0;
    r.pending_cmd = g.pending.cmd;
    r.pending_active = g.pending.active ? 1 : 0;
    r.queued_cmd = g.queued.cmd;
    r.queued_active = g.queued.active ? 1 : 0;
}

void sector_record(i32 lba, u32 length, bool delivered, bool xa_decoded, const u8* preview) {
    auto [slot, seq] = s_sec_hist.record();
    if (!slot) return;
    CdromSectorRecord& r = *slot;
    r.seq = seq;
    r.lba = (u32)lba;
    // A sector that was not delivered is entered with kUserBytes, whatever length was passed in.
    r.length = delivered ? length : kUserBytes;
    r.frame = diag_frame();
    r.mode_reg = g.mode_reg;
    r.have_raw = g.last_have_raw;
    r.raw_mode = g.last_raw_mode;
    // The subheader comes from the last-sector fields of g, so the caller must have updated them
    // for this sector before the call.
    r.xa_sub[0] = g.last_xa_file;
    r.xa_sub[1] = g.last_xa_channel;
    r.xa_sub[2] = g.last_xa_submode;
    r.xa_sub[3] = g.last_xa_coding;
    r.delivered = delivered ? 1 : 0;
    r.xa_decoded = xa_decoded ? 1 : 0;
    r.not_delivered = delivered ? 0 : 1;
    r.preview_len = 128;
    // Copies a fixed 128 bytes, so preview must point to at least that many.
    std::memcpy(r.preview, preview, 128);
}

// Clears the three histories and forgets the records in progress, so that an interrupt after the
// reset cannot mark a sector read before it. The timing ring and its sums are left to
// cdrom_timing_reset.
void diag_reset_on_init() {
    cdrom_debug_clear_trace();
    cdrom_debug_clear_command_history();
    cdrom_debug_clear_sector_history();
    s_cd_timing_next_due = 0;
    s_last_int1_timing_seq = ~0ull;
    s_pended_timing_seq = ~0ull;
    s_last_int1_exposed = true;
}

// Opens the record of one sector with the planned and the actual cycle. The other times are zero
// and count only when their flag is set.
u64 timing_open(u64 scheduled, i32 lba) {
    auto [slot, seq] = s_timing.record();
    if (!slot) return ~0ull;
    CdromTimingRecord& r = *slot;
    std::memset(&r, 0, sizeof r);
    r.seq = seq;
    r.scheduled_cycle = scheduled;
    r.read_cycle = now();
    r.frame = (i32)diag_frame();
    r.lba = lba;
    return seq;
}

void timing_flag(u64 seq, u8 flags) {
    if (CdromTimingRecord* r = timing_slot(seq)) r->flags |= flags;
}

void timing_armed(u64 seq) {
    if (CdromTimingRecord* r = timing_slot(seq)) {
        // Marks armed_cycle as valid; the statistics skip the delay of a record without this flag.
        r->flags |= 0x10;
        r->armed_cycle = now();
    }
}

// present calls this when it first requests the sector's interrupt, so the record holds the full
// wait since the read.
void timing_exposed(u64 seq) {
    if (CdromTimingRecord* r = timing_slot(seq)) {
        r->flags |= 0x20;
        r->exposed_cycle = now();
    }
}

void timing_note_read_start(u32 first_delay) {
    s_cd_timing_next_due = now() + first_delay;
    ++s_cd_timing_stream_starts;
}

// The index must be 0 to 4. The delay is added when it is scheduled, so it counts even if a later
// command cancels the response.
void probe_count(int which, u32 delay) {
    ++s_probe_count[which];
    s_probe_cycles[which] += delay;
}

void burst_note_sector() {
    const u32 frame = diag_frame();
    const u64 ms = monotonic_ms();
    // A sector close enough to the last one extends the newest burst in place. Rate and divisor
    // are overwritten as well, so a burst shows those of its latest sector.
    if (CdromBurst* last = s_bursts.newest()) {
        CdromBurst& b = *last;
        if (b.last_frame + kBurstGapFrames >= frame) {
            b.last_frame = frame;
            b.last_ms = ms;
            b.sectors += 1;
            b.sectors_per_frame = (u32)burst_rate_in_force();
            b.divisor = burst_divisor_in_force();
            return;
        }
    }
    CdromBurst* slot = s_bursts.record().entry;
    if (!slot) return;
    CdromBurst& b = *slot;
    std::memset(&b, 0, sizeof b);
    b.first_frame = b.last_frame = frame;
    b.start_ms = b.last_ms = ms;
    b.sectors = 1;
    b.sectors_per_frame = (u32)burst_rate_in_force();
    b.divisor = burst_divisor_in_force();
}

void bisect_log(const char* tag, u8 op, const u8* params, int n) {
    // Leaves before any formatting, so commands cost almost nothing when the log is off.
    if (!g_psx_netplay_hooks->psx_netplay_cd_bisect_active()) return;
    char ps[64], rs[64];
    // params may be null when n is 0, as for a second response: hex_list then writes a dash and
    // the track lookup below is not entered.
    hex_list(ps, sizeof ps, params, n > 16 ? 16 : n);
    // The response is read from the FIFO, so the call has to come after the command has stored its
    // answer.
    hex_list(rs, sizeof rs, g.response_fifo, g.response_count > 16 ? 16 : g.response_count);
    int tracks = 0, td = -1;
    if (op == 0x13) tracks = g.iso ? iso_track_count(g.iso) : 0;
    // Picks the sector the same way as cmd_gettd, but logs it without the 150 added; -1 stands for
    // a command that asked for no track.
    if (op == 0x14 && n >= 1 && g.iso) {
        const u32 t = from_bcd(params[0]);
        td = (t == 0 || params[0] == 0xAA) ? (int)iso_sector_count(g.iso) : (int)iso_track_start_lba(g.iso, (int)t);
    }
    std::fprintf(stderr,
                 "quorvane: rb cd-cmd %s sim=%u cyc=%llu csv=%u cmd=%02x n=%d params=%s stat=%02x rn=%d resp=%s "
                 "irq_f=%02x mode=%02x reading=%d pend=%d/%d pend_cmd=%02x seek=%02d:%02d:%02d lba=%d "
                 "rMSF=%02d:%02d:%02d tracks=%d td_lba=%d resim=%d\n",
                 tag, g_psx_netplay_hooks->psx_netplay_sim_tick(), (unsigned long long)now(), interrupts_get_cycles_since_vblank(), op,
                 n > 16 ? 16 : n, ps, g.stat_reg, g.response_count > 16 ? 16 : g.response_count, rs, g.irq_flag,
                 g.mode_reg, g.reading ? 1 : 0, g.pending.active ? 1 : 0, (int)pending_in(),
                 g.pending.active ? g.pending.cmd : 0, g.seek_min, g.seek_sec, g.seek_sect, seek_target_lba(),
                 g.read_min, g.read_sec, g.read_sect, tracks, td, g_psx_netplay_hooks->psx_netplay_is_resimulating());
    std::fflush(stderr);
}

void bisect_read_arm(u32 first_delay) {
    // The switch is read on the first call and then kept, so changing the environment later has no
    // effect.
    if (s_bisect_env < 0) {
        s_bisect_env = psx_env_on(ENV_PSX_RB_CD_BISECT);
    }
    if (!s_bisect_env) return;
    std::fprintf(stderr,
                 "quorvane: rb cd-bisect ReadN-arm cyc=%llu csv=%u rd0=%d mode=%02x div=%d cmd=%02x lba=%d "
                 "seek=%02d:%02d:%02d irq_f=%02x present_d=%d\n",
                 (unsigned long long)now(), interrupts_get_cycles_since_vblank(), (int)first_delay, g.mode_reg,
                 g_disc_speed_divisor, g.read_cmd, read_position_lba(), g.read_min, g.read_sec, g.read_sect,
                 g.irq_flag, (int)(g.irq_present_due ? cycles_until(g.irq_present_due) : 0));
}

}  // namespace cdrom

using namespace cdrom;

extern "C" {

// Hands out the live ring, not a copy: entries can be overwritten as recording goes on. The
// returned total lets a reader tell how much has been added since its last call.
u64 cdrom_debug_get_trace(const CdromTraceEvent** out) {
    if (out) *out = s_trace.data();
    return s_trace.total();
}
u64 cdrom_debug_get_command_history(const CdromCommandRecord** out) {
    if (out) *out = s_cmd_hist.data();
    return s_cmd_hist.total();
}
u64 cdrom_debug_get_sector_history(const CdromSectorRecord** out) {
    if (out) *out = s_sec_hist.data();
    return s_sec_hist.total();
}
void cdrom_debug_clear_trace(void) { s_trace.clear(); }
void cdrom_debug_clear_command_history(void) { s_cmd_hist.clear(); }
void cdrom_debug_clear_sector_history(void) { s_sec_hist.clear(); }

void cdrom_debug_snapshot(CdromDebugSnapshot* out) {
    if (!out) return;
    // Without this the read delay and the other countdowns would describe the moment of the
    // device's last step instead of now.
    catch_up();
    std::memset(out, 0, sizeof *out);
    const SectorSlot& s = g.slots[g.ring_read % kSlots];
    out->trace_seq = s_trace.total();
    out->index_reg = g.index_reg;
    out->stat_reg = g.stat_reg;
    out->request_reg = g.request_reg;
    out->irq_enable = g.irq_enable;
    out->irq_flag = g.irq_flag;
    out->mode_reg = g.mode_reg;
    out->seek_min = g.seek_min;
    out->seek_sec = g.seek_sec;
    out->seek_sect = g.seek_sect;
    out->pending_cmd = g.pending.cmd;
    out->queued_cmd = g.queued.cmd;
    out->queued_active = (u8)g.queued.active;
    out->queued_param_count = (u8)g.queued.len;
    out->has_disc = has_disc();
    out->param_count = g.param_count;
    out->response_read = g.response_read;
    out->response_count = g.response_count;
    out->sector_read_pos = s.pos;
    out->sector_available = slot_unread(s) ? 1 : 0;
    out->sector_size = s.size;
    out->reading = g.reading;
    out->read_min = g.read_min;
    out->read_sec = g.read_sec;
    out->read_sect = g.read_sect;
    out->read_cmd = g.read_cmd;
    out->filter_file = g.filter_file;
    out->filter_channel = g.filter_channel;
    out->muted = g.cd_muted;
    out->read_delay = g.read_delay;
    // 0 covers both no presentation time and one that has passed.
    out->irq_present_in = (i32)(g.irq_present_due ? cycles_until(g.irq_present_due) : 0);
    out->pending_active = g.pending.active;
    out->pending_in = (i32)pending_in();
    out->pending_phase = g.pending.armed;
    out->disc_speed_divisor = g_disc_speed_divisor;
    out->i_stat = i_stat;
    out->last_sector_lba = g.last_lba;
    out->last_sector_size = g.last_size;
    out->last_sector_frame = g.last_frame;
    out->last_sector_mode = g.last_mode;
    out->last_sector_have_raw = g.last_have_raw;
    out->int1_pended = g.int1_pended;
    out->int1_lost = g.int1_lost;
    out->ring_starved = g.slot_starved;
    out->ring_dropped = g.slot_dropped;
    out->accel_consumer_waits = g.accel_waits;
    out->accel_consumer_wait_cycles = g.accel_wait_cycles;
    out->int1_pending_now = g.pending_dataready;
}

u32 cdrom_debug_copy_last_sector(u32 pos, u32 len, u8* dst, CdromLastSectorInfo* info) {
    // The information is filled in even when no bytes can be copied, so a caller may pass a null
    // dst to get it alone.
    if (info) {
        const SectorSlot& s = g.slots[g.ring_read % kSlots];
        std::memset(info, 0, sizeof *info);
        info->data_available = slot_unread(s) ? 1 : 0;
        info->slot_pos = s.pos;
        info->slot_size = s.size;
        info->lba = g.last_lba;
        info->size = g.last_size;
        info->frame = g.last_frame;
        info->mode = g.last_mode;
        info->have_raw = g.last_have_raw;
    }
    // Ruling out a pos at or past the end keeps the subtraction below from wrapping. With 2048
    // bytes stored, pos 2000 and len 100, the copy is 48 bytes long.
    if (!dst || g.last_size <= 0 || pos >= (u32)g.last_size) return 0;
    u32 n = (u32)g.last_size - pos;
    if (len < n) n = len;
    std::memcpy(dst, g.last_buf + pos, n);
    return n;
}

u64 cdrom_get_dataready_fires(void) { return s_dataready_fires; }

int cdrom_get_bursts(CdromBurst* out, int count) {
    if (!out || count < 1) return 0;
    int n = 0;
    // Ends at the requested count or at the oldest burst still held, whichever comes first, and
    // returns how many were copied.
    while (n < count && s_bursts.newest((u64)n)) {
        out[n] = *s_bursts.newest((u64)n);  // newest first
        ++n;
    }
    return n;
}

u64 cdrom_get_burst_total(void) { return s_bursts.total(); }

// XA streaming does not count as loading. Between reads the load lasts for kBurstGapFrames after
// the last sector, so short pauses do not make the answer flicker.
int cdrom_load_in_progress(void) {
    if (g.xa_active) return 0;
    if (g.reading) return 1;
    const CdromBurst* last = s_bursts.newest();
    if (!last) return 0;
    const CdromBurst& b = *last;
    return b.last_frame + kBurstGapFrames >= diag_frame() ? 1 : 0;
}

void cdrom_timing_reset(void) {
    // Statistics start at the number the next record will get; older records stay but are no
    // longer counted.
    s_cd_timing_reset_seq = s_timing.total();
    s_cd_timing_stream_starts = 0;
    s_cd_timing_reset_cycle = now();
    std::memset(s_probe_count, 0, sizeof s_probe_count);
    std::memset(s_probe_cycles, 0, sizeof s_probe_cycles);
}

u64 cdrom_timing_total(void) { return s_timing.total(); }

// Returns 0 when the record has been overwritten or was not made yet, and leaves out untouched.
int cdrom_timing_record(u64 seq, CdromTimingRecord* out) {
    if (!out) return 0;
    const CdromTimingRecord* r = timing_slot(seq);
    if (!r) return 0;
    *out = *r;
    return 1;
}

// Walks the timing records since the reset, sums them into counters and writes these as JSON
// members. Returns the length the writer reports, or 0 without a buffer.
int cdrom_timing_stats_json(char* buf, int size) {
    if (!buf || size < 1) return 0;
    const u64 total = s_timing.total();
    const u64 records = total - s_cd_timing_reset_seq;
    u64 data = 0, exact = 0, early = 0, late = 0, late_sum = 0, late_max = 0, bins[5] = {0, 0, 0, 0, 0};
    u64 armed = 0, arm_sum = 0, arm_max = 0, exposed = 0, exp_sum = 0, exp_max = 0, exp_over = 0;
    u64 pended = 0, lost = 0, refills = 0, min_s = ~0ull, max_r = 0;
    // The records since the reset that the ring still holds.
    for (u64 q = s_timing.tail_start(records); q < total; ++q) {
        const CdromTimingRecord* r = timing_slot(q);
        // Bit 0 marks a data sector; other records do not enter the sums.
        if (!r || !(r->flags & 1)) continue;
        ++data;
        const u64 S = r->scheduled_cycle, R = r->read_cycle;
        if (R == S) ++exact;
        else if (R < S) ++early;
        else ++late;
        // Only sectors read on time or late enter the bins. Scheduled at 1000 and read at 1100, a
        // sector is 100 cycles late and falls into bin 2, which covers 65 to 1024; exact ones go
        // to bin 0.
        if (R >= S) {
            const u64 d = R - S;
            late_sum += d;
            if (d > late_max) late_max = d;
            bins[d == 0 ? 0 : d <= 64 ? 1 : d <= 1024 ? 2 : d <= 5000 ? 3 : 4]++;
        }
        if (r->flags & 0x10) {
            ++armed;
            // Measured from the actual read, not the schedule, so a late read is not counted
            // twice.
            const u64 d = r->armed_cycle - R;
            arm_sum += d;
            if (d > arm_max) arm_max = d;
        }
        if (r->flags & 0x20) {
            ++exposed;
            const u64 d = r->exposed_cycle - R;
            exp_sum += d;
            if (d > exp_max) exp_max = d;
            if (d > kLateOver1x) ++exp_over;
        }
        // These flags are counted independently, so one sector can appear under several of them.
        if (r->flags & 0x04) ++pended;
        if (r->flags & 0x08) ++lost;
        if (r->flags & 0x02) ++refills;
        if (S < min_s) min_s = S;
        if (R > max_r) max_r = R;
    }
    // Runs from the earliest planned cycle to the latest read. The test on data matters because
    // min_s is still ~0 when no sector was counted.
    const u64 span = (data && max_r > min_s) ? max_r - min_s : 0;
    u64 latency = 0;
    for (u64 c : s_probe_cycles) latency += c;
    psx::JsonWriter w(buf, (size_t)size);
    w.begin_members();
    w.key("stream_starts").uint(s_cd_timing_stream_starts).key("records").uint(records);
    // Records beyond the ring's capacity have been overwritten; they are reported here because the
    // sums cannot include them.
    w.key("dropped").uint(records >= CDROM_TIMING_ENTRIES ? records - CDROM_TIMING_ENTRIES : 0);
    w.key("data_sectors").uint(data).key("schedule_exact").uint(exact).key("schedule_early").uint(early);
    // The averages are 0 when nothing was counted, which also avoids a division by zero.
    w.key("schedule_late").uint(late).key("late_cycles_avg").uint(late ? late_sum / late : 0);
    w.key("late_cycles_max").uint(late_max);
    w.key("late_bins").begin_array();
    for (u64 b : bins) w.uint(b);
    w.end_array();
    w.key("irq_armed").uint(armed).key("arm_delay_avg").uint(armed ? arm_sum / armed : 0);
    w.key("arm_delay_max").uint(arm_max);
    w.key("intc_exposed").uint(exposed).key("exposure_delay_avg").uint(exposed ? exp_sum / exposed : 0);
    w.key("exposure_delay_max").uint(exp_max).key("exposure_over_1x_sector").uint(exp_over);
    w.key("pended").uint(pended).key("lost").uint(lost).key("dma_refills").uint(refills);
    w.key("data_span_cycles").uint(span).key("window_cycles").uint(now() - s_cd_timing_reset_cycle);
    // The order must match the index passed to probe_count, or the sums would appear under the
    // wrong names.
    static const char* const kProbes[5][2] = {{"read_start_count", "read_start_cycles"},
                                              {"pause_count", "pause_cycles"},
                                              {"seek_count", "seek_cycles"},
                                              {"motor_count", "motor_cycles"},
                                              {"stop_count", "stop_cycles"}};
    for (int i = 0; i < 5; ++i) w.key(kProbes[i][0]).uint(s_probe_count[i]).key(kProbes[i][1]).uint(s_probe_cycles[i]);
    w.key("latency_upper_cycles").uint(latency);
    w.end_members();
    return (int)w.length();
}

}  // extern "C"
