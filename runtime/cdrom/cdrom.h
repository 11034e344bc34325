/* CD-ROM controller: register, DMA and timing entry points used by the memory
 * bus, the DMA engine and the cycle core, plus the VSync-query shortcut of the
 * load acceleration and the data-shard recorder's hooks. */
#ifndef PSX_CDROM_H
#define PSX_CDROM_H

#include "runtime/core/psx_types.h"
#include "runtime/core/run_state.h"

PSX_EXTERN_C_BEGIN

struct CPUState;

/* Controller registers 0x1F801800-0x1F801803. */
#define CDROM_REG_BASE 0x1F801800u

/* Diagnostic record filled by cdrom_debug_snapshot (192 bytes, zero-filled
 * first). The DMA engine's transfer history and the debug server read it. */
typedef struct CdromDebugSnapshot {
    u64 trace_seq;
    u8 index_reg;
    u8 stat_reg;
    u8 request_reg;
    u8 irq_enable;
    u8 irq_flag;
    u8 mode_reg;
    u8 seek_min;
    u8 seek_sec;
    u8 seek_sect;
    u8 pending_cmd;
    u8 queued_cmd;
    u8 queued_active;
    u8 queued_param_count;
    i32 has_disc;
    i32 param_count;
    i32 response_read;
    i32 response_count;
    i32 sector_read_pos;
    i32 sector_available;
    i32 sector_size;
    i32 reading;
    i32 read_min;
    i32 read_sec;
    i32 read_sect;
    u8 read_cmd;
    u8 filter_file;
    u8 filter_channel;
    u8 muted;
    i32 read_delay;
    i32 irq_present_in;     /* cycles until the pending presentation, 0 when none or due */
    i32 pending_active;
    i32 pending_in;         /* cycles until the pending second response */
    i32 pending_phase;      /* the pending second response's armed flag */
    i32 disc_speed_divisor;
    u32 i_stat;
    i32 last_sector_lba;
    i32 last_sector_size;
    i32 last_sector_frame;
    u8 last_sector_mode;
    u8 last_sector_have_raw;
    u64 read_hold_cycles;
    u64 read_hold_events;
    u64 int1_pended;
    u64 int1_lost;
    u64 ring_starved;
    u64 ring_dropped;
    u64 accel_consumer_waits;
    u64 accel_consumer_wait_cycles;
    u8 int1_pending_now;
} CdromDebugSnapshot;

/* Event trace record: one per register access, command, interrupt and
 * sector event, with a copy of the controller's registers at that moment. */
typedef struct CdromTraceEvent {
    u64 seq;
    u32 arg;        /* register address for 'R' and 'W', else 0 */
    u32 value;
    u32 func;       /* current guest function */
    u32 store_pc;   /* last guest store PC */
    i32 frame;      /* host frame (low half) */
    u32 i_stat;
    u8 kind;        /* a letter: C Q X I f F R W N O P S s A a D w */
    u8 extra;
    u8 index_reg;
    u8 stat_reg;
    u8 irq_enable;
    u8 irq_flag;
    u8 param_count;
    u8 response_read;
    u8 response_count;
    u8 data_available;
    u8 request_reg;
    u8 mode_reg;
    u8 pending_cmd;
    u8 pending_active;
    u8 reading;
    u8 read_cmd;
    i32 slot_pos;
    i32 slot_size;
    u32 pending_in;  /* cycles until the pending second response, 0 when none or due */
    u32 read_delay;
} CdromTraceEvent;

/* Command history record ('C' executed, 'Q' queued). */
typedef struct CdromCommandRecord {
    u64 seq;
    u64 cycle;
    i32 frame;
    u32 func;
    u32 store_pc;
    u32 i_stat;
    u8 kind;
    u8 opcode;
    u8 param_count;
    u8 params[16];
    u8 stat_reg;
    u8 request_reg;
    u8 irq_enable;
    u8 irq_flag;
    u8 mode_reg;
    u8 seek_min;
    u8 seek_sec;
    u8 seek_sect;
    u8 read_min;
    u8 read_sec;
    u8 read_sect;
    u8 read_cmd;
    u8 reading;
    u8 pending_cmd;
    u8 pending_active;
    u8 queued_cmd;
    u8 queued_active;
    u8 spare[4];
} CdromCommandRecord;

/* Sector history record: one per sector read, delivered or not. */
typedef struct CdromSectorRecord {
    u64 seq;
    u32 lba;
    u32 length;
    u32 frame;
    u8 mode_reg;
    u8 have_raw;
    u8 raw_mode;
    u8 xa_sub[4];   /* file, channel, submode, coding */
    u8 delivered;
    u8 xa_decoded;
    u8 not_delivered;
    u16 preview_len;
    u8 preview[128];
} CdromSectorRecord;

/* Data-sector timing record; flags: bit 0 data sector, 1 DMA refill, 2 INT1
 * pended, 3 pended INT1 lost, 4 armed cycle valid, 5 exposed cycle valid. */
typedef struct CdromTimingRecord {
    u64 seq;
    u64 scheduled_cycle;
    u64 read_cycle;
    u64 armed_cycle;
    u64 exposed_cycle;
    i32 frame;
    i32 lba;
    u8 flags;
} CdromTimingRecord;

/* A run of delivered data sectors with gaps of at most 30 host frames. */
typedef struct CdromBurst {
    u32 first_frame;
    u32 last_frame;
    u64 start_ms;
    u64 last_ms;
    u32 sectors;
    u32 sectors_per_frame;
    i32 divisor;
    u8 spare[4];
} CdromBurst;

/* What cdrom_debug_copy_last_sector reports besides the bytes. */
typedef struct CdromLastSectorInfo {
    i32 data_available;
    i32 slot_pos;
    i32 slot_size;
    i32 lba;
    i32 size;
    i32 frame;
    u8 mode;
    u8 have_raw;
} CdromLastSectorInfo;

/* ---- lifecycle ---- */
/* Resets the controller; with a path, closes any open image and opens that
 * one (no image when it fails to open); without one keeps the current image. */
void cdrom_init(const char* disc_path);
/* 1 when an image is open and the lid is closed. */
int cdrom_has_disc(void);
/* Opens the lid (stops everything, INT5) and closes it two seconds later. */
void debug_force_cd_reinsert(void);

/* Register read of 0x1F801800-0x1F801803 (status/index, response FIFO, data
 * FIFO byte, interrupt enable or flags by the index register). */
u8 cdrom_read(u32 address);
/* Register write of 0x1F801800-0x1F801803; only the low byte of value is used. */
void cdrom_write(u32 address, u32 value);
/* Advances the controller by the given guest cycles (second device serviced). */
void cdrom_advance(u32 cycles);
/* 0xFFFFFFFF unless bit 2 of mask is set; otherwise the cycles until the
 * controller's next interrupt-related event (0 when due), 0xFFFFFFFF if none. */
u32 cdrom_cycles_to_irq(u32 mask);
/* 1 while the controller's advance must see every service step (see the
 * device table's *_every_step entries). */
int cdrom_every_step(void);
/* 1 when the data request is set and at least 4 bytes of the sector remain. */
int cdrom_dma_ready(void);
/* Next little-endian word of the current sector (0 when none is requested/left). */
u32 cdrom_dma_read(void);
/* Words in the current sector; used when DMA channel 3's block size is 0. */
u32 cdrom_dma_sector_word_count(void);
/* LBA of the last Setloc target, -1 when there is none. */
i32 cdrom_get_setloc_lba(void);
/* Fills the diagnostic record; a null pointer is ignored. */
void cdrom_debug_snapshot(CdromDebugSnapshot* out);
/* Switches the disc-speed divisor to the game's; called once at game start. */
void cdrom_notify_game_started(void);

/* ---- sector and audio delivery ---- */
/* 1 while an XA-ADPCM stream is being decoded. */
i32 cdrom_xa_stream_active(void);
/* 1 while an XA stream is active or a read runs with mode bits 3, 5 or 6. */
int cdrom_fmv_stream_pending(void);
/* LBA of the last sector read, -1 before any. */
i32 cdrom_get_delivered_lba(void);
/* Advances the controller by one millisecond (33,868 cycles). */
void cdrom_tick(void);

/* ---- disc speed, warm routes, post-load boost ---- */
void cdrom_set_game_speed(i32 divisor);
void cdrom_set_speed(i32 divisor);
i32 cdrom_get_speed(void);
/* Sectors per 60 Hz frame with divisor 0, clamped to 1-4096. */
void cdrom_set_instant_rate(i32 rate);
i32 cdrom_get_instant_rate(void);
void cdrom_register_warm_route(i32 arm_lba, const i32* lbas, u32 count, i32 sectors_per_frame);
void cdrom_warm_route_set_enabled(i32 enabled);
int cdrom_warm_route_stats_json(char* buf, int size);
int cdrom_data_read_active(void);
int cdrom_load_in_progress(void);
void cdrom_accelerate_after_savestate(void);
void cdrom_savestate_boost_vblank(void);
int cdrom_savestate_cd_wait_active(void);
i32 cdrom_savestate_boost_vblanks_remaining(void);

/* ---- diagnostics ---- */
/* Each returns the ring's sequence counter and, through out, its address
 * (null while nothing was ever recorded). Slot of sequence n: n modulo the
 * ring size. */
#define CDROM_TRACE_ENTRIES 65536u
#define CDROM_COMMAND_HISTORY_ENTRIES 8192u
#define CDROM_SECTOR_HISTORY_ENTRIES 8192u
#define CDROM_TIMING_ENTRIES 4096u
#define CDROM_BURST_ENTRIES 128u
u64 cdrom_debug_get_trace(const CdromTraceEvent** out);
u64 cdrom_debug_get_command_history(const CdromCommandRecord** out);
u64 cdrom_debug_get_sector_history(const CdromSectorRecord** out);
void cdrom_debug_clear_trace(void);
void cdrom_debug_clear_command_history(void);
void cdrom_debug_clear_sector_history(void);
u32 cdrom_debug_copy_last_sector(u32 pos, u32 len, u8* dst, CdromLastSectorInfo* info);
u64 cdrom_get_dataready_fires(void);
int cdrom_get_bursts(CdromBurst* out, int count);
u64 cdrom_get_burst_total(void);
void cdrom_timing_reset(void);
u64 cdrom_timing_total(void);
int cdrom_timing_record(u64 seq, CdromTimingRecord* out);
int cdrom_timing_stats_json(char* buf, int size);

/* ---- snapshot block ---- */
#define CDROM_SNAPSHOT_BYTES 4931u
u32 cdrom_snapshot_bytes(void);
/* Fills the block (cdrom_snapshot_bytes bytes); a null buffer writes nothing. */
void cdrom_snapshot_write(u8* buf);
/* 1 after restoring; 0 with nothing changed for a wrong length, a null
 * buffer, or a block whose counts or indices lie outside their buffers. */
int cdrom_snapshot_read(const u8* buf, u32 len);
void cdrom_resync_deadlines_after_restore(void);


PSX_EXTERN_C_END

#ifdef __cplusplus
static_assert(sizeof(CdromDebugSnapshot) == 192, "CdromDebugSnapshot is 192 bytes");
#endif

#endif
