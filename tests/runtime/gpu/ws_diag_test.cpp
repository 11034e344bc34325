// Widescreen diagnostics: the JSON fragments of the backdrop-bound ring and
// the HUD grouping (documented keys and values, and never past the buffer
// however small), the debug record and the aspect-cone site counters.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "runtime/core/memory.h"
#include "runtime/core/run_state.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/widescreen.h"
#include "runtime/gpu/ws_census_cpp.h"
#include "runtime/gpu/ws_diag.h"
#include "runtime/gpu/ws_linked_list.h"
#include "runtime/gpu/ws_sites.h"
#include "runtime/gpu/ws_state_cpp.h"

using nlohmann::ordered_json;

namespace {

using Writer = int (*)(char*, size_t);

// The fragment as an object.
ordered_json parse(const std::string& fragment) { return ordered_json::parse("{" + fragment + "}"); }

// The names come out in the order the writer emitted them, because ordered_json keeps insertion
// order. Comparing the result with a list therefore checks the order of the keys as well as their
// presence.
std::vector<std::string> keys(const ordered_json& j) {
    std::vector<std::string> out;
    for (auto it = j.begin(); it != j.end(); ++it) out.push_back(it.key());
    return out;
}

// Every size from 0 up: nothing past size - 1, the length returned is the
// text's, and the text is empty or a fragment that parses.
void check_bounded(Writer write, const char* what) {
    // The smallest sizes cannot hold a header, and the larger ones cut the text at different
    // points, so a writer has to close its brackets wherever it stops.
    for (size_t size : {0, 1, 2, 10, 14, 15, 30, 100, 150, 250, 400, 1000, 3000}) {
        // Sixteen guard bytes follow the size the writer is told about. A '#' that changed there
        // means it wrote past its limit.
        std::vector<char> buf(size + 16, '#');
        const int n = write(buf.data(), size);
        for (size_t i = size; i < buf.size(); i++) ASSERT_EQ(buf[i], '#') << what << " size " << size;
        // With size 0 there is no room even for a terminator, so the buffer must not be read as a
        // string below.
        if (size == 0) {
            EXPECT_EQ(n, 0) << what;
            continue;
        }
        // This relies on the writer's terminating NUL, which is required even when nothing else
        // fits.
        const std::string text(buf.data());
        // The result must be the length really written, not the length the full text would have
        // had, as snprintf would return.
        ASSERT_EQ((size_t)n, text.size()) << what << " size " << size;
        ASSERT_LT(text.size(), size) << what;
        if (text.empty()) continue;
        ordered_json j;
        ASSERT_NO_THROW(j = parse(text)) << what << " size " << size << ": " << text;
    }
}

// Each test starts in frame 4000 with a 320-wide display switched on, and the expected frame
// numbers and widths below depend on that.
class WsDiag : public ::testing::Test {
protected:
    void SetUp() override {
        gpu_init();
        psxws::reset_all();
        s_frame_count = 4000;
        gpu_write_gp1(0x08000001u);
        gpu_write_gp1(0x03000000u);
        gpu_ws_set_full_2d(1);
    }
    void TearDown() override { psxws::reset_all(); }
};

TEST_F(WsDiag, TheBackdropRingFragmentHoldsTheNewestEntries) {
    // The sequence number is read first, so that the check does not depend on notes left by other
    // tests.
    const u32 seq0 = ws_backdrop_note_seq();
    // The ring keeps 512 entries, so 600 notes push out the first 88 and leave notes 88 to 599.
    // Several fields are derived from i, which lets the checks tell which note an entry came from.
    for (u32 i = 0; i < 600; i++)
        psx_ws_backdrop_ring_note(0x80010000u + i, 1 + (i & 1), (i32)i, 0x0001FFF0u - i, 0x20u + i, -3, 7, 9,
                                  0x800C0000u, 0x800D0000u + i);
    std::vector<char> big(1 << 18);
    const ordered_json j = parse(std::string(big.data(), (size_t)psx_ws_backdrop_ring_json(big.data(), big.size())));
    EXPECT_EQ(keys(j), (std::vector<std::string>{"seq", "n", "ents"}));
    EXPECT_EQ(j["seq"], seq0 + 600);
    EXPECT_EQ(j["n"], 512);
    ASSERT_EQ(j["ents"].size(), 512u);
    const ordered_json& first = j["ents"][0];  // oldest first: note 88
    EXPECT_EQ(keys(first), (std::vector<std::string>{"f", "pc", "k", "wc", "o", "fin", "ext", "cam", "cnt", "base", "dl"}));
    EXPECT_EQ(first["f"], 4000);
    // Note 88 is 0x58, hence 0x80010000 + 0x58.
    EXPECT_EQ(first["pc"], "80010058");
    EXPECT_EQ(first["k"], 1);
    EXPECT_EQ(first["wc"], 88);
    // 0x0001FFF0 - 88 is 0x0001FF98. Its low half 0xFF98 reads as -104 when signed.
    EXPECT_EQ(first["o"], -16 - 88);  // signed 16 bits
    EXPECT_EQ(first["fin"], 0x20 + 88);
    EXPECT_EQ(first["ext"], -3);
    EXPECT_EQ(first["base"], "800c0000");
    EXPECT_EQ(first["dl"], "800d0058");
    // The last entry is note 599, which is 0x257.
    EXPECT_EQ(j["ents"][511]["pc"], "80010257");
    EXPECT_FALSE(j.contains("truncated"));

    // 150 bytes: the header and an empty list, marked as cut.
    char small[150];
    const ordered_json s = parse(std::string(small, (size_t)psx_ws_backdrop_ring_json(small, sizeof small)));
    EXPECT_EQ(keys(s), (std::vector<std::string>{"seq", "n", "ents", "truncated"}));
    EXPECT_TRUE(s["ents"].empty());
    // The ring is still full here, and 512 entries need far more than 3000 bytes, so each nonzero
    // size tests a cut text.
    check_bounded(psx_ws_backdrop_ring_json, "backdrop ring");
}

TEST_F(WsDiag, TheUiGroupsFragmentDescribesThePrepass) {
    gpu_ws_configure(16, 9, 0, 0, 1);
    gpu_ws_set_gte_game_mode(1);
    gpu_ws_set_auto_ui_squash(1);
    // An ordering table at RAM 0x100000: an empty node, a node with a sprite
    // (rank 0, dropped), an empty node, and two sprites side by side (rank 1).
    const u32 words[][2] = {
        {0x00, 0x00100010u},                                                // empty
        {0x10, 0x04100030u}, {0x14, 0x64808080u}, {0x18, (100u << 16) | 20u}, {0x1C, 0}, {0x20, (8u << 16) | 8u},
        {0x30, 0x00100040u},                                                // empty
        {0x40, 0x08FFFFFFu},                                                // last node
        {0x44, 0x64808080u}, {0x48, (8u << 16) | 280u}, {0x4C, 0x7C000000u}, {0x50, (16u << 16) | 8u},
        {0x54, 0x64808080u}, {0x58, (8u << 16) | 290u}, {0x5C, 0x7C000000u}, {0x60, (16u << 16) | 8u},
    };
    // Each pair is a byte offset and a word. A node's header has its word count in the top byte
    // and the next node's address in the low 24 bits: 0x04100030 means four words, then the node
    // at 0x100030. FFFFFF ends the list.
    for (const auto& w : words) psx_write_word(0x80100000u + w[0], w[1]);
    // The prepass must run before the fragment is written, since the groups reported are the ones
    // it found. It takes the physical address of the table written through 0x80100000.
    gpu_ws_prepass_linked_list(0x100000u);

    std::vector<char> big(1 << 16);
    const ordered_json j = parse(std::string(big.data(), (size_t)psx_ws_ui_groups_json(big.data(), big.size())));
    EXPECT_EQ(keys(j), (std::vector<std::string>{"active", "squash", "dense", "rank", "disp_x", "disp_w", "join_gap",
                                                 "rejected", "n", "rank_dropped", "items"}));
    EXPECT_EQ(j["active"], 1);
    EXPECT_EQ(j["squash"], 1);
    EXPECT_EQ(j["rank"], 1);
    EXPECT_EQ(j["disp_w"], 320);
    EXPECT_EQ(j["join_gap"], 24);
    EXPECT_EQ(keys(j["rejected"]),
              (std::vector<std::string>{"opcode", "not_axis", "degenerate", "too_big", "cap", "rank"}));
    EXPECT_EQ(j["rejected"]["rank"], 1);
    EXPECT_EQ(j["n"], 2);
    ASSERT_EQ(j["rank_dropped"].size(), 1u);
    EXPECT_EQ(j["rank_dropped"][0], ordered_json::parse(R"({"op":"64","rank":0,"x":20,"w":8,"y":100,"h":8})"));
    ASSERT_EQ(j["items"].size(), 2u);
    const ordered_json& it = j["items"][1];
    EXPECT_EQ(keys(it), (std::vector<std::string>{"i", "op", "key", "root", "x", "w", "y", "h", "band", "family",
                                                  "anchor", "src"}));
    EXPECT_EQ(it["i"], 1);
    EXPECT_EQ(it["op"], "64");
    // The first sprite covers x 280 to 287 and the second starts at 290. That gap of 2 is within
    // the join gap of 24, so both share one key.
    EXPECT_EQ(it["key"], j["items"][0]["key"]);
    EXPECT_EQ(it["key"].get<std::string>().size(), 8u);
    EXPECT_EQ(it["root"], 2);  // its creation index
    EXPECT_EQ(it["x"], 290);
    EXPECT_EQ(it["h"], 16);
    EXPECT_EQ(it["band"], 0);  // centre 16 / 24
    EXPECT_EQ(it["family"], 2);
    EXPECT_EQ(it["anchor"], 320);
    // The source is the address of the sprite's own command word at offset 0x54, not of its node
    // at 0x40.
    EXPECT_EQ(it["src"], "00100054");
    check_bounded(psx_ws_ui_groups_json, "ui groups");
}

TEST_F(WsDiag, TheDebugRecordMirrorsTheEngine) {
    GpuWsDebugInfo d;
    gpu_ws_get_debug(nullptr);  // nothing to fill
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_ws_get_debug(&d);
    EXPECT_EQ(d.configured, 0u);  // native wide squashes nothing
    EXPECT_EQ(d.mode, 2);
    // At 16:9 the 320-wide picture grows to 426, which is 106 extra columns, 53 on each side.
    EXPECT_EQ(d.nw_extra, 106);
    EXPECT_EQ(d.x_margin, 53);
    EXPECT_EQ(d.game_mode, 1u);
    EXPECT_EQ(d.cur_frame, 4000u);
    EXPECT_EQ(d.auto_ui_rank, -1);
    gpu_ws_configure(16, 9, 0, 0, 1);
    psx_ws_note_gte_project(3);
    s_frame_count++;
    psx_ws_note_gte_project(1);
    gpu_ws_get_debug(&d);
    EXPECT_EQ(d.configured, 1u);
    EXPECT_EQ(d.active, 1u);
    // The squash is 4:3 over 16:9, which is 3/4.
    EXPECT_EQ(d.xnum, 3);
    EXPECT_EQ(d.xden, 4);
    EXPECT_EQ(d.nw_extra, 0);
    // The count is that of the finished frame, 3, not the 1 noted since the frame changed or the
    // sum of 4.
    EXPECT_EQ(d.gte_verts, 3);
}

TEST_F(WsDiag, AspectConeSitesReportTheirOwnCounters) {
    const u32 addr = 0x80012340u, word = 0x12345678u;
    gpu_ws_set_aspect_cone(&addr, &word, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1, 0, 0, 0, 0,
                           nullptr, nullptr, nullptr);
    psx_ws_aspect_cone_result(addr, 1, 0, 0, 0, 0);  // 4:3: counted as identity
    GpuWsConeSiteDebug out;
    ASSERT_EQ(gpu_ws_get_aspect_cone_site_debug(0xA0012340u, &out), 1);  // any segment
    EXPECT_EQ(out.address, 0x80012340u);
    EXPECT_EQ(out.counters[0], 1u);
    EXPECT_EQ(out.counters[1], 1u);
    EXPECT_EQ(out.counters[2], 0u);
    // The next word is not a registered site, so the lookup has to match exactly once the segment
    // is ignored.
    EXPECT_EQ(gpu_ws_get_aspect_cone_site_debug(0x80012344u, &out), 0);
    EXPECT_EQ(gpu_ws_get_aspect_cone_site_debug(addr, nullptr), 0);
    GpuWsDebugInfo d;
    gpu_ws_get_debug(&d);
    EXPECT_EQ(d.cone[0], 1u);
}

}  // namespace
