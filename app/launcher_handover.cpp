// The launcher hand-over: the settings block and setup record are filled
// from the values start-up settled on, the window runs, and "Play" brings
// the edited settings back (settings.toml, bios.cfg, disc.cfg, process
// values) before BIOS and disc selection.
#include "app/launcher_handover_cpp.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "app/bios_select_cpp.h"
#include "app/disc_validate_cpp.h"
#include "runtime/core/file_read_cpp.h"
#include "app/launcher_bridge_cpp.h"
#include "app/launcher_settings_cpp.h"
#include "app/runtime_paths_cpp.h"
#include "launcher/boot_timing.h"
#include "launcher/launcher_entry.h"
#include "launcher/quorvane_codegen_host.h"
#include "mods/mod_provider.h"
#include "present/sdl_host.h"
#include "present/window_icon.h"
#include "runtime/core/env_switch.h"
#include "runtime/core/hash.h"
#include "runtime/exec/bios_backend.h"

using QuorvaneV4::UserSettings;

namespace {

constexpr size_t kOutPathSize = 1024;
// 512 KiB, the same size zb_bios_verify demands of a BIOS file.
constexpr uintmax_t kRetailBiosBytes = 524288;

// The order matters: fill_setup_record passes a count of 2 or 3, and a count of 2 drops Vulkan
// only because it stands last. The positions also match the numbering of g_video_renderer.
const char* const kPsxRendererLabels[] = {"Software", "OpenGL (Recommended)", "Vulkan"};
const char* const kPsxHostShortcutLabels[] = {"Rewind", "Save states"};
// Folders searched for a retail BIOS at each level, and the names tried.
const char* const kBiosFolders[] = {"bios", "", "system", "firmware", "quorvane/bios", "quorvane-v4/bios"};
const char* const kBiosNames[] = {"SCPH1001.BIN", "scph1001.bin", "SCPH-1001.BIN",
                                  "scph-1001.bin", "SCPH1001.bin", "scph1001.BIN"};

// The error_code form turns a missing or unreadable path into false instead of an exception, which
// the upward search relies on as it probes many names that do not exist.
bool is_regular(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// fs::canonical fails for a path that does not exist, so an empty result also tells the callers
// that the file is not there.
fs::path canonical_or_empty(const fs::path& p) {
    std::error_code ec;
    fs::path c = fs::canonical(p, ec);
    return ec ? fs::path() : c;
}

// The default test of discover_retail_bios. With BIOS backends registered, a file counts only if
// one of them matches it and that backend's image is not the bundled one. With none registered,
// the file must have the exact size and the CRC-32 of the validated dump.
bool accepted_retail_image(const fs::path& p) {
    if (!is_regular(p)) return false;
    if (bios_registered_backend_count() > 0) {
        const PsxBiosBackend* b = bios_backend_for_file(p, nullptr, nullptr);
        return b && b->image && !b->image->bundled;
    }
    std::error_code ec;
    // Checking the size first means that only a file of exactly 524288 bytes is read and hashed; a
    // failed size query rejects the file too.
    if (fs::file_size(p, ec) != kRetailBiosBytes || ec) return false;
    std::ifstream in;
    std::vector<char> data(kRetailBiosBytes);
    if (!psx_ifstream_open_regular(in, p) || !in.read(data.data(), (std::streamsize)data.size())) return false;
    return crc32_compute(data.data(), data.size()) == kValidatedBiosCrc32;
}

// Step 2 and 3 of the preparation: the command-line BIOS, else bios.cfg;
// without either (and no bios.cfg at all) a retail image found nearby.
void settle_bios_path(const HandoverInputs& in, const StartupValues& v, UserSettings& us) {
    // Whatever path the settings carried is dropped first, so the result comes only from the
    // command line, bios.cfg or the search, and stays empty when no BIOS can be selected.
    us.has_bios_path = false, us.bios_path.clear();
    if (!psx_bios_has_selectable()) return;
    fs::path named = v.bios_path_given ? fs::path(v.bios_path) : read_cached_path(in.argv0, "bios.cfg");
    if (!named.empty()) {
        const fs::path c = canonical_or_empty(resolve_bios_path(named.c_str(), in.argv0));
        if (!c.empty()) us.has_bios_path = true, us.bios_path = c;
    }
    // The mere presence of bios.cfg stops the search, even when the path in it no longer resolves.
    // A command-line path that does not resolve does not stop it: without bios.cfg the search
    // still runs.
    if (us.has_bios_path || path_exists(sidecar_cfg_path(in.argv0, "bios.cfg"))) return;
    const fs::path found = discover_retail_bios(exe_dir_from_argv(in.argv0));
    if (found.empty()) return;
    us.has_bios_path = true, us.bios_path = found;
    // Recording the find lets the next start take it from bios.cfg instead of searching again.
    write_cached_path(in.argv0, "bios.cfg", found);
    std::printf("quorvane: setup adopted retail BIOS %s\n", found.c_str());
}

// The region label from the configuration, else from the serial's prefix.
std::string region_label(const StartupConfig& sc) {
    // A configured region wins as it stands. Otherwise the serial is upper-cased and its prefix
    // looked up: "slus-12345" gives "SLUS" and so "(USA)". A serial of two characters or fewer, or
    // with an unlisted prefix, gives an empty label, which the record passes on as null.
    if (!sc.region.empty()) return sc.region;
    if (sc.id.size() <= 2) return {};
    std::string s = sc.id;
    for (char& c : s) c = (char)std::toupper((unsigned char)c);
    const std::string p4 = s.substr(0, 4);
    if (p4 == "SCUS" || p4 == "SLUS" || s.compare(0, 3, "LSP") == 0) return "(USA)";
    if (p4 == "SCES" || p4 == "SLES") return "(Europe)";
    if (p4 == "SCPS" || p4 == "SLPS" || p4 == "SLPM") return "(Japan)";
    return {};
}

// Texts and tables the setup record points into; they live until the
// window returns.
struct RecordStore {
    // The record keeps bare pointers into these strings and vectors, so none of them may change
    // once its pointer has been taken.
    std::string title, region, hotkeys, keybinds, icon;
    std::vector<std::string> language_labels;
    std::vector<const char*> language_ptrs;
    std::vector<std::string> disc_paths;
    std::vector<VeskarLauncherCDiscRosterEntry> roster;
};

void fill_setup_record(const HandoverInputs& in, const StartupConfig& sc, RecordStore& st,
                       VeskarLauncherCConfig& r) {
    // Everything not set below stays zero or null. That is how the record says that there is no
    // disc conversion, no disc roster or no code generation host.
    std::memset(&r, 0, sizeof r);
    const fs::path exe_dir = exe_dir_from_argv(in.argv0);
    st.title = sc.name;
    st.region = region_label(sc);
    st.hotkeys = (exe_dir / "config.ini").string();
    st.keybinds = (exe_dir / "keybinds.ini").string();
    r.title = st.title.empty() ? nullptr : st.title.c_str();
    r.region = st.region.empty() ? nullptr : st.region.c_str();
    r.max_players = sc.players;
    r.system_name = "PLAYSTATION";
    r.system_id = "psx";
    r.hotkey_config_path = st.hotkeys.c_str();
    r.keybinds_path = st.keybinds.c_str();
    r.offer_pad_mode = 1;
    r.analog_allowed = sc.lock_mode ? 0 : 1;
    r.fixed_pad_mode = sc.pad_mode[0] == 2 ? 2 : 1;
    r.hide_controller_panel = sc.lock_device ? 1 : 0;
    r.aspect_mask = 0;
    r.offer_window_size = r.offer_renderer = r.offer_supersampling = r.offer_antialiasing = 1;
    r.offer_texture_filter = r.offer_screen_model = 1;
    r.offer_frame_interp = 0;
    r.offer_hq_spu = 1;
    r.offer_skip_fmv = 0;
    r.bios_selectable = psx_bios_has_selectable();
    r.shared_deadzone = 1;
    r.media_noun = "Disc";
    // All labels are stored before the first pointer is taken. Taking pointers in the same loop
    // would leave them dangling whenever the vector grew and moved its strings.
    for (const auto& lang : sc.languages) st.language_labels.push_back(lang.label);
    for (const std::string& l : st.language_labels) st.language_ptrs.push_back(l.c_str());
    r.language_names = st.language_ptrs.empty() ? nullptr : st.language_ptrs.data();
    r.language_count = (i32)st.language_ptrs.size();
    r.disc_verify = zb_disc_verify;
    r.memcard_inspect = zb_memcard_inspect;
    r.renderer_labels = kPsxRendererLabels;
    r.renderer_label_count = sc.offer_vulkan ? 3 : 2;
    r.bios_verify = zb_bios_verify;
    // Conversion is offered only if the script turns up in the same upward search that
    // zb_prepare_disc makes itself; otherwise the callback and its labels stay null.
    if (!find_upward(exe_dir, kPrepareDiscScript).empty()) {
        r.prepare_disc = zb_prepare_disc;
        r.setup_action_label = "Convert 2448-byte dump\xE2\x80\xA6";
        r.setup_action_help = "Converts a dump with 2448 bytes per sector into a MODE2/2352 .bin/.cue, written to a "
                              "sub-folder beside the project's tools.";
    }
    r.mod_provider = mod_runtime_launcher_provider();
    r.offer_perspective = r.offer_rewind = r.offer_vsync = 1;
    r.offer_shortcuts = 1;
    r.shortcut_labels = kPsxHostShortcutLabels;
    r.shortcut_count = 2;
    r.offer_fmv_filter = 1;
    // A roster is passed only for two or more discs, numbered from 1. As with the languages, all
    // paths are stored before their pointers are taken.
    if (sc.discs.size() >= 2) {
        for (const fs::path& d : sc.discs) st.disc_paths.push_back(normalize_disc_path_for_launch(d).string());
        for (size_t i = 0; i < st.disc_paths.size(); ++i)
            st.roster.push_back({(i32)(i + 1), nullptr, st.disc_paths[i].c_str()});
        r.disc_roster = st.roster.data();
        r.disc_count = (i32)st.roster.size();
    }
    // The path may be null, which a std::string must not be assigned from, hence the test before
    // the copy.
    const char* icon = psx_window_icon_path(in.argv0);
    if (icon) st.icon = icon;
    r.icon_path = st.icon.empty() ? nullptr : st.icon.c_str();
}

// Step 8: a BIOS or disc that does not check out is cleared and the
// launcher opens its setup pages.
void pre_checks(const HandoverInputs& in, const StartupConfig& sc, UserSettings& us, std::string& initial,
                VeskarLauncherCSettings& block, VeskarLauncherCConfig& r) {
    VeskarLauncherCBiosVerify bv;
    bool bios_ok = false;
    // bv needs no initial value, since zb_bios_verify clears it before filling it in. An
    // unexpected CRC only sets a warning there; ok depends on a backend for the file, so a BIOS
    // that is not compiled in is cleared here as well.
    if (us.has_bios_path && zb_bios_verify(us.bios_path.c_str(), &bv) && bv.ok) {
        const fs::path c = canonical_or_empty(resolve_bios_path(us.bios_path.c_str(), in.argv0));
        if (!c.empty()) us.bios_path = c;
        bios_ok = true;
    } else {
        us.has_bios_path = false, us.bios_path.clear();
        // An empty path asks whether the bundled BIOS is allowed and present, so the BIOS check
        // can pass with no path set.
        bios_ok = zb_bios_verify("", &bv) && bv.ok;
    }
    // The block was filled from us before this check, so the path is written again to match what
    // was just cleared or made canonical.
    std::snprintf(block.bios_path, sizeof block.bios_path, "%s", us.has_bios_path ? us.bios_path.c_str() : "");
    bool disc_ok = false;
    if (!initial.empty()) {
        if (path_exists(initial)) {
            // The image must open and pass the serial check; no CRC result is consulted here. On
            // failure the caller's initial path is emptied, so the window starts without a disc.
            const DiscImageCheck check = validate_disc_image(initial, sc.id);
            disc_ok = check.opened && check.serial_ok;
        }
        if (!disc_ok) initial.clear();
    }
    r.setup_required = bios_ok && disc_ok ? 0 : 1;
}

int default_window(const char* title, VeskarLauncherCSettings* s, const VeskarLauncherCConfig* c, const void* u,
                   const char* initial, char* out, size_t out_size) {
    return veskar_launcher_run_window(title, s, c, u, initial, out, out_size);
}

}  // namespace

// The first rule that applies decides: a forced launcher overrides everything, including headless.
// Next the environment switch, the no-launcher flag and headless each suppress it. Last comes the
// saved skip setting, which counts only if the settings file really contains it.
bool launcher_should_run(const StartupValues& v, const UserSettings& file) {
    if (v.force_launcher) return true;
    if (psx_env_on(ENV_PSX_NO_LAUNCHER) || v.no_launcher || v.headless) return false;
    return !(file.has_skip_launcher && file.skip_launcher);
}

// Tries 6 folders times 6 names, 36 candidates, at each level, then moves to the parent. From
// /games/psx/build it begins with /games/psx/build/bios/SCPH1001.BIN and goes on to /games/psx and
// so up to the root. The first accepted file wins, so the nearest level takes precedence. A null
// accept selects accepted_retail_image.
fs::path discover_retail_bios(const fs::path& exe_dir, bool (*accept)(const fs::path&)) {
    if (!accept) accept = accepted_retail_image;
    std::error_code ec;
    // A relative path would run out of parents at its first component, and a ".." left in it would
    // make parent_path step to the wrong directory.
    fs::path dir = fs::absolute(exe_dir, ec).lexically_normal();
    if (ec) return {};
    for (;;) {
        for (const char* folder : kBiosFolders)
            for (const char* name : kBiosNames) {
                const fs::path p = (folder[0] ? dir / folder : dir) / name;
                if (accept(p)) return canonical_or_empty(p);
            }
        const fs::path parent = dir.parent_path();
        // The root is its own parent, so this comparison is what ends the loop there.
        if (parent.empty() || parent == dir) return {};
        dir = parent;
    }
}

// Continue lets start-up go on and Exit ends the program. Only result 0 reaches
// apply_play_settings; with any other result the edits in the block are dropped.
HandoverOutcome run_launcher_handover(const HandoverInputs& in, StartupValues& v, StartupConfig& sc) {
    if (in.init_sdl) {
        launcher_boot_timing_mark("host:before_sdl_init");
        const bool up = sdlh_init_video_gamepad() != 0;
        launcher_boot_timing_mark("host:after_sdl_init");
        // A video driver that shows nothing (dummy, offscreen) is a run
        // without a display: the game starts straight away, as headless.
        if (!up || sdlh_video_driver_shows_nothing()) return HandoverOutcome::Continue;
    }
    veskar_launcher_set_preserve_sdl(1);
    static const UserSettings kNoFile;
    UserSettings us = launcher_user_settings(sc, in.file ? *in.file : kNoFile);
    settle_bios_path(in, v, us);

    // A disc named on the command line takes the configured one's place.
    if (v.has_disc_cli && !v.disc_cli.empty()) {
        const fs::path d = normalize_disc_path_for_launch(v.disc_cli);
        // A command-line disc that does not exist is ignored and the configured one stays.
        if (path_exists(d)) us.has_disc_path = true, us.disc_path = d;
    }
    std::string initial = us.has_disc_path ? us.disc_path.string() : std::string();
    const std::string title = (sc.name.empty() ? std::string("PSX") : sc.name) + " - Launcher";

    VeskarLauncherCSettings block;
    fill_launcher_settings_block(us, sc, block);
    RecordStore store;
    VeskarLauncherCConfig record;
    fill_setup_record(in, sc, store, record);
    // These must be set before pre_checks, because the verify callbacks it calls read them, as do
    // later calls from the window.
    g_lnch_argv0 = in.argv0;
    g_lnch_expected_serial = sc.id;
    g_lnch_expected_crc = sc.disc_crc;
    g_lnch_has_crc = sc.has_disc_crc;
    g_lnch_openbios_allowed = sc.openbios;
    pre_checks(in, sc, us, initial, block, record);
    psx_game_codegen_setup_apply(&record);
    // codegen_host is zero after fill_setup_record, so this test must follow the call that may set
    // it. The changed flag also reaches apply_play_settings through the play context.
    if (record.codegen_host) record.bios_selectable = 1;

    launcher_boot_timing_mark("host:setup_checks_done");
    // Zero-filled, so out[0] reliably shows whether the window returned a disc, even if it wrote
    // nothing.
    char out[kOutPathSize] = {};
    launcher_boot_timing_mark("host:before_run_window");
    const LauncherWindowFn window = in.window ? in.window : default_window;
    const int result = window(title.c_str(), &block, &record, nullptr, initial.c_str(), out, sizeof out);
    launcher_boot_timing_mark("host:after_run_window");

    switch (result) {
        case 3: {
            std::printf("quorvane: relaunch after generate/rebuild\n");
            std::fflush(stdout);
            // The window's choice comes first, then the disc it was opened with, which may be an
            // empty string if pre_checks rejected it.
            const char* disc = out[0] ? out : initial.c_str();
            // The worker is joined first because the real relaunch does not return, leaving no
            // later chance.
            if (in.join_overlay_worker) in.join_overlay_worker();
            (in.relaunch ? in.relaunch : psx_game_codegen_relaunch_or_exit)(disc);
            return HandoverOutcome::Exit;  // only a fake relaunch comes back
        }
        case 1:
            std::printf("quorvane: launcher closed; exiting.\n");
            std::fflush(stdout);
            if (in.join_overlay_worker) in.join_overlay_worker();
            // SDL is shut down only if this function was the one to start it.
            if (in.init_sdl) SDL_Quit();
            return HandoverOutcome::Exit;
        case 0: {
            PlayContext ctx;
            ctx.argv0 = in.argv0;
            ctx.settings_path = in.settings_path;
            ctx.config_path = in.config_path;
            ctx.bios_selectable = record.bios_selectable != 0;
            apply_play_settings(block, out, ctx, us, v, sc);
            return HandoverOutcome::Continue;
        }
        default:
            return HandoverOutcome::Continue;  // no window: the settings stay as they were
    }
}
