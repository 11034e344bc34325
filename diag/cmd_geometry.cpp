// Geometry precision and widescreen tuning commands that the precision
// shadow, the GTE's widescreen hooks and the BIOS guard can answer: geometry
// correction and PGXP, the kernel-bless counters, the display aspect, the
// cull margin, the native-wide HUD rectangles, the far threshold, dome
// expansion and its probe, the backdrop margin, the aspect-cone sites, the
// backdrop ring and HUD grouping reports, the primitive census and the
// background tile-ring refill.
#include <cstdlib>
#include <cstring>

#include "diag/debug_commands_cpp.h"
#include "runtime/core/code_guard.h"
#include "runtime/core/diag_files.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/widescreen.h"
#include "runtime/gpu/ws_bg2d.h"
#include "runtime/gpu/ws_diag.h"
#include "runtime/gpu/ws_sites.h"
#include "runtime/precision/gte_precision.h"
#include "runtime/precision/pgxp.h"

namespace psx_diag {
namespace {

// Sizes the three parallel arrays of the dome probe and is also the limit passed to the dump call,
// so the two cannot drift apart.
constexpr int kDomeSlots = 48;
constexpr size_t kDomeTextCap = 4016;
// Sizes in bytes written as shifts: 64u << 10 is 65536, and 512u << 10 below is 524288.
constexpr size_t kBackdropRingBuf = 64u << 10;
constexpr size_t kUiGroupsBuf = 512u << 10;
constexpr size_t kCensusActionLen = 16;
constexpr size_t kCensusNameLen = 256;
constexpr char kCensusDefaultName[] = "psx_census.csv";

// A reply made of the members a subsystem writes into a heap buffer of
// `size` bytes (too large for a handler's frame).
void send_fragment(int id, size_t size, int (*writer)(char*, size_t)) {
    char* members = static_cast<char*>(std::malloc(size));
    if (!members) return send_error(id, "alloc failed");
    // Makes the buffer a valid empty string first, so a writer that adds nothing still leaves text
    // that can be sent.
    members[0] = '\0';
    writer(members, size);  // null-terminated within size, cut by the writer
    // The members are read from the heap buffer here, so the free has to stay after this call.
    send_members(id, members);
    std::free(members);
}

// A float argument: a value that begins with a digit, a point or a minus
// sign; false otherwise.
bool float_arg(const char* line, const char* name, float* out) {
    char text[32];
    // On any failure out is left untouched, so a caller's starting value stands and the return
    // value tells whether an argument was given.
    if (!arg_text(line, name, text, sizeof text)) return false;
    const char c = text[0];
    // Turns away text such as true or null, which strtof would convert to 0 and so pass off as a
    // real setting.
    if (!(c == '-' || c == '.' || (c >= '0' && c <= '9'))) return false;
    *out = std::strtof(text, nullptr);
    return true;
}

// Shared by the statistics reply and the settings reply so both show the same three members. The
// chain stops at an open key, and json_fixed supplies its value with three decimals.
void pgxp_members(psx::JsonWriter& w) {
    w.key("enabled").sint(pgxp_enabled()).key("cpu_mode").sint(pgxp_cpu_mode()).key("tolerance");
    json_fixed(w, pgxp_tolerance(), 3);
}

}  // namespace

// Gathers all three groups of statistics before the reply is opened, and changes no setting.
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
    // These lookups belong to the geometry correction. The pgxp object below has a lookups member
    // of its own from a different source, so the nesting is what keeps the two apart.
    w.key("lookups").uint(lookups).key("miss_unrecorded").uint(unrecorded).key("miss_ambiguous").uint(ambiguous);
    w.key("pgxp").begin_object();
    pgxp_members(w);
    w.key("lookups").uint(s.lookups).key("dataflow_hit").uint(s.dataflow_hit).key("fallback_hit").uint(s.fallback_hit);
    w.key("native").uint(s.native).key("value_mismatch").uint(s.value_mismatch).key("trunc_reject").uint(s.trunc_reject);
    w.key("tolerance_reject").uint(s.tolerance_reject).key("w_valid").uint(s.w_valid).key("produced").uint(s.produced);
    w.key("swc2_stores").uint(s.swc2_stores).end_object();
    r.send();
}

// Each setting defaults to -1, which leaves it as it is, so a request without arguments is a plain
// query. The reply is read back through the getters after the changes.
void cmd_pgxp(int id, const char* line) {
    const int geometry = json_get_int(line, "geometry", -1);
    const int texture = json_get_int(line, "texture", -1);
    const int cpu_mode = json_get_int(line, "cpu_mode", -1);
    // Geometry has to be set before the texture setter runs, since that call derives the master
    // switch from both. With geometry 1 and no texture, the setter is given its own current value
    // just for that effect.
    if (geometry >= 0) gte_geometry_correction_set(geometry != 0);
    // The PGXP master switch follows both settings: derive it again.
    if (texture >= 0) gpu_texture_correction_set(texture != 0);
    else if (geometry >= 0) gpu_texture_correction_set(gpu_texture_correction_enabled());
    if (cpu_mode >= 0) pgxp_set_cpu_mode(cpu_mode != 0);
    float tolerance = 0;
    // Whether a tolerance was sent is told by the return value, so an explicit 0 is passed on as a
    // real setting.
    if (float_arg(line, "tolerance", &tolerance)) pgxp_set_tolerance(tolerance);
    Reply r(id);
    pgxp_members(r.w());
    r.w().key("suppress").uint((u32)pgxp_test_suppress_depth()).key("active").sint(pgxp_test_active());
    r.send();
}

// The default of -2 keeps a missing value apart from -1, which is a valid request to clear the
// override.
void cmd_ws_margin(int id, const char* line) {
    const int value = json_get_int(line, "value", -2);
    if (value < -1) return send_error(id, "missing value (>=0 to force, -1 to clear)");
    gpu_ws_set_margin_override(value);
    GpuWsDebugInfo ws;
    // Read after the override is set. The reply can then show the requested value beside the
    // margins the GPU reports.
    gpu_ws_get_debug(&ws);
    Reply r(id);
    r.w().key("override").sint(value).key("x_margin").sint(ws.x_margin);
    r.w().key("activation_margin").sint(ws.activation_margin).key("active").sint(ws.active);
    r.send();
}

void cmd_ws_hud_mode(int id, const char* line) {
    const int on = json_get_int(line, "tag_rects", -1);
    // A missing argument and a negative one are refused alike; any positive number counts as on
    // and is reported as 1.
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
    // Missing values default to -1, so absent, zero and negative numbers all fail this one test
    // and the setter never gets a zero denominator from here.
    if (num <= 0 || den <= 0) return send_error(id, "need num>0 den>0 (4 3 = squash off)");
    gte_set_display_aspect(num, den);
    Reply r(id);
    r.w().key("num").sint(num).key("den").sint(den);
    r.send();
}

void cmd_ws_backdrop_margin(int id, const char* line) {
    // Negative margins have a meaning of their own, so -1 cannot stand for a missing argument.
    // This unlikely number does, and the command then just reports the current margin.
    const int m = json_get_int(line, "m", -123456789);
    if (m != -123456789) g_ws_bd_margin = m;
    Reply r(id);
    r.w().key("margin").sint(g_ws_bd_margin);
    // The sign selects the mode: -1 gives whole-row, 8 gives widen-cols and 0 gives off.
    r.w().key("mode").string(g_ws_bd_margin < 0 ? "whole-row" : g_ws_bd_margin > 0 ? "widen-cols" : "off");
    r.send();
}

void cmd_ws_far_threshold(int id, const char* line) {
    // Uses the same marker for a missing argument as the backdrop margin, so a negative threshold
    // can still be set.
    const int t = json_get_int(line, "t", -123456789);
    if (t != -123456789) gte_ws_set_far_threshold(t);
    int lo = 0, hi = 0, n = 0, far = 0;
    gte_ws_get_sz_stats(&lo, &hi, &n, &far);
    Reply r(id);
    // With no samples there is no minimum to show, so sz_min is reported as 0 instead of whatever
    // lo holds.
    r.w().key("threshold").sint(gte_ws_get_far_threshold()).key("sz_min").sint(n ? lo : 0).key("sz_max").sint(hi);
    r.w().key("sz_n").uint((u32)n).key("sz_far").uint((u32)far);
    r.send();
}

// Always sets the expansion and has no query form: a request without arguments turns it on with 16
// and 9.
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
    // Without on, the probe is left as it is and the command just reads it. thr is passed on as
    // given, or as -1 when missing.
    if (on >= 0) gte_dome_probe(on, thr);
    u32 sites[kDomeSlots], counts[kDomeSlots], maxima[kDomeSlots];
    int n = gte_dome_probe_dump(sites, counts, maxima, kDomeSlots);
    // n is held between 0 and the array size, because the sort and the output loop both use it as
    // an index limit.
    if (n < 0) n = 0;
    if (n > kDomeSlots) n = kDomeSlots;
    // Insertion sort by count, descending; equal counts keep slot order.
    for (int i = 1; i < n; ++i) {
        const u32 s = sites[i], c = counts[i], m = maxima[i];
        int j = i;
        // The three arrays describe the same sites by index, so each shift must move all of them.
        // Counts of 3, 9, 5 end up as 9, 5, 3 with their sites and maxima alongside.
        for (; j > 0 && counts[j - 1] < c; --j) sites[j] = sites[j - 1], counts[j] = counts[j - 1], maxima[j] = maxima[j - 1];
        sites[j] = s, counts[j] = c, maxima[j] = m;
    }
    Reply r(id);
    r.w().key("n").sint(n).key("funcs").begin_array();
    // The baseline is taken once the array is open, so the cap covers the elements alone. As they
    // are sorted by count, a reply cut short loses the sites with the lowest counts.
    const size_t start = r.w().wanted();
    for (int i = 0; i < n && r.w().wanted() - start < kDomeTextCap; ++i)
        r.w().begin_object().key("ra").hex(sites[i]).key("n").uint(counts[i]).key("max_sz").sint((i32)maxima[i]).end_object();
    r.w().end_array();
    r.send();
}

void cmd_ws_aspect_cone_site(int id, const char* line) {
    u32 address = 0;
    if (!arg_address(line, "address", &address)) return send_error(id, "missing address");
    GpuWsConeSiteDebug site;
    if (!gpu_ws_get_aspect_cone_site_debug(address, &site)) return send_error(id, "aspect-cone site not configured");
    // Names are paired with site.counters by position, so this list must keep the order of that
    // array.
    static const char* const kCounters[8] = {"calls",           "identity_43",    "vanilla_keep", "visible_keep",
                                             "guard_keep",      "hysteresis_keep", "outside_reject", "queue_reject"};
    Reply r(id);
    r.w().key("address").hex(site.address);
    for (int i = 0; i < 8; ++i) r.w().key(kCounters[i]).uint(site.counters[i]);
    r.send();
}

// The writer fills the reply's members itself; send_fragment owns the buffer and reports a failed
// allocation.
void cmd_ws_backdrop_ring(int id, const char*) { send_fragment(id, kBackdropRingBuf, psx_ws_backdrop_ring_json); }

void cmd_ws_ui_groups(int id, const char*) { send_fragment(id, kUiGroupsBuf, psx_ws_ui_groups_json); }

// Serves two requests: an action of on or off switches the census, and anything else is taken as a
// dump that needs start and end.
void cmd_ws_census(int id, const char* line) {
    char action[kCensusActionLen] = "";
    arg_text(line, "action", action, sizeof action);
    const bool on = std::strcmp(action, "on") == 0;
    if (on || std::strcmp(action, "off") == 0) {
        gpu_ws_census_set(on ? 1 : 0);
        Reply r(id);
        r.w().key("on").sint(on ? 1 : 0).key("seq").uint(gpu_ws_census_seq());
        return r.send();
    }
    const int start = json_get_int(line, "start", -1);
    const int end = json_get_int(line, "end", -1);
    if (start < 0 || end < 0) return send_error(id, "missing start/end (or action on|off)");
    char name[kCensusNameLen] = "";
    // The default name is far shorter than the buffer, so the copy fits.
    if (!arg_text(line, "out", name, sizeof name)) std::strcpy(name, kCensusDefaultName);
    char path[PSX_DIAG_PATH_MAX];
    char why[PSX_DIAG_PATH_MAX + 96];
    // Checking the name first gives the client the exact reason for a refusal. The resolved path
    // is used for the reply, while the dump call receives the name.
    if (!psx_diag_file_path(name, path, sizeof path, why, sizeof why)) return send_error(id, why);
    const int rows = gpu_ws_census_dump((u32)start, (u32)end, name);
    // Has to come before the general test for negative results, which would otherwise report the
    // limit as a file that cannot be opened.
    if (rows == -2) return send_error(id, psx_diag_limit_message());
    if (rows < 0) return send_error(id, "census dump: cannot open file");
    Reply r(id);
    r.w().key("rows").sint(rows).key("path").string(path).key("seq").uint(gpu_ws_census_seq());
    r.send();
}

void cmd_qelt_freshfix(int id, const char* line) {
    const int on = json_get_int(line, "on", -1);
    const int validate = json_get_int(line, "validate", 0);
    if (on >= 0) gpu_ws_qelt_set_freshfix(on);
    // These values go out unchanged when no validation is asked for, so a total of 0 with bad at
    // -1 can mean that no check was run.
    long total = 0, bad = -1;
    if (validate > 0) total = gpu_ws_qelt_validate(&bad);
    Reply r(id);
    r.w().key("freshfix").sint(gpu_ws_qelt_freshfix_get()).key("last_refill_cols").sint(gpu_ws_qelt_refill_cols());
    r.w().key("validate_total").sint(total).key("validate_bad").sint(bad);
    r.send();
}

}  // namespace psx_diag
