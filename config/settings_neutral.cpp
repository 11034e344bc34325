// User settings are not read by this build yet: the defaults stand.
#include "config/config_loader.h"

namespace QuorvaneV4 {

UserSettings load_user_settings(const std::filesystem::path& path) {
    (void)path;
    return UserSettings{};
}

}  // namespace QuorvaneV4
