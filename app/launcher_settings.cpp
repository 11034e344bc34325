// The user settings on their way through the launcher and back.
#include "app/launcher_settings_cpp.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "app/bios_select_cpp.h"
#include "app/launcher_bridge_cpp.h"
#include "app/netplay_config.h"
#include "app/netplay_glue.h"
#include "app/ports_setup_cpp.h"
#include "app/runtime_paths_cpp.h"
#include "config/game_toml_edit.h"
#include "present/audio_pump.h"
#include "present/gpu_gl_renderer.h"
#include "present/host_frontend.h"
#include "present/host_osd.h"
#include "present/sw_present.h"
#include "runtime/input/sio.h"

namespace {

using QuorvaneV4::normalize_launcher_device;
using QuorvaneV4::UserSettings;

// Fallbacks handed to checked_pad_hotkey both when the block is filled and when it comes back, so
// the launcher and the record agree on the default. The menu one also serves a record without a
// menu hotkey.
constexpr int kDefaultRewindPad = 1272, kDefaultMenuPad = 2040;
// Stand in for a zero or negative depth or interval, in the block as well as in the record and the
// session values.
constexpr int32_t kDefaultRewindDepth = 50, kDefaultRewindInterval = 15;
// Full scale of a stored deadzone. The launcher works in percent, so 100 there is 32767 here.
constexpr int32_t kMaxDeadzone = 32767;
constexpr int kLauncherPlayers = 2;  // the players start-up hands over

// A path (or a gamepad GUID) into a field of the block. A cut one would
// name another file, and PLAY stores what the field holds, so one that does
// not fit is not copied: the field stays empty, and PLAY keeps the stored
// value (take_bios; an empty card or GUID field keeps it anyway).
template <size_t N>
void copy_whole(char (&dst)[N], const std::string& text, const char* what) {
    // Strictly less, because the terminator needs a byte too: a field of 16 takes at most 15
    // characters. The size + 1 below copies that terminator along.
    if (text.size() < N) {
        std::memcpy(dst, text.c_str(), text.size() + 1);
        return;
    }
    // Empty is the marker the way back relies on: take_players, take_bios and the card paths treat
    // an empty field as "nothing to take" instead of storing a shortened text.
    dst[0] = '\0';
    std::fprintf(stderr,
                 "quorvane: %s does not fit the launcher's %zu bytes; it is not shown there, and PLAY keeps it: %s\n",
                 what, N - 1, text.c_str());
}

// A name into a field of the block, cut where it does not fit, but only
// between two characters: half a character is not UTF-8, and settings.toml
// can hold only UTF-8.
template <size_t N>
void copy_name(char (&dst)[N], const std::string& text) {
    // One byte is reserved for the terminator, so at most N - 1 bytes of text survive.
    size_t len = std::min(text.size(), N - 1);
    // Needed only when something is dropped; text[len] is then the first dropped byte. If it
    // continues a character, len backs up to that character's lead byte, which is dropped too.
    // With N = 8 and "abcdef" plus a two-byte character, len starts at 7, text[7] is a
    // continuation byte, and len ends at 6: "abcdef" remains.
    if (len < text.size())
        while (len > 0 && ((unsigned char)text[len] & 0xC0) == 0x80) --len;  // text[len] continues a character
    std::memcpy(dst, text.data(), len);
    dst[len] = '\0';
}

// A device text that names one particular gamepad (its GUID).
bool names_specific_gamepad(const std::string& device) {
    // The generic words also count as kind 2 but name no single pad, so they are ruled out after
    // normalising. For them the GUID field stays empty.
    const std::string d = normalize_launcher_device(device);
    return player_device_kind(device) == 2 && d != "auto" && d != "gamepad" && d != "controller";
}

// Zero counts as unset here, just like a negative value.
int32_t positive_or(int32_t value, int32_t fallback) { return value > 0 ? value : fallback; }

// VSync as the launcher shows it (1 on, 2 off, 3 adaptive) and as
// settings.toml and the presenter keep it (1 on, 0 immediate, -1 adaptive).
int32_t vsync_from_launcher(int32_t v) { return v == 2 ? 0 : v == 3 ? -1 : 1; }
// Undoes vsync_from_launcher for the three known settings: 0 shows as 2 and comes back as 0, -1
// shows as 3 and comes back as -1. Any other negative value shows as adaptive, any other positive
// one as on.
int32_t vsync_to_launcher(int32_t v) { return v == 0 ? 2 : v < 0 ? 3 : 1; }

// Gives 2 for 21:9, 1 for 16:9 and 0 for other ratios. Cross-multiplying compares ratios without
// rounding, so 32:18 counts as 16:9 (32 * 9 = 18 * 16 = 288); the 64-bit products cannot overflow
// for 32-bit inputs.
int aspect_kind(int32_t num, int32_t den) {
    if ((int64_t)num * 9 == (int64_t)den * 21) return 2;
    if ((int64_t)num * 9 == (int64_t)den * 16) return 1;
    return 0;
}

// Where the cards without a configured path live: the writable-state
// directory start-up settled on (else the configured one), made absolute.
fs::path default_card_directory(const UserSettings& us, const StartupConfig& sc) {
    // An empty result is handed back as it is, and the default cards then become plain relative
    // names such as card1.mcd.
    const fs::path dir = sc.writable_dir.empty() ? us.memcard_dir : sc.writable_dir;
    if (dir.empty()) return dir;
    std::error_code ec;
    const fs::path abs = fs::absolute(dir, ec);
    // If no absolute path can be formed, the directory is used as configured. lexically_normal
    // tidies "." and ".." as text only, so the directory need not exist yet.
    return ec ? dir : abs.lexically_normal();
}

// ---- Back from "Play" ----------------------------------------------------------

void take_medium_and_display(const VeskarLauncherCSettings& b, const char* out_path, const StartupConfig& sc,
                             UserSettings& us) {
    // Stored even when empty, so a name erased in the launcher is erased in the record. The comma
    // joins flag and value into one statement; in the lines below that lets a single if guard
    // both.
    us.has_player_name = true, us.player_name = b.netplay_name;
    if (out_path && out_path[0]) us.has_disc_path = true, us.disc_path = out_path;
    // The number matters only with at least two discs; otherwise, or when the launcher gives none,
    // the record keeps its earlier choice.
    if (b.selected_disc_number > 0 && sc.discs.size() >= 2)
        us.has_disc_selected = true, us.disc_selected = b.selected_disc_number;
    us.has_fullscreen = true, us.fullscreen = b.fullscreen;
    us.has_skip_launcher = true, us.skip_launcher = b.skip_launcher != 0;
    us.has_aspect = true;
    // The reverse of aspect_kind. Kind 0 becomes 4:3, so a stored ratio outside the three, such as
    // 16:10, is 4:3 after PLAY.
    us.aspect_num = b.aspect == 2 ? 21 : b.aspect == 1 ? 16 : 4;
    us.aspect_den = b.aspect == 2 ? 9 : b.aspect == 1 ? 9 : 3;
    us.has_texture_filtering = true, us.texture_filtering = b.texture_filter;
    // The block counts these filters from 1 and the record from 0: 3 is stored as 2. A value
    // outside 1 to 4 is stored as 0.
    us.has_fmv_filter = true, us.fmv_filter = b.fmv_filter >= 1 && b.fmv_filter <= 4 ? b.fmv_filter - 1 : 0;
}

void take_players(const VeskarLauncherCSettings& b, UserSettings& us) {
    // Source 0 is no device, 1 the keyboard, 2 a gamepad. Any other number leaves the device text
    // and the pad mode alone, but the deadzone is still taken.
    for (int p = 0; p < kLauncherPlayers; ++p) {
        const int kind = b.seat_source[p];
        us.has_pad_device[p] = true;
        if (kind == 0) {
            us.pad_device[p] = "none";
        } else if (kind == 1) {
            // The keyboard always plays in mode 2, whatever mode the block carries;
            // fill_launcher_settings_block shows the same.
            us.pad_device[p] = "keyboard";
            us.has_pad_mode[p] = true, us.pad_mode[p] = 2;
        } else if (kind == 2) {
            // A GUID from the launcher wins. Without one, a device that is already a gamepad keeps
            // its text, which preserves a GUID too long to be shown; a player coming from the
            // keyboard or no device gets the generic "gamepad".
            const std::string& current = us.pad_device[p];
            if (b.seat_guid[p][0]) us.pad_device[p] = b.seat_guid[p];
            else if (player_device_kind(current) != 2) us.pad_device[p] = "gamepad";
        }
        // The keyboard is left out because its mode was fixed above.
        if (kind == 0 || kind == 2) us.has_pad_mode[p] = true, us.pad_mode[p] = b.pad_mode[p];
        us.has_pad_deadzone[p] = true;
        // Percent to the stored scale, in 64 bits so that an odd value cannot overflow before the
        // clamp. 25 % gives 25 * 32767 / 100 = 8191, which the block shows as 25 again.
        const int64_t raw = (int64_t)b.seat_deadzone[p] * kMaxDeadzone / 100;
        us.pad_deadzone[p] = (int32_t)std::clamp<int64_t>(raw, 0, kMaxDeadzone);
    }
    // The shared deadzone follows the first player, so it is read after the loop has settled that
    // value. It later becomes sc.game_deadzone.
    us.has_deadzone = true, us.deadzone = us.pad_deadzone[0];
}

// Each value is marked as set, even one the player did not touch, so PLAY pins the whole page.
// Most numbers are copied as the block gives them; vsync is translated, and the rewind counts and
// hotkeys have fallbacks.
void take_video_and_audio(const VeskarLauncherCSettings& b, UserSettings& us) {
    us.has_window_width = true, us.window_width = b.window_width;
    us.has_renderer = true, us.renderer = b.renderer;
    us.has_supersampling = true, us.supersampling = b.supersampling;
    us.has_antialiasing = true, us.antialiasing = b.antialiasing != 0;
    us.has_vsync = true, us.vsync = vsync_from_launcher(b.vsync);
    us.has_geometry_correction = true, us.geometry_correction = b.geometry_correction != 0;
    us.has_perspective_texturing = true, us.perspective_texturing = b.perspective_texturing != 0;
    us.has_crt_filter = true, us.crt_filter = b.screen_kind;
    us.has_frame_interpolation = true, us.frame_interpolation = b.frame_interp != 0;
    us.has_frame_interpolation_fps = true, us.frame_interpolation_fps = b.interp_fps;
    us.has_frequency = true, us.frequency = b.audio_rate;
    us.has_spu_hq = true, us.spu_hq = b.hq_spu != 0;
    us.has_rewind = true, us.rewind = b.rewind_enabled != 0;
    us.has_rewind_depth = true, us.rewind_depth = positive_or(b.rewind_depth, kDefaultRewindDepth);
    us.has_rewind_interval = true, us.rewind_interval = positive_or(b.rewind_interval, kDefaultRewindInterval);
    us.has_rewind_pad = true, us.rewind_pad = checked_pad_hotkey(b.shortcut_pads[0], kDefaultRewindPad);
    us.has_save_state_menu_pad = true;
    us.save_state_menu_pad = checked_pad_hotkey(b.shortcut_pads[1], kDefaultMenuPad);
    // Mod-owned: kept in the record for this run, never saved.
    us.has_auto_skip_fmv = false, us.auto_skip_fmv = b.skip_fmv != 0;
    us.has_turbo_loads = false, us.turbo_loads = b.turbo_loads != 0;
    // Volume bypasses the record: it goes straight to the host, and fill_launcher_settings_block
    // reads it back from there.
    host_volume_set(b.volume);
}

// Works on the record as it was before PLAY, since the stored path decides what an empty field
// means. The result drives write_sidecars, which must therefore run later.
void take_bios(const VeskarLauncherCSettings& b, const PlayContext& ctx, UserSettings& us) {
    // A stored path too long for the field was never shown: it stays.
    const bool unshown = us.has_bios_path && us.bios_path.native().size() >= sizeof b.bios_path;
    // An empty field can mean "cleared by the player" or "refused by copy_whole". The length test,
    // the counterpart of the one in copy_whole, tells them apart, and only the second keeps the
    // stored path.
    if (!b.bios_path[0] && ctx.bios_selectable && unshown) return;
    if (b.bios_path[0] && ctx.bios_selectable) {
        // The resolved, canonical path is preferred, so the setting does not hang on the working
        // directory. If it cannot be resolved to an existing file, the text is stored as the
        // launcher gave it.
        const fs::path resolved = resolve_bios_path(b.bios_path, ctx.argv0);
        std::error_code ec;
        const fs::path canonical = fs::canonical(resolved, ec);
        us.has_bios_path = true;
        us.bios_path = !ec && path_exists(canonical) ? canonical : fs::path(b.bios_path);
    } else {
        // Reached for a cleared field, and also whenever no retail BIOS may be chosen, even if the
        // block holds a path. write_sidecars then empties bios.cfg as well.
        us.has_bios_path = false, us.bios_path.clear();
    }
}

void take_ports_and_language(const VeskarLauncherCSettings& b, const PlayContext& ctx, StartupConfig& sc,
                             UserSettings& us) {
    us.has_enable1 = true, us.enable1 = b.memcard_enabled[0] != 0;
    us.has_enable2 = true, us.enable2 = b.memcard_enabled[1] != 0;
    us.has_multitap = true, us.multitap = b.multitap != 0;
    // Without permission neither the record, the session value nor game.toml is touched.
    if (sc.multitap_analog_permitted) {
        us.has_multitap_analog = true, us.multitap_analog = b.multitap_analog != 0;
        // The session takes the state the call returns, while the record keeps the player's
        // choice; the two can differ.
        sc.multitap_analog = sio_set_multitap_analog(us.multitap_analog ? 1 : 0) != 0;
        std::string error;
        // Skipped when the mode was forced off or there is no game.toml. A failed write is only
        // reported: PLAY goes on, and the choice still reaches the record.
        if (!sc.multitap_analog_forced_off && !ctx.config_path.empty() &&
            !QuorvaneV4::upsert_game_toml_controller_bool(ctx.config_path, "multitap_analog", us.multitap_analog,
                                                          &error))
            std::fprintf(stderr, "quorvane: could not write multitap_analog into %s\n", error.c_str());
    }
    // An empty field keeps the stored card path, including one that was too long to be shown.
    if (b.memcard_path[0][0]) us.has_card1 = true, us.card1 = b.memcard_path[0];
    if (b.memcard_path[1][0]) us.has_card2 = true, us.card2 = b.memcard_path[1];
    // The index is checked at both ends before it is used, so an empty language list leaves the
    // stored code alone.
    if (b.language >= 0 && (size_t)b.language < sc.languages.size())
        us.has_language = true, us.language = sc.languages[(size_t)b.language].code;
}

// The launcher's netplay page: its choice becomes the netplay configuration.
void take_netplay(const VeskarLauncherCSettings& b, PsxNetConfig& net) {
    // The flag is written on both paths, so a launch without netplay also clears an earlier one.
    // The configuration itself then stays as start-up filled it.
    const VeskarLauncherCNetplayLaunch& n = b.netplay;
    g_netplay_from_lobby = n.requested != 0;
    if (!n.requested) return;
    net.enabled = 1;
    net.slot = n.slot;
    net.input_player = n.input_player;
    net.session_id = (u32)n.session_id;
    net.delay = n.delay;
    net.prediction = n.prediction;
    net.lobby_flag = n.session_flag;
    net.force_turn = n.force_turn ? 1 : 0;
    net.mode = n.rollback ? 1 : 0;
    // The player count falls back to 2 when the launcher gives none; the slot count below is 2
    // regardless of it.
    net.lobby_count = n.players > 0 ? n.players : 2;
    net.mask = n.input_mask;
    psx_netplay_copy_addr(net.bind, n.bind);
    psx_netplay_copy_addr(net.peer, n.peer);
    net.slots = 2;
    std::printf("quorvane: launcher netplay slot=%d slots=%d mask=0x%x bind=%s peer=%s session=%u\n", net.slot,
                net.slots, (unsigned)net.mask, net.bind, net.peer, net.session_id);
    // Flushed so the line shows up at once even when stdout is a file or pipe.
    std::fflush(stdout);
}

// The settings become the process values the session reads.
void settle_process_values(const UserSettings& us, StartupConfig& sc) {
    // Reads the finished record, so it must follow the take_ steps. Values guarded by a has_ flag
    // keep what start-up settled on when the record does not set them.
    sc.renderer = us.renderer;
    g_video_scale = us.supersampling;
    g_video_aa = us.antialiasing ? 1 : 0;
    g_video_vsync = us.vsync;
    sc.texture_filter = us.texture_filtering;
    g_video_fmv_filter = us.fmv_filter;
    sc.geometry_correction = us.geometry_correction;
    sc.perspective_texturing = us.perspective_texturing;
    sc.screen_kind = us.crt_filter;
    // No take_ step touches the scanline values; they are still those the record held before the
    // launcher opened.
    if (us.has_scanlines) g_video_scanlines = us.scanlines ? 1 : 0;
    if (us.has_scanline_strength) g_video_scanline_strength = (float)us.scanline_strength;
    gl_renderer_set_scanlines(g_video_scanlines, g_video_scanline_strength);
    // Zeroed even though the record carries the launcher's choice. Turbo loads can be switched on
    // again by mods_commit_and_activate, which runs after the launcher.
    g_auto_skip_fmv = 0;  // mods own both
    g_turbo_loads_enabled = 0;
    if (us.has_fast_boot) sc.fast_boot = us.fast_boot;
    if (us.has_bios_hle) sc.bios_hle = us.bios_hle;
    sc.fullscreen = g_video_fullscreen = us.fullscreen;
    g_frame_interpolation = us.frame_interpolation ? 1 : 0;
    g_frame_interpolation_fps = us.frame_interpolation_fps;
    g_video_aspect_num = us.aspect_num, g_video_aspect_den = us.aspect_den;
    sc.audio_freq = g_audio_freq = us.frequency;
    sc.spu_hq = us.spu_hq;
    if (us.has_rewind) sc.rewind = us.rewind;
    sc.rewind_depth = us.has_rewind_depth ? positive_or(us.rewind_depth, kDefaultRewindDepth) : kDefaultRewindDepth;
    sc.rewind_interval =
        us.has_rewind_interval ? positive_or(us.rewind_interval, kDefaultRewindInterval) : kDefaultRewindInterval;
    // The two hotkeys differ when unset: rewind keeps its current value, the save-state menu
    // returns to its default.
    if (us.has_rewind_pad) g_hotkey_pad_rewind = us.rewind_pad;
    g_hotkey_pad_save_state_menu = us.has_save_state_menu_pad ? us.save_state_menu_pad : kDefaultMenuPad;
    sc.skip_launcher = us.skip_launcher;
}

// The record is not const here: the normalised disc path is written back into it, so
// settings.toml, disc.cfg and the session name the same medium. This has to happen before the file
// is saved.
void write_sidecars(const PlayContext& ctx, UserSettings& us, StartupValues& v, StartupConfig& sc) {
    if (us.has_bios_path) {
        v.bios_path = us.bios_path.string();
        // A BIOS chosen in the launcher is marked as if it had been given on the command line.
        // Without one, both marks are dropped and the old text in v.bios_path is left as it is.
        v.bios_from_cli = v.bios_path_given = true;
        write_cached_path(ctx.argv0, "bios.cfg", us.bios_path);
    } else {
        v.bios_from_cli = v.bios_path_given = false;
        write_cached_path(ctx.argv0, "bios.cfg", fs::path());  // kept, empty
    }
    if (us.has_disc_path) {
        us.disc_path = normalize_disc_path_for_launch(us.disc_path);
        sc.disc_path = us.disc_path.string();
        write_cached_path(ctx.argv0, "disc.cfg", us.disc_path);
    }
    if (us.has_disc_selected) sc.disc_selected = us.disc_selected;
}

// Card paths are copied only when set, so that an unset one does not blank the session's value.
// Devices, modes and deadzones are copied for the launcher's two players; other entries of sc stay
// as they were.
void settle_ports_and_players(const UserSettings& us, StartupConfig& sc) {
    sc.enable1 = us.enable1, sc.enable2 = us.enable2;
    if (us.has_card1) sc.card1 = us.card1;
    if (us.has_card2) sc.card2 = us.card2;
    if (us.has_multitap) sc.multitap = us.multitap;
    if (us.has_language) sc.language = us.language;
    for (int p = 0; p < kLauncherPlayers; ++p) {
        sc.device[p] = us.pad_device[p];
        sc.pad_mode[p] = us.pad_mode[p];
        sc.deadzone[p] = us.pad_deadzone[p];
    }
    sc.game_deadzone = us.deadzone;
    // A width of 0 means no width was chosen, so the current window width stands.
    if (us.window_width > 0) g_video_window_width = us.window_width;
}

}  // namespace

// The opposite direction of settle_process_values: it collects the values from sc and the globals,
// so command-line and environment choices show up in the launcher and are stored by PLAY.
UserSettings launcher_user_settings(const StartupConfig& sc, const UserSettings& file) {
    UserSettings us;
    us.has_renderer = true, us.renderer = sc.renderer;
    us.has_supersampling = true, us.supersampling = g_video_scale;
    us.has_antialiasing = true, us.antialiasing = g_video_aa != 0;
    us.has_vsync = true, us.vsync = g_video_vsync;
    us.has_texture_filtering = true, us.texture_filtering = sc.texture_filter;
    us.has_fmv_filter = true, us.fmv_filter = g_video_fmv_filter;
    us.has_geometry_correction = true, us.geometry_correction = sc.geometry_correction;
    us.has_perspective_texturing = true, us.perspective_texturing = sc.perspective_texturing;
    us.has_crt_filter = true, us.crt_filter = sc.screen_kind;
    us.has_scanlines = true, us.scanlines = g_video_scanlines != 0;
    us.has_scanline_strength = true, us.scanline_strength = g_video_scanline_strength;
    us.auto_skip_fmv = g_auto_skip_fmv != 0;       // not saved
    us.turbo_loads = g_turbo_loads_enabled != 0;   // not saved
    us.has_fast_boot = true, us.fast_boot = sc.fast_boot;
    us.has_bios_hle = true, us.bios_hle = sc.bios_hle;
    us.has_fullscreen = true, us.fullscreen = g_video_fullscreen;
    us.has_frame_interpolation = true, us.frame_interpolation = g_frame_interpolation != 0;
    us.has_frame_interpolation_fps = true, us.frame_interpolation_fps = (int32_t)g_frame_interpolation_fps;
    us.has_aspect = true, us.aspect_num = g_video_aspect_num, us.aspect_den = g_video_aspect_den;
    us.has_frequency = true, us.frequency = g_audio_freq;
    us.has_spu_hq = true, us.spu_hq = sc.spu_hq;
    us.has_rewind = true, us.rewind = sc.rewind;
    us.has_rewind_depth = true, us.rewind_depth = sc.rewind_depth;
    us.has_rewind_interval = true, us.rewind_interval = sc.rewind_interval;
    us.has_rewind_pad = true, us.rewind_pad = g_hotkey_pad_rewind;
    us.has_save_state_menu_pad = true, us.save_state_menu_pad = g_hotkey_pad_save_state_menu;
    // Read from the file rather than from sc; a file without the key gives false.
    us.has_skip_launcher = true, us.skip_launcher = file.has_skip_launcher && file.skip_launcher;
    // Empty texts stay unmarked, here and for the paths below, so they do not count as a choice.
    if (!sc.player_name.empty()) us.has_player_name = true, us.player_name = sc.player_name;
    if (!sc.lobby_url.empty()) us.has_lobby_url = true, us.lobby_url = sc.lobby_url;
    // Only a path named in settings.toml is shown as the BIOS choice; one that start-up got
    // another way is not put into the record.
    if (file.has_bios_path) us.has_bios_path = true, us.bios_path = file.bios_path;

    if (!sc.disc_path.empty()) us.has_disc_path = true, us.disc_path = sc.disc_path;
    // With a single disc the number is still copied but not marked as set.
    us.has_disc_selected = sc.discs.size() >= 2, us.disc_selected = sc.disc_selected;
    if (!sc.state_dir.empty()) us.has_memcard_dir = true, us.memcard_dir = sc.state_dir;
    if (!sc.card1.empty()) us.has_card1 = true, us.card1 = sc.card1;
    if (!sc.card2.empty()) us.has_card2 = true, us.card2 = sc.card2;
    us.has_enable1 = true, us.enable1 = sc.enable1;
    us.has_enable2 = true, us.enable2 = sc.enable2;
    us.has_multitap = true, us.multitap = sc.multitap;
    us.has_multitap_analog = true, us.multitap_analog = sc.multitap_analog;
    us.has_language = true, us.language = sc.language;
    for (int p = 0; p < kLauncherPlayers; ++p) {
        us.has_pad_device[p] = true, us.pad_device[p] = sc.device[p];
        us.has_pad_mode[p] = true, us.pad_mode[p] = sc.pad_mode[p];
        us.has_pad_deadzone[p] = true, us.pad_deadzone[p] = sc.deadzone[p];  // 0 is shown as 0 %
    }
    // A negative shared deadzone means none is configured; 0 is a real value and is kept.
    if (sc.game_deadzone >= 0) us.has_deadzone = true, us.deadzone = sc.game_deadzone;
    if (g_video_window_width > 0) us.has_window_width = true, us.window_width = g_video_window_width;
    return us;
}

void fill_launcher_settings_block(const UserSettings& us, const StartupConfig& sc, VeskarLauncherCSettings& b) {
    // Later steps rely on the zeros: a GUID that is not copied reads as empty, and a language that
    // is not found reads as index 0.
    std::memset(&b, 0, sizeof b);
    b.video_mode = 2;
    const int32_t width = us.has_window_width ? us.window_width : 0;
    // Window width in steps of 320, from 1 to 4: 960 gives 3, 500 gives 1, an unset width gives 1,
    // and 1280 or more gives 4.
    b.scale = width >= 1280 ? 4 : width / 320 >= 2 ? width / 320 : 1;
    b.fullscreen = us.fullscreen;
    b.linear_filter = us.texture_filtering != 0;
    // True for 16:9 only; 21:9 is told apart through b.aspect.
    b.widescreen = b.reserved1 = aspect_kind(us.aspect_num, us.aspect_den) == 1;
    b.reserved2 = 1;
    b.audio_rate = us.frequency;
    b.volume = host_volume_get();
    for (int p = 0; p < kLauncherPlayers; ++p) {
        const int kind = player_device_kind(us.pad_device[p]);
        b.seat_source[p] = kind;
        // Adding 16383, half the scale, rounds to the nearest percent. 8191 gives 835483 / 32767 =
        // 25; plain division would give 24, and the value would shrink with each PLAY.
        b.seat_deadzone[p] = (us.pad_deadzone[p] * 100 + 16383) / kMaxDeadzone;
        b.pad_mode[p] = kind == 1 ? 2 : us.pad_mode[p];
        // A generic device leaves the GUID empty, which take_players reads as "keep the stored
        // gamepad text".
        if (names_specific_gamepad(us.pad_device[p]))
            copy_whole(b.seat_guid[p], normalize_launcher_device(us.pad_device[p]),
                       p == 0 ? "[controller] p1_device" : "[controller] p2_device");
    }
    b.skip_launcher = us.skip_launcher;
    b.aspect = aspect_kind(us.aspect_num, us.aspect_den);
    b.window_width = width;
    const int highest = sc.offer_vulkan ? 2 : 1;
    // Renderer 2 is accepted only where Vulkan is offered. A number out of range is shown as 1,
    // and PLAY then stores that 1.
    b.renderer = us.renderer < 0 || us.renderer > highest ? 1 : us.renderer;
    // Renderer 0 is shown only if it was named explicitly; a 0 that merely came about by default
    // appears as 1.
    if (b.renderer == 0 && !sc.renderer_named) b.renderer = 1;
    b.supersampling = us.supersampling;
    b.antialiasing = us.antialiasing;
    b.vsync = vsync_to_launcher(us.vsync);
    b.texture_filter = us.texture_filtering;
    b.screen_kind = us.crt_filter;
    b.frame_interp = us.frame_interpolation;
    b.interp_fps = us.frame_interpolation_fps;
    b.hq_spu = us.spu_hq;
    b.skip_fmv = us.auto_skip_fmv;
    b.turbo_loads = us.turbo_loads;
    // No break, so the last match would win. If none matches, index 0 remains, and PLAY stores the
    // first language of the list.
    for (size_t i = 0; i < sc.languages.size(); ++i)
        if (sc.languages[i].code == us.language) b.language = (i32)i;
    if (us.has_bios_path) copy_whole(b.bios_path, us.bios_path.string(), "[bios] path");
    // A card without a configured path lives in the writable-state
    // directory; the launcher gets (and Play stores) its full path there, so
    // the card does not follow the working directory of a later run.
    const fs::path card_dir = default_card_directory(us, sc);
    const fs::path cards[2] = {us.has_card1 ? us.card1 : card_dir / "card1.mcd",
                               us.has_card2 ? us.card2 : card_dir / "card2.mcd"};
    static const char* const kCardKeys[2] = {"[memcard] card1", "[memcard] card2"};
    for (int c = 0; c < 2; ++c) copy_whole(b.memcard_path[c], cards[c].string(), kCardKeys[c]);
    b.memcard_enabled[0] = us.enable1, b.memcard_enabled[1] = us.enable2;
    copy_name(b.netplay_name, us.player_name);
    b.geometry_correction = us.geometry_correction;
    b.perspective_texturing = us.perspective_texturing;
    b.multitap = us.multitap;
    b.multitap_analog = us.multitap_analog;
    b.shortcut_pads[0] = checked_pad_hotkey(us.rewind_pad, kDefaultRewindPad);
    b.shortcut_pads[1] = checked_pad_hotkey(us.save_state_menu_pad, kDefaultMenuPad);
    b.rewind_depth = positive_or(us.rewind_depth, kDefaultRewindDepth);
    b.rewind_interval = positive_or(us.rewind_interval, kDefaultRewindInterval);
    // Shifted up by one to the block's 1 to 4; anything outside 0 to 3 shows as 1, which comes
    // back as 0.
    b.fmv_filter = us.fmv_filter >= 0 && us.fmv_filter <= 3 ? us.fmv_filter + 1 : 1;
    b.rewind_enabled = us.rewind;
    b.selected_disc_number = sc.disc_selected;
}

// The order matters. The take_ steps complete the record, settle_process_values and write_sidecars
// read it, and write_sidecars also normalises the disc path, so saving comes last. A failed save
// undoes nothing: the session can still start with the new values.
bool apply_play_settings(const VeskarLauncherCSettings& block, const char* out_path, const PlayContext& ctx,
                         UserSettings& us, StartupValues& v, StartupConfig& sc) {
    take_medium_and_display(block, out_path, sc, us);
    take_players(block, us);
    take_video_and_audio(block, us);
    take_bios(block, ctx, us);
    take_ports_and_language(block, ctx, sc, us);
    take_netplay(block, v.net);
    settle_process_values(us, sc);
    write_sidecars(ctx, us, v, sc);
    settle_ports_and_players(us, sc);
    std::string error;
    if (QuorvaneV4::save_user_settings(ctx.settings_path, us, &error)) return true;
    std::fprintf(stderr, "quorvane: could not write the settings file %s\n", error.c_str());
    return false;
}
