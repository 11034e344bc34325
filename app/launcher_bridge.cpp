// The launcher's host callbacks. Each one reports through its record or
// error buffer and its return value; none prints or stops the program.
#include "app/launcher_bridge_cpp.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <thread>
#include <vector>

#include "app/bios_select_cpp.h"
#include "app/disc_validate_cpp.h"
#include "runtime/core/file_read_cpp.h"
#include "app/netplay_lobby.h"
#include "app/runtime_paths_cpp.h"
#include "launcher/launcher_job_children_cpp.h"
#include "runtime/core/hash.h"
#include "runtime/disc/cue_sheet.h"
#include "runtime/disc/disc_identity.h"
#include "runtime/exec/bios_backend.h"
#include "runtime/input/memcard.h"

extern char** environ;

const char* g_lnch_argv0 = nullptr;
std::string g_lnch_expected_serial;
uint32_t g_lnch_expected_crc = 0;
bool g_lnch_has_crc = false;
bool g_lnch_openbios_allowed = true;

namespace {

constexpr std::streamoff kBiosBytes = 524288;

template <size_t N>
void put(char (&dst)[N], const std::string& s) {
    std::snprintf(dst, N, "%s", s.c_str());
}

void put_n(char* dst, size_t size, const char* s) {
    if (dst && size) std::snprintf(dst, size, "%s", s);
}

// Fills the record for a named file (steps after the empty-path case).
void verify_bios_file(const char* path, VeskarLauncherCBiosVerify* out) {
    fs::path p = resolve_bios_path(path, g_lnch_argv0 ? g_lnch_argv0 : "");
    if (p.empty()) p = path;
    std::ifstream in;
    if (!psx_ifstream_open_regular(in, p, std::ios::binary | std::ios::ate)) return put(out->message, "BIOS file not found.");
    const std::streamoff size = in.tellg();
    if (size != kBiosBytes) {
        char buf[160];
        std::snprintf(buf, sizeof buf, "BIOS must be exactly 512 KiB (got %lld). Use SCPH1001.BIN.",
                      static_cast<long long>(size));
        return put(out->message, buf);
    }
    std::vector<char> data(kBiosBytes);
    in.seekg(0);
    if (!in.read(data.data(), kBiosBytes)) return put(out->message, "Failed to read BIOS file.");
    const uint32_t crc = crc32_compute(data.data(), data.size());
    if (crc == kValidatedBiosCrc32) {
        put(out->message, "SCPH1001.BIN (CRC OK).");
    } else {
        out->warn = 1;
        char buf[160];
        std::snprintf(buf, sizeof buf, "CRC32 %08X (validated dump is SCPH1001 CRC32 %08X).", crc,
                      kValidatedBiosCrc32);
        put(out->message, buf);
    }
    if (bios_backend_for_file(p, nullptr, nullptr)) {
        out->ok = 1;
    } else {
        out->needs_rebuild = 1;
        put(out->message, "This BIOS is not compiled into the current build. Generate & rebuild to switch (or use "
                          "OpenBIOS).");
    }
}

// For a cue sheet that names track files which are not there, a text that
// names them (the verdict alone cannot tell a missing file from a wrong
// disc); empty for anything else.
std::string missing_track_message(const char* path) {
    if (!QuorvaneV4::path_has_extension_ci(path, ".cue")) return "";
    const QuorvaneV4::CueSheet sheet = QuorvaneV4::parse_cue_sheet(path);
    size_t missing = 0;
    for (const QuorvaneV4::CueFileRef& f : sheet.files) missing += f.exists ? 0 : 1;
    if (missing == 0) return "";
    return std::string(missing == 1 ? "Track file not found: " : "Track files not found: ") +
           sheet.missing_files_text() + " (named by " + fs::path(path).filename().string() + ").";
}

int s_prepare_seconds = kPrepareDiscSeconds;

// How a child program ended.
struct ChildEnd {
    bool started = false;    // false: the program could not be run (errno_value says why)
    bool timed_out = false;  // stopped at the time limit, with its process group
    int status = 0;          // exit status, 128 + n for signal n
    int errno_value = 0;
};

// Runs argv (searched on PATH) with standard input from /dev/null, as a job
// child in a process group of its own (leaving the launcher stops it), and
// waits at most seconds for it; at the limit the whole group is killed.
ChildEnd run_bounded(const std::vector<std::string>& args, int seconds) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    ChildEnd end;
    pid_t pid = -1;
    end.errno_value = launcher_job_spawn(&pid, argv[0], &fa, argv.data(), environ, true);
    posix_spawn_file_actions_destroy(&fa);
    if (end.errno_value != 0) return end;
    end.started = true;
    int status = 0;
    if (launcher_job_wait_bounded(pid, &status, seconds, &end.timed_out) < 0) {
        end.status = 127;  // lost track of it
        return end;
    }
    end.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    return end;
}

bool is_regular_file(const char* path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

}  // namespace

extern "C" int zb_bios_verify(const char* path, VeskarLauncherCBiosVerify* out) {
    if (!out) return 0;
    std::memset(out, 0, sizeof *out);
    if (!path || !*path) {
        if (g_lnch_openbios_allowed && psx_bios_bundled()) {
            out->ok = 1;
            put(out->message, "Using bundled OpenBIOS.");
        } else {
            put(out->message, "PlayStation BIOS required (SCPH1001.BIN).");
        }
        return 1;
    }
    try {
        verify_bios_file(path, out);
    } catch (const std::exception& e) {
        std::memset(out, 0, sizeof *out);
        put(out->message, std::string("BIOS check failed: ") + e.what());
    } catch (...) {
        std::memset(out, 0, sizeof *out);
        put(out->message, "BIOS check failed.");
    }
    return 1;
}

extern "C" int zb_disc_verify(const char* path, VeskarLauncherCDiscVerify* out) {
    if (!path || !*path || !out) return 0;
    std::memset(out, 0, sizeof *out);
    const std::string serial = expected_serial_for_disc(path, g_lnch_expected_serial);
    const QuorvaneV4::DiscIdentity id =
        QuorvaneV4::identify_disc(path, serial, g_lnch_expected_crc, g_lnch_has_crc, g_lnch_has_crc, nullptr);
    put(out->serial, id.boot_serial.empty() ? serial : id.boot_serial);
    put(out->region, id.region);
    out->recognised = id.iso_header_found ? 1 : 0;
    out->netplay_ok = 1;
    put(out->message, missing_track_message(path));
    // Session start works the fingerprint out again for the new choice.
    psx_lobby_set_disc_fp("");
    if (!id.opened || !id.iso_header_found || (id.serial_check_requested && !id.serial_ok))
        out->verdict = 3;
    else if (id.crc_check_requested && id.crc_computed && !id.crc_ok)
        out->verdict = 2;
    else
        out->verdict = 1;
    return 1;
}

extern "C" int zb_memcard_inspect(const char* path, VeskarLauncherCMemcard* out) {
    if (!path || !*path || !out) return 0;
    MemcardSummary s{};
    if (memcard_summary_path(path, &s) != 0) return 0;
    out->valid = s.valid;
    out->used_blocks = s.used_blocks;
    static_assert(sizeof out->block_used == sizeof s.block_used, "15 save blocks");
    std::memcpy(out->block_used, s.block_used, sizeof out->block_used);
    return 1;
}

extern "C" int zb_prepare_disc(const char* source, char* out, size_t out_size, char* error, size_t error_size) {
    if (!source || !*source || !out || !out_size) return 0;
    out[0] = '\0';
    if (error && error_size) error[0] = '\0';
    if (!error) error_size = 0;
    if (!is_regular_file(source)) {
        put_n(error, error_size, "Source dump not found.");
        return 0;
    }
    const fs::path base = find_upward(exe_dir_from_argv(g_lnch_argv0), kPrepareDiscScript);
    if (base.empty()) {
        put_n(error, error_size, "tools/prepare_disc.py not found near the executable.");
        return 0;
    }
    const fs::path script = base / kPrepareDiscScript;
    const fs::path out_dir = base / kPreparedDiscDir;
    std::error_code ec;
    fs::create_directories(out_dir, ec);
    // An argument vector, never a shell command: the paths reach the script
    // as they are, whatever characters they hold; one that starts with "-"
    // is given as ./path, so that it cannot be taken for an option. The
    // second interpreter is tried only when the first is not there.
    const std::string dump = source[0] == '-' ? std::string("./") + source : std::string(source);
    ChildEnd end;
    for (const char* python : {"python3", "python"}) {
        end = run_bounded({python, script.string(), dump, "--out-dir", out_dir.string()}, s_prepare_seconds);
        if (end.started || end.errno_value != ENOENT) break;
    }
    char buf[200];
    if (!end.started) {
        std::snprintf(buf, sizeof buf, "prepare_disc.py could not be run: no python3 or python (%s).",
                      std::strerror(end.errno_value));
        put_n(error, error_size, buf);
        return 0;
    }
    if (end.timed_out) {
        std::snprintf(buf, sizeof buf, "prepare_disc.py did not finish in time (%d s) and was stopped.",
                      s_prepare_seconds);
        put_n(error, error_size, buf);
        return 0;
    }
    if (end.status != 0) {
        std::snprintf(buf, sizeof buf, "prepare_disc.py failed (exit %d). Check the dump is 2448 bytes/sector.",
                      end.status);
        put_n(error, error_size, buf);
        return 0;
    }
    const fs::path cue = out_dir / (std::string(kPreparedDiscStem) + ".cue");
    const fs::path bin = out_dir / (std::string(kPreparedDiscStem) + ".bin");
    fs::path found;
    if (path_exists(cue)) found = cue;
    else if (path_exists(bin)) found = bin;
    if (found.empty()) {
        put_n(error, error_size, "prepare_disc finished but no .cue/.bin was written.");
        return 0;
    }
    put_n(out, out_size, normalize_disc_path_for_launch(found).c_str());
    return 1;
}

int zb_prepare_disc_set_time_limit(int seconds) {
    const int old = s_prepare_seconds;
    s_prepare_seconds = seconds;
    return old;
}

namespace QuorvaneV4 {

std::string normalize_launcher_device(const std::string& text) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
    size_t b = 0, e = text.size();
    while (b < e && blank(text[b])) ++b;
    while (e > b && blank(text[e - 1])) --e;
    std::string s = text.substr(b, e - b);
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace QuorvaneV4
