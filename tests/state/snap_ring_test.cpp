// The snapshot ring: depth limits, replacement, eviction of the smallest
// tick, drops and lookups.
#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <vector>

#include "state/snap_ring.h"

namespace {

// Exercises the ring through its C interface, with small filled buffers standing in for snapshots.
// Each test creates its own ring and destroys it at the end. A buffer comes from malloc because a
// successful store hands it to the ring, which frees it later, while a refused store leaves it
// with the test. Checks of the contents read the slots directly and sort the ticks, so they do not
// depend on slot order.
u8* blob(u8 fill, u64 n = 16) {
    u8* p = static_cast<u8*>(std::malloc(n));
    std::memset(p, fill, n);
    return p;
}

std::vector<u32> ticks(const RbeSnapRing* r) {
    std::vector<u32> t;
    for (u32 i = 0; i < r->depth; ++i)
        if (r->slots[i].used) t.push_back(r->slots[i].tick);
    std::sort(t.begin(), t.end());
    return t;
}

TEST(SnapRing, DepthLimits) {
    // Zero selects the default depth of 40, and a request above 512 is cut to 512.
    const struct {
        u32 asked, depth;
    } rows[] = {{0, 40}, {1, 1}, {512, 512}, {1000, 512}};
    for (const auto& r : rows) {
        RbeSnapRing* ring = rbe_snap_ring_create(r.asked);
        ASSERT_NE(ring, nullptr);
        EXPECT_EQ(rbe_snap_ring_depth(ring), r.depth) << r.asked;
        EXPECT_EQ(rbe_snap_ring_count(ring), 0u);
        rbe_snap_ring_destroy(ring);
    }
    EXPECT_EQ(rbe_snap_ring_depth(nullptr), 0u);
    rbe_snap_ring_destroy(nullptr);
}

TEST(SnapRing, FullRingEvictsTheSmallestTickAndSameTickReplaces) {
    RbeSnapRing* ring = rbe_snap_ring_create(2);
    EXPECT_EQ(rbe_snap_ring_oldest_tick(ring), 0u);
    EXPECT_EQ(rbe_snap_ring_newest_tick(ring), 0u);
    // 20 goes in before 10, so the eviction below tells the smallest tick from the first one
    // stored: 10 leaves although 20 is older in the ring.
    ASSERT_EQ(rbe_snap_ring_store(ring, 20, blob(2), 16), 1);
    ASSERT_EQ(rbe_snap_ring_store(ring, 10, blob(1), 16), 1);
    ASSERT_EQ(rbe_snap_ring_store(ring, 30, blob(3), 16), 1);  // 10 goes (its buffer freed: no leak under ASan)
    EXPECT_EQ(ticks(ring), (std::vector<u32>{20, 30}));
    EXPECT_EQ(rbe_snap_ring_oldest_tick(ring), 20u);
    EXPECT_EQ(rbe_snap_ring_newest_tick(ring), 30u);
    ASSERT_EQ(rbe_snap_ring_store(ring, 20, blob(9, 8), 8), 1);
    EXPECT_EQ(rbe_snap_ring_count(ring), 2u);
    // Starts at a value no peek here returns, so the checks show that len is written on a hit (8)
    // and on a miss (0).
    u64 len = 99;
    const u8* p = rbe_snap_ring_peek(ring, 20, &len);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(len, 8u);
    EXPECT_EQ(p[0], 9);
    EXPECT_EQ(rbe_snap_ring_peek(ring, 10, &len), nullptr);
    EXPECT_EQ(len, 0u);
    // Refused stores leave the buffer with the caller.
    u8* mine = blob(5);
    EXPECT_EQ(rbe_snap_ring_store(ring, 40, mine, 0), 0);
    EXPECT_EQ(rbe_snap_ring_store(nullptr, 40, mine, 16), 0);
    std::free(mine);
    rbe_snap_ring_destroy(ring);
}

TEST(SnapRing, DropsAndCallbacks) {
    RbeSnapRing* ring = rbe_snap_ring_create(8);
    for (u32 t : {10u, 20u, 30u}) rbe_snap_ring_store(ring, t, blob((u8)t), 16);
    // Ticks above 15 go, here 20 and 30, and the return value is how many went.
    EXPECT_EQ(rbe_snap_ring_drop_after(ring, 15), 2u);
    EXPECT_EQ(ticks(ring), (std::vector<u32>{10}));
    EXPECT_EQ(rbe_snap_ring_count(ring), 1u);
    EXPECT_EQ(rbe_snap_ring_drop_tick(ring, 10), 1);
    EXPECT_EQ(rbe_snap_ring_drop_tick(ring, 10), 0);
    EXPECT_EQ(rbe_snap_ring_count(ring), 0u);

    struct Seen {
        u32 tick = 0;
        u8 first = 0;
    } seen;
    RbeSnapCallbacks cb = {
        &seen,
        [](void*, u32 tick, u8** out, u64* len) {
            *out = blob((u8)tick, 4);
            *len = 4;
            return 1;
        },
        [](void* user, u32 tick, const u8* data, u64) {
            static_cast<Seen*>(user)->tick = tick;
            static_cast<Seen*>(user)->first = data[0];
            // Differs from the usual 1 to show that the ring's load passes the callback's own
            // result through.
            return 7;
        },
    };
    EXPECT_EQ(rbe_snap_ring_save(ring, 44, &cb), 1);
    EXPECT_EQ(rbe_snap_ring_has(ring, 44), 1);
    EXPECT_EQ(rbe_snap_ring_load(ring, 44, &cb), 7);
    EXPECT_EQ(seen.tick, 44u);
    EXPECT_EQ(seen.first, 44);
    EXPECT_EQ(rbe_snap_ring_load(ring, 45, &cb), 0);
    rbe_snap_ring_clear(ring);
    EXPECT_EQ(rbe_snap_ring_count(ring), 0u);
    rbe_snap_ring_destroy(ring);
}

}  // namespace
