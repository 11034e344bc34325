// Game options: guest RAM values (sound mode, vibration, ...) that a game
// keeps only in memory, declared in game_options.toml beside game.toml so
// that the runtime can keep them across runs (game_options_store.h).
#ifndef PSX_CONFIG_GAME_OPTIONS_H
#define PSX_CONFIG_GAME_OPTIONS_H

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace QuorvaneV4 {

// One [[option]] of game_options.toml.
struct GameOption {
    std::string name;
    uint32_t addr = 0;
    uint32_t size = 0;           // 1 or 2 bytes, little-endian
    uint32_t init_store_pc = 0;  // the game's own initialising store, 0 = none
    bool has_range = false;
    int64_t min = 0;
    int64_t max = 0;
};

using GameOptions = std::vector<GameOption>;

// Empty for an empty path, a missing file or a file without [[option]].
// Throws the TOML library's errors and runtime errors for bad entries.
GameOptions load_game_options(const std::filesystem::path& path);

}  // namespace QuorvaneV4

#endif
