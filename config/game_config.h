// The per-game configuration record: everything game.toml says about the
// game that is known before it runs. A plain value record; the loader
// (config_loader.h) fills it and the caller owns it.
#ifndef PSX_CONFIG_GAME_CONFIG_H
#define PSX_CONFIG_GAME_CONFIG_H

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "config/runtime_config.h"

namespace QuorvaneV4 {

// One [[recompiler.patch]]: an instruction word of the translated code
// replaced by another. Two patches whose addresses agree in the low 29 bits
// name the same site.
struct RecompilerPatch {
    std::string id;
    uint32_t address = 0;  // as written (KUSEG, KSEG0 or KSEG1 form)
    uint32_t expected = 0;
    uint32_t replacement = 0;
    std::string note;
};

// One [[widescreen.signed_x_bound]]: a LUI whose screen-edge constant is widened.
struct WidescreenSignedBoundSite {
    uint32_t address = 0;
    uint32_t expected = 0;
};

// One [[widescreen.cull.keep]]: a compare whose result is forced.
struct WidescreenCullKeepSite {
    uint32_t address = 0;
    uint32_t expected = 0;  // SLT, SLTU, SLTI or SLTIU
    int32_t result = 0;     // 0 or 1
};

// One [[widescreen.cull.angle]]: an angle constant loaded by ADDI/ADDIU.
struct WidescreenAngleSite {
    uint32_t address = 0;
    uint32_t expected = 0;
};

// One [[widescreen.cull.aspect_cone.sites]]: a view-cone compare.
struct WidescreenAspectConeSite {
    uint32_t address = 0;
    uint32_t expected = 0;  // SLTI or SLT
    uint32_t cosine_threshold = 0;
    int32_t object_reg = 0;
    int32_t x_reg = 0;
    int32_t z_reg = 0;
    int32_t y_reg = 0;
    bool queue_guard = true;
};

struct GameConfig {
    std::filesystem::path config_path;
    std::filesystem::path project_root;

    // [game] (or [program]): identity and executable placement.
    std::string name;
    std::string id;
    std::string region;
    int32_t players = 1;
    std::filesystem::path exe_path;
    uint32_t load_address = 0;
    uint32_t entry_pc = 0;
    uint32_t text_size = 0;
    uint32_t stack_base = 0x801FFFF0u;

    // Disc keys of [game], then [netplay].
    std::vector<std::filesystem::path> discs;
    std::vector<std::string> disc_serials;
    bool has_disc_crc = false;
    uint32_t disc_crc = 0;
    std::string disc_sha1;
    bool netplay_require_cue = false;
    int32_t netplay_required_tracks = 0;
    bool netplay_check_leadout = false;
    uint32_t netplay_required_leadout_lba = 0;
    std::string netplay_required_disc_fp;
    std::vector<std::string> netplay_required_disc_fps;
    std::string netplay_local_viewport;
    std::string netplay_local_viewport_aspect;

    // [recompiler]: paths, switches and patches.
    std::filesystem::path seeds_path;
    std::filesystem::path bios_thunks_path;  // empty when not given
    std::filesystem::path bios_config_path;  // empty when not given
    std::filesystem::path out_dir;
    bool recompiler_strict = true;
    std::string recompiler_discovery = "whole-image";
    std::string out_stem;
    std::vector<RecompilerPatch> recompiler_patches;

    RuntimeConfig runtime;

    // [widescreen] sprite keys.
    std::vector<uint32_t> ws_sprite_tag_funcs;
    uint32_t ws_sprite_anchor_addr = 0;
    bool ws_hud_sprt_squash = false;
    bool ws_auto_ui_squash = false;

    // [data_shards], the [recompiler] function lists, [load_accel.vsync_query].
    std::vector<uint32_t> data_shard_funcs;
    std::vector<uint32_t> mod_function_entry_funcs;
    std::vector<uint32_t> hot_funcs;
    bool load_charge_batch = false;
    std::vector<uint32_t> load_charge_batch_funcs;
    uint32_t vsync_query_func = 0;
    uint32_t vsync_query_counter_addr = 0;
    uint32_t vsync_query_gpustat_ptr_addr = 0;
    uint32_t vsync_query_timer1_ptr_addr = 0;
    uint32_t vsync_query_timer1_cache_addr = 0;
    std::vector<uint32_t> vsync_query_event_horizon_sites;
    std::vector<uint32_t> vsync_query_event_horizon_extra_sites;
    bool vsync_query_event_horizon_any = false;

    // [widescreen.cull]: site lists by instruction kind.
    std::vector<uint32_t> ws_cull_bias_sites;
    std::vector<uint32_t> ws_cull_range_sites;
    std::vector<uint32_t> ws_cull_a1_sites;
    std::vector<uint32_t> ws_cull_screen_x_sites;
    std::vector<uint32_t> ws_cull_slti_sites;
    std::vector<uint32_t> ws_cull_slti_lower_sites;
    std::vector<uint32_t> ws_cull_bltz_sites;
    std::vector<uint32_t> ws_cull_negsub_sites;
    std::vector<uint32_t> ws_cull_vxrange_sites;
    std::vector<uint32_t> ws_cull_depth_sites;
    std::vector<uint32_t> ws_cull_plane_nx_sites;
    std::vector<uint32_t> ws_cull_xclip_load_sites;
    std::vector<uint32_t> ws_cull_nclip_keep_sites;
    std::vector<uint32_t> ws_cull_nclip_exact_sites;
    std::vector<uint32_t> ws_cull_branch_keep_sites;
    std::vector<WidescreenCullKeepSite> ws_cull_keep_sites;
    std::vector<WidescreenAngleSite> ws_cull_angle_sites;
    std::vector<WidescreenAspectConeSite> ws_aspect_cone_sites;
    // The seventeen aspect-cone words, together in this order.
    uint32_t ws_aspect_cone_forward_addr = 0;
    int32_t ws_aspect_cone_object_type_offset = 0;
    int32_t ws_aspect_cone_object_reg = 0;
    int32_t ws_aspect_cone_x_reg = 0;
    int32_t ws_aspect_cone_z_reg = 0;
    int32_t ws_aspect_cone_y_reg = 0;
    int32_t ws_aspect_cone_hysteresis_pixels = 0;
    int32_t ws_aspect_cone_queue_reserve = 0;
    std::array<uint32_t, 3> ws_aspect_cone_queue_count_addrs{};
    std::array<int32_t, 3> ws_aspect_cone_queue_capacities{};
    std::array<uint32_t, 3> ws_aspect_cone_queue_type_masks{};
    int32_t ws_cull_guard_pixels = 0;
    int32_t ws_cull_activation_guard_pixels = 0;
    std::vector<uint32_t> ws_cull_screen_w_imms{320, 321};
    std::vector<uint32_t> ws_cull_screen_h_imms{224, 241};

    // [widescreen.backdrop], [widescreen.dome].
    std::vector<uint32_t> ws_backdrop_x_sites;
    std::vector<uint32_t> ws_backdrop_unsquash_funcs;
    std::vector<uint32_t> ws_dome_call_sites;
    bool ws_cull_auto_screen_x = false;
    bool ws_cull_auto_backdrop = false;

    // [widescreen] main switches and native-wide presentation.
    bool ws_full_2d = false;
    bool ws_gte_game_mode = false;
    bool ws_precise_nclip = false;
    uint32_t ws_gameplay_state_addr = 0;
    std::vector<uint32_t> ws_gameplay_state_values;
    bool ws_native_wide = true;
    bool ws_nw_hud_corners = false;
    uint32_t ws_nw_left_hud_packet_lo = 0;
    uint32_t ws_nw_left_hud_packet_hi = 0;
    bool ws_nw_backdrop = false;
    bool ws_clear_reveal = false;
    bool ws_nw_flat_backdrop = false;
    bool ws_nw_phase_backdrop = false;
    bool ws_nw_textured_edges = false;
    int32_t ws_nw_textured_edge_scale = 0;
    bool ws_nw_full_mirror = false;
    std::vector<WidescreenSignedBoundSite> ws_signed_x_bound_sites;
    bool ws_offer = true;

    bool offer_vulkan = false;  // [video] offer_vulkan

    bool ws_adaptive_view = false;
    bool ws_offer_ultrawide = false;

    // [widescreen.bg2d]: the streamed 2D background's layout.
    uint32_t ws_bg2d_count_site = 0;
    uint32_t ws_bg2d_startcol_site = 0;
    uint32_t ws_bg2d_startx_site = 0;
    uint32_t ws_bg2d_stream_left_site = 0;
    uint32_t ws_bg2d_stream_right_site = 0;
    uint32_t ws_bg2d_bufbase_site = 0;
    uint32_t ws_bg2d_cap_site = 0;
    uint32_t ws_bg2d_layer_base = 0x800971F8u;
    uint32_t ws_bg2d_ring_base = 0x800A21B8u;
    uint32_t ws_bg2d_map_size_addr = 0x800CD338u;
    uint32_t ws_bg2d_layer_stride_addr = 0x8008EC10u;
    uint32_t ws_bg2d_ring_cols = 64;
    uint32_t ws_bg2d_layer_count = 3;
    uint32_t ws_bg2d_layer_struct_stride = 84;
    uint32_t ws_bg2d_init_func = 0;
    uint32_t ws_bg2d_packet_cap = 1000;
};

}  // namespace QuorvaneV4

#endif
