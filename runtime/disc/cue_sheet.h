/* Cue sheets of BIN disc dumps: the track files in order and each track's
 * number, kind, owning file and INDEX 00 / INDEX 01 positions. C++ only; the
 * header is empty when compiled as C. */
#ifndef PSX_CDROM_CUE_SHEET_H
#define PSX_CDROM_CUE_SHEET_H

#ifdef __cplusplus
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

namespace QuorvaneV4 {

// One FILE line.
struct CueFileRef {
    std::string name;                // as written in the sheet
    std::filesystem::path resolved;  // the file to open
    bool binary = false;             // type BINARY
    bool exists = false;             // something other than a directory is at `resolved`
};

// One track that reached its INDEX 01. Positions are sectors from the start
// of the track's file (mm * 4500 + ss * 75 + ff).
struct CueTrackRef {
    int32_t number = 0;
    bool audio = false;
    size_t file_index = 0;
    int32_t index01 = 0;
    int32_t index00 = 0;
    bool has_index00 = false;
};

struct CueSheet {
    bool ok = false;  // the sheet could be opened
    std::vector<CueFileRef> files;
    std::vector<CueTrackRef> tracks;

    // Opened, names at least one file, and every file is BINARY and exists.
    bool usable() const;
    // Any FILE whose type is not BINARY.
    bool has_non_binary_file() const;
    // File index of the first data track that names a valid file; 0 if none.
    size_t data_file_index() const;
    // The names, as written, of the files that do not exist, each in double
    // quotes and joined by ", "; empty when every file is there.
    std::string missing_files_text() const;
};

// Reads past the UTF-8 byte-order mark that editors on some systems write at
// the start of a sheet, when in (just opened) begins with one.
void skip_cue_byte_order_mark(std::istream& in);

// Reads a cue sheet (a leading byte-order mark skipped); never throws for bad
// content.
CueSheet parse_cue_sheet(const std::filesystem::path& cue_path);

// The file to open for a name written in a sheet that lives in base_dir:
// backslashes become '/', relative names are taken from base_dir, and a name
// that does not exist is matched against the directory ignoring case.
std::filesystem::path resolve_cue_relative_file(const std::filesystem::path& base_dir,
                                                const std::string& name);

// Whether the path's extension (dot included; empty when none) equals ext
// ignoring ASCII case.
bool path_has_extension_ci(const std::filesystem::path& path, const char* ext);

}  // namespace QuorvaneV4
#endif

#endif
