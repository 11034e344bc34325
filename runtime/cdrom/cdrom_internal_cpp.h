// The CD-ROM controller's state and the helpers its source files share.
#pragma once

#include "runtime/cdrom/cdrom.h"
#include "runtime/core/device_timeline.h"

namespace cdrom {

// Guest clock figures (cycles of the 33,868,800 Hz clock).
constexpr u32 kPresentDelay = 5000;         // raise -> interrupt controller
constexpr u32 kPendedPresentDelay = 500;    // acknowledge -> pended INT1
constexpr u32 kSectorPeriod2x = 225792;     // 150 sectors per second
constexpr u32 kSectorPeriod1x = 451584;     // 75 sectors per second
constexpr u32 kFirstDelay2x = 451584;
constexpr u32 kFirstDelay1x = 903168;
constexpr u32 kCddaPeriod = 451584;
constexpr u32 kFrameBudget = 564480;        // one 60 Hz frame
constexpr u32 kDelayFloor = 500;
constexpr u32 kLidOpenCycles = 67737600;    // two seconds
constexpr u32 kMotorDelay = 30000;
constexpr u32 kSeekNearDelay = 2048;
constexpr u32 kSeekFarDelay = 1806336;
constexpr u32 kSeekNearSectors = 16;
constexpr u32 kPauseBase = 1124584;
constexpr u32 kPausePerMinuteNum = 42596;
constexpr u32 kPausePerMinuteDen = 4500;
constexpr u32 kPauseIdleDelay = 5000;
constexpr u32 kInitDelay = 131072;
constexpr u32 kGetIdDelay = 33868;
constexpr u32 kReadTocDelay = 30000000;
constexpr u32 kBoostCap = 4096;
constexpr i32 kBoostVblanks = 180;
constexpr u32 kMaxCycleDistance = 0x7FFFFFFFu;

constexpr int kSlots = 8;
constexpr int kSlotBytes = 2340;
constexpr int kRawBytes = 2352;
constexpr int kUserBytes = 2048;
constexpr int kXaMaxFrames = 4032;
constexpr int kXaOutFrames = 9408;
constexpr int kCddaFrames = 588;

// Status byte bits.
constexpr u8 kStatError = 0x01;
constexpr u8 kStatMotor = 0x02;
constexpr u8 kStatShellOpen = 0x10;
constexpr u8 kStatRead = 0x20;
constexpr u8 kStatSeek = 0x40;
constexpr u8 kStatPlay = 0x80;

// Mode byte bits.
constexpr u8 kModeAutoPause = 0x02;
constexpr u8 kModeReport = 0x04;
constexpr u8 kModeXaFilter = 0x08;
constexpr u8 kModeWholeSector = 0x20;
constexpr u8 kModeXaAdpcm = 0x40;
constexpr u8 kModeDoubleSpeed = 0x80;

struct SectorSlot {
    u8 data[kSlotBytes];
    i32 size;
    i32 pos;
};

struct Pending {
    u8 cmd;
    i32 active;
    i32 armed;
    u64 due;
};

struct Queued {
    u8 cmd;
    u8 params[16];
    i32 len;
    i32 active;
};

struct Lid {
    u64 close_due;
    u8 is_open;
    u8 shell_latch;
};

// The controller. A value-initialised State is the controller after
// cdrom_init: every member not given here starts at zero.
struct State {
    // registers and FIFOs
    u8 index_reg, stat_reg, request_reg, irq_enable = 0x1F, irq_flag, mode_reg;
    u8 param_fifo[16];
    i32 param_count;
    u8 response_fifo[16];
    i32 response_read, response_count;
    u8 filter_file, filter_channel, cd_muted;
    // position
    u8 seek_min, seek_sec, seek_sect;
    i32 setloc_lba = -1;  // -1 until a Setloc
    u8 setloc_pending;
    i32 setloc_seek_far;
    // second response and queue
    Pending pending;
    Queued queued;
    // interrupt bookkeeping
    u32 irq_generation;
    i32 intc_latched;
    u32 intc_latched_generation;
    u64 irq_present_due;
    // lid and disc
    Lid lid;
    u8 lid_irq_pending;
    void* iso;
    char licence[4];
    // sector slots
    SectorSlot slots[kSlots];
    u32 ring_write, ring_read;
    // last sector
    u8 last_buf[kSlotBytes];
    i32 last_lba = -1, last_size, last_frame;
    u8 last_mode, last_have_raw, last_raw_mode;
    u8 last_xa_file, last_xa_channel, last_xa_submode, last_xa_coding;
    // read
    i32 reading, read_min, read_sec, read_sect;
    u8 read_cmd;
    i32 read_delay;
    i32 accel_accum;
    // pended data-ready interrupt
    u8 pending_dataready, pending_dataready_stat;
    i32 pending_dataready_slot;
    u64 pending_present_due;
    // XA decoder
    i32 xa_hist_l[2], xa_hist_r[2];
    u8 xa_file = 0xFF, xa_channel = 0xFF, xa_coding = 0xFF;  // no stream selected
    i32 xa_active;
    // CD audio
    i32 cdda_playing, cdda_track, cdda_lba, cdda_delay, cdda_data_end_pending;
    u64 cdda_sectors_played;
    // counters
    u64 int1_pended, int1_lost, slot_starved, slot_dropped;
    u64 accel_waits, accel_wait_cycles, dataready_delivered;
};

extern State g;
// Volume matrices (not reset by init, not in the snapshot): LL, LR, RL, RR.
extern u8 g_pending_vol[4];
extern u8 g_decode_vol[4];
// Speed.
extern i32 g_disc_speed_divisor;
extern i32 g_game_divisor;
extern i32 g_instant_max_per_frame;

// ---- shared helpers ----
u64 now();
// Brings the controller up to the devices' time before its state is read or
// changed from outside its own advance (device_timeline.h).
inline void catch_up() { psx_device_catch_up(PSX_CLOCK_CDROM); }
u32 cycles_until(u64 due);  // 0 when reached, capped at 0x7FFFFFFF
inline u8 to_bcd(u32 v) { return (u8)(((v / 10) << 4) | (v % 10)); }
inline u32 from_bcd(u8 v) { return (u32)v - (u32)(v >> 4) * 6; }
inline i32 msf_to_lba(i32 m, i32 s, i32 f) { return m * 4500 + s * 75 + f - 150; }
i32 read_position_lba();
i32 seek_target_lba();
int has_disc();
bool slot_unread(const SectorSlot& s);

// controller
void set_response(const u8* bytes, int n);
void raise_int(u8 code);
void present();
void stop_read();
void stop_cdda();
void reset_xa();
void execute_command(u8 op);

// sectors and audio
void start_read(u8 op);
void sector_step(u32 cycles);
void cdda_step(u32 cycles);
void deliver_int4();
void pended_int1_present();
void start_cdda(i32 lba, i32 track);
void xa_decode_and_push(const u8* raw, u8 file, u8 channel, u8 coding, i32 lba);
void apply_volume(i16* frames, int count);
void slots_reset();
// 1 while the guest has not taken the last sector: an INT1 is pended, or an
// interrupt is flagged while no CD DMA transfer runs.
bool interrupt_waits();

// speed and routes
u32 speed_rule(u32 base);
u32 sector_period();
bool warm_route_active();
u32 warm_route_delay();
void warm_route_on_setloc(i32 lba);
void warm_route_note_sector();
void warm_route_note_wait(u32 cycles);
void warm_routes_reset();
void boost_apply_caps(bool log);
i32 burst_rate_in_force();
i32 burst_divisor_in_force();

// diagnostics
void trace(u8 kind, u32 value, u32 arg = 0, u8 extra = 0);
void command_record(u8 kind, u8 op, const u8* params, int n);
void sector_record(i32 lba, u32 length, bool delivered, bool xa_decoded, const u8* preview);
void diag_reset_on_init();
// Timing records: opens one for a due sector and returns its sequence.
u64 timing_open(u64 scheduled, i32 lba);
void timing_flag(u64 seq, u8 flags);
void timing_armed(u64 seq);
void timing_exposed(u64 seq);
void timing_note_read_start(u32 first_delay);
void probe_count(int which, u32 delay);  // 0 read start, 1 pause, 2 seek, 3 motor, 4 stop
void burst_note_sector();
u32 diag_frame();  // host frame counter, low half
extern u64 s_dataready_fires;
extern u64 s_cd_timing_next_due;
extern u64 s_last_int1_timing_seq;  // the timing record of the last raised INT1 (~0 none)
extern u64 s_pended_timing_seq;
extern bool s_last_int1_exposed;
void bisect_log(const char* tag, u8 op, const u8* params, int n);
void bisect_read_arm(u32 first_delay);

}  // namespace cdrom
