// Internals of the last-run report that tests check directly.
#ifndef PSX_DIAG_CRASH_TRACE_CPP_H
#define PSX_DIAG_CRASH_TRACE_CPP_H

#include "runtime/core/psx_types.h"

namespace psx_diag {

// Where a memory window of the report comes from: a window in the 1 KiB
// scratchpad is copied from it up to its end, one below physical 0x800000
// from RAM (address & 0x1FFFFF) up to the end of the 2 MiB; anything else,
// or a missing array, gives an empty window. Returns the bytes available
// (at most len) and sets *src to them.
u32 crash_peek_source(u32 addr, u32 len, const u8* ram, const u8* scratchpad, const u8** src);

// The start of the "jal_target" window for a return address: when the word
// 8 bytes below ra is a J or JAL, its target in ra's 256 MiB segment;
// otherwise 0 with *found = false.
u32 crash_jal_target(u32 ra, const u8* ram, const u8* scratchpad, bool* found);

// The report's date and time for seconds since the epoch, as
// "YYYY-MM-DDTHH:MM:SSZ" (21 bytes with the terminator).
void crash_format_utc(i64 seconds, char out[21]);

}  // namespace psx_diag

#endif
