// The debug server's entry points in this build, where the server is never
// started: the CPU registration, the unknown-dispatch recorder, the fixed
// call-entry profile, the status query and the inert poll and trace hooks.
#include "diag/debug_server.h"

#include <cstring>

#include "diag/diag_sources_cpp.h"
#include "runtime/core/diag_ring_cpp.h"
#include "runtime/core/json_writer_cpp.h"

namespace {

constexpr int kDefaultPort = 4370;

psx::DiagRing<UnknownDispatchEntry, PSX_UNKNOWN_DISPATCH_RING> s_unknown_ring;
UnknownDispatchTallySlot s_unknown_tally[PSX_UNKNOWN_DISPATCH_TALLY];
u32 s_unknown_distinct = 0;

}  // namespace

extern "C" {

int g_dbg_mode = 0;
u32 g_dbg_lo = 0;
u32 g_dbg_hi = 0;
u32 g_dbg_clut = 0;

void debug_server_poll(void) {
    starvation_watchdog_heartbeat();
}

void debug_server_get_status(int* listening, int* port, int* err) {
    if (listening) *listening = 0;
    if (port) *port = kDefaultPort;
    if (err) *err = 0;
}

void debug_server_shutdown(void) {}

void debug_server_set_cpu(CPUState* cpu) {
    debug_cpu_ptr = cpu;
}


void debug_server_wait_if_paused(void) {}
void debug_server_log_restore_event(int, u32, int) {}
void debug_server_log_thread_event(int, CPUState*, u32, u32, u32) {}
void debug_server_trace_dispatch(u32) {}
void debug_server_trace_write_check(u32, u32, u32, int) {}
void debug_server_trace_mmio_read(u32, u32, int) {}
void debug_server_trace_mmio_write(u32, u32, int) {}
void debug_server_trace_ram_read_watch(u32, u32) {}
void debug_server_log_sio_write(u32) {}

void debug_server_log_call_entry_fn(u32 address) {
    g_psx_last_fn_entry = address;
}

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

void psx_unknown_dispatch_record(u32 addr, u32 phys, u32 ra, u32 a0, u32 a1) {
    if (auto [e, seq] = s_unknown_ring.record(); e) {
        e->seq = seq;
        e->addr = addr;
        e->phys = phys;
        e->ra = ra;
        e->a0 = a0;
        e->a1 = a1;
        e->frame = (u32)psx_diag::frame_now();
    }
    u32 slot = (phys >> 2) % PSX_UNKNOWN_DISPATCH_TALLY;
    for (u32 i = 0; i < PSX_UNKNOWN_DISPATCH_TALLY; ++i) {
        UnknownDispatchTallySlot& t = s_unknown_tally[slot];
        if (t.phys == phys && t.count != 0) {
            ++t.count;
            return;
        }
        if (t.count == 0) {
            t.phys = phys;
            t.count = 1;
            ++s_unknown_distinct;
            return;
        }
        slot = (slot + 1) % PSX_UNKNOWN_DISPATCH_TALLY;
    }
}

void crash_trace_unknown_get(UnknownDispatchEntry* out, u64 index) {
    if (!out) return;
    if (const UnknownDispatchEntry* e = s_unknown_ring.slot(index)) {
        *out = *e;
    } else {
        std::memset(out, 0, sizeof(*out));
    }
}

u64 crash_trace_unknown_seq_get(void) { return s_unknown_ring.total(); }

const UnknownDispatchTallySlot* crash_trace_unknown_tally(u32* distinct) {
    if (distinct) *distinct = s_unknown_distinct;
    return s_unknown_tally;
}

u64 crash_trace_dispatch_seq_get(void) { return 0; }
u32 crash_trace_dispatch_ring_get(u64) { return 0; }

// The SIO starvation ring and watchdog are inert in this build.
void starvation_ring_record(int, u8, u32, u32, u32, int) {}
void starvation_watchdog_heartbeat(void) {}
void starvation_watchdog_check(void) {}
void starvation_ring_pc_sample(void) {}
void starvation_ring_reset(void) {}
u64 starvation_ring_total(void) { return 0; }

}  // extern "C"
