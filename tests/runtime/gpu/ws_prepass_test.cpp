// HUD prepass over synthetic ordering-table lists in guest RAM: which
// packets become HUD items (the bucket drawn last, axis-aligned textured
// quads and rectangles of HUD size), the reject counters, the limits, the
// grouping into elements and their anchors, the squash the items then get
// when their packets run, and the live ordering-table rank.
#include <gtest/gtest.h>

#include <vector>

#include "recording_backend.h"
#include "runtime/core/memory.h"
#include "runtime/core/run_state.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/widescreen.h"
#include "runtime/gpu/ws_linked_list.h"
#include "runtime/gpu/ws_prepass_cpp.h"
#include "runtime/gpu/ws_state_cpp.h"

using rec::Call;

namespace {

constexpr u32 kList = 0x00100000u;  // where the lists are built in RAM

u32 V(int x, int y) { return ((u32)x & 0x7FF) | (((u32)y & 0x7FF) << 16); }
u32 size(int w, int h) { return (u32)w | ((u32)h << 16); }

using Packet = std::vector<u32>;
// Textured rectangle (0x64) with a CLUT.
Packet sprite(int x, int y, int w, int h, u32 clut = 0x7C00) {
    return {0x64808080u, V(x, y), clut << 16, size(w, h)};
}
// Flat textured quad (0x2C) with corners (x0, y0) and (x1, y1); `off` moves
// the last vertex one pixel right.
Packet quad(int x0, int y0, int x1, int y1, bool off = false) {
    return {0x2C808080u, V(x0, y0), 0x7C000000u, V(x1, y0), 0x00080000u, V(x0, y1), 0, V(x1 + (off ? 1 : 0), y1), 0};
}
// Gouraud textured quad (0x3C).
Packet gouraud_quad(int x0, int y0, int x1, int y1) {
    return {0x3C808080u, V(x0, y0), 0x7C000000u, 0x808080u, V(x1, y0), 0x00080000u,
            0x808080u,   V(x0, y1), 0,           0x808080u, V(x1, y1), 0};
}

// Builds a list node by node in RAM; finish() links them in order.
class List {
public:
    // A node holding these packets; returns the address of its first packet.
    u32 node(const std::vector<Packet>& packets) {
        const u32 at = next_;
        u32 w = at + 4;
        for (const Packet& p : packets)
            for (u32 word : p) {
                psx_write_word(0x80000000u | w, word);
                w += 4;
            }
        nodes_.push_back({at, (w - at - 4) / 4});
        next_ = w;
        return at + 4;
    }
    u32 empty() { return node({}); }
    // Links the nodes; `loop` points the last one back at the first.
    u32 finish(bool loop = false) {
        for (size_t i = 0; i < nodes_.size(); i++) {
            const u32 next = i + 1 < nodes_.size() ? nodes_[i + 1].at : loop ? nodes_[0].at : 0xFFFFFFu;
            psx_write_word(0x80000000u | nodes_[i].at, nodes_[i].words << 24 | next);
        }
        return nodes_.empty() ? 0xFFFFFFu : nodes_[0].at;
    }

private:
    struct Node {
        u32 at, words;
    };
    std::vector<Node> nodes_;
    u32 next_ = kList;
};

const psxws::UiPrepass& pp() { return psxws::ui_prepass(); }

std::vector<u32> rejects() { return std::vector<u32>(pp().rejects, pp().rejects + psxws::kUiRejects); }

class WsPrepass : public ::testing::Test {
protected:
    void SetUp() override {
        rec::install_and_reset();
        psxws::reset_all();
        s_frame_count = 900;
        gpu_write_gp1(0x08000001u);  // 320 x 240
        gpu_write_gp1(0x03000000u);
        rec::gp0({0xE3000000u, 0xE4000000u | 1023u | (511u << 10)});
        gpu_ws_set_full_2d(1);
        gpu_ws_set_gte_game_mode(1);  // not dense unless a test says so
        gpu_ws_configure(16, 9, 0, 0, 1);
        gpu_ws_set_auto_ui_squash(1);
    }
    void TearDown() override {
        gpu_set_gp0_source(-1);
        psxws::reset_all();
        gr_set_backend_ops(nullptr);
    }
};

TEST_F(WsPrepass, TheBucketDrawnLastIsCollected) {
    List l;
    l.node({sprite(10, 10, 8, 8)});  // before any empty node: never read
    l.empty();                       // rank 0
    l.node({sprite(20, 100, 8, 8)});
    l.empty();  // rank 1
    const u32 c = l.node({sprite(280, 8, 8, 8), sprite(290, 8, 8, 8)});
    gpu_ws_prepass_linked_list(l.finish());

    ASSERT_EQ(pp().count, 2);
    EXPECT_EQ(pp().rank, 1);
    EXPECT_EQ(rejects(), (std::vector<u32>{0, 0, 0, 0, 0, 1}));
    ASSERT_EQ(pp().dropped_count, 1);
    EXPECT_EQ(pp().dropped[0].x, 20);
    EXPECT_EQ(pp().dropped[0].y, 100);
    EXPECT_EQ(pp().dropped[0].rank, 0);
    const psxws::UiItem &a = pp().items[0], &b = pp().items[1];
    EXPECT_EQ(a.src, c);
    EXPECT_EQ(b.src, c + 16);
    EXPECT_EQ(a.index, 1u);  // creation order, the dropped item was 0
    EXPECT_EQ(b.index, 2u);
    EXPECT_EQ(a.key, b.key);  // same page, CLUT and row band
    // One element 280..298 in the right third: anchored at the right edge.
    EXPECT_EQ(a.anchor, 320);
    EXPECT_EQ(b.anchor, 320);
    int anchor = -1;
    EXPECT_EQ(ws_ui_prepass_anchor(c + 16, &anchor), 1);
    EXPECT_EQ(anchor, 320);
    EXPECT_EQ(ws_ui_prepass_anchor(c + 4, &anchor), 0);
    // Switching the option empties the prepass.
    gpu_ws_set_auto_ui_squash(1);
    EXPECT_EQ(pp().count, 0);
}

TEST_F(WsPrepass, PacketsAreSortedOutByShapeAndSize) {
    List l;
    l.empty();
    l.node({
        {0x28000000u, V(0, 0), V(8, 0), V(0, 8), V(8, 8)},  // flat quad: not a HUD candidate
        {0xE1000000u},                                       // drawing mode
        quad(10, 10, 26, 26, true),                          // one vertex a pixel off
        gouraud_quad(40, 40, 56, 56),                        // item
        {0x60000000u, V(0, 30), size(0, 8)},                 // no width
        {0x60000000u, V(0, 10), size(2000, 100)},            // 1023 x 100: too big
        {0x60000000u, V(0, 10), size(2000, 50)},             // 1023 x 50: short enough
        {0x60000000u, V(0, 0), size(320, 240)},              // covers the screen
        {0x70000000u, V(100, 100)},                          // 8 x 8 tile
        {0xA0000000u, V(0, 0), size(2, 1), 0},               // an upload ends the node
        sprite(200, 200, 8, 8),
    });
    gpu_ws_prepass_linked_list(l.finish());
    // opcode, not-axis, degenerate, too-big, cap, rank
    EXPECT_EQ(rejects(), (std::vector<u32>{2, 1, 1, 2, 0, 0}));
    ASSERT_EQ(pp().count, 3);
    const psxws::UiItem* it = pp().items;
    EXPECT_EQ(it[0].op, 0x3C);
    EXPECT_EQ(it[0].x, 40);
    EXPECT_EQ(it[0].width, 16);
    EXPECT_EQ(it[1].width, 1023);
    EXPECT_EQ(it[1].height, 50);
    EXPECT_EQ(it[2].op, 0x70);
    EXPECT_EQ(it[2].width, 8);
}

TEST_F(WsPrepass, LimitsOfTheWalk) {
    // More candidates than items: the rest are counted.
    List many;
    many.empty();
    for (int n = 0; n < 2049;) {
        std::vector<Packet> node;
        for (int k = 0; k < 127 && n < 2049; k++, n++) node.push_back({0x70000000u, V(n % 300, 100)});
        many.node(node);
    }
    gpu_ws_prepass_linked_list(many.finish());
    EXPECT_EQ(pp().count, psxws::kUiMaxItems);
    EXPECT_EQ(pp().rejects[psxws::kRejectCap], 1u);

    // A list that never ends yields nothing; the same list ended does.
    for (bool loop : {true, false}) {
        List l;
        l.empty();
        l.node({sprite(100, 100, 8, 8)});
        gpu_ws_prepass_linked_list(l.finish(loop));
        EXPECT_EQ(pp().count, loop ? 0 : 1) << (loop ? "looping list" : "ended list");
    }

    // Nothing is collected unless the squash option is on in an active
    // widescreen frame.
    List l;
    l.empty();
    l.node({sprite(100, 100, 8, 8)});
    const u32 start = l.finish();
    gpu_ws_configure(4, 3, 0, 0, 1);
    gpu_ws_prepass_linked_list(start);
    EXPECT_EQ(pp().count, 0);
    gpu_ws_configure(16, 9, 0, 0, 1);
    gpu_ws_set_auto_ui_squash(0);
    gpu_ws_prepass_linked_list(start);
    EXPECT_EQ(pp().count, 0);
}

TEST_F(WsPrepass, GroupsJoinNeighboursAndTakeTheirThirdsAnchor) {
    using R = WsUiGroupRecord;
    auto rec_at = [](int x, int w, int y, u32 key) { return R{key, x, w, y, 8, -1, 99}; };
    struct Case {
        const char* what;
        std::vector<R> records;
        int dense;
        std::vector<int> anchors;
        std::vector<u32> roots;
    };
    const Case cases[] = {
        {"digits 10 apart, same key", {rec_at(100, 8, 50, 7), rec_at(118, 8, 50, 7)}, 0, {160, 160}, {0, 0}},
        {"digits 30 apart, same key", {rec_at(100, 8, 50, 7), rec_at(138, 8, 50, 7)}, 0, {0, 160}, {0, 1}},
        {"30 apart with a record between",
         {rec_at(100, 8, 50, 7), rec_at(10, 8, 200, 9), rec_at(138, 8, 50, 7)}, 0, {0, 0, 160}, {0, 1, 2}},
        {"consecutive, other keys, 20 apart", {rec_at(100, 8, 50, 1), rec_at(128, 8, 52, 2)}, 0, {160, 160}, {0, 0}},
        {"other keys, not consecutive",
         {rec_at(100, 8, 50, 1), rec_at(10, 8, 200, 3), rec_at(128, 8, 52, 2)}, 0, {0, 0, 160}, {0, 1, 2}},
        {"stacked, overlapping in x", {rec_at(100, 40, 50, 1), rec_at(120, 8, 62, 2), rec_at(10, 8, 200, 3)},
         0, {160, 160, 0}, {0, 0, 2}},
        {"thirds: 10..60, 140..180, 260..310",
         {rec_at(10, 50, 10, 1), rec_at(140, 40, 100, 2), rec_at(260, 50, 200, 3)}, 0, {0, 160, 320}, {0, 1, 2}},
        {"a group's extent decides: 90..118 and 120..250",
         {rec_at(90, 28, 10, 5), rec_at(120, 130, 10, 5)}, 0, {160, 160}, {0, 0}},
        {"dense: all in the middle", {rec_at(10, 8, 10, 1), rec_at(300, 8, 10, 1)}, 1, {160, 160}, {0, 1}},
    };
    for (const Case& c : cases) {
        std::vector<R> r = c.records;
        ws_ui_group_assign(r.data(), (int)r.size(), 320, c.dense);
        std::vector<int> anchors;
        std::vector<u32> roots;
        for (const R& g : r) anchors.push_back(g.anchor), roots.push_back(g.root);
        EXPECT_EQ(anchors, c.anchors) << c.what;
        EXPECT_EQ(roots, c.roots) << c.what;
    }
    // Nothing to do without records or screen width.
    R one = rec_at(10, 8, 10, 1);
    ws_ui_group_assign(&one, 1, 0, 0);
    ws_ui_group_assign(nullptr, 1, 320, 0);
    EXPECT_EQ(one.anchor, -1);
    EXPECT_EQ(ws_ui_anchor_for_bounds(10, 50, 320), 0);
    EXPECT_EQ(ws_ui_anchor_for_bounds(260, 50, 320), 320);
}

TEST_F(WsPrepass, ManyItemsWithoutGteGameplayAreDense) {
    for (int gte_game_mode : {0, 1}) {
        gpu_ws_set_gte_game_mode(gte_game_mode);
        List l;
        l.empty();
        std::vector<Packet> hud;
        for (int i = 0; i < 40; i++) hud.push_back({0x70000000u, V(i < 20 ? 4 : 300, 10 * (i % 20))});
        l.node(hud);
        gpu_ws_prepass_linked_list(l.finish());
        ASSERT_EQ(pp().count, 40);
        EXPECT_EQ(pp().dense, !gte_game_mode);
        EXPECT_EQ(pp().items[0].anchor, gte_game_mode ? 0 : 160);
        EXPECT_EQ(pp().items[39].anchor, gte_game_mode ? 320 : 160);
    }
}

TEST_F(WsPrepass, CollectedPacketsAreSquashedAboutTheirAnchorWhenTheyRun) {
    List l;
    l.empty();
    const u32 hud = l.node({sprite(280, 8, 32, 16)});
    gpu_ws_prepass_linked_list(l.finish());
    rec::calls.clear();
    auto run = [](u32 src, const Packet& p) {
        gpu_set_gp0_source((i32)src);
        for (u32 w : p) gpu_write_gp0(w);
    };
    run(hud, sprite(280, 8, 32, 16));
    run(0x00120000u, sprite(280, 8, 32, 16));  // the same sprite from a packet the prepass did not see
    const auto squashed = rec::named("draw_textured_rect_scaled"), plain = rec::named("draw_textured_rect");
    ASSERT_EQ(squashed.size(), 1u);
    ASSERT_EQ(plain.size(), 1u);
    // About 320 by 3/4: x 320 - 30 = 290, 24 wide.
    EXPECT_EQ(squashed[0].a[0], 290);
    EXPECT_EQ(squashed[0].a[2], 24);
    EXPECT_EQ(plain[0].a[0], 280);
    EXPECT_EQ(plain[0].a[2], 32);
}

TEST(WsLiveRank, EmptyNodesCountTheOrderingTableRank) {
    gpu_ws_begin_linked_list();
    EXPECT_EQ(gp0_ot_rank, 0xFFFF);
    gpu_set_gp0_linked_list_node(0x100, 0);  // the first empty node is rank 0
    EXPECT_EQ(gp0_ot_rank, 0);
    gpu_set_gp0_linked_list_node(0x104, 3);
    EXPECT_EQ(gp0_ot_rank, 0);
    gpu_set_gp0_linked_list_node(0x114, 0);
    EXPECT_EQ(gp0_ot_rank, 1);
    gpu_ws_restore_linked_list_rank(0x12345);
    EXPECT_EQ(gp0_ot_rank, 0x2345);
    gpu_ws_end_linked_list();
    EXPECT_EQ(gp0_ot_rank, 0xFFFF);
}

}  // namespace
