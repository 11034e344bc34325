// game.toml [widescreen]: the game-specific sites and switches of the
// widescreen engine, with the [widescreen.cull] site lists and the site
// tables whose instruction words are checked against their kind.
#include <cstdint>
#include <set>
#include <string>

#include "config/config_sections_cpp.h"
#include "config/toml_read_cpp.h"

namespace QuorvaneV4 {
namespace {

using toml_read::fail;
using toml_read::find;
using toml_read::Value;

// Two site entries clash when their addresses agree in these bits.
constexpr uint32_t kPhysicalMask = 0x1FFFFFFFu;
// Drops the two lowest bits as well, for the tables that first check that the address is a
// multiple of four. Under both masks 0x80012340 and 0xA0012340 become 0x00012340, so the cached
// and uncached views of one instruction count as the same site.
constexpr uint32_t kPhysicalWordMask = 0x1FFFFFFCu;

// MIPS R3000A instruction fields.
constexpr uint32_t opcode(uint32_t w) { return w >> 26; }
constexpr uint32_t rs(uint32_t w) { return (w >> 21) & 31u; }
constexpr uint32_t shamt(uint32_t w) { return (w >> 6) & 31u; }
constexpr uint32_t funct(uint32_t w) { return w & 63u; }
// Not sign-extended: 0xFFFF comes back as 65535. read_angle_sites casts it to int16_t to get -1,
// while read_cone_site uses it as it is.
constexpr uint32_t imm16(uint32_t w) { return w & 0xFFFFu; }

constexpr uint32_t kOpSpecial = 0, kOpAddi = 8, kOpAddiu = 9, kOpSlti = 10, kOpLui = 15;
constexpr uint32_t kFunctSlt = 42;

// SLTI/SLTIU (opcode 0b00101x) or SLT/SLTU (SPECIAL, function 42 or 43).
constexpr bool is_set_less_than(uint32_t w) {
    // The first mask leaves out the lowest opcode bit, so opcodes 10 and 11 both pass. The second
    // leaves out the lowest function bit, so 42 and 43 both pass, and it ignores the register and
    // shift fields.
    return (w & 0xF8000000u) == 0x28000000u || (w & 0xFC00003Eu) == 0x2Au;
}

// [[widescreen.signed_x_bound]]
void read_signed_x_bounds(const Value& array, const std::string& file, GameConfig& c) {
    // The set lives for one call, so a clash is found within this table only; the same address may
    // also stand in another site table.
    std::set<uint32_t> sites;
    for (const Value& t : array.as_array()) {
        WidescreenSignedBoundSite s;
        s.address = toml_read::hex_required(t, "address", "widescreen.signed_x_bound.address");
        s.expected = toml_read::hex_required(t, "expected", "widescreen.signed_x_bound.expected");
        if (opcode(s.expected) != kOpLui) fail("{}: [[widescreen.signed_x_bound]] expected must be LUI", file);
        // insert reports false when the masked address is already there. The mask serves the
        // comparison alone; the record keeps the address as written, segment bits included.
        if (!sites.insert(s.address & kPhysicalMask).second)
            fail("{}: duplicate [[widescreen.signed_x_bound]] address 0x{:08X}", file, s.address);
        c.ws_signed_x_bound_sites.push_back(s);
    }
}

// Fills the fields for keys that sit directly in [widescreen] and checks the ones that depend on
// each other. Fields are written as they are read, so a failure part way leaves c partly filled.
void read_main_keys(const Value& ws, const std::string& file, GameConfig& c) {
    c.ws_sprite_tag_funcs = toml_read::hex_list(ws, "sprite_tag_funcs", "widescreen.sprite_tag_funcs");
    c.ws_sprite_anchor_addr = toml_read::hex_or(ws, "sprite_anchor_addr", "widescreen.sprite_anchor_addr", 0);
    // 0 stands for "no anchor", so an explicit sprite_anchor_addr of 0 fails here just like a
    // missing one. An anchor without functions is accepted.
    if (!c.ws_sprite_tag_funcs.empty() && c.ws_sprite_anchor_addr == 0)
        fail("{}: [widescreen] sprite_tag_funcs requires sprite_anchor_addr", file);

    c.ws_hud_sprt_squash = toml_read::flag_or(ws, "hud_sprt_squash", false);
    c.ws_auto_ui_squash = toml_read::flag_or(ws, "auto_ui_squash", false);
    c.ws_full_2d = toml_read::flag_or(ws, "full_2d", false);
    c.ws_gte_game_mode = toml_read::flag_or(ws, "gte_game_mode", false);
    c.ws_precise_nclip = toml_read::flag_or(ws, "precise_nclip", false);

    const Value* state_addr = find(ws, "gameplay_state_addr");
    const Value* state_values = find(ws, "gameplay_state_values");
    // Each ! turns a pointer into a bool, so the test is true when exactly one key is present. It
    // must come before the block below, which dereferences state_values after testing state_addr
    // alone.
    if (!state_addr != !state_values)
        fail("{}: [widescreen] gameplay_state_addr and gameplay_state_values must be set together", file);
    if (state_addr) {
        c.ws_gameplay_state_addr = toml_read::hex(*state_addr, "widescreen.gameplay_state_addr");
        toml_read::append_hex(*state_values, "widescreen.gameplay_state_values", c.ws_gameplay_state_values);
        if (c.ws_gameplay_state_values.empty())
            fail("{}: [widescreen] gameplay_state_values must not be empty", file);
    }

    // Of the switches read in this function, native_wide and offer are the two that stay on when
    // their key is missing; the others must be turned on.
    c.ws_native_wide = toml_read::flag_or(ws, "native_wide", true);
    c.ws_nw_hud_corners = toml_read::flag_or(ws, "nw_hud_corners", false);

    const Value* lo = find(ws, "nw_left_hud_packet_lo");
    const Value* hi = find(ws, "nw_left_hud_packet_hi");
    if (!lo != !hi)
        fail("{}: [widescreen] nw_left_hud_packet_lo and nw_left_hud_packet_hi must be set together", file);
    if (lo) {
        c.ws_nw_left_hud_packet_lo = toml_read::hex(*lo, "widescreen.nw_left_hud_packet_lo");
        c.ws_nw_left_hud_packet_hi = toml_read::hex(*hi, "widescreen.nw_left_hud_packet_hi");
        if (c.ws_nw_left_hud_packet_lo >= c.ws_nw_left_hud_packet_hi)
            fail("{}: [widescreen] nw_left_hud_packet range is empty or reversed", file);
    }

    c.ws_nw_backdrop = toml_read::flag_or(ws, "nw_backdrop", false);
    c.ws_clear_reveal = toml_read::flag_or(ws, "clear_reveal", false);
    c.ws_nw_flat_backdrop = toml_read::flag_or(ws, "nw_flat_backdrop", false);
    c.ws_nw_phase_backdrop = toml_read::flag_or(ws, "nw_phase_backdrop", false);
    c.ws_nw_textured_edges = toml_read::flag_or(ws, "nw_textured_edges", false);
    const int32_t scale = toml_read::low32s(toml_read::integer_or(ws, "nw_textured_edge_scale", 0));
    // 0 is the default and is let through apart from the range: 99 and 401 fail, 100 and 400 pass.
    if (scale != 0 && (scale < 100 || scale > 400))
        fail("{}: [widescreen] nw_textured_edge_scale must be 0 or in [100, 400]", file);
    c.ws_nw_textured_edge_scale = scale;
    c.ws_nw_full_mirror = toml_read::flag_or(ws, "nw_full_mirror", false);

    if (const Value* bounds = find(ws, "signed_x_bound")) read_signed_x_bounds(*bounds, file, c);

    c.ws_offer = toml_read::flag_or(ws, "offer", true);
    c.ws_offer_ultrawide = toml_read::flag_or(ws, "offer_ultrawide", false);
    c.ws_adaptive_view = toml_read::flag_or(ws, "adaptive_view", false);
}

// ---- [widescreen.cull] ----------------------------------------------------------

void read_keep_sites(const Value& array, const std::string& file, GameConfig& c) {
    std::set<uint32_t> sites;
    for (const Value& t : array.as_array()) {
        WidescreenCullKeepSite s;
        s.address = toml_read::hex_required(t, "address", "widescreen.cull.keep.address");
        s.expected = toml_read::hex_required(t, "expected", "widescreen.cull.keep.expected");
        s.result = toml_read::low32s(toml_read::require(t, "result").as_integer());
        if (!is_set_less_than(s.expected))
            fail("{}: [[widescreen.cull.keep]] expected must be SLT/SLTU/SLTI/SLTIU", file);
        // The cast turns -1 into 4294967295, so one comparison rejects both negatives and values
        // above 1. Those are the two outcomes a set-less-than instruction can give.
        if ((uint32_t)s.result > 1) fail("{}: [[widescreen.cull.keep]] result must be 0 or 1", file);
        if (!sites.insert(s.address & kPhysicalMask).second)
            fail("{}: duplicate [[widescreen.cull.keep]] address 0x{:08X}", file, s.address);
        c.ws_cull_keep_sites.push_back(s);
    }
}

// Accepts sites that load a small positive constant: register zero reads as 0, so ADDI or ADDIU
// from it yields just the immediate. The word 0x24020155 has opcode 9, rs 0 and immediate 341 and
// passes.
void read_angle_sites(const Value& array, const std::string& file, GameConfig& c) {
    std::set<uint32_t> sites;
    for (const Value& t : array.as_array()) {
        WidescreenAngleSite s;
        s.address = toml_read::hex_required(t, "address", "widescreen.cull.angle.address");
        s.expected = toml_read::hex_required(t, "expected", "widescreen.cull.angle.expected");
        const int32_t imm = (int16_t)imm16(s.expected);
        const bool addi = opcode(s.expected) == kOpAddi || opcode(s.expected) == kOpAddiu;
        if (!addi || rs(s.expected) != 0 || imm < 1 || imm > 1023)
            fail("{}: [[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in [1, 1023]", file);
        // This test comes before the set because kPhysicalWordMask drops the low bits: 0x80012342
        // would otherwise be taken for 0x80012340.
        if (s.address % 4 != 0) fail("{}: cull-angle address 0x{:08X} is not instruction-aligned", file, s.address);
        if (!sites.insert(s.address & kPhysicalWordMask).second)
            fail("{}: duplicate cull-angle address 0x{:08X}", file, s.address);
        c.ws_cull_angle_sites.push_back(s);
    }
}

// An integer of the aspect-cone table or a site: its low 32 bits compared
// as an unsigned number, so that every negative value fails.
bool in_range(int64_t v, uint32_t lo, uint32_t hi) {
    const uint32_t u = toml_read::low32u(v);
    return u >= lo && u <= hi;
}

// Exactly three entries of queue_count_addrs, queue_capacities or queue_type_masks.
const Value::array_type& three(const Value& cone, const char* key, const std::string& file) {
    const Value::array_type& a = toml_read::require(cone, key).as_array();
    // With the size fixed, read_cone_queues can index 0 to 2 without a further test.
    if (a.size() != 3) fail("{}: [widescreen.cull.aspect_cone] {} must contain exactly three values", file, key);
    return a;
}

// Reads three parallel arrays, in which slot q describes the same queue, then checks them in a
// second pass, since the mask test looks across slots. c.ws_aspect_cone_queue_reserve must already
// be set, because each capacity is compared with it.
void read_cone_queues(const Value& cone, const std::string& file, GameConfig& c) {
    const std::string prefix = "widescreen.cull.aspect_cone.";
    const Value::array_type& counts = three(cone, "queue_count_addrs", file);
    for (int q = 0; q < 3; ++q)
        c.ws_aspect_cone_queue_count_addrs[q] = toml_read::hex(counts[q], prefix + "queue_count_addrs");
    const Value::array_type& caps = three(cone, "queue_capacities", file);
    for (int q = 0; q < 3; ++q) {
        const int64_t cap = caps[q].as_integer();
        if (cap < 0) fail("{}: [widescreen.cull.aspect_cone] {} values must be non-negative", file, "queue_capacities");
        c.ws_aspect_cone_queue_capacities[q] = toml_read::low32s(cap);
    }
    const Value::array_type& masks = three(cone, "queue_type_masks", file);
    for (int q = 0; q < 3; ++q)
        c.ws_aspect_cone_queue_type_masks[q] = toml_read::hex(masks[q], prefix + "queue_type_masks");

    const auto& m = c.ws_aspect_cone_queue_type_masks;
    for (int q = 0; q < 3; ++q) {
        if (c.ws_aspect_cone_queue_count_addrs[q] & 1u)
            fail("{}: [widescreen.cull.aspect_cone] queue_count_addrs values must be halfword-aligned", file);
        const int32_t cap = c.ws_aspect_cone_queue_capacities[q];
        // The upper end is the largest signed 16-bit value; 0, which the first pass lets through,
        // is caught here.
        if (cap < 1 || cap > 32767)
            fail("{}: [widescreen.cull.aspect_cone] queue_capacities values must be in [1, 32767]", file);
        // With the reserve at its upper limit of 256, a capacity of 256 fails and 257 passes, so
        // at least one slot is left beyond the reserve.
        if (c.ws_aspect_cone_queue_reserve >= cap)
            fail("{}: [widescreen.cull.aspect_cone] queue_reserve must be smaller than every queue capacity", file);
        // Each mask is compared with the earlier ones, which covers the pairs 0-1, 0-2 and 1-2
        // once. Masks 1, 2 and 3 fail at q = 2, since 3 & 1 is 1; a mask of 0 overlaps nothing and
        // passes.
        const bool overlap = (q == 1 && (m[0] & m[1])) || (q == 2 && ((m[2] & m[0]) || (m[2] & m[1])));
        if (overlap) fail("{}: [widescreen.cull.aspect_cone] queue_type_masks must not overlap", file);
    }
}

// Builds one site from its own keys, with the registers already stored in c as fallback. seen
// belongs to the caller and carries the addresses from one site to the next, so that duplicates
// across calls are found.
void read_cone_site(const Value& t, const std::string& file, std::set<uint32_t>& seen, GameConfig& c) {
    WidescreenAspectConeSite s;
    s.address = toml_read::hex_required(t, "address", "widescreen.cull.aspect_cone.sites.address");
    s.expected = toml_read::hex_required(t, "expected", "widescreen.cull.aspect_cone.sites.expected");
    const bool slti = opcode(s.expected) == kOpSlti;
    // Stricter than is_set_less_than: the unsigned forms, opcode 11 and function 43, are refused,
    // and an SLT word must have a zero shift field.
    const bool slt = opcode(s.expected) == kOpSpecial && funct(s.expected) == kFunctSlt && shamt(s.expected) == 0;
    if (!slti && !slt) fail("{}: [[widescreen.cull.aspect_cone.sites]] expected must be signed SLTI or SLT", file);
    // For SLT there is no immediate to fall back on: 0 fails the range.
    const int64_t threshold = toml_read::integer_or(t, "cosine_threshold", slti ? imm16(s.expected) : 0);
    // For SLTI the instruction's own immediate is the default: 0x28420200 gives 512 and passes.
    // imm16 does not sign-extend, so a negative immediate arrives as 32768 or more and fails.
    if (!in_range(threshold, 1, 1023))
        fail("{}: [[widescreen.cull.aspect_cone.sites]] cosine_threshold must be in [1, 1023] (and is required for SLT)",
             file);
    s.cosine_threshold = toml_read::low32u(threshold);
    // Ties each key to its fallback and its destination. The pointers lead into the local s, so
    // the loop has to finish before s is copied into the list.
    struct Reg {
        const char* key;
        int32_t table_value;
        int32_t* field;
    } regs[] = {{"object_reg", c.ws_aspect_cone_object_reg, &s.object_reg},
                {"x_reg", c.ws_aspect_cone_x_reg, &s.x_reg},
                {"z_reg", c.ws_aspect_cone_z_reg, &s.z_reg},
                {"y_reg", c.ws_aspect_cone_y_reg, &s.y_reg}};
    // With x_reg = 4 in the table, a site without the key gets 4 and a site with x_reg = 9 gets 9.
    // The fallback goes through the same range test.
    for (const Reg& r : regs) {
        const int64_t v = toml_read::integer_or(t, r.key, r.table_value);
        if (!in_range(v, 0, 31)) fail("{}: [[widescreen.cull.aspect_cone.sites]] {} must be in [0, 31]", file, r.key);
        *r.field = toml_read::low32s(v);
    }
    s.queue_guard = toml_read::flag_or(t, "queue_guard", true);
    if (s.address % 4 != 0) fail("{}: aspect-cone address 0x{:08X} is not instruction-aligned", file, s.address);
    if (!seen.insert(s.address & kPhysicalWordMask).second)
        fail("{}: duplicate aspect-cone address 0x{:08X}", file, s.address);
    c.ws_aspect_cone_sites.push_back(s);
}

// Works in a fixed order: read and check the table's scalars, store them, then read the queues,
// then the sites. The queue checks need the stored reserve and the sites need the stored
// registers, so neither call can move up.
void read_aspect_cone(const Value& cone, const std::string& file, GameConfig& c) {
    c.ws_aspect_cone_forward_addr =
        toml_read::hex_required(cone, "forward_addr", "widescreen.cull.aspect_cone.forward_addr");
    const int64_t type_offset = toml_read::require(cone, "object_type_offset").as_integer();
    const int64_t regs[] = {toml_read::require(cone, "object_reg").as_integer(),
                            toml_read::require(cone, "x_reg").as_integer(),
                            toml_read::require(cone, "z_reg").as_integer(),
                            toml_read::require(cone, "y_reg").as_integer()};
    const int64_t hysteresis = toml_read::integer_or(cone, "hysteresis_pixels", 0);
    const int64_t reserve = toml_read::integer_or(cone, "queue_reserve", 0);
    if (!in_range(type_offset, 0, 65535))
        fail("{}: [widescreen.cull.aspect_cone] object_type_offset must be in [0, 65535]", file);
    for (int64_t r : regs)
        if (!in_range(r, 0, 31)) fail("{}: [widescreen.cull.aspect_cone] register indices must be in [0, 31]", file);
    if (!in_range(hysteresis, 0, 256) || !in_range(reserve, 0, 256))
        fail("{}: [widescreen.cull.aspect_cone] hysteresis_pixels and queue_reserve must be in [0, 256]", file);
    if (c.ws_aspect_cone_forward_addr & 1u)
        fail("{}: [widescreen.cull.aspect_cone] forward_addr must be halfword-aligned", file);
    c.ws_aspect_cone_object_type_offset = toml_read::low32s(type_offset);
    c.ws_aspect_cone_object_reg = toml_read::low32s(regs[0]);
    c.ws_aspect_cone_x_reg = toml_read::low32s(regs[1]);
    c.ws_aspect_cone_z_reg = toml_read::low32s(regs[2]);
    c.ws_aspect_cone_y_reg = toml_read::low32s(regs[3]);
    c.ws_aspect_cone_hysteresis_pixels = toml_read::low32s(hysteresis);
    c.ws_aspect_cone_queue_reserve = toml_read::low32s(reserve);

    read_cone_queues(cone, file, c);

    const Value* sites = find(cone, "sites");
    // A missing key and an empty array are treated alike. The null test comes first because
    // as_array is called through the pointer.
    if (!sites || sites->as_array().empty())
        fail("{}: [widescreen.cull.aspect_cone] requires at least one [[...sites]] entry", file);
    std::set<uint32_t> seen;
    for (const Value& t : sites->as_array()) read_cone_site(t, file, seen, c);
}

// A guard margin in pixels, 0 to 256.
int32_t guard_margin(const Value& cull, const char* key, const std::string& file) {
    const int64_t v = toml_read::integer_or(cull, key, 0);
    if (toml_read::low32u(v) > 256) fail("{}: [widescreen.cull] {} must be in [0, 256]", file, key);
    return toml_read::low32s(v);
}

// Handles the plain address lists through one table of keys and fields, then the sub-tables that
// need checks, then the margins, immediates and switches. A new plain list needs a row in lists
// and a field in GameConfig.
void read_cull(const Value& cull, const std::string& file, GameConfig& c) {
    const std::string prefix = "widescreen.cull.";
    struct List {
        const char* key;
        std::vector<uint32_t>* field;
    } lists[] = {{"bias_sites", &c.ws_cull_bias_sites},
                 {"range_sites", &c.ws_cull_range_sites},
                 {"a1_sites", &c.ws_cull_a1_sites},
                 {"screen_x_sites", &c.ws_cull_screen_x_sites},
                 {"slti_sites", &c.ws_cull_slti_sites},
                 {"slti_lower_sites", &c.ws_cull_slti_lower_sites},
                 {"bltz_sites", &c.ws_cull_bltz_sites},
                 {"negsub_sites", &c.ws_cull_negsub_sites},
                 {"vxrange_sites", &c.ws_cull_vxrange_sites},
                 {"depth_sites", &c.ws_cull_depth_sites},
                 {"plane_nx_sites", &c.ws_cull_plane_nx_sites},
                 {"xclip_load_sites", &c.ws_cull_xclip_load_sites},
                 {"nclip_keep_sites", &c.ws_cull_nclip_keep_sites},
                 {"nclip_exact_sites", &c.ws_cull_nclip_exact_sites},
                 {"branch_keep_sites", &c.ws_cull_branch_keep_sites}};
    for (const List& l : lists) *l.field = toml_read::hex_list(cull, l.key, prefix + l.key);

    if (const Value* keep = find(cull, "keep")) read_keep_sites(*keep, file, c);
    if (const Value* angle = find(cull, "angle")) read_angle_sites(*angle, file, c);
    if (const Value* cone = find(cull, "aspect_cone")) read_aspect_cone(*cone, file, c);

    c.ws_cull_guard_pixels = guard_margin(cull, "guard_pixels", file);
    c.ws_cull_activation_guard_pixels = guard_margin(cull, "activation_guard_pixels", file);

    // Given lists replace the defaults entirely, also when empty.
    if (const Value* w = find(cull, "screen_w_imms")) {
        // append_hex adds to the vector it is given, so without clear the defaults would stay in
        // front of the listed values.
        c.ws_cull_screen_w_imms.clear();
        toml_read::append_hex(*w, prefix + "screen_w_imms", c.ws_cull_screen_w_imms);
    }
    if (const Value* h = find(cull, "screen_h_imms")) {
        c.ws_cull_screen_h_imms.clear();
        toml_read::append_hex(*h, prefix + "screen_h_imms", c.ws_cull_screen_h_imms);
    }
    c.ws_cull_auto_screen_x = toml_read::flag_or(cull, "auto_screen_x", false);
    c.ws_cull_auto_backdrop = toml_read::flag_or(cull, "auto_backdrop", false);
}

// ---- [widescreen.bg2d], [widescreen.backdrop], [widescreen.dome] -----------------

// A count of [widescreen.bg2d]: 1 to 4294967295.
uint32_t bg2d_count(const Value& bg, const char* key, uint32_t def) {
    const Value* v = find(bg, key);
    if (!v) return def;
    const int64_t n = v->as_integer();
    // The test runs on the 64-bit number, since the cast below would turn 4294967296 into 0.
    if (n < 1 || n > 0xFFFFFFFFll) fail("widescreen.bg2d.{} must be a positive 32-bit integer", key);
    return (uint32_t)n;
}

// Overlays the keys present in the table on the defaults that c already holds: each field is
// passed as its own fallback, so a missing key leaves it unchanged. init_func is the exception and
// falls back to 0.
void read_bg2d(const Value& bg, GameConfig& c) {
    const std::string prefix = "widescreen.bg2d.";
    struct Hex {
        const char* key;
        uint32_t* field;
    } const sites[] = {{"count_site", &c.ws_bg2d_count_site},
                       {"startcol_site", &c.ws_bg2d_startcol_site},
                       {"startx_site", &c.ws_bg2d_startx_site},
                       {"stream_left_site", &c.ws_bg2d_stream_left_site},
                       {"stream_right_site", &c.ws_bg2d_stream_right_site},
                       {"bufbase_site", &c.ws_bg2d_bufbase_site},
                       {"cap_site", &c.ws_bg2d_cap_site},
                       {"layer_base", &c.ws_bg2d_layer_base},
                       {"ring_base", &c.ws_bg2d_ring_base},
                       {"map_size_addr", &c.ws_bg2d_map_size_addr},
                       {"layer_stride_addr", &c.ws_bg2d_layer_stride_addr}};
    // Each field already holds its default.
    for (const Hex& h : sites) *h.field = toml_read::hex_or(bg, h.key, prefix + h.key, *h.field);
    c.ws_bg2d_ring_cols = bg2d_count(bg, "ring_cols", c.ws_bg2d_ring_cols);
    c.ws_bg2d_layer_count = bg2d_count(bg, "layer_count", c.ws_bg2d_layer_count);
    c.ws_bg2d_layer_struct_stride = bg2d_count(bg, "layer_struct_stride", c.ws_bg2d_layer_struct_stride);
    c.ws_bg2d_packet_cap = bg2d_count(bg, "packet_cap", c.ws_bg2d_packet_cap);
    // n & (n - 1) clears the lowest set bit, so a power of two gives 0: 64 & 63 is 0, but 48 & 47
    // is 32. Zero would pass too, which is why bg2d_count has to refuse it first.
    if ((c.ws_bg2d_ring_cols & (c.ws_bg2d_ring_cols - 1)) != 0) fail("widescreen.bg2d.ring_cols must be a power of two");
    c.ws_bg2d_init_func = toml_read::hex_or(bg, "init_func", prefix + "init_func", 0);
}

}  // namespace

// Reads the direct keys, then each sub-table that is present. No sub-reader looks at a field set
// by another, so their order is free, and an absent sub-table leaves its fields untouched.
void read_widescreen_section(const Value& doc, const std::string& file, GameConfig& c) {
    const Value* ws = find(doc, "widescreen");
    if (!ws) return;  // the record's defaults stand
    read_main_keys(*ws, file, c);
    if (const Value* cull = find(*ws, "cull")) read_cull(*cull, file, c);
    if (const Value* bg = find(*ws, "bg2d")) read_bg2d(*bg, c);
    if (const Value* backdrop = find(*ws, "backdrop")) {
        c.ws_backdrop_x_sites = toml_read::hex_list(*backdrop, "x_sites", "widescreen.backdrop.x_sites");
        c.ws_backdrop_unsquash_funcs =
            toml_read::hex_list(*backdrop, "unsquash_funcs", "widescreen.backdrop.unsquash_funcs");
    }
    if (const Value* dome = find(*ws, "dome"))
        c.ws_dome_call_sites = toml_read::hex_list(*dome, "call_sites", "widescreen.dome.call_sites");
}

}  // namespace QuorvaneV4
