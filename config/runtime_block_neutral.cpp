// The runtime blocks of game.toml are not read by this build yet: every
// field keeps its built-in default.
#include "config/config_sections_cpp.h"

namespace QuorvaneV4 {

RuntimeConfig parse_runtime_block(const toml::value& root, const std::filesystem::path& project_root) {
    (void)root;
    (void)project_root;
    return RuntimeConfig{};
}

}  // namespace QuorvaneV4
