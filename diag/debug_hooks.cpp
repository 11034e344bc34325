// The debug server's entry points for the rest of the runtime that exist
// whether or not the server runs: the CPU registration, the hot-path trace
// hooks (never armed in this build), the fixed call-entry profile, the
// overrides the host would read, and the inert SIO starvation hooks.
#include "diag/debug_overrides_cpp.h"
#include "diag/debug_server.h"
#include "diag/diag_reset_cpp.h"
#include "diag/diag_sources_cpp.h"
#include "runtime/core/env_switch.h"
#include "runtime/core/json_writer_cpp.h"

namespace {

constexpr psx_diag::PadOverride kNoPadOverride{
    -1, 0, 0, {psx_diag::kStickCentre, psx_diag::kStickCentre, psx_diag::kStickCentre, psx_diag::kStickCentre}};
psx_diag::PadOverride s_pad = kNoPadOverride;
psx_diag::InputRoute s_route;
int s_turbo = 0;
int s_fmv_quiet = 0;
int s_fmv_permitted = -1;  // -1: not read yet

}  // namespace

namespace psx_diag {

PadOverride& pad_override() { return s_pad; }
InputRoute& input_route() { return s_route; }
int& turbo_flag() { return s_turbo; }

}  // namespace psx_diag

extern "C" {

void debug_server_set_cpu(CPUState* cpu) { debug_cpu_ptr = cpu; }

void debug_server_wait_if_paused(void) {}
void debug_server_log_restore_event(int, u32, int) {}
void debug_server_log_thread_event(int, CPUState*, u32, u32, u32) {}
void debug_server_trace_dispatch(u32) {}
void debug_server_trace_write_check(u32, u32, u32, int) {}
void debug_server_trace_mmio_read(u32, u32, int) {}
void debug_server_trace_mmio_write(u32, u32, int) {}
void debug_server_log_sio_write(u32) {}
void debug_server_log_probe(void) {}
void debug_server_cyc_observe(void) {}
void debug_server_log_call_entry_cpu(void) {}

void debug_server_log_call_entry_fn(u32 address) { g_psx_last_fn_entry = address; }

int ce_profile_json(char* buf, size_t size) {
    // The profile this build does not keep, written without formatting calls
    // so that the crash report can embed it from a signal handler.
    psx::JsonWriter w(buf, size);
    w.begin_object();
    w.key("cur_frame").uint(0xFFFFFFFFu).key("cur_entries").uint(0).key("cur_max_kb").uint(0);
    w.key("trip").begin_object();
    w.key("frame").uint(0).key("kb").uint(0);
    w.key("base").hex(0, 1).key("dealloc").hex(0, 1).key("sp").hex(0, 1);
    w.end_object();
    w.key("frames").begin_array().end_array();
    w.end_object();
    return (int)w.wanted();
}

int debug_server_get_input_override(void) {
    psx_diag::InputRoute& r = s_route;
    if (r.active && r.index < r.count) {
        const int buttons = r.steps[r.index].buttons;
        // A step reached with 0 frames is held until the route is stopped.
        if (r.remaining != 0 && --r.remaining == 0) {
            if (++r.index < r.count) r.remaining = r.steps[r.index].frames;
            else r.active = 0;
        }
        return buttons;
    }
    const int word = s_pad.word;
    if (word != -1 && s_pad.frames > 0 && --s_pad.frames == 0) s_pad.word = -1;
    return word;
}

int debug_server_get_axis_override(u8 out[4]) {
    if (!s_pad.axis_valid || !out) return 0;
    for (int i = 0; i < 4; ++i) out[i] = s_pad.axes[i];
    return 1;
}

int debug_server_turbo_enabled(void) { return s_turbo ? 1 : 0; }

int debug_server_set_fmv_quiet(int flag) {
    if (s_fmv_permitted < 0) s_fmv_permitted = psx_env_on(ENV_PSX_DEBUG_FMV_QUIET);
    s_fmv_quiet = (flag && s_fmv_permitted) ? 1 : 0;
    return s_fmv_quiet;
}

int debug_server_fmv_quiet(void) { return s_fmv_quiet; }
int debug_server_check_watchpoints(void) { return s_fmv_quiet; }

// The SIO starvation ring and watchdog are inert in this build.
void starvation_ring_record(int, u8, u32, u32, u32, int) {}
void starvation_watchdog_heartbeat(void) {}
void starvation_watchdog_check(void) {}
void starvation_ring_pc_sample(void) {}
void starvation_ring_reset(void) {}
void starvation_ring_dump(void) {}
u64 starvation_ring_total(void) { return 0; }
u32 starvation_ring_get(u32, void*) { return 0; }

}  // extern "C"

void psx_diag::reset_debug_overrides() {
    s_pad = kNoPadOverride;
    s_route = psx_diag::InputRoute{};
    s_turbo = 0;
    s_fmv_quiet = 0;
    s_fmv_permitted = -1;
}
