// Installing a portable toolchain pack: from a zip the user picked or by
// downloading the latest release, into the shared cache under its version
// tag, with "latest" pointing at it and older installs pruned; and the
// latest-release query behind the update notice.
//
// A pack is checked before it replaces anything: it is extracted into the
// cache's staging directory, its entries must stay inside it, its compiler
// must pass the smoke test there, and only then does it take its version's
// place; the pack it replaces is kept aside until the new one is in.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "launcher/codegen_host_cpp.h"
#include "runtime/core/file_read_cpp.h"
#include "runtime/core/hash.h"

namespace fs = std::filesystem;

namespace qvh {

namespace {

// Serves both as the last part of the download address and as the file name in the temporary
// directory, so the two stay in step.
constexpr char kAsset[] = "cmake-clang-v1-linux-x64.zip";
// The leading dot matters: prune_older skips hidden entries and sanitize_pack_tag turns a leading
// dot into an underscore, so no version tag can collide with this directory or the one for the
// replaced pack.
constexpr char kStaging[] = ".staging-host";
constexpr char kPrevious[] = ".previous-host";
constexpr char kDefaultWeb[] = "https://github.com";
constexpr char kDefaultApi[] = "https://api.github.com";
constexpr char kDefaultRepo[] = "brinmoor/toolchains";
// What an archive may hold before it is extracted at all.
constexpr unsigned long long kArchiveMaxBytes = 4ull << 30;
// Exactly this many entries still passes; 200001 is refused. The byte limit above works the same
// way: 4 shifted left by 30 is 4294967296, and only a larger total is refused.
constexpr size_t kArchiveMaxEntries = 200000;
// Time limits of a download: to reach the server, and for the whole of it.
constexpr char kConnectSeconds[] = "30";
// 1800 seconds is 30 minutes. It goes to curl as text, hence a string and not a number.
constexpr char kDownloadSeconds[] = "1800";
// Reported from two places in the zip install: when the staged compiler fails its check, before
// the cache's packs are touched, and when the installed pack cannot be activated.
constexpr char kNotRunning[] =
    "Extracted toolchain but cmake.exe is missing or will not run (bin\\cmake.exe --version failed).";

// An empty value counts as not set, so a switch cannot be used to blank out a default.
std::string setting(PsxEnvSwitch var, const char* def) {
    const std::string v = env_get(var);
    return v.empty() ? def : v;
}

// Callers append "/" and a path, so trailing slashes would double up: "host//" becomes "host". A
// string of slashes only becomes empty.
std::string trim_slash(std::string s) {
    while (!s.empty() && s.back() == '/') s.pop_back();
    return s;
}

std::string web_endpoint() { return trim_slash(setting(ENV_BRINMOOR_RELEASES_WEB, kDefaultWeb)); }
std::string api_endpoint() { return trim_slash(setting(ENV_BRINMOOR_RELEASES_API, kDefaultApi)); }
std::string repository() { return setting(ENV_BRINMOOR_TOOLCHAIN_REPO, kDefaultRepo); }

// Uses lstat, which looks at the link itself, so a link whose target is gone is still recognised
// as a link.
bool is_symlink(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::string private_temp_dir() {
    const char* tmp = std::getenv("TMPDIR");  // the host's temporary folder, not a switch
    // mkdtemp replaces the six X's in place, which is why the string's own buffer is passed;
    // afterwards tmpl holds the real name. The directory is created for the current user only, and
    // the caller has to remove it.
    std::string tmpl = join(tmp && *tmp ? tmp : "/tmp", "quorvane-tc-XXXXXX");
    return ::mkdtemp(tmpl.data()) ? tmpl : "";
}

// Errors are dropped, and a missing path is not an error, so this can be called before a directory
// is created as well as for cleanup. A symbolic link is removed itself; its target is not
// followed.
void remove_tree(const std::string& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
}

// The scheme curl may use for url (and for its redirects).
std::string curl_protocols(const std::string& url) {
    // The "=" tells curl to allow just the listed schemes instead of adding them to its defaults.
    // An https address therefore cannot be redirected down to plain http, while an http one may
    // move up to https.
    if (url.rfind("https://", 0) == 0) return "=https";
    if (url.rfind("file://", 0) == 0) return "=file";
    return "=http,https";
}

// Looks for a leading slash of either kind, or a part that is exactly "..". Thus "a/../b" and
// "a\\..\\b" are caught, while "a..b" passes because its only part is four characters long.
bool name_leaves_dir(const std::string& name) {
    if (name.empty()) return false;
    if (name[0] == '/' || name[0] == '\\') return true;
    size_t start = 0;
    // The bound is inclusive so that a name ending in a separator gets one last, empty part; after
    // the final part, end is the size and start moves past it, which ends the loop.
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos) end = name.size();
        if (name.compare(start, end - start, "..") == 0 && end - start == 2) return true;
        start = end + 1;
    }
    return false;
}

// What an archive holds: its entry names (at most one more than the limit
// is kept) and their number, and the bytes its entries take when extracted.
struct ArchiveListing {
    std::vector<std::string> names;
    size_t entries = 0;
    unsigned long long bytes = 0;
};

// The number that ends just before text in line (0 when there is none).
unsigned long long number_before(const std::string& line, const char* text) {
    // Walks backwards from the text over spaces, then over digits. In "2 files, 9800 bytes
    // uncompressed" it stops before the 9 and reads 9800; the leading 2 is never looked at.
    size_t end = line.find(text);
    if (end == std::string::npos) return 0;
    while (end > 0 && line[end - 1] == ' ') --end;
    size_t start = end;
    while (start > 0 && std::isdigit((unsigned char)line[start - 1])) --start;
    // With no digits before the text, start equals end and the answer is 0. strtoull stops by
    // itself at the first character that is not a digit.
    return start < end ? std::strtoull(line.c_str() + start, nullptr, 10) : 0;
}

// The third field of a "tar -tv" line ("mode owner/group size date time
// name"): the entry's size.
unsigned long long tar_entry_size(const std::string& line) {
    // Extraction splits on runs of blanks, so the column padding does not matter: "-rw-r--r--
    // user/group 1024 ..." gives 1024. A line with fewer than three fields leaves size empty,
    // which reads as 0.
    std::istringstream fields(line);
    std::string mode, owner, size;
    fields >> mode >> owner >> size;
    return std::strtoull(size.c_str(), nullptr, 10);
}

// Runs argv; every output line goes to on_line. False unless it ran and
// ended with status 0.
bool run_listing(const std::vector<std::string>& argv, const std::function<void(const std::string&)>& on_line) {
    // Starts at 1 so that a run which never sets the status cannot be taken for success.
    int status = 1;
    std::string error;
    return run_lines(argv, on_line, &status, &error, argv[0].c_str()) && status == 0;
}

// Lists the archive with unzip, or else with tar; false when neither can
// read it.
bool list_archive(const std::string& zip, ArchiveListing* out) {
    auto name = [out](const std::string& line) {
        // Counting goes on after names stop being kept, so a huge listing does not fill memory
        // with names and the error message can still give the full number.
        if (++out->entries <= kArchiveMaxEntries + 1) out->names.push_back(line);
    };
    *out = {};
    // Both unzip queries must succeed: the first gives the names, the second the total size. If
    // either fails, the listing is emptied again so that half of unzip's results are not added to
    // tar's.
    if (run_listing({"unzip", "-Z1", zip}, name) &&
        run_listing({"unzip", "-Zt", zip},
                    [out](const std::string& l) { out->bytes += number_before(l, "bytes uncompressed"); }))
        return true;
    *out = {};
    // tar prints no total here, so the sizes of the single entries are summed from a second,
    // verbose listing.
    return run_listing({"tar", "-tf", zip}, name) &&
           run_listing({"tar", "-tvf", zip}, [out](const std::string& l) { out->bytes += tar_entry_size(l); });
}

// The first link below dir whose target lies outside dir; "" when none.
std::string link_leaving(const std::string& dir) {
    std::error_code ec;
    const fs::path top = fs::weakly_canonical(dir, ec);
    // Directory links are not descended into by default, so the walk stays within dir; each link
    // is judged by its target alone.
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_symlink(ec)) continue;
        // A link that cannot be read is reported like one that leaves the directory, since its
        // target cannot be judged.
        const fs::path target = fs::read_symlink(it->path(), ec);
        if (ec) return it->path().string();
        // Resolved on the path text, so the target need not exist. For a link in "bin", "../lib/x"
        // gives "lib/x" relative to the top and passes, while "../../x" gives "../x" and is
        // reported.
        const fs::path resolved = (target.is_absolute() ? target : it->path().parent_path() / target).lexically_normal();
        const auto rel = resolved.lexically_relative(top);
        // An absolute target is refused even when it points into dir: the pack is moved out of
        // staging later, and such a link would then point at a path that is gone.
        if (target.is_absolute() || rel.empty() || *rel.begin() == "..") return it->path().string();
    }
    return "";
}

// Nothing is extracted from an archive that would leave the staging
// directory or fill the disk.
bool archive_acceptable(const ArchiveListing& listing, std::string* error) {
    // Must come before the loop over the names: names are dropped beyond the limit, so only a
    // listing within it is known to have all its names in the vector.
    if (listing.entries > kArchiveMaxEntries)
        return *error = "Toolchain zip holds too many entries (" + std::to_string(listing.entries) + ", at most " +
                        std::to_string(kArchiveMaxEntries) + ").",
               false;
    if (listing.bytes > kArchiveMaxBytes)
        return *error = "Toolchain zip is too large to extract (" + std::to_string(listing.bytes) +
                        " bytes uncompressed, at most 4 GiB).",
               false;
    for (const std::string& n : listing.names)
        if (name_leaves_dir(n)) return *error = "Toolchain zip holds an entry outside its folder: " + n, false;
    return true;
}

// The order is list, judge, extract, then look at the links. Nothing is cleaned up here on
// failure; the caller removes the staging directory.
bool extract(const std::string& zip, const std::string& staging, std::string* error) {
    ArchiveListing listing;
    if (!list_archive(zip, &listing)) return *error = "Failed to extract toolchain zip.", false;
    if (!archive_acceptable(listing, error)) return false;
    // tar gets its turn on any non-zero status of unzip, which includes the status unzip uses for
    // mere warnings.
    if (run_quiet({"unzip", "-q", zip, "-d", staging}) != 0 && run_quiet({"tar", "-xf", zip, "-C", staging}) != 0)
        return *error = "Failed to extract toolchain zip.", false;
    // The name check says nothing about where links point, so the links are examined on disk once
    // they exist.
    const std::string bad = link_leaving(staging);
    if (!bad.empty()) return *error = "Toolchain zip holds a link outside its folder: " + bad, false;
    return true;
}

std::string staged_pack_root(const std::string& staging) {
    std::string root = unwrap_toolchain_pack_root(staging);
    if (!root.empty()) return root;
    if (DIR* d = ::opendir(staging.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            if (e->d_name[0] == '.') continue;
            root = unwrap_toolchain_pack_root(join(staging, e->d_name));
            if (!root.empty()) break;
        }
        ::closedir(d);
    }
    return root;
}

// A rename is one step but works only within a file system; otherwise the tree is copied, with
// links kept as links, and the source is removed once the copy is complete. A copy that fails
// midway leaves part of the tree at the destination, which the caller has to remove.
bool move_dir(const std::string& from, const std::string& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    if (!ec) return true;
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec) return false;
    remove_tree(from);
    return true;
}

// Compares resolved paths, so a pack reached through a link equals the pack itself. Two paths that
// both fail to resolve are not taken as equal.
bool same_pack(const std::string& a, const std::string& b) {
    if (a == b) return true;
    const std::string ra = real_path(a), rb = real_path(b);
    return !ra.empty() && ra == rb;
}

void point_latest(const std::string& cache, const std::string& dest) {
    const std::string latest = join(cache, "latest");
    const std::string current = unwrap_toolchain_pack_root(latest);
    // Nothing is touched when "latest" already leads to this pack, which is the case when the same
    // version is installed again under a link that was already there.
    if (!current.empty() && same_pack(current, dest)) return;
    std::error_code ec;
    // The link is tested first because only the link may go, not the pack behind it. A real
    // directory can be here when an earlier install had to fall back to copying.
    if (is_symlink(latest))
        fs::remove(latest, ec);
    else if (is_dir(latest))
        remove_cache_entry(latest);
    fs::create_directory_symlink(dest, latest, ec);
    // Where links cannot be created, "latest" becomes a full copy of the pack. Errors of that copy
    // are not reported.
    if (ec) fs::copy(dest, latest, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
}

void link_project_toolchain(const std::string& dest) {
    const std::string project = join(host().root, "toolchain");
    // Leaves alone a project that already has a pack or a directory of its own; the link is only
    // for projects with neither. A link that leads to no pack or directory is replaced below.
    if (!unwrap_toolchain_pack_root(project).empty() || is_dir(project)) return;
    std::error_code ec;
    if (is_symlink(project)) fs::remove(project, ec);
    fs::create_directory_symlink(dest, project, ec);
}

// Removes the older installs: entries of the cache that hold a pack, or
// links, other than the new pack, "latest" and hidden names.
void prune_older(const std::string& cache, const std::string& dest) {
    // Prunes only when the new pack lies in this cache; otherwise the entries here would be
    // compared with a pack that lives elsewhere.
    if (!path_inside(dest, cache)) return;
    const std::string new_real = real_path(dest);
    // Entries are collected first and removed after the directory is closed, so the cache does not
    // change while it is being read.
    std::vector<std::string> doomed;
    if (DIR* d = ::opendir(cache.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name[0] == '.' || name == "latest") continue;
            const std::string entry = join(cache, name);
            const std::string real = real_path(entry);
            // Keeps an entry that is the new pack, lies inside it or contains it. The added "/"
            // keeps siblings apart: "v1/" is not a prefix of "v10", so installing v1 does not
            // protect v10.
            if (!real.empty() && (real == new_real || real.rfind(new_real + "/", 0) == 0 ||
                                  new_real.rfind(real + "/", 0) == 0))
                continue;
            // Other directories and plain files in the cache are not removed; a directory has to
            // hold a recognisable pack to count as an old install.
            if (is_symlink(entry) || (is_dir(entry) && !unwrap_toolchain_pack_root(entry).empty()))
                doomed.push_back(entry);
        }
        ::closedir(d);
    }
    for (const std::string& entry : doomed) remove_cache_entry(entry);
}

// Reads in 64 KiB blocks so that a large archive is never held in memory whole. The result is 64
// lower-case digits, the form published_sha256 also produces, so the two can be compared as
// strings.
bool file_sha256_hex(const std::string& path, std::string* hex) {
    std::ifstream in;
    if (!psx_ifstream_open_regular(in, path)) return false;
    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    std::vector<char> buf(1 << 16);
    while (in) {
        in.read(buf.data(), (std::streamsize)buf.size());
        // The last read usually comes up short and sets the stream's fail state, but gcount still
        // tells how many bytes arrived, so the tail is hashed before the loop ends.
        psx_sha256_update(&ctx, buf.data(), (size_t)in.gcount());
    }
    u8 digest[PSX_SHA256_DIGEST_SIZE];
    psx_sha256_final(&ctx, digest);
    hex->clear();
    char two[3];
    for (u8 b : digest) {
        // Two digits and the terminating zero fill the buffer exactly. The padding matters: byte
        // 10 must give "0a", or the text would be shorter than 64 digits.
        std::snprintf(two, sizeof two, "%02x", b);
        *hex += two;
    }
    return true;
}

// Fetches url into file with curl: only the url's own scheme (also for
// redirects), bounded in time. curl's exit status.
int curl_fetch(const std::string& url, const std::string& file, bool retry) {
    std::vector<std::string> argv{"curl", "-fsSL", "--connect-timeout", kConnectSeconds, "--max-time",
                                  kDownloadSeconds};
    // Retries are asked for with the pack itself but not with the small checksum file. The -f
    // option above makes curl fail on an HTTP error instead of saving the error page as the file.
    if (retry) argv.insert(argv.end(), {"--retry", "3", "--retry-delay", "2"});
    argv.insert(argv.end(), {"--proto", curl_protocols(url), "--proto-redir", curl_protocols(url), "-o", file, url});
    return run_quiet(argv);
}

// The SHA-256 the asset must have: the setting, else the release's
// ".sha256" file beside the asset; "" when none is published.
std::string published_sha256(const std::string& url, const std::string& dir) {
    // When the setting holds a value, no checksum file is requested at all.
    std::string text = env_get(ENV_BRINMOOR_TOOLCHAIN_SHA256);
    if (text.empty()) {
        const std::string file = join(dir, "asset.sha256");
        // Every failed fetch counts as "not published", a network error included. The caller then
        // refuses the download, so this cannot skip the check.
        if (curl_fetch(url + ".sha256", file, false) != 0) return "";
        text = read_first_line(file, 4096);
    }
    std::string hex;
    // Stops at the first character that is not a hex digit, so the usual "digest  filename" line
    // yields just the digest. Upper-case digits are lowered to match file_sha256_hex.
    for (char c : text) {
        if (!std::isxdigit((unsigned char)c)) break;
        hex += (char)std::tolower((unsigned char)c);
    }
    // "invalid" can never equal a 64-digit digest, so a malformed checksum ends as a failed check,
    // whereas an empty result is reported as a missing checksum.
    return hex.size() == 64 ? hex : "invalid";
}

}  // namespace

// Makes a version usable as a directory name of at most 79 characters, one output character for
// each input character: "v1.2/rc 1" becomes "v1.2_rc_1", and ".." becomes "_.". Different versions
// can therefore end up with the same tag.
std::string sanitize_pack_tag(const std::string& version) {
    std::string tag;
    for (char c : version) {
        if (tag.size() >= 79) break;
        tag += (std::isalnum((unsigned char)c) || c == '-' || c == '.' || c == '_') ? c : '_';
    }
    // A tag is one directory name of the cache: never "." or "..", never
    // hidden (the staging directories are), never "latest".
    if (!tag.empty() && tag[0] == '.') tag[0] = '_';
    if (tag.empty() || tag == "latest") tag = "offline";
    return tag;
}

bool download_url_allowed(const std::string& url) {
    if (url.rfind("https://", 0) == 0 || url.rfind("file://", 0) == 0) return true;
    if (url.rfind("http://", 0) != 0) return false;
    const std::string rest = url.substr(7);
    std::string host_part;
    // An IPv6 address in brackets contains colons itself, so it is cut at the bracket and not at
    // the first colon: "[::1]:8080/x" gives "[::1]". Without a closing bracket the host is empty
    // and matches nothing.
    if (!rest.empty() && rest[0] == '[') {
        const size_t close = rest.find(']');
        host_part = close == std::string::npos ? "" : rest.substr(0, close + 1);
    } else {
        host_part = rest.substr(0, rest.find_first_of(":/?#"));
    }
    if (host_part.find('@') != std::string::npos) return false;
    return host_part == "localhost" || host_part == "[::1]" || host_part.rfind("127.", 0) == 0;
}

// Returns 1 on success, or 0 with the reason in err. It runs in stages: extract to staging, check
// the pack, swap it in, repoint the links, activate, prune. The staging directory has one fixed
// name per cache, so two installs into the same cache must not run at once.
int host_install_toolchain_from_zip(const char* zip, VeskarLauncherCProgressFn progress, void* user, char* err,
                                    size_t err_size) {
    const std::string cache = shared_toolchain_cache();
    if (cache.empty()) return set_text(err, err_size, "Cannot resolve shared toolchain directory."), 0;
    mkdir_p(cache);
    const std::string staging = join(cache, kStaging);
    if (staging.size() > kBinMax) return set_text(err, err_size, "Staging path too long."), 0;
    report(progress, user, "Extracting portable cmake/clang\xE2\x80\xA6", 0.45f);
    if (!zip || !is_regular(zip)) return set_text(err, err_size, std::string("Toolchain zip not found: ") + (zip ? zip : "")), 0;
    if (!mkdir_p(cache)) return set_text(err, err_size, "Bad extract destination."), 0;
    // Clears what an interrupted install may have left, so that old files are not mixed into this
    // pack.
    remove_tree(staging);
    mkdir_p(staging);
    std::string error;
    if (!extract(zip, staging, &error)) {
        remove_tree(staging);
        return set_text(err, err_size, error), 0;
    }
    const std::string pack = staged_pack_root(staging);
    if (pack.empty()) {
        remove_tree(staging);
        return set_text(err, err_size, "Toolchain zip missing bin/cmake."), 0;
    }
    if (unwrap_toolchain_pack_root(staging).empty()) {
        remove_tree(staging);
        return set_text(err, err_size, "Extracted toolchain but cmake was not found."), 0;
    }
    // Runs before the destination is touched, so a pack built for another system is turned away
    // while the installed one is still in place.
    if (!toolchain_bin_is_healthy(join(pack, "bin"))) {
        remove_tree(staging);
        return set_text(err, err_size, kNotRunning), 0;
    }
    // The directory is named after the version the pack itself states, not after the zip's file
    // name; a pack that states none goes under "offline".
    const std::string version = read_pack_version(pack);
    const std::string dest = join(cache, sanitize_pack_tag(version.empty() ? "offline" : version));
    if (dest.size() > kBinMax) {
        remove_tree(staging);
        return set_text(err, err_size, "Install path too long."), 0;
    }

    report(progress, user, "Installing into shared toolchain cache\xE2\x80\xA6", 0.7f);
    const std::string previous = join(cache, kPrevious);
    remove_tree(previous);
    std::error_code ec;
    const bool had_old = exists_or_link(dest);
    // The old pack has to give up its name first, as a directory cannot be renamed onto one that
    // is not empty. Without an old pack ec stays clear, and the test below depends on that.
    if (had_old) fs::rename(dest, previous, ec);
    if (ec || !move_dir(pack, dest) || unwrap_toolchain_pack_root(dest).empty()) {
        remove_tree(dest);
        if (had_old) fs::rename(previous, dest, ec);
        remove_tree(staging);
        return set_text(err, err_size, "Installed toolchain missing bin/cmake."), 0;
    }
    // The pack may have been a folder within staging, so the directory around it can still be
    // there after the move.
    remove_tree(staging);
    remove_tree(previous);
    point_latest(cache, dest);

    report(progress, user, "Activating toolchain\xE2\x80\xA6", 0.85f);
    link_project_toolchain(dest);
    write_project_toolchain_stamp(join(dest, "bin"));
    // The second try goes through "latest", which point_latest has just dealt with.
    if (!activate_installed_pack_root(dest) && !activate_installed_pack_root(join(cache, "latest")))
        return set_text(err, err_size, kNotRunning), 0;
    report(progress, user, "Removing older toolchain installs\xE2\x80\xA6", 0.92f);
    // Comes last on purpose: older installs are removed only once the new pack has been activated.
    prune_older(cache, dest);
    return 1;
}

int host_download_and_install_toolchain(VeskarLauncherCProgressFn progress, void* user, char* err,
                                        size_t err_size) {
    const std::string dir = private_temp_dir();
    if (dir.empty()) return set_text(err, err_size, "Temp path too long."), 0;
    const std::string file = join(dir, kAsset);
    report(progress, user, "Downloading portable cmake/clang\xE2\x80\xA6", 0.1f);
    // "latest/download" lets the server choose the newest release, so no version has to be known
    // beforehand. The pack's version is read after extraction.
    const std::string url = web_endpoint() + "/" + repository() + "/releases/latest/download/" + kAsset;
    int ok = 0;
    if (!download_url_allowed(url)) {
        set_text(err, err_size, "Toolchain download refused: only https addresses are used (" + url + ").");
    } else if (curl_fetch(url, file, true) != 0) {
        set_text(err, err_size, "Toolchain download failed (curl).");
    } else if (is_regular(file)) {
        // Downloaded code is only run when it is the code that was published.
        const std::string expected = published_sha256(url, dir);
        std::string actual;
        if (expected.empty())
            set_text(err, err_size,
                     "Toolchain download refused: no SHA-256 checksum is published for it (" + url +
                         ".sha256). Set BRINMOOR_TOOLCHAIN_SHA256 to the checksum of the pack you trust to install "
                         "it.");
        else if (!file_sha256_hex(file, &actual) || actual != expected)
            set_text(err, err_size, "Toolchain download failed its SHA-256 check.");
        else
            ok = host_install_toolchain_from_zip(file.c_str(), progress, user, err, err_size);
    }
    // Reached on success and on failure alike, so the archive and the checksum file do not pile
    // up. The install above must have finished with the zip by now.
    remove_tree(dir);
    return ok;
}

}  // namespace qvh

using namespace qvh;

// Returns 1 when a working toolchain is in place. Mode 2 asks for an update, mode 0 forbids
// downloading, and other modes download if needed. A given zip is used in every mode, and then
// nothing is downloaded, even if the zip fails.
extern "C" int host_ensure_toolchain_with_progress(i32 mode, const char* zip, char* err, size_t err_size,
                                                   VeskarLauncherCProgressFn progress, void* user) {
    HostState& h = host();
    if (h.root.empty()) return set_text(err, err_size, "Project root is not available."), 0;
    migrate_legacy_quorvane_toolchain();
    activate_toolchain_path();
    // An update must not stop here, since a working toolchain is its normal starting point.
    if (mode != 2 && host_portable_cmake_ready()) return 1;
    report(progress, user,
           mode == 2 ? "Preparing toolchain update\xE2\x80\xA6" : "Repairing broken toolchain cache if needed\xE2\x80\xA6",
           0.03f);
    heal_broken_toolchain_pointers();
    if (mode != 2) {
        // An update keeps the working pack's pointer until the new pack is in.
        const std::string pointer = project_pointer_file();
        // The pointer and the remembered toolchain are both dropped, so that the activation below
        // searches afresh instead of returning to the same broken pack.
        if (!pointer.empty()) std::remove(pointer.c_str());
        forget_toolchain();
        activate_toolchain_path();
        if (host_portable_cmake_ready()) return 1;
    }
    std::string minimum;
    const char* below = min_version_applies(&minimum) ? " (or is below BRINMOOR_TOOLCHAIN_MIN_VERSION)" : "";
    char text[600];
    if (zip && zip[0]) {
        report(progress, user, "Installing toolchain from zip\xE2\x80\xA6", 0.05f);
        if (!host_install_toolchain_from_zip(zip, progress, user, err, err_size)) return 0;
        // A successful install does not settle the matter: the pack may still be below the
        // required minimum version, which is why the message carries that hint.
        if (host_portable_cmake_ready()) return 1;
        std::snprintf(text, sizeof text,
                      "Toolchain zip installed but cmake will not run%s. Try Unblock on the zip, or set "
                      "BRINMOOR_TOOLCHAIN_DIR to a pack whose bin\\cmake.exe passes --version.",
                      below);
        return set_text(err, err_size, text), 0;
    }
    if (mode == 0) {
        set_text(err, err_size,
                 "No portable toolchain found. Enable automatic download, pick a cmake-clang-v1 zip, or set "
                 "BRINMOOR_TOOLCHAIN_DIR.");
        return 0;
    }
    report(progress, user,
           mode == 2 ? "Downloading toolchain update\xE2\x80\xA6" : "Downloading latest portable cmake/clang\xE2\x80\xA6",
           0.05f);
    if (!host_download_and_install_toolchain(progress, user, err, err_size)) return 0;
    if (host_portable_cmake_ready()) return 1;
    // The doubled percent signs print as single ones. snprintf cuts the message if it would
    // outgrow the buffer.
    std::snprintf(text, sizeof text,
                  "Downloaded toolchain is present but cmake will not run%s. Check "
                  "%%LOCALAPPDATA%%\\brinmoor\\toolchains\\cmake-clang-v1\\<tag>\\bin\\cmake.exe --version, or set "
                  "BRINMOOR_TOOLCHAIN_DIR.",
                  below);
    return set_text(err, err_size, text), 0;
}

namespace {

// The release's tag from the query's answer: the JSON "tag_name", else the
// text after "/releases/tag/" in a redirect address.
std::string latest_tag(const std::string& answer) {
    // With exceptions turned off, text that is not JSON gives a discarded value, which is not an
    // object, so the search below takes over.
    const nlohmann::json doc = nlohmann::json::parse(answer, nullptr, false);
    if (doc.is_object()) {
        const auto it = doc.find("tag_name");
        if (it != doc.end() && it->is_string()) return it->get<std::string>();
    }
    const size_t at = answer.find("/releases/tag/");
    if (at == std::string::npos) return "";
    // 14 is the length of "/releases/tag/".
    const size_t start = at + 14;
    // The length 8 is passed so that the zero byte counts as an end character too. An address
    // ending in "/releases/tag/v1.2?x" gives "v1.2"; the quote mark ends an address found inside
    // JSON text.
    const size_t end = answer.find_first_of(std::string("\n\r \"#'?\0", 8), start);
    return answer.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string query_latest() {
    const std::string api = api_endpoint() + "/repos/" + repository() + "/releases/latest";
    std::string answer;
    int status = 1;
    std::string error;
    auto collect = [&](const std::string& l) {
        // The size is checked before a line is added, so one long line can overshoot the limit;
        // the caller cuts the answer to 8191 characters.
        if (answer.size() < 8191) answer += l + "\n";
    };
    // Short time limits, because this only serves a notice. Any failure, an empty answer included,
    // leads to the web query below.
    if (download_url_allowed(api) &&
        run_lines({"curl", "-fsSL", "--connect-timeout", "5", "--max-time", "15", "-A", "quorvane-codegen", "-H",
                   "Accept: application/vnd.github+json", "--proto", curl_protocols(api), "--proto-redir",
                   curl_protocols(api), api},
                  collect, &status, &error, "curl") &&
        status == 0 && !answer.empty())
        return answer;
    // Drops whatever the failed query printed, so that it is not mixed with the address of the
    // second one.
    answer.clear();
    const std::string web = web_endpoint() + "/" + repository() + "/releases/latest";
    // Asks for headers only, follows the redirects and prints the final address, which carries the
    // tag. This path needs no JSON.
    if (download_url_allowed(web) &&
        run_lines({"curl", "-fsSIL", "--connect-timeout", "5", "--max-time", "15", "-A", "quorvane-codegen", "-o",
                   "/dev/null", "-w", "%{url_effective}", "--proto", curl_protocols(web), "--proto-redir",
                   curl_protocols(web), web},
                  collect, &status, &error, "curl") &&
        status == 0)
        return answer;
    return "";
}

}  // namespace

extern "C" int host_toolchain_update_available(char* installed, size_t installed_size, char* latest,
                                               size_t latest_size) {
    // Both texts are emptied first, so every early return leaves defined results.
    set_text(installed, installed_size, "");
    set_text(latest, latest_size, "");
    if (env_flag(ENV_BRINMOOR_TOOLCHAIN_SKIP_UPDATE) || host().root.empty()) return 0;
    migrate_legacy_quorvane_toolchain();
    activate_toolchain_path();
    std::string version;
    // The active toolchain is known by its bin directory; the version is read from the pack
    // directory above it.
    if (!host().toolchain_bin.empty()) version = read_pack_version(parent_dir(host().toolchain_bin));
    // Set before the network is asked, so the installed version is shown even when the query
    // fails.
    set_text(installed, installed_size, version);
    // Below two bytes there is no room for one character and the terminating zero, so the query is
    // not made.
    if (!latest || latest_size < 2) return 0;
    const std::string answer = query_latest();
    if (answer.empty()) return 0;
    // JSON cut off at this length no longer parses; latest_tag then looks for a release address in
    // the text that is left.
    std::string tag = latest_tag(answer.substr(0, 8191));
    if (tag.size() >= latest_size) tag.resize(latest_size - 1);
    set_text(latest, latest_size, tag);
    // Both versions must be known: without an installed version, or without a tag, no update is
    // announced.
    return !version.empty() && !tag.empty() && version_older(version, tag) ? 1 : 0;
}
