// Built-in plugins "psx.fast-loading" (host pacing while the game loads) and
// "psx.cd-speed" (a faster CD drive): their activation reads the options of
// their package feature and asks start-up for the setting.
#include "mods/builtin_plugins_cpp.h"
#include "mods/mod_host_settings.h"

namespace QuorvaneV4::builtin {

namespace {

constexpr const char* kLoadingPackage = "psx.enhancement.fast-loading";
constexpr const char* kLoadingFeature = "fast-loading";
constexpr u32 kDefaultLoadMultiplier = 4;

constexpr const char* kSpeedPackage = "psx.enhancement.cd-speed";
constexpr const char* kSpeedFeature = "cd-speed";
constexpr u32 kDefaultInstantBudget = 32;
constexpr u32 kDefaultDiscDivisor = 4;

void activate_fast_loading() {
    if (option_flag(kLoadingPackage, kLoadingFeature, "uncapped")) {
        psx_mod_set_load_acceleration(0, 0);
        return;
    }
    psx_mod_set_load_acceleration(option_number(kLoadingPackage, kLoadingFeature, "multiplier", kDefaultLoadMultiplier),
                                  0);
}

void activate_cd_speed() {
    if (option_flag(kSpeedPackage, kSpeedFeature, "instant")) {
        psx_mod_set_disc_speed(0, option_number(kSpeedPackage, kSpeedFeature, "instant_budget", kDefaultInstantBudget));
        return;
    }
    psx_mod_set_disc_speed(option_number(kSpeedPackage, kSpeedFeature, "multiplier", kDefaultDiscDivisor), 0);
}

const bool s_registered = psx_mod_register_activation_plugin("psx.fast-loading", activate_fast_loading) &&
                          psx_mod_register_activation_plugin("psx.cd-speed", activate_cd_speed);

}  // namespace

// Referenced by the mod runtime so that a static link keeps this file (and
// its registrations).
bool speed_plugins_linked() { return s_registered; }

}  // namespace QuorvaneV4::builtin
