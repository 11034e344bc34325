// game.toml [widescreen]: main keys, signed x bounds, bg2d, backdrop and
// dome, and the [widescreen.cull] site lists and checked site tables.
#include <fmt/format.h>

#include "config_fixture.h"

namespace {

// The body lands directly under the [widescreen] header. TOML gives a key to the last header above
// it, so plain keys must come before any sub-table in the body.
std::string ws(const std::string& body) { return minimal("[widescreen]\n" + body); }

TEST_F(ConfigProject, WidescreenDefaultsWithoutTheTable) {
    // Leaving the table out and giving an empty one must mean the same.
    for (const std::string& text : {minimal(), ws("")}) {
        const GameConfig c = load(text);
        EXPECT_TRUE(c.ws_native_wide);
        EXPECT_TRUE(c.ws_offer);
        // One joined expression is enough because all of these must be off; native_wide and offer
        // above are the two that start on.
        EXPECT_FALSE(c.ws_full_2d || c.ws_hud_sprt_squash || c.ws_adaptive_view || c.ws_offer_ultrawide ||
                     c.ws_nw_backdrop || c.ws_cull_auto_screen_x);
        EXPECT_TRUE(c.ws_sprite_tag_funcs.empty() && c.ws_cull_bias_sites.empty() && c.ws_dome_call_sites.empty());
        EXPECT_EQ(c.ws_nw_textured_edge_scale, 0);
        EXPECT_EQ(c.ws_cull_guard_pixels, 0);
        // The defaults are written in decimal here, while the file gives these lists as hex
        // strings: 320 is "140" there.
        EXPECT_EQ(c.ws_cull_screen_w_imms, (std::vector<uint32_t>{320, 321}));
        EXPECT_EQ(c.ws_cull_screen_h_imms, (std::vector<uint32_t>{224, 241}));
        // The bg2d values have their defaults even when the [widescreen.bg2d] table is absent.
        EXPECT_EQ(c.ws_bg2d_layer_base, 0x800971F8u);
        EXPECT_EQ(c.ws_bg2d_ring_base, 0x800A21B8u);
        EXPECT_EQ(c.ws_bg2d_map_size_addr, 0x800CD338u);
        EXPECT_EQ(c.ws_bg2d_layer_stride_addr, 0x8008EC10u);
        EXPECT_EQ(c.ws_bg2d_ring_cols, 64u);
        EXPECT_EQ(c.ws_bg2d_layer_count, 3u);
        EXPECT_EQ(c.ws_bg2d_layer_struct_stride, 84u);
        EXPECT_EQ(c.ws_bg2d_packet_cap, 1000u);
    }
}

TEST_F(ConfigProject, WidescreenMainKeys) {
    // The booleans are set against their defaults, so a key that was not read shows up. That is
    // why native_wide and offer are false here and the others true.
    const GameConfig c = load(
        ws("sprite_tag_funcs = [\"80020000\"]\nsprite_anchor_addr = \"800A0000\"\nhud_sprt_squash = true\n"
           "auto_ui_squash = true\nfull_2d = true\ngte_game_mode = true\nprecise_nclip = true\n"
           "gameplay_state_addr = \"800B0000\"\ngameplay_state_values = [\"1\", \"3\"]\nnative_wide = false\n"
           "nw_hud_corners = true\nnw_left_hud_packet_lo = \"00010000\"\nnw_left_hud_packet_hi = \"80000000\"\n"
           "nw_textured_edge_scale = 400\noffer = false\noffer_ultrawide = true\nadaptive_view = true\n"
           "[widescreen.backdrop]\nx_sites = [\"80030000\"]\nunsquash_funcs = [\"80030100\"]\n"
           "[widescreen.dome]\ncall_sites = [\"80040000\", \"80040000\"]\n"));
    EXPECT_EQ(c.ws_sprite_tag_funcs, std::vector<uint32_t>{0x80020000u});
    EXPECT_EQ(c.ws_sprite_anchor_addr, 0x800A0000u);
    EXPECT_TRUE(c.ws_hud_sprt_squash && c.ws_auto_ui_squash && c.ws_full_2d && c.ws_gte_game_mode &&
                c.ws_precise_nclip && c.ws_nw_hud_corners && c.ws_offer_ultrawide && c.ws_adaptive_view);
    EXPECT_FALSE(c.ws_native_wide || c.ws_offer);
    EXPECT_EQ(c.ws_gameplay_state_addr, 0x800B0000u);
    EXPECT_EQ(c.ws_gameplay_state_values, (std::vector<uint32_t>{1, 3}));
    // The range runs from 0x00010000 to 0x80000000. It is in order only when compared as unsigned;
    // as a signed 32-bit number the upper end would be negative and the range would look reversed.
    EXPECT_EQ(c.ws_nw_left_hud_packet_lo, 0x00010000u);
    EXPECT_EQ(c.ws_nw_left_hud_packet_hi, 0x80000000u);
    EXPECT_EQ(c.ws_nw_textured_edge_scale, 400);
    EXPECT_EQ(c.ws_backdrop_x_sites, std::vector<uint32_t>{0x80030000u});
    EXPECT_EQ(c.ws_backdrop_unsquash_funcs, std::vector<uint32_t>{0x80030100u});
    // The same address twice is kept twice. Plain site lists are not checked for duplicates,
    // unlike the tables whose entries carry an expected word.
    EXPECT_EQ(c.ws_dome_call_sites, (std::vector<uint32_t>{0x80040000u, 0x80040000u}));
    // An empty list needs no sprite_anchor_addr; the anchor is required only once there is a
    // function to tag.
    EXPECT_TRUE(load(ws("sprite_tag_funcs = []\n")).ws_sprite_tag_funcs.empty());
    // Zero is allowed apart from the range, and 100 is the lowest value inside it; 400 above is
    // the highest.
    for (int scale : {0, 100})
        EXPECT_EQ(load(ws("nw_textured_edge_scale = " + std::to_string(scale) + "\n")).ws_nw_textured_edge_scale, scale);
}

TEST_F(ConfigProject, WidescreenMainKeyMessages) {
    const std::string f = file();
    // An anchor of "0" counts as not given. For the gameplay keys, a missing partner and an empty
    // value list get different messages. A packet range whose ends are equal is empty and is
    // refused like a reversed one. The last case shows that a hex string must be used up
    // completely: eight good digits do not excuse the x after them.
    const struct {
        std::string body;
        std::string message;
    } refused[] = {
        {"sprite_tag_funcs = [\"80020000\"]\nsprite_anchor_addr = \"0\"\n",
         f + ": [widescreen] sprite_tag_funcs requires sprite_anchor_addr"},
        {"sprite_tag_funcs = [\"80020000\"]\n", f + ": [widescreen] sprite_tag_funcs requires sprite_anchor_addr"},
        {"gameplay_state_values = [\"1\"]\n",
         f + ": [widescreen] gameplay_state_addr and gameplay_state_values must be set together"},
        {"gameplay_state_addr = \"800B0000\"\ngameplay_state_values = []\n",
         f + ": [widescreen] gameplay_state_values must not be empty"},
        {"nw_left_hud_packet_lo = \"1\"\n",
         f + ": [widescreen] nw_left_hud_packet_lo and nw_left_hud_packet_hi must be set together"},
        {"nw_left_hud_packet_lo = \"80010000\"\nnw_left_hud_packet_hi = \"80010000\"\n",
         f + ": [widescreen] nw_left_hud_packet range is empty or reversed"},
        {"nw_left_hud_packet_lo = \"80100000\"\nnw_left_hud_packet_hi = \"80010000\"\n",
         f + ": [widescreen] nw_left_hud_packet range is empty or reversed"},
        {"nw_textured_edge_scale = 99\n", f + ": [widescreen] nw_textured_edge_scale must be 0 or in [100, 400]"},
        {"nw_textured_edge_scale = 401\n", f + ": [widescreen] nw_textured_edge_scale must be 0 or in [100, 400]"},
        {"nw_textured_edge_scale = -1\n", f + ": [widescreen] nw_textured_edge_scale must be 0 or in [100, 400]"},
        {"sprite_anchor_addr = \"12345678x\"\n",
         "config field 'widescreen.sprite_anchor_addr': expected hex string, got '12345678x' (characters after the "
         "number)"},
    };
    // Messages are compared in full, the path of the file included, so a change of wording has to
    // be made here too.
    for (const auto& r : refused) EXPECT_EQ(error(ws(r.body)), r.message) << r.body;
}

// The default word is a valid LUI: its top six bits are 0x0F, the opcode. Tests that care only
// about the address can leave it out.
std::string bound(const char* address, const char* expected = "3C01FFFF") {
    return std::string("[[widescreen.signed_x_bound]]\naddress = \"") + address + "\"\nexpected = \"" + expected +
           "\"\n";
}

TEST_F(ConfigProject, SignedXBounds) {
    const GameConfig c = load(ws(bound("80010000") + bound("80010004", "3C020140")));
    ASSERT_EQ(c.ws_signed_x_bound_sites.size(), 2u);
    EXPECT_EQ(c.ws_signed_x_bound_sites[1].address, 0x80010004u);
    // Only the opcode is fixed. This word loads another register with another immediate than the
    // default one and is accepted as well.
    EXPECT_EQ(c.ws_signed_x_bound_sites[1].expected, 0x3C020140u);
    // 0x24020001 is an ADDIU, so the entry is refused although its address is fine.
    EXPECT_EQ(error(ws(bound("80010000", "24020001"))), file() + ": [[widescreen.signed_x_bound]] expected must be LUI");
    // Duplicates by the low 29 bits; the message shows the address as written.
    EXPECT_EQ(error(ws(bound("80010000") + bound("A0010000"))),
              file() + ": duplicate [[widescreen.signed_x_bound]] address 0xA0010000");
    // A missing required key is reported by the TOML library in its own words, so only the name of
    // the key is looked for.
    EXPECT_NE(library_error(ws("[[widescreen.signed_x_bound]]\naddress = \"80010000\"\n")).find("expected"),
              std::string::npos);
}

TEST_F(ConfigProject, Bg2d) {
    // Setting one key leaves the rest of the table alone: the sites stay 0 and the others keep
    // their defaults.
    const GameConfig c = load(ws("[widescreen.bg2d]\ninit_func = \"80050000\"\n"));
    EXPECT_EQ(c.ws_bg2d_init_func, 0x80050000u);
    EXPECT_EQ(c.ws_bg2d_count_site, 0u);
    EXPECT_EQ(c.ws_bg2d_layer_base, 0x800971F8u);
    EXPECT_EQ(c.ws_bg2d_layer_count, 3u);
    // Addresses are hex strings, but the counts are TOML integers. 2147483648 is 2^31, the largest
    // power of two that fits in 32 bits, and 4294967295 is the largest 32-bit value. Both are
    // beyond a signed 32-bit integer, so neither may pass through one on the way.
    const GameConfig d = load(ws("[widescreen.bg2d]\ncount_site = \"1\"\ncap_site = \"7\"\nlayer_base = \"8\"\n"
                                 "layer_stride_addr = \"9\"\nring_cols = 2147483648\nlayer_count = 4294967295\n"));
    EXPECT_EQ(d.ws_bg2d_count_site, 1u);
    EXPECT_EQ(d.ws_bg2d_cap_site, 7u);
    EXPECT_EQ(d.ws_bg2d_layer_base, 8u);
    EXPECT_EQ(d.ws_bg2d_layer_stride_addr, 9u);
    EXPECT_EQ(d.ws_bg2d_ring_cols, 0x80000000u);
    EXPECT_EQ(d.ws_bg2d_layer_count, 0xFFFFFFFFu);

    // 48 has two bits set, so it is no power of two. 0 gets the range message, which means the
    // range is tested first. 4294967296 is a power of two but needs 33 bits and would become 0 if
    // it were cut to 32. These messages start with the name of the key and not with the path of
    // the file.
    const struct {
        const char* body;
        const char* message;
    } refused[] = {
        {"ring_cols = 48", "widescreen.bg2d.ring_cols must be a power of two"},
        {"ring_cols = 0", "widescreen.bg2d.ring_cols must be a positive 32-bit integer"},
        {"ring_cols = 4294967296", "widescreen.bg2d.ring_cols must be a positive 32-bit integer"},
        {"packet_cap = -1", "widescreen.bg2d.packet_cap must be a positive 32-bit integer"},
    };
    for (const auto& r : refused)
        EXPECT_EQ(error(ws(std::string("[widescreen.bg2d]\n") + r.body + "\n")), r.message) << r.body;
}

// ---- [widescreen.cull] -------------------------------------------------------------

std::string cull(const std::string& body) { return ws("[widescreen.cull]\n" + body); }

TEST_F(ConfigProject, CullListsAndMargins) {
    // The order must match the lists array further down, because the two are paired by index only.
    const char* keys[] = {"bias_sites",    "range_sites",     "a1_sites",         "screen_x_sites",
                          "slti_sites",    "slti_lower_sites", "bltz_sites",      "negsub_sites",
                          "vxrange_sites", "depth_sites",     "plane_nx_sites",   "xclip_load_sites",
                          "nclip_keep_sites", "nclip_exact_sites", "branch_keep_sites"};
    std::string body;
    // The first value differs for each key, so two keys stored in each other's list would be
    // noticed. The numbers are written in hex: index 9 gives "A", which must come back as 10.
    // Index 0 gives "1" twice, and both must be kept.
    for (int i = 0; i < 15; ++i) body += fmt::format("{} = [\"{:X}\", \"1\"]\n", keys[i], i + 1);
    const GameConfig c = load(cull(body + "guard_pixels = 256\nactivation_guard_pixels = 3\n"
                                          "screen_w_imms = [\"140\"]\nscreen_h_imms = []\nauto_screen_x = true\n"
                                          "auto_backdrop = true\n"));
    const std::vector<uint32_t>* lists[] = {
        &c.ws_cull_bias_sites,   &c.ws_cull_range_sites,      &c.ws_cull_a1_sites,         &c.ws_cull_screen_x_sites,
        &c.ws_cull_slti_sites,   &c.ws_cull_slti_lower_sites, &c.ws_cull_bltz_sites,       &c.ws_cull_negsub_sites,
        &c.ws_cull_vxrange_sites, &c.ws_cull_depth_sites,     &c.ws_cull_plane_nx_sites,   &c.ws_cull_xclip_load_sites,
        &c.ws_cull_nclip_keep_sites, &c.ws_cull_nclip_exact_sites, &c.ws_cull_branch_keep_sites};
    // The cast is needed because braces do not allow an int variable to narrow to uint32_t.
    for (int i = 0; i < 15; ++i) EXPECT_EQ(*lists[i], (std::vector<uint32_t>{(uint32_t)i + 1, 1})) << keys[i];
    EXPECT_EQ(c.ws_cull_guard_pixels, 256);
    EXPECT_EQ(c.ws_cull_activation_guard_pixels, 3);
    // "140" is hex for 320. The given list replaces the default pair instead of adding to it, and
    // the empty screen_h_imms replaces its default with nothing.
    EXPECT_EQ(c.ws_cull_screen_w_imms, std::vector<uint32_t>{320});
    EXPECT_TRUE(c.ws_cull_screen_h_imms.empty());
    EXPECT_TRUE(c.ws_cull_auto_screen_x && c.ws_cull_auto_backdrop);
    // Digits that look decimal are still hex: "320" is 3 * 256 + 2 * 16 = 800.
    EXPECT_EQ(load(cull("screen_w_imms = [\"320\"]\n")).ws_cull_screen_w_imms, std::vector<uint32_t>{800});

    // 256 was accepted above, so these two stand just outside either end of the range.
    for (const char* body : {"guard_pixels = 257", "guard_pixels = -1"})
        EXPECT_EQ(error(cull(std::string(body) + "\n")), file() + ": [widescreen.cull] guard_pixels must be in [0, 256]");
    EXPECT_EQ(error(cull("activation_guard_pixels = 300\n")),
              file() + ": [widescreen.cull] activation_guard_pixels must be in [0, 256]");
    // With no digit at all the conversion itself fails, and the message says so. This differs from
    // the one about characters left after a number.
    EXPECT_EQ(error(cull("depth_sites = [\"q\"]\n")),
              "config field 'widescreen.cull.depth_sites': expected hex string, got 'q' (stoul)");
}

// The result goes in without quotes because it is a TOML integer, so callers can also pass bad
// values such as -1. Each call opens a new [[...]] entry, and calls can be joined to make several.
std::string keep(const char* address, const char* expected, const char* result) {
    return std::string("[[widescreen.cull.keep]]\naddress = \"") + address + "\"\nexpected = \"" + expected +
           "\"\nresult = " + result + "\n";
}

TEST_F(ConfigProject, CullKeepSites) {
    // SLTU (function 43), SLTI, SLTIU; an address ending in 2 is allowed.
    const GameConfig c = load(cull(keep("80010000", "0043082B", "1") + keep("80010006", "28410010", "0") +
                                   keep("80010008", "2C410010", "0")));
    ASSERT_EQ(c.ws_cull_keep_sites.size(), 3u);
    EXPECT_EQ(c.ws_cull_keep_sites[0].expected, 0x0043082Bu);
    EXPECT_EQ(c.ws_cull_keep_sites[0].result, 1);
    // 0x80010006 is not a multiple of 4. Keep sites accept that, whereas angle and aspect-cone
    // sites must be aligned to an instruction.
    EXPECT_EQ(c.ws_cull_keep_sites[1].address, 0x80010006u);

    const std::string kind = file() + ": [[widescreen.cull.keep]] expected must be SLT/SLTU/SLTI/SLTIU";
    const std::string result = file() + ": [[widescreen.cull.keep]] result must be 0 or 1";
    // In the last case the two entries differ in word and result, yet they clash: 0x80010000 and
    // 0x00010000 share their low 29 bits, and only the address decides. The message names the
    // second entry as it was written.
    const struct {
        std::string entries;
        std::string message;
    } refused[] = {
        {keep("80010000", "24020001", "1"), kind},
        {keep("80010000", "0043082B", "2"), result},
        {keep("80010000", "0043082B", "-1"), result},
        {keep("80010000", "0043082B", "1") + keep("00010000", "0043082A", "0"),
         file() + ": duplicate [[widescreen.cull.keep]] address 0x00010000"},
    };
    for (const auto& r : refused) EXPECT_EQ(error(cull(r.entries)), r.message) << r.entries;
}

std::string angle(const char* address, const char* expected) {
    return std::string("[[widescreen.cull.angle]]\naddress = \"") + address + "\"\nexpected = \"" + expected + "\"\n";
}

TEST_F(ConfigProject, CullAngleSites) {
    // These are the two ends of the range and both opcodes: 0x240203FF is ADDIU with immediate
    // 1023, and 0x20020001 is ADDI with immediate 1.
    const GameConfig c = load(cull(angle("80010000", "240203FF") + angle("80010004", "20020001")));
    ASSERT_EQ(c.ws_cull_angle_sites.size(), 2u);
    EXPECT_EQ(c.ws_cull_angle_sites[0].expected, 0x240203FFu);

    const std::string word =
        file() + ": [[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in [1, 1023]";
    // Most cases break a single rule. The fifth one has both a bad word and a bad address and must
    // get the message about the word; the sixth has the same address with a good word, and only
    // then does the alignment message appear.
    const struct {
        std::string entries;
        std::string message;
    } refused[] = {
        {angle("80010000", "24020000"), word},  // immediate 0
        {angle("80010000", "24020400"), word},  // 1024
        {angle("80010000", "2402FFFF"), word},  // minus one
        {angle("80010000", "248203FF"), word},  // rs = 4
        {angle("80010002", "24820000"), word},  // the word is tested first
        {angle("80010002", "240203FF"), file() + ": cull-angle address 0x80010002 is not instruction-aligned"},
        {angle("80010000", "240203FF") + angle("A0010000", "24020001"),
         file() + ": duplicate cull-angle address 0xA0010000"},
    };
    for (const auto& r : refused) EXPECT_EQ(error(cull(r.entries)), r.message) << r.entries;
}

// An aspect cone with every required key; `over` replaces whole lines.
std::string cone(const std::string& over = "", const std::string& sites = "") {
    // The added text follows the required keys and comes before the first [[...sites]] header, so
    // it still belongs to the cone table. TOML refuses a key given twice, so callers may only add
    // keys that are not listed here.
    std::string table =
        "[widescreen.cull.aspect_cone]\nforward_addr = \"800C0000\"\nobject_type_offset = 12\nobject_reg = 4\n"
        "x_reg = 5\nz_reg = 6\ny_reg = 7\nqueue_count_addrs = [\"800C1000\", \"800C1002\", \"800C1004\"]\n"
        "queue_capacities = [8, 16, 32]\nqueue_type_masks = [\"1\", \"2\", \"C\"]\n" +
        over;
    // Without sites of its own a caller gets one valid SLTI entry, since a cone with no site is
    // refused.
    return cull(table + (sites.empty() ? "[[widescreen.cull.aspect_cone.sites]]\naddress = \"80010000\"\n"
                                         "expected = \"28410200\"\n"
                                       : sites));
}

// The extra lines come last and belong to this entry, so they can set its own threshold, registers
// or queue_guard.
std::string site(const char* address, const char* expected, const std::string& extra = "") {
    return std::string("[[widescreen.cull.aspect_cone.sites]]\naddress = \"") + address + "\"\nexpected = \"" +
           expected + "\"\n" + extra;
}

TEST_F(ConfigProject, AspectConeTable) {
    // A reserve of 7 is the highest that passes here, because it must be smaller than each
    // capacity and the smallest one is 8.
    const GameConfig c = load(cone("hysteresis_pixels = 10\nqueue_reserve = 7\n"));
    EXPECT_EQ(c.ws_aspect_cone_forward_addr, 0x800C0000u);
    EXPECT_EQ(c.ws_aspect_cone_object_type_offset, 12);
    EXPECT_EQ(c.ws_aspect_cone_object_reg, 4);
    EXPECT_EQ(c.ws_aspect_cone_y_reg, 7);
    EXPECT_EQ(c.ws_aspect_cone_hysteresis_pixels, 10);
    EXPECT_EQ(c.ws_aspect_cone_queue_reserve, 7);
    EXPECT_EQ(c.ws_aspect_cone_queue_count_addrs, (std::array<uint32_t, 3>{0x800C1000u, 0x800C1002u, 0x800C1004u}));
    EXPECT_EQ(c.ws_aspect_cone_queue_capacities, (std::array<int32_t, 3>{8, 16, 32}));
    // The masks must not share a bit: 1 and 2 take one bit each, and 0xC takes the next two.
    EXPECT_EQ(c.ws_aspect_cone_queue_type_masks, (std::array<uint32_t, 3>{1, 2, 0xC}));
    // A site without its own values: the SLTI immediate and the table's registers.
    ASSERT_EQ(c.ws_aspect_cone_sites.size(), 1u);
    const auto& s = c.ws_aspect_cone_sites[0];
    // The threshold comes from the low 16 bits of the expected word 0x28410200, and 0x200 is 512.
    EXPECT_EQ(s.cosine_threshold, 512u);
    EXPECT_EQ(s.object_reg, 4);
    EXPECT_EQ(s.x_reg, 5);
    EXPECT_EQ(s.z_reg, 6);
    EXPECT_EQ(s.y_reg, 7);
    EXPECT_TRUE(s.queue_guard);
}

TEST_F(ConfigProject, AspectConeTableMessages) {
    const std::string p = file() + ": [widescreen.cull.aspect_cone] ";
    // Each entry breaks one rule while the rest of the table stays valid. The overlap cases need
    // all pairs compared: 3 and 4 share no bit, but 5 shares one with each of them. A negative
    // capacity and a zero one have different messages. A reserve of 8 fails against capacities of
    // 8 because equal is not smaller.
    const struct {
        std::string over;
        std::string message;
    } refused[] = {
        {"object_type_offset = 65536\n", p + "object_type_offset must be in [0, 65535]"},
        {"x_reg = 32\n", p + "register indices must be in [0, 31]"},
        {"y_reg = -1\n", p + "register indices must be in [0, 31]"},
        {"hysteresis_pixels = 257\n", p + "hysteresis_pixels and queue_reserve must be in [0, 256]"},
        {"queue_reserve = -1\n", p + "hysteresis_pixels and queue_reserve must be in [0, 256]"},
        {"forward_addr = \"800C0001\"\n", p + "forward_addr must be halfword-aligned"},
        {"queue_capacities = [8, 8, 8, 8]\n", p + "queue_capacities must contain exactly three values"},
        {"queue_count_addrs = [\"1000\"]\n", p + "queue_count_addrs must contain exactly three values"},
        {"queue_capacities = [8, -1, 8]\n", p + "queue_capacities values must be non-negative"},
        {"queue_count_addrs = [\"800C1000\", \"800C1001\", \"800C1004\"]\n",
         p + "queue_count_addrs values must be halfword-aligned"},
        {"queue_capacities = [8, 0, 8]\n", p + "queue_capacities values must be in [1, 32767]"},
        {"queue_capacities = [8, 8, 8]\nqueue_reserve = 8\n",
         p + "queue_reserve must be smaller than every queue capacity"},
        {"queue_type_masks = [\"3\", \"4\", \"5\"]\n", p + "queue_type_masks must not overlap"},
        {"queue_type_masks = [\"3\", \"3\", \"4\"]\n", p + "queue_type_masks must not overlap"},
    };
    for (const auto& r : refused) {
        // A key given twice is a TOML error: drop the table's own line first.
        std::string text = cone();
        // Only the first key of the entry is taken. The one entry with two lines adds
        // queue_reserve second, which the table does not contain, so it cannot clash.
        const std::string key = r.over.substr(0, r.over.find(' '));
        // The leading newline and the " = " make sure that a whole key at the start of a line is
        // found, not the tail of a longer name. hysteresis_pixels and queue_reserve are not in the
        // table, so nothing is found or erased for them.
        const size_t at = text.find("\n" + key + " = ");
        // Erases from the first character of the line through its newline. With at = 10 and the
        // next newline at 20, that is 10 characters, from 11 to 20.
        if (at != std::string::npos) text.erase(at + 1, text.find('\n', at + 1) - at);
        // Placed before the first site header. After it, the keys would belong to the site instead
        // of the table.
        text.insert(text.find("[[widescreen.cull.aspect_cone.sites]]"), r.over);
        EXPECT_EQ(error(text), r.message) << r.over;
    }
    // Sites: none at all, or an empty array.
    const std::string none = p + "requires at least one [[...sites]] entry";
    std::string without = cone();
    // The sites are the last part of the text, so everything from their header on can go. This
    // also lets the next check add sites = [] straight to the cone table.
    without.erase(without.find("[[widescreen.cull.aspect_cone.sites]]"));
    EXPECT_EQ(error(without), none);
    EXPECT_EQ(error(without + "sites = []\n"), none);
    // The required forward_addr is missing, which the library reports before any rule of the table
    // is checked.
    EXPECT_NE(library_error(cull("[widescreen.cull.aspect_cone]\nobject_type_offset = 1\n")).find("forward_addr"),
              std::string::npos);
}

TEST_F(ConfigProject, AspectConeSites) {
    const GameConfig c =
        load(cone("", site("80010000", "0043082A", "cosine_threshold = 1023\nx_reg = 31\nqueue_guard = false\n") +
                          site("80010004", "28410001", "cosine_threshold = 9\n")));
    ASSERT_EQ(c.ws_aspect_cone_sites.size(), 2u);
    // SLT compares two registers and has no immediate to take a threshold from, so the site must
    // give one; 1023 is the highest allowed.
    EXPECT_EQ(c.ws_aspect_cone_sites[0].cosine_threshold, 1023u);
    EXPECT_EQ(c.ws_aspect_cone_sites[0].x_reg, 31);
    // Overriding x_reg for a site leaves its other registers as the table has them.
    EXPECT_EQ(c.ws_aspect_cone_sites[0].object_reg, 4);
    EXPECT_FALSE(c.ws_aspect_cone_sites[0].queue_guard);
    // The word carries the immediate 1, but the threshold given by the site itself wins.
    EXPECT_EQ(c.ws_aspect_cone_sites[1].cosine_threshold, 9u);

    const std::string s = file() + ": [[widescreen.cull.aspect_cone.sites]] ";
    const std::string threshold = s + "cosine_threshold must be in [1, 1023] (and is required for SLT)";
    // Where the word is at fault, the SLTI immediate or the instruction kind is what fails. SLTIU
    // is refused here although a keep site takes it, because the comparison has to be signed. Site
    // addresses must be multiples of 4, while the queue counters of the table only need to be
    // even. The duplicate rule again looks at the low 29 bits.
    const struct {
        std::string sites;
        std::string message;
    } refused[] = {
        {site("80010000", "28410000"), threshold},                        // SLTI immediate 0
        {site("80010000", "28418000"), threshold},                        // 0x8000
        {site("80010000", "0043082A"), threshold},                        // SLT without a threshold
        {site("80010000", "0043086A"), s + "expected must be signed SLTI or SLT"},  // shift amount 1
        {site("80010000", "2C410010"), s + "expected must be signed SLTI or SLT"},  // SLTIU
        {site("80010000", "28410200", "x_reg = 32\n"), s + "x_reg must be in [0, 31]"},
        {site("80010002", "28410200"), file() + ": aspect-cone address 0x80010002 is not instruction-aligned"},
        {site("80010000", "28410200") + site("00010000", "28410200"),
         file() + ": duplicate aspect-cone address 0x00010000"},
    };
    for (const auto& r : refused) EXPECT_EQ(error(cone("", r.sites)), r.message) << r.sites;
}

// Each kind of site table keeps its own duplicate set.
TEST_F(ConfigProject, SiteTablesDoNotClashWithEachOther) {
    // All four kinds of table name 0x80010000 in one file, each with a word valid for its own
    // kind. The headers are full paths, so the entries can follow one another in any order, even
    // [[widescreen.signed_x_bound]] after the cull tables.
    const GameConfig c = load(cone("", site("80010000", "28410200")) + keep("80010000", "0043082B", "1") +
                              angle("80010000", "24020010") + bound("80010000"));
    EXPECT_EQ(c.ws_aspect_cone_sites.size(), 1u);
    EXPECT_EQ(c.ws_cull_keep_sites.size(), 1u);
    EXPECT_EQ(c.ws_cull_angle_sites.size(), 1u);
}

}  // namespace
