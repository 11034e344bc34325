// BIOS image names: a name from the user, the command line or a BIOS
// profile that stands in for a BIOS image is turned into an existing file,
// tolerating a wrong folder or another spelling of the same console model.
#ifndef PSX_CONFIG_BIOS_ROM_NAME_H
#define PSX_CONFIG_BIOS_ROM_NAME_H

#include <filesystem>
#include <string>

namespace QuorvaneV4 {

// File stem, the part after its last '-', upper-cased.
std::string bios_model_token(const std::filesystem::path& path);
// Extension .bin or .rom (any case) and the model token equals token.
bool bios_name_matches(const std::filesystem::path& path, const std::string& token);
// The path when it names an existing non-directory, else the first matching
// ROM beside it or in its "bios" subfolder, else the path unchanged.
std::filesystem::path resolve_bios_rom(const std::filesystem::path& path);

}  // namespace QuorvaneV4

#endif
