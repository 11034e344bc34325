// Start-up's part in the controller ports.
#include "app/ports_setup_cpp.h"

#include <cctype>

#include "app/startup_cpp.h"
#include "runtime/input/sio.h"

namespace {

constexpr int kModeAnalog = 1;
constexpr int kModeDigital = 2;
constexpr u8 kStickCentre = 0x80;

std::string trimmed_lower(const std::string& text) {
    size_t b = 0, e = text.size();
    while (b < e && std::isspace((unsigned char)text[b])) ++b;
    while (e > b && std::isspace((unsigned char)text[e - 1])) --e;
    std::string out = text.substr(b, e - b);
    for (char& c : out) c = (char)std::tolower((unsigned char)c);
    return out;
}

}  // namespace

int player_device_kind(const std::string& device) {
    const std::string d = trimmed_lower(device);
    if (d.empty() || d == "none") return 0;
    return d == "keyboard" ? 1 : 2;
}

void connect_session_pads(const SessionPlan& plan) {
    if (plan.net.enabled) {
        sio_netplay_canonicalize_session_pads();
        return;
    }
    for (int port = 0; port < 2; ++port) {
        const int kind = player_device_kind(plan.pad_device[port]);
        const int mode = kind == 1 ? kModeDigital : plan.pad_mode[port];
        sio_set_pad_connected(port, kind != 0);
        sio_set_pad_analog(port, mode == kModeAnalog, kStickCentre, kStickCentre, kStickCentre, kStickCentre);
        sio_set_pad_config_capable(port, mode != kModeDigital);
    }
}
