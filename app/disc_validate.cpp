// Disc image validation.
#include "app/disc_validate_cpp.h"

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "app/startup_defaults_cpp.h"
#include "runtime/core/file_read.h"
#include "runtime/disc/disc_image.h"
#include "runtime/disc/disc_path.h"

// Checks a disc image first as a plain file and then by its contents. validate_disc_for_launch
// calls validate_disc_image, which stops at the first file problem and otherwise has identify_disc
// examine the image against the serial expected for that file. Per-disc serials and netplay
// fingerprints are looked up by file name, so their tables and g_netplay_disc_expect must be
// filled before these functions run. An image that cannot be opened stops the launch, while an
// unrecognised header or a wrong serial only prints a warning.
QuorvaneV4::NetplayDiscExpect g_netplay_disc_expect{};

namespace {

std::string upper(std::string s) {
    // The cast is needed because toupper is undefined for negative values, which a plain char
    // holding a non-ASCII byte may be.
    for (char& c : s) c = (char)std::toupper((unsigned char)c);
    return s;
}

// Key for the per-disc tables. Only the last extension goes, so "Game.v1.cue" gives "GAME.V1", and
// a sheet and a track of the same name share one entry.
std::string upper_stem(const fs::path& p) { return upper(p.stem().string()); }

// Kind, readability and size of one file the disc layer will read.
std::string file_problem(const fs::path& path, bool is_track) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return "The file " + path.string() + " does not exist.";
        return "Cannot inspect " + path.string() + ": " + std::strerror(errno) + ".";
    }
    if (S_ISDIR(st.st_mode)) return path.string() + " is a directory, not a disc image.";
    if (!S_ISREG(st.st_mode)) return path.string() + " is not a regular file.";
    const uint64_t size = (uint64_t)st.st_size;
    if (size == 0) return "The file " + path.string() + " is empty.";
    // Opened only to prove that the file can be read; the descriptor is closed again without
    // reading.
    int fd = psx_file_open_regular(path.c_str());
    if (fd < 0) return "Cannot read " + path.string() + ": " + psx_file_error_text(errno) + ".";
    ::close(fd);

    const std::string ext = upper(path.extension().string());
    // A sheet has no sector layout, so only its size limit applies. A data track never takes this
    // branch, whatever its extension.
    if (ext == ".CUE" && !is_track) {
        if (size > kCueSheetMaxBytes)
            return path.string() + " is " + std::to_string(size) +
                   " bytes, far too large for a cue sheet.";
        return {};
    }
    // For these extensions the file size says nothing about whole sectors, so the arithmetic below
    // is skipped.
    if (ext == ".CHD" || ext == ".CAR") return {};
    const bool whole_raw = size % PSX_CD_RAW_SECTOR_BYTES == 0;
    const bool whole_cooked = size % PSX_CD_USER_DATA_BYTES == 0;
    if (!whole_raw && !whole_cooked)
        return path.string() + " is " + std::to_string(size) + " bytes, not a whole number of " +
               std::to_string(PSX_CD_RAW_SECTOR_BYTES) + "- or " +
               std::to_string(PSX_CD_USER_DATA_BYTES) + "-byte sectors; the image looks truncated.";
    // A size that divides both ways counts as raw, which gives the smaller sector count. Sector 16
    // must exist, so 16 sectors fail and 17 pass.
    const uint64_t sector = whole_raw ? PSX_CD_RAW_SECTOR_BYTES : PSX_CD_USER_DATA_BYTES;
    if (size / sector < kMinImageSectors)
        return path.string() + " is " + std::to_string(size) +
               " bytes, too short to hold a disc's volume descriptor; the image looks truncated.";
    return {};
}

}  // namespace

std::string disc_file_problem(const fs::path& path) {
    std::string problem = file_problem(path, false);
    if (!problem.empty()) return problem;
    if (upper(path.extension().string()) != ".CUE") return {};
    // A cue sheet names its track files: the data track gets the same check.
    const QuorvaneV4::DiscPathResolution r = QuorvaneV4::resolve_disc_path(path);
    // Without a separate data track there is nothing more to check here, and the sheet passes;
    // identification decides later.
    if (r.data_track.empty() || QuorvaneV4::same_file_path(r.data_track, path)) return {};
    return file_problem(r.data_track, true);
}

std::string expected_serial_for_disc(const fs::path& disc, const std::string& configured_serial) {
    // Once the table has any entry it replaces the configured serial entirely: an unlisted disc
    // gets an empty string, which validate_disc_image treats as no serial expected.
    if (g_disc_serials.empty()) return configured_serial;
    auto it = g_disc_serials.find(upper_stem(disc));
    return it == g_disc_serials.end() ? std::string() : it->second;
}

QuorvaneV4::NetplayDiscExpect netplay_expect_for_disc(const fs::path& disc) {
    // Works on a copy, so a per-disc fingerprint replaces that one field and leaves the game-wide
    // requirement unchanged.
    QuorvaneV4::NetplayDiscExpect e = g_netplay_disc_expect;
    if (!g_disc_netplay_fps.empty()) {
        auto it = g_disc_netplay_fps.find(upper_stem(disc));
        if (it != g_disc_netplay_fps.end()) e.required_toc_fingerprint = it->second;
    }
    return e;
}

DiscImageCheck validate_disc_image(const fs::path& disc, const std::string& configured_serial) {
    DiscImageCheck check;
    const std::string problem = disc_file_problem(disc);
    if (!problem.empty()) {
        // opened is still false here, which makes validate_disc_for_launch refuse the disc.
        check.message = problem;
        return check;
    }
    const std::string serial = expected_serial_for_disc(disc, configured_serial);
    const QuorvaneV4::DiscIdentity id = QuorvaneV4::identify_disc(disc, serial, 0, false, false, nullptr);
    check.opened = id.opened;
    check.recognised = id.iso_header_found;
    check.message = id.message;
    check.serial_ok = serial.empty() ? true : id.serial_ok;
    // Fills in a text only when identify_disc left none, so its own message is kept.
    if (check.opened && check.recognised && !check.serial_ok && check.message.empty())
        check.message = "The disc header is readable, but it does not contain the expected game ID " +
                        upper(serial) + " in the early disc metadata.";
    return check;
}

bool validate_disc_for_launch(const fs::path& disc, const std::string& configured_serial) {
    const DiscImageCheck c = validate_disc_image(disc, configured_serial);
    if (c.opened) {
        if (!c.recognised || !c.serial_ok)
            std::fprintf(stderr, "%s: %s\n", "Disc Image Warning",
                         (c.message +
                          "\n\nThis may be the wrong game or a corrupt image. The runtime will try "
                          "to run it anyway.")
                             .c_str());
        return true;
    }
    std::fprintf(stderr, "%s: %s\n", "Disc Image Not Found",
                 (c.message + "\n\nSelected path:\n" + disc.string()).c_str());
    return false;
}
