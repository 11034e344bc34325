/*
 * Decides which file to mount for a chosen disc image and which file holds its data track.
 * resolve_disc_path sends a .cue through the cue parser and, when the sheet is unusable, through a
 * chain of looser and looser substitutes; a bare image goes the other way, through find_owning_cue
 * to the sheet that lists it. normalize_disc_path_for_launch is a separate, simpler mapping from a
 * sheet to the .bin beside it. Nothing is cached, so sheets are parsed and the file system is
 * asked again on each call.
 */
#include "runtime/disc/disc_path.h"

#include <system_error>

#include "runtime/disc/cue_sheet.h"

namespace fs = std::filesystem;

namespace QuorvaneV4 {
namespace {

// An entry whose status cannot be determined, for instance for lack of permission, has type
// unknown and counts as existing.
bool path_exists(const fs::path& p) {
    std::error_code ec;
    const fs::file_status st = fs::status(p, ec);
    return st.type() != fs::file_type::none && st.type() != fs::file_type::not_found;
}

// Keeps a folder that happens to be named like an image, such as "game.bin", from being picked as
// a fallback.
bool exists_not_directory(const fs::path& p) {
    std::error_code ec;
    const fs::file_status st = fs::status(p, ec);
    return fs::exists(st) && !fs::is_directory(st);
}

bool has_image_extension(const fs::path& p) {
    for (const char* ext : kImageExtensions)
        if (path_has_extension_ci(p, ext)) return true;
    return false;
}

bool cue_owns(const fs::path& cue, const fs::path& image) {
    const CueSheet sheet = parse_cue_sheet(cue);
    // An unusable sheet owns nothing, so a bare image is not redirected to a sheet that
    // resolve_disc_path would itself reject.
    if (!sheet.usable()) return false;
    for (const CueFileRef& f : sheet.files)
        if (same_file_path(f.resolved, image)) return true;
    return false;
}

std::string file_name(const fs::path& p) { return p.filename().string(); }

}  // namespace

fs::path absolute_or_self(const fs::path& path) {
    // Empty stays empty: resolve_disc_path tests for that and returns early.
    if (path.empty()) return path;
    std::error_code ec;
    fs::path abs = fs::absolute(path, ec);
    return ec ? path : abs;
}

bool same_file_path(const fs::path& a, const fs::path& b) {
    // Equivalence needs both files to exist; it sees through links and differing spellings.
    // Otherwise the text decides, so "a/./b.bin" still equals "a/b.bin".
    if (path_exists(a) && path_exists(b)) {
        std::error_code ec;
        if (fs::equivalent(a, b, ec) && !ec) return true;
    }
    return a.lexically_normal() == b.lexically_normal();
}

fs::path find_owning_cue(const fs::path& image) {
    // The sheet with the image's own stem is tried first. Only then is each other .cue in the
    // folder parsed, and the first that lists the image wins, in whatever order the directory
    // yields them.
    fs::path candidate = image;
    candidate.replace_extension(".cue");
    if (path_exists(candidate) && cue_owns(candidate, image)) return candidate;

    std::error_code ec;
    const fs::path parent = image.parent_path();
    if (!fs::is_directory(parent, ec)) return {};
    fs::directory_iterator it(parent, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        if (!path_has_extension_ci(p, ".cue") || same_file_path(p, candidate)) continue;
        if (cue_owns(p, image)) return p;
    }
    return {};
}

fs::path normalize_disc_path_for_launch(const fs::path& path) {
    const fs::path p = absolute_or_self(path);
    // A sheet that names several files (a data track and its audio tracks)
    // is the disc: its .bin alone would hold only the first file's tracks.
    if (path_has_extension_ci(p, ".cue") && parse_cue_sheet(p).files.size() < 2) {
        fs::path bin = p;
        bin.replace_extension(".bin");
        if (path_exists(bin)) return bin;
        bin.replace_extension(".BIN");
        if (path_exists(bin)) return bin;
    }
    return p;
}

DiscPathResolution resolve_disc_path(const fs::path& chosen) {
    DiscPathResolution r;
    r.requested = absolute_or_self(chosen);
    // Each early return below thus leaves both paths filled in.
    r.mount = r.data_track = r.requested;
    if (r.requested.empty() || path_has_extension_ci(r.requested, ".chd")) return r;

    if (path_has_extension_ci(r.requested, ".cue")) {
        const fs::path& cue = r.requested;
        const CueSheet sheet = parse_cue_sheet(cue);
        // An index at or past the file count means no data file, hence the range check before each
        // use.
        const size_t data_index = sheet.data_file_index();
        if (sheet.usable()) {
            r.used_cue = true;
            if (data_index < sheet.files.size()) r.data_track = sheet.files[data_index].resolved;
            return r;
        }

        // Substitutes, best first: the sheet's data file, its first existing binary file, a
        // sibling with the cue's stem in extension order, then a scan of the folder.
        fs::path fallback;
        if (data_index < sheet.files.size() && sheet.files[data_index].binary && sheet.files[data_index].exists)
            fallback = sheet.files[data_index].resolved;
        for (size_t i = 0; fallback.empty() && i < sheet.files.size(); i++)
            if (sheet.files[i].binary && sheet.files[i].exists) fallback = sheet.files[i].resolved;
        for (const char* ext : kImageExtensions) {
            if (!fallback.empty()) break;
            fs::path sibling = cue;
            sibling.replace_extension(ext);
            if (exists_not_directory(sibling)) fallback = sibling;
        }
        std::error_code ec;
        if (fallback.empty() && fs::is_directory(cue.parent_path(), ec)) {
            const std::string stem = cue.stem().string();
            fs::directory_iterator it(cue.parent_path(), ec), end;
            for (; !ec && it != end; it.increment(ec)) {
                const fs::path& p = it->path();
                // The extension matches in either case here, so "game.cue" finds "game.BIN" even
                // where file names are case-sensitive.
                if (p.stem().string() == stem && has_image_extension(p)) {
                    fallback = p;
                    break;
                }
            }
        }

        if (!fallback.empty()) {
            r.mount = r.data_track = absolute_or_self(fallback);
            r.fell_back_from_cue = true;
            r.note = "The cue sheet \"" + file_name(cue) +
                     "\" does not resolve to a usable BINARY payload; falling back to \"" +
                     file_name(fallback) + "\". CD audio tracks described by the cue will not be available.";
            return r;
        }

        // No substitute was found: mount is still the unusable cue and the three flags stay false,
        // so the note alone reports the problem.
        if (!sheet.ok) {
            r.note = "The cue sheet \"" + file_name(cue) + "\" could not be read.";
        } else if (sheet.has_non_binary_file()) {
            r.note = "The cue sheet \"" + file_name(cue) +
                     "\" references a non-BINARY track payload (WAVE/MP3), which has no fixed sector "
                     "geometry and cannot be mounted.";
        } else if (!sheet.files.empty()) {
            r.note = "The cue sheet \"" + file_name(cue) + "\" references files that are not next to it: " +
                     sheet.missing_files_text() + ".";
        } else {
            r.note = "The cue sheet \"" + file_name(cue) + "\" names no FILE.";
        }
        return r;
    }

    if (has_image_extension(r.requested)) {
        const fs::path owner = find_owning_cue(r.requested);
        if (owner.empty()) return r;
        const CueSheet sheet = parse_cue_sheet(owner);
        const size_t data_index = sheet.data_file_index();
        r.mount = absolute_or_self(owner);
        // The data track may be in another file than the one chosen: picking the .bin of track 2
        // mounts the whole disc.
        r.data_track = data_index < sheet.files.size() ? sheet.files[data_index].resolved : r.requested;
        r.used_cue = r.redirected_to_cue = true;
        if (sheet.tracks.size() >= 2) {
            r.note = "Mounting \"" + file_name(owner) + "\" instead of \"" + file_name(r.requested) +
                     "\" so the disc's " + std::to_string(sheet.tracks.size()) +
                     " tracks (including CD audio) are available.";
        }
    }
    return r;
}

}  // namespace QuorvaneV4
