/* Disc path resolution: turns the disc image the user chose into the file to
 * mount (a bare track file that belongs to a cue sheet is replaced by the cue,
 * an unusable cue falls back to a data track or a sibling image) and names
 * the file that holds the data track. C++ only; empty when compiled as C. */
#ifndef PSX_CDROM_DISC_PATH_H
#define PSX_CDROM_DISC_PATH_H

#ifdef __cplusplus
#include <filesystem>
#include <string>

namespace QuorvaneV4 {

// Image extensions in search order.
inline constexpr const char* kImageExtensions[] = {".bin", ".img", ".iso", ".car"};

struct DiscPathResolution {
    std::filesystem::path requested;   // the chosen path made absolute
    std::filesystem::path mount;       // what the disc image reader opens
    std::filesystem::path data_track;  // the file holding the data track
    bool used_cue = false;             // mount is a usable cue sheet
    bool redirected_to_cue = false;    // a bare track file was replaced by its cue sheet
    bool fell_back_from_cue = false;   // the chosen cue was unusable; a bare image is mounted
    std::string note;                  // user-facing explanation; empty when nothing to say
};

// Never fails; problems are explained in `note`.
DiscPathResolution resolve_disc_path(const std::filesystem::path& chosen);

// The absolute form of the path, or the path itself when that cannot be made.
std::filesystem::path absolute_or_self(const std::filesystem::path& path);

// Both exist and are the same file, or else their normalised forms are equal.
bool same_file_path(const std::filesystem::path& a, const std::filesystem::path& b);

// The cue sheet that owns a bare image (usable and listing the image); empty
// when there is none.
std::filesystem::path find_owning_cue(const std::filesystem::path& image);

// The absolute disc path to record and launch: a cue sheet that names one
// file is replaced by the .bin (or .BIN) beside it when one exists; a sheet
// that names several files stays, so that every track is mounted.
std::filesystem::path normalize_disc_path_for_launch(const std::filesystem::path& path);

}  // namespace QuorvaneV4
#endif

#endif
