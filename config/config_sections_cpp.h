// Section readers of game.toml, shared between the loader's source files.
// Each reads its section from the parsed document into the record and
// throws on the first problem. Only configuration code includes this header.
#ifndef PSX_CONFIG_CONFIG_SECTIONS_CPP_H
#define PSX_CONFIG_CONFIG_SECTIONS_CPP_H

#include <filesystem>
#include <string>
#include <toml.hpp>

#include "config/game_config.h"
#include "config/runtime_config.h"

namespace QuorvaneV4 {

// [widescreen] with its subtables; file is the absolute path for messages.
void read_widescreen_section(const toml::value& root, const std::string& file, GameConfig& c);

// The runtime blocks ([localization], [runtime], [velmora_timing], [video],
// [audio], [controller]) into one record.
RuntimeConfig parse_runtime_block(const toml::value& root, const std::filesystem::path& project_root);

}  // namespace QuorvaneV4

#endif
