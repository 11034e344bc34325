// Portable toolchain packs (cmake, clang, ld.lld and an optional Python):
// finding an installed pack, checking that it really compiles and links,
// exporting it to the child programs, the project's pointer to it, repairing
// broken packs and "latest" entries, and moving a pack from the legacy
// location.
//
// Only the host's own cache entries are ever renamed or removed: a pack
// directory inside a cache base (checked on the resolved path) or a "latest"
// link there. A directory named by an environment variable or by the tool's
// result line is used as it is and never touched.
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "launcher/codegen_host_cpp.h"
#include "runtime/core/env_switch.h"
#include "runtime/core/file_read_cpp.h"

namespace fs = std::filesystem;

namespace qvh {

namespace {

constexpr char kCacheSuffix[] = "toolchains/cmake-clang-v1";
// Used when the environment names no minimum version.
constexpr char kDefaultMinVersion[] = "1.0.14";
constexpr char kBrokenPackNote[] =
    "Portable toolchain is installed but cannot compile/link (path or library error). Redownload the latest pack.";
constexpr char kHealedNote[] =
    "Removed a broken portable toolchain cache (compiler/linker failed a smoke test). Download the latest pack to "
    "continue.";

// Where step 1 of the resolution came from: the tool's result line, or the
// activation of a pack this host installed.
bool s_cli_bin_from_result = false;

// This one file decides throughout whether a directory counts as a pack root.
bool has_cmake(const std::string& dir) { return is_regular(join(dir, "bin/cmake")); }

// lstat looks at the link itself, so a link whose target is gone still counts.
bool is_symlink(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Skips empty, overlong and repeated paths. A repeat keeps its first place, which matters because
// the order of the list is the order of the search. Paths are compared as text and need not exist.
void add_base(std::vector<std::string>* bases, const std::string& value, const char* suffix) {
    if (value.empty()) return;
    const std::string b = suffix ? join(value, suffix) : value;
    if (b.size() > kBinMax) return;
    for (const std::string& e : *bases)
        if (e == b) return;
    bases->push_back(b);
}

// Both sides are resolved, so a base reached through a link is still recognised. A base that does
// not exist resolves to an empty string and cannot match.
bool is_cache_base(const std::string& dir) {
    const std::string real = real_path(dir);
    if (real.empty()) return false;
    for (const std::string& b : collect_toolchain_cache_bases())
        if (real_path(b) == real) return true;
    return false;
}

// A directory whose resolved path is a direct child of a cache base.
bool in_cache(const std::string& path) {
    // Because the path is resolved first, a "latest" link that leads to /opt/pack is judged by
    // /opt, and so is not treated as a cache entry.
    const std::string real = real_path(path);
    return !real.empty() && is_cache_base(parent_dir(real));
}

}  // namespace

// Highest priority first: the explicit cache directory as given, then the data homes with the
// suffix added. HOME=/home/u yields /home/u/.local/share/brinmoor/toolchains/cmake-clang-v1,
// followed by its quorvane counterpart.
std::vector<std::string> collect_toolchain_cache_bases() {
    std::vector<std::string> bases;
    add_base(&bases, env_get(ENV_BRINMOOR_TOOLCHAIN_CACHE), nullptr);
    const std::string data = env_get(ENV_BRINMOOR_DATA_HOME);
    if (!data.empty()) add_base(&bases, data, kCacheSuffix);
    const std::string xdg = env_get("XDG_DATA_HOME");
    if (!xdg.empty()) {
        add_base(&bases, join(xdg, "brinmoor"), kCacheSuffix);
        add_base(&bases, join(xdg, "quorvane"), kCacheSuffix);
    }
    const std::string home = env_get("HOME");
    if (!home.empty()) {
        add_base(&bases, join(home, ".local/share/brinmoor"), kCacheSuffix);
        add_base(&bases, join(home, ".local/share/quorvane"), kCacheSuffix);
    }
    return bases;
}

// Takes the first base with "brinmoor" anywhere in its path, otherwise the first base of all, or
// an empty string when there is none. The migration uses it as its destination.
std::string shared_toolchain_cache() {
    const std::vector<std::string> bases = collect_toolchain_cache_bases();
    for (const std::string& b : bases)
        if (b.find("brinmoor") != std::string::npos) return b;
    return bases.empty() ? "" : bases[0];
}

// Accepts a pack root or a directory that holds packs one level down, and returns the bin
// directory or an empty string. Among several packs the first one readdir delivers wins, so the
// choice follows no version order.
std::string resolve_toolchain_bin_under(const std::string& dir) {
    if (!is_dir(dir)) return "";
    if (has_cmake(dir)) return join(dir, "bin");
    std::string found;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            // Hidden entries are staging areas; a pack renamed aside as
            // broken is never picked up again.
            const std::string name = e->d_name;
            if (name[0] == '.' || (name.size() > 7 && name.compare(name.size() - 7, 7, ".broken") == 0)) continue;
            const std::string child = join(dir, e->d_name);
            if (is_dir(child) && has_cmake(child)) {
                found = join(child, "bin");
                break;
            }
        }
        ::closedir(d);
    }
    return found.size() <= kBinMax ? found : "";
}

// Gives the pack's root instead of its bin: if /c/latest holds pack-1/bin/cmake, the result is
// /c/latest/pack-1. Links are not resolved. Many callers use an empty result as the test for "no
// pack here".
std::string unwrap_toolchain_pack_root(const std::string& dir) {
    if (has_cmake(dir)) return dir;
    const std::string bin = resolve_toolchain_bin_under(dir);
    if (bin.empty()) return "";
    const std::string root = parent_dir(bin);
    return has_cmake(root) ? root : "";
}

std::string project_pointer_file() {
    return host().root.empty() ? "" : join(host().root, "toolchain/.quorvane-bin");
}

// The first source that yields a usable directory wins. Every successful return also sets
// bin_origin, which repair_broken_pack later uses to decide whether the pack may be touched, so a
// new source must set it too.
std::string resolve_toolchain_bin() {
    HostState& h = host();
    h.bin_origin = BinOrigin::None;
    // The remembered directory is checked again on each call; if it has since disappeared, the
    // search simply moves on to the other sources.
    if (!h.cli_toolchain_bin.empty() && is_dir(h.cli_toolchain_bin) && is_regular(join(h.cli_toolchain_bin, "cmake"))) {
        h.bin_origin = s_cli_bin_from_result ? BinOrigin::CliResult : BinOrigin::Cache;
        return h.cli_toolchain_bin;
    }
    // The user's setting, not our own exports: the program's two switches,
    // then the names other toolchain users set.
    const char* const given[] = {psx_env_text(ENV_BRINMOOR_TOOLCHAIN_DIR), psx_env_text(ENV_QUORVANE_TOOLCHAIN_DIR),
                                 std::getenv("TOOLCHAIN_DIR"), std::getenv("ZEV_TOOLCHAIN_DIR")};
    // A setting that leads to no pack is passed over and the next one is tried.
    for (const char* v : given) {
        if (!v || !*v) continue;
        const std::string bin = resolve_toolchain_bin_under(v);
        if (!bin.empty()) return h.bin_origin = BinOrigin::Environment, bin;
    }
    const std::string pointer = project_pointer_file();
    if (!pointer.empty()) {
        // The pointer names the bin directory itself, not the pack root. A stale one is ignored in
        // favour of a pack under the project's toolchain folder.
        const std::string line = read_first_line(pointer, kBinMax);
        if (!line.empty() && is_regular(join(line, "cmake"))) return h.bin_origin = BinOrigin::PointerFile, line;
        const std::string bin = resolve_toolchain_bin_under(join(h.root, "toolchain"));
        if (!bin.empty()) return h.bin_origin = BinOrigin::ProjectToolchain, bin;
    }
    // Within each base "latest" goes before "offline", and scanning the base for any other pack
    // comes last.
    for (const std::string& base : collect_toolchain_cache_bases()) {
        for (const std::string& dir : {join(base, "latest"), join(base, "offline"), base}) {
            const std::string bin = resolve_toolchain_bin_under(dir);
            if (!bin.empty()) return h.bin_origin = BinOrigin::Cache, bin;
        }
    }
    return "";
}

namespace {

std::string python_interpreter(const std::string& pack_root) {
    for (const char* rel : {"python/bin/python3", "python/bin/python"}) {
        const std::string p = join(pack_root, rel);
        if (is_regular(p)) return p;
    }
    return "";
}

// old with entry in front, unless it already holds it. var is a search list
// the toolchain reads (CMAKE_PREFIX_PATH, ...), not one of our switches.
std::string prepend_list(const std::string& entry, const char* var) {
    const char* old = std::getenv(var);
    if (!old || !*old) return entry;
    if (std::strstr(old, entry.c_str())) return old;
    return entry + ":" + old;
}

}  // namespace

// Publishes the resolved pack to child programs through child_env; this process's own environment
// stays unchanged. When no pack is found, toolchain_bin becomes empty and the exports are left as
// they are.
void activate_toolchain_path() {
    HostState& h = host();
    h.toolchain_bin = resolve_toolchain_bin();
    if (h.toolchain_bin.empty()) return;
    const std::string root = parent_dir(h.toolchain_bin);
    const std::string python = python_interpreter(root);
    // Built from the process's own PATH every time, so the exports never
    // pile up.
    std::string path = h.toolchain_bin;
    // Python goes in front of the pack's bin: for a pack at /p the result is /p/python/bin:/p/bin,
    // followed by the old PATH.
    if (!python.empty()) path = parent_dir(python) + ":" + path;
    if (const char* old = std::getenv("PATH"))  // the host's search path, not a switch
        path += std::string(":") + old;
    auto& env = h.child_env;
    env["PATH"] = path;
    if (!python.empty()) env["BRINMOOR_PYTHON"] = python;
    env["BRINMOOR_TOOLCHAIN_DIR"] = root;
    env["ZLIB_ROOT"] = root;
    env["CMAKE_PREFIX_PATH"] = prepend_list(root, "CMAKE_PREFIX_PATH");
    const std::string lib = join(root, "lib");
    if (is_dir(lib)) env["LD_LIBRARY_PATH"] = prepend_list(lib, "LD_LIBRARY_PATH");
}

// A CMAKE setting wins, then the pack, then the search path. The last case stores the bare name
// "cmake", and host_portable_cmake_ready relies on its missing slash to tell it from a file path.
std::string find_cmake() {
    HostState& h = host();
    const std::string from_env = env_get("CMAKE");
    if (is_regular(from_env)) return h.cmake = from_env;
    const std::string bin = h.toolchain_bin.empty() ? resolve_toolchain_bin() : h.toolchain_bin;
    if (!bin.empty() && is_regular(join(bin, "cmake"))) return h.cmake = join(bin, "cmake");
    if (!find_program("cmake").empty()) return h.cmake = "cmake";
    return h.cmake = "";
}

// Goes from cheap to costly: the files exist, the programs start, then a small program compiles
// and links. The probe is never run. Each full check starts several processes.
bool toolchain_bin_is_healthy(const std::string& bin) {
    const std::string cmake = join(bin, "cmake"), clang = join(bin, "clang");
    if (!is_regular(cmake) || !is_regular(clang) || !is_regular(join(bin, "ld.lld"))) return false;
    if (run_quiet({cmake, "--version"}) != 0 || run_quiet({clang, "--version"}) != 0) return false;
    // A program compiled and linked with the pack's own linker.
    const char* tmp = std::getenv("TMPDIR");  // the host's temporary folder, not a switch
    // mkdtemp writes the unique name over the X characters in tmpl, so the paths below must be
    // built after the call.
    std::string tmpl = join(tmp && *tmp ? tmp : "/tmp", "quorvane-tc-probe-XXXXXX");
    if (!::mkdtemp(tmpl.data())) return false;
    const std::string src = join(tmpl, "probe.c"), out = join(tmpl, "probe");
    bool ok = false;
    if (std::FILE* f = std::fopen(src.c_str(), "w")) {
        std::fputs("int main(void){return 0;}\n", f);
        // Closing flushes the buffer, so a full disk shows up here and not as a compiler failure.
        ok = std::fclose(f) == 0;
    }
    // The pack's bin goes in front of PATH so that a linker installed elsewhere is not found there
    // before the pack's own.
    if (ok) ok = run_quiet({clang, "-fuse-ld=lld", src, "-o", out}, {{"PATH", bin + ":" + env_get("PATH")}}) == 0;
    std::error_code ec;
    // Cleanup errors are ignored; a leftover folder says nothing about the pack.
    fs::remove_all(tmpl, ec);
    return ok;
}

// Returns an empty string when the file is missing, is not a JSON object or has no string version.
// host_portable_cmake_ready counts that as too old whenever a minimum applies.
std::string read_pack_version(const std::string& pack_root) {
    std::ifstream in;
    if (!psx_ifstream_open_regular(in, join(pack_root, "brinmoor-toolchain.json"))) return "";
    const nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
    if (!doc.is_object()) return "";
    const auto it = doc.find("version");
    if (it == doc.end() || !it->is_string()) return "";
    std::string v = it->get<std::string>();
    if (v.size() > 63) v.resize(63);
    return v;
}

// Compares number by number, not as text: 1.0.9 is older than 1.0.14 because 9 < 14. A leading v
// before a digit is ignored, so v1.0.14 and 1.0.14 are equal.
bool version_older(const std::string& installed, const std::string& other) {
    auto skip_v = [](const char* s) {
        return ((s[0] == 'v' || s[0] == 'V') && s[1] >= '0' && s[1] <= '9') ? s + 1 : s;
    };
    const char* a = skip_v(installed.c_str());
    const char* b = skip_v(other.c_str());
    // Reads one run of digits and the dot behind it, moving s forward. have turns false at the end
    // or at any other character, so the suffix of 1.0.14-rc1 is not compared.
    auto number = [](const char*& s, bool* have) {
        unsigned long long n = 0;
        *have = *s >= '0' && *s <= '9';
        while (*s >= '0' && *s <= '9') n = n * 10 + (unsigned)(*s++ - '0');
        if (*have && *s == '.') ++s;
        return n;
    };
    for (;;) {
        bool ha = false, hb = false;
        const unsigned long long na = number(a, &ha), nb = number(b, &hb);
        // The side that runs out of numbers first is the older one: 1.0 is older than 1.0.14. If
        // both end together they are equal, and the answer is false.
        if (!ha || !hb) return !ha && hb;
        if (na != nb) return na < nb;
    }
}

// Returns false when the check is switched off by "0", "off" or "none"; minimum is then left unset
// and must not be read.
bool min_version_applies(std::string* minimum) {
    const char* v = psx_env_text(ENV_BRINMOOR_TOOLCHAIN_MIN_VERSION);
    if (!v || !*v) return *minimum = kDefaultMinVersion, true;
    if (std::strcmp(v, "0") == 0 || strcasecmp(v, "off") == 0 || strcasecmp(v, "none") == 0) return false;
    return *minimum = v, true;
}

bool host_portable_cmake_ready() {
    HostState& h = host();
    const std::string cmake = find_cmake();
    // A bare "cmake" from the search path does not count as a portable one; a real file path is
    // required.
    if (cmake.find('/') == std::string::npos || !is_regular(cmake)) return false;
    if (run_quiet({cmake, "--version"}) != 0) return false;
    const std::string bin = h.toolchain_bin.empty() ? resolve_toolchain_bin() : h.toolchain_bin;
    if (bin.empty()) return false;
    std::string minimum;
    if (min_version_applies(&minimum)) {
        const std::string version = read_pack_version(parent_dir(bin));
        if (version.empty() || version_older(version, minimum)) return false;
    }
    // The compile and link probe is left to the end because it costs the most.
    return toolchain_bin_is_healthy(bin);
}

// Drops the remembered paths so that the next resolution starts from the environment, the pointer
// and the caches. child_env keeps its entries until they are overwritten.
void forget_toolchain() {
    HostState& h = host();
    h.toolchain_bin.clear();
    h.cli_toolchain_bin.clear();
    h.cmake.clear();
    s_cli_bin_from_result = false;
}

bool remove_cache_entry(const std::string& path) {
    std::error_code ec;
    if (is_symlink(path)) {
        // A link is judged by the folder it lies in, since its resolved path would describe the
        // target. Removing it leaves the target in place.
        if (!is_cache_base(parent_dir(path))) return false;
        return fs::remove(path, ec);
    }
    // A real directory must both lie in a cache and contain a pack before it is deleted.
    if (!is_dir(path) || !in_cache(path) || unwrap_toolchain_pack_root(path).empty()) return false;
    return fs::remove_all(real_path(path), ec) > 0;
}

void heal_broken_toolchain_pointers() {
    bool removed = false;
    for (const std::string& base : collect_toolchain_cache_bases()) {
        const std::string latest = join(base, "latest");
        // A "latest" link with a missing target passes this test, finds no pack below and is
        // removed as well.
        if (!exists_or_link(latest)) continue;
        const std::string root = unwrap_toolchain_pack_root(latest);
        if (!root.empty() && toolchain_bin_is_healthy(join(root, "bin"))) continue;
        if (remove_cache_entry(latest)) removed = true;
    }
    if (!removed) return;
    // The pointer and the remembered paths may still name the removed pack, so both are dropped
    // and the next resolution starts afresh.
    const std::string pointer = project_pointer_file();
    if (!pointer.empty()) std::remove(pointer.c_str());
    forget_toolchain();
    host().repair_note = kHealedNote;
}

// Makes a legacy pack available as "latest" in the shared cache, by a link if possible and
// otherwise by a copy. The legacy directory itself stays where it is, and an existing pack at the
// target is left alone.
void migrate_legacy_quorvane_toolchain() {
    const std::string xdg = env_get("XDG_DATA_HOME"), home = env_get("HOME");
    std::string legacy;
    if (!xdg.empty())
        legacy = join(xdg, "quorvane/toolchains/cmake-clang-v1/latest");
    else if (!home.empty())
        legacy = join(home, ".local/share/quorvane/toolchains/cmake-clang-v1/latest");
    const std::string cache = shared_toolchain_cache();
    if (legacy.empty() || cache.empty() || unwrap_toolchain_pack_root(legacy).empty()) return;
    const std::string target = join(cache, "latest");
    if (!unwrap_toolchain_pack_root(target).empty()) return;
    if (real_path(legacy) == real_path(target)) return;
    mkdir_p(cache);
    std::error_code ec;
    // A link without a usable pack behind it has to go first, because creating the new link fails
    // if the name is taken.
    if (is_symlink(target)) fs::remove(target, ec);
    fs::create_directory_symlink(legacy, target, ec);
    if (!unwrap_toolchain_pack_root(target).empty()) return;
    // A link that did not work must be removed before copying, or the copy would go through it.
    if (is_symlink(target)) fs::remove(target, ec);
    fs::copy(legacy, target, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
}

void write_project_toolchain_stamp(const std::string& bin) {
    if (host().root.empty() || bin.empty()) return;
    mkdir_p(join(host().root, "toolchain"));
    write_line_atomic(project_pointer_file(), bin);
}

// Makes the given pack the first choice of resolve_toolchain_bin, ahead of environment settings,
// and writes the project pointer. A false result can also mean that the pack failed its checks;
// the pointer and exports are then already written.
bool activate_installed_pack_root(const std::string& dir) {
    const std::string root = unwrap_toolchain_pack_root(dir);
    if (root.empty()) return false;
    HostState& h = host();
    h.cli_toolchain_bin = join(root, "bin");
    // This marks the pack as a cache entry, not the tool's choice, so a later repair may touch it.
    s_cli_bin_from_result = false;
    h.child_env["BRINMOOR_TOOLCHAIN_DIR"] = root;
    h.child_env["QUORVANE_TOOLCHAIN_DIR"] = root;
    write_project_toolchain_stamp(h.cli_toolchain_bin);
    activate_toolchain_path();
    const std::string cmake = find_cmake();
    return is_regular(cmake) && run_quiet({cmake, "--version"}) == 0 && toolchain_bin_is_healthy(h.cli_toolchain_bin);
}

void note_cli_result_bin() { s_cli_bin_from_result = true; }

namespace {

// A pack that failed its smoke test: a "latest" entry goes, a versioned pack
// is renamed aside; only the host's own cache entries are touched.
void repair_broken_pack(const std::string& bin, BinOrigin origin) {
    // Taken before anything else because bin may refer to h.toolchain_bin, as it does in
    // host_toolchain_is_ready, and forget_toolchain clears that string.
    const std::string root = parent_dir(bin);
    const bool touchable = origin != BinOrigin::CliResult && origin != BinOrigin::Environment;
    if (touchable) {
        if (base_name(root) == "latest") {
            remove_cache_entry(root);
        } else if (in_cache(root) && !unwrap_toolchain_pack_root(root).empty()) {
            const std::string real = real_path(root), broken = real + ".broken";
            std::error_code ec;
            // An earlier .broken directory would block the rename, so it is removed first.
            // /c/pack-1 then becomes /c/pack-1.broken, a name that resolve_toolchain_bin_under
            // skips.
            fs::remove_all(broken, ec);
            fs::rename(real, broken, ec);
            if (ec) fs::remove_all(real, ec);
        }
    }
    // This happens even for a pack that was not touched, so that the pointer cannot lead the next
    // attempt back to it.
    const std::string pointer = project_pointer_file();
    if (!pointer.empty()) std::remove(pointer.c_str());
    forget_toolchain();
    // A note already left by heal_broken_toolchain_pointers is kept.
    if (host().repair_note.empty()) host().repair_note = kBrokenPackNote;
}

}  // namespace

}  // namespace qvh

using namespace qvh;

// Migration and healing run before the first resolution. Each attempt then resolves again after a
// repair, so another pack can take over from a broken one; after three attempts the answer is 0.
extern "C" int host_toolchain_is_ready(void) {
    HostState& h = host();
    if (h.root.empty()) return 0;
    h.repair_note.clear();
    migrate_legacy_quorvane_toolchain();
    heal_broken_toolchain_pointers();
    for (int attempt = 0; attempt < 3; ++attempt) {
        activate_toolchain_path();
        if (host_portable_cmake_ready()) return 1;
        if (h.toolchain_bin.empty()) return 0;
        // A pack that works but is not ready, for instance because it is too old, is not repaired
        // or renamed.
        if (toolchain_bin_is_healthy(h.toolchain_bin)) continue;
        repair_broken_pack(h.toolchain_bin, h.bin_origin);
    }
    return 0;
}

// The pointer refers to the host's own string and is good until that string changes;
// host_toolchain_is_ready clears it at the start of a check.
extern "C" const char* host_toolchain_repair_note(void) {
    return host().repair_note.empty() ? nullptr : host().repair_note.c_str();
}
