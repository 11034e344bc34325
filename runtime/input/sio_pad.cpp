// The pads behind the serial port: the byte protocol the guest sees
// (digital, analog and configuration modes, motors, the mode lock and the
// legacy configuration mode) and the host-side setters and getters.
#include <cstring>
#include <initializer_list>

#include "runtime/input/sio_internal_cpp.h"

namespace sio {

// Shared by both sides: the port feeds transferred bytes to pad_process_byte, which walks state
// from 0 (waiting for the select) over 1 (waiting for the command) to 2 (answering), while the
// host setters below write the same record directly. Nothing here locks. An answer is composed
// once, at the command byte, so a host change made later shows up in the next transfer, not
// halfway through this one.
Pads g_pads;
i32 g_legacy_cfg = 0;
i32 g_multitap_analog = 0;

namespace {

// In the first two ids the low digit counts the 16-bit words after 0x5A: 1 gives the 4-byte
// digital answer, 3 the 8-byte one. The lengths built in poll_answer have to agree with it.
constexpr u8 kIdDigital = 0x41;
constexpr u8 kIdAnalog = 0x73;
constexpr u8 kIdConfig = 0xF3;
constexpr u8 kAnswerSecond = 0x5A;
// Values of a motor map entry, not strengths. An entry of 0xFF, the power-on value, drives neither
// motor.
constexpr u8 kMotorSmall = 0x00;
constexpr u8 kMotorLarge = 0x01;

bool valid(int slot) { return slot == 0 || slot == 1; }
// The slot may be -1 (no transfer yet), so the range check has to come before the shift.
bool connected(int slot) { return valid(slot) && (g_pads.connected >> slot) & 1; }

// Configuration mode wins over the analog setting, which is kept underneath and shows again when
// the mode is left.
u8 pad_id(int s) {
    if (g_pads.in_config[s]) return kIdConfig;
    return g_pads.analog[s] ? kIdAnalog : kIdDigital;
}

// Runs on a byte that arrives while the pad is idle, so the id cannot change inside a transfer. A
// request blocked by configuration mode or the lock stays in type_req and is tried again at the
// next such byte.
void apply_requests() {
    for (int s = 0; s < 2; ++s) {
        const i8 req = g_pads.type_req[s];
        if ((req == 0 || req == 1) && !g_pads.in_config[s] && !g_pads.locked[s]) {
            g_pads.analog[s] = (u8)req;
            g_pads.type_req[s] = -1;
        }
    }
}

// There is no bounds check: a list may hold at most kPadAnswerBytes values. response_idx is left
// alone because take_command has already set it.
void set_answer(std::initializer_list<u8> bytes) {
    std::memset(g_pads.response, 0, sizeof g_pads.response);
    u8 n = 0;
    for (u8 b : bytes) g_pads.response[n++] = b;
    g_pads.response_len = n;
}

// The poll answer (0x42, and 0x43 outside configuration mode).
void poll_answer(int s) {
    // Button bits are 0 when pressed and go out low byte first: 0xFFFE becomes 0xFE, 0xFF. The
    // sticks are stored left first but sent right first, hence st[2], st[3] before st[0], st[1].
    const u16 b = g_pads.buttons[s];
    const u8* st = g_pads.stick[s];
    if (g_pads.analog[s] || g_pads.in_config[s])
        set_answer({pad_id(s), kAnswerSecond, (u8)b, (u8)(b >> 8), st[2], st[3], st[0], st[1]});
    else
        set_answer({pad_id(s), kAnswerSecond, (u8)b, (u8)(b >> 8)});
}

void config_zeros() { set_answer({kIdConfig, kAnswerSecond, 0, 0, 0, 0, 0, 0}); }

// Fills the answer of a command; false when the pad refuses it.
bool accept_command(int s, u8 cmd) {
    const bool capable = g_pads.config_capable[s];
    const bool in_config = g_pads.in_config[s];
    const bool legacy = g_legacy_cfg != 0;
    // In legacy mode a capable pad answers the queries below without having entered configuration
    // mode.
    const bool config_query = capable && ((in_config && !legacy) || legacy);
    switch (cmd) {
    case 0x42: poll_answer(s); return true;
    // The answer follows the mode before this command. The switch itself happens two bytes later
    // in parameter_effect, so entering still returns buttons under the old id, and leaving returns
    // zeros.
    case 0x43:
        if (!capable) return false;
        if (!legacy && !in_config) poll_answer(s);
        else config_zeros();
        return true;
    case 0x44:
    case 0x4F:
        if (!capable || !in_config || legacy) return false;
        config_zeros();
        return true;
    case 0x45:
        if (!config_query) return false;
        // The fourth byte reports whether the slot is currently analog.
        set_answer({kIdConfig, kAnswerSecond, 0x03, (u8)(g_pads.analog[s] ? 1 : 0), 0x01, 0x02, 0x01, 0x00});
        return true;
    case 0x46:
        if (!config_query) return false;
        set_answer({kIdConfig, kAnswerSecond, 0x00, 0x00, 0x01, 0x02, 0x00, 0x0A});
        return true;
    case 0x47:
        if (!config_query) return false;
        set_answer({kIdConfig, kAnswerSecond, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00});
        return true;
    case 0x4C:
        if (!config_query) return false;
        set_answer({kIdConfig, kAnswerSecond, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00});
        return true;
    case 0x4D: {
        if (!config_query) return false;
        if (legacy) {
            config_zeros();
            return true;
        }
        // Copied into the answer before the parameter bytes arrive, so the guest receives the old
        // map while parameter_effect stores the new one entry by entry.
        const u8* m = g_pads.motor_map[s];
        set_answer({kIdConfig, kAnswerSecond, m[0], m[1], m[2], m[3], m[4], m[5]});
        return true;
    }
    default: return false;
    }
}

// What a parameter byte does, before the pad answers it; i = answer index.
void parameter_effect(u8 byte, int i) {
    const int recorded = g_pads.active_logical;
    const int s = recorded >= 0 ? recorded : (int)g_port.selected_slot;
    const u8 cmd = g_pads.cmd;
    // Answer indices 2 to 7 match map entries 0 to 5. With 0x4D the byte becomes the entry; with
    // 0x42 the entry decides which motor takes the byte as its strength. If entry 0 is 0x00, the
    // byte at i = 2 sets the small motor. A digital poll has four bytes and so reaches only
    // entries 0 and 1. This step comes before the legacy test, so motors work in that mode too.
    if ((cmd == 0x42 || cmd == 0x4D) && i >= 2 && i <= 7 && valid(s)) {
        u8& entry = g_pads.motor_map[s][i - 2];
        if (cmd == 0x4D) entry = byte;
        else if (entry == kMotorSmall) g_pads.motor_small[s] = byte;
        else if (entry == kMotorLarge) g_pads.motor_large[s] = byte;
        return;
    }
    if (!valid(recorded) || g_legacy_cfg) return;
    if (cmd == 0x43 && i == 2) {
        g_pads.in_config[s] = byte == 0x01;
    } else if (cmd == 0x44 && i == 2) {
        // A byte other than 0x01 selects digital. The guest's choice also cancels a host request
        // that is still waiting.
        g_pads.analog[s] = byte == 0x01;
        g_pads.type_req[s] = -1;
    } else if (cmd == 0x44 && i == 3) {
        // Other values leave the lock as it is. The lock only holds back apply_requests; this
        // command can still change the mode.
        if (byte == 0x02) g_pads.locked[s] = 0;
        else if (byte == 0x03) g_pads.locked[s] = 1;
    }
}

void take_command(u8 cmd) {
    g_pads.cmd = cmd;
    // Byte 0 of the answer, the id, is sent from here, so send_answer continues at 1.
    g_pads.response_idx = 1;
    const int s = g_pads.active_logical;
    // The connection is tested again because the host can unplug the pad between the select and
    // the command. A refusal ends the transfer: 0xFF with no ACK.
    if (!connected(s) || !accept_command(s, cmd)) {
        pad_go_idle();
        answer(0xFF, false);
        return;
    }
    g_pads.state = 2;
    answer(g_pads.response[0], true);
}

// Sends one answer byte for each byte received, with an ACK on all but the last. For a digital
// poll, 0x5A and the low button byte carry an ACK and the high button byte, index 3 of 4, does
// not.
void send_answer(u8 byte) {
    const int i = g_pads.response_idx;
    parameter_effect(byte, i);
    if (i >= g_pads.response_len) {
        pad_go_idle();
        answer(0xFF, false);
        return;
    }
    g_pads.response_idx = (u8)(i + 1);
    const u8 out = g_pads.response[i];
    // Worked out before pad_go_idle, which sets response_len to 0.
    const bool more = i + 1 < g_pads.response_len;
    if (!more) pad_go_idle();
    answer(out, more);
}

}  // namespace

// Also unplugs both pads: connected returns to 0 and the host has to connect them again.
void pad_power_on() { g_pads = Pads{}; }

// Ends the transfer only. Configuration mode, analog setting, lock, motor map and active_logical
// carry over to the next one.
void pad_go_idle() {
    g_pads.state = 0;
    g_pads.response_len = 0;
    g_pads.response_idx = 0;
    g_pads.cmd = 0;
}

void pad_process_byte(u8 byte) {
    switch (g_pads.state) {
    case 0: {
        apply_requests();
        const int slot = (int)g_port.selected_slot;
        if (byte == kSelectPad && connected(slot)) {
            g_pads.active_logical = slot;
            g_pads.state = 1;
            answer(0xFF, true);
        } else {
            answer(0xFF, false);
        }
        break;
    }
    case 1: take_command(byte); break;
    default: send_answer(byte); break;
    }
}

}  // namespace sio

using namespace sio;

namespace {
bool valid_slot(int slot) { return slot == 0 || slot == 1; }
}  // namespace

extern "C" {

void sio_set_pad_state_slot(int slot, u16 buttons) {
    if (valid_slot(slot)) g_pads.buttons[slot] = buttons;
}

void sio_set_pad_state(u16 buttons) { sio_set_pad_state_slot(0, buttons); }

void sio_set_pad_sticks(int slot, u8 lx, u8 ly, u8 rx, u8 ry) {
    if (!valid_slot(slot)) return;
    u8* st = g_pads.stick[slot];
    st[0] = lx;
    st[1] = ly;
    st[2] = rx;
    st[3] = ry;
}

// Takes effect at once, whatever the lock or configuration mode says, unlike sio_request_pad_type.
void sio_set_pad_analog(int slot, int analog, u8 lx, u8 ly, u8 rx, u8 ry) {
    if (!valid_slot(slot)) return;
    g_pads.analog[slot] = analog ? 1 : 0;
    g_pads.type_req[slot] = -1;
    sio_set_pad_sticks(slot, lx, ly, rx, ry);
}

void sio_request_pad_type(int slot, int analog) {
    if (!valid_slot(slot)) return;
    const u8 want = analog ? 1 : 0;
    // Asking for the mode already in effect withdraws an opposite request: on a digital pad,
    // analog followed by digital leaves -1.
    g_pads.type_req[slot] = g_pads.analog[slot] == want ? (i8)-1 : (i8)want;
}

void sio_set_pad_connected(int slot, int connected) {
    if (!valid_slot(slot)) return;
    if (connected) {
        g_pads.connected |= (u8)(1u << slot);
    } else {
        g_pads.connected &= (u8)~(1u << slot);
        // Without this, the old strengths would return when the pad is plugged in again.
        g_pads.motor_small[slot] = g_pads.motor_large[slot] = 0;
    }
}

void sio_connect_pad(int slot) { sio_set_pad_connected(slot, 1); }

void sio_set_pad_config_capable(int slot, int capable) {
    if (!valid_slot(slot)) return;
    g_pads.config_capable[slot] = capable ? 1 : 0;
    if (!capable) {
        // A pad that is not capable refuses 0x43, so it could not leave configuration mode by
        // itself.
        g_pads.in_config[slot] = 0;
        g_pads.motor_small[slot] = g_pads.motor_large[slot] = 0;
    }
}

void sio_set_legacy_cfg(int on) {
    g_legacy_cfg = on ? 1 : 0;
    // In legacy mode 0x43 no longer changes in_config, so a mode left set would stay set.
    g_pads.in_config[0] = g_pads.in_config[1] = 0;
}

int sio_get_legacy_cfg(void) { return g_legacy_cfg; }

// Either pointer may be null. A bad slot or an unplugged pad reads as both motors off.
u8 sio_get_pad_rumble(int slot, u8* small_motor, u8* large_motor) {
    const bool live = valid_slot(slot) && (g_pads.connected >> slot) & 1;
    const u8 s = live ? g_pads.motor_small[slot] : 0;
    const u8 l = live ? g_pads.motor_large[slot] : 0;
    if (small_motor) *small_motor = s;
    if (large_motor) *large_motor = l;
    return s;
}

u16 sio_get_pad_buttons(void) { return g_pads.buttons[0]; }

u16 sio_get_pad_buttons_slot(int slot) { return valid_slot(slot) ? g_pads.buttons[slot] : 0xFFFF; }

int sio_get_pad_connected(int slot) { return valid_slot(slot) && (g_pads.connected >> slot) & 1; }

int sio_get_pad_analog(int slot) { return valid_slot(slot) ? g_pads.analog[slot] : 0; }

void sio_get_pad_sticks(int slot, u8 out[4]) {
    if (!out) return;
    if (valid_slot(slot)) std::memcpy(out, g_pads.stick[slot], 4);
    else std::memset(out, 0x80, 4);
}

// Puts both pads into one fixed state, plugged in, digital and idle, whatever the local setup was.
// A card transfer that owns the port keeps it, and g_legacy_cfg is not touched.
void sio_netplay_canonicalize_session_pads(void) {
    pad_go_idle();
    g_port.selected_slot = 0;
    g_pads.active_logical = 0;
    std::memset(g_pads.response, 0, sizeof g_pads.response);
    if (g_port.active_device == kDevPad) g_port.active_device = kDevNone;
    for (int s = 0; s < 2; ++s) {
        g_pads.analog[s] = 0;
        std::memset(g_pads.stick[s], 0x80, 4);
        g_pads.buttons[s] = 0xFFFF;
        g_pads.config_capable[s] = 1;
        g_pads.in_config[s] = 0;
        g_pads.locked[s] = 0;
        g_pads.motor_small[s] = g_pads.motor_large[s] = 0;
        std::memset(g_pads.motor_map[s], 0xFF, kMotorMapBytes);
        g_pads.type_req[s] = -1;
    }
    g_pads.connected = 0x3;
}

void sio_set_multitap(int on) { (void)on; }
int sio_get_multitap(void) { return 0; }
void sio_set_multitap_port(int port) { (void)port; }
int sio_get_multitap_port(void) { return 0; }
// The one multitap setting that is stored; the other setters ignore their argument and their
// getters report 0.
int sio_set_multitap_analog(int on) { return g_multitap_analog = on ? 1 : 0; }
int sio_get_multitap_analog(void) { return g_multitap_analog; }
int sio_pad_on_multitap(int slot) {
    (void)slot;
    return 0;
}

}  // extern "C"
