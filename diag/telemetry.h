/* Telemetry that the presenter and the serial port feed and the debug
 * commands read: the frame latency ring (when input was sampled, when pacing
 * released the frame, when the buffer swap began and ended) and the summary
 * of the first memory-card reads after a reset. */
#ifndef PSX_DIAG_TELEMETRY_H
#define PSX_DIAG_TELEMETRY_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

/* ---- Frame latency ring ----------------------------------------------- */

#define LATENCY_RING_SLOTS 4096u
#define LATENCY_MARK_PACED 1
#define LATENCY_MARK_SWAP_BEGIN 2
#define LATENCY_MARK_SWAP_END 3

typedef struct LatencyRingEntry {
    u64 input, paced, swap_begin, swap_end; /* clock ticks, 0 = not stamped */
    u64 frame;
} LatencyRingEntry;

/* Opens the next frame's entry and stamps its input time. */
void latency_ring_frame_begin(void);
/* Stamps paced (1), swap_begin (2) or swap_end (3) of the current entry;
 * other indexes and calls before the first frame are ignored. */
void latency_ring_mark(int stamp);
/* Stamps the current entry's input again (late pad re-sampling). */
void latency_ring_restamp_input(void);
/* The backend name (at most 15 characters kept) and the swap interval. */
void latency_ring_set_backend(const char* name);
void latency_ring_set_present_mode(int mode);
/* Statistics over the newest n frames (n < 1: 240) as a JSON object;
 * returns the length written. */
int latency_ring_summary_json(char* buf, size_t size, int n);
/* The stamps of the newest n frames (n <= 0: 120) in microseconds from the
 * first one's input, as a JSON array; returns the length written. */
int latency_ring_dump_json(char* buf, size_t size, int n);
/* Frames begun. */
u64 latency_ring_frames(void);
/* The clock the ring stamps with, in ticks of `frequency` per second
 * (a monotonic nanosecond clock by default); null restores the default. */
void latency_ring_set_clock(u64 (*now)(void), u64 frequency);
/* Empties the ring (tests). */
void latency_ring_reset(void);

/* ---- Memory-card read summary ----------------------------------------- */

#define CARD_READ_SUMMARY_MAX 32u

typedef struct CardReadSummaryEntry {
    u64 seq;
    u64 cycle;
    u32 func;
    u32 store_pc;
    u16 sector;
    u8 slot;
    u8 cmd;
    u8 checksum;
    u8 data_index;
    u32 dest; /* 0 when recorded */
    u8 data[16];
} CardReadSummaryEntry;

/* Appends one completed card read while fewer than 32 are held; data (the
 * first 16 data bytes) may be null. */
void card_read_summary_record(u32 slot, u8 cmd, u32 sector, u8 checksum, i32 data_index, const u8* data);
/* The number held; *entries gets the array when not null. */
u32 card_read_summary_get(const CardReadSummaryEntry** entries);
void card_read_summary_reset(void);
/* Stores dest in the newest entry. */
void card_read_summary_set_dest(u32 dest);

PSX_EXTERN_C_END

#endif
