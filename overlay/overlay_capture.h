/* Overlay capture: guest code the interpreter ran from RAM, written as
 * "quorvane overlay capture v2" files (each executed region of RAM with its
 * bytes, executed and dispatch-entry addresses) into a latest capture file
 * and a content-addressed store beside it, with an optional durable history.
 * Nothing is written until the capture path is set, capture is enabled, and
 * the first CD-ROM DMA after the game started made capture active. */
#ifndef PSX_OVERLAY_CAPTURE_H
#define PSX_OVERLAY_CAPTURE_H

#include <stdio.h>

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

#define CAPTURE_PAGE_WORDS 16u
#define CAPTURE_MAP_WORDS 16384u

/* One frozen copy of the evidence (owned by its creator until handed on). */
typedef struct CaptureSnapshot {
    u8* ram;                /* 2 MiB */
    u32* dispatch_map;      /* 64 KiB */
    u32* executed_map;      /* 64 KiB */
    u32* page_map;          /* word_count words: bit p = page p is written */
    u32 word_count;
    u64 digest;             /* 0: not written yet, or failed */
    u64 sequence;           /* commit sequence */
    u64 not_before_frame;
    u32 write_attempts;
} CaptureSnapshot;

/* Null or empty: "overlay_captures.json". 0 (with a message) when 768 bytes
 * or longer. */
int overlay_capture_set_path(const char* path);
int overlay_capture_init(const char* dir);
int overlay_capture_set_out_dir(const char* dir);
const char* overlay_capture_path(void);
void overlay_capture_set_enabled(int on);
int overlay_capture_enabled(void);
/* 1 once a CD-ROM DMA completed after the game started (while enabled). */
int overlay_capture_active(void);
void overlay_capture_configure_history(int enabled, const char* persist_dir, const char* game_id);

/* Immediate writes from the live evidence and RAM; the digest, 0 on failure
 * or while capture is not active. */
u64 overlay_capture_write_json(void);
u64 overlay_capture_write_current(const char* reason, u32 start, u32 end, int widen);

void capture_executed_pages(u32* page_map, u32 word_count, const u32* executed_map, u32 start, u32 end,
                            int widen);
CaptureSnapshot* capture_snapshot_create(u32 start, u32 end);
void capture_snapshot_free(CaptureSnapshot* s);
u64 write_and_commit_snapshot(u32 word_count, const u32* page_map, const u32* dispatch_map,
                              const u32* executed_map, const u8* ram, const char* reason, u64 sequence);
/* Writes the windows of one region [first_page, end_page); *first is the
 * shared first-window flag. */
void write_json_window(FILE* f, u32 first_page, u32 end_page, int* first, const u32* page_map,
                       const u32* dispatch_map, const u32* executed_map, const u8* ram);
/* The next commit sequence (1, 2, 3, ...). */
u64 overlay_capture_next_sequence(void);

/* Names the calling writer thread (at most 15 characters, the longest name
 * Linux keeps) and lowers its priority. */
void capture_writer_low_priority(const char* name);

/* The preserve writer: started by the path setters; a snapshot handed to it
 * is written with reason "preserve-outgoing" and freed (1 when queued); stop
 * lets it write what is queued and ends it. */
int preserve_writer_start(void);
int preserve_writer_enqueue(CaptureSnapshot* snapshot);
void preserve_writer_stop(void);
/* The CRC-32 of [start, start + size) as the DMA block table fills it. */
u32 overlay_capture_get_region_crc(u32 start, u32 size);

/* ---- Autocapture: once per vblank on the guest thread ---- */
void overlay_autocapture_tick(void);
void overlay_autocapture_set_enabled(int on);
/* Waits for a write in progress and drops its snapshot. */
void overlay_autocapture_shutdown(void);
/* Hands an unwritten snapshot to the preserve writer, then stops it. */
void overlay_capture_wait_pending(void);
u64 overlay_autocapture_last_insns_delta(void);
void overlay_autocapture_get_futility(u32* backoff, u32* futile);
/* "none", "write-join", "write-retry", "provider-pending", "disabled",
 * "write-busy" or "interval": why the last tick ended. */
const char* overlay_autocapture_gate_name(void);
u64 overlay_autocapture_ms_since_sample(void);
void overlay_autocapture_get_gates(u32* capture_active, u32* write_state, u32* job_pending, u32* job_attempts,
                                   u32* digest_pending, u32* provider_attempts);

PSX_EXTERN_C_END

#endif
