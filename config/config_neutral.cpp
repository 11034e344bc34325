// Configuration without a TOML reader: built-in defaults only.
#include "config/config_loader.h"

#include <stdexcept>
#include <system_error>

namespace QuorvaneV4 {

GameConfig load_game_config(const std::filesystem::path& path) {
    std::error_code ec;
    // The error-code overload of exists does not throw, so a path whose status cannot be read ends
    // in this message too.
    if (!std::filesystem::exists(path, ec))
        throw std::runtime_error("game config not found: " + path.string());
    throw std::runtime_error(path.string() +
                             ": this build cannot read game configuration files yet");
}

UserSettings load_user_settings(const std::filesystem::path& path) {
    (void)path;
    // The file is not opened, so the caller gets default settings even when path exists.
    return UserSettings{};
}

}  // namespace QuorvaneV4
