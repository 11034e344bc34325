// Geometry precision and widescreen tuning commands that the precision
// shadow, the GTE's widescreen hooks and the BIOS guard can answer: geometry
// correction and PGXP, the kernel-bless counters, the display aspect, the
// cull margin, the native-wide HUD rectangles, the far threshold, dome
// expansion and its probe, and the backdrop margin.
#include <cstdlib>
#include <cstring>

#include "diag/debug_commands_cpp.h"
#include "runtime/core/code_guard.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/widescreen.h"
#include "runtime/gpu/ws_sites.h"
#include "runtime/precision/gte_precision.h"
#include "runtime/precision/pgxp.h"

namespace psx_diag {
namespace {

constexpr int kDomeSlots = 48;
constexpr size_t kDomeTextCap = 4016;

// A float argument: a value that begins with a digit, a point or a minus
// sign; false otherwise.
bool float_arg(const char* line, const char* name, float* out) {
    char text[32];
    if (!arg_text(line, name, text, sizeof text)) return false;
    const char c = text[0];
    if (!(c == '-' || c == '.' || (c >= '0' && c <= '9'))) return false;
    *out = std::strtof(text, nullptr);
    return true;
}

void pgxp_members(psx::JsonWriter& w) {
    w.key("enabled").sint(pgxp_enabled()).key("cpu_mode").sint(pgxp_cpu_mode()).key("tolerance");
    json_fixed(w, pgxp_tolerance(), 3);
}

}  // namespace

void cmd_geom_correction(int id, const char*) {
    u32 lookups = 0, hits = 0, unrecorded = 0, ambiguous = 0;
    gte_geometry_correction_stats(&lookups, &hits, &unrecorded, &ambiguous);
    u64 attempts = 0, armed = 0, none = 0, no_source = 0, no_depth = 0;
    gpu_texture_correction_stats(&attempts, &armed, &none, &no_source, &no_depth);
    PgxpStats s;
    pgxp_get_stats(&s);
    Reply r(id);
    psx::JsonWriter& w = r.w();
    w.key("geometry_correction").sint(gte_geometry_correction_enabled()).key("geometry_vertex_hits").uint(hits);
    w.key("perspective_triangles").uint(gpu_texture_correction_hits());
    w.key("texcorr").begin_object().key("attempts").uint(attempts).key("armed").uint(armed);
    w.key("no_correction").uint(none).key("no_source").uint(no_source).key("no_depth").uint(no_depth).end_object();
    w.key("lookups").uint(lookups).key("miss_unrecorded").uint(unrecorded).key("miss_ambiguous").uint(ambiguous);
    w.key("pgxp").begin_object();
    pgxp_members(w);
    w.key("lookups").uint(s.lookups).key("dataflow_hit").uint(s.dataflow_hit).key("fallback_hit").uint(s.fallback_hit);
    w.key("native").uint(s.native).key("value_mismatch").uint(s.value_mismatch).key("trunc_reject").uint(s.trunc_reject);
    w.key("tolerance_reject").uint(s.tolerance_reject).key("w_valid").uint(s.w_valid).key("produced").uint(s.produced);
    w.key("swc2_stores").uint(s.swc2_stores).end_object();
    r.send();
}

void cmd_pgxp(int id, const char* line) {
    const int geometry = json_get_int(line, "geometry", -1);
    const int texture = json_get_int(line, "texture", -1);
    const int cpu_mode = json_get_int(line, "cpu_mode", -1);
    if (geometry >= 0) gte_geometry_correction_set(geometry != 0);
    // The PGXP master switch follows both settings: derive it again.
    if (texture >= 0) gpu_texture_correction_set(texture != 0);
    else if (geometry >= 0) gpu_texture_correction_set(gpu_texture_correction_enabled());
    if (cpu_mode >= 0) pgxp_set_cpu_mode(cpu_mode != 0);
    float tolerance = 0;
    if (float_arg(line, "tolerance", &tolerance)) pgxp_set_tolerance(tolerance);
    Reply r(id);
    pgxp_members(r.w());
    r.w().key("suppress").uint((u32)pgxp_test_suppress_depth()).key("active").sint(pgxp_test_active());
    r.send();
}

void cmd_ws_margin(int id, const char* line) {
    const int value = json_get_int(line, "value", -2);
    if (value < -1) return send_error(id, "missing value (>=0 to force, -1 to clear)");
    gpu_ws_set_margin_override(value);
    const int x_margin = psx_ws_x_margin();
    Reply r(id);
    r.w().key("override").sint(value).key("x_margin").sint(x_margin);
    r.w().key("activation_margin").sint(psx_ws_activation_margin()).key("active").sint(x_margin != 0 ? 1 : 0);
    r.send();
}

void cmd_ws_hud_mode(int id, const char* line) {
    const int on = json_get_int(line, "tag_rects", -1);
    if (on < 0) return send_error(id, "missing tag_rects (0|1)");
    gpu_ws_set_nw_hud_tag_rects(on != 0);
    Reply r(id);
    r.w().key("tag_rects").sint(on != 0 ? 1 : 0);
    r.send();
}

void cmd_kernel_bless(int id, const char*) {
    KernelBlessStats s;
    psx_kernel_bless_stats(&s);
    Reply r(id);
    r.w().key("entries").uint(s.entries).key("clean").uint(s.clean).key("mismatch").uint(s.mismatch);
    r.w().key("native_hits").uint(s.native_hits).key("verifies").uint(s.verifies).key("invalidations").uint(s.invalidations);
    r.send();
}

void cmd_ws_aspect(int id, const char* line) {
    const int num = json_get_int(line, "num", -1);
    const int den = json_get_int(line, "den", -1);
    if (num <= 0 || den <= 0) return send_error(id, "need num>0 den>0 (4 3 = squash off)");
    gte_set_display_aspect(num, den);
    Reply r(id);
    r.w().key("num").sint(num).key("den").sint(den);
    r.send();
}

void cmd_ws_backdrop_margin(int id, const char* line) {
    const int m = json_get_int(line, "m", -123456789);
    if (m != -123456789) g_ws_bd_margin = m;
    Reply r(id);
    r.w().key("margin").sint(g_ws_bd_margin);
    r.w().key("mode").string(g_ws_bd_margin < 0 ? "whole-row" : g_ws_bd_margin > 0 ? "widen-cols" : "off");
    r.send();
}

void cmd_ws_far_threshold(int id, const char* line) {
    const int t = json_get_int(line, "t", -123456789);
    if (t != -123456789) gte_ws_set_far_threshold(t);
    int lo = 0, hi = 0, n = 0, far = 0;
    gte_ws_get_sz_stats(&lo, &hi, &n, &far);
    Reply r(id);
    r.w().key("threshold").sint(gte_ws_get_far_threshold()).key("sz_min").sint(n ? lo : 0).key("sz_max").sint(hi);
    r.w().key("sz_n").uint((u32)n).key("sz_far").uint((u32)far);
    r.send();
}

void cmd_ws_dome(int id, const char* line) {
    const int on = json_get_int(line, "on", 1);
    const int num = json_get_int(line, "num", 16);
    const int den = json_get_int(line, "den", 9);
    gte_ws_set_dome_expand(on, num, den);
    Reply r(id);
    r.w().key("on").sint(on != 0 ? 1 : 0).key("num").sint(num).key("den").sint(den);
    r.send();
}

void cmd_ws_dome_probe(int id, const char* line) {
    const int on = json_get_int(line, "on", -1);
    const int thr = json_get_int(line, "thr", -1);
    if (on >= 0) gte_dome_probe(on, thr);
    u32 sites[kDomeSlots], counts[kDomeSlots], maxima[kDomeSlots];
    int n = gte_dome_probe_dump(sites, counts, maxima, kDomeSlots);
    if (n < 0) n = 0;
    if (n > kDomeSlots) n = kDomeSlots;
    // Insertion sort by count, descending; equal counts keep slot order.
    for (int i = 1; i < n; ++i) {
        const u32 s = sites[i], c = counts[i], m = maxima[i];
        int j = i;
        for (; j > 0 && counts[j - 1] < c; --j) sites[j] = sites[j - 1], counts[j] = counts[j - 1], maxima[j] = maxima[j - 1];
        sites[j] = s, counts[j] = c, maxima[j] = m;
    }
    Reply r(id);
    r.w().key("n").sint(n).key("funcs").begin_array();
    const size_t start = r.w().wanted();
    for (int i = 0; i < n && r.w().wanted() - start < kDomeTextCap; ++i)
        r.w().begin_object().key("ra").hex(sites[i]).key("n").uint(counts[i]).key("max_sz").sint((i32)maxima[i]).end_object();
    r.w().end_array();
    r.send();
}

}  // namespace psx_diag
