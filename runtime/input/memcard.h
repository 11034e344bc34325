/* Memory-card image files: two slots, each a raw 131,072-byte card (1024
 * frames of 128 bytes) bound to a file, loaded once per session and written
 * through on every accepted frame write. A file is always replaced whole
 * through a temporary file beside it (written, flushed to disk, renamed), so
 * an interrupted write leaves either the old or the new card.
 *
 * A bound slot holds advisory locks on its card (flock on "<card>.lock"
 * beside the card's resolved path, and on the card's file itself, which its
 * hard links share; close-on-exec) until it is bound elsewhere or cleared,
 * so that two programs never both write one card, whatever name each uses:
 * a card whose lock another program holds stays absent, with a message
 * naming it. On a file system that cannot lock at all the card is used
 * without the locks, with a message saying so. */
#ifndef PSX_MEMCARD_H
#define PSX_MEMCARD_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

#define MEMCARD_BYTES 131072u
#define MEMCARD_FRAME_BYTES 128u
#define MEMCARD_FRAMES 1024u
#define MEMCARD_BLOCKS 15u
#define MEMCARD_PATH_MAX 512

/* One slot's choice at session start: path null or empty = the default
 * card<n>.mcd in the directory; enabled 0 leaves the slot empty. */
typedef struct MemcardSlotConfig {
    const char* path;
    i32 enabled;
} MemcardSlotConfig;

/* What the launcher shows for a card file. */
typedef struct MemcardSummary {
    i32 exists;
    i32 valid;
    i32 used_blocks;
    u32 block_count; /* always 15 */
    u8 block_used[MEMCARD_BLOCKS];
    i64 mtime;
    u64 bytes_read;
} MemcardSummary;

/* Binds and loads both slots (config null = both enabled, default paths).
 * A missing file is created formatted; a file that exists but cannot be
 * read, or is shorter than a card, leaves the slot empty and is not
 * touched; so does a card that another program has locked, or that the
 * other slot already holds. A card this program held before stays locked
 * throughout; the locks of cards no longer bound are released. Returns the
 * number of slots present. */
int memcard_init_slots(const char* dir, const MemcardSlotConfig config[2]);
int memcard_init(const char* dir);

/* Fills image (MEMCARD_BYTES) with a freshly formatted card. */
void memcard_format(u8* image);
/* Writes a formatted card file; 0, or -1 for a null or empty path or a
 * failed write. */
int memcard_format_file(const char* path);
/* -1 only for a null summary. */
int memcard_summary_path(const char* path, MemcardSummary* summary);

/* 0, or -1 when slot > 1, frame >= 1024 or the slot holds no card. */
int memcard_read_sector(u32 slot, u32 frame, u8* out);
int memcard_write_sector(u32 slot, u32 frame, const u8* in);
/* Writes a changed card to its file. A failure keeps the card in memory,
 * still marked changed, reports it once on the console and through the
 * message sink, and is retried at the next flush. */
void memcard_flush(u32 slot);
void memcard_flush_all(void);
int memcard_is_present(u32 slot);

int memcard_debug_info(u32 slot, const char** path, u8 first_bytes[2], i32* present, i32* dirty);
u32 memcard_debug_read_buffer(u32 slot, u32 offset, u32 length, u8* dst);
int memcard_export_raw(u32 slot, u8* dst);
int memcard_import_raw(u32 slot, const u8* src);
/* Both move a slot's lock to its new card; a slot whose new card cannot be
 * locked is left empty. */
int memcard_rebind_dir(const char* dir);
int memcard_rebind_paths(const char* path1, const char* path2);
int memcard_reload_bound(void);

/* Where user-facing messages about card files go besides standard error:
 * the window's message line, installed by start-up (psx_attach_all).
 * Standard error gets the full line, with the path and the reason; message
 * gets a notice of at most MEMCARD_NOTICE_MAX characters naming the card and
 * what happens to it ("Card 2 unreadable: left empty"). Binding both slots
 * gives one notice, naming both cards when both have something to say
 * ("Cards 1 and 2 in use elsewhere: empty"). */
#define MEMCARD_NOTICE_MAX 39 /* what a window message shows whole at 1280 x 960 */
typedef struct PsxMemcardHooks {
    void (*message)(const char* notice);
} PsxMemcardHooks;
extern const PsxMemcardHooks* g_psx_memcard_hooks; /* never null */
void psx_memcard_hooks_install(const PsxMemcardHooks* hooks); /* null restores the no-op default */

PSX_EXTERN_C_END

#endif
