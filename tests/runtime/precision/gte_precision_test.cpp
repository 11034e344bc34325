// Projection widening, the geometry-correction cache, the precise winding
// statistics and the brackets that stop side effects during re-execution.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/gte/gte.h"
#include "runtime/gte/gte_cpp.h"
#include "runtime/precision/gte_precision.h"
#include "runtime/precision/pgxp.h"

using namespace Quorvane::GTE;

namespace {

// The value fits in 29 bits, so a copy with top address bits set, such as 0xBFFFFFF8, masks back
// to it. The dome site test depends on this.
constexpr u32 kCallSite = 0x1FFFFFF8u;  // the call-site value of every projection

// Casting through i16 and u16 stops the sign bits of a negative x from flooding the y half: xy(10,
// -20) gives 0xFFEC000A.
u32 xy(int x, int y) { return ((u32)(u16)(i16)y << 16) | (u16)(i16)x; }

// Every test starts from the start-up values of the widening and brackets.
struct GtePrecision : ::testing::Test {
    // The state under test is global rather than held by the fixture, so it is reset on both sides
    // of each test. A test that stops early at a failed ASSERT cannot leave a bracket open for the
    // next one.
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    // Brackets are closed before the settings are restored, because an open one defers or silences
    // effects. Speculative sections nest and need a loop; the replay bracket needs one end, which
    // must also be harmless when none is open.
    static void reset() {
        while (gte_speculative_open()) gte_precision_speculative_end();
        gte_replay_side_effects_end();
        gte_set_display_aspect(4, 3);
        gte_ws_set_suppress(0);
        // Tests that set no threshold of their own rely on 900 as the boundary between near and
        // far.
        gte_ws_set_far_threshold(900);
        gte_ws_set_dome_expand(0, 0, 0);
        gte_ws_configure_dome_sites(nullptr, 0);
        gte_dome_probe(0, 4000);
        // Reading the statistics also clears them, so this call with null outputs serves purely as
        // a reset.
        gte_ws_get_sz_stats(nullptr, nullptr, nullptr, nullptr);
        gte_geometry_correction_set(0);
        pgxp_set_enabled(0);
    }
    static i64 widen(i64 x, u16 sz3) { return gte_widen_projection_x_for(x, sz3, false); }
    struct Sz {
        int min, max, count, far;
    };
    // Each call returns what was gathered since the previous read and then starts from zero. Keep
    // the result in a variable if several fields are to be checked.
    static Sz sz_stats() {
        Sz s{};
        gte_ws_get_sz_stats(&s.min, &s.max, &s.count, &s.far);
        return s;
    }
};

// ---- Projection widening ----

TEST_F(GtePrecision, DisplayAspectSetsTheSquashRatio) {
    // The squash factor is 4h/(3w). For 21:9 that is 36/63, so 7000 becomes 4000.
    struct {
        int w, h;
        i64 x, out;
    } cases[] = {
        {16, 9, 1000 << 16, 750 << 16},  // 3/4
        {21, 9, 7000, 4000},             // 36/63 = 4/7
        {4, 3, 12345, 12345},
        {16, 0, 12345, 12345},  // any non-positive side: 1/1
        {-16, 9, 12345, 12345},
        {16, 9, -7, -5},  // -21/4 truncates toward zero
    };
    for (const auto& c : cases) {
        gte_set_display_aspect(c.w, c.h);
        // Depth 100 is below the far threshold and the dome is off, so the squash alone decides
        // the result.
        EXPECT_EQ(widen(c.x, 100), c.out) << c.w << ":" << c.h;
    }
    gte_set_display_aspect(16, 9);
    EXPECT_EQ(gte_widen_projection_x_for(4000, 100, true), 4000) << "a plain 4:3 frame is not squashed";
}

// The display aspect stays at 4:3 here, which makes the squash 1/1 and leaves the dome expansion
// as the sole scaling. Its factor is 3a/(4b), the inverse of the squash.
TEST_F(GtePrecision, DomeExpandsFarGeometryWhenNotSquashing) {
    gte_ws_set_dome_expand(1, 16, 9);  // 48/36 = 4/3
    // The threshold is inclusive: depth 900 is already far and 899 is not.
    EXPECT_EQ(widen(3000, 900), 4000);
    EXPECT_EQ(widen(3000, 899), 3000);
    // -3001 * 4/3 is -4001.33, which truncates toward zero to -4001.
    EXPECT_EQ(widen(-3001, 5000), -4001);
    EXPECT_EQ(gte_widen_projection_x_for(3000, 900, true), 3000);
    const Sz s = sz_stats();
    // Four projections ran but three are counted: the plain 4:3 call is left out. The near one at
    // 899 does count, and it supplies the minimum.
    EXPECT_EQ(s.count, 3);
    EXPECT_EQ(s.far, 2);
    EXPECT_EQ(s.min, 899);
    EXPECT_EQ(s.max, 5000);

    gte_ws_set_dome_expand(1, 4, 3);  // 4b is not below 3a: 1/1
    EXPECT_EQ(widen(3000, 5000), 3000);
    // With a 1/1 dome ratio the projection is not even measured. The read above had already
    // cleared the earlier counts.
    EXPECT_EQ(sz_stats().count, 0);
    gte_ws_set_dome_expand(0, 16, 9);
    EXPECT_EQ(widen(3000, 5000), 3000);
}

TEST_F(GtePrecision, DomeSitesKeepTheFirst32) {
    gte_set_display_aspect(16, 9);
    gte_ws_set_dome_expand(1, 16, 9);
    std::vector<u32> sites(40, 0x80010000u);
    // Index 35 lies past the 32 entries that are kept. The filler 0x80010000 masks to 0x00010000
    // and so cannot match by accident.
    sites[35] = 0x80000000u | kCallSite;
    gte_ws_configure_dome_sites(sites.data(), 40);
    EXPECT_EQ(widen(3000, 1000), 2250) << "the matching site was beyond the first 32: squash";
    // Index 31 is the last entry that is kept, so this checks the limit from the inside.
    sites[31] = 0xA0000000u | kCallSite;  // masked to 29 bits
    gte_ws_configure_dome_sites(sites.data(), 40);
    EXPECT_EQ(widen(3000, 1000), 4000) << "a dome site bypasses the squash";
    // A negative count acts as an empty list, even with a valid pointer, so the squash returns:
    // 3000 * 3/4 = 2250.
    gte_ws_configure_dome_sites(sites.data(), -1);
    EXPECT_EQ(widen(3000, 1000), 2250);
}

TEST_F(GtePrecision, SuppressionSendsFarGeometryToTheDome) {
    gte_set_display_aspect(16, 9);
    // The setter returns the normalised state: any non-zero argument, here 5, reads back as 1.
    EXPECT_EQ(gte_ws_set_suppress(5), 1);
    gte_ws_set_far_threshold(2000);
    EXPECT_EQ(gte_ws_get_far_threshold(), 2000);
    EXPECT_EQ(widen(4000, 2000), 4000) << "far: not squashed, dome off";
    EXPECT_EQ(widen(4000, 1999), 3000) << "near: squashed";
    Sz s = sz_stats();
    // Near and far projections are both measured while suppression is on; only the one at depth
    // 2000 is far.
    EXPECT_EQ(s.count, 2);
    EXPECT_EQ(s.far, 1);
    // Far with the dome on is counted at both steps.
    gte_ws_set_dome_expand(1, 16, 9);
    EXPECT_EQ(widen(3000, 2500), 4000);
    s = sz_stats();
    // A single projection produced both counts: the suppression step measured it, then the dome
    // step measured it again.
    EXPECT_EQ(s.count, 2);
    EXPECT_EQ(s.far, 2);
}

TEST_F(GtePrecision, SzStatisticsReportZeroMinimumWhenEmptyAndReset) {
    Sz s = sz_stats();
    // An empty set must report 0 and not whatever start value the running minimum uses.
    EXPECT_EQ(s.min, 0);
    EXPECT_EQ(s.max, 0);
    EXPECT_EQ(s.count, 0);
    gte_ws_set_dome_expand(1, 16, 9);
    widen(1, 1234);
    s = sz_stats();
    EXPECT_EQ(s.min, 1234);
    EXPECT_EQ(sz_stats().count, 0);
}

TEST_F(GtePrecision, ReplaySandboxKeepsScalingButRecordsNothing) {
    EXPECT_EQ(gte_replay_side_effects_begin(), 1);
    // A second begin reports 0 and opens no further level: the single end below is enough to
    // resume recording.
    EXPECT_EQ(gte_replay_side_effects_begin(), 0);
    gte_set_display_aspect(16, 9);
    EXPECT_EQ(widen(4000, 100), 3000);
    // The squash is returned to 1/1 so that the next projection reaches the dome path.
    gte_set_display_aspect(4, 3);
    gte_ws_set_dome_expand(1, 16, 9);
    gte_dome_probe(1, 1000);
    EXPECT_EQ(widen(3000, 5000), 4000);
    EXPECT_EQ(sz_stats().count, 0);
    EXPECT_EQ(gte_dome_probe_dump(nullptr, nullptr, nullptr, 48), 0);
    gte_replay_side_effects_end();
    // This repeats the projection made inside the bracket, so the count of 1 shows that the
    // bracket alone had kept it out.
    widen(3000, 5000);
    EXPECT_EQ(sz_stats().count, 1);
}

TEST_F(GtePrecision, DomeProbeRecordsFarProjectionsInOneSlot) {
    gte_dome_probe(1, 1000);
    // 999 is below the probe's threshold and is dropped. The other two share a slot, which keeps
    // the larger depth, 1500, although 1200 came later.
    widen(1, 999);
    widen(1, 1500);
    widen(1, 1200);
    // The sites start at 9 so that the reported 0 is known to have been written by the dump.
    u32 sites[4] = {9, 9, 9, 9}, counts[4] = {}, maxima[4] = {};
    ASSERT_EQ(gte_dome_probe_dump(sites, counts, maxima, 4), 1);
    EXPECT_EQ(sites[0], 0u);
    EXPECT_EQ(counts[0], 2u);
    EXPECT_EQ(maxima[0], 1500u);
    EXPECT_EQ(gte_dome_probe_dump(sites, counts, maxima, 0), 0);
    gte_dome_probe(1, 0);  // turning on clears; a non-positive threshold keeps 1000
    // Depth 1000 just meets the threshold. A count of 1, not 3, shows that the earlier records
    // were cleared.
    widen(1, 1000);
    ASSERT_EQ(gte_dome_probe_dump(sites, counts, maxima, 4), 1);
    EXPECT_EQ(counts[0], 1u);
}

// ---- Geometry correction ----

TEST_F(GtePrecision, CacheRecordsPrecisePositionsPerGeneration) {
    gte_geometry_correction_set(1);
    ASSERT_EQ(gte_geometry_correction_enabled(), 1);
    // The precise values are 16.16 fixed point: 0xA8000 is 10.5 and -0x13C000 is -19.75.
    gte_geometry_correction_store(10, -20, 0xA8000, -0x13C000);
    // These are the outermost coordinates the cache accepts on these two sides, one step inside
    // the saturation values -1024 and 1023.
    gte_geometry_correction_store(-1023, 1022, 1, 2);
    i32 x = 0, y = 0;
    EXPECT_EQ(gte_geometry_correction_lookup(xy(10, -20), &x, &y), 1);
    EXPECT_EQ(x, 0xA8000);
    EXPECT_EQ(y, -0x13C000);
    EXPECT_EQ(gte_geometry_correction_lookup(xy(-1023, 1022), &x, &y), 1);
    EXPECT_EQ(gte_geometry_correction_lookup(xy(11, -20), &x, &y), 0);
    EXPECT_EQ(gte_geometry_correction_hits(), 2u);

    // The same position again with another precise value: ambiguous.
    gte_geometry_correction_store(10, -20, 0xA8000, -0x13C000);
    EXPECT_EQ(gte_geometry_correction_lookup(xy(10, -20), &x, &y), 1);
    // An equal value stored again is harmless, but this one differs in x (10.5625 against 10.5).
    // The entry then refuses every lookup until a new generation, since either vertex could be
    // meant.
    gte_geometry_correction_store(10, -20, 0xA9000, -0x13C000);
    EXPECT_EQ(gte_geometry_correction_lookup(xy(10, -20), &x, &y), 0);
    EXPECT_EQ(gte_geometry_correction_lookup(xy(10, -20), &x, &y), 0);
    u32 lookups, hits, unrecorded, ambiguous;
    gte_geometry_correction_stats(&lookups, &hits, &unrecorded, &ambiguous);
    // Each lookup falls into exactly one class: 3 hits + 1 unrecorded + 2 ambiguous = 6.
    EXPECT_EQ(lookups, 6u);
    EXPECT_EQ(hits, 3u);
    EXPECT_EQ(unrecorded, 1u);
    EXPECT_EQ(ambiguous, 2u);

    // A new generation makes every entry stale and clears the statistics.
    gte_geometry_correction_set(1);
    EXPECT_EQ(gte_geometry_correction_lookup(xy(-1023, 1022), &x, &y), 0);
    gte_geometry_correction_stats(&lookups, &hits, &unrecorded, nullptr);
    EXPECT_EQ(lookups, 1u);
    EXPECT_EQ(hits, 0u);
    EXPECT_EQ(unrecorded, 1u);
    // This position was ambiguous in the last generation. The mark must not outlive it, or the
    // position would stay unusable.
    gte_geometry_correction_store(10, -20, 5, 6);  // stale entry: taken as new
    EXPECT_EQ(gte_geometry_correction_lookup(xy(10, -20), &x, &y), 1);
    EXPECT_EQ(x, 5);
}

TEST_F(GtePrecision, CacheScreenRangeLimits) {
    gte_geometry_correction_set(1);
    i32 x, y;
    gte_geometry_correction_store(1023, 0, 1, 1);  // saturated values are never stored
    gte_geometry_correction_store(0, -1024, 1, 1);
    // Saturated positions are inside the lookup range, so they count as lookups and as unrecorded,
    // though they can never hit.
    EXPECT_EQ(gte_geometry_correction_lookup(xy(1023, 0), &x, &y), 0);
    EXPECT_EQ(gte_geometry_correction_lookup(xy(0, -1024), &x, &y), 0);
    u32 lookups, unrecorded;
    gte_geometry_correction_stats(&lookups, nullptr, &unrecorded, nullptr);
    EXPECT_EQ(lookups, 2u);
    EXPECT_EQ(unrecorded, 2u);
    // Outside -1024..1023: not even counted.
    EXPECT_EQ(gte_geometry_correction_lookup(xy(1024, 0), &x, &y), 0);
    EXPECT_EQ(gte_geometry_correction_lookup(xy(0, -1025), &x, &y), 0);
    gte_geometry_correction_stats(&lookups, nullptr, nullptr, nullptr);
    EXPECT_EQ(lookups, 2u);
}

TEST_F(GtePrecision, CacheIsIdleWhenDisabledOrSpeculative) {
    gte_geometry_correction_set(1);
    gte_geometry_correction_store(1, 1, 7, 7);
    gte_precision_speculative_begin();
    i32 x, y;
    EXPECT_EQ(gte_geometry_correction_lookup(xy(1, 1), &x, &y), 0);
    gte_geometry_correction_store(2, 2, 7, 7);
    gte_precision_speculative_end();
    // The store made inside the speculative section was dropped, not postponed to its end.
    EXPECT_EQ(gte_geometry_correction_lookup(xy(2, 2), &x, &y), 0);
    EXPECT_EQ(gte_geometry_correction_lookup(xy(1, 1), &x, &y), 1);
    gte_replay_side_effects_begin();
    gte_geometry_correction_store(3, 3, 7, 7);
    gte_replay_side_effects_end();
    EXPECT_EQ(gte_geometry_correction_lookup(xy(3, 3), &x, &y), 0);
    u32 lookups;
    gte_geometry_correction_stats(&lookups, nullptr, nullptr, nullptr);
    // The three are the lookups made outside the section; the refused one inside it is not
    // counted.
    EXPECT_EQ(lookups, 3u);

    EXPECT_EQ(gte_geometry_correction_set(0), 0) << "the precision shadow follows the setting";
    EXPECT_EQ(gte_geometry_correction_lookup(xy(1, 1), &x, &y), 0);
}

TEST_F(GtePrecision, PerspectiveTransformFeedsTheCache) {
    gte_geometry_correction_set(1);
    CPUState cpu{};
    // 0x1000 is 1.0 in the GTE's 4.12 format, so the rotation is the identity. The vertex becomes
    // (290 + 10, 150, 200 + 100) = (300, 150, 300).
    gte_write_ctrl(&cpu, GTE_R11R12, 0x1000);
    gte_write_ctrl(&cpu, GTE_R22R23, 0x1000);
    gte_write_ctrl(&cpu, GTE_R33, 0x1000);
    gte_write_ctrl(&cpu, GTE_TRX, 10);
    gte_write_ctrl(&cpu, GTE_TRZ, 100);
    gte_write_ctrl(&cpu, GTE_H, 200);
    gte_write_data(&cpu, GTE_VXY0, xy(290, 150));
    gte_write_data(&cpu, GTE_VZ0, 200);
    gte_execute(&cpu, GTE_OP_RTPS | GTE_CMD_SF);
    ASSERT_EQ(gte_read_data(&cpu, GTE_SXY2), xy(200, 100));
    i32 x, y;
    ASSERT_EQ(gte_geometry_correction_lookup(xy(200, 100), &x, &y), 1);
    // H / z is 200/300, and 2/3 in 16.16 rounds to 43691. 300 * 43691 is 13107300, a little over
    // 200.0, so the cache keeps the fraction that the screen register cuts off.
    EXPECT_EQ(x, 300 * 43691);  // IR1 * n in 16.16
    EXPECT_EQ(y, 150 * 43691);
}

TEST_F(GtePrecision, SpeculativeSectionDefersTheNewGeneration) {
    gte_geometry_correction_set(1);
    gte_geometry_correction_store(4, 4, 1, 1);
    gte_precision_speculative_end();  // unbalanced: ignored
    gte_precision_speculative_begin();
    // The second begin nests, so the first end below closes only the inner level and must not
    // release the pending invalidation.
    gte_precision_speculative_begin();
    const u32 pgen = pgxp_test_generation();
    gte_precision_timeline_invalidate();
    EXPECT_EQ(pgxp_test_generation(), pgen) << "shadow invalidation waits for the outermost end";
    gte_precision_speculative_end();
    EXPECT_EQ(pgxp_test_generation(), pgen);
    gte_precision_speculative_end();
    EXPECT_NE(pgxp_test_generation(), pgen);
    i32 x, y;
    EXPECT_EQ(gte_geometry_correction_lookup(xy(4, 4), &x, &y), 0) << "a new generation started at the end";

    gte_geometry_correction_store(5, 5, 1, 1);
    gte_precision_speculative_begin();
    gte_precision_speculative_end();  // nothing owed
    // A section in which no invalidation was asked for must leave the cache as it was.
    EXPECT_EQ(gte_geometry_correction_lookup(xy(5, 5), &x, &y), 1);
}

// ---- Precise winding ----

TEST_F(GtePrecision, PreciseNclipCountsHitsFallbacksAndDisagreements) {
    pgxp_set_enabled(1);
    const u32 w[3] = {xy(0, 0), xy(1, 0), xy(0, 1)};
    // The precise corners are (0, 0), (0.5, 0.5) and (1, 0.25), giving 0.5 * 0.25 - 1 * 0.5 =
    // -0.375, while the integer corners give 1. Passing 0 for valid2 makes the third corner
    // unusable.
    auto seed = [&](int valid2) {
        // A sub-pixel triangle whose winding is negative although the
        // integer one is positive.
        pgxp_test_seed_gte_sxy(0, w[0], 0, 0, 0, 1);
        pgxp_test_seed_gte_sxy(1, w[1], 0x8000, 0x8000, 0, 1);
        pgxp_test_seed_gte_sxy(2, w[2], 0x10000, 0x4000, 0, valid2);
    };
    // These counters are read as differences from a baseline, because reading does not clear them
    // and reset() does not touch them.
    u64 h0, f0, d0, h, f, d;
    gte_nclip_precise_stats(&h0, &f0, &d0);
    seed(1);
    gte_nclip_precise_update(1, w, true);
    gte_nclip_precise_stats(&h, &f, &d);
    EXPECT_EQ(h - h0, 1u);
    EXPECT_EQ(d - d0, 1u);
    EXPECT_EQ(gte_nclip_precise_bltz(1), 1) << "the precise sign is negative";
    // The precise sign is tied to the native result it was computed for, here 1. Any other value
    // is judged on its own.
    EXPECT_EQ(gte_nclip_precise_bltz(2), 0) << "another value: its own sign bit";
    EXPECT_EQ(gte_nclip_precise_bltz(-2), 1);

    seed(0);
    gte_nclip_precise_update(1, w, true);
    gte_nclip_precise_stats(&h, &f, &d);
    EXPECT_EQ(f - f0, 1u);
    EXPECT_EQ(gte_nclip_precise_bltz(1), 0) << "no precise value: the native sign";

    const u32 moved[3] = {w[0], w[1], xy(0, 2)};  // shadow no longer matches SXY2
    seed(1);
    gte_nclip_precise_update(1, moved, true);
    gte_nclip_precise_update(1, w, false);  // option off: nothing counted
    gte_replay_side_effects_begin();
    gte_nclip_precise_update(1, w, true);
    gte_replay_side_effects_end();
    gte_nclip_precise_stats(&h, &f, &d);
    EXPECT_EQ(h - h0, 1u);
    // The second fallback comes from the moved corner alone; the calls with the option off and
    // inside the replay bracket add nothing.
    EXPECT_EQ(f - f0, 2u);
    EXPECT_EQ(d - d0, 1u);
}

TEST_F(GtePrecision, NclipKeepsTheNativeValue) {
    CPUState cpu{};
    gte_write_data(&cpu, GTE_SXY0, xy(0, 0));
    gte_write_data(&cpu, GTE_SXY1, xy(3, 0));
    gte_write_data(&cpu, GTE_SXY2, xy(0, 4));
    gte_execute(&cpu, GTE_OP_NCLIP);
    // With the first corner at the origin the result is 3 * 4 - 0 * 0 = 12. The register must hold
    // this integer whatever the precise path finds.
    EXPECT_EQ(gte_read_data(&cpu, GTE_MAC0), 12u);
}

// ---- Shadow hooks and diagnostics ----

TEST_F(GtePrecision, StoreWordCarriesOnlyScreenRegisters) {
    pgxp_set_enabled(1);
    const u32 word = xy(16, -16);
    pgxp_test_seed_gte_sxy(2, word, 0x108000, -0x100000, 300, 1);  // SXY2 shadow (register 14)
    i32 x = 0, y = 0;
    u16 z = 0;
    // Register 11 is not a screen register, so the store leaves no precise value at the address
    // and the load reports 0.
    gte_precision_store_word(0x80001000u, 11);
    EXPECT_EQ(gte_precision_load_word(0x80001000u, word, &x, &y, &z), 0);
    gte_replay_side_effects_begin();
    gte_precision_store_word(0x80001000u, 14);
    gte_replay_side_effects_end();
    EXPECT_EQ(gte_precision_load_word(0x80001000u, word, &x, &y, &z), 0);
    gte_precision_store_word(0x80001000u, 14);
    EXPECT_EQ(gte_precision_load_word(0x80001000u, word, &x, &y, &z), 1);
    EXPECT_EQ(x, 0x108000);
    EXPECT_EQ(y, -0x100000);
    EXPECT_EQ(z, 300);
    gte_precision_speculative_begin();
    // The address still holds a valid precise value, but loads are refused while a speculative
    // section is open.
    EXPECT_EQ(gte_precision_load_word(0x80001000u, word, &x, &y, &z), 0);
    gte_precision_speculative_end();
    EXPECT_EQ(gte_precision_tracking_set(0), 0);
    EXPECT_EQ(gte_precision_load_word(0x80001000u, word, &x, &y, &z), 0);
}

TEST_F(GtePrecision, TraceRingsAreEmpty) {
    // The buffer starts non-empty so that the checks prove each dump writes the terminator itself.
    char buf[8] = "x";
    EXPECT_EQ(gte_rtp_ring_dump_json(buf, sizeof buf, 10), 0);
    EXPECT_STREQ(buf, "");
    buf[0] = 'x';
    EXPECT_EQ(gte_fstat_dump_json(buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(gte_latch_dump_json(nullptr, 0, 1), 0);
    EXPECT_EQ(gte_rtp_ring_total() + gte_latch_total() + gte_intpl_ring_total(), 0u);
    EXPECT_EQ(gte_get_exec_count(), 0u);
}

}  // namespace
