// CD-ROM controller: the four byte registers, the command set with its
// responses and delays, the lid, interrupt presentation and the time base.
#include <cstring>
#include <new>

#include "runtime/core/diag_hooks.h"
#include "runtime/audio/cd_audio.h"
#include "runtime/cdrom/cdrom_internal_cpp.h"
#include "runtime/disc/disc_image.h"
#include "runtime/disc/iso_reader.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/psx_cycles.h"

namespace cdrom {

// Register accesses enter through cdrom_read and cdrom_write; a command byte runs at once in
// execute_command, or waits in g.queued while irq_flag is non-zero. A command fills the response
// FIFO, sets a code through raise_int and may schedule a second response, which run_due_second
// produces when its time has come and the flag is clear. present passes the code on to the
// interrupt controller after a delay, and acknowledge clears it and lets waiting work proceed.
// cdrom_advance repeats these steps as time passes. The handlers share the one State g.
State g;
// Volume bytes written through the registers gather here and reach g_decode_vol together, when a
// write to register 3 at index 3 has bit 0x20 set. Until then the old set stays in force.
u8 g_pending_vol[4] = {0x80, 0, 0, 0x80};
u8 g_decode_vol[4] = {0x80, 0, 0, 0x80};

namespace {

// Test sub-function 0x20: the controller's version bytes.
constexpr u8 kTestVersion[4] = {0x94, 0x09, 0x19, 0xC0};
// GetID of a licensed data disc: stat, 0x00, 0x20, 0x00, then the licence letters.
constexpr u8 kGetIdFlags[3] = {0x00, 0x20, 0x00};
constexpr char kLicenceDefault[4] = {'S', 'C', 'E', 'A'};
// Event ring kinds and details.
constexpr int kEvrCommandKind = 9;
constexpr u8 kEvrCommandDetail = 17;
constexpr int kEvrIrqKind = 10;
constexpr u8 kEvrIrqDetail = 19;
constexpr int kEvrPresentKind = 3;
constexpr u8 kEvrPresentDetail = 2;

u8 s_exec_params[16];
int s_exec_param_count = 0;

void respond_stat(u8 extra = 0) {
    const u8 b = (u8)(g.stat_reg | extra);
    set_response(&b, 1);
}

// The error bits go into the response byte but not into g.stat_reg, so a later respond_stat does
// not repeat them. With stat 0x02, bits 0x05 and no second byte, the guest reads the single byte
// 0x07.
void respond_error(u8 stat_bits, int second_byte = -1) {
    u8 b[2] = {(u8)(g.stat_reg | stat_bits), (u8)second_byte};
    set_response(b, second_byte >= 0 ? 2 : 1);
    raise_int(5);
}

// There is one slot for a second response and its due time is an absolute cycle count.
// execute_command drops a response still waiting before a handler can schedule another.
void schedule_second(u8 op, u32 delay) {
    g.pending.cmd = op;
    g.pending.active = 1;
    g.pending.armed = 1;
    g.pending.due = now() + delay;
}

// Encodes sector number n (absolute, 150 = 00:02:00) as BCD minute, second, sector.
void encode_msf(i32 n, u8* out) {
    if (n < 0) n = 0;
    // A minute has 4500 sectors and a second 75. For n = 10000 that is 2 minutes with 1000 sectors
    // left, so 13 seconds, and 10000 % 75 = 25, which gives the bytes 0x02, 0x13, 0x25.
    out[0] = to_bcd((u32)n / 4500);
    out[1] = to_bcd(((u32)n % 4500) / 75);
    out[2] = to_bcd((u32)n % 75);
}

// Sector 0 of the image lies two seconds into the disc, hence the 150. A negative lba counts as 0.
i32 lba_position(i32 lba) { return (lba < 0 ? 0 : lba) + 150; }

// Waits until the interrupt flag is clear, since set_response and raise_int would overwrite an
// answer the guest has not acknowledged yet. acknowledge and lid_check both retry it.
void lid_try_irq() {
    if (!g.lid_irq_pending || g.irq_flag != 0) return;
    g.stat_reg = 0x11;
    const u8 r[2] = {0x11, 0x08};
    set_response(r, 2);
    raise_int(5);
    g.lid_irq_pending = 0;
}

void lid_check() {
    lid_try_irq();
    // The lid stays open while its interrupt is undelivered, even when close_due has passed, so
    // the guest gets the interrupt before the drive looks closed again.
    if (g.lid_irq_pending || !g.lid.is_open || now() < g.lid.close_due) return;
    g.lid.is_open = 0;
    g.lid.close_due = 0;
    // The shell bit is set although the lid has just closed: it stays in the status for a later
    // Getstat to report and then drop through shell_latch.
    g.stat_reg = (u8)((g.stat_reg & 0x0E) | kStatShellOpen | (g.iso ? kStatMotor : 0));
    trace('w', g.iso ? 1u : 0u);
}

void run_due_second() {
    // An overdue second response still waits for a clear flag, or it would replace a first
    // response the guest has yet to acknowledge.
    if (!g.pending.active || now() < g.pending.due || g.irq_flag != 0) return;
    const u8 op = g.pending.cmd;
    g.pending.active = 0;
    g.pending.due = 0;
    g.response_count = g.response_read = 0;
    switch (op) {
    case 0x07:  // MotorOn
        g.stat_reg |= kStatMotor;
        respond_stat();
        raise_int(2);
        break;
    case 0x08:  // Stop
        // The mask clears bit 1 and the top three bits. The first response of Stop used 0x1F,
        // which left bit 1 as it was, so the motor bit goes off only now.
        g.stat_reg &= 0x1D;
        respond_stat();
        raise_int(2);
        break;
    case 0x09:  // Pause
        g.stat_reg &= 0xDF;
        respond_stat();
        raise_int(2);
        break;
    case 0x0A:  // Init
    case 0x1E:  // ReadTOC
        respond_stat();
        raise_int(2);
        break;
    case 0x15:
    case 0x16:  // SeekL, SeekP
        g.stat_reg = (u8)((g.stat_reg & 0x9F) | kStatRead);
        // The finished seek uses up the Setloc: the next seek takes the near delay, and a ReadN
        // during a running read carries on, unless a new Setloc comes first.
        g.setloc_seek_far = 0;
        g.setloc_pending = 0;
        respond_stat();
        raise_int(2);
        break;
    case 0x1A:  // GetID
        if (has_disc()) {
            u8 r[8] = {g.stat_reg, kGetIdFlags[0], kGetIdFlags[1], kGetIdFlags[2]};
            std::memcpy(r + 4, g.licence, 4);
            set_response(r, 8);
            raise_int(2);
        } else {
            const u8 r[2] = {(u8)(g.stat_reg | 0x08), 0x80};
            set_response(r, 2);
            raise_int(5);
        }
        break;
    default:
        return;  // no second response for this opcode
    }
    bisect_log("DONE", op, nullptr, 0);
}

// Must come after run_due_second, as it does in both callers. Executing a command cancels a
// waiting second response, so one that is due has to go out first; the interrupt it raises then
// holds the queued command back until the next acknowledge. The parameters go back into the FIFO
// because execute_command reads them there.
void run_queued() {
    if (!g.queued.active || g.irq_flag != 0) return;
    const int n = g.queued.len < 0 ? 0 : (g.queued.len > 16 ? 16 : g.queued.len);
    std::memcpy(g.param_fifo, g.queued.params, (size_t)n);
    g.param_count = n;
    g.queued.active = 0;
    execute_command(g.queued.cmd);
}

void acknowledge(u8 value) {
    const u8 old = g.irq_flag;
    // Bits set in value clear the same bits among the low five; the 0xE0 shields the upper three.
    // With flag 5 and value 0x01 the result is 4, so the interrupt is still outstanding; value
    // 0x07 would clear it.
    g.irq_flag = (u8)(g.irq_flag & (u8)(~value | 0xE0));
    if ((old & 0x1F) && !(g.irq_flag & 0x1F)) {
        g.intc_latched = 0;
        // The lid interrupt takes precedence: if it is raised here, the second response and the
        // queued command below find the flag set and keep waiting.
        lid_try_irq();
    }
    if (value & 0x40) g.param_count = 0;
    // The time is set once per waiting data-ready; further acknowledges find it non-zero and do
    // not push it back.
    if (g.pending_dataready && g.pending_present_due == 0) g.pending_present_due = now() + kPendedPresentDelay;
    run_due_second();
    run_queued();
}

u32 motor_delay() { return g.xa_active ? kMotorDelay : speed_rule(kMotorDelay); }

// The delay grows with the position on the disc, taken from the running read, or from the last
// sector when the status shows reading or playing. An idle drive has a fixed short cut. Without
// double speed the whole sum, base included, is doubled, and the result is capped to fit 32 bits.
u32 pause_delay() {
    i32 l;
    if (g.reading) {
        l = read_position_lba();
    } else if (g.stat_reg & (kStatRead | kStatPlay)) {
        l = g.last_lba;
    } else {
        return kPauseIdleDelay;
    }
    if (l < 0) l = 0;
    u64 d = kPauseBase + (u64)l * kPausePerMinuteNum / kPausePerMinuteDen;
    if (!(g.mode_reg & kModeDoubleSpeed)) d *= 2;
    return d > 0xFFFFFFFFull ? 0xFFFFFFFFu : (u32)d;
}

void stop_all_playback() {
    stop_read();
    stop_cdda();
    reset_xa();
    spu_cd_audio_reset();
}

// Finds the track whose range from its pregap start to the next track's
// pregap start holds lba; 0 when none.
int track_holding(i32 lba) {
    const int n = iso_track_count(g.iso);
    for (int t = 1; t <= n; ++t) {
        // A track's pregap belongs to that track: if track 2 has its pregap at 1000, lba 999 gives
        // track 1 and lba 1000 gives track 2. The last track ends at the sector count.
        const u32 lo = iso_track_pregap_lba(g.iso, t);
        const u32 hi = t < n ? iso_track_pregap_lba(g.iso, t + 1) : iso_sector_count(g.iso);
        if ((u32)lba >= lo && (u32)lba < hi) return t;
    }
    return 0;
}

// A track number in BCD plays that track from its start. Without one, or with 0, play begins at
// the last Setloc position; if no audio track holds that position, no audio starts but the command
// still answers with code 3.
void cmd_play(const u8* p, int n) {
    if (!has_disc()) return respond_error(kStatError);
    const u32 track = n >= 1 ? from_bcd(p[0]) : 0;
    if (track != 0) {
        if ((int)track > iso_track_count(g.iso) || !iso_track_is_audio(g.iso, (int)track))
            return respond_error(kStatError, 0x10);
        stop_read();
        spu_cd_audio_reset();
        start_cdda((i32)iso_track_start_lba(g.iso, (int)track), (i32)track);
    } else {
        i32 lba = g.setloc_lba >= 0 ? g.setloc_lba : seek_target_lba();
        if (lba < 0) lba = 0;
        const int t = track_holding(lba);
        stop_read();
        if (t != 0 && iso_track_is_audio(g.iso, t)) {
            spu_cd_audio_reset();
            start_cdda(lba, t);
        }
    }
    g.stat_reg = (u8)((g.stat_reg & 0x1D) | 0x82);
    respond_stat();
    raise_int(3);
}

void cmd_setloc(const u8* p, int n) {
    if (n >= 3) {
        // Taken before the seek fields change, since it is the reference for the distance when no
        // sector has been read yet. With fewer than three parameters the position stays as it was.
        const i32 prev = seek_target_lba();
        g.seek_min = (u8)from_bcd(p[0]);
        g.seek_sec = (u8)from_bcd(p[1]);
        g.seek_sect = (u8)from_bcd(p[2]);
        g.setloc_lba = seek_target_lba();
        g.setloc_pending = 1;
        const i32 ref = g.last_lba >= 0 ? g.last_lba : prev;
        const i32 dist = g.setloc_lba > ref ? g.setloc_lba - ref : ref - g.setloc_lba;
        // The flag chooses between kSeekFarDelay and kSeekNearDelay in cmd_seek. From last_lba
        // 1000 to a target of 400 the distance is 600, the same as to 1600.
        g.setloc_seek_far = dist > (i32)kSeekNearSectors ? 1 : 0;
        warm_route_on_setloc(g.setloc_lba);
    }
    respond_stat();
    raise_int(3);
}

void cmd_getlocl() {
    u8 r[8];
    // The read fields already hold an absolute time, so the 150 sectors are added for last_lba
    // alone.
    encode_msf(g.last_lba >= 0 ? lba_position(g.last_lba)
                               : g.read_min * 4500 + g.read_sec * 75 + g.read_sect,
               r);
    r[3] = g.last_have_raw ? g.last_raw_mode : 2;
    r[4] = g.last_xa_file;
    r[5] = g.last_xa_channel;
    r[6] = g.last_xa_submode;
    r[7] = g.last_xa_coding;
    set_response(r, 8);
    raise_int(3);
}

void cmd_getlocp() {
    u8 r[8];
    i32 abs_lba, rel;
    u32 track;
    if (g.cdda_playing) {
        track = (u32)g.cdda_track;
        abs_lba = g.cdda_lba;
        rel = g.cdda_lba - (i32)iso_track_start_lba(g.iso, g.cdda_track);
        // Within the pregap, before the track's start, the relative time is held at 0.
        if (rel < 0) rel = 0;
    } else {
        // Without CD audio the track is given as 1 and the relative time counts from sector 0. For
        // lba 16 the relative time is 00:00:16 and the absolute time 00:02:16.
        track = 1;
        abs_lba = g.reading ? read_position_lba() : (g.last_lba >= 0 ? g.last_lba : seek_target_lba());
        rel = abs_lba;
    }
    r[0] = to_bcd(track % 100);
    r[1] = 0x01;
    encode_msf(rel, r + 2);
    encode_msf(lba_position(abs_lba), r + 5);
    set_response(r, 8);
    raise_int(3);
}

void cmd_gettd(const u8* p, int n) {
    if (!has_disc()) return respond_error(kStatError, 0x80);
    const u8 raw = n >= 1 ? p[0] : 0;
    const u32 track = from_bcd(raw);
    u32 lba;
    // 0xAA is compared as the raw byte because it is not valid BCD. It asks for the end of the
    // disc, as track 0 does.
    if (track == 0 || raw == 0xAA) {
        lba = iso_sector_count(g.iso);
    } else {
        lba = (int)track <= iso_track_count(g.iso) ? iso_track_start_lba(g.iso, (int)track) : 0;
    }
    u8 msf[3];
    encode_msf((i32)lba + 150, msf);
    // Minute and second are returned and the sector is dropped. A disc of 10000 sectors ends at
    // 10150, which is 02:15.
    const u8 r[3] = {g.stat_reg, msf[0], msf[1]};
    set_response(r, 3);
    raise_int(3);
}

void cmd_seek(u8 op) {
    if (!has_disc()) return respond_error(0x05);
    reset_xa();
    spu_cd_audio_reset();
    stop_cdda();
    g.stat_reg = (u8)((g.stat_reg & 0x3F) | kStatSeek);
    respond_stat();
    raise_int(3);
    const u32 d = speed_rule(g.setloc_seek_far ? kSeekFarDelay : kSeekNearDelay);
    schedule_second(op, d);
    probe_count(2, d);
}

// Licence letters of GetID by the region of the boot executable named in
// SYSTEM.CNF; North America when it cannot be told.
void detect_licence() {
    // The default goes in first, so each early return below leaves a complete licence.
    std::memcpy(g.licence, kLicenceDefault, 4);
    if (!g.iso) return;
    auto* reader = static_cast<PS1::ISOReader*>(g.iso);
    char cnf[2048];
    // One byte is held back for the terminator that strstr and strchr rely on.
    const size_t n = reader->ReadFile("SYSTEM.CNF", reinterpret_cast<u8*>(cnf), sizeof cnf - 1);
    cnf[n] = 0;
    const char* boot = std::strstr(cnf, "BOOT");
    if (!boot) return;
    // For "BOOT = cdrom:\SLES_123.45;1" the name starts after the backslash, the prefix is SLES
    // and the last letter becomes E. The colon serves paths without a backslash.
    const char* name = std::strchr(boot, '\\');
    if (!name) name = std::strchr(boot, ':');
    if (!name) return;
    ++name;
    char pfx[5] = {0};
    for (int i = 0; i < 4 && name[i]; ++i) pfx[i] = (char)(name[i] >= 'a' && name[i] <= 'z' ? name[i] - 32 : name[i]);
    static const struct { const char* prefix; char letter; } kRegions[] = {
        {"SCUS", 'A'}, {"SLUS", 'A'}, {"LSP9", 'A'}, {"SCES", 'E'}, {"SLES", 'E'}, {"SCED", 'E'},
        {"SLED", 'E'}, {"SCPS", 'I'}, {"SLPS", 'I'}, {"SLPM", 'I'}, {"SCPM", 'I'}, {"ESPM", 'I'},
    };
    for (const auto& r : kRegions)
        if (std::memcmp(pfx, r.prefix, 4) == 0) g.licence[3] = r.letter;
}

}  // namespace

u64 now() { return psx_cycle_count; }

u32 cycles_until(u64 due) {
    const u64 t = now();
    // Testing before the subtraction keeps the unsigned difference from wrapping for a time
    // already passed.
    if (due <= t) return 0;
    const u64 d = due - t;
    return d > kMaxCycleDistance ? kMaxCycleDistance : (u32)d;
}

i32 read_position_lba() { return msf_to_lba(g.read_min, g.read_sec, g.read_sect); }
i32 seek_target_lba() { return msf_to_lba(g.seek_min, g.seek_sec, g.seek_sect); }
// An open lid counts as no disc although the image stays loaded in g.iso.
int has_disc() { return g.iso && !g.lid.is_open ? 1 : 0; }
bool slot_unread(const SectorSlot& s) { return s.size > 0 && s.pos < s.size; }

// Replaces the FIFO as a whole: unread bytes of an earlier response are lost and reading starts at
// the first byte again.
void set_response(const u8* bytes, int n) {
    if (n > 16) n = 16;
    std::memcpy(g.response_fifo, bytes, (size_t)n);
    g.response_count = n;
    g.response_read = 0;
}

// Clearing intc_latched lets present request the interrupt for this new code. The request is held
// back by kPresentDelay, so a later present normally makes it.
void raise_int(u8 code) {
    g.irq_generation += 1;
    g.irq_flag = code;
    g.intc_latched = 0;
    g.irq_present_due = now() + kPresentDelay;
    trace('I', code);
    g_psx_diag_hooks->event_ring_record_aux(kEvrIrqKind, kEvrIrqDetail, code);
    if ((code & g.irq_enable & 7) == 0) trace('f', code);
    present();
}

void present() {
    if (g.irq_present_due && now() < g.irq_present_due) return;
    // The latch gives one request per raised code. A code without an enabled bit, such as 3 under
    // enable 4, is left unlatched, so a later present can still request it once the guest enables
    // it.
    if ((g.irq_flag & g.irq_enable & 7) && !g.intc_latched) {
        psx_irq_raise(PSX_IRQ_CDROM, g.irq_flag);
        g.intc_latched = 1;
        g.intc_latched_generation = g.irq_generation;
        g_psx_diag_hooks->event_ring_record_aux(kEvrPresentKind, kEvrPresentDetail, 0);
        trace('F', g.irq_flag);
        // Notes when the interrupt of the latest data sector first reached the guest; the flag
        // keeps a repeat from changing the time.
        if (g.irq_flag == 1 && !s_last_int1_exposed && s_last_int1_timing_seq != ~0ull) {
            timing_exposed(s_last_int1_timing_seq);
            s_last_int1_exposed = true;
        }
    }
}

// Also discards a data-ready that has not been presented yet. The read bits in stat_reg are left
// to the callers.
void stop_read() {
    g.reading = 0;
    g.read_cmd = 0;
    g.read_delay = 0;
    g.pending_dataready = 0;
    g.pending_present_due = 0;
}

void stop_cdda() {
    g.cdda_playing = 0;
    g.cdda_track = 0;
    g.cdda_delay = 0;
    g.cdda_data_end_pending = 0;
    g.stat_reg &= (u8)~kStatPlay;
}

void reset_xa() {
    g.xa_hist_l[0] = g.xa_hist_l[1] = g.xa_hist_r[0] = g.xa_hist_r[1] = 0;
    g.xa_file = g.xa_channel = g.xa_coding = 0xFF;
    g.xa_active = 0;
}

void execute_command(u8 op) {
    trace('C', op);
    g_psx_diag_hooks->event_ring_record_aux(kEvrCommandKind, kEvrCommandDetail, op);
    // A new command cancels the second response of the one before it, so the guest must wait for
    // that response if it needs it.
    if (g.pending.active) {
        g.pending.active = 0;
        trace('X', g.pending.cmd);
    }
    const int n = g.param_count < 0 ? 0 : (g.param_count > 16 ? 16 : g.param_count);
    std::memcpy(s_exec_params, g.param_fifo, (size_t)n);
    s_exec_param_count = n;
    const u8* p = s_exec_params;
    g.response_read = g.response_count = 0;

    switch (op) {
    case 0x01:  // Getstat
        g.stat_reg |= has_disc() ? kStatMotor : kStatShellOpen;
        respond_stat();
        // The bit is dropped after respond_stat has copied the status, so this answer still shows
        // it and, with a disc in the drive, the next one does not.
        if (!g.lid.is_open && g.lid.shell_latch) {
            g.lid.shell_latch = 0;
            g.stat_reg &= (u8)~kStatShellOpen;
        }
        raise_int(3);
        break;
    case 0x02: cmd_setloc(p, n); break;
    case 0x03: cmd_play(p, n); break;
    case 0x06:
    case 0x1B:  // ReadN, ReadS
        if (!has_disc()) {
            respond_error(kStatError);
            break;
        }
        // A repeated read command at an unchanged position lets the running read go on; restarting
        // it would cost the start delay again.
        if (g.reading && (!g.setloc_pending || seek_target_lba() == read_position_lba()))
            g.setloc_pending = 0;
        else
            start_read(op);
        respond_stat();
        raise_int(3);
        break;
    case 0x07:  // MotorOn
        if (g.stat_reg & kStatMotor) {
            respond_error(kStatError, 0x20);
            break;
        }
        respond_stat();
        raise_int(3);
        schedule_second(op, motor_delay());
        probe_count(3, motor_delay());
        break;
    case 0x08: {  // Stop
        // Taken first, because stop_all_playback clears xa_active, which motor_delay looks at.
        const u32 d = motor_delay();
        stop_all_playback();
        g.stat_reg &= 0x1F;
        respond_stat();
        raise_int(3);
        schedule_second(op, d);
        probe_count(4, d);
        break;
    }
    case 0x09: {  // Pause
        // Taken first, because stop_all_playback clears the reading state and the play bit that
        // pause_delay goes by.
        const u32 d = pause_delay();
        stop_all_playback();
        g.stat_reg &= 0x5F;
        respond_stat();
        raise_int(3);
        schedule_second(op, d);
        probe_count(1, d);
        break;
    }
    case 0x0A:  // Init
        stop_all_playback();
        g.stat_reg = has_disc() ? kStatMotor : kStatShellOpen;
        respond_stat();
        raise_int(3);
        schedule_second(op, kInitDelay);
        break;
    case 0x0B:
    case 0x0C:  // Mute, Demute
        g.cd_muted = op == 0x0B ? 1 : 0;
        respond_stat();
        raise_int(3);
        break;
    case 0x0D:  // Setfilter
        if (n >= 2) {
            g.filter_file = p[0];
            g.filter_channel = p[1];
            reset_xa();
        }
        respond_stat();
        raise_int(3);
        break;
    case 0x0E:  // Setmode
        if (n >= 1) {
            g.mode_reg = p[0];
            if (!(p[0] & kModeXaAdpcm)) {
                reset_xa();
                spu_cd_audio_reset();
            }
        }
        respond_stat();
        raise_int(3);
        break;
    case 0x0F: {  // Getparam
        const u8 r[5] = {g.stat_reg, g.mode_reg, 0x00, g.filter_file, g.filter_channel};
        set_response(r, 5);
        raise_int(3);
        break;
    }
    case 0x10: cmd_getlocl(); break;
    case 0x11: cmd_getlocp(); break;
    case 0x13: {  // GetTN
        int last = g.iso ? iso_track_count(g.iso) : 1;
        if (last < 1) last = 1;
        const u8 r[3] = {g.stat_reg, 0x01, to_bcd((u32)last % 100)};
        set_response(r, 3);
        raise_int(3);
        break;
    }
    case 0x14: cmd_gettd(p, n); break;
    case 0x15:
    case 0x16: cmd_seek(op); break;
    case 0x19:  // Test
        if (n >= 1 && p[0] == 0x20) {
            set_response(kTestVersion, 4);
        } else {
            respond_stat();
        }
        raise_int(3);
        break;
    case 0x1A:  // GetID
        respond_stat();
        raise_int(3);
        schedule_second(op, kGetIdDelay);
        break;
    case 0x1E:  // ReadTOC
        respond_stat();
        raise_int(3);
        schedule_second(op, kReadTocDelay);
        break;
    default:
        respond_error(kStatError);
        break;
    }
    g.param_count = 0;
    present();
    // Recorded after the handler ran, so the status and flag in the entry are those the command
    // left behind.
    command_record('C', op, p, n);
    bisect_log("ISSUE", op, p, n);
}

}  // namespace cdrom

using namespace cdrom;

extern "C" {

void cdrom_init(const char* disc_path) {
    // The disc in the drive and its licence outlive the reset.
    void* const iso = g.iso;
    char licence[sizeof g.licence];
    std::memcpy(licence, g.licence, sizeof licence);
    new (&g) State{};  // in place: the state is too large for a temporary
    g.iso = iso;
    std::memcpy(g.licence, licence, sizeof licence);
    g_disc_speed_divisor = 1;
    spu_cd_audio_reset();
    warm_routes_reset();
    // A path replaces the loaded image. A null path keeps it, and the licence is worked out only
    // if none is known yet.
    if (disc_path) {
        if (g.iso) iso_close(g.iso);
        g.iso = iso_open(disc_path);
        detect_licence();
    } else if (!g.licence[0]) {
        detect_licence();
    }
    g.stat_reg = g.iso ? kStatMotor : kStatShellOpen;
    diag_reset_on_init();
    trace('N', g.iso ? 1u : 0u);
    psx_device_restart(PSX_CLOCK_CDROM);
}

int cdrom_has_disc(void) { return has_disc(); }

void debug_force_cd_reinsert(void) {
    // The device is brought up to the present before its state is changed, so time already elapsed
    // is not counted against the open lid.
    catch_up();
    stop_read();
    stop_cdda();
    reset_xa();
    spu_cd_audio_reset();
    g.stat_reg = 0x11;
    g.lid.is_open = 1;
    g.lid.close_due = now() + kLidOpenCycles;
    g.lid.shell_latch = 1;
    g.lid_irq_pending = 1;
    lid_try_irq();
    trace('O', kLidOpenCycles);
}

u8 cdrom_read(u32 address) {
    u8 v = 0;
    switch (address & 3u) {
    case 0: {
        const SectorSlot& s = g.slots[g.ring_read];
        // Bits 3 and 4 tell that the parameter FIFO is empty and not full, bit 5 that a response
        // byte is left, bit 6 that requested data is left and bit 7 that a command is queued. At
        // index 1 with nothing waiting the value is 0x19.
        v = (u8)(g.index_reg | (g.param_count == 0 ? 0x08 : 0) | (g.param_count < 16 ? 0x10 : 0) |
                 (g.response_read < g.response_count ? 0x20 : 0) |
                 ((g.request_reg & 0x80) && slot_unread(s) ? 0x40 : 0) | (g.queued.active ? 0x80 : 0));
        break;
    }
    case 1:
        if (g.response_read < g.response_count && g.response_read >= 0) v = g.response_fifo[g.response_read++];
        break;
    case 2: {
        SectorSlot& s = g.slots[g.ring_read];
        if ((g.request_reg & 0x80) && slot_unread(s)) {
            v = s.data[s.pos++];
        } else if ((g.request_reg & 0x80) && g.ring_read != g.ring_write) {
            // Counts reads that find the current slot used up while the ring's read and write
            // positions differ.
            ++g.slot_starved;
        }
        break;
    }
    default:
        v = (g.index_reg & 1) ? (u8)(g.irq_flag | 0xE0) : (u8)(g.irq_enable & 0x1F);
        break;
    }
    trace('R', v, address, 1);
    return v;
}

void cdrom_write(u32 address, u32 value) {
    const u8 v = (u8)value;
    trace('W', v, address, 1);
    const u8 idx = g.index_reg;
    switch (address & 3u) {
    case 0:
        g.index_reg = v & 3u;
        break;
    case 1:
        if (idx == 0) {
            if (g.irq_flag == 0) {
                execute_command(v);
            } else {
                g.queued.cmd = v;
                const int n = g.param_count < 0 ? 0 : (g.param_count > 16 ? 16 : g.param_count);
                // The parameters are saved with the command so that the FIFO is free again. There
                // is one queue entry: a further command before the acknowledge replaces it.
                std::memcpy(g.queued.params, g.param_fifo, (size_t)n);
                g.queued.len = n;
                g.queued.active = 1;
                g.param_count = 0;
                trace('Q', v);
                command_record('Q', v, g.queued.params, n);
                bisect_log("QUEUE", v, g.queued.params, n);
            }
        } else if (idx == 3) {
            g_pending_vol[3] = v;
        }
        break;
    case 2:
        if (idx == 0) {
            if (g.param_count < 16) g.param_fifo[g.param_count++] = v;
        } else if (idx == 1) {
            g.irq_enable = v & 0x1F;
        } else if (idx == 2) {
            g_pending_vol[0] = v;
        } else {
            g_pending_vol[2] = v;
        }
        break;
    default:
        if (idx == 0) {
            g.request_reg = v;
            // Dropping the request bit rewinds the current slot, so a new request reads its data
            // from the first byte.
            if (!(v & 0x80)) g.slots[g.ring_read].pos = 0;
        } else if (idx == 1) {
            acknowledge(v);
            present();
        } else if (idx == 2) {
            g_pending_vol[1] = v;
        } else if (v & 0x20) {
            std::memcpy(g_decode_vol, g_pending_vol, 4);
        }
        break;
    }
}

// Due second responses run before the queued command, which would cancel them. The lid check and
// present are repeated at the end to pick up what the sector and audio steps changed.
void cdrom_advance(u32 cycles) {
    lid_check();
    present();
    run_due_second();
    run_queued();
    pended_int1_present();
    sector_step(cycles);
    cdda_step(cycles);
    deliver_int4();
    lid_check();
    present();
}

// The advance only counts down to the events the query reports, except
// while CD audio plays (its sectors go at whichever step passes their time),
// an end-of-track or lid interrupt or a queued command waits for the
// interrupt flag to clear, the lid is open (it closes at the first step past
// its time), or a read has its sector overdue or may hold it back (a disc
// speed other than 1x waits for the guest, a warm route waits for its reads).
int cdrom_every_step(void) {
    if (g.cdda_playing || g.cdda_data_end_pending || g.lid.is_open || g.lid_irq_pending || g.queued.active)
        return 1;
    return g.reading && (g.read_delay <= 0 || g_disc_speed_divisor != 1 || warm_route_active());
}

// Gives the cycles until the next possible CD-ROM interrupt, as the smallest of the known waits,
// or 0xFFFFFFFF for none. With a second response due in 5000 cycles and a sector in 3000, the
// result is 3000.
u32 cdrom_cycles_to_irq(u32 mask) {
    if (!(mask & 4u)) return 0xFFFFFFFFu;
    u32 r = 0xFFFFFFFFu;
    if (g.irq_flag & g.irq_enable & 7) r = g.irq_present_due ? cycles_until(g.irq_present_due) : 0;
    if (g.pending.active) {
        if (g.pending.due > now()) {
            const u32 d = cycles_until(g.pending.due);
            if (d < r) r = d;
        } else if (g.irq_flag == 0) {
            r = 0;
        }
    }
    if (g.pending_present_due) {
        const u32 d = cycles_until(g.pending_present_due);
        if (d < r) r = d;
    }
    if (g.reading && g.read_delay > 0) {
        // A warm route with an interrupt outstanding may hold the sector back, so its delay says
        // nothing about the next interrupt.
        const bool warm_wait = warm_route_active() && interrupt_waits();
        if (!warm_wait && (u32)g.read_delay < r) r = (u32)g.read_delay;
    }
    return r;
}

i32 cdrom_get_setloc_lba(void) { return g.setloc_lba; }

void cdrom_tick(void) {
    catch_up();
    cdrom_advance(33868);
}

}  // extern "C"
