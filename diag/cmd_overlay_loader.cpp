// Overlay loader and autocompile commands: each asks the loader, the capture
// or the code provider one thing and wraps the answer, or splices the JSON
// text the loader writes itself.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diag/debug_commands_exec_cpp.h"
#include "diag/debug_server.h"
#include "diag/diag_files_cpp.h"
#include "overlay/autocompile.h"
#include "overlay/overlay_capture.h"
#include "overlay/overlay_loader.h"
#include "runtime/exec/irq_entry.h"

namespace psx_diag {
namespace {

// Handles commands for the overlay loader, the capture and the autocompile machinery. Each handler
// reads its arguments from the request line, calls the loader, the capture or the code provider,
// and answers with one reply. Texts too large for the stack go through send_dump, and plain on/off
// commands answer through send_switch. No state is kept here: a setting changed by one command
// lives in the loader, and a later command reads it back from there. Commands that both change and
// report do the change first, so the reply shows its effect.
constexpr int kCandidatesBuf = 64 * 1024;
constexpr int kRingBuf = 2 * 1024 * 1024;
constexpr int kShadowBuf = 256 * 1024;
constexpr int kShadowDetailBuf = 8 * 1024;
constexpr size_t kCompileStatusBuf = 4 * 1024;
// Sizes the array given to the loader and bounds the list in the reply, while regions_checked is
// reported separately as its own number.
constexpr int kStatusChecked = 8;
constexpr int kBlocklistCap = 64;
// The comparison is strict: with autocapture enabled, 30001 ms since the last sample reports
// wedged 1, and exactly 30000 ms still reports 0.
constexpr u64 kWedgedAfterMs = 30000;
constexpr char kFpFileDefault[] = "overlay_fp.json";

// A reply whose one member is the JSON text (always closed, cut to the
// buffer) that `dump` writes into a heap buffer of `size` bytes.
template <class Dump>
void send_dump(int id, const char* key, int size, bool extra_lf, Dump dump) {
    // The buffer comes from the heap because the callers ask for up to 2 MiB (kRingBuf).
    char* text = static_cast<char*>(std::malloc((size_t)size));
    if (!text) {
        // Even a reply that has no empty line of its own is followed by one here.
        send_error(id, "oom");
        reply_append("\n", 1);
        return;
    }
    // Gives strlen below a terminator to find even if `dump` returns without writing.
    text[0] = '\0';
    dump(text, size);
    {
        // The inner block ends the Reply's life before the buffer is freed, so the writer never
        // outlives the text it was handed.
        Reply r(id);
        r.w().key(key).raw_value(text, std::strlen(text));
        r.send(extra_lf);
    }
    std::free(text);
}

// Reports the value the caller passes and does not read it back from the loader, so callers must
// pass what they have just set.
void send_switch(int id, const char* key, int value) {
    Reply r(id);
    r.w().key(key).sint(value);
    r.send(true);
}

}  // namespace

// Gathers the status in groups: each getter fills locals preset to zero or empty, and the members
// that depend on them are written before the next getter runs. The getters take long lists of
// pointers of similar types, so a swapped argument would compile and silently put a value under
// the wrong key.
void cmd_overlay_loader_status(int id, const char*) {
    int active = 0, valid = 0, checked_count = 0, copied = 0, file_found = 0;
    char cache_dir[512] = "", game_id[64] = "";
    u32 checked[kStatusChecked] = {}, last_crc = 0;
    overlay_loader_get_status(&active, &valid, &checked_count, cache_dir, sizeof cache_dir, game_id, sizeof game_id,
                              checked, kStatusChecked, &copied, &last_crc, &file_found);
    Reply r(id);
    psx::JsonWriter& w = r.w();
    w.key("active").sint(active).key("registered").sint(valid).key("regions_checked").sint(checked_count);
    w.key("last_crc").hex(last_crc).key("file_found").sint(file_found);
    w.key("cache_dir").string(cache_dir).key("game_id").string(game_id);
    const char* msg = overlay_loader_last_msg();
    w.key("last_msg").string(msg ? msg : "", psx::JsonStringRule{psx::JsonStringRule::kEscape, 510});
    // With nothing checked, the member is left out instead of being an empty list. The loop bound
    // keeps the index inside the array: if `copied` came back as 12, only entries 0 to 7 would be
    // listed.
    if (checked_count > 0) {
        w.key("checked").begin_array();
        for (int i = 0; i < std::min(copied, kStatusChecked); ++i) w.hex(checked[i]);
        w.end_array();
    }

    u32 loads = 0, invalidations = 0, smc_pc = 0, smc_addr = 0, smc_size = 0, reloads = 0;
    u32 revalidations = 0;
    u64 native = 0, interp = 0, stale = 0;
    overlay_loader_get_counters(&loads, &invalidations, nullptr, &native, &interp, &stale, &smc_pc, &smc_addr,
                                &smc_size, &reloads, &revalidations);
    // One counter goes out under both "regions" and "loads".
    w.key("regions").sint(loads).key("loads").uint(loads).key("invalidations").uint(invalidations);
    // Candidates dropped for want of room are candidate_overflow below; no
    // registered function is ever taken back one by one.
    w.key("revalidations").uint(revalidations).key("unregistered_funcs").uint(0);
    w.key("dispatch_native").uint(native).key("dispatch_interp_fallback").uint(interp);
    w.key("stale_blocked").uint(stale).key("last_write_pc").hex(smc_pc).key("last_write_addr").hex(smc_addr);
    w.key("last_write_size").uint(smc_size);

    int r_valid = 0, candidates = 0, libraries = 0;
    u64 self_mods = 0;
    u32 crc_live = 0, recalcs = 0, misses = 0, crc_again = 0;
    overlay_loader_get_reload_debug(&r_valid, &self_mods, &candidates, &libraries, &crc_live, &recalcs, &misses,
                                    &crc_again);
    w.key("r0_valid").sint(r_valid).key("r0_writes_since_invalid").uint(self_mods);
    // The values received in `candidates` and `libraries` go out in hexadecimal under these two
    // keys, so 18 shows the digits 12; the casts make them unsigned for that form.
    w.key("r0_fn_lo").hex((u32)candidates).key("r0_fn_hi").hex((u32)libraries).key("r0_crc_live").hex(crc_live);
    w.key("reval_attempts").uint(recalcs).key("reval_crc_miss").uint(misses).key("last_reval_crc").hex(crc_again);
    w.key("gen_fastpath").uint(overlay_loader_gen_fastpath());
    w.key("range_links").sint(overlay_loader_range_link_count());
    w.key("range_index_overflow").sint(overlay_loader_range_index_overflow());
    w.key("lazy_manifests").sint(overlay_loader_lazy_manifest_count());
    w.key("lazy_manifest_overflow").sint(overlay_loader_lazy_manifest_overflow());
    w.key("candidate_overflow").uint(overlay_loader_candidate_overflow());
    w.key("pair_aliases").uint(overlay_loader_pair_aliases());

    u64 defer = 0, need = 0, none = 0, sr = 0, cooldown = 0, nested = 0;
    psx_interrupt_delivery_diag(&defer, &need, &none, &sr, &cooldown, &nested);
    w.key("irq_need_defer").uint(defer).key("irq_need_delivery").uint(need).key("irq_skip_none").uint(none);
    w.key("irq_skip_sr").uint(sr).key("irq_skip_cooldown").uint(cooldown).key("irq_skip_nested").uint(nested);
    // Warm-image loading is not part of this loader: nothing counts these.
    w.key("image_warm_loaded").sint(0).key("image_warm_pending").sint(0);
    r.send(true);
}

// Picks one of three dumps. Without "pc" the whole candidate list is written; with "pc" the
// candidates at that address; with "pc" and a nonzero "lazy" the lazy entries at that address. A
// "lazy" without "pc" has no effect, because it is read only once an address was found.
void cmd_overlay_candidates(int id, const char* line) {
    u32 pc = 0;
    const bool at = arg_address(line, "pc", &pc);
    const bool lazy = at && json_get_int(line, "lazy", 0) != 0;
    // Capturing by reference works because send_dump calls the lambda before it returns, while
    // `pc`, `at` and `lazy` still exist.
    send_dump(id, "candidates", kCandidatesBuf, true, [&](char* b, int n) {
        if (!at) return overlay_loader_dump_candidates(b, n);
        return lazy ? overlay_loader_dump_lazy_at(pc, b, n) : overlay_loader_dump_candidates_at(pc, b, n);
    });
}

// The one dump here sent without the extra empty line; an out-of-memory refusal gets that line all
// the same.
void cmd_overlay_native_ring(int id, const char*) {
    send_dump(id, "ring", kRingBuf, false, overlay_loader_dump_native_ring);
}

void cmd_overlay_irq_suppress_on(int id, const char*) {
    // The second argument is the rate that cmd_overlay_irq_ratelimit sets; 0 asks for suppression
    // without one.
    overlay_loader_set_irq_suppress(1, 0);
    send_switch(id, "irq_suppress", 1);
}

void cmd_overlay_irq_suppress_off(int id, const char*) {
    u64 suppressed = 0;
    // Read before suppression is switched off, so that the reply gives the count as it stood while
    // suppression was still in force.
    overlay_loader_get_irq_suppress(nullptr, nullptr, &suppressed);
    overlay_loader_set_irq_suppress(0, 0);
    Reply r(id);
    r.w().key("irq_suppress").sint(0).key("was_suppressed").uint(suppressed);
    r.send(true);
}

void cmd_overlay_irq_ratelimit(int id, const char* line) {
    // A missing, zero or negative "n" becomes 1: -5 gives max(1, -5) = 1. The cast below therefore
    // never turns a negative number into a huge rate, and the 0 that stands for plain suppression
    // is never passed from here.
    const int n = std::max(1, json_get_int(line, "n", 1));
    overlay_loader_set_irq_suppress(1, (u32)n);
    Reply r(id);
    r.w().key("irq_suppress").sint(1).key("ratelimit").sint(n);
    r.send(true);
}

void cmd_overlay_diff_on(int id, const char*) {
    overlay_loader_set_diff_mode(1);
    send_switch(id, "diff_mode", 1);
}

void cmd_overlay_diff_off(int id, const char*) {
    overlay_loader_set_diff_mode(0);
    send_switch(id, "diff_mode", 0);
}

void cmd_overlay_shadow_dump(int id, const char*) {
    send_dump(id, "shadow", kShadowBuf, true, overlay_loader_dump_shadow);
}

void cmd_overlay_shadow_detail(int id, const char*) {
    send_dump(id, "detail", kShadowDetailBuf, true, overlay_loader_dump_shadow_detail);
}

// The loader writes the file under a temporary name that is renamed into
// place once complete; a file that cannot be written answers -1.
void cmd_overlay_fp_dump(int id, const char* line) {
    char path[kDiagPathMax];
    // An empty name counts as a missing one, so both write the default file.
    if (!arg_text(line, "path", path, sizeof path) || !path[0]) std::snprintf(path, sizeof path, "%s", kFpFileDefault);
    // A name outside the diagnostics directory is refused; a file that cannot
    // be created there answers -1 like any other failed write.
    char placed[kDiagPathMax];
    // Only the verdict matters here: diag_out_begin below is given the name as the client sent it,
    // and the reply repeats that name.
    if (const char* why = diag_place(path, placed, sizeof placed)) return send_error(id, why);
    // Stays -1 when diag_out_begin refuses, which is how that case reaches the reply without a
    // branch of its own.
    int entries = -1;
    DiagOut out;
    // diag_out_begin returns null on success and a message otherwise. After a success, the output
    // must end in exactly one diag_out_abort or diag_out_commit.
    if (!diag_out_begin(path, &out)) {
        entries = overlay_loader_write_fp_file(out.temp_path);
        if (entries < 0) {
            diag_out_abort(&out);
        } else if (const char* why = diag_out_commit(&out, "cannot write")) {
            // Of the failures to commit, only the size limit is answered as an error. Any other
            // replaces the count, so 120 entries written but not put in place are reported as -1,
            // not 120.
            if (out.over_limit) return send_error(id, why);
            entries = -1;
        }
    }
    Reply r(id);
    r.w().key("file").string(path).key("entries").sint(entries);
    r.send(true);
}

void cmd_overlay_native_on(int id, const char*) {
    overlay_loader_set_native_exec(1);
    send_switch(id, "native_exec", 1);
}

void cmd_overlay_native_off(int id, const char*) {
    overlay_loader_set_native_exec(0);
    send_switch(id, "native_exec", 0);
}

// The clear runs before the add, so a request with both "clear" and "addr" leaves a list built
// from that one address. With neither argument the command only reports the list and its hits.
void cmd_overlay_native_block(int id, const char* line) {
    if (json_get_int(line, "clear", 0) != 0) overlay_loader_native_block_clear();
    u32 addr = 0;
    if (arg_address(line, "addr", &addr)) overlay_loader_native_block_add(addr);
    u32 blocked[kBlocklistCap];
    // The clamp keeps the loop inside `blocked`, whatever total the loader returns; "count"
    // therefore never exceeds 64.
    const int count = std::min(overlay_loader_native_block_list(blocked, kBlocklistCap), kBlocklistCap);
    Reply r(id);
    psx::JsonWriter& w = r.w();
    w.key("count").sint(count).key("hits").uint(overlay_loader_native_block_hits());
    w.key("blocked").begin_array();
    for (int i = 0; i < count; ++i) w.hex(blocked[i]);
    w.end_array();
    r.send(true);
}

// With "addr" the probe is moved there first; without it the current probe is only read. The -1
// presets are what the reply shows for any field the getter leaves alone.
void cmd_overlay_cps_probe(int id, const char* line) {
    u32 addr = 0;
    if (arg_address(line, "addr", &addr)) overlay_loader_cps_probe_set(addr);
    u32 probe = 0, count = 0, found = 0;
    i32 ci = -1, ranges = -1, matched = -1, outcome = -1, in_range = 0;
    overlay_loader_cps_probe_get(&probe, &count, &found, &ci, &ranges, &matched, &outcome, &in_range);
    Reply r(id);
    psx::JsonWriter& w = r.w();
    w.key("probe_pc").hex(probe).key("count").uint(count).key("chosen_addr").hex(found).key("ci").sint(ci);
    w.key("chosen_nranges").sint(ranges).key("cands_in_range").sint(in_range).key("crc_matched").sint(matched);
    w.key("outcome").sint(outcome);
    r.send(true);
}

void cmd_overlay_capture_dump(int id, const char*) {
    overlay_capture_write_json();
    Reply r(id);
    // The number is asked for after the write has returned, so it describes the capture as it
    // stands then.
    r.w().key("capture_entries").sint(overlay_capture_count());
    r.send(true);
}

// Collects every value except the gate name and the instruction delta before the reply is opened,
// then writes general counters, the nested "autocapture" object and the "compile" text in that
// order.
void cmd_autocompile_status(int id, const char*) {
    u32 enabled = 0, backoff = 0, futile = 0;
    i32 triggers = 0;
    u64 pressure = 0;
    overlay_autocapture_get_status(&enabled, &triggers, &pressure);
    overlay_autocapture_get_futility(&backoff, &futile);
    u32 capture_active = 0, write_state = 0, job_pending = 0, job_attempts = 0, provider_pending = 0;
    u32 provider_attempts = 0;
    overlay_autocapture_get_gates(&capture_active, &write_state, &job_pending, &job_attempts, &provider_pending,
                                  &provider_attempts);
    const u64 since = overlay_autocapture_ms_since_sample();
    char compile[kCompileStatusBuf];
    // Terminated up front, since strlen is applied to it below.
    compile[0] = '\0';
    autocompile_status_json(compile, sizeof compile);

    Reply r(id);
    psx::JsonWriter& w = r.w();
    w.key("autocapture_enabled").sint(enabled).key("triggers").uint((u32)triggers);
    w.key("futile_skips").uint(futile).key("backoff_mult").uint(backoff);
    w.key("last_pressure").uint(pressure).key("last_insns_pressure").uint(overlay_autocapture_last_insns_delta());
    w.key("autocapture").begin_object();
    // A disabled autocapture is never reported as wedged, however old its last sample is.
    w.key("wedged").sint(enabled && since > kWedgedAfterMs ? 1 : 0);
    const char* gate = overlay_autocapture_gate_name();
    w.key("gate").string(gate ? gate : "").key("ms_since_sample").uint(since);
    w.key("capture_active").sint(capture_active).key("write_state").sint(write_state);
    w.key("write_job_pending").sint(job_pending).key("write_job_attempts").uint(job_attempts);
    w.key("provider_pending").sint(provider_pending).key("provider_attempts").uint(provider_attempts);
    w.end_object();
    // Spliced in without escaping, so autocompile_status_json has to produce one complete JSON
    // value that fits in 4096 bytes, or the whole reply stops being valid JSON.
    w.key("compile").raw_value(compile, std::strlen(compile));
    r.send(true);
}

void cmd_autocompile_run(int id, const char*) {
    const CodeProvider* provider = code_provider_active();
    // There may be no active provider, or one without a request function; both answer started 0.
    // The name is guarded in the same way and falls back to an empty string.
    const int started = provider && provider->request ? provider->request() : 0;
    Reply r(id);
    r.w().key("started").sint(started).key("backend").string(provider && provider->name ? provider->name : "");
    r.send(true);
}

// The loader indexes the cache again under its own checks (cache root,
// library names, trusted files); this command never opens a library itself.
void cmd_overlay_rescan(int id, const char*) {
    // The reply is created only after the rescan returns, so a client that has received it can
    // query the new index.
    overlay_loader_rescan();
    Reply r(id);
    r.send(true);
}

}  // namespace psx_diag
