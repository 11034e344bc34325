// Program start-up: streams and handlers, command line, configuration and
// settings, the writable-state directory, then BIOS and disc selection and
// the session.
#include "app/startup_cpp.h"

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <system_error>
#include <thread>

#include "app/attach.h"
#include "app/bios_select_cpp.h"
#include "app/config_apply_cpp.h"
#include "app/disc_validate_cpp.h"
#include "app/launcher_handover_cpp.h"
#include "app/ports_setup_cpp.h"
#include "app/runtime_paths_cpp.h"
#include "app/startup_defaults_cpp.h"
#include "config/config_loader.h"
#include "diag/debug_server.h"
#include "hostinput/host_keymap.h"
#include "launcher/boot_timing.h"
#include "launcher/quorvane_codegen_host.h"
#include "overlay/overlay_worker_cpp.h"
#include "present/host_frontend.h"
#include "runtime/core/env_switch.h"
#include "runtime/core/file_write.h"
#include "xlate/text_xlate.h"

std::string g_active_config_path;
// Where the launcher's choices are saved (settings.toml beside the executable).
fs::path g_lnch_settings_path;

namespace {

// Whether this build may boot its own BIOS image ([runtime] openbios may
// forbid it).
constexpr bool s_openbios_allowed = true;

bool backend_has_image(const PsxBiosBackend* b) {
    return b && b->image && b->image->image_id && b->image->image_id[0] && b->image->size > 0;
}

const PsxBiosBackend* bundled_backend(const BiosFacts& f) {
    for (uint32_t i = 0; i < f.count; ++i)
        if (backend_has_image(f.registry[i]) && f.registry[i]->image->bundled) return f.registry[i];
    return nullptr;
}

bool has_selectable(const BiosFacts& f) {
    for (uint32_t i = 0; i < f.count; ++i)
        if (backend_has_image(f.registry[i]) && !f.registry[i]->image->bundled) return true;
    return false;
}

uint32_t backend_count(const BiosFacts& f) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < f.count; ++i)
        if (backend_has_image(f.registry[i])) ++n;
    return n;
}

// The request for a file that this build cannot ask for interactively.
void print_cannot_prompt(const std::string& picker_title, const char* option) {
    if (g_headless) {
        std::fprintf(stderr,
                     "quorvane: headless \xE2\x80\x94 cannot prompt for '%s'.\n"
                     "  Supply it on the command line:  %s <path>   (or set it in game.toml).\n",
                     picker_title.c_str(), option);
    } else {
        std::fprintf(stderr,
                     "quorvane: no graphical file picker on this platform \xE2\x80\x94 '%s'\n"
                     "  must be supplied on the command line:  %s <path>\n"
                     "  Example:  ./<game-exe> --game game.toml --bios /path/to/SCPH1001.BIN --disc "
                     "/path/to/game.cue\n"
                     "  (or set the path in game.toml). See the game's README, \"Building From "
                     "Source\".\n",
                     picker_title.c_str(), option);
    }
}

void print_dialog(const std::string& title, const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
}

}  // namespace

// ---- Settings file ---------------------------------------------------------

namespace {

// Numbered names after settings.toml.bad before the file is left in place.
constexpr int kMaxBrokenSettingsCopies = 100;

// Renames from to to unless something already exists there.
bool rename_no_replace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the no-replace rename: look first.
    return !path_exists(to) && ::rename(from.c_str(), to.c_str()) == 0;
}

// Moves the file to the first free name of settings.toml.bad,
// settings.toml.bad.1, ...; an earlier broken copy is never replaced.
// Empty when the file could not be moved.
fs::path move_broken_file_aside(const fs::path& path) {
    for (int n = 0; n < kMaxBrokenSettingsCopies; ++n) {
        const fs::path aside = path.string() + ".bad" + (n ? "." + std::to_string(n) : std::string());
        if (rename_no_replace(path, aside)) return aside;
        if (errno != EEXIST && errno != ENOTEMPTY && errno != EISDIR) return {};
    }
    return {};
}

}  // namespace

void load_host_hotkeys(const fs::path& exe_dir) {
    const fs::path beside = exe_dir.empty() ? fs::path() : exe_dir / "config.ini";
    host_keymap_load(!beside.empty() && path_exists(beside) ? beside.c_str() : nullptr);
}

void handle_broken_settings(const fs::path& settings_path) {
    const fs::path aside = move_broken_file_aside(settings_path);
    const bool moved = !aside.empty();
    std::string body =
        "settings.toml has a TOML syntax error, so ALL settings in it were ignored this run "
        "(renderer, BIOS/disc paths, everything).\n\n";
    if (moved) body += "The broken file was preserved as:\n" + aside.string();
    else body += "The broken file was left at:\n" + settings_path.string();
    body +=
        "\n\nFix the syntax error and restore the file, or set your options again from the "
        "launcher (a fresh settings.toml will be written).";
    print_dialog("Settings file ignored", body);
}

QuorvaneV4::UserSettings load_session_settings(const fs::path& settings_path) {
    QuorvaneV4::UserSettings us = QuorvaneV4::load_user_settings(settings_path);
    if (!us.syntax_error) return us;
    std::fprintf(stderr, "quorvane: %s\n", us.error.c_str());  // what is wrong, and where
    // A file that could not be read (a FIFO, a directory, no permission) may
    // be perfectly good text: it stays where the user put it.
    if (!us.unreadable) handle_broken_settings(settings_path);
    return us;
}

// ---- Game configuration ------------------------------------------------------

namespace {

// A game.toml link that leads nowhere is named, as settings.toml's is: else
// the program starts without the game, and nothing says why.
void name_broken_game_link(const fs::path& link) {
    char text[2 * PATH_MAX + 64];
    if (!link.empty() && psx_file_dangling_link_text(link.c_str(), text, sizeof text))
        std::fprintf(stderr, "quorvane: %s\n", text);
}

}  // namespace

fs::path session_config_path(const StartupValues& v, const char* argv0) {
    if (!v.has_game) {
        fs::path broken;
        const fs::path found = resolve_existing_runtime_path("game.toml", argv0, &broken);
        name_broken_game_link(broken);
        return found;
    }
    // A path the user names stays relative to the working directory.
    const fs::path g(v.game_path);
    name_broken_game_link(g);
    if (g.has_root_directory() || !path_exists(g)) return g;
    std::error_code ec;
    const fs::path a = fs::absolute(g, ec);
    return ec ? g : a;
}

bool load_session_config(const fs::path& config_path, const char* argv0, StartupConfig& sc) {
    g_active_config_path = config_path.string();
    if (config_path.empty()) return true;
    try {
        const QuorvaneV4::GameConfig cfg = QuorvaneV4::load_game_config(config_path, program_project_root(argv0));
        apply_game_config(cfg, sc);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quorvane: failed to load --game %s: %s\n", config_path.c_str(), e.what());
        return false;
    }
    std::printf("quorvane: loaded game config %s (%s, %s)\n", config_path.c_str(), sc.name.c_str(), sc.id.c_str());
    return true;
}

// ---- BIOS selection ----------------------------------------------------------

BiosFacts bios_facts_of_build() {
    BiosFacts f;
    f.registry = psx_bios_registry;
    f.count = psx_bios_registry_count;
    f.builtin_allowed = s_openbios_allowed;
    return f;
}

fs::path select_session_bios(const StartupValues& v, const char* argv0, const BiosFacts& facts) {
    const PsxBiosBackend* bundled = bundled_backend(facts);
    const bool builtin = facts.builtin_allowed && bundled != nullptr;
    // A build that ships its own BIOS and accepts no other skips bios.cfg, but
    // a BIOS the user names is always checked: it is booted when a backend
    // matches it, and otherwise named with the reason before the built-in
    // image takes its place.
    const bool named = v.bios_path_given && !v.bios_path.empty();
    const bool try_candidate = named || !(builtin && !has_selectable(facts));

    if (try_candidate) {
        fs::path candidate;
        if (v.bios_path_given && !v.bios_path.empty()) {
            candidate = resolve_bios_path(v.bios_path.c_str(), argv0);
            if (!path_exists(candidate))
                std::fprintf(stderr, "quorvane: BIOS file not found: %s\n", v.bios_path.c_str());
        } else {
            fs::path cached = read_cached_path(argv0, "bios.cfg");
            if (!cached.empty() && path_exists(cached)) candidate = cached;
        }
        if (!candidate.empty() && path_exists(candidate)) {
            if (validate_bios_for_launch(candidate, facts.registry, facts.count)) return candidate;
            if (!builtin) return {};
        }
    }

    if (builtin) {
        // The program's own image: beside it or in its project tree, never
        // one that lies in the working directory.
        const fs::path p = resolve_existing_runtime_path(kBuiltinBiosRelPath, argv0);
        if (path_exists(p) &&
            bios_backend_for_file_in(facts.registry, facts.count, p, nullptr, nullptr) == bundled &&
            psx_bios_activate(bundled))
            return p;
        const char* id = bundled->image->image_id;
        print_dialog("Bundled BIOS Missing",
                     std::string("This build ships its own BIOS (") + id +
                         "), but the bundled image is missing or does not match.\n\nExpected next "
                         "to the executable:\n" +
                         kBuiltinBiosRelPath + "\n\nReinstall or rebuild.");
        return {};
    }

    if (backend_count(facts) == 0) {
        print_dialog(
            "Setup host \xE2\x80\x94 finish Generate & rebuild",
            "This executable is the first-run setup host (no game/BIOS code linked).\n\nUse "
            "Generate & rebuild in the launcher. After the build succeeds, the program restarts "
            "itself from its build directory with the game's code linked in.");
        return {};
    }
    const std::string accepted = bios_accepted_images(facts.registry, facts.count);
    const std::string& name = s_picker_game_name;
    print_dialog(name + " \xE2\x80\x94 PlayStation BIOS needed",
                 name + " requires a PlayStation BIOS.\n\nStep 1 of 2 \xE2\x80\x94 PlayStation BIOS\n\n"
                        "In the next window, select your PlayStation BIOS dump. This build requires "
                        "the exact image it was compiled from: " +
                     accepted +
                     ". Usually named SCPH1001.BIN and exactly 512 KB. Dump from your own console "
                     "or otherwise legally obtain it.\n\n(This is NOT the game disc \xE2\x80\x94 "
                     "that is asked for next.)");
    print_cannot_prompt(name + " \xE2\x80\x94 Step 1 of 2: select PlayStation BIOS (" + accepted + ")",
                        "--bios");
    return {};
}

// ---- Disc selection ----------------------------------------------------------

DiscSelection select_session_disc(const StartupValues& v, const char* argv0, bool has_config,
                                  const std::string& configured_disc,
                                  const std::string& expected_serial) {
    DiscSelection sel;
    const bool cli_disc = v.has_disc_cli && !v.disc_cli.empty();
    if (!cli_disc && !has_config && configured_disc.empty()) return sel;  // empty drive

    if (cli_disc) {
        const fs::path p = normalize_disc_path_for_launch(v.disc_cli);
        if (validate_disc_for_launch(p, expected_serial)) sel.chosen = p;
    } else if (!configured_disc.empty()) {
        fs::path p(configured_disc);
        if (!p.has_root_directory()) {
            fs::path r = resolve_existing_runtime_path(configured_disc.c_str(), argv0);
            if (!r.empty()) p = r;
        }
        p = normalize_disc_path_for_launch(p);
        if (path_exists(p) && validate_disc_for_launch(p, expected_serial)) sel.chosen = p;
    }
    if (!cli_disc && sel.chosen.empty()) {
        fs::path cached = read_cached_path(argv0, "disc.cfg");
        if (!cached.empty()) {
            fs::path p = normalize_disc_path_for_launch(cached);
            if (path_exists(p) && validate_disc_for_launch(p, expected_serial)) sel.chosen = p;
        }
    }
    if (!cli_disc && sel.chosen.empty()) {
        const std::string& name = s_picker_game_name;
        std::string text = "Step 2 of 2 \xE2\x80\x94 game disc image\n\nIn the next window, select your " + name;
        if (!expected_serial.empty()) text += " (" + expected_serial + ")";
        text +=
            " disc image ripped from your own disc.\n\nAccepted formats: .cue (preferred, with its "
            ".bin next to it), .bin, .img, .iso, .car (the image of the official re-release), "
            ".chd\n\n(This is NOT the BIOS \xE2\x80\x94 the BIOS was already chosen.)";
        print_dialog(name + " \xE2\x80\x94 game disc image needed", text);
        print_cannot_prompt(name + " \xE2\x80\x94 Step 2 of 2: select " + name +
                                " disc image (.cue / .bin / .img / .iso / .car / .chd)",
                            "--disc");
    }
    // A disc named on the command line that cannot be used ends start-up
    // even without a game configuration: booting an empty drive instead
    // would hide the failure.
    if (sel.chosen.empty() && (has_config || cli_disc)) {
        std::fprintf(stderr, "quorvane: no disc image selected; exiting.\n");
        sel.stop = true;
    }
    return sel;
}

// ---- Start-up sequence ---------------------------------------------------------

bool startup_wait_unless_quit(const std::atomic<bool>& done) {
    constexpr auto kPoll = std::chrono::milliseconds(10);
    for (;;) {
        if (psx_crash_trace_quit_requested()) return false;
        if (done) return true;
        std::this_thread::sleep_for(kPoll);
    }
}

namespace {

// The overlay worker's thread: started before the launcher opens, it keeps
// running while the launcher is up and is joined before the session starts
// (or before a closed launcher ends start-up, or a restart).
// The thread object is never destroyed: a start-up road that ends the process
// while the worker runs must not trip std::thread's destructor.
struct OverlayWorkerThread {
    OverlayWorkerArgs args;
    std::thread* thread = nullptr;
    std::atomic<bool> done{false};  // the body has returned (or thrown)
    std::string error;
} s_overlay_worker;

void start_overlay_worker(const StartupConfig& sc, const char* argv0, const fs::path& config_path) {
    OverlayWorkerArgs& a = s_overlay_worker.args;
    a.exe_dir = exe_dir_from_argv(argv0);
    a.project_root = sc.overlay.project_root;
    a.game_id = sc.id;
    a.history_enabled = sc.overlay.capture_history;
    a.persist_dir = sc.overlay.capture_persist_dir;
    a.codegen_hash = sc.overlay.codegen_hash;
    a.native_block = sc.overlay.native_block;
    a.backend = sc.overlay.backend;
    a.game_toml = config_path.string();
    a.gcc_command_set = sc.overlay.has_autocompile_cmd && !sc.overlay.autocompile_cmd.empty();
    a.gcc_command = sc.overlay.autocompile_cmd;
    a.tcc_command_set = sc.overlay.has_autocompile_cmd_tcc && !sc.overlay.autocompile_cmd_tcc.empty();
    a.tcc_command = sc.overlay.autocompile_cmd_tcc;
    s_overlay_worker.error.clear();
    s_overlay_worker.done = false;
    s_overlay_worker.thread = new std::thread([] {
        try {
            overlay_worker_main(s_overlay_worker.args);
        } catch (const std::exception& e) {
            s_overlay_worker.error = e.what();
        }
        s_overlay_worker.done = true;
    });
}

// Joins the worker when it was started. False when a quit signal came
// first: the worker is then left to the ending process.
bool join_overlay_worker_unless_quit() {
    if (!s_overlay_worker.thread) return true;
    if (!startup_wait_unless_quit(s_overlay_worker.done)) return false;
    s_overlay_worker.thread->join();
    delete s_overlay_worker.thread;
    s_overlay_worker.thread = nullptr;
    return true;
}

void join_overlay_worker() { join_overlay_worker_unless_quit(); }

enum class WorkerEnd { Ready, Failed, Quit };

// Joins the worker when it was started; Failed (with the message) when it
// failed, Quit when a quit signal ends start-up instead.
WorkerEnd collect_overlay_worker() {
    if (!join_overlay_worker_unless_quit()) return WorkerEnd::Quit;
    if (s_overlay_worker.error.empty()) return WorkerEnd::Ready;
    std::fprintf(stderr, "quorvane: overlay cache init failed: %s\n", s_overlay_worker.error.c_str());
    return WorkerEnd::Failed;
}

// Writes killed part-way (a crash, a kill, a power cut) leave their
// temporary files behind; each start removes the stale ones from the
// directories the program writes its files to.
void remove_stale_temp_files(const fs::path& exe_dir, const fs::path& state_dir, const StartupConfig& sc) {
    const fs::path mods = exe_dir / "mods";
    std::vector<fs::path> dirs{exe_dir, state_dir, state_dir / kSaveStateDirBuiltin, state_dir / kSaveStateDirRetail,
                               mods, mods / "cache"};
    for (const fs::path& card : {sc.card1, sc.card2})
        if (card.is_absolute()) dirs.push_back(card.parent_path());  // never a folder of the working directory
    for (fs::path& d : dirs) d = d.lexically_normal();
    std::sort(dirs.begin(), dirs.end());
    dirs.erase(std::unique(dirs.begin(), dirs.end()), dirs.end());
    for (const fs::path& d : dirs)
        if (!d.empty()) psx_file_remove_stale_temps(d.c_str());
}

}  // namespace

int psx_app_main(int argc, char** argv) {
    psx_attach_all();
    static char s_out_buf[8192], s_err_buf[8192];
    std::setvbuf(stdout, s_out_buf, _IOLBF, sizeof s_out_buf);
    std::setvbuf(stderr, s_err_buf, _IOLBF, sizeof s_err_buf);
    std::fputs("quorvane: main() entered\n", stderr);
    std::fflush(stderr);
    launcher_boot_timing_mark("host:main_enter");
    psx_game_codegen_forward_if_built(argc, argv);
    psx_crash_trace_install_handlers();
    launcher_boot_timing_mark("host:crash_handlers");

    const char* argv0 = argc > 0 ? argv[0] : nullptr;
    g_host_argv0 = argv0;
    static StartupValues v;  // lives for the whole run
    v = StartupValues{};
    psx_netplay_config_defaults(&v.net);
    psx_netplay_apply_env(&v.net);
    parse_command_line(argc, argv, v);
    if (v.headless) g_headless = 1;
    if (psx_env_on(ENV_PSX_HEADLESS)) {
        g_headless = 1;
        v.no_launcher = true;
    }

    // Per-game configuration.
    static StartupConfig sc;  // lives for the whole run
    sc = StartupConfig{};
    const fs::path config_path = session_config_path(v, argv0);
    if (!load_session_config(config_path, argv0, sc)) return 1;
    launcher_boot_timing_mark("host:game_config_done");
    if (!sc.name.empty()) s_picker_game_name = sc.name;

    // User settings beside the executable, then the environment switches.
    const fs::path exe_dir = exe_dir_from_argv(argv0);
    g_lnch_settings_path = exe_dir / "settings.toml";
    const QuorvaneV4::UserSettings us = load_session_settings(g_lnch_settings_path);
    apply_user_settings(us, v, sc);
    apply_environment_overrides();

    // Writable-state directory.
    fs::path state_dir = sc.state_dir;
    if (v.has_memcard_dir_cli) {
        fs::path d(v.memcard_dir_cli);
        if (!d.has_root_directory()) d = exe_dir / d;
        d = d.lexically_normal();
        sc.card1.clear();  // the cards live in this directory under their standard names
        sc.card2.clear();
        std::error_code ec;
        fs::create_directories(d, ec);
        if (ec) {
            std::fprintf(stderr, "quorvane: cannot create --memcard-dir %s: %s\n", d.c_str(),
                         ec.message().c_str());
            return 1;
        }
        std::printf("quorvane: CLI writable-state directory = %s\n", d.c_str());
        state_dir = d;
    }
    if (state_dir.empty()) state_dir = exe_dir;
    sc.writable_dir = state_dir;
    remove_stale_temp_files(exe_dir, state_dir, sc);
    if (!config_path.empty()) arm_game_option_persistence(config_path, sc.id, state_dir);
    mods_initialize(exe_dir, sc.id, sc.entry_pc, sc.exe_path);

    launcher_boot_timing_mark("host:pre_overlay_worker");
    if (sc.overlay_cache) start_overlay_worker(sc, argv0, config_path);
    if (launcher_should_run(v, us)) {
        HandoverInputs in;
        in.argv0 = argv0;
        in.settings_path = g_lnch_settings_path;
        in.config_path = config_path;
        in.file = &us;
        in.join_overlay_worker = join_overlay_worker;
        if (run_launcher_handover(in, v, sc) == HandoverOutcome::Exit) return 0;
    }
    switch (collect_overlay_worker()) {
        case WorkerEnd::Failed:
            return 1;
        case WorkerEnd::Quit:
            psx_crash_trace_set_exit_origin("quit_signal");
            return 0;
        case WorkerEnd::Ready:
            break;
    }
    // The session starts in the configured language (the launcher may have
    // changed it).
    text_xlate_set_language(sc.language.c_str());

    BiosFacts facts = bios_facts_of_build();
    facts.builtin_allowed = sc.openbios;
    const fs::path bios = select_session_bios(v, argv0, facts);
    if (bios.empty()) {
        std::fprintf(stderr, "quorvane: no BIOS selected; exiting.\n");
        return 1;
    }
    const DiscSelection disc = select_session_disc(v, argv0, sc.has_config, sc.disc_path, sc.id);
    if (disc.stop) return 1;

    SessionPlan plan;
    plan.bios = bios;
    plan.disc = disc.chosen;
    plan.mounted = disc.chosen;
    plan.disc_number = mounted_disc_number(sc, disc.chosen);
    plan.expected_serial = sc.id;
    plan.has_config = sc.has_config;
    plan.entry_pc = sc.entry_pc;
    plan.exe_path = sc.exe_path;
    plan.load_address = sc.load_address;
    plan.program_dir = exe_dir;
    plan.headless = g_headless != 0;
    plan.window_title = sc.has_window_title ? sc.window_title : v.window_title;
    if (v.has_window_title_cli) plan.window_title = v.window_title_cli;
    plan.renderer = sc.renderer;
    plan.supersampling = g_video_scale;
    plan.texture_filter = sc.texture_filter;
    plan.screen_kind = sc.screen_kind;
    plan.geometry_correction = sc.geometry_correction;
    plan.perspective_texturing = sc.perspective_texturing;
    plan.pgxp_cpu_mode = sc.pgxp_cpu_mode;
    plan.pgxp_tolerance = sc.pgxp_tolerance;
    plan.bios_hle = sc.bios_hle;
    plan.bios_hle_keep_intro = sc.bios_hle_keep_intro;
    plan.fast_boot = sc.fast_boot;
    plan.spu_hq = sc.spu_hq;
    if (sc.has_disc_speed) plan.disc_speed = sc.disc_speed;
    plan.instant_rate = sc.instant_max_per_frame;
    plan.warm_routes = sc.warm_routes;
    plan.memcard_dir = state_dir;
    plan.rewind = sc.rewind;
    plan.rewind_depth = sc.rewind_depth;
    plan.rewind_interval = sc.rewind_interval;
    plan.card1 = sc.card1.string();
    plan_session_players(sc, plan);
    plan.card2 = sc.card2.string();
    plan.enable1 = sc.enable1;
    plan.enable2 = sc.enable2;
    plan.net = v.net;
    plan.facts = &facts;
    // A quit asked for while the mods were being committed (the disc's
    // fingerprint can take a while) ends the run as a quit does, with 0.
    if (!finish_session_plan(v, plan)) return psx_crash_trace_quit_requested() ? 0 : 1;
    return run_session(plan);
}

bool finish_session_plan(const StartupValues& v, SessionPlan& plan) {
    if (!mods_commit_and_activate(v.net.enabled, plan)) return false;
    if (v.renderer_override >= 0) plan.renderer = v.renderer_override;
    return true;
}
