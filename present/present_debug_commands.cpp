// The debug server's commands that read the presenter's own state: the
// OpenGL renderer's rings and diagnostics, the present ring, and load
// acceleration, the audio sink and load transitions. The diagnostics keep the
// command table; the presenter installs these handlers when it attaches.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "diag/debug_server_cpp.h"
#include "present/audio_pump.h"
#include "present/frame_diag.h"
#include "present/gpu_gl_renderer.h"
#include "present/host_frontend.h"
#include "present/host_present.h"
#include "runtime/gpu/gpu_backend.h"
#include "runtime/gpu/ws_backdrop.h"
#include "runtime/gpu/ws_sites.h"
#include "runtime/gpu/ws_diag.h"
#include "diag/debug_server.h"
#include "runtime/gpu/ws_debug_gate.h"
#include "present/sdl_host.h"
#include "present/sw_present.h"
#include "present/vk_renderer.h"
#include "runtime/cdrom/cdrom.h"
#include "runtime/exec/call_entry.h"

namespace {

// Each handler here answers one debug command: it reads its arguments from the request line,
// applies a change if one is given, and writes a JSON reply through psx_diag::Reply. The ring
// commands share one pattern: read the running total, step back at most n entries, then copy each
// record out by sequence number. The setting commands store first and read the state back
// afterwards, so a request without arguments serves as a query. Handlers that can fail fetch their
// data before creating the Reply and send an error instead. present_debug_commands_install binds
// the command names to the handlers.
constexpr int kCohDefault = 200;
constexpr int kCohMax = 8192;
constexpr int kPresentDefault = 300;
constexpr int kPresentMax = 4096;
constexpr int kPeekMax = 128;
// Sizes the sample arrays given to gl_renderer_vram_diff. That call receives no length, so this
// number has to agree with what the renderer writes.
constexpr int kDiffSamples = 8;
constexpr int kVkPerfDefault = 60;
constexpr size_t kVkPerfBuf = 48 * 1024;
constexpr int kTransitionsDefault = 128;
// Tied to the ring's own capacity, so a request cannot ask for more entries than the ring holds.
constexpr int kTransitionsMax = (int)LOAD_TRANSITION_RING_CAPACITY;

void cmd_turbo_loads(int id, const char* line) {
    // Applied before the reply is built, so "enabled" shows the value in force after this request.
    psx_diag::arg_switch(line, "n", &g_turbo_loads_enabled);
    psx_diag::Reply r(id);
    r.w().key("enabled").sint(g_turbo_loads_enabled).key("load_active").sint(cdrom_load_in_progress());
    r.w().key("game_started").sint(fntrace_is_game_started()).key("turbo_frames").uint(g_turbo_loads_frames);
    r.send(true);
}

void cmd_turbo_audio_sink(int id, const char* line) {
    psx_diag::arg_switch(line, "n", &g_turbo_audio_sink_enabled);
    psx_diag::Reply r(id);
    r.w().key("enabled").sint(g_turbo_audio_sink_enabled).key("active").sint(g_turbo_audio_sink_active);
    r.w().key("discarded_spu_frames").uint(g_turbo_audio_sink_frames);
    r.send(true);
}

void cmd_load_transitions(int id, const char* line) {
    const int count = psx_diag::arg_count(line, "count", kTransitionsDefault, kTransitionsMax);
    const u64 total = load_transition_total();
    // Clamping to total keeps total - n from wrapping below zero, since both are unsigned. With 50
    // entries recorded and a count of 128, n is 50 and the loop covers 0 to 49; with 1000 recorded
    // it covers 872 to 999.
    const u64 n = total < (u64)count ? total : (u64)count;
    psx_diag::Reply r(id);
    r.w().key("total").uint(total).key("edges").begin_array();
    for (u64 seq = total - n; seq < total; ++seq) {
        LoadTransition t;
        // An entry the ring does not hand out is skipped, so "edges" can be shorter than n. The
        // "seq" member of each object lets a client notice the gap.
        if (!load_transition_get(seq, &t)) continue;
        r.w().begin_object().key("seq").uint(seq).key("frame").uint(t.frame).key("host_ms").uint(t.host_ms);
        r.w().key("read").uint(t.read).key("load").uint(t.load).key("turbo").uint(t.turbo).key("load_run").uint(t.load_run);
        r.w().end_object();
    }
    r.w().end_array();
    r.send(true);
}

// ---- Renderer and presentation ----

void rect(psx::JsonWriter& w, int x, int y, int a, int b) { w.begin_array().sint(x).sint(y).sint(a).sint(b).end_array(); }

void cmd_gl_coh_ring(int id, const char* line) {
    const int n = psx_diag::arg_count(line, "n", kCohDefault, kCohMax);
    // -1 stands for no filter. The sign is tested before the cast below, because -1 as a u32 would
    // reject nearly every frame.
    const int frame_min = json_get_int(line, "frame_min", -1);
    const u64 total = gl_renderer_coh_total();
    psx_diag::Reply r(id);
    r.w().key("total").uint(total).key("events").begin_array();
    // The window is chosen first and frame_min only thins it out. With a total of 1000 and n of
    // 200, entries 800 to 999 are examined, and older ones are not fetched to replace those
    // filtered out.
    for (u64 s = total > (u64)n ? total - (u64)n : 0; s < total; ++s) {
        GlCoherenceEvent e;
        if (!gl_renderer_coh_get(s, &e) || (frame_min >= 0 && e.frame < (u32)frame_min)) continue;
        // Events are positional arrays without keys: sequence, frame, kind name, then x0, y0, x1,
        // y1. Reordering these calls changes the reply format.
        r.w().begin_array().uint(s).uint(e.frame).string(gl_coherence_kind_name(e.kind));
        r.w().sint(e.x0).sint(e.y0).sint(e.x1).sint(e.y1).end_array();
    }
    r.w().end_array();
    r.send();
}

void cmd_gl_present_ring(int id, const char* line) {
    const int n = psx_diag::arg_count(line, "n", kPresentDefault, kPresentMax);
    const u64 total = gl_renderer_pres_total();
    psx_diag::Reply r(id);
    r.w().key("total").uint(total).key("now_ms").uint(sdlh_get_ticks()).key("events").begin_array();
    for (u64 s = total > (u64)n ? total - (u64)n : 0; s < total; ++s) {
        GlPresentRecord e;
        if (!gl_renderer_pres_get(s, &e)) continue;
        psx::JsonWriter& w = r.w();
        // Positional as well: sequence, frame, path name, ms, the source and destination
        // rectangles as nested arrays, the probe colour, the GL error, and last the hr colour with
        // its probed flag.
        w.begin_array().uint(s).uint(e.frame).string(gl_present_path_name(e.path)).uint(e.ms);
        rect(w, e.src_x, e.src_y, e.src_w, e.src_h);
        rect(w, e.dst_x, e.dst_y, e.dst_w, e.dst_h);
        w.begin_array().uint(e.probe_r).uint(e.probe_g).uint(e.probe_b).end_array().uint(e.gl_error);
        w.begin_array().uint(e.hr_r).uint(e.hr_g).uint(e.hr_b).uint(e.hr_probed).end_array();
        w.end_array();
    }
    r.w().end_array();
    r.send();
}

// Turns the record's kind into its name by index. The bound of 4 must grow together with kNames; a
// kind of 4 or more gives "?" rather than reading past the table.
const char* present_path(u8 kind) {
    static const char* const kNames[] = {"blank", "native43", "wide", "canonical"};
    return kind < 4 ? kNames[kind] : "?";
}

void cmd_present_ring(int id, const char* line) {
    const int n = psx_diag::arg_count(line, "n", kPresentDefault, kPresentMax);
    const u64 total = present_ring_total();
    psx_diag::Reply r(id);
    r.w().key("total").uint(total).key("events").begin_array();
    for (u64 s = total > (u64)n ? total - (u64)n : 0; s < total; ++s) {
        PresentRecord e;
        if (!present_ring_get(s, &e)) continue;
        // Thirteen values in fixed order, with the kind name third. frames_since_tag is written as
        // signed, unlike the other numbers.
        r.w().begin_array().uint(s).uint(e.frame).string(present_path(e.kind)).uint(e.presented_width);
        r.w().uint(e.source_width).uint(e.source_lines).uint(e.game_mode).uint(e.native43).uint(e.fallback);
        r.w().sint(e.frames_since_tag).uint(e.nw_extra).uint(e.prev_gte_vertices).uint(e.ws_ovh_prev).end_array();
    }
    r.w().end_array();
    r.send();
}

void cmd_frame_perf(int id, const char*) {
    // The renderer makes no GPU timer queries in this build, so its frame
    // aggregate (gl_renderer_perf_aggregate) never holds a frame.
    psx_diag::send_error(id, "no frame_perf samples (GL timer queries unavailable, or no GL frames yet)");
}

// The Vulkan presenter's timing records (it is not part of this build, so
// the array is empty).
void cmd_vk_perf(int id, const char* line) {
    const int count = json_get_int(line, "count", kVkPerfDefault);
    std::vector<char> text(kVkPerfBuf);
    // The return value is used as the length of the text written. The text goes into the reply as
    // a raw value, so it has to be a complete JSON value by itself; with zero or less, an empty
    // array keeps the reply well formed.
    const int n = vk_perf_json(text.data(), text.size(), count);
    psx_diag::Reply r(id);
    if (n > 0)
        r.w().key("vk_perf").raw_value(text.data(), (size_t)n);
    else
        r.w().key("vk_perf").begin_array().end_array();
    r.send();
}

void cmd_gl_ws_ablate(int id, const char* line) {
    // A missing or negative mode changes nothing, which makes the command a plain query. Mode 0 is
    // a real setting and is passed on.
    const int mode = json_get_int(line, "mode", -1);
    if (mode >= 0) gl_renderer_set_ws_ablate(mode);
    psx_diag::Reply r(id);
    r.w().key("mode").sint(gl_renderer_get_ws_ablate());
    r.send();
}

void cmd_gl_interp(int id, const char*) {
    // Everything starts at zero, so the reply has defined values even for an output the renderer
    // leaves untouched.
    int enabled = 0, suspended = 0, frames = 0;
    double host_hz = 0, target_hz = 0;
    u64 swaps = 0;
    gl_renderer_interpolation_diag(&enabled, &suspended, &frames, &host_hz, &target_hz, &swaps);
    psx_diag::Reply r(id);
    // The chain ends on an open key. json_fixed supplies its value with three decimals and returns
    // the writer, so the next key can follow directly.
    r.w().key("enabled").sint(enabled).key("suspended").sint(suspended).key("history").sint(frames).key("host_hz");
    psx_diag::json_fixed(r.w(), host_hz, 3).key("target_hz");
    psx_diag::json_fixed(r.w(), target_hz, 3).key("swaps").uint(swaps);
    r.send();
}

void cmd_gl_wide_fast(int id, const char* line) {
    const int on = json_get_int(line, "on", -1);
    if (on >= 0) gl_renderer_set_wide_fast(on);
    psx_diag::Reply r(id);
    r.w().key("on").sint(gl_renderer_get_wide_fast() ? 1 : 0);
    r.send();
}

void cmd_synth_recurse(int, const char*) {}

// Adds its members to an object the caller has already opened, so it must be called between
// complete members, not after a key still waiting for its value.
void diag_members(psx::JsonWriter& w) {
    int dirty = 0, pending[5] = {0, 0, 0, 0, 0}, pack[5] = {0, 0, 0, 0, 0};
    gl_renderer_diag(&dirty, pending, pack);
    w.key("gpu_dirty").sint(dirty).key("pending").begin_array();
    for (int v : pending) w.sint(v);
    w.end_array().key("pack").begin_array();
    for (int v : pack) w.sint(v);
    w.end_array();
}

void cmd_gl_fbo_peek(int id, const char* line) {
    const int x = json_get_int(line, "x", 0), y = json_get_int(line, "y", 0);
    // The limit of 128 per side keeps w * h within the 16384 words of px.
    const int w = psx_diag::arg_count(line, "w", 8, kPeekMax), h = psx_diag::arg_count(line, "h", 1, kPeekMax);
    // Static because 32 KiB is a lot for a stack frame. All calls share it, so two peeks must not
    // run at the same time.
    static u16 px[kPeekMax * kPeekMax];
    if (!gl_renderer_fbo_peek(x, y, w, h, px))
        return psx_diag::send_error(id, "GL pipeline inactive or rect out of range");
    psx_diag::Reply r(id);
    r.w().key("x").sint(x).key("y").sint(y).key("w").sint(w).key("h").sint(h);
    diag_members(r.w());
    r.w().key("hex").begin_string();
    for (int i = 0; i < w * h; ++i) {
        // Four digits and the terminator, which fits any 16-bit word. Leading zeros are kept (0x1f
        // becomes "001f"), so word i starts at character 4 * i of the string.
        char t[5];
        std::snprintf(t, sizeof t, "%04x", px[i]);
        r.w().part(t);
    }
    r.w().end_string();
    r.send();
}

void cmd_gl_vram_diff(int id, const char*) {
    u32 count = 0;
    int box[4] = {0, 0, 0, 0}, xy[2 * kDiffSamples];
    u16 val[2 * kDiffSamples];
    // The result is one more than the number of samples: 0 means no pipeline, 1 means no samples,
    // and 4 means three samples. Hence the got - 1 in the loop below.
    const int got = gl_renderer_vram_diff(&count, box, xy, val);
    if (got == 0) return psx_diag::send_error(id, "GL pipeline inactive");
    psx_diag::Reply r(id);
    psx::JsonWriter& w = r.w();
    w.key("mismatches").uint(count).key("bbox");
    rect(w, box[0], box[1], box[2], box[3]);
    int dirty = 0;
    gl_renderer_diag(&dirty, nullptr, nullptr);
    w.key("gpu_dirty").sint(dirty).key("samples_xy_fbo_cpu").begin_array();
    for (int i = 0; i < got - 1 && i < kDiffSamples; ++i) {
        // Samples are stored in pairs: sample 2 uses xy[4], xy[5], val[4] and val[5]. As the key
        // says, the framebuffer's value comes before the CPU copy's.
        w.begin_array().sint(xy[2 * i]).sint(xy[2 * i + 1]).hex(val[2 * i], 4).hex(val[2 * i + 1], 4).end_array();
    }
    w.end_array();
    r.send();
}

// ---- Backdrop stretch ----

constexpr u32 kPhysMask = 0x1FFFFFFFu;

void cmd_ws_backdrop_stretch(int id, const char* line) {
    // Runs parallel to kKeys: the same index selects the variable and its JSON key, both when
    // storing and when echoing. A new setting needs an entry in both arrays and a larger count.
    int* const targets[4] = {&g_ws_bd_stretch_on, &g_ws_bd_stretch_pct, &g_ws_bd_phase_thresh, &g_ws_bd_phase_mode};
    static const char* const kKeys[4] = {"on", "pct", "thresh", "mode"};
    for (int i = 0; i < 4; ++i) {
        const int v = json_get_int(line, kKeys[i], -1);
        if (v >= 0) *targets[i] = v;
    }
    psx_diag::Reply r(id);
    psx::JsonWriter& w = r.w();
    for (int i = 0; i < 4; ++i) w.key(kKeys[i]).sint(*targets[i]);
    w.key("dbg").begin_object().key("applied").sint(g_bdg_applied).key("prims").sint(g_bdg_prims);
    w.key("wide_cur").sint(g_bdg_cur).key("base").sint(g_bdg_base).key("wide_w").sint(g_bdg_w).key("off").sint(g_bdg_off);
    w.key("bd_lo");
    psx_diag::json_hex_lower(w, g_ws_backdrop_lo, 8).key("bd_hi");
    psx_diag::json_hex_lower(w, g_ws_backdrop_hi, 8);
    w.key("src_lo");
    psx_diag::json_hex_lower(w, g_bdg_src_lo, 8).key("src_hi");
    psx_diag::json_hex_lower(w, g_bdg_src_hi, 8).end_object();
    r.send();
}

void cmd_ws_dbg_stretch(int id, const char* line) {
    const int mode = json_get_int(line, "mode", -1);
    const int pct = json_get_int(line, "pct", -1);
    // Choosing any mode, 0 included, also turns the stretch on and sets phase mode 1. Mode 0
    // therefore does not undo them; ws_backdrop_stretch with "on" set to 0 turns the stretch off.
    if (mode >= 0) {
        g_dbg_mode = mode;
        g_ws_bd_stretch_on = 1;
        g_ws_bd_phase_mode = 1;
    }
    if (pct >= 0) g_ws_bd_stretch_pct = pct;
    char text[40];
    // Addresses are read as hex and reduced to physical ones, so 80123456 and A0123456 both become
    // 00123456. The reply shows the reduced value, not the text sent.
    if (psx_diag::arg_text(line, "lo", text, sizeof text)) g_dbg_lo = (u32)std::strtoul(text, nullptr, 16) & kPhysMask;
    if (psx_diag::arg_text(line, "hi", text, sizeof text)) g_dbg_hi = (u32)std::strtoul(text, nullptr, 16) & kPhysMask;
    if (psx_diag::arg_text(line, "clut", text, sizeof text)) g_dbg_clut = (u32)std::strtoul(text, nullptr, 16) & 0xFFFFu;
    psx_diag::Reply r(id);
    psx::JsonWriter& w = r.w();
    w.key("mode").sint(g_dbg_mode).key("on").sint(g_ws_bd_stretch_on).key("pct").sint(g_ws_bd_stretch_pct);
    w.key("lo");
    psx_diag::json_hex_lower(w, g_dbg_lo, 8).key("hi");
    psx_diag::json_hex_lower(w, g_dbg_hi, 8).key("clut");
    psx_diag::json_hex_lower(w, g_dbg_clut, 4).key("matched").sint(g_dbg_match_n);
    w.key("matched_tagged").sint(g_dbg_match_tagged);
    w.key("applied").sint(g_bdg_applied);
    r.send();
}

void cmd_ws_nw(int id, const char* line) {
    const int on = json_get_int(line, "on", -1);
    if (on >= 0) psx_ws_set_native_wide(on);
    // Read after the switch above, so mode and nw_extra are sampled once the new setting has been
    // passed on.
    GpuWsDebugInfo ws;
    gpu_ws_get_debug(&ws);
    psx_diag::Reply r(id);
    r.w().key("native_wide").sint(psx_ws_get_native_wide()).key("mode").sint(ws.mode).key("nw_extra").sint(ws.nw_extra);
    r.send();
}

}  // namespace

// Called from psx_present_attach. The handlers have internal linkage, so a new one is reachable by
// clients only once it is listed here.
void present_debug_commands_install() {
    psx_diag::debug_command_install("ws_backdrop_stretch", cmd_ws_backdrop_stretch);
    psx_diag::debug_command_install("ws_dbg_stretch", cmd_ws_dbg_stretch);
    psx_diag::debug_command_install("ws_nw", cmd_ws_nw);
    psx_diag::debug_command_install("gl_coh_ring", cmd_gl_coh_ring);
    psx_diag::debug_command_install("gl_present_ring", cmd_gl_present_ring);
    psx_diag::debug_command_install("present_ring", cmd_present_ring);
    psx_diag::debug_command_install("frame_perf", cmd_frame_perf);
    psx_diag::debug_command_install("vk_perf", cmd_vk_perf);
    psx_diag::debug_command_install("gl_ws_ablate", cmd_gl_ws_ablate);
    psx_diag::debug_command_install("gl_interp", cmd_gl_interp);
    psx_diag::debug_command_install("gl_wide_fast", cmd_gl_wide_fast);
    psx_diag::debug_command_install("synth_recurse", cmd_synth_recurse);
    psx_diag::debug_command_install("gl_fbo_peek", cmd_gl_fbo_peek);
    psx_diag::debug_command_install("gl_vram_diff", cmd_gl_vram_diff);
    psx_diag::debug_command_install("turbo_loads", cmd_turbo_loads);
    psx_diag::debug_command_install("turbo_audio_sink", cmd_turbo_audio_sink);
    psx_diag::debug_command_install("load_transitions", cmd_load_transitions);
}
