// The recompiler tool's protocol, host side: finding Python, the argument
// lists of "generate" and "rebuild", running the tool with its output on a
// pipe, turning its JSON progress lines into progress callbacks and its exit
// status into one error text, and the generate stamp that breaks a
// Generate-relaunch loop.
#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "launcher/codegen_host_cpp.h"
#include "runtime/core/file_read_cpp.h"
#include "runtime/core/file_write.h"
#include "runtime/disc/disc_path.h"

namespace qvh {

namespace {

// Both limits count bytes. The short one bounds the text handed to the progress callback; the
// longer one bounds what is remembered for the final error, and fits with the label in the
// 1024-byte buffer of run_cli_posix.
constexpr size_t kShownMessage = 239;
constexpr size_t kKeptMessage = 479;
// Six hours: 6 * 3600 = 21600.
constexpr long long kLoopWindowSeconds = 21600;
constexpr char kStampName[] = ".quorvane_last_generate";
constexpr char kNoPython[] =
    "No usable Python. Install the portable toolchain step (includes CPython under python/), or set "
    "BRINMOOR_PYTHON.";

std::string cut(std::string s, size_t max) {
    if (s.size() > max) s.resize(max);
    return s;
}

// The first two fragments leave out their initial letter so that one entry matches both spellings:
// "rror" is found in "Error" and "error", "ailed" in "Failed" and "failed".
bool has_error_word(const std::string& s) {
    for (const char* w : {"rror", "ailed", "FAILED", "Traceback", "fatal", "Fatal"})
        if (s.find(w) != std::string::npos) return true;
    return false;
}

// A missing key and a value of another type both give an empty string. The type test matters
// because get<std::string>() throws on a number or an object.
std::string string_field(const nlohmann::json& obj, const char* key) {
    const auto it = obj.find(key);
    return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// One run's bookkeeping: the last line and the remembered error.
struct ToolOutput {
    VeskarLauncherCProgressFn progress;
    void* user;
    std::string last, error;

    // Text that is not a JSON object is remembered but not sent to the progress callback. A later
    // error line replaces an earlier one.
    void plain(const std::string& line) {
        last = cut(line, kKeptMessage);
        if (has_error_word(last)) error = last;
    }

    void object(const nlohmann::json& obj) {
        const std::string event = cut(string_field(obj, "event"), 63);
        const std::string message = string_field(obj, "message");
        const std::string shown = cut(message, kShownMessage);
        if (event == "phase") {
            const std::string phase = cut(string_field(obj, "phase"), 63);
            // The message wins over the phase name, and with neither the callback gets a null
            // text. {"event":"phase","phase":"link","pct":0.5} reports "link" at 0.5; without a
            // numeric pct the value stays -1.
            const std::string& text = !shown.empty() ? shown : phase;
            float pct = -1.0f;
            const auto it = obj.find("pct");
            if (it != obj.end() && it->is_number()) pct = it->get<float>();
            report(progress, user, text.empty() ? nullptr : text.c_str(), pct);
        } else if ((event == "log" || event == "error") && !shown.empty()) {
            report(progress, user, shown.c_str(), -1.0f);
        } else if (event == "result") {
            take_result(cut(string_field(obj, "toolchain_bin"), kBinMax));
        }
        // An event without a message must not wipe the remembered text, or a bare phase or result
        // line would hide the message that explains a later failure.
        if (message.empty()) return;
        last = cut(message, kKeptMessage);
        // An "error" event counts whatever its wording; for other events the words decide, as they
        // do for plain lines.
        if (event == "error" || has_error_word(last)) error = last;
    }

    // The tool names the bin directory it built with: it becomes the
    // CLI-reported one, and its parent the tool's toolchain directory.
    static void take_result(const std::string& bin) {
        // A result line without toolchain_bin arrives here as an empty string and leaves the host
        // state as it was.
        if (bin.empty() || !is_dir(bin)) return;
        host().cli_toolchain_bin = bin;
        // Marks the directory as the tool's choice, so that resolve_toolchain_bin gives its origin
        // as CliResult and repair_broken_pack leaves it alone.
        note_cli_result_bin();
        host().child_env["QUORVANE_TOOLCHAIN_DIR"] = parent_dir(bin);
    }

    void line(const std::string& text) {
        if (text.empty()) return;
        if (text[0] == '{') {
            // With exceptions turned off, malformed JSON yields a discarded value, which is not an
            // object. Such a line falls through to plain() and can still supply the error text.
            const nlohmann::json obj = nlohmann::json::parse(text, nullptr, false);
            if (obj.is_object()) return object(obj);
        }
        plain(text);
    }
};

// The interpreter is looked for beside the pack's bin directory: /p/bin leads to
// /p/python/bin/python3, then /p/python/bin/python. out is written only on success. The lookup
// also updates bin_origin through resolve_toolchain_bin.
bool python_in_pack(std::string* out) {
    const std::string bin = resolve_toolchain_bin();
    if (bin.empty()) return false;
    const std::string py = join(parent_dir(bin), "python");
    for (const char* rel : {"bin/python3", "bin/python"}) {
        if (is_regular(join(py, rel))) return *out = join(py, rel), true;
    }
    return false;
}

}  // namespace

// Tries the two environment settings, then the pack, then the search path, and leaves the winner
// in h.python. Clearing it first means a failed search leaves it empty rather than holding an
// earlier result; record_disc_set tests for that.
int find_python() {
    HostState& h = host();
    h.python.clear();
    // These values must name a regular file. One that does not, or that is too long, is passed
    // over without an error.
    for (const std::string& v : {env_get(ENV_BRINMOOR_PYTHON), env_get("PYTHON")}) {
        if (is_regular(v) && v.size() <= kCommandMax) return h.python = v, 1;
    }
    std::string pack;
    if (python_in_pack(&pack) && pack.size() <= kCommandMax) return h.python = pack, 1;
    for (const char* name : {"python3", "python"}) {
        // Only the name is stored here, not the path that was found.
        if (!find_program(name).empty()) return h.python = name, 1;
    }
    return 0;
}

// Returns 1 only when the tool ran and exited with 0. Otherwise err receives the spawn error, the
// fixed text for exit status 3, or a text built from the remembered output.
int run_cli_posix(const std::vector<std::string>& argv, VeskarLauncherCProgressFn progress, void* user,
                  char* err, size_t err_size, const char* label) {
    ToolOutput out{progress, user, {}, {}};
    int status = 0;
    std::string spawn_error;
    if (!run_lines(argv, [&](const std::string& l) { out.line(l); }, &status, &spawn_error, label)) {
        set_text(err, err_size, spawn_error);
        return 0;
    }
    if (status == 0) return 1;
    if (status == 3) {
        set_text(err, err_size, "Disc verification failed (wrong dump).");
        return 0;
    }
    // A remembered error is preferred because the tool may print harmless lines after it. With
    // neither, the text holds just the label and status, for example "quorvane rebuild failed
    // (exit 2)."
    const std::string& why = !out.error.empty() ? out.error : out.last;
    char text[1024];
    if (why.empty())
        std::snprintf(text, sizeof text, "%s failed (exit %ld).", label, (long)status);
    else
        std::snprintf(text, sizeof text, "%s failed (exit %ld): %s", label, (long)status, why.c_str());
    set_text(err, err_size, text);
    return 0;
}

// The stamp is one line of decimal seconds since the epoch, which host_loop_breaker_note reads
// back and checks.
void host_record_generate_ok() {
    if (host().root.empty()) return;
    write_line_atomic(join(host().root, kStampName), std::to_string((long long)std::time(nullptr)));
}

void host_clear_generate_stamp() {
    if (!host().root.empty()) std::remove(join(host().root, kStampName).c_str());
}

namespace {

std::string dispatch_listing(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string n = e->d_name;
            // The suffix has 11 characters, so a minimum of 12 demands at least one character in
            // front of it.
            if (n.size() >= 12 && n.compare(n.size() - 11, 11, "_dispatch.c") == 0) names.push_back(n);
        }
        ::closedir(d);
    }
    std::string list;
    for (const std::string& n : names) {
        const std::string next = list.empty() ? n : list + ", " + n;
        // Stops before the list would pass 511 bytes, which leaves room for the rest of the
        // sentence in the caller's 1024-byte note. A folder that cannot be opened gives the same
        // text as one without matches.
        if (next.size() > 511) break;
        list = next;
    }
    return list.empty() ? "no *_dispatch.c at all" : list;
}

}  // namespace

// Returns null unless a recent successful Generate still left files missing. The text lives in a
// static buffer: the caller must not free it, and the next call that builds a note overwrites it.
const char* host_loop_breaker_note() {
    static char note[1024];
    const HostState& h = host();
    if (h.root.empty()) return nullptr;
    const std::string line = read_first_line(join(h.root, kStampName), 63);
    char* end = nullptr;
    const long long when = std::strtoll(line.c_str(), &end, 10);
    const long long now = (long long)std::time(nullptr);
    // Rejects an empty stamp, trailing characters, a zero or negative time, a time in the future
    // (the clock may have been set back) and one that is too old. An age of 21600 seconds still
    // counts, 21601 does not.
    if (line.empty() || *end || when <= 0 || when > now || now - when > kLoopWindowSeconds) return nullptr;
    // The same table slot and default supply --gen-marker in host_prepare_generate, so both places
    // must keep agreeing on the name.
    const std::string marker = table_slot(7, "generated/QRVX_628.40_dispatch.c");
    const bool game_missing = !is_regular(join(h.root, marker));
    // Either BIOS backend is enough, so this is true only when both files are absent.
    const bool bios_missing = !is_regular(join(h.root, "quorvane/generated/OpenBIOS_dispatch.c")) &&
                              !is_regular(join(h.root, "quorvane/generated/SCPH1001_dispatch.c"));
    if (!game_missing && !bios_missing) return nullptr;
    std::snprintf(note, sizeof note,
                  "A Generate completed here recently, yet the launcher still cannot find %s%s%s. generated/ "
                  "contains: %s. Running Generate again will very likely loop \xE2\x80\x94 please report this to "
                  "the port maintainer: the project's boot-EXE names disagree.",
                  game_missing ? marker.c_str() : "", game_missing && bios_missing ? " and " : "",
                  bios_missing ? "the BIOS backends under quorvane/generated/" : "",
                  dispatch_listing(join(h.root, "generated")).c_str());
    std::fprintf(stderr, "quorvane-codegen: %s\n", note);
    return note;
}

namespace {

// Creates and deletes a real file instead of reading permission bits, so a read-only mount is
// noticed too.
bool write_probe_ok(const std::string& root) {
    const std::string probe = join(root, ".quorvane_write_probe");
    FILE* f = std::fopen(probe.c_str(), "wb");
    if (!f) return false;
    std::fclose(f);
    std::remove(probe.c_str());
    return true;
}

// Records the staged disc set through the project's own script; a failure
// only leaves a note (Generate goes on with the boot disc).
void record_disc_set(VeskarLauncherCProgressFn progress, void* user) {
    const HostState& h = host();
    // A single disc needs no set. h.python must already be filled in, so this has to run after
    // ensure_python.
    if (h.staged_count <= 1 || h.python.empty()) return;
    const std::string script = join(parent_dir(h.cli_path), "tools/new_project_layout/update_disc_set.py");
    if (!is_regular(script)) return;
    std::vector<std::string> argv{h.python, script, "--game-toml", h.game_toml};
    size_t total = 0;
    for (int i = 0; i < h.staged_count; ++i) {
        // One empty slot abandons the whole recording, so that a set with a gap is never passed
        // on.
        if (h.staged_discs[i].empty()) return;
        argv.push_back(h.staged_discs[i]);
    }
    // Each argument is counted with one extra byte for its terminator or separator; a command line
    // of 4096 bytes or more is skipped without a note.
    for (const std::string& a : argv) total += a.size() + 1;
    if (total >= 4096) return;
    report(progress, user, "Recording the disc set\xE2\x80\xA6", 0.03f);
    if (run_quiet(argv) != 0)
        report(progress, user, "Could not record every disc \xE2\x80\x94 continuing with the boot disc.", 0.03f);
}

// The disc as Generate is given it: the cue sheet that owns a chosen track
// file (start-up and the launcher hand the data track's .bin around), so
// that the tool reads every track and game.toml records the whole disc.
std::string disc_for_generate(const char* disc) {
    const std::filesystem::path cue = QuorvaneV4::find_owning_cue(disc);
    // An empty cue path means that no sheet was found for the file, and the disc is passed on as
    // it was chosen.
    return cue.empty() ? std::string(disc) : cue.string();
}

// Looks for Python first and installs the toolchain only if none is found and the caller allows
// it. A failed install is given err directly, so no other text is set over it.
bool ensure_python(char* err, size_t err_size, bool may_install) {
    activate_toolchain_path();
    if (find_python()) return true;
    if (may_install) {
        if (!host_ensure_toolchain_with_progress(1, nullptr, err, err_size, nullptr, nullptr)) return false;
        // The earlier activation ran before the new pack was there, so the paths and exports must
        // be built again before the second search.
        activate_toolchain_path();
        if (find_python()) return true;
    }
    set_text(err, err_size, kNoPython);
    return false;
}

// The game.toml of the tree the rebuild builds, which its program reads at
// start-up. A tree that has none yet is given the project's, when that is a
// build tree's copy (its relative paths name files that every build tree
// holds): it carries the disc Generate recorded, and configuring keeps a
// game.toml it finds in place. A project's own game.toml is not copied, as
// its relative paths resolve against the project root.
std::string rebuild_game_toml() {
    // The build tree's path is returned in every case, even when nothing was copied; a failed copy
    // is logged and the rebuild goes on.
    const HostState& h = host();
    const std::string toml = build_game_toml(h.build_dir);
    if (exists_or_link(toml) || h.game_toml == join(h.root, table_slot(6, "game.toml"))) return toml;
    std::ifstream in;
    if (!psx_ifstream_open_regular(in, h.game_toml)) return toml;
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!mkdir_p(h.build_dir) ||
        psx_file_write_atomic(toml.c_str(), text.data(), text.size(), PSX_FILE_KEEP_EXISTING) != 0)
        std::fprintf(stderr, "quorvane-codegen: could not copy %s to %s: %s\n", h.game_toml.c_str(), toml.c_str(),
                     std::strerror(errno));
    return toml;
}

int run_rebuild(const char* disc, char* out, size_t out_size, char* err, size_t err_size,
                VeskarLauncherCProgressFn progress, void* user, bool pgo) {
    HostState& h = host();
    if (!h.ready || h.build_dir.empty()) {
        set_text(err, err_size, "CMake build environment is not available.");
        return 0;
    }
    // The PGO run needs a real disc image and generated sources, so both are checked before any
    // install or build starts. The ordinary rebuild accepts a missing disc.
    if (pgo) {
        if (sources_missing_under(h.root)) {
            set_text(err, err_size,
                     "Generated game C is missing \xE2\x80\x94 finish Generate & rebuild in the setup wizard first.");
            return 0;
        }
        if (!disc || !disc[0] || !is_regular(disc)) {
            set_text(err, err_size, "Select a playable disc image before optimizing FMV.");
            return 0;
        }
    }
    // The toolchain is required here even if Python exists elsewhere, so this does not go through
    // ensure_python. It comes before find_python because the pack may carry the interpreter.
    if (!host_ensure_toolchain_with_progress(1, nullptr, err, err_size, nullptr, nullptr)) return 0;
    activate_toolchain_path();
    if (!find_python()) {
        set_text(err, err_size, kNoPython);
        return 0;
    }
    report(progress, user, pgo ? "Starting FMV PGO optimize\xE2\x80\xA6" : "Starting rebuild (cmake)\xE2\x80\xA6", 0.05f);
    std::vector<std::string> argv{h.python,    h.cli_path,     "rebuild",   "--project-root", h.root,
                                  "--config",  rebuild_game_toml(), "--build-dir", h.build_dir, "--target",
                                  h.target,    "--exe-basename", h.exe_base};
    if (disc && disc[0]) argv.insert(argv.end(), {"--disc", disc});
    if (pgo)
        argv.insert(argv.end(), {"--force-pgo", "--pgo-video"});
    else
        argv.insert(argv.end(), {"--no-pgo", "--prune-after", "build-intermediates"});
    argv.push_back("--json-progress");
    if (!run_cli_posix(argv, progress, user, err, err_size, pgo ? "quorvane PGO optimize" : "quorvane rebuild"))
        return 0;
    // Exit status 0 does not prove that the program landed at the path the launcher will start, so
    // the file itself is checked.
    if (!is_regular(h.exe_path)) {
        set_text(err, err_size, "Build succeeded but binary missing: " + h.exe_path);
        return 0;
    }
    set_text(out, out_size, h.exe_path);
    report(progress, user, pgo ? "FMV optimize complete" : "Build complete", 1.0f);
    return 1;
}

}  // namespace

}  // namespace qvh

using namespace qvh;

// Cheap checks come first, then the possible toolchain install, then the tool run. On success out
// holds the disc actually used, which may be the owning cue sheet instead of the chosen track
// file.
extern "C" int host_prepare_generate(const char* chosen, char* out, size_t out_size, char* err, size_t err_size,
                                     VeskarLauncherCProgressFn progress, void* user) {
    HostState& h = host();
    if (!h.ready) {
        set_text(err, err_size, "Local codegen tools are not available.");
        return 0;
    }
    if (!chosen || !chosen[0]) {
        set_text(err, err_size, "No disc selected.");
        return 0;
    }
    const std::string disc_path = disc_for_generate(chosen);
    const char* disc = disc_path.c_str();
    if (!write_probe_ok(h.root)) {
        set_text(err, err_size,
                 "The install folder is not writable: " + h.root +
                     ". Move the game folder somewhere writable (e.g. your user folder) or fix its permissions, "
                     "then retry.");
        return 0;
    }
    if (!ensure_python(err, err_size, true)) return 0;
    report(progress, user, "Starting quorvane generate\xE2\x80\xA6", 0.02f);
    record_disc_set(progress, user);

    std::string bios;
    // A staged BIOS must exist: a missing one stops Generate rather than being swapped for
    // another. With none staged, a search is made unless the choice was explicit, and if bios
    // stays empty no --bios is passed.
    if (!h.staged_bios.empty()) {
        if (!absolutize_existing_file(&bios, h.staged_bios)) {
            set_text(err, err_size, "Staged BIOS not found: " + h.staged_bios);
            return 0;
        }
        h.staged_bios = bios;
    } else if (!h.bios_explicit && resolve_bios_arg(&bios)) {
        h.staged_bios = bios;
    }
    // A copy, so that the pointer passed on the next line stays valid even if h.staged_bios is
    // changed during the call.
    const std::string bios_choice = h.staged_bios;
    host_persist_setup(nullptr, disc, bios_choice.c_str());
    std::fprintf(stderr, "quorvane-codegen: generate disc=%s bios=%s\n", disc,
                 bios.empty() ? "(OpenBIOS)" : bios.c_str());

    std::vector<std::string> argv{h.python, h.cli_path, "generate", "--project-root", h.root,
                                  "--config", h.game_toml, "--disc", disc};
    if (!bios.empty()) argv.insert(argv.end(), {"--bios", bios});
    // The tool gets the marker's file name without its folder: "generated/QRVX_628.40_dispatch.c"
    // becomes "QRVX_628.40_dispatch.c".
    argv.insert(argv.end(), {"--gen-marker", base_name(table_slot(7, "generated/QRVX_628.40_dispatch.c")),
                             "--json-progress"});
    if (!run_cli_posix(argv, progress, user, err, err_size, "quorvane generate")) return 0;
    // Stamped only after success, so a failed run never sets off the loop note.
    host_record_generate_ok();
    set_text(out, out_size, disc);
    report(progress, user, "Generate complete", 1.0f);
    return 1;
}

// disc may be null or empty here; the tool is then run without --disc.
extern "C" int host_rebuild_game(const char* disc, char* out, size_t out_size, char* err, size_t err_size,
                                 VeskarLauncherCProgressFn progress, void* user) {
    return run_rebuild(disc, out, out_size, err, err_size, progress, user, false);
}

extern "C" int host_pgo_optimize(const char* disc, char* out, size_t out_size, char* err, size_t err_size,
                                 VeskarLauncherCProgressFn progress, void* user) {
    return run_rebuild(disc, out, out_size, err, err_size, progress, user, true);
}
