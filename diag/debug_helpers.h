/* Helpers that several debug commands share: a JSON array of words, the
 * JSON form of one memory-card transaction, the server's own PNG writer,
 * the filters of the function-trace dumps and the parser of address-range
 * lists. */
#ifndef PSX_DIAG_DEBUG_HELPERS_H
#define PSX_DIAG_DEBUG_HELPERS_H

#include <stdio.h>

#include "runtime/core/psx_types.h"
#include "runtime/input/sio_diag.h"

PSX_EXTERN_C_BEGIN

/* Writes [ "0x%08X", ... ] at *pos in buf (len bytes), advancing *pos by
 * what the formatter reports. Words are written only while *pos is more
 * than 16 bytes before the end; the closing bracket is always attempted. */
void append_word_array(char* buf, size_t len, size_t* pos, const u32* words, u32 count);

/* Sends one card transaction as reply lines that together form one JSON
 * object (at most 256 sent and 256 received bytes). */
void emit_card_txn_json(const SioCardTxnRecord* txn, int live);
/* The name of a transaction's end reason ("unknown" past the table). */
const char* card_txn_end_reason_str(u32 reason);

/* Writes a PNG of width x height RGB pixels (3 bytes each, rows top to
 * bottom, no gap) with stored deflate blocks. 1 on success, 0 for an
 * empty image, when the image data cannot be allocated or the file cannot
 * be written. The presenter's screenshots use it too. */
int png_write_rgb(FILE* f, const u8* rgb, u32 width, u32 height);
/* Writes one chunk: length, type, data and the CRC of type and data. */
int png_chunk(FILE* f, const char type[4], const u8* data, u32 length);

/* Filters of the function-entry and function-exit dumps: "seq_lo",
 * "seq_hi", "addr_lo", "addr_hi" and "count" (clamped to 1..2048). */
void fn_dump_parse(const char* req, u64* seq_lo, u64* seq_hi, u32* addr_lo, u32* addr_hi, int* count);

typedef struct TraceRange {
    u32 lo; /* guest physical addresses (29 bits), lo < hi */
    u32 hi;
} TraceRange;

/* Parses "lo,hi;lo,hi;...": the number of ranges, 0 for an empty or blank
 * text, -1 for a syntax error (or a null argument or a negative capacity),
 * -2 when there are more ranges than the capacity. */
int psx_debug_parse_trace_ranges(const char* text, TraceRange* out, int capacity);

PSX_EXTERN_C_END

#endif
