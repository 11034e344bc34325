// The widescreen census: one record per drawing primitive, in a ring that is
// allocated on the first primitive; and the ring of backdrop-bound changes. Only files of runtime/gpu include this.
#pragma once

#include "runtime/core/psx_types.h"

struct WsCensusRecord {
    u32 frame;
    u32 src_addr;  // guest address of the packet, 0xFFFFFFFF when unknown
    i16 cam_x, cam_y;
    i16 x, y;        // first vertex
    i16 xmin, xmax;  // over the vertices of a polygon, else x
    i16 base_x;      // drawing-area left
    u8 opcode;
    u8 tagged;
};
static_assert(sizeof(WsCensusRecord) == 24, "census record layout");

constexpr u64 kWsCensusRecords = 2097152;

extern "C" {
// Records one GP0 draw command (0x20-0x7F) while the census is on.
void ws_census_note(const u32* words, u32 opcode);
}

// One backdrop-bound change: the guest's value o and the value applied fin
// at pc, kind 1 lower or 2 upper bound.
struct WsBackdropNote {
    u32 frame, pc, o, fin, base, dl, kind, wc, ext, cam, cnt;
};
constexpr u32 kWsBackdropNotes = 512;
const WsBackdropNote* ws_backdrop_note_at(u32 seq);
u32 ws_backdrop_note_seq();

// The ring exists (a primitive was recorded since the program started).
bool ws_census_allocated();
// Frees the ring, zeroes the count and switches the census on, as at start.
void ws_census_reset();
// Record number seq, or null when it was never written or is overwritten.
const WsCensusRecord* ws_census_at(u64 seq);
