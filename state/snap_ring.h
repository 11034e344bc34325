/* The snapshot ring: a fixed number of serialized machine snapshots, each
 * keyed by a 32-bit tick. It owns the buffers handed to it (released with
 * free), replaces a snapshot stored again under the same tick, fills free
 * slots round-robin and, when full, evicts the smallest tick. Not
 * thread-safe; the guest thread uses it. */
#ifndef PSX_SNAP_RING_H
#define PSX_SNAP_RING_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

#define RBE_SNAP_RING_DEFAULT_DEPTH 40u
#define RBE_SNAP_RING_MAX_DEPTH 512u

typedef struct RbeSnapSlot {
    u32 used;
    u32 tick;
    u8* data;
    u64 length;
} RbeSnapSlot;

typedef struct RbeSnapRing {
    RbeSnapSlot* slots;
    u32 depth;
    u32 count;
    u32 cursor;
} RbeSnapRing;

typedef struct RbeSnapCallbacks {
    void* user;
    /* Makes the snapshot of tick in a new buffer; non-zero on success. */
    int (*save)(void* user, u32 tick, u8** out, u64* out_length);
    /* Applies the stored bytes of tick (still owned by the ring). */
    int (*load)(void* user, u32 tick, const u8* data, u64 length);
} RbeSnapCallbacks;

/* Depth 0 means 40; above 512 becomes 512. Null when out of memory. */
RbeSnapRing* rbe_snap_ring_create(u32 depth);
void rbe_snap_ring_destroy(RbeSnapRing* ring);
void rbe_snap_ring_clear(RbeSnapRing* ring);
u32 rbe_snap_ring_depth(const RbeSnapRing* ring);
u32 rbe_snap_ring_count(const RbeSnapRing* ring);
int rbe_snap_ring_has(const RbeSnapRing* ring, u32 tick);
/* Takes data (length > 0) under tick; 1 when stored. A null ring or data, or
 * a length of 0, returns 0 and leaves the buffer with the caller. */
int rbe_snap_ring_store(RbeSnapRing* ring, u32 tick, u8* data, u64 length);
/* The stored bytes of tick (owned by the ring); null and 0 when absent. */
const u8* rbe_snap_ring_peek(const RbeSnapRing* ring, u32 tick, u64* out_length);
int rbe_snap_ring_save(RbeSnapRing* ring, u32 tick, const RbeSnapCallbacks* callbacks);
int rbe_snap_ring_load(RbeSnapRing* ring, u32 tick, const RbeSnapCallbacks* callbacks);
int rbe_snap_ring_drop_tick(RbeSnapRing* ring, u32 tick);
/* Drops every snapshot newer than tick; returns how many. */
u32 rbe_snap_ring_drop_after(RbeSnapRing* ring, u32 tick);
u32 rbe_snap_ring_oldest_tick(const RbeSnapRing* ring);
u32 rbe_snap_ring_newest_tick(const RbeSnapRing* ring);

PSX_EXTERN_C_END

#endif
