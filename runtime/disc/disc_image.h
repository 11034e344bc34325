/* The disc reader's C interface, used by the CD-ROM controller. A handle is an
 * opaque pointer to an open disc image reader (cue sheet, raw image or CHD).
 * Every sector handed out has passed the disc sector-patch hook. */
#ifndef PSX_CDROM_DISC_IMAGE_H
#define PSX_CDROM_DISC_IMAGE_H

#include "runtime/core/psx_types.h"

#define PSX_CD_RAW_SECTOR_BYTES 2352
#define PSX_CD_USER_DATA_BYTES 2048
/* Sectors a CD can address: positions run from 00:00:00 to 99:59:74. No
 * track, pregap or directory of a real disc reaches past this many. */
#define PSX_CD_MAX_SECTORS 450000u

PSX_EXTERN_C_BEGIN

/* New handle for the image at path; null when it cannot be opened. */
void* iso_open(const char* path);
/* 2048 user-data bytes of the sector: 1 on success, 0 otherwise. */
int iso_read_sector(void* handle, u32 lba, u8* buffer);
/* The whole 2352-byte sector into a buffer of buffer_len bytes: 1 or 0. A
 * CHD track stored as 2048-byte user data or as Mode 1 sectors has no raw
 * sectors here (0), as a 2048-byte image has none: read its user data. */
int iso_read_raw_sector(void* handle, u32 lba, u8* buffer, int buffer_len);
u32 iso_sector_count(void* handle);
int iso_track_count(void* handle);
u32 iso_track_start_lba(void* handle, int track);
u32 iso_track_pregap_lba(void* handle, int track);
int iso_track_is_audio(void* handle, int track);
void iso_close(void* handle);

PSX_EXTERN_C_END

#endif
