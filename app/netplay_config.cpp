// Netplay settings record: defaults and environment.
#include "app/netplay_config.h"
#include "runtime/core/env_switch.h"

#include <cstdlib>
#include <cstring>

namespace {

const char* env_value(const char* name) {
    const char* v = std::getenv(name);
    return (v && *v) ? v : nullptr;
}

void env_int(const char* name, i32* out) { *out = (i32)psx_env_long(name, *out, INT32_MIN, INT32_MAX); }

}  // namespace

extern "C" {

void psx_netplay_copy_addr(char* dst, const char* text) {
    if (!dst) return;
    if (!text) text = "";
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
    cfg->enabled = psx_env_flag("PSX_NETPLAY", cfg->enabled);
    env_int("PSX_NET_SLOT", &cfg->slot);
    env_int("PSX_NET_SLOTS", &cfg->slots);
    env_int("PSX_NET_INPUT_PLAYER", &cfg->input_player);
    env_int("PSX_NET_DELAY", &cfg->delay);
    env_int("PSX_NET_PREDICTION", &cfg->prediction);
    env_int("PSX_NET_FORCE_TURN", &cfg->force_turn);
    env_int("PSX_NET_TRANSPORT", &cfg->transport);
    env_int("PSX_NET_MODE", &cfg->mode);
    if (const char* v = env_value("PSX_NET_SESSION_ID")) cfg->session_id = (u32)std::strtoul(v, nullptr, 10);
    if (const char* v = env_value("PSX_NET_BIND")) psx_netplay_copy_addr(cfg->bind, v);
    if (const char* v = env_value("PSX_NET_PEER")) psx_netplay_copy_addr(cfg->peer, v);
}

}  // extern "C"
