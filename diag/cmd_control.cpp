// Commands that drive the host side: the pad override and the scripted
// input route (kept by the server; nothing in this build reads them into the
// guest pads), save-state requests, the turbo flag, the dirty-code break
// window, the removed run-control commands, and quit.
#include <cstdlib>
#include <cstring>

#include "diag/debug_commands_cpp.h"
#include "diag/debug_overrides_cpp.h"
#include "diag/diag_sources_cpp.h"
#include "diag/frame_recorder.h"
#include "runtime/input/sio.h"
#include "state/savestate.h"
#include "state/state_netplay_hooks.h"

namespace psx_diag {
namespace {

constexpr u32 kPadWordLimit = 0x10000;
constexpr int kAxisMax = 255;
constexpr int kPressFramesDefault = 2;

// The four stick arguments: the override is on when any is given (0 or
// more); a missing or negative one is centred.
void apply_axes(const char* line) {
    PadOverride& p = pad_override();
    static const char* const kKeys[4] = {"lx", "ly", "rx", "ry"};
    // Cleared on each call, so a command sent without stick arguments also ends an earlier stick
    // override. Sending just lx=300 gives axes of 255 and three centred values, with axis_valid 1.
    p.axis_valid = 0;
    for (int i = 0; i < 4; ++i) {
        const int v = json_get_int(line, kKeys[i], -1);
        if (v >= 0) p.axis_valid = 1;
        p.axes[i] = v < 0 ? kStickCentre : (u8)(v > kAxisMax ? kAxisMax : v);
    }
}

void stick_array(psx::JsonWriter& w, const u8 s[4]) {
    w.begin_array();
    for (int i = 0; i < 4; ++i) w.uint(s[i]);
    w.end_array();
}

void slot_member(psx::JsonWriter& w, const char* key, int slot) {
    u8 sticks[4] = {0, 0, 0, 0};
    sio_get_pad_sticks(slot, sticks);
    w.key(key).begin_object();
    w.key("buttons").hex(sio_get_pad_buttons_slot(slot), 4);
    w.key("connected");
    json_bool(w, sio_get_pad_connected(slot) != 0);
    w.key("analog");
    json_bool(w, sio_get_pad_analog(slot) != 0);
    w.key("sticks");
    stick_array(w, sticks);
    w.end_object();
}

}  // namespace

void cmd_set_input(int id, const char* line) {
    u32 buttons = 0;
    if (!arg_address(line, "buttons", &buttons)) {
        send_error(id, "missing buttons");
        return;
    }
    PadOverride& p = pad_override();
    p.word = (int)buttons;
    // Zero here, where cmd_press stores a frame count (2 unless given). Both commands replace the
    // whole override, sticks included.
    p.frames = 0;
    apply_axes(line);
    send_ok(id);
}

void cmd_press(int id, const char* line) {
    const int buttons = json_get_int(line, "buttons", -1);
    // -1 is the default for an absent argument, so a negative number sent by the client is refused
    // as missing too.
    if (buttons < 0) {
        send_error(id, "missing buttons");
        return;
    }
    PadOverride& p = pad_override();
    p.word = buttons;
    p.frames = json_get_int(line, "frames", kPressFramesDefault);
    apply_axes(line);
    send_ok(id);
}

void cmd_pad_status(int id, const char*) {
    const PadOverride& p = pad_override();
    Reply r(id);
    psx::JsonWriter& w = r.w();
    w.key("pad").hex(sio_get_pad_buttons_slot(0), 4);
    slot_member(w, "slot0", 0);
    slot_member(w, "slot1", 1);
    w.key("override").sint(p.word).key("override_frames").sint(p.frames);
    w.key("override_axes");
    stick_array(w, p.axes);
    w.key("override_axes_valid");
    json_bool(w, p.axis_valid != 0);
    r.send(true);
}

void cmd_clear_input(int id, const char*) {
    // The route is stopped and rewound, but its count and steps stay, so cmd_input_route_start can
    // run it again. cmd_input_route_clear is the command that empties it.
    InputRoute& r = input_route();
    r.active = 0;
    r.index = 0;
    r.remaining = 0;
    PadOverride& p = pad_override();
    // -1 marks "no button override"; 0 would be a real pad word.
    p.word = -1;
    p.frames = 0;
    p.axis_valid = 0;
    // memset writes single bytes, which fits because each axis is one u8.
    std::memset(p.axes, kStickCentre, sizeof p.axes);
    send_ok(id);
}

void cmd_input_route_clear(int id, const char*) {
    InputRoute& r = input_route();
    r.active = 0;
    // Zeroing the count is enough to empty the route: the old steps stay in the array until
    // cmd_input_route_append writes over them.
    r.count = 0;
    r.index = 0;
    r.remaining = 0;
    send_ok(id);
}

void cmd_input_route_append(int id, const char* line) {
    InputRoute& r = input_route();
    const int frames = json_get_int(line, "frames", -1);
    const int buttons = json_get_int(line, "buttons", -1);
    // Steps cannot be added under a running route; it has to be stopped or cleared first.
    if (r.active) return send_error(id, "input route is active");
    if (frames < 1) return send_error(id, "frames must be positive");
    // The cast folds two checks into one: a missing or negative value such as -1 becomes
    // 4294967295 and fails like 65536 does, while 65535 still passes.
    if ((u32)buttons >= kPadWordLimit) return send_error(id, "buttons must be a 16-bit pad word");
    if (r.count >= kInputRouteSteps) return send_error(id, "input route is full");
    r.steps[r.count++] = InputRouteStep{(u32)frames, (u16)buttons};
    Reply rep(id);
    rep.w().key("steps").uint(r.count);
    rep.send(true);
}

void cmd_input_route_start(int id, const char*) {
    InputRoute& r = input_route();
    // Must come before the first step's frame count is read below, since an empty route has no
    // valid step 0.
    if (r.count == 0) return send_error(id, "input route is empty");
    PadOverride& p = pad_override();
    // Starting a route drops the pad override, so the two are not in force together.
    p.word = -1;
    p.frames = 0;
    p.axis_valid = 0;
    r.index = 0;
    // remaining is loaded from step 0 to match the index just reset, and active is set last, once
    // the position is complete.
    r.remaining = r.steps[0].frames;
    r.active = 1;
    Reply rep(id);
    rep.w().key("steps").uint(r.count).key("start_frame").uint(frame_now());
    rep.send(true);
}

void cmd_input_route_stop(int id, const char*) {
    // The steps and the index are kept, so the status still shows where the route stopped. A later
    // start goes back to step 0 and does not resume from there.
    InputRoute& r = input_route();
    r.active = 0;
    r.remaining = 0;
    send_ok(id);
}

void cmd_input_route_status(int id, const char*) {
    const InputRoute& r = input_route();
    Reply rep(id);
    rep.w().key("active");
    json_bool(rep.w(), r.active != 0);
    rep.w().key("steps").uint(r.count).key("index").uint(r.index).key("remaining").uint(r.remaining);
    rep.send(true);
}

void cmd_savestate(int id, const char* line) {
    constexpr const char* kRefused =
        "savestate request refused (LLE run cannot load states; check slot / configuration / netplay host)";
    // The slot is judged as sent: cut to 32 bits, 4294967296 would be slot 0.
    const long slot = json_get_long(line, "slot", -1);
    if (slot < 0) return send_error(id, "missing slot");
    char op[16];
    if (!arg_text(line, "op", op, sizeof op)) return send_error(id, "missing op");
    const bool save = std::strcmp(op, "save") == 0;
    if (!save && std::strcmp(op, "load") != 0) return send_error(id, "op must be save|load");
    // Checked while slot is still a long, so the cast to int below cannot change its value.
    if (slot >= SAVESTATE_SLOTS) return send_error(id, kRefused);
    // During netplay the host's request goes to the session, which takes it
    // on both sides at the same tick; a guest's is refused.
    const SavestateRequestOutcome outcome = savestate_request_user(save, (int)slot);
    // A netplay guest gets its own message; any other outcome short of TAKEN shares kRefused,
    // which lists the possible causes.
    if (outcome == SAVESTATE_REQUEST_GUEST) return send_error(id, "savestate refused (netplay guest; host-only)");
    if (outcome != SAVESTATE_REQUEST_TAKEN) return send_error(id, kRefused);
    // Success means that the request was taken, not that the state has already been saved or
    // loaded.
    Reply r(id);
    r.w().key("op").string(op).key("slot").sint(slot);
    r.send();
}

void cmd_savestate_status(int id, const char*) {
    // Starts as an empty string, so send_members gets terminated text even if nothing is written
    // into it.
    char members[256] = "";
    savestate_status_json(members, sizeof members);
    send_members(id, members);
}

void cmd_turbo(int id, const char* line) {
    int v = json_get_int(line, "enabled", -1);
    // "on" is a fallback, read when "enabled" is absent or negative; with both given, a
    // non-negative "enabled" wins.
    if (v < 0) v = json_get_int(line, "on", -1);
    if (v < 0) return send_error(id, "missing enabled");
    turbo_flag() = v != 0 ? 1 : 0;
    Reply r(id);
    r.w().key("enabled").sint(turbo_flag());
    r.send();
}

void cmd_turbo_state(int id, const char*) {
    Reply r(id);
    r.w().key("enabled").sint(turbo_flag());
    r.send();
}

void cmd_pause(int id, const char*) {
    send_error(id,
               "pause is removed; query a ring buffer (fn_entry_tail, wtrace_dump, gpu_frame_dump, etc.) instead of "
               "synthesizing a snapshot");
}

void cmd_continue(int id, const char*) { send_error(id, "continue is removed (pause is removed; nothing to resume)"); }

void cmd_step(int id, const char*) {
    send_error(id,
               "step is removed; query a ring buffer over the window of interest instead of advancing N frames "
               "synchronously");
}

void cmd_run_to_frame(int id, const char*) {
    send_error(id, "run_to_frame is removed; use frame_range / read_frame_ram against the live frame ring buffer instead");
}

void cmd_dirty_break_range(int id, const char* line) {
    u32 lo = 0, hi = 0;
    if (!arg_address(line, "lo", &lo)) return send_error(id, "missing lo");
    if (!arg_address(line, "hi", &hi)) return send_error(id, "missing hi");
    // Equal bounds are refused as well, so an armed window is not empty.
    if (lo >= hi) return send_error(id, "invalid range");
    DirtyBreak* b = debug_dirty_break();
    // The assignment below replaces the whole record, so the hit count is carried over by hand.
    // Re-arming thus keeps the running total while the captured target, registers and frame go
    // back to 0.
    const u64 hits = b->hits;
    *b = DirtyBreak{1, lo, hi, hits, 0, 0, 0, 0, 0, 0, 0, 0};
    Reply r(id);
    r.w().key("active");
    json_bool(r.w(), true);
    r.w().key("lo").hex(lo).key("hi").hex(hi);
    r.send();
}

void cmd_dirty_break_clear(int id, const char*) {
    // Only the active flag drops; the window, the hits and the last captured registers can still
    // be read with cmd_dirty_break_state.
    debug_dirty_break()->active = 0;
    send_ok(id);
}

void cmd_dirty_break_state(int id, const char*) {
    const DirtyBreak* b = debug_dirty_break();
    Reply r(id);
    psx::JsonWriter& w = r.w();
    w.key("active");
    json_bool(w, b->active != 0);
    w.key("lo").hex(b->lo).key("hi").hex(b->hi).key("hits").uint(b->hits).key("target").hex(b->target);
    w.key("ra").hex(b->ra).key("a0").hex(b->a0).key("a1").hex(b->a1).key("a2").hex(b->a2).key("a3").hex(b->a3);
    w.key("sp").hex(b->sp).key("frame").uint(b->frame).key("paused");
    // A constant, since pausing is removed; the member just keeps its place in the reply.
    json_bool(w, false);
    r.send();
}

void cmd_quit(int id, const char*) {
    send_ok(id);
    // std::exit below ends the process, so the reply is pushed out first; otherwise the client
    // could lose the answer to its quit.
    reply_deliver_now();
    // Recorded before the shutdown starts, so the exit is already attributed to this command while
    // the server is torn down.
    psx_crash_trace_set_exit_origin("tcp_quit");
    debug_server_shutdown();
    std::exit(0);
}

}  // namespace psx_diag
