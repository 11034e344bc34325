/* CD-ROM controller: register, DMA and timing entry points used by the memory
 * bus, the DMA engine and the cycle core, plus the VSync-query shortcut of the
 * load acceleration and the data-shard recorder's hooks. */
#ifndef PSX_CDROM_H
#define PSX_CDROM_H

#include "runtime/core/psx_types.h"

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
    i32 pending_phase;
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

/* VSync-query shortcut: when a query routine is configured and address equals
 * it, runs the routine natively and returns non-zero; otherwise returns 0 and
 * changes nothing. */
int psx_vsync_query_hle_try(struct CPUState* cpu, u32 address);

/* Data-shard recorder: non-zero while recording. While set, the inline RAM
 * loads take the bus's slow path and the bus calls the note hooks. */
extern i32 g_ds_recording;
void ds_note_read(u32 address, u32 size);
void ds_note_write(u32 address, u32 size);
void ds_note_dma_write(void);
void ds_note_thread_switch(void);

PSX_EXTERN_C_END

#ifdef __cplusplus
static_assert(sizeof(CdromDebugSnapshot) == 192, "CdromDebugSnapshot is 192 bytes");
#endif

#endif
