// Disc image validation before a session: the file is checked for kind and
// size, then identified by the disc layer and compared with what the game
// configuration expects (its serial).
#ifndef PSX_APP_DISC_VALIDATE_H
#define PSX_APP_DISC_VALIDATE_H

#include <cstdint>
#include <filesystem>
#include <string>

#include "runtime/disc/disc_identity.h"


namespace fs = std::filesystem;

struct DiscImageCheck {
    bool opened = false;      // the image could be opened and read
    bool recognised = false;  // an ISO 9660 header was found on the data track
    bool serial_ok = false;   // no serial expected, or the serial matched
    std::string message;
};

// The game's netplay disc requirement (filled from the game configuration).
extern QuorvaneV4::NetplayDiscExpect g_netplay_disc_expect;

// Cue sheets are small text files; anything larger is not one.
inline constexpr std::uintmax_t kCueSheetMaxBytes = 1u << 20;
// Raw images hold their volume descriptor in sector 16.
inline constexpr std::uintmax_t kMinImageSectors = 17;

// Empty when the file can be handed to the disc layer; otherwise what is
// wrong with it (missing, not a regular file, empty, unreadable, a size that
// is not a whole number of sectors or too short for a disc). A cue sheet's
// data track is checked the same way.
std::string disc_file_problem(const fs::path& path);

std::string expected_serial_for_disc(const fs::path& disc, const std::string& configured_serial);
QuorvaneV4::NetplayDiscExpect netplay_expect_for_disc(const fs::path& disc);
DiscImageCheck validate_disc_image(const fs::path& disc, const std::string& configured_serial);
// True when the image opened (a warning may have been printed); false, with
// the "Disc Image Not Found" message, when it could not be used at all.
bool validate_disc_for_launch(const fs::path& disc, const std::string& configured_serial);

#endif
