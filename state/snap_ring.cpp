// The snapshot ring.
#include "state/snap_ring.h"

#include <cstdlib>

namespace {

// Keeps up to depth snapshot buffers, each found by its tick with a linear scan. A stored buffer
// belongs to the ring, which releases it with std::free when it is replaced, evicted, dropped or
// cleared. The cursor only sets where the search for a free slot begins, while eviction goes by
// the smallest tick. count must match the number of used slots, because store relies on it to tell
// whether there is room.
RbeSnapSlot* find(const RbeSnapRing* r, u32 tick) {
    if (!r) return nullptr;
    for (u32 i = 0; i < r->depth; ++i)
        if (r->slots[i].used && r->slots[i].tick == tick) return &r->slots[i];
    return nullptr;
}

void release(RbeSnapRing* r, RbeSnapSlot* s) {
    std::free(s->data);
    *s = RbeSnapSlot{0, 0, nullptr, 0};
    if (r->count > 0) --r->count;
}

// Overwrites the slot without freeing or counting: the caller frees an old buffer first and raises
// count only for an unused slot.
void place(RbeSnapRing* r, u32 index, u32 tick, u8* data, u64 length) {
    r->slots[index] = RbeSnapSlot{1, tick, data, length};
    r->cursor = (index + 1) % r->depth;
}

}  // namespace

extern "C" {

// A depth of 0 takes the default and one above the maximum is cut to it. The zeroed slots start
// out unused.
RbeSnapRing* rbe_snap_ring_create(u32 depth) {
    if (depth == 0) depth = RBE_SNAP_RING_DEFAULT_DEPTH;
    if (depth > RBE_SNAP_RING_MAX_DEPTH) depth = RBE_SNAP_RING_MAX_DEPTH;
    RbeSnapRing* r = static_cast<RbeSnapRing*>(std::calloc(1, sizeof(RbeSnapRing)));
    if (!r) return nullptr;
    r->slots = static_cast<RbeSnapSlot*>(std::calloc(depth, sizeof(RbeSnapSlot)));
    if (!r->slots) {
        std::free(r);
        return nullptr;
    }
    r->depth = depth;
    return r;
}

void rbe_snap_ring_destroy(RbeSnapRing* ring) {
    if (!ring) return;
    rbe_snap_ring_clear(ring);
    std::free(ring->slots);
    std::free(ring);
}

void rbe_snap_ring_clear(RbeSnapRing* ring) {
    if (!ring) return;
    for (u32 i = 0; i < ring->depth; ++i) {
        std::free(ring->slots[i].data);
        ring->slots[i] = RbeSnapSlot{0, 0, nullptr, 0};
    }
    ring->count = 0;
    ring->cursor = 0;
}

u32 rbe_snap_ring_depth(const RbeSnapRing* ring) { return ring ? ring->depth : 0; }
u32 rbe_snap_ring_count(const RbeSnapRing* ring) { return ring ? ring->count : 0; }
int rbe_snap_ring_has(const RbeSnapRing* ring, u32 tick) { return find(ring, tick) ? 1 : 0; }

// Takes over data on success. With refused arguments the buffer stays with the caller.
int rbe_snap_ring_store(RbeSnapRing* ring, u32 tick, u8* data, u64 length) {
    if (!ring || !data || length == 0) return 0;
    if (RbeSnapSlot* s = find(ring, tick)) {
        // Storing the same buffer again must not free it.
        if (s->data != data) std::free(s->data);
        s->data = data;
        s->length = length;
        return 1;
    }
    if (ring->count < ring->depth) {
        for (u32 k = 0; k < ring->depth; ++k) {
            // With depth 4 and cursor 3 the slots are tried in the order 3, 0, 1, 2.
            const u32 i = (ring->cursor + k) % ring->depth;
            if (!ring->slots[i].used) {
                place(ring, i, tick, data, length);
                ++ring->count;
                return 1;
            }
        }
    }
    // Full: the smallest tick goes (the higher index on equal ticks).
    int victim = -1;
    // The new tick is not weighed: storing 5 over 10, 11 and 12 still evicts 10.
    for (u32 i = 0; i < ring->depth; ++i) {
        if (!ring->slots[i].used) continue;
        if (victim < 0 || ring->slots[i].tick <= ring->slots[(u32)victim].tick) victim = (int)i;
    }
    if (victim < 0) {
        std::free(data);
        return 0;
    }
    std::free(ring->slots[victim].data);
    place(ring, (u32)victim, tick, data, length);
    return 1;
}

// The pointer is borrowed and ends with the slot's buffer. A missing tick gives null and length 0.
const u8* rbe_snap_ring_peek(const RbeSnapRing* ring, u32 tick, u64* out_length) {
    const RbeSnapSlot* s = find(ring, tick);
    if (out_length) *out_length = s ? s->length : 0;
    return s ? s->data : nullptr;
}

int rbe_snap_ring_save(RbeSnapRing* ring, u32 tick, const RbeSnapCallbacks* cb) {
    if (!ring || !cb || !cb->save) return 0;
    u8* data = nullptr;
    u64 length = 0;
    if (!cb->save(cb->user, tick, &data, &length) || !data || length == 0) {
        // A buffer handed over by a failed callback is freed too, so it must come from malloc.
        std::free(data);
        return 0;
    }
    return rbe_snap_ring_store(ring, tick, data, length);
}

int rbe_snap_ring_load(RbeSnapRing* ring, u32 tick, const RbeSnapCallbacks* cb) {
    if (!ring || !cb || !cb->load) return 0;
    const RbeSnapSlot* s = find(ring, tick);
    if (!s || !s->data || s->length == 0) return 0;
    return cb->load(cb->user, tick, s->data, s->length);
}

int rbe_snap_ring_drop_tick(RbeSnapRing* ring, u32 tick) {
    RbeSnapSlot* s = find(ring, tick);
    if (!s) return 0;
    release(ring, s);
    return 1;
}

// Drops strictly later ticks: with 8, 9 and 10 held, 9 removes only 10.
u32 rbe_snap_ring_drop_after(RbeSnapRing* ring, u32 tick) {
    if (!ring) return 0;
    u32 n = 0;
    for (u32 i = 0; i < ring->depth; ++i)
        if (ring->slots[i].used && ring->slots[i].tick > tick) {
            release(ring, &ring->slots[i]);
            ++n;
        }
    return n;
}

// Returns 0 for an empty ring as well as for tick 0; the count tells them apart.
u32 rbe_snap_ring_oldest_tick(const RbeSnapRing* ring) {
    bool any = false;
    u32 t = 0;
    for (u32 i = 0; ring && i < ring->depth; ++i)
        if (ring->slots[i].used && (!any || ring->slots[i].tick < t)) t = ring->slots[i].tick, any = true;
    return t;
}

u32 rbe_snap_ring_newest_tick(const RbeSnapRing* ring) {
    u32 t = 0;
    for (u32 i = 0; ring && i < ring->depth; ++i)
        if (ring->slots[i].used && ring->slots[i].tick > t) t = ring->slots[i].tick;
    return t;
}

}  // extern "C"
