// Built-in plugin "psx.bezel": a picture around the game. Activation hands
// the artwork the user chose for the feature's "artwork" resource to the host.
#include <cstdio>

#include "mods/builtin_plugins_cpp.h"
#include "mods/mod_host_settings.h"

namespace QuorvaneV4::builtin {

namespace {

void activate_bezel() {
    char path[1024];
    if (psx_mod_current_resource_path("artwork", path, sizeof path)) {
        psx_mod_set_bezel_artwork(path);
        return;
    }
    std::fputs("quorvane: bezel artwork enabled with no image selected\n", stdout);
}

const bool s_registered = psx_mod_register_activation_plugin("psx.bezel", activate_bezel);

}  // namespace

bool bezel_plugin_linked() { return s_registered; }

}  // namespace QuorvaneV4::builtin
