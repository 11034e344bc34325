// Shared by the disc image targets: a small ISO 9660 image for the seeds,
// and the lookups the program makes on an opened image.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

// A 24-sector ISO 9660 image of 2048-byte sectors: SYSTEM.CNF in the root
// and FILE.BIN in the directory DATA.
std::vector<uint8_t> small_iso();
// The same image as raw 2352-byte Mode 2 Form 1 sectors.
std::vector<uint8_t> small_bin();
// The same sectors as CHD frames (2352 bytes and 96 subcode bytes each).
std::vector<uint8_t> small_chd_frames();

// Opens the image as the program does (reader, C interface, identity) and
// makes the lookups of start-up and the CD-ROM controller on it.
void exercise_disc(const std::string& path);

}  // namespace fuzz
