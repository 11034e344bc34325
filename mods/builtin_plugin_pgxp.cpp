// Built-in plugin "psx.pgxp": precision geometry. Activation turns the GTE's
// geometry correction and the GPU's texture correction on, and carries
// precise values through CPU arithmetic when the "cpu_mode" option is on.
#include "mods/builtin_plugins_cpp.h"
#include "runtime/gpu/gpu.h"
#include "runtime/precision/gte_precision.h"
#include "runtime/precision/pgxp.h"

namespace QuorvaneV4::builtin {

namespace {

void activate_pgxp() {
    gte_geometry_correction_set(1);
    gpu_texture_correction_set(1);
    pgxp_set_cpu_mode(option_flag("psx.enhancement.pgxp", "pgxp", "cpu_mode") ? 1 : 0);
}

const bool s_registered = psx_mod_register_activation_plugin("psx.pgxp", activate_pgxp);

}  // namespace

bool pgxp_plugin_linked() { return s_registered; }

}  // namespace QuorvaneV4::builtin
