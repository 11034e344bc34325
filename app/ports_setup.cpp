// Start-up's part in the controller ports: the players of the settled
// configuration into the session plan, their records from the plan, then
// the pads they plug in.
#include "app/ports_setup_cpp.h"

#include <algorithm>
#include <cstdio>

#include "app/config_apply_cpp.h"
#include "app/launcher_bridge_cpp.h"
#include "app/startup_cpp.h"
#include "hostinput/controller_map_cpp.h"
#include "hostinput/host_pads_cpp.h"
#include "runtime/input/sio.h"

namespace {

constexpr int32_t kMaxDeadzone = 32767;

using QuorvaneV4::normalize_launcher_device;

}  // namespace

int player_device_kind(const std::string& device) {
    const std::string d = normalize_launcher_device(device);
    if (d.empty() || d == "none") return 0;
    return d == "keyboard" ? 1 : 2;
}

void plan_session_players(const StartupConfig& sc, SessionPlan& plan) {
    for (int p = 0; p < 2; ++p) {
        plan.pad_device[p] = sc.device[p];
        plan.pad_mode[p] = sc.pad_mode[p];
        plan.pad_deadzone[p] = sc.deadzone[p];
    }
    if (sc.has_anti_deadzone) plan.anti_deadzone = (int32_t)sc.anti_deadzone;
}

void fill_players(const SessionPlan& plan) {
    for (int p = 0; p < 2; ++p) {
        PlayerInput& pl = g_players[p];
        pl.device = player_device_kind(plan.pad_device[p]);
        // A text other than the kind names one gamepad by its GUID.
        const std::string d = normalize_launcher_device(plan.pad_device[p]);
        const bool any = pl.device != kDeviceGamepad || d == "auto" || d == "gamepad" || d == "controller";
        std::snprintf(pl.guid, sizeof pl.guid, "%s", any ? "" : d.c_str());
        pl.pad_mode = plan.pad_mode[p] == kPadModeDigital ? kPadModeDigital : kPadModeAnalog;
        pl.deadzone = std::clamp(plan.pad_deadzone[p], 0, kMaxDeadzone);
    }
    // Gamepads that are no player's own (the developer input's) take player
    // 1's dead zone: input.ini's value never reaches play.
    controller_deadzone = g_players[0].deadzone;
    controller_anti_deadzone = std::clamp(plan.anti_deadzone, 0, kMaxDeadzone);
}

void connect_session_pads(const SessionPlan& plan) {
    fill_players(plan);
    if (plan.net.enabled) {
        sio_netplay_canonicalize_session_pads();
        return;
    }
    refresh_player_devices();
    // With the developer input every gamepad drives pad 1, so it is plugged
    // in even when player 1 has no device.
    if (dev_any_input_enabled()) sio_set_pad_connected(0, 1);
}
