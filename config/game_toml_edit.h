// The one value the runtime writes back into game.toml: a boolean key of
// [controller], set by editing the text line by line so that every other
// line, comment and section of the hand-written file stays as it was.
#ifndef PSX_CONFIG_GAME_TOML_EDIT_H
#define PSX_CONFIG_GAME_TOML_EDIT_H

#include <filesystem>
#include <string>

namespace QuorvaneV4 {

// Sets key to value inside [controller], adding the line or the section
// when missing (a missing file is created). The file is replaced through a
// temporary file; false (file untouched) for a missing or empty key, a file
// that exists but cannot be read, or a failed write; error (when given) then
// names the path and the system's reason.
bool upsert_game_toml_controller_bool(const std::filesystem::path& path, const char* key, bool value,
                                      std::string* error = nullptr);

}  // namespace QuorvaneV4

#endif
