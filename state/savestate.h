/* Save states: where slot files live (one directory per BIOS kind, the disc
 * of a multi-disc game in the file name), twelve slots per game with a
 * thumbnail beside each, the one-time move of older slot files into the
 * per-BIOS directories, and one queued save and one queued load carried out
 * at the interrupt check point. Also the polls that the check point makes
 * for rewind and the self-check. Guest (main) thread only. */
#ifndef PSX_SAVESTATE_H
#define PSX_SAVESTATE_H

#include <stddef.h>
#include <time.h>

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

struct CPUState;

#define SAVESTATE_SLOTS 12
#define SAVESTATE_THUMB_W 128
#define SAVESTATE_THUMB_H 96
#define SAVESTATE_THUMB_MAGIC 0x48545350u /* "PSTH" */
#define SAVESTATE_THUMB_BYTES (12u + 4u * SAVESTATE_THUMB_W * SAVESTATE_THUMB_H)
#define SAVESTATE_SLOT_FILE_MAX (8u << 20) /* savestate_read_slot's limit */
#define SAVESTATE_DEFER_MS 2000.0

/* ---- Configuration and paths ---- */

/* "_disc%d" for a disc number above 0, else no disc token. Before configure. */
void savestate_set_disc_scope(int disc);
/* Stores the session's BIOS checksum and entry PC and chooses the state
 * directory: root/bios_token (created), after the one-time legacy move. */
void savestate_configure(const char* root, u32 bios_checksum, u32 entry_pc, const char* bios_token,
                         u32 openbios_wordsum);
int savestate_slot_path(int slot, char* buffer, size_t size);
int savestate_slot_exists(int slot);
int savestate_slot_mtime(int slot, time_t* out);
const char* savestate_dir(void);
const char* savestate_root_dir(void);
const char* savestate_bios_token(void);
u32 savestate_openbios_wordsum(void);
void savestate_get_integrity(u32* bios_checksum, u32* entry_pc);

/* ---- Thumbnails ---- */

int savestate_capture_thumb(int slot);
int savestate_read_thumb(int slot, u32* pixels, int width, int height);

/* ---- Slot files as whole buffers (tools, a netplay transport) ---- */

int savestate_read_slot(int slot, u8** out, u64* out_length);
int savestate_write_slot(int slot, const void* data, u64 length);
int savestate_slot_compatible(int slot, char* reason, size_t reason_size);

/* ---- Requests and results ---- */

int savestate_request_save(int slot);
int savestate_request_load(int slot);
int savestate_request_save_protocol(int slot);
int savestate_request_load_protocol(int slot);
int savestate_request_load_blob_protocol(const void* data, u64 size);
int savestate_pending(void);
/* At the interrupt check point: performs a pending save or load. A load
 * leaves guest execution through the scheduler's resume escape. */
void savestate_poll(struct CPUState* cpu, u32 pc);
int savestate_take_load_completed(void);
int savestate_take_load_failed(void);
int savestate_take_save_failed(void);
u32 savestate_last_save_pc(void);
/* 1 when a loaded state may resume the guest at pc: the resume address rules
 * of a save (non-zero, 4-byte aligned, dispatchable, not an exception vector
 * or the BIOS entry) and, as the state itself decides what code is there,
 * a plain region rule: inside RAM's first 2 MiB or the 512 KiB BIOS ROM, in
 * KUSEG, KSEG0 or KSEG1. Save-state and rewind loads check it before they
 * change anything. */
int savestate_resume_pc_loadable(u32 pc);
void savestate_status_json(char* buffer, size_t size);

/* ---- The front end's part (installed by the presenter) ---- */

/* The ok of a save whose slot file was written but not its thumbnail (the
 * reason is on standard error); like 1, it is a saved slot. */
#define SAVESTATE_SAVED_NO_THUMB 2

typedef struct PsxSavestateFrontendHooks {
    /* After each save or load request finished (is_load 0 save, 1 load; ok
     * 0 failed, 1 done, SAVESTATE_SAVED_NO_THUMB for a save as it says). */
    void (*on_savestate_notify)(int is_load, u32 slot, int ok);
    /* After a save state or rewind point was applied. */
    void (*on_savestate_loaded)(void);
    /* After the self-check restored a snapshot. */
    void (*on_rb_snap_loaded)(void);
    /* A short message on screen for ms milliseconds. */
    void (*osd_push)(const char* text, int ms);
} PsxSavestateFrontendHooks;

extern const PsxSavestateFrontendHooks* g_savestate_frontend_hooks; /* never null */
/* Non-null entries replace the installed ones; null restores the no-op defaults. */
void savestate_frontend_hooks_install(const PsxSavestateFrontendHooks* hooks);

/* Back to the unconfigured start (tests). */
void savestate_reset_for_tests(void);
/* Replaces the millisecond clock of the deferral (null restores it; tests). */
void savestate_set_clock(double (*now_ms)(void));

/* ---- Rewind and self-check polls ---- */

/* At the interrupt check point: captures rewind history, performs a
 * requested rewind load. */
void psx_rewind_poll(struct CPUState* cpu, u32 pc);
/* At the interrupt check point: takes or replays the self-check's snapshots. */
void psx_selfcheck_poll(struct CPUState* cpu, u32 pc);
/* 1 while the self-check runs (disables the idle skip, selects same-thread
 * restore mode 3). */
i32 psx_selfcheck_enabled(void);

/* Installs the polls, the self-check query and the boot-state capture into
 * the machine (runtime/core/state_hooks.h). */
void psx_state_attach(void);

PSX_EXTERN_C_END

#endif
