// Configuration: the per-game configuration (game.toml) and the user
// settings (settings.toml), read and validated into plain records.
//
// Loaders throw std::runtime_error (or the TOML library's own error, for a
// wrong type or a missing required key) whose text names the file, section
// and key; callers catch them at the module boundary. Nothing is half-read:
// a failed load returns no record.
#ifndef PSX_CONFIG_CONFIG_LOADER_H
#define PSX_CONFIG_CONFIG_LOADER_H

#include <cstdint>
#include <filesystem>
#include <string>

#include "config/game_config.h"
#include "config/runtime_config.h"
#include "config/user_settings.h"

namespace QuorvaneV4 {

// Reads game.toml at path (absolute, or relative to the working directory).
// Relative paths inside it resolve against find_project_root(path,
// search_top).
GameConfig load_game_config(const std::filesystem::path& path,
                            const std::filesystem::path& search_top = {});

// The 32-bit key of everything in cfg that changes the code generated for
// overlays: patches, function lists and widescreen sites. Lists are sorted
// (and the plain address lists deduplicated) first, so their order in the
// file does not matter.
uint32_t overlay_codegen_config_hash(const GameConfig& cfg);

// The directory against which relative paths in a configuration file
// resolve: the nearest of the file's directory and its ancestors (8 at
// most) that holds .gitignore, .git or CMakeLists.txt, else the file's own
// directory. With search_top set, no directory above search_top is
// examined, and a file outside search_top only has its own directory
// examined.
std::filesystem::path find_project_root(const std::filesystem::path& file,
                                        const std::filesystem::path& search_top = {});

// A hexadecimal value of a configuration file: optional blanks, '+' and 0x
// prefix, then digits. Throws "config field '<field>': expected hex string,
// got '<text>' (<reason>)" for no digits, a minus sign, more than 32 bits or
// characters after the number.
uint32_t parse_hex(const std::string& text, const std::string& field);

// name without a final ".bin" or ".exe" in any letter case.
std::string derive_out_stem(const std::string& name);

}  // namespace QuorvaneV4

#endif
