// The setup host's sidecars (bios.cfg and disc.cfg, the channel to the next
// run), the BIOS handed to Generate (the staged one, a sidecar's, or a
// retail image found near the project), and the restart into the rebuilt
// executable, with the disc and BIOS it was built for recorded in the
// settings.toml beside it as well.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "config/user_settings.h"
#include "launcher/codegen_host_cpp.h"
#include "launcher/codegen_host_testing_cpp.h"
#include "launcher/launcher_entry.h"
#include "launcher/launcher_files.h"
#include "runtime/core/file_read_cpp.h"
#include "runtime/core/hash.h"
#include "runtime/disc/disc_path.h"

namespace qvh {

namespace {

// CRC-32 of the supported retail BIOS dump (SCPH-1001, 512 KiB).
constexpr u32 kRetailBiosCrc32 = 0x37157331u;
constexpr u64 kRetailBiosSize = 524288;
constexpr size_t kDiscSetLimit = 8238;

u32 s_retail_crc = kRetailBiosCrc32;

std::string exe_dir_of_host() { return host().exe_path.empty() ? "" : parent_dir(host().exe_path); }

std::string build_exe_dir() {
    const HostState& h = host();
    return h.build_dir.empty() ? "" : parent_dir(join(h.build_dir, h.exe_base));
}

void write_in(const std::string& dir, const char* name, const std::string& value) {
    if (dir.empty() || !is_dir(dir)) return;
    lm_write_sidecar_in_dir(dir.c_str(), name, value.c_str());
}

// The four places a sidecar goes: the project root (when known), the
// working directory, beside the executable path and beside the build
// directory's executable.
void write_everywhere(const char* name, const std::string& value) {
    write_in(host().root, name, value);
    write_in(".", name, value);
    write_in(exe_dir_of_host(), name, value);
    write_in(build_exe_dir(), name, value);
}

void record_bios(const char* bios) {
    HostState& h = host();
    h.bios_explicit = true;
    std::string abs;
    h.staged_bios = bios[0] && absolutize_existing_file(&abs, bios) ? abs : "";
    write_everywhere("bios.cfg", h.staged_bios);
}

bool retail_image(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (u64)st.st_size != kRetailBiosSize) return false;
    std::ifstream in;
    std::vector<char> data(kRetailBiosSize);
    if (!psx_ifstream_open_regular(in, path) || !in.read(data.data(), (std::streamsize)data.size())) return false;
    return crc32_compute(data.data(), data.size()) == s_retail_crc;
}

bool discover_retail_bios(std::string* out) {
    static const char* const kSubdirs[] = {"bios", "", "system", "firmware", "quorvane/bios", "quorvane-v4/bios"};
    static const char* const kNames[] = {"SCPH1001.BIN",  "scph1001.bin",  "SCPH-1001.BIN",
                                         "scph-1001.bin", "SCPH1001.bin", "scph1001.BIN"};
    for (const std::string& base : {host().root, exe_dir_of_host()}) {
        if (base.empty()) continue;
        std::string dir = base;
        for (int level = 0; level <= 5; ++level) {
            for (const char* sub : kSubdirs) {
                const std::string d = sub[0] ? join(dir, sub) : dir;
                for (const char* name : kNames) {
                    const std::string candidate = join(d, name);
                    if (retail_image(candidate)) {
                        const std::string real = real_path(candidate);
                        *out = real.empty() ? candidate : real;
                        return true;
                    }
                }
            }
            const std::string parent = parent_dir(dir);
            if (parent == dir) break;
            dir = parent;
        }
    }
    return false;
}

// What the relaunch recorded for the BIOS.
enum class BiosRecord {
    Unchanged,  // nothing: the sidecars and settings keep what they say
    Chosen,     // a BIOS file, written to bios.cfg
    Cleared     // the user chose no BIOS file: bios.cfg deleted
};

std::string upper_stem(const std::string& path) {
    std::string s = std::filesystem::path(path).stem().string();
    for (char& c : s) c = (char)std::toupper((unsigned char)c);
    return s;
}

// For a game of several discs, [disc] selected is the relaunch disc's place
// in the game's list, found by file stem as start-up finds it; a disc the
// list does not hold leaves no selection, so that start-up goes by the path.
void select_listed_disc(QuorvaneV4::UserSettings& us) {
    const std::vector<std::string>& discs = host().discs;
    if (discs.size() < 2) return;
    us.has_disc_selected = false, us.disc_selected = 1;
    const std::string stem = upper_stem(us.disc_path.string());
    for (size_t i = 0; i < discs.size(); ++i)
        if (upper_stem(discs[i]) == stem) {
            us.has_disc_selected = true, us.disc_selected = (int32_t)(i + 1);
            return;
        }
}

// settings.toml's [disc] path and [bios] path beat disc.cfg and bios.cfg at
// start-up, so the one beside the relaunch target names what the program
// was rebuilt for (a path the last PLAY wrote would open the old disc).
// Every other setting stays; a file that cannot be read is left alone. A
// failure is reported, and the relaunch goes on with the sidecars.
void record_relaunch_settings(const std::string& dir, const char* disc, BiosRecord bios_record,
                              const std::string& bios) {
    const bool has_disc = disc && disc[0];
    if ((!has_disc && bios_record == BiosRecord::Unchanged) || dir.empty()) return;
    const std::filesystem::path file = std::filesystem::path(dir) / "settings.toml";
    QuorvaneV4::UserSettings us = QuorvaneV4::load_user_settings(file);
    if (us.syntax_error) {
        std::fprintf(stderr, "quorvane-codegen: the settings file %s %s; it stays as it is\n", file.c_str(),
                     us.unreadable ? "cannot be read" : "has a TOML syntax error");
        return;
    }
    if (has_disc) {
        us.has_disc_path = true, us.disc_path = QuorvaneV4::normalize_disc_path_for_launch(disc);
        select_listed_disc(us);
    }
    if (bios_record == BiosRecord::Chosen) us.has_bios_path = true, us.bios_path = bios;
    if (bios_record == BiosRecord::Cleared) us.has_bios_path = false, us.bios_path.clear();
    std::string error;
    if (!QuorvaneV4::save_user_settings(file, us, &error))
        std::fprintf(stderr, "quorvane-codegen: could not write the settings file %s\n", error.c_str());
}

// The relaunch's BIOS: the staged one when it still exists; none when the
// user chose no BIOS file (every bios.cfg the host knows of is deleted, so
// the rebuilt program starts with OpenBIOS); else the first line of bios.cfg
// in the working directory or the project root. A file so found is written
// to bios.cfg beside the target, in the working directory and in the root.
BiosRecord record_relaunch_bios(const std::string& target_dir, std::string* bios) {
    HostState& h = host();
    const bool staged = !h.staged_bios.empty() && absolutize_existing_file(bios, h.staged_bios);
    if (!staged && h.bios_explicit) {
        bios->clear();
        for (const std::string& dir : {target_dir, std::string("."), h.root, build_exe_dir()})
            write_in(dir, "bios.cfg", "");
        return BiosRecord::Cleared;
    }
    if (!staged) {
        std::string line = read_first_line("bios.cfg", kPathMax);
        if (line.empty() && !h.root.empty()) line = read_first_line(join(h.root, "bios.cfg"), kPathMax);
        if (line.empty() || !absolutize_existing_file(bios, line)) return bios->clear(), BiosRecord::Unchanged;
    }
    h.staged_bios = *bios;
    write_in(target_dir, "bios.cfg", *bios);
    write_in(".", "bios.cfg", *bios);
    write_in(h.root, "bios.cfg", *bios);
    return BiosRecord::Chosen;
}

}  // namespace

bool absolutize_existing_file(std::string* out, const std::string& path) {
    if (path.empty()) return false;
    std::vector<std::string> candidates{path};
    if (path[0] != '/') {
        if (!host().root.empty()) candidates.push_back(join(host().root, path));
        if (!exe_dir_of_host().empty()) candidates.push_back(join(exe_dir_of_host(), path));
    }
    for (const std::string& c : candidates) {
        if (!is_regular(c)) continue;
        const std::string real = real_path(c);
        *out = real.empty() ? c : real;
        return out->size() <= kPathMax;
    }
    return false;
}

int resolve_bios_arg(std::string* out) {
    HostState& h = host();
    out->clear();
    std::string abs;
    if (!h.staged_bios.empty() && absolutize_existing_file(&abs, h.staged_bios)) {
        h.staged_bios = abs;
        return *out = abs, 1;
    }
    bool any_sidecar = false;
    for (const std::string& dir : {h.root, exe_dir_of_host(), std::string(".")}) {
        if (dir.empty()) continue;
        const std::string file = join(dir, "bios.cfg");
        if (exists_or_link(file)) any_sidecar = true;
        const std::string line = read_first_line(file, kPathMax);
        if (!line.empty() && absolutize_existing_file(&abs, line)) return *out = abs, 1;
    }
    if (h.bios_explicit || any_sidecar) return 0;
    if (!discover_retail_bios(&abs)) return 0;
    h.staged_bios = abs;
    write_in(h.root, "bios.cfg", abs);
    write_in(".", "bios.cfg", abs);
    write_in(exe_dir_of_host(), "bios.cfg", abs);
    std::fprintf(stderr, "quorvane-codegen: setup adopted retail BIOS %s\n", abs.c_str());
    return *out = abs, 1;
}

}  // namespace qvh

using namespace qvh;

void codegen_host_set_retail_crc_for_test(u32 crc) { s_retail_crc = crc ? crc : kRetailBiosCrc32; }

extern "C" int host_persist_setup(void* user, const char* disc, const char* bios) {
    (void)user;
    if (bios) record_bios(bios);
    if (!disc || !disc[0]) return 0;
    write_in(host().root, "disc.cfg", disc);
    write_in(".", "disc.cfg", disc);
    write_in(exe_dir_of_host(), "disc.cfg", disc);
    write_in(build_exe_dir(), "disc.cfg", disc);
    return 0;
}

extern "C" int host_persist_setup_discs(void* user, const char* const* paths, i32 count, const char* bios) {
    (void)user;
    HostState& h = host();
    if (bios) record_bios(bios);
    const int n = count < 0 ? 0 : (count > kMaxDiscs ? kMaxDiscs : count);
    h.staged_discs.assign((size_t)n, "");
    h.staged_count = 0;
    std::string joined;
    for (int i = 0; i < n; ++i) {
        const char* p = paths && paths[i] ? paths[i] : "";
        h.staged_discs[i] = p;
        if (p[0]) h.staged_count = i + 1;
        if (i) joined += "\n";
        joined += p;
    }
    if (h.staged_count == 0 || joined.size() >= kDiscSetLimit) return 0;
    write_everywhere("disc.cfg", joined);
    return 0;
}

extern "C" void quorvane_codegen_host_relaunch_or_exit(const char* disc) {
    HostState& h = host();
    char exe[512];
    if (!veskar_launcher_relaunch_exe(exe, sizeof exe) || !exe[0]) {
        std::fputs("quorvane-codegen: relaunch requested but no path\n", stderr);
        std::exit(1);
    }
    const std::string target_dir = parent_dir(h.exe_path.empty() ? std::string(exe) : h.exe_path);
    if (disc && disc[0]) {
        write_in(target_dir, "disc.cfg", disc);
        write_in(".", "disc.cfg", disc);
        write_in(h.root, "disc.cfg", disc);
    }
    std::string bios;
    const BiosRecord recorded = record_relaunch_bios(target_dir, &bios);
    record_relaunch_settings(target_dir, disc, recorded, bios);
    if (!h.root.empty() && ::chdir(h.root.c_str()) != 0)
        std::fprintf(stderr, "quorvane-codegen: chdir(%s) failed: %s\n", h.root.c_str(), std::strerror(errno));
    std::fprintf(stderr, "quorvane-codegen: relaunching %s\n", exe);
    std::fflush(nullptr);
    char launcher_flag[] = "--launcher";
    char* argv[] = {exe, launcher_flag, nullptr};
    ::execv(exe, argv);
    std::perror("quorvane-codegen: execv failed");
    std::exit(1);
}
