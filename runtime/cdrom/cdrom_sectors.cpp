// CD-ROM sector reading: the read loop, the eight sector slots the guest's data
// FIFO and DMA channel 3 read from, the pended data-ready interrupt, CD audio
// streaming with its position reports and the end-of-track interrupt.
#include <cstdlib>
#include <cstring>

#include "runtime/core/diag_hooks.h"
#include "runtime/audio/cd_audio.h"
#include "runtime/cdrom/cdrom_internal_cpp.h"
#include "runtime/disc/disc_image.h"
#include "runtime/core/dma.h"
#include "runtime/core/env_switch.h"

namespace cdrom {

namespace {

constexpr int kEvrReadKind = 9;
constexpr u8 kEvrReadDetail = 18;
constexpr u8 kSubAudio = 0x04;
constexpr u8 kSubRealTime = 0x40;

u8 s_raw[kRawBytes];
u8 s_user[kUserBytes];
i16 s_cdda_frames[kCddaFrames * 2];

int s_dma_trace = -1;  // PSX_CD_DMA_TRACE, read once

// The switch is read on the first call only, so a later change to the environment has no effect.
bool dma_trace_on() {
    if (s_dma_trace < 0) {
        s_dma_trace = psx_env_on(ENV_PSX_CD_DMA_TRACE);
    }
    return s_dma_trace == 1;
}

// Limits shortened delays to plain data reads. An active XA stream, or either XA mode bit, keeps
// the normal sector period, since sound decoded from the sectors must arrive at playing speed.
bool speed_rule_applies() { return !g.xa_active && !(g.mode_reg & (kModeXaAdpcm | kModeXaFilter)); }

// The read position is kept in plain binary, not BCD, and carries by hand: 2:59:74 becomes
// 3:00:00.
void advance_position() {
    if (++g.read_sect > 74) {
        g.read_sect = 0;
        if (++g.read_sec > 59) {
            g.read_sec = 0;
            ++g.read_min;
        }
    }
}

// Reads the sector at the read position; 1 when it was delivered to a slot.
// A raw sector is taken as Mode 2 (mode at byte 15, user data at 24); an image
// without raw sectors there (a 2048-byte image, a cooked or Mode 1 CHD track)
// gives its user data, and whole-sector reads get a header made for it.
int read_one_sector() {
    const i32 lba = read_position_lba();
    bool have_raw = false;
    u8 raw_mode = 0, sub[4] = {0, 0, 0, 0};
    // The sign test must come before the cast, or a negative LBA would become a huge unsigned one.
    // If both the raw and the plain read fail, the sector is zero-filled and still goes through
    // delivery.
    if (g.iso && lba >= 0 && iso_read_raw_sector(g.iso, (u32)lba, s_raw, kRawBytes)) {
        have_raw = true;
        std::memcpy(s_user, s_raw + 24, kUserBytes);
        raw_mode = s_raw[15];
        if (raw_mode == 2) std::memcpy(sub, s_raw + 16, 4);
    } else if (!(g.iso && lba >= 0 && iso_read_sector(g.iso, (u32)lba, s_user))) {
        std::memset(s_user, 0, kUserBytes);
    }

    bool deliver = true, decoded = false;
    // Both submode bits are needed: 0x64 counts as XA audio, 0x24 does not. sub stays zero unless
    // a raw Mode 2 sector was read, so other sectors never match.
    const bool xa_audio = have_raw && raw_mode == 2 && (sub[2] & kSubAudio) && (sub[2] & kSubRealTime);
    if (xa_audio && (g.mode_reg & kModeXaAdpcm) && !g.cd_muted) {
        if ((g.mode_reg & kModeXaFilter) && (sub[0] != g.filter_file || sub[1] != g.filter_channel)) {
            trace('a', ((u32)sub[0] << 16) | ((u32)sub[1] << 8) | sub[3]);
            deliver = false;
        } else if ((sub[3] & 0x30) || ((sub[3] >> 2) & 3) >= 2) {
            // Coding bytes with bit 4 or 5 set, or with 2 or 3 in bits 2-3, are not decoded: 0x04
            // is, 0x08 and 0x10 are not. Such a sector reaches the guest as data only while the
            // filter is off.
            trace('X', sub[3]);
            deliver = !(g.mode_reg & kModeXaFilter);
        } else {
            xa_decode_and_push(s_raw, sub[0], sub[1], sub[3], lba);
            deliver = false;
            decoded = true;
        }
    } else if (xa_audio && (g.mode_reg & kModeXaFilter)) {
        deliver = false;
    }

    u32 length = kUserBytes;
    if (deliver) {
        // The index moves before the write, so the first sector after a reset lands in slot 1 and
        // slot 7 is followed by slot 0. An unread slot is overwritten and merely counted.
        const u32 slot_index = (g.ring_write + 1) % kSlots;
        SectorSlot& s = g.slots[slot_index];
        if (slot_unread(s)) ++g.slot_dropped;
        std::memset(s.data, 0, kSlotBytes);
        if (!(g.mode_reg & kModeWholeSector)) {
            std::memcpy(s.data, s_user, kUserBytes);
            s.size = kUserBytes;
        } else if (have_raw) {
            // Skips the 12 sync bytes. The remaining 2352 - 12 = 2340 bytes fill the slot exactly.
            std::memcpy(s.data, s_raw + 12, kSlotBytes);
            s.size = kSlotBytes;
        } else {
            // The header holds the absolute address in BCD: LBA 16 gives 166, stored as 00 02 16.
            // Bytes 4 to 11 stay zero from the memset above, and the user data follows at 12.
            const i32 n = lba + 150;
            s.data[0] = to_bcd((u32)n / 4500);
            s.data[1] = to_bcd(((u32)n % 4500) / 75);
            s.data[2] = to_bcd((u32)n % 75);
            s.data[3] = 0x02;
            std::memcpy(s.data + 12, s_user, kUserBytes);
            s.size = 12 + kUserBytes;
        }
        s.pos = 0;
        // The reader jumps to the newest sector at once, so older unread slots are passed over
        // unless pended_int1_present moves ring_read back to one.
        g.ring_write = g.ring_read = slot_index;
        std::memcpy(g.last_buf, s.data, kSlotBytes);
        g.last_size = s.size;
        length = (u32)s.size;
        burst_note_sector();
        warm_route_note_sector();
    } else {
        // A withheld sector leaves the slots and the ring alone. Only the last-sector record sees
        // it, as user data padded with zeros.
        std::memcpy(g.last_buf, s_user, kUserBytes);
        std::memset(g.last_buf + kUserBytes, 0, kSlotBytes - kUserBytes);
        g.last_size = kUserBytes;
    }
    g.last_lba = lba;
    g.last_frame = (i32)diag_frame();
    g.last_mode = g.mode_reg;
    g.last_have_raw = have_raw ? 1 : 0;
    g.last_raw_mode = raw_mode;
    g.last_xa_file = sub[0];
    g.last_xa_channel = sub[1];
    g.last_xa_submode = sub[2];
    g.last_xa_coding = sub[3];
    sector_record(lba, length, deliver, decoded, deliver ? g.slots[g.ring_write].data : s_user);
    trace('S', (u32)lba);
    if (!deliver) trace('s', ((u32)sub[0] << 24) | ((u32)sub[1] << 16) | ((u32)sub[2] << 8) | sub[3]);
    return deliver ? 1 : 0;
}

u32 next_sector_delay() {
    const u32 period = sector_period();
    if (speed_rule_applies()) {
        // A warm route takes precedence over the general speed rule.
        if (warm_route_active()) return warm_route_delay();
        return speed_rule(period);
    }
    return period;
}

// One CD audio sector at cdda_lba.
void play_cdda_sector() {
    // An unreadable sector plays as silence, so position and timing keep running.
    if (!(g.iso && g.cdda_lba >= 0 && iso_read_raw_sector(g.iso, (u32)g.cdda_lba, s_raw, kRawBytes)))
        std::memset(s_raw, 0, kRawBytes);
    for (int i = 0; i < kCddaFrames * 2; ++i)
        s_cdda_frames[i] = (i16)(u16)(s_raw[i * 2] | (s_raw[i * 2 + 1] << 8));

    const i32 track_start = (i32)iso_track_start_lba(g.iso, g.cdda_track);
    const u32 abs_pos = (u32)(g.cdda_lba + 150);
    const u32 sector_in_second = (abs_pos % 4500) % 75;
    // Reports fall on sectors 0, 10, ... 70 of each absolute second, and one is skipped, not
    // postponed, while an interrupt is still flagged. Even tens give the absolute position, odd
    // tens the position within the track.
    if ((g.mode_reg & kModeReport) && g.irq_flag == 0 && sector_in_second % 10 == 0) {
        u8 r[8];
        r[0] = g.stat_reg;
        r[1] = to_bcd((u32)g.cdda_track % 100);
        r[2] = g.cdda_lba >= track_start ? 1 : 0;
        if (((sector_in_second / 10) & 1) == 0) {
            r[3] = to_bcd(abs_pos / 4500);
            r[4] = to_bcd((abs_pos % 4500) / 75);
            r[5] = to_bcd(abs_pos % 75);
        } else {
            // Bit 7 of the seconds marks a track-relative time. With a track start of 1000 and LBA
            // 1135, d is 135, so the bytes are 00 81 60. Before the track start the distance
            // counts down to zero.
            const u32 d = (u32)std::abs(g.cdda_lba - track_start);
            r[3] = to_bcd((d / 4500) % 100);
            r[4] = (u8)(to_bcd((d % 4500) / 75) | 0x80);
            r[5] = to_bcd(d % 75);
        }
        int peak = 0;
        for (int i = 0; i < kCddaFrames; ++i) {
            // Widening to int first lets -32768 become 32768, which is then capped to fit 15 bits.
            // Only left samples are measured, before muting and volume.
            const int a = std::abs((int)s_cdda_frames[i * 2]);
            if (a > peak) peak = a;
        }
        if (peak > 32767) peak = 32767;
        r[6] = (u8)peak;
        r[7] = (u8)(peak >> 8);
        set_response(r, 8);
        raise_int(1);
    }
    if (g.cd_muted) std::memset(s_cdda_frames, 0, sizeof s_cdda_frames);
    apply_volume(s_cdda_frames, kCddaFrames);
    spu_cd_audio_push(s_cdda_frames, kCddaFrames);
    g.cdda_sectors_played += 1;
    trace('a', (u32)g.cdda_lba, 0, (u8)g.cdda_track);
    // Adding, not assigning, carries any overshoot into the next sector, so playback does not
    // drift.
    g.cdda_delay += (i32)kCddaPeriod;
    g.cdda_lba += 1;

    const int count = iso_track_count(g.iso);
    const bool has_next = g.cdda_track < count;
    u32 end = 0;
    // A track ends where the next one's pregap begins. Without a next track, or with a zero pregap
    // position, the disc's end is used; if that is zero too, playback simply continues.
    if (has_next) end = iso_track_pregap_lba(g.iso, g.cdda_track + 1);
    if (end == 0) end = iso_sector_count(g.iso);
    if (end == 0 || (u32)g.cdda_lba < end) return;
    if ((g.mode_reg & kModeAutoPause) || !has_next || !iso_track_is_audio(g.iso, g.cdda_track + 1)) {
        g.cdda_playing = 0;
        g.cdda_track = 0;
        g.cdda_delay = 0;
        g.stat_reg &= (u8)~kStatPlay;
        // Must be set before the call, which does nothing without it. If an interrupt is flagged
        // now, the request stays set for a later deliver_int4.
        g.cdda_data_end_pending = 1;
        deliver_int4();
    } else {
        g.cdda_track += 1;
    }
}

}  // namespace

bool interrupt_waits() { return g.pending_dataready || (g.irq_flag && !dma_cdrom_transfer_active()); }

void slots_reset() {
    for (SectorSlot& s : g.slots) {
        std::memset(s.data, 0, kSlotBytes);
        s.size = 0;
        s.pos = 0;
    }
    g.ring_write = g.ring_read = 0;
}

void start_read(u8 op) {
    stop_cdda();
    // Clearing size and position is enough to empty a slot, since read_one_sector zeroes the data
    // before refilling it.
    for (SectorSlot& s : g.slots) s.size = s.pos = 0;
    // With bit 7 clear, cdrom_dma_ready and cdrom_dma_read give nothing until the bit is set
    // again.
    g.request_reg &= 0x7F;
    g.ring_write = g.ring_read = 0;
    g.pending_dataready = 0;
    g.pending_present_due = 0;
    if (g.mode_reg & kModeXaAdpcm) {
        reset_xa();
        spu_cd_audio_reset();
    }
    g.setloc_pending = 0;
    g.read_min = g.seek_min;
    g.read_sec = g.seek_sec;
    g.read_sect = g.seek_sect;
    u32 delay = (g.mode_reg & kModeDoubleSpeed) ? kFirstDelay2x : kFirstDelay1x;
    if (speed_rule_applies()) delay = warm_route_active() ? warm_route_delay() : speed_rule(delay);
    g.read_cmd = op;
    g.read_delay = (i32)delay;
    g.reading = 1;
    g.accel_accum = 0;
    g.stat_reg |= kStatRead;
    probe_count(0, delay);
    timing_note_read_start(delay);
    g_psx_diag_hooks->event_ring_record_aux(kEvrReadKind, kEvrReadDetail, delay);
    bisect_read_arm(delay);
}

// Counts down to the next sector and reads at most one per call. An unfinished guest can hold the
// countdown; once it expires, the interrupt flag and DMA state decide whether INT1 is raised,
// pended or omitted.
void sector_step(u32 cycles) {
    if (!g.reading) return;
    if (warm_route_active() && interrupt_waits()) {
        warm_route_note_wait(cycles);
        return;
    }
    // Holds a shortened read while the guest is busy, without touching read_delay. The wait is
    // bounded: once accel_accum reaches one sector period the countdown resumes, even if the guest
    // is still not ready.
    if (speed_rule_applies() && !(g.mode_reg & kModeWholeSector) && g_disc_speed_divisor != 1 &&
        interrupt_waits() && (u32)g.accel_accum < sector_period()) {
        g.accel_accum += (i32)(cycles > kMaxCycleDistance ? kMaxCycleDistance : cycles);
        ++g.accel_waits;
        g.accel_wait_cycles += cycles;
        return;
    }
    const i64 left = (i64)g.read_delay - (i64)cycles;
    g.read_delay = left < INT32_MIN ? INT32_MIN : (i32)left;
    if (g.read_delay > 0) return;

    const u64 seq = timing_open(s_cd_timing_next_due ? s_cd_timing_next_due : now(), read_position_lba());
    if (g.irq_flag && dma_cdrom_transfer_active()) {
        // While DMA is running with an interrupt flagged, the sector is stored but no INT1 is
        // raised or pended for it.
        read_one_sector();
        advance_position();
        timing_flag(seq, 0x03);
    } else if (g.irq_flag) {
        const int delivered = read_one_sector();
        advance_position();
        if (delivered) {
            // Only one INT1 can be pended. A newer sector replaces the older one's status and
            // slot, and that interrupt is counted as lost.
            if (g.pending_dataready) {
                ++g.int1_lost;
                trace('P', (u32)g.last_lba);
                timing_flag(s_pended_timing_seq, 0x08);
            }
            g.pending_dataready = 1;
            g.pending_dataready_stat = g.stat_reg;
            g.pending_dataready_slot = (i32)g.ring_write;
            ++g.int1_pended;
            s_pended_timing_seq = seq;
            timing_flag(seq, 0x05);
        }
    } else {
        const SectorSlot& cur = g.slots[g.ring_read];
        if (slot_unread(cur)) trace('O', (u32)cur.pos);
        const int delivered = read_one_sector();
        advance_position();
        // Sectors decoded as XA or filtered out advance the position without an interrupt.
        if (delivered) {
            set_response(&g.stat_reg, 1);
            s_last_int1_timing_seq = seq;
            s_last_int1_exposed = false;
            timing_flag(seq, 0x01);
            timing_armed(seq);
            raise_int(1);
            ++g.dataready_delivered;
            ++s_dataready_fires;
        }
    }
    g.accel_accum = 0;
    const u32 next = next_sector_delay();
    // Lateness is taken off the next delay: -1000 plus 225792 gives 224792. If more than a whole
    // delay was missed, the count restarts in full instead of catching up in a burst.
    const i64 sum = (i64)g.read_delay + next;
    g.read_delay = sum <= 0 ? (i32)next : (i32)sum;
    s_cd_timing_next_due = now() + (u64)g.read_delay;
}

void pended_int1_present() {
    if (!g.pending_present_due || now() < g.pending_present_due) return;
    // The due time is used up even if an interrupt is flagged again. The sector then stays pended
    // and needs a new due time.
    g.pending_present_due = 0;
    if (!g.pending_dataready || g.irq_flag != 0) return;
    g.pending_dataready = 0;
    // Answers with the status saved when the sector was read, and points the reader at that
    // sector's slot.
    set_response(&g.pending_dataready_stat, 1);
    g.ring_read = (u32)g.pending_dataready_slot % kSlots;
    s_last_int1_timing_seq = s_pended_timing_seq;
    s_last_int1_exposed = false;
    timing_armed(s_pended_timing_seq);
    raise_int(1);
    ++g.dataready_delivered;
    ++s_dataready_fires;
}

// The first sector plays one full period after this call. The play bit in stat_reg is left to the
// caller.
void start_cdda(i32 lba, i32 track) {
    g.cdda_playing = 1;
    g.cdda_track = track;
    g.cdda_lba = lba;
    g.cdda_delay = (i32)kCddaPeriod;
    g.cdda_data_end_pending = 0;
}

void cdda_step(u32 cycles) {
    if (!g.cdda_playing) return;
    const i32 old = g.cdda_delay;
    const i64 left = (i64)g.cdda_delay - (i64)cycles;
    g.cdda_delay = left < INT32_MIN ? INT32_MIN : (i32)left;
    if ((i64)old > (i64)cycles) return;
    // Late sectors are caught up, at most 16 per call. After a step of 20 periods, 16 play and the
    // remaining backlog is dropped by restarting the delay.
    for (int i = 0; i < 16 && g.cdda_playing && g.cdda_delay <= 0; ++i) play_cdda_sector();
    if (g.cdda_playing && g.cdda_delay <= 0) g.cdda_delay = (i32)kCddaPeriod;
}

void deliver_int4() {
    if (!g.cdda_data_end_pending || g.irq_flag != 0) return;
    g.cdda_data_end_pending = 0;
    set_response(&g.stat_reg, 1);
    raise_int(4);
}

}  // namespace cdrom

using namespace cdrom;

extern "C" {

int cdrom_dma_ready(void) {
    const SectorSlot& s = g.slots[g.ring_read];
    return (g.request_reg & 0x80) && s.size - s.pos >= 4 ? 1 : 0;
}

u32 cdrom_dma_read(void) {
    SectorSlot& s = g.slots[g.ring_read];
    // A tail shorter than one word is never handed out; the read gives 0 and leaves the position
    // unchanged.
    if (!(g.request_reg & 0x80) || s.pos < 0 || s.size - s.pos < 4) {
        if ((g.request_reg & 0x80) && g.ring_read != g.ring_write) ++g.slot_starved;
        return 0;
    }
    const u8* p = s.data + s.pos;
    const u32 w = (u32)p[0] | ((u32)p[1] << 8) | ((u32)p[2] << 16) | ((u32)p[3] << 24);
    s.pos += 4;
    if (dma_trace_on()) trace('D', w, 0, 4);
    return w;
}

// Rounds up to whole words: 2048 bytes give 512, 2060 give 515 and 2340 give 585. An empty slot
// falls back to the size the mode byte selects.
u32 cdrom_dma_sector_word_count(void) {
    const SectorSlot& s = g.slots[g.ring_read];
    u32 size = (u32)s.size;
    if (size == 0) size = (g.mode_reg & kModeWholeSector) ? kSlotBytes : kUserBytes;
    return (size + 3) / 4;
}

i32 cdrom_xa_stream_active(void) { return g.xa_active; }

// A whole-sector read counts as a stream even with both XA bits off.
int cdrom_fmv_stream_pending(void) {
    return g.xa_active || (g.reading && (g.mode_reg & (kModeXaFilter | kModeWholeSector | kModeXaAdpcm)));
}

// Also covers sectors that were decoded or filtered out; -1 until the first read.
i32 cdrom_get_delivered_lba(void) { return g.last_lba; }

}  // extern "C"
