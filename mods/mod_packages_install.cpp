// Package archives: reading the ZIP subset in memory, unpacking into a
// staging directory under ".staging", validating the unpacked manifest and
// publishing the result as packages/<id>/<version>; and the removal of one
// installed version. Nothing is written until the whole central directory
// has been checked, and every failure after the staging directory exists
// removes it again.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <system_error>

#include "mods/mod_packages.h"
#include "mods/mod_packages_rules_cpp.h"
#include "mods/mod_packages_zip_cpp.h"
#include "runtime/core/hash.h"

namespace fs = std::filesystem;

namespace QuorvaneV4 {
namespace modpkg {
namespace {

// These signatures are compared through le32, so each is the little-endian value of its four
// bytes: 0x06054B50 stands in the archive as 50 4B 05 06.
constexpr uint32_t kEndSignature = 0x06054B50u;
constexpr uint32_t kCentralSignature = 0x02014B50u;
constexpr uint32_t kLocalSignature = 0x04034B50u;
// The record sizes cover the fixed part of a record. Names, extra fields and comments come after
// it, with lengths read from the record itself.
constexpr size_t kEndBytes = 22;
constexpr size_t kCentralBytes = 46;
constexpr size_t kLocalBytes = 30;
// The comment length is a 16-bit field, which limits the backward search to the last 22 + 65535 =
// 65557 bytes of the archive.
constexpr size_t kMaxComment = 65535;
// An end record whose 16-bit count is 0xFFFF leaves the count to the ZIP64
// end record, found through the locator right before the end record.
constexpr uint16_t kCountInZip64 = 0xFFFF;
constexpr uint32_t kZip64LocatorSignature = 0x07064B50u;
constexpr uint32_t kZip64EndSignature = 0x06064B50u;
constexpr size_t kZip64LocatorBytes = 20;
constexpr size_t kZip64EndBytes = 56;

uint16_t le16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }
// Each byte is widened before its shift, because a byte of 0x80 or more shifted left by 24 does
// not fit a signed int. Like le16 and le64, this checks no bounds; the caller must know the bytes
// exist.
uint32_t le32(const uint8_t* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }
uint64_t le64(const uint8_t* p) { return (uint64_t)le32(p) | (uint64_t)le32(p + 4) << 32; }

bool fail_with(std::string* error, const std::string& message) {
    if (error) *error = message;
    return false;
}

// The position of the end record: right at the end, else the nearest one
// within the reach of the largest comment.
bool find_end_record(const std::vector<uint8_t>& a, size_t& at) {
    // The archive must hold at least 22 bytes, or the subtraction below wraps. zip_read_entries
    // turns shorter input away before calling.
    const size_t size = a.size();
    if (le32(&a[size - kEndBytes]) == kEndSignature) {
        at = size - kEndBytes;
        return true;
    }
    const size_t reach = std::min(size, kEndBytes + kMaxComment);
    // The decrement sits inside the test, so the first position tried is size - 23 and the last is
    // size - reach. For an archive of exactly 22 bytes reach is 22 and the body does not run.
    for (size_t p = size - kEndBytes; p-- > size - reach;) {
        if (le32(&a[p]) == kEndSignature) {
            at = p;
            return true;
        }
    }
    return false;
}

// The entry count the ZIP64 end record gives in full; false when the
// archive has no such record where its locator says.
bool zip64_entry_count(const std::vector<uint8_t>& a, size_t end, uint64_t& count) {
    if (end < kZip64LocatorBytes) return false;
    const uint8_t* locator = &a[end - kZip64LocatorBytes];
    if (le32(locator) != kZip64LocatorSignature) return false;
    const uint64_t at = le64(locator + 8);
    // The offset comes from the archive and may be close to 2^64, so it is compared with the size
    // before being subtracted. Testing at + 56 against the size instead could wrap round to a
    // small number and pass.
    if (at > a.size() || a.size() - at < kZip64EndBytes || le32(&a[at]) != kZip64EndSignature) return false;
    count = le64(&a[at + 32]);
    return true;
}

// The refusal of an archive whose end record counts 0xFFFF entries: with the
// count of its ZIP64 record when it has one, never the 0xFFFF itself.
bool refuse_zip64_count(const std::vector<uint8_t>& a, size_t end, std::string* error) {
    const std::string bound = std::to_string(kMaxZipRecords);
    uint64_t count = 0;
    if (!zip64_entry_count(a, end, count)) return fail_with(error, "the package has more than " + bound + " entries");
    // A ZIP64 record may also give a count within the bound. Such an archive is still refused,
    // with the message about the format instead of the one about the number of entries.
    if (count > kMaxZipRecords)
        return fail_with(error, "the package has " + std::to_string(count) + " entries, more than " + bound);
    return fail_with(error, "ZIP64 archives are not supported");
}

// The first file entry that lands where an earlier one does. Unzip tools
// differ in which of the two they keep, so such an archive means nothing
// certain (two manifest.toml entries: two packages in one).
const ZipEntry* repeated_file(const std::vector<ZipEntry>& entries) {
    // The set holds normalised names, the same form unpack writes to, so two spellings of one
    // destination collide. Directories are left out because creating an existing one again does no
    // harm.
    std::set<std::string> seen;
    for (const ZipEntry& e : entries)
        if (!e.directory && !seen.insert(normalise_relative_name(e.name)).second) return &e;
    return nullptr;
}

}  // namespace

// Control bytes become visible escapes, so a newline in an entry name turns into \x0A and cannot
// break up an error message. Bytes from 0x80 up pass unchanged, which keeps UTF-8 names readable.
std::string printable_name(const std::string& name) {
    std::string out;
    for (const char c : name) {
        const unsigned char u = (unsigned char)c;
        if (u < 0x20 || u == 0x7F) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\x%02X", u);
            out += esc;
        } else {
            out += c;
        }
    }
    return out;
}

// Builds the list from the central directory alone; local headers are left to zip_entry_data.
// After a failure the list may hold the entries read so far, so it is meaningful only when the
// result is true.
bool zip_read_entries(const std::vector<uint8_t>& a, std::vector<ZipEntry>& entries, std::string* error) {
    entries.clear();
    if (a.size() <= 21) return fail_with(error, "not a ZIP archive");
    size_t end = 0;
    if (!find_end_record(a, end)) return fail_with(error, "ZIP end record is missing");
    const uint16_t total = le16(&a[end + 10]);
    if (total == kCountInZip64) return refuse_zip64_count(a, end, error);
    const uint64_t cd_size = le32(&a[end + 12]);
    const uint64_t cd_offset = le32(&a[end + 16]);
    // A sound archive past the bound is refused as such, not as damage.
    if (total > kMaxZipRecords)
        return fail_with(error, "the package has " + std::to_string(total) + " entries, more than " +
                                    std::to_string(kMaxZipRecords));
    // Both values were widened to 64 bits, so the sum of two 32-bit fields cannot wrap past the
    // check.
    if (cd_offset + cd_size > a.size()) return fail_with(error, "ZIP central directory is invalid");

    uint64_t pos = cd_offset;
    uint64_t expanded = 0;
    for (uint32_t i = 0; i < total; ++i) {
        if (pos + kCentralBytes > a.size() || le32(&a[pos]) != kCentralSignature)
            return fail_with(error, "ZIP entry record is invalid");
        const uint8_t* r = &a[pos];
        if (le16(r + 8) & 1u) return fail_with(error, "encrypted ZIP entries are not supported");
        ZipEntry e;
        e.method = le16(r + 10);
        if (e.method != 0 && e.method != 8) return fail_with(error, "ZIP compression method is not supported");
        const uint64_t name_len = le16(r + 28);
        // The step to the next record is the fixed part plus name, extra field and comment. For
        // manifest.toml with neither extra field nor comment it is 46 + 13 = 59 bytes.
        const uint64_t record = kCentralBytes + name_len + le16(r + 30) + le16(r + 32);
        if (pos + record > a.size()) return fail_with(error, "ZIP entry name is truncated");
        e.crc32 = le32(r + 16);
        e.compressed_size = le32(r + 20);
        e.uncompressed_size = le32(r + 24);
        e.local_offset = le32(r + 42);
        e.name.assign((const char*)r + kCentralBytes, name_len);
        // Backslashes are turned into slashes before the directory test and the path check, so
        // both see one separator and a name ending in a backslash counts as a directory.
        std::replace(e.name.begin(), e.name.end(), '\\', '/');
        e.directory = !e.name.empty() && e.name.back() == '/';
        const std::string bare = e.directory ? e.name.substr(0, e.name.size() - 1) : e.name;
        if (!safe_archive_name(bare)) return fail_with(error, "unsafe ZIP path: " + printable_name(e.name));
        // The running total uses the declared sizes, so an archive that would expand too far is
        // refused before any entry is inflated.
        expanded += e.uncompressed_size;
        if (expanded > kFileCap) return fail_with(error, "expanded archive exceeds the size limit");
        entries.push_back(std::move(e));
        pos += record;
    }
    if (const ZipEntry* twice = repeated_file(entries))
        return fail_with(error, "the package has more than one entry named " + printable_name(twice->name));
    const bool has_manifest = std::any_of(entries.begin(), entries.end(), [](const ZipEntry& e) {
        return !e.directory && e.name == "manifest.toml";
    });
    if (!has_manifest) return fail_with(error, "archive root does not contain manifest.toml");
    return true;
}

bool zip_entry_data(const std::vector<uint8_t>& a, const ZipEntry& e, std::vector<uint8_t>& out, std::string* error) {
    const uint64_t local = e.local_offset;
    if (local + kLocalBytes > a.size() || le32(&a[local]) != kLocalSignature)
        return fail_with(error, "ZIP local entry is invalid");
    // The name and extra lengths are taken from the local header, since its extra field may differ
    // in length from the central one. With offset 0, a 13-byte name and no extra field, the
    // payload starts at 30 + 13 = 43.
    const uint64_t start = local + kLocalBytes + le16(&a[local + 26]) + le16(&a[local + 28]);
    if (start + e.compressed_size > a.size()) return fail_with(error, "ZIP entry payload is invalid");
    const uint8_t* payload = a.data() + start;
    if (e.method == 0) {
        if (e.compressed_size != e.uncompressed_size)
            return fail_with(error, "stored ZIP entry has inconsistent size");
        out.assign(payload, payload + e.compressed_size);
    } else if (!inflate_exact(payload, e.compressed_size, e.uncompressed_size, out)) {
        return fail_with(error, "cannot inflate ZIP entry: " + printable_name(e.name));
    }
    // The checksum covers the expanded bytes, whichever method produced them. On a mismatch out is
    // already filled, so the caller must go by the result.
    if (crc32_compute(out.data(), out.size()) != e.crc32)
        return fail_with(error, "ZIP entry checksum failed: " + printable_name(e.name));
    return true;
}

}  // namespace modpkg

using namespace modpkg;

namespace {

bool set_error(std::string* error, const std::string& message) {
    if (error) *error = message;
    return false;
}

// The error code is dropped on purpose of cleanup: the failure that led here stays the one
// reported.
void remove_tree(const fs::path& dir) {
    std::error_code ec;
    fs::remove_all(dir, ec);
}

bool write_bytes(const fs::path& path, const std::vector<uint8_t>& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write((const char*)data.data(), (std::streamsize)data.size());
    // Closing flushes the buffered bytes, so a write that fails late, as on a full disk, shows up
    // in the check that follows.
    out.close();
    return !out.fail();
}

// Unpacks every entry into dir, under its normalised name.
bool unpack(const std::vector<uint8_t>& archive, const std::vector<ZipEntry>& entries, const fs::path& dir,
            std::string* error) {
    for (const ZipEntry& e : entries) {
        const std::string bare = e.directory ? e.name.substr(0, e.name.size() - 1) : e.name;
        const fs::path target = dir / normalise_relative_name(bare);
        std::error_code ec;
        if (e.directory) {
            fs::create_directories(target, ec);
            if (ec) return set_error(error, "cannot create archive directory: " + ec.message());
            continue;
        }
        std::vector<uint8_t> data;
        if (!zip_entry_data(archive, e, data, error)) return false;
        // An archive need not list its directories, so the parents of a file are created here even
        // when no entry names them.
        fs::create_directories(target.parent_path(), ec);
        if (ec) return set_error(error, "cannot create archive parent directory: " + ec.message());
        if (!write_bytes(target, data)) return set_error(error, "cannot extract archive entry: " + printable_name(e.name));
    }
    return true;
}

// A path under from moved to the same place under to.
fs::path rebase(const fs::path& p, const fs::path& from, const fs::path& to) {
    // Works on the text of the paths, without touching the disk. The result is empty when no
    // relative path exists, as between an absolute and a relative path, and p is then kept as it
    // is.
    const fs::path rel = p.lexically_relative(from);
    return rel.empty() ? p : to / rel;
}

void move_package_root(ModPackage& p, const fs::path& to) {
    for (ModOverlay& o : p.overlays) o.file = rebase(o.file, p.root, to);
    for (ModDerivedDisc& d : p.derived_discs) d.patch = rebase(d.patch, p.root, to);
    // The root changes last, because the rebase calls above still need the old one as their
    // starting point.
    p.root = to;
}

}  // namespace

bool ModPackageManager::install_archive(const fs::path& archive_path, std::string* id_out, std::string* version_out,
                                        std::string* error) {
    std::vector<uint8_t> archive;
    if (!read_file(archive_path, archive, error)) return false;
    std::vector<ZipEntry> entries;
    if (!zip_read_entries(archive, entries, error)) return false;

    std::error_code ec;
    const fs::path staging_root = root / ".staging";
    fs::create_directories(staging_root, ec);
    if (ec) return set_error(error, "cannot create install staging root: " + ec.message());
    // The name depends on the archive's bytes, so installing the same file again arrives at the
    // directory an interrupted attempt left behind, and the removal below clears it.
    const fs::path staging =
        staging_root / ("install-" + std::to_string(crc32_compute(archive.data(), archive.size())));
    // A directory left by an install that was killed part-way is stale.
    fs::remove_all(staging, ec);
    if (!ec) fs::create_directory(staging, ec);
    if (ec) return set_error(error, "cannot create staging directory: " + ec.message());

    // Passing null keeps the message that unpack or read_manifest has already stored; a non-null
    // message replaces it.
    auto abandon = [&](const std::string* message) {
        remove_tree(staging);
        if (message) set_error(error, *message);
        return false;
    };
    if (!unpack(archive, entries, staging, error)) return abandon(nullptr);

    ModPackage package;
    if (!read_manifest(staging / "manifest.toml", package, error)) return abandon(nullptr);
    const fs::path parent = root / "packages" / package.id;
    const fs::path target = parent / package.version;
    // The version must add exactly one level below the package directory. A version of ".." would
    // normalise to the packages directory, whose parent path is not packages/<id>, and is refused.
    if (target.lexically_normal().parent_path() != parent.lexically_normal() || !valid_identifier(package.id)) {
        const std::string m = "package id or version is not a safe directory name";
        return abandon(&m);
    }
    // symlink_status does not follow links, so even a link that leads nowhere occupies the name.
    if (fs::exists(fs::symlink_status(target, ec))) {
        const std::string m = "package version is already installed";
        return abandon(&m);
    }
    fs::create_directories(parent, ec);
    if (ec) {
        const std::string m = "cannot create package directory: " + ec.message();
        return abandon(&m);
    }
    // The tree is complete and its manifest accepted before this rename, so the final path does
    // not show a half-unpacked package. Both paths lie below root, as a rename cannot cross file
    // systems.
    fs::rename(staging, target, ec);
    if (ec) {
        const std::string m = "cannot publish installed package: " + ec.message();
        return abandon(&m);
    }
    // read_manifest recorded paths inside the staging directory, which no longer exists after the
    // rename.
    move_package_root(package, target);
    // Copies are taken because the package is moved into the map before the output strings are
    // filled.
    const std::string id = package.id;
    const std::string version = package.version;
    packages[id][version] = std::move(package);
    if (id_out) *id_out = id;
    if (version_out) *version_out = version;
    return true;
}

// The refusals come first, then the files go, then the map entry, so a refused removal changes
// nothing.
bool ModPackageManager::remove_version(const std::string& id, const std::string& version, std::string* error) {
    // A package without a selection gets this shared empty one. It is static so that the lambda
    // can return a reference that outlives the call.
    static const ModSelection kEmpty;
    auto selection_of = [&](const std::string& pid) -> const ModSelection& {
        const auto it = selections.find(pid);
        return it == selections.end() ? kEmpty : it->second;
    };
    const ModSelection& own = selection_of(id);
    const ModPackage* active = find_selected(packages, id, own.version);
    if (active && active->version == version && has_enabled_feature(*active, own))
        return set_error(error, "cannot remove an active package version");
    // Other packages count only through their selected version, and only while that has an enabled
    // feature. An installed but idle package does not hold back the removal.
    for (const auto& [other_id, versions] : packages) {
        if (other_id == id) continue;
        const ModSelection& sel = selection_of(other_id);
        const ModPackage* other = find_selected(packages, other_id, sel.version);
        if (!other || !has_enabled_feature(*other, sel)) continue;
        for (const ModRequirement& dep : other->dependencies)
            if (dep.id == id && version_satisfies(version, dep.version))
                return set_error(error, "cannot remove a version required by " + other_id);
    }
    const auto pkg = packages.find(id);
    if (pkg == packages.end() || !pkg->second.count(version))
        return set_error(error, "package version is not installed");
    std::error_code ec;
    fs::remove_all(pkg->second.at(version).root, ec);
    // If deletion fails the entry stays in the map, so the version is still listed and removal can
    // be tried again.
    if (ec) return set_error(error, "cannot remove package version: " + ec.message());
    pkg->second.erase(version);
    // An id whose last version is gone is dropped, so the map keeps no empty version list for it.
    if (pkg->second.empty()) packages.erase(pkg);
    return true;
}

}  // namespace QuorvaneV4
