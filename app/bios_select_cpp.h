// BIOS image resolution (a name from the user or the command line turned
// into an existing file) and validation (the file is one of the images this
// build's generated code was translated from, identified by size and CRC-32).
#ifndef PSX_APP_BIOS_SELECT_H
#define PSX_APP_BIOS_SELECT_H

#include <cstdint>
#include <filesystem>
#include <string>

#include "config/bios_rom_name.h"
#include "runtime/exec/bios_backend.h"

namespace fs = std::filesystem;

// The BIOS file to use for a name (searching beside and above the
// executable); empty for an empty name.
fs::path resolve_bios_path(const char* name, const char* argv0);

// Largest file whose CRC-32 is computed for the mismatch message; larger
// files are not read at all.
inline constexpr std::uintmax_t kBiosCrcScanLimit = 16u << 20;

// The registered backend whose image has this file's size and CRC-32, or
// null. The file is checked to be a regular file of a registered image's
// size before it is read; out_size gets the size of a regular file,
// out_crc the CRC-32 when the file was read whole (or scanned for the
// message when its size matches nothing but stays within kBiosCrcScanLimit).
const PsxBiosBackend* bios_backend_for_file(const fs::path& path, uint32_t* out_crc,
                                            uint64_t* out_size);
// The same over an explicit registry (tests use their own).
const PsxBiosBackend* bios_backend_for_file_in(const PsxBiosBackend* const* registry, uint32_t count,
                                               const fs::path& path, uint32_t* out_crc,
                                               uint64_t* out_size);

// The selectable images for messages: "ID (512 KB), ..." or
// "(this build ships its own BIOS)". The registry is the build's unless one
// is given (start-up passes the one it was handed; tests use their own).
std::string bios_accepted_images(const PsxBiosBackend* const* registry = psx_bios_registry,
                                 uint32_t count = psx_bios_registry_count);

// Backends that describe a real image (descriptor with a name and a size).
uint32_t bios_registered_backend_count();

// True when the file is a registered image and its backend was activated;
// otherwise prints the "BIOS Mismatch" message and activates nothing. The
// registry is the build's unless one is given.
bool validate_bios_for_launch(const fs::path& path, const PsxBiosBackend* const* registry = psx_bios_registry,
                              uint32_t count = psx_bios_registry_count);

#endif
