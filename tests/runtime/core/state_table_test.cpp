// Module state listed once: a table's rows give the definitions, the reset,
// the decoded record, the snapshot walk (scalars at their width, arrays
// element by element, records through their snap_fields) and the range
// checks, all in table order.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/core/snap_pack_cpp.h"
#include "runtime/core/state_table_cpp.h"

namespace fixture {

// Alignment normally puts a padding byte between a and b, and snap_fields stores b first. A plain
// memory copy would therefore fail the byte test, which expects 3 bytes per record.
struct Pair {
    u8 a;
    u16 b;
};

// A record's members in block order, found by the packer.
static void snap_fields(auto io, psx::record_of<Pair> auto& p) { io(p.b), io(p.a); }

// The columns are type, name, reset value and allowed range. Array extents belong to the type, and
// one reset value serves every element. The range of used mentions rec.limit, so a function that
// expands the checks needs its record to be called rec.
#define FIXTURE_STATE(X)                                  \
    X(u8, flag, 1, SNAP_RANGE(0, 1))                      \
    X(i16[2][2], grid, 0, SNAP_ANY)                       \
    X(u64, big, 0x0102030405060708ull, SNAP_ANY)          \
    X(Pair[2], pairs, Pair{}, SNAP_ANY)                   \
    X(i32, used, 0, SNAP_RANGE(0, rec.limit))             \
    X(i32, limit, 4, SNAP_RANGE(0, 10))                   \
    X(u32[3], small, 0, SNAP_RANGE(0, 9))

FIXTURE_STATE(PSX_STATE_DEFINE)

struct Rec {
    FIXTURE_STATE(PSX_STATE_MEMBER)
};

void capture(Rec& rec) { FIXTURE_STATE(PSX_STATE_CAPTURE) }
// Reading fills a Rec first and only this step touches the live variables, so a block can be
// checked and refused without changing them.
void commit(const Rec& rec) { FIXTURE_STATE(PSX_STATE_COMMIT) }
void reset() { FIXTURE_STATE(PSX_STATE_RESET) }

// One walk serves both directions, with Io deciding whether fields are stored or loaded. Io is
// passed by value but has to refer to its writer or reader: write() asks size_pass for its size
// after the walk.
template <typename Io, typename R>
void walk(Io io, R& rec) {
    FIXTURE_STATE(PSX_STATE_WALK)
}

// The rows work on the local names check, rec and ok, so these cannot be renamed here alone.
bool checked(SnapCheck& check, const Rec& rec) {
    bool ok = true;
    FIXTURE_STATE(PSX_STATE_CHECK)
    return ok;
}

std::vector<u8> write() {
    Rec rec;
    capture(rec);
    // The first walk counts and the second fills a vector of exactly that size, here 1 + 8 + 8 + 6
    // + 8 + 12 = 43 bytes.
    SnapWriter size_pass;
    walk(SnapPut{size_pass}, rec);
    std::vector<u8> out(size_pass.size());
    SnapWriter w(out.data(), out.size());
    walk(SnapPut{w}, rec);
    return out;
}

// Changes every row from its reset value, so a row left out of the reset or the walk is noticed.
// Arrays change at a later element, which also shows the element order.
void scramble() {
    flag = 0;
    grid[1][0] = -2;
    big = 9;
    pairs[1] = Pair{7, 0xABCD};
    used = 3;
    limit = 5;
    small[2] = 8;
}

TEST(StateTable, DefinitionsStartAtTheResetValuesAndResetRestoresEveryRow) {
    // These see the values from the definitions, so this test has to run before the walk test,
    // which leaves scrambled values behind.
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(big, 0x0102030405060708ull);
    EXPECT_EQ(limit, 4);
    scramble();
    reset();
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(grid[1][0], 0);
    EXPECT_EQ(big, 0x0102030405060708ull);
    EXPECT_EQ(pairs[1].a, 0);
    EXPECT_EQ(pairs[1].b, 0);
    EXPECT_EQ(used, 0);
    EXPECT_EQ(limit, 4);
    EXPECT_EQ(small[2], 0u);
}

TEST(StateTable, TheWalkStoresEachRowInTableOrderAndReadsItBack) {
    reset();
    scramble();
    const std::vector<u8> bytes = write();
    // grid[1][0] is the third element of grid, so its -2 lands at bytes 5 and 6.
    const std::vector<u8> want = {
        0,                                               // flag
        0, 0, 0, 0, 0xFE, 0xFF, 0, 0,                    // grid, row by row
        9, 0, 0, 0, 0, 0, 0, 0,                          // big
        0, 0, 0, 0xCD, 0xAB, 7,                          // pairs: b before a, per record
        3, 0, 0, 0, 5, 0, 0, 0,                          // used, limit
        0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0,              // small
    };
    EXPECT_EQ(bytes, want);

    // Puts the live variables back first, so that the final comparisons depend on the read and the
    // commit.
    reset();
    Rec rec;
    SnapReader r(bytes.data(), bytes.size());
    walk(SnapGet{r}, rec);
    EXPECT_TRUE(r.at_end());
    commit(rec);
    EXPECT_EQ(write(), bytes);
    EXPECT_EQ(pairs[1].b, 0xABCD);
    EXPECT_EQ(grid[1][0], -2);
}

TEST(StateTable, ChecksNameTheFieldOrArrayElementAndMayBoundByAnotherField) {
    reset();
    Rec rec;
    // The record holds the reset values, so limit is 4, and used = 5 breaks the range 0..4.
    capture(rec);
    struct Case {
        void (*spoil)(Rec&);
        const char* message;
    };
    const Case cases[] = {
        {[](Rec& r) { r.flag = 2; }, "t snapshot refused: flag is 2, expected 0..1"},
        {[](Rec& r) { r.small[1] = 10; }, "t snapshot refused: small[1] is 10, expected 0..9"},
        {[](Rec& r) { r.used = 5; }, "t snapshot refused: used is 5, expected 0..4"},
        // The first failure is the one kept.
        {[](Rec& r) { r.flag = 3, r.limit = 11; }, "t snapshot refused: flag is 3, expected 0..1"},
    };
    for (const Case& c : cases) {
        SnapCheck good("t");
        // The untouched record has to pass in each round, which ties the failure below to the one
        // change made in the copy.
        EXPECT_TRUE(checked(good, rec));
        Rec bad = rec;
        c.spoil(bad);
        SnapCheck check("t");
        EXPECT_FALSE(checked(check, bad)) << c.message;
        check.refuse();
        EXPECT_STREQ(psx_snapshot_refusal(), c.message);
    }
}

}  // namespace fixture
