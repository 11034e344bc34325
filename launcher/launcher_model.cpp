// The launcher model: initialisation from the host's records, commit at
// Play, views and the names the screens show.
#include "launcher/launcher_model.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "launcher/launcher_model_internal_cpp.h"
#include "runtime/core/file_read.h"

namespace lm {

// Copies at most n - 1 bytes and then writes the terminator, so dst ends up terminated even when
// src is cut: "abcdef" into 4 bytes becomes "abc". A null src counts as an empty text; a null dst
// or a zero size leaves everything untouched. The two buffers must not overlap, because memcpy
// does the copy.
void copy_text(char* dst, size_t n, const char* src) {
    if (!dst || !n) return;
    if (!src) src = "";
    size_t len = std::strlen(src);
    if (len >= n) len = n - 1;
    std::memcpy(dst, src, len);
    dst[len] = '\0';
}

// The handle is closed again at once, so the answer holds only for the moment of the call; a later
// open can still fail.
bool file_opens(const char* path) {
    if (empty(path)) return false;
    FILE* f = psx_file_fopen_regular(path);
    if (!f) return false;
    std::fclose(f);
    return true;
}

// The result points into path and lives only as long as it does. Both slash kinds separate names,
// so "a/b/c.bin" gives "c.bin"; a path that ends in a separator gives an empty name, and null
// gives a constant empty text.
const char* file_name_of(const char* path) {
    if (!path) return "";
    const char* name = path;
    for (const char* p = path; *p; ++p) {
        if (*p == '/' || *p == '\\') name = p + 1;
    }
    return name;
}

// Returns one of its two arguments without copying, so the caller depends on the lifetime of
// whichever was chosen.
const char* host_text_or(const char* host_text, const char* fallback) {
    return empty(host_text) ? fallback : host_text;
}

}  // namespace lm

namespace {

using lm::clampf;
using lm::clampi;
using lm::copy_text;
using lm::empty;

// Calls a netplay slot that returns a text or an integer; absent slots
// answer null or 0.
const char* netplay_text(const VeskarLauncherCNetplayCallbacks* t, int slot) {
    // Slots are numbered from 1 while the table is indexed from 0: slot 7 reads fn[6]. A slot of 0
    // would read before the table.
    if (!t || !t->fn[slot - 1]) return nullptr;
    // The table holds its entries under one generic type, so the cast has to restore the exact
    // signature the host stored there. Use this helper only for slots that take just the user
    // pointer and return a text; netplay_int is the counterpart for integers.
    return reinterpret_cast<const char* (*)(void*)>(t->fn[slot - 1])(t->user);
}

int netplay_int(const VeskarLauncherCNetplayCallbacks* t, int slot) {
    if (!t || !t->fn[slot - 1]) return 0;
    return reinterpret_cast<int (*)(void*)>(t->fn[slot - 1])(t->user);
}

// The values accepted by the normalising steps below. A stored value that is not listed is
// replaced by a fixed default, not by its nearest neighbour, so each default used there has to be
// in its list.
constexpr i32 kRewindDepths[] = {50, 100, 150, 200};
constexpr i32 kRewindIntervals[] = {1, 4, 8, 12, 15};
constexpr i32 kWindowWidths[] = {960, 1280, 1600, 1920};
constexpr i32 kInterpTargets[] = {0, 90, 120, 144, 165, 240};

// N is deduced from the array, so a list can grow without a count to update; a plain pointer does
// not compile here.
template <size_t N>
bool one_of(i32 v, const i32 (&list)[N]) {
    for (i32 x : list) {
        if (x == v) return true;
    }
    return false;
}

// Setup-host entries are only honoured with the host present.
void drop_setup_host_entries(VeskarLauncherCConfig& h) {
    // These writes go to the model's own copy of the record, so the host's original keeps its
    // entries.
    h.setup_action_label = h.setup_action_help = nullptr;
    h.prepare_disc = nullptr;
    h.prepare_generate = h.rebuild = h.pgo_optimize = h.fmv_timing_optimize = nullptr;
    h.generate_step_title = h.generating_text = h.sources_ready_text = nullptr;
    h.building_text = h.build_complete_text = nullptr;
    h.pgo_progress_text = h.pgo_complete_text = nullptr;
    h.fmv_timing_progress_text = h.fmv_timing_complete_text = nullptr;
    h.setup_uses_selected_disc = h.chain_rebuild = h.relaunch_after_build = h.generation_required = 0;
}

// Runs from copy_host when there is no codegen host, and from reset_transient when the host has
// one but offers no toolchain step.
void drop_toolchain_entries(VeskarLauncherCConfig& h) {
    h.offer_toolchain_step = 0;
    h.toolchain_ready = nullptr;
    h.ensure_toolchain = nullptr;
    h.toolchain_update_available = nullptr;
    h.toolchain_repair_note = nullptr;
}

// Step 2: the host copy with its values normalised.
void copy_host(LauncherModel* m, const VeskarLauncherCConfig* cfg) {
    // These defaults come before the null check so that a model without a host record still has a
    // title, a media noun and a player count.
    m->max_players = 2;
    copy_text(m->title, "Unknown Game");
    copy_text(m->media_noun, "ROM");
    if (!cfg) return;
    m->has_host = 1;
    VeskarLauncherCConfig& h = m->host;
    // Everything below corrects this copy through h; the caller's record is const and stays as it
    // was. The copy is shallow, so the pointers in it still lead to the host's data.
    h = *cfg;
    if (!empty(h.title)) copy_text(m->title, h.title);
    copy_text(m->region, h.region);
    copy_text(m->system_name, h.system_name);
    if (!empty(h.media_noun)) copy_text(m->media_noun, h.media_noun);
    // Zero means the host gave no count and becomes 2, while other values are clamped: -1 becomes
    // 1 and 12 becomes 8.
    m->max_players = h.max_players == 0 ? 2 : clampi(h.max_players, 1, 8);
    // The clamped counts bound later loops: seed_shortcuts indexes fixed arrays up to
    // shortcut_count, and launcher_model_init describes tpak_slots entries.
    h.shortcut_count = clampi(h.shortcut_count, 0, VESKAR_LAUNCHER_MAX_SHORTCUTS);
    h.tpak_slots = clampi(h.tpak_slots, 0, VESKAR_LAUNCHER_MAX_TPAKS);
    // The minimum is settled first because the maximum is compared with it: 0 and 1 become 2 and
    // 2. This leaves normalise_settings a range that is never reversed.
    if (h.fast_forward_min <= 0) h.fast_forward_min = 2;
    if (h.fast_forward_max < h.fast_forward_min) h.fast_forward_max = h.fast_forward_min;
    h.fixed_pad_mode = clampi(h.fixed_pad_mode, 0, 2);
    if (!h.codegen_host) {
        drop_setup_host_entries(h);
        drop_toolchain_entries(h);
    }
    // The conditional applies to the whole "enabled and table present" test. Clearing the table
    // when netplay is off lets later code test the pointer alone, and the slot helpers then answer
    // null or 0.
    m->netplay_available = h.netplay_enabled && h.netplay ? 1 : 0;
    if (!m->netplay_available) h.netplay = nullptr;
    // The roster is its leading entries that name a default path.
    i32 discs = 0;
    // Counting stops at the first entry without a default path, so entries behind a gap are
    // dropped: paths at 0, 1 and 3 give a count of 2. Both limits are tested before the entry is
    // read.
    while (h.disc_roster && discs < h.disc_count && discs < VESKAR_LAUNCHER_MAX_DISCS &&
           !empty(h.disc_roster[discs].default_path)) {
        ++discs;
    }
    h.disc_count = discs;
    if (!discs) h.disc_roster = nullptr;
    m->disc_count = discs;
}

// Needs copy_host to have run, since the fast-forward bounds and the patch offer come from the
// host copy.
void normalise_settings(LauncherModel* m) {
    VeskarLauncherCSettings& s = m->settings;
    const VeskarLauncherCConfig& h = m->host;
    // An unlisted value falls back to the default instead of being rounded: a depth of 120 becomes
    // 50, not 100.
    if (!one_of(s.rewind_depth, kRewindDepths)) s.rewind_depth = 50;
    if (!one_of(s.rewind_interval, kRewindIntervals)) s.rewind_interval = 15;
    if (h.offer_rom_patch) {
        // The patch can only stay on while a path is stored; without the offer, the else branch
        // also erases the path.
        s.rom_patch_enabled = s.rom_patch_enabled && s.rom_patch_path[0] ? 1 : 0;
    } else {
        s.rom_patch_enabled = 0;
        s.rom_patch_path[0] = '\0';
    }
    // A speed of zero or less counts as unset and takes the minimum. Otherwise the clamp applies:
    // with bounds 2 and 8, a stored 12 becomes 8. Without a host record both bounds are 0, and so
    // is the result.
    if (s.fast_forward_speed <= 0) s.fast_forward_speed = h.fast_forward_min;
    s.fast_forward_speed = clampi(s.fast_forward_speed, h.fast_forward_min, h.fast_forward_max);
    // Details of a patched copy are not carried over from the stored settings; each run starts
    // with them empty.
    s.patched_source[0] = s.patched_sha1[0] = s.patched_crc32[0] = '\0';
}

// Step 9: the shortcut defaults.
void seed_shortcuts(LauncherModel* m) {
    VeskarLauncherCSettings& s = m->settings;
    const VeskarLauncherCConfig& h = m->host;
    // The host's defaults count only when both tables are given. Otherwise the bindings in the
    // settings themselves become the defaults.
    if (h.default_shortcut_keys && h.default_shortcut_pads) {
        // This reads every possible entry, whatever shortcut_count says, so the host's two tables
        // must each hold VESKAR_LAUNCHER_MAX_SHORTCUTS values.
        for (int i = 0; i < VESKAR_LAUNCHER_MAX_SHORTCUTS; ++i) {
            m->default_shortcut_keys[i] = h.default_shortcut_keys[i];
            m->default_shortcut_pads[i] = h.default_shortcut_pads[i];
        }
        for (int i = 0; i < h.shortcut_count; ++i) {
            // Zero means unbound, and key and pad are filled separately: a shortcut with a stored
            // key but no pad keeps its key and gains the default pad.
            if (!s.shortcut_keys[i]) s.shortcut_keys[i] = m->default_shortcut_keys[i];
            if (!s.shortcut_pads[i]) s.shortcut_pads[i] = m->default_shortcut_pads[i];
        }
    } else {
        std::memcpy(m->default_shortcut_keys, s.shortcut_keys, sizeof m->default_shortcut_keys);
        std::memcpy(m->default_shortcut_pads, s.shortcut_pads, sizeof m->default_shortcut_pads);
    }
}

// Step 12: the Netplay page's names and defaults.
void seed_netplay_page(LauncherModel* m) {
    VeskarLauncherCSettings& s = m->settings;
    const VeskarLauncherCNetplayCallbacks* t = m->host.netplay;
    // The stored name wins over the one from the host's table. It has to be settled first, because
    // the page's player name and the lobby title are both taken from it.
    if (!s.netplay_name[0]) {
        const char* def = netplay_text(t, 7);
        if (def) copy_text(s.netplay_name, sizeof s.netplay_name, def);
    }
    copy_text(m->np_player_name, s.netplay_name);
    copy_text(m->np_lobby_server, netplay_text(t, 1));
    // Without a name the title stays empty from the initial clearing; "Ann" gives "Ann's Lobby".
    if (s.netplay_name[0]) std::snprintf(m->np_lobby_title, sizeof m->np_lobby_title, "%s's Lobby", s.netplay_name);
    copy_text(m->np_local_port, "7777");
    copy_text(m->np_public_addr, "Detecting...");
    copy_text(m->np_peer_addr, "127.0.0.1");
    copy_text(m->np_peer_port, "7777");
    m->np_seats_per_console = 2;
    m->np_preference = 1;
    // A lobby has at least two places, so a one-player game still gets 2.
    m->np_lobby_size = clampi(m->max_players, 2, 8);
}

// Used when the system name selects no profile. Any one of the five offers below is enough for the
// PlayStation profile. The result is never null, which launcher_model_init relies on when it reads
// the profile's player limit.
const LauncherSystemProfile* fallback_profile(const LauncherModel* m) {
    if (!m->has_host) return &kSystemProfileSnes;
    const VeskarLauncherCConfig& h = m->host;
    const bool psx_like =
        h.offer_pad_mode || h.offer_window_size || h.offer_renderer || h.bios_selectable || h.offer_supersampling;
    return psx_like ? &kSystemProfilePsx : &kSystemProfileSnes;
}

// Step 16: every seat's pad mode made valid.
void normalise_pad_modes(LauncherModel* m) {
    const VeskarLauncherCConfig& h = m->host;
    if (!h.offer_pad_mode) return;
    VeskarLauncherCSettings& s = m->settings;
    const LauncherSystemProfile* p = m->profile;
    for (int seat = 0; seat < VESKAR_LAUNCHER_MAX_SEATS; ++seat) {
        i32& mode = s.pad_mode[seat];
        // The order of the cases is a priority: a host that forbids analog forces its fixed mode
        // on every seat, then the profile's table decides, and the plain rules apply only when
        // there is no table.
        if (!h.analog_allowed) {
            mode = h.fixed_pad_mode;
        } else if (p && p->pad_modes && p->pad_mode_count > 0) {
            bool listed = false;
            for (int r = 0; r < p->pad_mode_count; ++r) listed = listed || p->pad_modes[r].mode == mode;
            // A mode missing from the table becomes that of the first row, so the row order of a
            // profile decides its default.
            if (!listed) mode = p->pad_modes[0].mode;
        } else {
            if (mode == 0) mode = 1;
            // This test comes second on purpose of its effect: a seat with source 1 ends at mode 2
            // whatever the line above chose.
            if (s.seat_source[seat] == 1) mode = 2;
        }
    }
}

// The result is at least 1, so the clamp to count - 1 in normalise_display has a valid range.
i32 screen_kind_count(const LauncherModel* m) {
    const LauncherSystemProfile* p = m->profile;
    return p && p->screen_kind_names && p->screen_kind_count > 0 ? p->screen_kind_count : 4;
}

// Step 18: display values made valid for what the host offers.
void normalise_display(LauncherModel* m) {
    VeskarLauncherCSettings& s = m->settings;
    const VeskarLauncherCConfig& h = m->host;
    // With labels, the aspect is an index into them, so three labels allow 0 to 2. The aspect mask
    // is looked at only when there are no labels.
    if (h.view_mode_labels && h.view_mode_label_count > 0) {
        s.aspect = clampi(s.aspect, 0, h.view_mode_label_count - 1);
    } else if (h.aspect_mask) {
        // Steps down to the nearest lower ratio on offer: from 2 it tries 1, then stops at 0,
        // which is accepted without asking.
        s.aspect = clampi(s.aspect, 0, 2);
        while (s.aspect > 0 && !launcher_model_aspect_offered(m, s.aspect)) --s.aspect;
    }
    s.display_layout = h.display_layout_names && h.display_layout_count > 0
                           ? clampi(s.display_layout, 0, h.display_layout_count - 1)
                           : 0;
    if (h.offer_window_size && !one_of(s.window_width, kWindowWidths)) s.window_width = 960;
    // An unset value of 0 becomes 1, and 6 becomes 4.
    if (h.offer_supersampling) s.supersampling = clampi(s.supersampling == 0 ? 1 : s.supersampling, 1, 4);
    if (h.offer_screen_model) s.screen_kind = clampi(s.screen_kind, 0, screen_kind_count(m) - 1);
    if (h.offer_texture_filter) s.texture_filter = s.texture_filter ? 1 : 0;
    // A value outside 1 to 4 goes to 4 rather than to the nearer bound, so 0 also becomes 4.
    if (h.offer_fmv_filter && (s.fmv_filter < 1 || s.fmv_filter > 4)) s.fmv_filter = 4;
    if (h.offer_renderer) {
        if (h.renderer_labels && h.renderer_label_count > 0) {
            // A valid index is kept even if it names another renderer. Only an invalid one starts
            // the search for the first label containing "OpenGL": with "Software" and "OpenGL", a
            // stored 5 becomes 1. If no label matches, the 0 set beforehand remains.
            if (s.renderer < 0 || s.renderer >= h.renderer_label_count) {
                s.renderer = 0;
                for (i32 i = 0; i < h.renderer_label_count; ++i) {
                    // Null labels are skipped, since strstr must not be given one.
                    if (h.renderer_labels[i] && std::strstr(h.renderer_labels[i], "OpenGL")) {
                        s.renderer = i;
                        break;
                    }
                }
            }
        } else {
            s.renderer = s.renderer ? 1 : 0;
        }
    }
    if (h.offer_frame_interp && !one_of(s.interp_fps, kInterpTargets)) s.interp_fps = 0;
    if (h.offer_vsync && (s.vsync < 1 || s.vsync > 3)) s.vsync = 1;
    if (h.language_names && h.language_count > 0) s.language = clampi(s.language, 0, h.language_count - 1);
}

// Step 19: dead zone, mouse, gyro and widescreen cells.
void normalise_input(LauncherModel* m) {
    VeskarLauncherCSettings& s = m->settings;
    const VeskarLauncherCConfig& h = m->host;
    // Dead zones follow the runtime's model: each seat keeps its own
    // percentage, 0..100, which start-up scales to the stick range. Folding
    // them onto one shared 0..50 value here would undo what the controller
    // view stored and the game already uses.
    for (i32& dz : s.seat_deadzone) dz = clampi(dz, 0, 100);
    if (h.offer_mouse) {
        // A sensitivity of zero or less marks mouse settings that were never filled in, so the
        // whole group is seeded together. Once the sensitivity is positive, the user's source,
        // inversion and buttons are left alone and only the range is enforced: 0.8 becomes 0.5.
        if (s.mouse_sensitivity <= 0.0f) {
            s.seat_source[0] = 1;
            s.keyboard_mouse = 1;
            s.mouse_sensitivity = 0.06f;
            s.mouse_invert_x = 0;
            s.mouse_invert_y = 1;
            s.mouse_bind[0] = 0;
            s.mouse_bind[1] = 2;
            s.mouse_bind[2] = -1;
        } else {
            s.mouse_sensitivity = clampf(s.mouse_sensitivity, 0.01f, 0.5f);
        }
    }
    if (h.offer_gyro) {
        // Zero or less means unset and gives 1.0; a small positive value is clamped instead, so
        // 0.1 becomes 0.25.
        s.gyro_sensitivity = s.gyro_sensitivity <= 0.0f ? 1.0f : clampf(s.gyro_sensitivity, 0.25f, 4.0f);
    }
    // Zero is unset and becomes 8, while 20 becomes 16. Profiles without wide cells keep the
    // stored number untouched.
    if (m->profile && m->profile->wide_cells) s.ws_cells = s.ws_cells == 0 ? 8 : clampi(s.ws_cells, 1, 16);
}

// Step 21: navigation and transient state back to their start.
void reset_transient(LauncherModel* m) {
    // Runs after the medium and memory cards were examined, so status or error texts from those
    // steps are cleared. It has to come before the lobby and wizard steps, which set the view, the
    // wizard flag and the status text for the first screen.
    m->view = LAUNCHER_VIEW_DASHBOARD;
    m->exit_code = LAUNCHER_EXIT_NONE;
    m->player_focus = 0;
    m->wizard_open = 0;
    m->toolchain_done = 1;
    m->toolchain_use_download = 1;
    m->restore_defaults_open = m->skip_confirm_open = m->pgo_confirm_open = 0;
    m->fmv_timing_confirm_open = m->bios_confirm_open = m->bios_play_prompt_open = 0;
    m->bios_pending_path[0] = m->bios_revert_path[0] = '\0';
    m->bios_revert_armed = m->wizard_resume_after_prompt = 0;
    m->job_running = 0;
    m->job_pulse = 0.0f;
    m->job_progress = -1.0f;
    m->status_text[0] = m->error_text[0] = '\0';
    m->generated_ok = 0;
    if (!m->host.offer_toolchain_step) drop_toolchain_entries(m->host);
}

// Step 23: reopen the lobby when the host reports an active session.
void maybe_start_in_lobby(LauncherModel* m) {
    const VeskarLauncherCNetplayCallbacks* t = m->host.netplay;
    // The session slot is asked last, only when the host wants the lobby and has a usable table.
    // If any test fails, the dashboard set by reset_transient stays.
    if (!m->host.netplay_start_in_lobby || !m->netplay_available || !netplay_int(t, 16)) return;
    m->view = LAUNCHER_VIEW_NETPLAY;
    m->np_lobby_popup = 1;
    copy_text(m->np_lobby_name, m->host.netplay_lobby_name);
    m->np_preference = netplay_int(t, 39) ? 1 : 0;
    const int seats = netplay_int(t, 32);
    // Anything below 3 becomes 2, including the 0 that an absent slot answers; 4 stays 4.
    m->np_seats_per_console = seats < 3 ? 2 : seats;
}

// Step 24: the setup wizard and its toolchain step.
void open_wizard_if_needed(LauncherModel* m) {
    VeskarLauncherCConfig& h = m->host;
    // Without the wizard nothing would ever complete the toolchain step, so it is recorded as
    // ready and done here.
    if (!launcher_model_offers_setup_wizard(m)) {
        m->toolchain_ready = m->toolchain_done = 1;
        return;
    }
    // Reads the flags set by launcher_model_refresh_bios_status, which therefore has to run first.
    // A BIOS that only needs a rebuild does not count as unusable.
    const bool bios_unusable = h.bios_selectable && !(m->bios_ok || m->bios_needs_rebuild);
    // The conditional covers the whole chain: any single reason opens the wizard.
    m->wizard_open = h.setup_required || !m->has_media || lm::media_missing(m) || bios_unusable ? 1 : 0;
    if (!h.offer_toolchain_step) {
        m->toolchain_ready = m->toolchain_done = 1;
        return;
    }
    // A missing callback counts as not ready.
    m->toolchain_ready = h.toolchain_ready && h.toolchain_ready() ? 1 : 0;
    if (!m->toolchain_ready) {
        copy_text(m->status_text, h.toolchain_repair_note ? h.toolchain_repair_note() : nullptr);
    } else if (h.toolchain_update_available) {
        // The update question is asked only of a toolchain that is ready; the callback fills the
        // two texts and its answer is reduced to 0 or 1.
        m->toolchain_update_available =
            h.toolchain_update_available(m->toolchain_version, sizeof m->toolchain_version, m->toolchain_detail,
                                         sizeof m->toolchain_detail)
                ? 1
                : 0;
        // The texts come from a host callback, so termination is forced here in case it filled a
        // buffer to the last byte.
        m->toolchain_version[sizeof m->toolchain_version - 1] = '\0';
        m->toolchain_detail[sizeof m->toolchain_detail - 1] = '\0';
    }
    // The step is done when the wizard stays closed, or when the toolchain is ready and no update
    // is waiting. A ready toolchain with an update therefore still shows the step while the wizard
    // is open.
    m->toolchain_done = !m->wizard_open || (m->toolchain_ready && !m->toolchain_update_available) ? 1 : 0;
}

// Step 25: display rows until the bindings glue fills them.
void seed_display_rows(LauncherModel* m) {
    static const char* const kFirstPlayerKeys[12] = {"Up", "Down", "Left", "Right", "X",     "Z",
                                                     "S",  "A",    "D",    "C",     "Enter", "RShift"};
    // The clamp keeps a profile's button count within the label arrays.
    const i32 slots = m->profile ? clampi(m->profile->pad_button_count, 0, VESKAR_LAUNCHER_BIND_SLOTS) : 12;
    for (int p = 0; p < VESKAR_LAUNCHER_MAX_SEATS; ++p) {
        for (int i = 0; i < slots; ++i) {
            // Only the first seat gets key names, and only for slots 0 to 11; the other seats and
            // any further slots read "(unbound)".
            const char* key = p == 0 && i < 12 ? kFirstPlayerKeys[i] : "(unbound)";
            copy_text(m->key_labels[p][i], key);
            copy_text(m->alt_key_labels[p][i], "(unbound)");
            copy_text(m->pad_labels[p][i], "(unbound)");
        }
    }
    std::memset(m->hotkey_labels, 0, sizeof m->hotkey_labels);
}

}  // namespace

extern "C" {

// Two null texts do not count as equal, so looking up a profile for a null name finds nothing.
int lps_streq_ci(const char* a, const char* b) { return a && b && strcasecmp(a, b) == 0 ? 1 : 0; }

const LauncherSystemProfile* launcher_profile_for_name(const char* name) {
    static const struct {
        const char* name;
        const LauncherSystemProfile* profile;
    } kNames[] = {
        {"GENESIS", &kSystemProfileGenesis},
        {"SEGA GENESIS", &kSystemProfileGenesis},
        {"GAME BOY ADVANCE", &kSystemProfileGba},
        {"NINTENDO 64", &kSystemProfileN64},
        {"PLAYSTATION", &kSystemProfilePsx},
        {"SUPER NINTENDO", &kSystemProfileSnes},
        {"NINTENDO ENTERTAINMENT SYSTEM", &kSystemProfileNes},
        {"NINTENDO", &kSystemProfileNes},
        {"GAME BOY COLOR", &kSystemProfileGbc},
        {"GAME BOY", &kSystemProfileGb},
        {"NINTENDO DS", &kSystemProfileNds},
        {"MASTER SYSTEM", &kSystemProfile_smsgg},
        {"VIRTUAL BOY", &kSystemProfile_vb},
    };
    // Whole names are compared without regard to case, so "nintendo 64" is not caught by the
    // "NINTENDO" row and the order of the rows does not matter.
    for (const auto& n : kNames) {
        if (lps_streq_ci(name, n.name)) return n.profile;
    }
    return nullptr;
}

// The order of the steps matters: the host copy comes first because the later steps read its
// offers, the profile is chosen before the pad, display and input values that depend on it, and
// the wizard is decided after the medium and BIOS have been checked.
void launcher_model_init(LauncherModel* m, const VeskarLauncherCSettings* settings, const VeskarLauncherCConfig* cfg,
                         const char* initial_media) {
    if (!m) return;
    // Everything not set below relies on starting at zero, including has_host when no record is
    // given. This works because the model is a plain record that owns no memory.
    std::memset(m, 0, sizeof *m);
    copy_host(m, cfg);
    if (settings) m->settings = *settings;
    VeskarLauncherCSettings& s = m->settings;
    const VeskarLauncherCConfig& h = m->host;
    // Stored disc numbers count from 1 and the index from 0: number 2 selects index 1. An unset 0
    // gives index 0, and 3 with two discs gives the last one, index 1.
    m->disc_selected = m->disc_count ? clampi(s.selected_disc_number - 1, 0, m->disc_count - 1) : -1;
    normalise_settings(m);
    seed_shortcuts(m);
    if (h.offer_scaling_filter) {
        s.linear_filter = s.linear_filter ? 1 : 0;
        // The two filters exclude each other; when both are stored as on, linear filtering wins.
        s.sharp_fractional = s.sharp_fractional && !s.linear_filter ? 1 : 0;
    }
    std::memset(&s.netplay, 0, sizeof s.netplay);
    s.reserved3 = 0;
    seed_netplay_page(m);
    if (h.defaults) {
        // A copy by value that skips the normalising steps, so these defaults stay exactly as the
        // host gave them.
        m->defaults = *h.defaults;
        m->has_defaults = 1;
    }
    s.adaptive_view = h.offer_adaptive_view && s.adaptive_view ? 1 : 0;
    for (int slot = 0; slot < 2; ++slot) {
        // Zero is taken as unset and turned on; other stored values are kept.
        if (s.memcard_enabled[slot] == 0) s.memcard_enabled[slot] = 1;
    }
    // An empty system name is passed as null, which matches no row and leads to the fallback
    // profile.
    m->profile = launcher_profile_for_name(m->system_name[0] ? m->system_name : nullptr);
    if (!m->profile) m->profile = fallback_profile(m);
    // The profile can only lower the host's count: 8 with a profile limit of 2 becomes 2. A limit
    // of 0 leaves the count alone.
    if (m->profile->max_players > 0) m->max_players = clampi(m->max_players, 1, m->profile->max_players);
    normalise_pad_modes(m);
    for (i32 i = 0; i < h.tpak_slots; ++i) lm::describe_tpak(m, i);
    normalise_display(m);
    normalise_input(m);
    launcher_model_set_rom(m, initial_media);
    launcher_model_password_reload(m);
    lm_inspect_memcard(m, 0);
    lm_inspect_memcard(m, 1);
    reset_transient(m);
    launcher_model_refresh_bios_status(m);
    maybe_start_in_lobby(m);
    open_wizard_if_needed(m);
    seed_display_rows(m);
    m->mod_provider = h.mod_provider;
}

// Hands back the whole block, including values that were corrected at start-up and never touched
// by the user.
void launcher_model_commit(const LauncherModel* m, VeskarLauncherCSettings* settings) {
    if (m && settings) *settings = m->settings;
}

// A view outside the known range is ignored and the current one stays.
void launcher_model_set_view(LauncherModel* m, i32 view) {
    if (!m || view < LAUNCHER_VIEW_DASHBOARD || view > LAUNCHER_VIEW_CREDITS) return;
    // Leaving the Netplay page: the next visit connects and lists again.
    if (m->view == LAUNCHER_VIEW_NETPLAY && view != LAUNCHER_VIEW_NETPLAY) m->np_lobby_popup = m->np_refreshed = 0;
    m->view = view;
}

int launcher_model_offers_setup_wizard(const LauncherModel* m) { return m && m->host.codegen_host ? 1 : 0; }

void launcher_model_open_config(LauncherModel* m, i32 player) {
    if (!m) return;
    // The player number is clamped rather than refused, so a negative one opens the first seat.
    m->player_focus = clampi(player, 0, VESKAR_LAUNCHER_MAX_SEATS - 1);
    m->view = LAUNCHER_VIEW_CONTROLLER;
}

const char* launcher_view_name(i32 view) {
    // The names are indexed by the LAUNCHER_VIEW_ constants, so a new view needs its name in the
    // same position and a higher limit below.
    static const char* const kViews[] = {"Dashboard", "Settings", "Controller", "Netplay",
                                         "Mods",      "Assist Tools", "Credits"};
    return view >= 0 && view < 7 ? kViews[view] : "?";
}

const char* launcher_button_name(i32 index) {
    static const char* const kButtons[] = {"Up", "Down", "Left", "Right", "A",     "B",
                                           "X",  "Y",    "L",    "R",     "Start", "Select"};
    return index >= 0 && index < 12 ? kButtons[index] : "?";
}

const char* launcher_hotkey_name(i32 index) {
    // The order is that of the hotkey rows: Rewind must stay at 14 and the save-state menu at 15,
    // matching the constants in the header.
    static const char* const kHotkeys[LAUNCHER_HOTKEYS] = {
        "Fullscreen",   "Reset",        "Pause",           "Pause (dimmed)",    "Fast-forward", "Window bigger",
        "Window smaller", "Volume up",  "Volume down",     "FPS readout",       "Toggle renderer",
        "Solar level up", "Solar level down", "Resume live solar", "Rewind",    "Save states menu"};
    return index >= 0 && index < LAUNCHER_HOTKEYS ? kHotkeys[index] : "?";
}

int launcher_pad_name_is_none(const char* name) { return empty(name) || std::strcmp(name, "Gamepad") == 0; }

void launcher_fallback_pad_name(const char* guid, char* out, size_t out_size) {
    if (!out || !out_size) return;
    const size_t len = guid ? std::strlen(guid) : 0;
    if (len == 0) {
        std::snprintf(out, out_size, "Controller");
    } else if (len < 8) {
        std::snprintf(out, out_size, "Controller %s", guid);
    } else {
        // The ellipsis takes three bytes in UTF-8, so the full text needs 11 + 3 + 8 bytes and a
        // terminator, 23 in all; a smaller buffer gets it cut. For a 32-character GUID the copied
        // part starts at offset 24.
        std::snprintf(out, out_size, "Controller \u2026%s", guid + len - 8);
    }
}

}  // extern "C"
