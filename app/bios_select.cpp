// BIOS image resolution and validation.
#include "app/bios_select_cpp.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <system_error>
#include <vector>

#include "app/runtime_paths_cpp.h"
#include "runtime/core/file_read_cpp.h"
#include "runtime/core/hash.h"

namespace {

// A path the system cannot make absolute is returned unchanged, so the caller still has a name to
// try or to report.
fs::path absolute_or_self(const fs::path& p) {
    std::error_code ec;
    fs::path a = fs::absolute(p, ec);
    return ec ? p : a;
}

// The checks run from the pointer outwards, so a null entry, a missing descriptor or an unnamed or
// zero-sized image reads as false without being dereferenced.
bool image_ok(const PsxBiosBackend* b) {
    return b && b->image && b->image->image_id && b->image->image_id[0] && b->image->size > 0;
}

// CRC-32 of the file's first `size` bytes read in chunks; false when fewer
// bytes arrive.
bool crc_of_file(const fs::path& path, uint64_t size, uint32_t& crc_out) {
    std::ifstream in;
    if (!psx_ifstream_open_regular(in, path)) return false;
    std::vector<char> buf(64 * 1024);
    // The running CRC starts with all bits set and is inverted at the end, as CRC-32 requires;
    // leaving out either step would make every comparison with a registered crc32 fail.
    uint32_t crc = 0xFFFFFFFFu;
    uint64_t left = size;
    while (left > 0) {
        const size_t want = (size_t)std::min<uint64_t>(left, buf.size());
        in.read(buf.data(), (std::streamsize)want);
        const size_t got = (size_t)in.gcount();
        if (got == 0) return false;
        crc = crc32_update(crc, buf.data(), got);
        left -= got;
        // A short read means the file ended before `size` bytes arrived. crc_out is written only
        // after a full read.
        if (got < want) return left == 0;
    }
    crc_out = ~crc;
    return true;
}

}  // namespace


// Tries the name as given, then as a ROM name, then beside and above the executable, and last
// under a quorvane-v4 directory. The first hit wins. When nothing is found the name comes back as
// it was, so a non-empty result does not prove that the file exists.
fs::path resolve_bios_path(const char* name_c, const char* argv0) {
    if (!name_c || !*name_c) return {};
    const fs::path name(name_c);
    if (path_exists(name)) return absolute_or_self(name);
    const fs::path r = QuorvaneV4::resolve_bios_rom(name);
    if (r != name) return absolute_or_self(r);
    if (name.has_root_directory()) return name;

    std::error_code ec;
    const fs::path exe_dir = absolute_or_self(exe_dir_from_argv(argv0));
    fs::path up = find_upward(exe_dir, name);
    if (!up.empty()) return up / name;

    // Climbs from the executable's directory and tries the ROM-name lookup at each level. The
    // project root itself is still searched, because the test that stops the climb comes after the
    // lookup.
    fs::path d = exe_dir;
    for (;;) {
        const fs::path joined = d / name;
        const fs::path c = QuorvaneV4::resolve_bios_rom(joined);
        if (c != joined && path_exists(c)) return c;
        if (is_project_root(d)) break;  // nothing above the project's tree
        fs::path parent = d.parent_path();
        if (parent.empty() || parent == d) break;
        d = parent;
    }
    up = find_upward(exe_dir, fs::path("quorvane-v4") / name);
    if (!up.empty()) return up / "quorvane-v4" / name;
    return name;
}

// Null covers a missing, empty, unreadable or unregistered file alike. The out values are left
// untouched when they could not be determined, so callers should preset them.
const PsxBiosBackend* bios_backend_for_file_in(const PsxBiosBackend* const* registry, uint32_t count,
                                               const fs::path& path, uint32_t* out_crc,
                                               uint64_t* out_size) {
    std::error_code ec;
    fs::file_status st = fs::status(path, ec);
    if (ec || st.type() != fs::file_type::regular) return nullptr;  // missing, directory, device...
    const uint64_t size = fs::file_size(path, ec);
    if (ec) return nullptr;
    if (out_size) *out_size = size;
    if (size == 0) return nullptr;

    // The size is compared with the registry first, so that a large file that cannot match is not
    // read just to be refused.
    bool size_registered = false;
    for (uint32_t i = 0; i < count; ++i)
        if (registry[i] && registry[i]->image && registry[i]->image->size == size) size_registered = true;

    if (!size_registered) {
        // Not an image of ours: the CRC is only wanted for the message.
        uint32_t crc = 0;
        if (size <= kBiosCrcScanLimit && crc_of_file(path, size, crc) && out_crc) *out_crc = crc;
        return nullptr;
    }
    uint32_t crc = 0;
    if (!crc_of_file(path, size, crc)) return nullptr;
    if (out_crc) *out_crc = crc;
    for (uint32_t i = 0; i < count; ++i) {
        const PsxBiosBackend* b = registry[i];
        if (!b || !b->image) continue;
        // Size and CRC must both agree; if two entries describe the same image, the earlier one is
        // returned.
        if (b->image->size == size && b->image->crc32 == crc) return b;
    }
    return nullptr;
}

const PsxBiosBackend* bios_backend_for_file(const fs::path& path, uint32_t* out_crc, uint64_t* out_size) {
    return bios_backend_for_file_in(psx_bios_registry, psx_bios_registry_count, path, out_crc, out_size);
}

std::string bios_accepted_images(const PsxBiosBackend* const* registry, uint32_t count) {
    std::string text;
    for (uint32_t i = 0; i < count; ++i) {
        const PsxBiosBackend* b = registry[i];
        // Bundled images are left out because the user does not have to supply them; if no others
        // remain, the fallback text is used.
        if (!image_ok(b) || b->image->bundled) continue;
        if (!text.empty()) text += ", ";
        text += b->image->image_id;
        text += " (" + std::to_string(b->image->size / 1024) + " KB)";
    }
    if (text.empty()) text = "(this build ships its own BIOS)";
    return text;
}

uint32_t bios_registered_backend_count() {
    uint32_t n = 0;
    for (uint32_t i = 0; i < psx_bios_registry_count; ++i)
        if (image_ok(psx_bios_registry[i])) ++n;
    return n;
}

bool validate_bios_for_launch(const fs::path& path, const PsxBiosBackend* const* registry, uint32_t count) {
    // Both stay zero for a missing file, and the message then shows 0 bytes and CRC32 00000000.
    uint32_t crc = 0;
    uint64_t size = 0;
    const PsxBiosBackend* b = bios_backend_for_file_in(registry, count, path, &crc, &size);
    if (b) return psx_bios_activate(b) != 0;
    char msg[512];
    std::snprintf(msg, sizeof msg,
                  "That BIOS (%llu bytes, CRC32 %08X) is not an image this build was compiled "
                  "from.\n\nThis build accepts: %s\n\nThe compiled-in code would execute against "
                  "mismatched data and crash.",
                  (unsigned long long)size, crc, bios_accepted_images(registry, count).c_str());
    std::fprintf(stderr, "%s: %s\n", "BIOS Mismatch", msg);
    return false;
}
