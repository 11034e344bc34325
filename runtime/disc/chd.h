/* Reader for CHD (MAME "Compressed Hunks of Data") version 5 images as made
 * for CDs: uncompressed images, and hunks compressed with the CD codecs
 * (cdzl: deflate, cdlz: LZMA, cdfl: FLAC, cdzs: zstd; subcode deflate or
 * zstd), "copy from self" hunks and regenerated sync/ECC. Parent images are
 * not supported. */
#ifndef PSX_CDROM_CHD_H
#define PSX_CDROM_CHD_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

typedef enum chd_error {
    CHDERR_NONE = 0,
    CHDERR_NO_INTERFACE = 1,
    CHDERR_OUT_OF_MEMORY = 2,
    CHDERR_INVALID_FILE = 3,
    CHDERR_INVALID_PARAMETER = 4,
    CHDERR_INVALID_DATA = 5,
    CHDERR_FILE_NOT_FOUND = 6,
    CHDERR_REQUIRES_PARENT = 7,
    CHDERR_FILE_NOT_WRITEABLE = 8,
    CHDERR_READ_ERROR = 9,
    CHDERR_WRITE_ERROR = 10,
    CHDERR_CODEC_ERROR = 11,
    CHDERR_INVALID_PARENT = 12,
    CHDERR_HUNK_OUT_OF_RANGE = 13,
    CHDERR_DECOMPRESSION_ERROR = 14,
    CHDERR_COMPRESSION_ERROR = 15,
    CHDERR_CANT_CREATE_FILE = 16,
    CHDERR_CANT_VERIFY = 17,
    CHDERR_NOT_SUPPORTED = 18,
    CHDERR_METADATA_NOT_FOUND = 19,
    CHDERR_INVALID_METADATA_SIZE = 20,
    CHDERR_UNSUPPORTED_VERSION = 21
} chd_error;

#define CHD_OPEN_READ 1

#define CHD_MAKE_TAG(a, b, c, d) \
    (((u32)(u8)(a) << 24) | ((u32)(u8)(b) << 16) | ((u32)(u8)(c) << 8) | (u32)(u8)(d))
/* Metadata tags of CD track descriptions (text). */
#define CDROM_TRACK_METADATA_TAG CHD_MAKE_TAG('C', 'H', 'T', 'R')
#define CDROM_TRACK_METADATA2_TAG CHD_MAKE_TAG('C', 'H', 'T', '2')
#define CHDMETATAG_WILDCARD 0u

/* Codec tags of the header's compressor slots. */
#define CHD_CODEC_NONE 0u
#define CHD_CODEC_CD_ZLIB CHD_MAKE_TAG('c', 'd', 'z', 'l')
#define CHD_CODEC_CD_LZMA CHD_MAKE_TAG('c', 'd', 'l', 'z')
#define CHD_CODEC_CD_FLAC CHD_MAKE_TAG('c', 'd', 'f', 'l')
#define CHD_CODEC_CD_ZSTD CHD_MAKE_TAG('c', 'd', 'z', 's')

/* A CD frame in a CHD: 2352 sector bytes followed by 96 subcode bytes. */
#define CHD_CD_FRAME_BYTES 2448u
#define CHD_CD_SECTOR_BYTES 2352u
#define CHD_CD_SUBCODE_BYTES 96u

typedef struct chd_header {
    u32 length;         /* header length in bytes */
    u32 version;        /* 5 */
    u32 compression[4]; /* codec tags; compression[0] == 0 means uncompressed */
    u64 logicalbytes;   /* size of the decompressed data */
    u64 mapoffset;
    u64 metaoffset;
    u32 hunkbytes;
    u32 unitbytes;
    u32 totalhunks;
    u64 unitcount;
    u8 rawsha1[20];
    u8 sha1[20];
    u8 parentsha1[20];
} chd_header;

typedef struct chd_file chd_file;

/* Opens a CHD for reading (mode CHD_OPEN_READ); parent must be null. */
chd_error chd_open(const char* filename, int mode, chd_file* parent, chd_file** chd);
/* Decodes hunk hunknum into buffer (hunkbytes long). */
chd_error chd_read(chd_file* chd, u32 hunknum, void* buffer);
/* The parsed header; null for a null handle. */
const chd_header* chd_get_header(chd_file* chd);
/* The searchindex-th metadata entry with the tag searchtag (any tag for
 * CHDMETATAG_WILDCARD): copies at most outputlen bytes of its data and reports
 * its full length, tag and flags through the optional result pointers.
 * CHDERR_METADATA_NOT_FOUND when there is no such entry. */
chd_error chd_get_metadata(chd_file* chd, u32 searchtag, u32 searchindex, void* output,
                           u32 outputlen, u32* resultlen, u32* resulttag, u8* resultflags);
void chd_close(chd_file* chd);

PSX_EXTERN_C_END

#endif
