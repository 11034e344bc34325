// The overlay code-generation key: a 32-bit FNV-1a over exactly the parts of
// the game configuration that change the code generated for overlays. The
// overlay cache files its libraries under this value, so a library built
// for another configuration is never loaded. Lists are sorted on copies
// first: the order of entries in game.toml does not matter.
#include <algorithm>
#include <cstdint>
#include <tuple>
#include <vector>

#include "config/config_loader.h"

namespace QuorvaneV4 {
namespace {

// A non-standard start keeps this key apart from plain FNV-1a hashes.
constexpr uint32_t kHashStart = 0x8FA669A6u;
constexpr uint32_t kFnvPrime = 16777619u;
constexpr uint32_t kPhysicalMask = 0x1FFFFFFFu;

struct ConfigHash {
    uint32_t state = kHashStart;

    void byte(uint8_t b) { state = (state ^ b) * kFnvPrime; }
    // An ASCII name and its terminating zero byte.
    void tag(const char* name) {
        for (const char* p = name; *p; ++p) byte((uint8_t)*p);
        byte(0);
    }
    // Four bytes, least significant first.
    void word(uint32_t w) {
        for (int i = 0; i < 4; ++i) byte((uint8_t)(w >> (8 * i)));
    }
    void count(size_t n) { word((uint32_t)n); }
    // A plain address list: sorted, repeats removed, then counted.
    void words(const char* name, std::vector<uint32_t> list) {
        tag(name);
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
        count(list.size());
        for (uint32_t w : list) word(w);
    }
};

// Sorted copy of a record list by key (a tuple of unsigned words).
template <typename T, typename Key>
std::vector<T> sorted_by(const std::vector<T>& list, Key key) {
    std::vector<T> copy = list;
    std::sort(copy.begin(), copy.end(), [&](const T& a, const T& b) { return key(a) < key(b); });
    return copy;
}

void hash_site_lists(ConfigHash& h, const GameConfig& c) {
    h.words("sprite_tag_funcs", c.ws_sprite_tag_funcs);
    h.words("mod_function_entry_funcs", c.mod_function_entry_funcs);
    h.words("cull_bias", c.ws_cull_bias_sites);
    h.words("cull_range", c.ws_cull_range_sites);
    h.words("cull_a1", c.ws_cull_a1_sites);
    h.words("cull_screen_x", c.ws_cull_screen_x_sites);
    h.words("cull_slti", c.ws_cull_slti_sites);
    h.words("cull_slti_lower", c.ws_cull_slti_lower_sites);
    h.words("cull_bltz", c.ws_cull_bltz_sites);
    h.words("cull_negsub", c.ws_cull_negsub_sites);
    h.words("cull_vxrange", c.ws_cull_vxrange_sites);
    h.words("cull_depth", c.ws_cull_depth_sites);
    h.words("cull_plane_nx", c.ws_cull_plane_nx_sites);
    h.words("cull_xclip_load", c.ws_cull_xclip_load_sites);
    h.words("cull_nclip_keep", c.ws_cull_nclip_keep_sites);
    h.words("cull_nclip_exact", c.ws_cull_nclip_exact_sites);
    h.words("cull_branch_keep", c.ws_cull_branch_keep_sites);
    h.words("cull_w_imms", c.ws_cull_screen_w_imms);
    h.words("cull_h_imms", c.ws_cull_screen_h_imms);
    h.words("backdrop_x", c.ws_backdrop_x_sites);
    h.words("backdrop_unsquash", c.ws_backdrop_unsquash_funcs);

    h.tag("flags");
    h.word(c.ws_cull_auto_screen_x);
    h.word(c.ws_cull_auto_backdrop);
    h.word(c.ws_bg2d_init_func);
    h.word((uint32_t)c.ws_cull_guard_pixels);
    h.word((uint32_t)c.ws_cull_activation_guard_pixels);
}

void hash_site_tables(ConfigHash& h, const GameConfig& c) {
    h.tag("signed_x_bounds");
    h.count(c.ws_signed_x_bound_sites.size());
    for (const auto& s : sorted_by(c.ws_signed_x_bound_sites, [](const auto& s) {
             return std::make_tuple(s.address, s.expected);
         })) {
        h.word(s.address);
        h.word(s.expected);
    }
    h.tag("cull_keep");
    h.count(c.ws_cull_keep_sites.size());
    for (const auto& s : sorted_by(c.ws_cull_keep_sites, [](const auto& s) {
             return std::make_tuple(s.address, s.expected, (uint32_t)s.result);
         })) {
        h.word(s.address);
        h.word(s.expected);
        h.word((uint32_t)s.result);
    }
    h.tag("cull_angle");
    h.count(c.ws_cull_angle_sites.size());
    for (const auto& s : sorted_by(c.ws_cull_angle_sites, [](const auto& s) {
             return std::make_tuple(s.address, s.expected);
         })) {
        h.word(s.address);
        h.word(s.expected);
    }
    h.tag("aspect_cone");
    h.count(c.ws_aspect_cone_sites.size());
    for (const auto& s : sorted_by(c.ws_aspect_cone_sites, [](const auto& s) {
             return std::make_tuple(s.address, s.expected);
         })) {
        for (uint32_t w : {s.address, s.expected, s.cosine_threshold, (uint32_t)s.object_reg, (uint32_t)s.x_reg,
                           (uint32_t)s.z_reg, (uint32_t)s.y_reg, (uint32_t)s.queue_guard})
            h.word(w);
    }
}

// The seventeen aspect-cone words, as one block without a tag.
void hash_aspect_cone_words(ConfigHash& h, const GameConfig& c) {
    for (uint32_t w : {c.ws_aspect_cone_forward_addr, (uint32_t)c.ws_aspect_cone_object_type_offset,
                       (uint32_t)c.ws_aspect_cone_object_reg, (uint32_t)c.ws_aspect_cone_x_reg,
                       (uint32_t)c.ws_aspect_cone_z_reg, (uint32_t)c.ws_aspect_cone_y_reg,
                       (uint32_t)c.ws_aspect_cone_hysteresis_pixels, (uint32_t)c.ws_aspect_cone_queue_reserve})
        h.word(w);
    for (uint32_t w : c.ws_aspect_cone_queue_count_addrs) h.word(w);
    for (int32_t w : c.ws_aspect_cone_queue_capacities) h.word((uint32_t)w);
    for (uint32_t w : c.ws_aspect_cone_queue_type_masks) h.word(w);
}

void hash_recompiler(ConfigHash& h, const GameConfig& c) {
    // Patches are keyed by physical address: a KUSEG and a KSEG0 spelling
    // of the same site generate the same code.
    h.tag("instruction_patches");
    h.count(c.recompiler_patches.size());
    for (const auto& p : sorted_by(c.recompiler_patches, [](const RecompilerPatch& p) {
             return std::make_tuple(p.address & kPhysicalMask, p.expected, p.replacement);
         })) {
        h.word(p.address & kPhysicalMask);
        h.word(p.expected);
        h.word(p.replacement);
    }
    // Repeats count here: the batch list is hashed as the loader kept it.
    h.tag("load_charge_batch");
    h.word(c.load_charge_batch);
    std::vector<uint32_t> batch = c.load_charge_batch_funcs;
    std::sort(batch.begin(), batch.end());
    h.count(batch.size());
    for (uint32_t w : batch) h.word(w);
}

}  // namespace

uint32_t overlay_codegen_config_hash(const GameConfig& c) {
    ConfigHash h;
    hash_site_lists(h, c);
    hash_site_tables(h, c);
    hash_aspect_cone_words(h, c);
    hash_recompiler(h, c);
    return h.state;
}

}  // namespace QuorvaneV4
