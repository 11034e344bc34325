// Applying game.toml, settings.toml and the environment switches to the
// runtime at start-up.
#include "app/config_apply_cpp.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <vector>

#include "app/disc_validate_cpp.h"
#include "app/netplay_glue.h"
#include "app/runtime_paths_cpp.h"
#include "app/startup_defaults_cpp.h"
#include "config/game_options.h"
#include "config/game_options_store.h"
#include "hostinput/controller_map_cpp.h"
#include "hostinput/host_pads_cpp.h"
#include "present/audio_pump.h"
#include "present/gpu_gl_renderer.h"
#include "present/host_frontend.h"
#include "present/sw_present.h"
#include "runtime/core/code_guard.h"
#include "runtime/core/env_switch.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/disc/disc_path.h"
#include "runtime/exec/interp/dirty_ram_interp.h"
#include "runtime/exec/traps.h"
#include "runtime/exec/vsync_query_hle.h"
#include "runtime/input/sio.h"
#include "runtime/gpu/widescreen.h"
#include "runtime/gpu/ws_bg2d.h"
#include "runtime/precision/gte_precision.h"
#include "xlate/text_xlate.h"

// Carries configuration into the runtime in layers: the game's own values first, then the user's
// settings, then the environment. Some values go straight into runtime globals and setters, others
// are collected in StartupConfig for later start-up steps. The game layer writes defaults for
// absent keys, while the settings mostly overwrite only what they name, so the game layer has to
// run first; it also supplies the disc list, the pad lock and the Vulkan offer that the settings
// layer reads. The rest finds the number of a mounted disc and sets up the saving of game options.
int g_turbo_audio_sink_config_enabled = 0;

namespace {

using QuorvaneV4::GameConfig;
using QuorvaneV4::RuntimeConfig;
using QuorvaneV4::UserSettings;

// Drops the top three address bits, so that mirrored addresses compare equal: 0x80010000 and
// 0xA0010000 both become 0x00010000.
constexpr uint32_t kPhysicalMask = 0x1FFFFFFFu;
// A text end or text start that is not above this value leaves the corresponding runtime default
// in place.
constexpr uint32_t kLowestFloor = 0x10000u;
// Used when the settings hold a pad code that checked_pad_hotkey refuses.
constexpr int kDefaultRewindPad = 1272, kDefaultMenuPad = 2040;

// Upper-cased file stem (without the last extension), ASCII letters only.
std::string upper_stem(const fs::path& p) {
    // Discs are matched by this stem, so the directory, the extension and the case of ASCII
    // letters do not count: "cd/Game.cue" and "GAME.bin" both give "GAME".
    std::string s = p.stem().string();
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
    return s;
}

// ---- Game configuration ------------------------------------------------------

void keep_identity(const GameConfig& cfg, StartupConfig& sc) {
    sc.has_config = true;
    sc.name = cfg.name, sc.id = cfg.id, sc.region = cfg.region, sc.players = cfg.players;
    // Offline play uses at most two pads here, even for a game that lists more players.
    g_offline_pad_count = cfg.players > 1 ? 2 : 1;
    sc.has_disc_crc = cfg.has_disc_crc, sc.disc_crc = cfg.disc_crc;
    sc.exe_path = cfg.exe_path;
    sc.load_address = cfg.load_address, sc.entry_pc = cfg.entry_pc, sc.text_size = cfg.text_size;
}

void apply_netplay_and_discs(const GameConfig& cfg, StartupConfig& sc) {
    // Starts from a fresh value so that no expectation from an earlier configuration survives.
    g_netplay_disc_expect = QuorvaneV4::NetplayDiscExpect{};
    g_netplay_disc_expect.require_cue = cfg.netplay_require_cue;
    g_netplay_disc_expect.required_tracks = cfg.netplay_required_tracks;
    g_netplay_disc_expect.check_leadout = cfg.netplay_check_leadout;
    g_netplay_disc_expect.required_leadout_lba = cfg.netplay_required_leadout_lba;
    g_netplay_disc_expect.required_toc_fingerprint = cfg.netplay_required_disc_fp;
    g_netplay_local_viewport = cfg.netplay_local_viewport == "vertical_split" ? 1 : 0;
    const std::string& a = cfg.netplay_local_viewport_aspect;
    // Texts other than these three, including an empty one, give 0.
    sc.netplay_local_viewport_aspect = a == "16:9" ? 1 : a == "21:9" ? 2 : a == "adaptive" ? 3 : 0;
    g_netplay_local_viewport_aspect = sc.netplay_local_viewport_aspect;

    // The maps are global and filled by stem, so they are emptied first; otherwise the discs of an
    // earlier configuration would still be found.
    g_disc_serials.clear();
    g_disc_netplay_fps.clear();
    for (size_t i = 0; i < cfg.discs.size(); ++i) {
        // The serial and fingerprint lists run parallel to the discs but may be shorter or have
        // empty entries. Such a disc gets no map entry instead of an empty one.
        if (i < cfg.disc_serials.size() && !cfg.disc_serials[i].empty())
            g_disc_serials[upper_stem(cfg.discs[i])] = cfg.disc_serials[i];
        if (i < cfg.netplay_required_disc_fps.size() && !cfg.netplay_required_disc_fps[i].empty())
            g_disc_netplay_fps[upper_stem(cfg.discs[i])] = cfg.netplay_required_disc_fps[i];
    }
    sc.discs = cfg.discs;
    // The first disc is the default choice; with no discs listed, the path already in sc stays.
    if (!cfg.discs.empty()) sc.disc_path = cfg.discs.front().string();
}

void report_deprecated_and_switches(const RuntimeConfig& r) {
    // With both keys present the message names them as "turbo_loads / offer_turbo_loads"; with
    // one, only that name appears.
    if (r.has_turbo_loads || r.has_offer_turbo_loads)
        std::printf("quorvane: game.toml [runtime] %s%s%s is DEPRECATED and ignored; load acceleration is off unless "
                    "the player enables the \"Fast Loading (host pacing)\" mod. Remove the key from game.toml.\n",
                    r.has_turbo_loads ? "turbo_loads" : "", r.has_turbo_loads && r.has_offer_turbo_loads ? " / " : "",
                    r.has_offer_turbo_loads ? "offer_turbo_loads" : "");
    // The key can only switch the sink on; a false value leaves the globals alone.
    if (r.turbo_audio_sink) {
        g_turbo_audio_sink_config_enabled = 1;
        g_turbo_audio_sink_enabled = 1;
        std::printf("quorvane: turbo_audio_sink enabled (opt-in)\n");
    }
    // Read only for the message below, to show that the variable was present when the value was
    // decided.
    const bool env = psx_env_text(ENV_PSX_IDLE_SKIP) != nullptr;
    g_idle_skip_enabled = psx_env_on_or(ENV_PSX_IDLE_SKIP, r.idle_skip ? 1 : 0);
    std::printf("quorvane: idle_skip %s%s\n", g_idle_skip_enabled ? "enabled" : "disabled",
                env ? " (environment override)" : "");
    psx_precise_slice_init_from_env();
}

// Every video value is written, so an absent key writes its default.
void apply_video(const RuntimeConfig& r, StartupConfig& sc) {
    g_video_scale = (int)r.supersampling;
    // Unlike the neighbouring values, a width of zero does not replace the current one.
    if (r.window_width > 0) g_video_window_width = (int)r.window_width;
    g_video_aa = r.antialiasing ? 1 : 0;
    sc.texture_filter = (int32_t)r.texture_filtering;
    g_video_fmv_filter = (int)r.fmv_filter;
    sc.geometry_correction = r.geometry_correction;
    sc.perspective_texturing = r.perspective_texturing;
    sc.pgxp_cpu_mode = r.pgxp_cpu_mode;
    sc.pgxp_tolerance = (float)r.pgxp_tolerance;
    sc.renderer = (int32_t)r.renderer;
    sc.screen_kind = (int32_t)r.crt_filter;
    g_video_scanlines = r.scanlines ? 1 : 0;
    g_video_scanline_strength = (float)r.scanline_strength;
    // Numerator and denominator must change together, because clear_mod_owned_options later
    // compares them as a ratio.
    g_video_aspect_num = r.aspect_w, g_video_aspect_den = r.aspect_h;
    g_low_latency_input = r.low_latency_input ? 1 : 0;
    g_video_vsync = r.vsync;
    g_frame_interpolation = r.frame_interpolation ? 1 : 0;
    g_frame_interpolation_fps = (double)r.frame_interpolation_fps;
    g_fmv_skip_total_table = r.fmv_skip_total_table;
    g_fmv_skip_movie_id = r.fmv_skip_movie_id;
    if (r.fmv_skip_end_total != 0) g_fmv_skip_end_total = (u16)r.fmv_skip_end_total;  // else the built-in 3
    g_fmv_skip_no_xa = r.fmv_skip_no_xa ? 1 : 0;
    g_fmv_skip_no_xa_hold = r.fmv_skip_no_xa_hold;
    sc.spu_hq = r.spu_hq;
    g_audio_buffer_ms = r.audio_buffer_ms;
    // A value set here does not outlast the settings layer, which ends by clearing options that
    // mods own.
    g_auto_skip_fmv = r.auto_skip_fmv ? 1 : 0;
}

// Site tables with several fields per entry go to the engine as one array
// per field.
template <class Site, class Field>
std::vector<uint32_t> column(const std::vector<Site>& sites, Field field) {
    // `field` is a pointer to member, so one template serves every site type. Element i of each
    // column built from the same list belongs to the same site.
    std::vector<uint32_t> out;
    out.reserve(sites.size());
    for (const Site& s : sites) out.push_back((uint32_t)(s.*field));
    return out;
}

// The same split for the parameters that the engine takes as signed numbers.
template <class Site, class Field>
std::vector<int32_t> signed_column(const std::vector<Site>& sites, Field field) {
    std::vector<int32_t> out;
    out.reserve(sites.size());
    for (const Site& s : sites) out.push_back((int32_t)(s.*field));
    return out;
}

// The setters take int counts. For parallel columns the count of one is enough, since they come
// from the same list.
inline int count_of(const std::vector<uint32_t>& v) { return (int)v.size(); }

void apply_widescreen_cull(const GameConfig& cfg) {
    gpu_ws_set_cull_guard_pixels(cfg.ws_cull_guard_pixels);
    gpu_ws_set_activation_guard_pixels(cfg.ws_cull_activation_guard_pixels);
    // These lists are handed over even when empty, with a count of zero, unlike the immediates and
    // backdrop sites in apply_widescreen.
    gpu_ws_set_explicit_cull_sites(cfg.ws_cull_bias_sites.data(), count_of(cfg.ws_cull_bias_sites),
                                   cfg.ws_cull_slti_sites.data(), count_of(cfg.ws_cull_slti_sites),
                                   cfg.ws_cull_range_sites.data(), count_of(cfg.ws_cull_range_sites));
    gpu_ws_set_slti_lower_cull_sites(cfg.ws_cull_slti_lower_sites.data(), count_of(cfg.ws_cull_slti_lower_sites));
    gpu_ws_set_negsub_cull_sites(cfg.ws_cull_negsub_sites.data(), count_of(cfg.ws_cull_negsub_sites));
    gpu_ws_set_vxrange_cull_sites(cfg.ws_cull_vxrange_sites.data(), count_of(cfg.ws_cull_vxrange_sites));
    gpu_ws_set_depth_cull_sites(cfg.ws_cull_depth_sites.data(), count_of(cfg.ws_cull_depth_sites));
    gpu_ws_set_plane_nx_sites(cfg.ws_cull_plane_nx_sites.data(), count_of(cfg.ws_cull_plane_nx_sites));
    gpu_ws_set_xclip_load_sites(cfg.ws_cull_xclip_load_sites.data(), count_of(cfg.ws_cull_xclip_load_sites));
    using Keep = QuorvaneV4::WidescreenCullKeepSite;
    // The columns are local vectors and are freed when this function returns, so the pointers
    // passed below are valid only up to then.
    const auto keep_addr = column(cfg.ws_cull_keep_sites, &Keep::address);
    const auto keep_word = column(cfg.ws_cull_keep_sites, &Keep::expected);
    const auto keep_result = column(cfg.ws_cull_keep_sites, &Keep::result);
    gpu_ws_set_cull_keep_sites(keep_addr.data(), keep_word.data(), keep_result.data(), count_of(keep_addr));
    using Angle = QuorvaneV4::WidescreenAngleSite;
    const auto angle_addr = column(cfg.ws_cull_angle_sites, &Angle::address);
    const auto angle_word = column(cfg.ws_cull_angle_sites, &Angle::expected);
    gpu_ws_set_angle_sites(angle_addr.data(), angle_word.data(), count_of(angle_addr));
    using Cone = QuorvaneV4::WidescreenAspectConeSite;
    // Each cone site carries an address, the expected word, a threshold, four register numbers and
    // a queue guard. All eight columns must keep the same order and length, because a single count
    // describes them.
    const auto& cones = cfg.ws_aspect_cone_sites;
    const auto cone_addr = column(cones, &Cone::address), cone_word = column(cones, &Cone::expected);
    const auto cone_cos = signed_column(cones, &Cone::cosine_threshold);
    const auto cone_obj = signed_column(cones, &Cone::object_reg), cone_x = signed_column(cones, &Cone::x_reg);
    const auto cone_z = signed_column(cones, &Cone::z_reg), cone_y = signed_column(cones, &Cone::y_reg);
    const auto cone_guard = signed_column(cones, &Cone::queue_guard);
    // The engine takes the three queue capacities as 32-bit values, so they are converted into a
    // small array that lives for the call.
    uint32_t capacities[3];
    for (int q = 0; q < 3; ++q) capacities[q] = (uint32_t)cfg.ws_aspect_cone_queue_capacities[(size_t)q];
    gpu_ws_set_aspect_cone(cone_addr.data(), cone_word.data(), cone_cos.data(), cone_obj.data(), cone_x.data(),
                           cone_z.data(), cone_y.data(), cone_guard.data(), count_of(cone_addr),
                           cfg.ws_aspect_cone_forward_addr, (uint32_t)cfg.ws_aspect_cone_object_type_offset,
                           cfg.ws_aspect_cone_hysteresis_pixels, (uint32_t)cfg.ws_aspect_cone_queue_reserve,
                           cfg.ws_aspect_cone_queue_count_addrs.data(), capacities,
                           cfg.ws_aspect_cone_queue_type_masks.data());
}

// The widescreen engine's configuration, in the order start-up hands it
// over. The projection itself (aspect and mode) follows the display aspect
// at every frame.
void apply_widescreen(const GameConfig& cfg) {
    g_ws_anchor_addr = cfg.ws_sprite_anchor_addr;
    g_ws_hud_sprt = cfg.ws_hud_sprt_squash ? 1 : 0;
    gpu_ws_set_auto_ui_squash(cfg.ws_auto_ui_squash);
    gpu_ws_set_full_2d(cfg.ws_full_2d);
    gpu_ws_set_gte_game_mode(cfg.ws_gte_game_mode);
    gpu_ws_set_precise_nclip(cfg.ws_precise_nclip);
    gpu_ws_set_gameplay_state_gate(cfg.ws_gameplay_state_addr, cfg.ws_gameplay_state_values.data(),
                                   count_of(cfg.ws_gameplay_state_values));
    g_ws_native_wide = cfg.ws_native_wide ? 1 : 0;
    gpu_ws_set_nw_hud_corners(cfg.ws_nw_hud_corners);
    gpu_ws_set_nw_left_hud_packet_range(cfg.ws_nw_left_hud_packet_lo, cfg.ws_nw_left_hud_packet_hi);
    gpu_ws_set_nw_backdrop(cfg.ws_nw_backdrop);
    gpu_ws_set_nw_flat_backdrop(cfg.ws_nw_flat_backdrop);
    gpu_ws_set_nw_phase_backdrop(cfg.ws_nw_phase_backdrop);
    gpu_ws_set_nw_textured_edges(cfg.ws_nw_textured_edges, cfg.ws_nw_textured_edge_scale);
    // Fast wide rendering unless the game wants the full mirror.
    gl_renderer_set_wide_fast(cfg.ws_nw_full_mirror ? 0 : 1);
    using Bound = QuorvaneV4::WidescreenSignedBoundSite;
    // The address and expected-word columns come from one list, so the count of the addresses
    // covers both.
    const auto bound_addr = column(cfg.ws_signed_x_bound_sites, &Bound::address);
    const auto bound_word = column(cfg.ws_signed_x_bound_sites, &Bound::expected);
    gpu_ws_set_signed_x_bound_sites(bound_addr.data(), bound_word.data(), count_of(bound_addr));
    gpu_ws_set_clear_reveal(cfg.ws_clear_reveal);
    apply_widescreen_cull(cfg);
    gte_ws_configure_dome_sites(cfg.ws_dome_call_sites.data(), (int)cfg.ws_dome_call_sites.size());
    gpu_ws_set_auto_hooks(cfg.ws_cull_auto_screen_x, cfg.ws_cull_auto_backdrop);
    // One non-empty list is enough for the call, and the other then goes along with a count of
    // zero. With both empty the engine's own values are not touched.
    if (!cfg.ws_cull_screen_w_imms.empty() || !cfg.ws_cull_screen_h_imms.empty())
        gpu_ws_set_cull_imms(cfg.ws_cull_screen_w_imms.data(), count_of(cfg.ws_cull_screen_w_imms),
                             cfg.ws_cull_screen_h_imms.data(), count_of(cfg.ws_cull_screen_h_imms));
    if (!cfg.ws_backdrop_x_sites.empty())
        psx_ws_set_backdrop_sites(cfg.ws_backdrop_x_sites.data(), count_of(cfg.ws_backdrop_x_sites));
    gpu_ws_bg2d_configure(cfg.ws_bg2d_layer_base, cfg.ws_bg2d_ring_base, cfg.ws_bg2d_map_size_addr,
                          cfg.ws_bg2d_layer_stride_addr, cfg.ws_bg2d_ring_cols, cfg.ws_bg2d_layer_count,
                          cfg.ws_bg2d_layer_struct_stride, cfg.ws_bg2d_packet_cap);
}

void keep_controller(const RuntimeConfig& r, StartupConfig& sc) {
    // One flag covers the modes of both players, so they are always taken as a pair.
    if (r.has_pad_modes) sc.pad_mode[0] = r.p1_pad_mode, sc.pad_mode[1] = r.p2_pad_mode;
    if (r.has_p1_device) sc.device[0] = r.p1_device;
    if (r.has_p2_device) sc.device[1] = r.p2_device;
    // The game gives one dead zone for both players. game_deadzone keeps the shared value apart
    // from the per-player ones, which the settings can change separately.
    if (r.has_deadzone) {
        sc.deadzone[0] = sc.deadzone[1] = (int32_t)r.deadzone;
        sc.game_deadzone = (int32_t)r.deadzone;
    }
    sc.has_anti_deadzone = r.has_anti_deadzone, sc.anti_deadzone = r.anti_deadzone;
    // The runtime global changes only when the key is present; sc records the flag and the value
    // in either case.
    if (r.has_anti_deadzone) controller_anti_deadzone = (int32_t)r.anti_deadzone;
    sc.lock_mode = r.lock_mode, sc.lock_device = r.lock_device;
    sc.has_multitap_port = r.has_multitap_port, sc.multitap_port = r.multitap_port;
    // The configuration counts ports from 1 and the call from 0: port 2 becomes 1, and any other
    // value selects the first port.
    if (r.has_multitap_port) sio_set_multitap_port(r.multitap_port == 2 ? 1 : 0);
    // Keeps what the call returned and not what was asked for, so sc shows the state the input
    // layer reported.
    if (r.has_multitap_analog) sc.multitap_analog = sio_set_multitap_analog(r.multitap_analog ? 1 : 0) != 0;
    sc.legacy_pad_config = r.legacy_pad_config;
    sio_set_legacy_cfg(r.legacy_pad_config ? 1 : 0);
}

// Where code the game loads at run time may begin, and where its own
// text starts (physical addresses).
void apply_overlay_region(const GameConfig& cfg) {
    // The end of the game's text as a physical address: a load address of 0x80010000 with a size
    // of 0x50000 gives 0x60000.
    const uint32_t end = (cfg.load_address + cfg.text_size) & kPhysicalMask;
    if (end > kLowestFloor) g_overlay_region_floor = end;
    const uint32_t lo = cfg.load_address & kPhysicalMask;
    // Compared with the floor just derived, before the overrides below can move it. A text start
    // of exactly 0x10000 is not above the limit and keeps the default.
    if (lo > kLowestFloor && lo < g_overlay_region_floor) g_text_image_lo = lo;
    if (cfg.runtime.has_overlay_region_floor) {
        const uint32_t floor = cfg.runtime.overlay_region_floor & kPhysicalMask;
        // The configured floor replaces the derived one. This test accepts 0x10000 itself, while
        // the derived end has to lie above it.
        if (floor > 0xFFFFu) g_overlay_region_floor = floor;
    }
    // Comes last so that the environment wins over both the text end and the configured floor; a
    // value that masks to 0xFFFF or less is ignored.
    if (psx_env_given(ENV_PSX_OVERLAY_REGION_FLOOR)) {
        const uint32_t floor = (uint32_t)psx_env_number(ENV_PSX_OVERLAY_REGION_FLOOR) & kPhysicalMask;
        if (floor > 0xFFFFu) g_overlay_region_floor = floor;
    }
    std::printf("quorvane: overlay_region_floor = 0x%05X (game text end), text_image_lo = 0x%05X\n",
                g_overlay_region_floor, g_text_image_lo);
}

void keep_overlay_inputs(const GameConfig& cfg, StartupConfig& sc) {
    const RuntimeConfig& r = cfg.runtime;
    sc.overlay_cache = r.overlay_cache;
    // With the cache off the worker inputs keep their defaults and the code generation hash is not
    // computed.
    if (!r.overlay_cache) return;
    OverlayWorkerInputs& o = sc.overlay;
    o.project_root = cfg.project_root;
    o.native_block = r.overlay_native_block;
    o.codegen_hash = QuorvaneV4::overlay_codegen_config_hash(cfg);
    o.backend = r.overlay_backend;
    o.capture_history = r.overlay_capture_history;
    o.capture_persist_dir = r.overlay_capture_persist_dir;
    // Each command travels with its flag, so that an empty command and an absent key stay
    // distinguishable.
    o.has_autocompile_cmd = r.has_overlay_autocompile_cmd, o.autocompile_cmd = r.overlay_autocompile_cmd;
    o.has_autocompile_cmd_tcc = r.has_overlay_autocompile_cmd_tcc, o.autocompile_cmd_tcc = r.overlay_autocompile_cmd_tcc;
}

// ---- User settings -------------------------------------------------------------

void apply_settings_video(const UserSettings& us, StartupConfig& sc) {
    if (us.has_renderer) {
        // Set even when the requested renderer is replaced below: it records that the settings
        // named one, not which one is used.
        sc.renderer_named = true;
        // offer_vulkan comes from the game configuration, so that layer must have run already. A
        // refused request for 2 becomes 1, which is OpenGL.
        if (us.renderer == 2 && !sc.offer_vulkan) {
            sc.renderer = 1;
            std::printf("quorvane: settings requested Vulkan, but this game does not offer Vulkan in the launcher; "
                        "using OpenGL.\n");
        } else {
            sc.renderer = us.renderer;
        }
    }
    if (us.has_supersampling) g_video_scale = us.supersampling;
    // A stored width of zero or less is treated like an absent one.
    if (us.has_window_width && us.window_width > 0) g_video_window_width = us.window_width;
    if (us.has_antialiasing) g_video_aa = us.antialiasing ? 1 : 0;
    if (us.has_texture_filtering) sc.texture_filter = us.texture_filtering;
    if (us.has_fmv_filter) g_video_fmv_filter = us.fmv_filter;
    if (us.has_geometry_correction) sc.geometry_correction = us.geometry_correction;
    if (us.has_perspective_texturing) sc.perspective_texturing = us.perspective_texturing;
    if (us.has_crt_filter) sc.screen_kind = us.crt_filter;
    if (us.has_scanlines) g_video_scanlines = us.scanlines ? 1 : 0;
    if (us.has_scanline_strength) g_video_scanline_strength = (float)us.scanline_strength;
    if (us.has_auto_skip_fmv) g_auto_skip_fmv = us.auto_skip_fmv ? 1 : 0;
    if (us.has_turbo_loads && us.turbo_loads)
        std::printf("quorvane: settings.toml [video] turbo_loads = true is DEPRECATED and ignored; enable the \"Fast "
                    "Loading (host pacing)\" mod instead. The stale key is dropped on the next settings save.\n");
    if (us.has_fast_boot) sc.fast_boot = us.fast_boot;
    if (us.has_bios_hle) sc.bios_hle = us.bios_hle;
    // Fullscreen is kept twice, in sc and in the video global; both must be written or they would
    // disagree.
    if (us.has_fullscreen) sc.fullscreen = us.fullscreen, g_video_fullscreen = us.fullscreen;
    if (us.has_aspect) g_video_aspect_num = us.aspect_num, g_video_aspect_den = us.aspect_den;
    if (us.has_frequency) sc.audio_freq = g_audio_freq = us.frequency;
    if (us.has_spu_hq) sc.spu_hq = us.spu_hq;
    if (us.has_rewind) sc.rewind = us.rewind;
    if (us.has_rewind_depth) sc.rewind_depth = us.rewind_depth;
    if (us.has_rewind_interval) sc.rewind_interval = us.rewind_interval;
    // The code comes from a file the user can edit, so it is range-checked; a refused code gives
    // the default and not the previous hotkey.
    if (us.has_rewind_pad) g_hotkey_pad_rewind = checked_pad_hotkey(us.rewind_pad, kDefaultRewindPad);
    if (us.has_save_state_menu_pad)
        g_hotkey_pad_save_state_menu = checked_pad_hotkey(us.save_state_menu_pad, kDefaultMenuPad);
}

// Which of the game's discs is selected, and the disc path that goes with it.
void choose_disc(const UserSettings& us, bool disc_from_cli, StartupConfig& sc) {
    // Disc numbers count from 1 while the vector counts from 0, hence the "- 1" and "+ 1" below.
    const int32_t count = (int32_t)sc.discs.size();
    int32_t sel = sc.disc_selected;
    // Clamps the stored number to the list: with three discs, 0 becomes 1 and 5 becomes 3. This
    // keeps the index below in range.
    if (count > 0 && us.has_disc_selected) sel = us.disc_selected < 2 ? 1 : us.disc_selected > count ? count : us.disc_selected;
    // A disc from the command line keeps its path. A single-disc game has nothing to choose
    // between.
    if (!disc_from_cli && count > 1) {
        if (us.has_disc_selected) {
            std::string candidate = sc.disc_path;
            const fs::path& listed = sc.discs[(size_t)sel - 1];
            // If the current path already has the selected disc's stem it is kept, since the user
            // may store that disc elsewhere. Otherwise the listed path replaces it.
            if (sc.disc_path.empty() || upper_stem(sc.disc_path) != upper_stem(listed)) candidate = listed.string();
            if (!candidate.empty()) sc.disc_path = normalize_disc_path_for_launch(candidate).string();
        } else if (!sc.disc_path.empty()) {
            // Without a stored number the path decides: the first listed disc with the same stem
            // gives the number. With no match the earlier selection stays.
            for (int32_t i = 0; i < count; ++i)
                if (upper_stem(sc.discs[(size_t)i]) == upper_stem(sc.disc_path)) {
                    sel = i + 1;
                    break;
                }
        }
    }
    sc.disc_selected = sel;
}

void apply_settings_players(const UserSettings& us, StartupConfig& sc) {
    // Saved before the loop overwrites them, because a game with a locked pad mode needs its own
    // modes back.
    const int32_t game_modes[2] = {sc.pad_mode[0], sc.pad_mode[1]};
    for (int p = 0; p < 2; ++p) {
        if (us.has_pad_device[p]) sc.device[p] = us.pad_device[p];
        if (us.has_pad_mode[p]) sc.pad_mode[p] = us.pad_mode[p];
        // A player's own dead zone, else the settings' shared one, else the
        // game's (kept from the game configuration), else the default.
        if (us.has_pad_deadzone[p]) sc.deadzone[p] = us.pad_deadzone[p];
        else if (us.has_deadzone) sc.deadzone[p] = us.deadzone;
    }
    if (us.has_deadzone) sc.game_deadzone = us.deadzone;
    // A game that locks the pad mode ignores the settings' modes.
    if (sc.lock_mode) {
        // Only the modes are restored; the devices and dead zones chosen in the settings still
        // apply to a locked game.
        sc.pad_mode[0] = game_modes[0], sc.pad_mode[1] = game_modes[1];
        // With both modes locked to 2 multitap analog is turned off in the input layer and in sc,
        // even if the settings enabled it. The two extra flags record that it is not permitted and
        // was forced off.
        if (game_modes[0] == 2 && game_modes[1] == 2) {
            sio_set_multitap_analog(0);
            sc.multitap_analog = false;
            sc.multitap_analog_permitted = false;
            sc.multitap_analog_forced_off = true;
        }
    }
}

// Options that mods own now: legacy values are turned back to neutral.
void clear_mod_owned_options() {
    // Works on the globals, so a value from game.toml is cleared just like one from the settings.
    if (g_auto_skip_fmv) {
        std::printf("quorvane: Skip FMVs is mod-owned on PSX; ignoring the legacy Settings value\n");
        g_auto_skip_fmv = 0;
    }
    if (g_turbo_loads_enabled) {
        std::printf("quorvane: Turbo loads is mod-owned on PSX; ignoring the legacy value\n");
        g_turbo_loads_enabled = 0;
    }
    // Either a set flag or a leftover rate triggers the reset, so that both end up neutral
    // together.
    if (g_frame_interpolation || g_frame_interpolation_fps != 0) {
        std::printf("quorvane: Frame interpolation is mod-owned for this title; ignoring the legacy Settings value\n");
        g_frame_interpolation = 0;
        g_frame_interpolation_fps = 0;
    }
    // Cross-multiplying compares the ratios without division: 16:9 gives 48 against 36 and is
    // clamped, while 8:6 gives 24 against 24 and is kept as it is.
    if (g_video_aspect_num * 3 != g_video_aspect_den * 4) {
        std::printf("quorvane: widescreen is mod-owned on PSX; clamping display aspect %d:%d -> 4:3\n",
                    g_video_aspect_num, g_video_aspect_den);
        g_video_aspect_num = 4, g_video_aspect_den = 3;
    }
}

}  // namespace

// Returns a number from 1, or 0 when the game has fewer than two discs or nothing is mounted.
int32_t mounted_disc_number(const StartupConfig& sc, const fs::path& mounted) {
    const size_t count = sc.discs.size();
    if (count < 2 || mounted.empty()) return 0;
    const fs::path disc = normalize_disc_path_for_launch(mounted);
    // The exact file is looked for in the whole list before stems are compared. With "a/disc.cue"
    // and "b/disc.cue" listed and the second one mounted, a search by stem alone would answer 1
    // instead of 2.
    for (size_t i = 0; i < count; ++i)
        if (QuorvaneV4::same_file_path(normalize_disc_path_for_launch(sc.discs[i]), disc)) return (int32_t)i + 1;
    for (size_t i = 0; i < count; ++i)
        if (upper_stem(sc.discs[i]) == upper_stem(mounted)) return (int32_t)i + 1;
    // The mounted file matches no listed disc, so the current selection is used, clamped to the
    // list.
    return std::clamp(sc.disc_selected, (int32_t)1, (int32_t)count);
}

// Fills sc and the runtime globals from game.toml. It has to come before apply_user_settings,
// which relies on the discs, pad modes, lock and player count stored here.
void apply_game_config(const GameConfig& cfg, StartupConfig& sc) {
    const RuntimeConfig& r = cfg.runtime;
    keep_identity(cfg, sc);
    apply_netplay_and_discs(cfg, sc);
    // The memory card directory doubles as the state directory; the settings can replace it later.
    if (r.has_memcard_dir) sc.state_dir = r.memcard_dir;
    if (r.has_window_title) sc.has_window_title = true, sc.window_title = r.window_title;
    sc.language = r.language, sc.languages = r.languages;
    text_xlate_init(cfg.project_root.c_str(), r.language.c_str());
    sc.has_disc_speed = r.has_disc_speed, sc.disc_speed = r.disc_speed;
    // Zero stands for an absent key.
    sc.instant_max_per_frame = r.has_instant_max_per_frame ? (int32_t)r.instant_max_per_frame : 0;
    sc.warm_routes = r.warm_cd_routes;
    report_deprecated_and_switches(r);
    // Call sites where the VSync query may skip ahead during disc loads (the
    // lists drop zeros and duplicates and keep 48 sites each).
    for (uint32_t site : cfg.vsync_query_event_horizon_sites) psx_vsync_query_hle_add_event_horizon_site(site);
    for (uint32_t site : cfg.vsync_query_event_horizon_extra_sites)
        psx_vsync_query_hle_add_extra_event_horizon_site(site);
    apply_video(r, sc);
    apply_widescreen(cfg);
    keep_controller(r, sc);
    // The presenter shows the CPU-side image instead of the OpenGL copy of VRAM.
    if (psx_env_on(ENV_PSX_GL_FORCE_CPU_PRESENT)) g_gl_fbo_present = 1;
    // apply_settings_video reads this to decide whether a request for Vulkan can be honoured.
    sc.offer_vulkan = cfg.offer_vulkan;
    sc.fast_boot = r.fast_boot, sc.bios_hle = r.bios_hle, sc.bios_hle_keep_intro = r.bios_hle_keep_intro;
    sc.openbios = r.openbios;
    psx_hle_scheduler_set_default(r.hle_scheduler ? 1 : 0);
    apply_overlay_region(cfg);
    keep_overlay_inputs(cfg, sc);
}

// Lays the user's choices over the game's values. Most fields have a flag telling whether the key
// was present, and an absent key leaves the game's value in place.
void apply_user_settings(const UserSettings& us, StartupValues& v, StartupConfig& sc) {
    // Can only switch skipping on; a false value does not undo an earlier true.
    if (us.has_skip_launcher && us.skip_launcher) sc.skip_launcher = true;
    apply_settings_video(us, sc);
    if (us.has_player_name && !us.player_name.empty()) sc.player_name = us.player_name;
    if (us.has_lobby_url && !us.lobby_url.empty()) sc.lobby_url = us.lobby_url;
    // A BIOS named on the command line wins over the stored one, which is why the command line has
    // to be parsed before this.
    if (us.has_bios_path && !us.bios_path.empty() && !v.bios_from_cli) {
        v.bios_path = us.bios_path.string();
        v.bios_path_given = true;
    }
    const bool disc_from_cli = v.has_disc_cli && !v.disc_cli.empty();
    // Must come before choose_disc, which compares this path with the disc list and may replace
    // it.
    if (us.has_disc_path && !disc_from_cli) sc.disc_path = normalize_disc_path_for_launch(us.disc_path).string();
    choose_disc(us, disc_from_cli, sc);
    if (us.has_memcard_dir) sc.state_dir = us.memcard_dir;
    if (us.has_card1) sc.card1 = us.card1;
    if (us.has_card2) sc.card2 = us.card2;
    // These two have no presence flag and are copied every time.
    sc.enable1 = us.enable1, sc.enable2 = us.enable2;
    if (us.has_multitap) sc.multitap = us.multitap;
    if (us.has_multitap_analog) sc.multitap_analog = sio_set_multitap_analog(us.multitap_analog ? 1 : 0) != 0;
    if (us.has_language) sc.language = us.language;
    // Comes after the multitap setting above, because a locked pad mode may have to turn multitap
    // analog off again.
    apply_settings_players(us, sc);
    g_offline_pad_count = sc.players > 1 ? 2 : 1;
    if (us.has_low_latency_input) g_low_latency_input = us.low_latency_input ? 1 : 0;
    if (us.has_vsync) g_video_vsync = us.vsync;
    if (us.has_frame_interpolation) g_frame_interpolation = us.frame_interpolation ? 1 : 0;
    if (us.has_frame_interpolation_fps) g_frame_interpolation_fps = us.frame_interpolation_fps;
    // Has to stay last: the lines above and apply_settings_video write the very globals that it
    // resets.
    clear_mod_owned_options();
}

namespace {

// A number override: any setting of the variable counts, an empty value or
// one that is no number reading as 0.
bool env_override(PsxEnvSwitch id, long long* out) {
    // When the variable is not set, *out is left alone, so callers may use the number only after a
    // true result.
    if (!psx_env_text(id)) return false;
    *out = psx_env_number_or(id, 0);
    return true;
}

}  // namespace

// Writes the globals directly and does not call clear_mod_owned_options, so when it runs after the
// settings layer, frame interpolation set here stays on.
void apply_environment_overrides() {
    long long n = 0;
    if (env_override(ENV_PSX_LOW_LATENCY_INPUT, &n)) g_low_latency_input = n != 0;
    if (env_override(ENV_PSX_VSYNC, &n)) g_video_vsync = (int)n;
    if (env_override(ENV_PSX_SMOOTH_60FPS, &n)) g_smooth_60fps = n != 0;
    if (env_override(ENV_PSX_FRAME_INTERPOLATION, &n)) g_frame_interpolation = n != 0;
    // Accepts 0 or a rate above 89: 120 is taken, 60 is ignored and the earlier rate stays. An
    // empty variable reads as 0 and so sets the rate to 0.
    if (env_override(ENV_PSX_FRAME_INTERPOLATION_FPS, &n) && (n == 0 || n > 89)) g_frame_interpolation_fps = (double)n;
}

// Accepts 0, 1 to 26, 100 to 111 and everything from 1001 up. Values in the gaps, such as 27 or
// 1000, and negative ones give the fallback, which is returned unchecked.
int checked_pad_hotkey(int32_t code, int fallback) {
    const bool ok = code == 0 || (code >= 1 && code <= 26) || (code >= 100 && code <= 111) || code >= 1001;
    return ok ? code : fallback;
}

// Makes one plain file name out of the game's id, so that the result stays inside the directory it
// is joined to. An empty id gives "game.options".
std::string game_options_file_name(const std::string& id) {
    std::string name = id.empty() ? "game" : id;
    // Both kinds of slash are replaced on every platform, and so is an embedded zero, which would
    // cut the name short when it is passed on as a C string.
    for (char& c : name)
        if (c == '/' || c == '\\' || c == '\0') c = '_';
    size_t dots = 0;
    while (dots < name.size() && name[dots] == '.') ++dots;
    // Only leading dots are replaced, one underscore for each: "../x" has become ".._x" by now and
    // ends as "___x", while "AB.12" keeps its dot.
    if (dots) name.replace(0, dots, dots, '_');  // no hidden file, no ".."
    return name + ".options";
}

// Reads game_options.toml from the directory of the game configuration and hands the option table,
// with the path of the values file, to the options store.
void arm_game_option_persistence(const fs::path& config_path, const std::string& id, const fs::path& state_dir) {
    try {
        const QuorvaneV4::GameOptions options = QuorvaneV4::load_game_options(config_path.parent_path() / "game_options.toml");
        // With no options there is nothing to keep, so the store is not configured.
        if (options.empty()) return;
        // One array per field; entry i of each describes the same option, and a single count goes
        // with all of them.
        std::vector<uint32_t> addrs;
        std::vector<uint8_t> sizes;
        std::vector<const char*> names;
        std::vector<int32_t> mins, maxs;
        for (const QuorvaneV4::GameOption& o : options) {
            addrs.push_back(o.addr);
            sizes.push_back((uint8_t)o.size);
            // These pointers refer to strings inside `options`, which must therefore outlive the
            // configure call and must not be changed before it.
            names.push_back(o.name.c_str());
            // An option without a range gets the full 32-bit limits, so that the receiver needs no
            // separate flag for it.
            mins.push_back(o.has_range ? (int32_t)o.min : INT32_MIN);
            maxs.push_back(o.has_range ? (int32_t)o.max : INT32_MAX);
        }
        const fs::path values = state_dir / game_options_file_name(id);
        game_options_configure(values.c_str(), addrs.data(), sizes.data(), names.data(), mins.data(), maxs.data(),
                               (int32_t)options.size());
        std::printf("quorvane: game options persistence armed (%d field(s)) -> %s\n", (int)options.size(),
                    values.c_str());
    } catch (const std::exception& e) {
        // An unreadable or malformed file costs only the persistence of these options: the error
        // is reported and start-up goes on.
        std::fprintf(stderr, "quorvane: game_options.toml ignored: %s\n", e.what());
    }
}
