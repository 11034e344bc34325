// Netplay settings record: defaults and environment; the pad canonical form
// shared with the peer; the transport's diagnostic label.
#include "app/netplay_config.h"

#include <cstring>

#include "hostinput/host_pads_cpp.h"
#include "runtime/core/env_switch.h"
#include "runtime/input/sio.h"

namespace {

// Null means the variable was not given, so callers keep the value the field already has.
const char* env_value(PsxEnvSwitch id) { return psx_env_given(id) ? psx_env_text(id) : nullptr; }

// Standard string-to-integer reading: trailing text ignored, no number 0.
void env_int(PsxEnvSwitch id, i32* out) { *out = (i32)psx_env_number_or(id, *out); }

// Switches that only turn on: any value not starting with '0'.
void env_set_only(PsxEnvSwitch id, i32* out) {
    // The field is never written with 0, so a flag that is already set survives whatever the
    // variable says.
    if (psx_env_on(id)) *out = 1;
}

// The comparison is exact and case-sensitive, so "Ice" matches neither "ice" nor "ICE".
bool is_one_of(const char* v, const char* a, const char* b) { return !std::strcmp(v, a) || !std::strcmp(v, b); }

// Stick bytes this close to the centre are sent as the centre itself.
constexpr int kStickSnap = 23;
constexpr u8 kStickCentre = 0x80;

}  // namespace

extern "C" {

void psx_netplay_copy_addr(char* dst, const char* text) {
    if (!dst) return;
    if (!text) text = "";
    // strncpy fills the rest of the field with zeros but adds no terminator once text has 64
    // characters or more, so the last byte is set by hand; dst must hold PSX_NET_ADDR_CAP bytes.
    std::strncpy(dst, text, PSX_NET_ADDR_CAP - 1);
    dst[PSX_NET_ADDR_CAP - 1] = '\0';
}

void psx_netplay_config_defaults(PsxNetConfig* cfg) {
    if (!cfg) return;
    std::memset(cfg, 0, sizeof *cfg);
    cfg->slots = 2;
    cfg->input_player = -1;
    cfg->delay = 2;
    cfg->prediction = 4;
    cfg->session_id = 1;
    psx_netplay_copy_addr(cfg->bind, "0.0.0.0:7777");
}

void psx_netplay_apply_env(PsxNetConfig* cfg) {
    if (!cfg) return;
    // Current values serve as the fallbacks, so the record must be filled before this runs.
    env_set_only(ENV_PSX_NETPLAY, &cfg->enabled);
    env_int(ENV_PSX_NET_SLOT, &cfg->slot);
    env_int(ENV_PSX_NET_SLOTS, &cfg->slots);
    env_int(ENV_PSX_NET_INPUT_PLAYER, &cfg->input_player);
    env_int(ENV_PSX_NET_DELAY, &cfg->delay);
    env_int(ENV_PSX_NET_PREDICTION, &cfg->prediction);
    cfg->session_id = (u32)psx_env_number_or(ENV_PSX_NET_SESSION_ID, cfg->session_id);
    if (const char* v = env_value(ENV_PSX_NET_BIND)) psx_netplay_copy_addr(cfg->bind, v);
    if (const char* v = env_value(ENV_PSX_NET_PEER)) psx_netplay_copy_addr(cfg->peer, v);
    // Text that matches neither pair leaves the transport chosen earlier in place; the mode below
    // follows the same rule.
    if (const char* v = env_value(ENV_PSX_NET_TRANSPORT)) {
        if (is_one_of(v, "ice", "ICE")) cfg->transport = 1;
        else if (is_one_of(v, "lan", "LAN")) cfg->transport = 2;
    }
    env_set_only(ENV_PSX_NET_FORCE_TURN, &cfg->force_turn);
    if (const char* v = env_value(ENV_PSX_NET_MODE)) {
        if (is_one_of(v, "rollback", "rb")) cfg->mode = 1;
        else if (is_one_of(v, "delay", "delay-sync")) cfg->mode = 0;
    }
}

void psx_netplay_normalize_pad(PsxNetPad* pad) {
    if (!pad) return;
    pad->valid = 1;
    // With a centre of 128 the band is 105 to 151: a byte of 110 becomes 128, while 104 and 152
    // pass unchanged.
    for (u8& s : pad->sticks)
        if (s >= kStickCentre - kStickSnap && s <= kStickCentre + kStickSnap) s = kStickCentre;
    if (!pad->analog)
        for (u8& s : pad->sticks) s = kStickCentre;
}

void psx_netplay_release_pads(void) { sio_netplay_canonicalize_session_pads(); }

int psx_netplay_diag_snapshot(char* label, size_t size, int* a, int* b) {
    // A size of 0 must be kept out, because size - 1 would wrap to a huge count.
    if (label && size) {
        std::strncpy(label, "off", size - 1);
        label[size - 1] = '\0';
    }
    if (a) *a = 0;
    if (b) *b = 0;
    return 0;
}

}  // extern "C"
