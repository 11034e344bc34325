// Autocapture: once per vblank, decides whether the interpreter has been
// busy enough outside the generated code to be worth a capture; if so
// freezes the overlay evidence of the whole RAM, writes it on a background
// thread, and hands the digest to the code provider, with spacing, retries
// and a back-off when requests stop producing new native overlays.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "overlay/autocompile.h"
#include "overlay/overlay_capture.h"
#include "overlay/overlay_loader.h"
#include "overlay/overlay_testing_cpp.h"
#include "runtime/cdrom/cdrom.h"
#include "runtime/core/code_guard.h"
#include "runtime/core/run_state.h"
#include "runtime/exec/interp/dirty_ram_interp.h"

namespace {

// Runs a small state machine from the vblank tick: pressure counters decide on a capture, a writer
// thread saves it, and a later tick joins the thread and offers the digest to the provider.
// write_state is the hand-over between the threads: 0 idle, 1 writing, 2 finished. A tick serves
// one stage, looking first for a finished write, then a waiting job, then a pending digest, and
// only then sampling. The other fields have no lock, so the tick and shutdown calls belong on one
// thread.
enum Gate { kNone, kWriteJoin, kWriteRetry, kProviderPending, kDisabled, kWriteBusy, kInterval };
constexpr u64 kIntervalFrames = 120, kIntervalMs = 2000;
constexpr u64 kSpacingFrames = 300, kSpacingMs = 5000;
// Reaching either figure within one sample is enough pressure.
constexpr u64 kDispatchPressure = 128, kInsnPressure = 100000;

struct Autocapture {
    int enabled = 0;
    std::atomic<int> write_state{0};
    // Set from the start of a capture until its write succeeds or shutdown takes it; a failed
    // write keeps it for another try.
    CaptureSnapshot* job = nullptr;
    std::thread* writer = nullptr;
    int gate = kNone;
    u64 last_check_frame = 0, last_check_ms = 0, last_sample_ms = 0;
    u64 last_dispatches = 0, last_insns = 0, dispatch_delta = 0, insn_delta = 0;
    u64 next_ok_frame = 0, next_ok_ms = 0;
    u64 pending_digest = 0, provider_retry_frame = 0;
    u32 provider_attempts = 0;
    // Starts at 0, which no pending digest can equal, so the first request is not judged futile.
    u64 digest_at_request = 0;
    int registered_at_request = -1;
    u32 futile = 0, backoff = 1;
    i32 triggers = 0;
};
Autocapture a;

std::chrono::steady_clock::time_point s_clock_start = std::chrono::steady_clock::now();

u64 now_ms() {
    const auto start = s_clock_start;
    return (u64)std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
        .count();
}

// The wait grows by 6 frames per attempt, 6, 12, 18, and stays at 60 from the tenth attempt on.
u64 retry_delay(u32 attempts) { return attempts * 6u < 60u ? attempts * 6u : 60u; }

void join_writer() {
    if (!a.writer) return;
    a.writer->join();
    delete a.writer;
    a.writer = nullptr;
}

// "overlay-capture-write" cut to the 15 characters Linux keeps.
constexpr char kWriterThreadName[] = "ovl-capture-wr";
static_assert(sizeof kWriterThreadName <= 16, "a thread name holds at most 15 characters");

void write_thread_main(CaptureSnapshot* job) {
    capture_writer_low_priority(kWriterThreadName);
    CaptureSnapshot* c = job;
    // The tick reads a digest of 0 as a failed write and keeps the snapshot for a retry.
    c->digest = write_and_commit_snapshot(c->word_count, c->page_map, c->dispatch_map, c->executed_map, c->ram,
                                          "autocap", c->sequence);
    // This store comes last: a tick that sees 2 can then read the digest written before it.
    a.write_state.store(2);
}

bool start_writer() {
    // Set before the thread exists; done afterwards, it could overwrite the 2 of a writer that
    // finished quickly.
    a.write_state.store(1);
    // Creating a thread can throw. The state then returns to 0 and the caller still owns the job.
    try {
        a.writer = new std::thread(write_thread_main, a.job);
    } catch (...) {
        a.writer = nullptr;
    }
    if (a.writer) return true;
    a.write_state.store(0);
    return false;
}

void provider_request(const CodeProvider* p, u64 frame) {
    if (!a.pending_digest || frame < a.provider_retry_frame) return;
    // A busy provider costs no attempt; the digest waits for the next tick.
    if (p && p->busy && p->busy()) return;
    const int registered = overlay_loader_registered_count();
    // The same digest with the same number of registered overlays as at the last accepted request
    // means that request brought nothing new, so this one is dropped and captures are spaced
    // further apart.
    if (a.pending_digest == a.digest_at_request && registered == a.registered_at_request) {
        ++a.futile;
        // The factor doubles up to 64. The first futile request makes it 2, so the next capture
        // waits for 600 frames or 10000 ms, whichever passes first.
        if (a.backoff <= 63) a.backoff *= 2;
        a.next_ok_frame = frame + a.backoff * kSpacingFrames;
        a.next_ok_ms = now_ms() + a.backoff * kSpacingMs;
        a.pending_digest = a.provider_retry_frame = 0;
        a.provider_attempts = 0;
        return;
    }
    if (p && p->request && p->request()) {
        a.backoff = 1;
        a.digest_at_request = a.pending_digest;
        a.registered_at_request = registered;
        ++a.triggers;
        a.pending_digest = a.provider_retry_frame = 0;
        a.provider_attempts = 0;
        return;
    }
    // A declined request keeps its digest and is repeated after the growing delay.
    ++a.provider_attempts;
    a.provider_retry_frame = frame + retry_delay(a.provider_attempts);
}

// Starts a capture of the whole RAM; true when the writer started.
bool autocap_write_start() {
    // Physical address 0 and 0x200000 bytes cover the 2 MiB of main RAM.
    CaptureSnapshot* snap = capture_snapshot_create(0, 0x200000u);
    if (!snap) return false;
    snap->digest = 0;
    a.job = snap;
    if (start_writer()) return true;
    // No thread took the snapshot, so it is released here.
    capture_snapshot_free(snap);
    a.job = nullptr;
    return false;
}

}  // namespace

extern "C" {

void overlay_autocapture_tick(void) {
    const u64 frame = s_frame_count;
    const CodeProvider* p = code_provider_active();
    if (a.write_state.load() == 2) {
        a.gate = kWriteJoin;
        // The join comes before the job is read or freed, so the writer can no longer touch it.
        join_writer();
        a.write_state.store(0);
        if (!a.job) return;
        if (a.job->digest == 0) {
            ++a.job->write_attempts;
            a.job->not_before_frame = frame + retry_delay(a.job->write_attempts);
            return;
        }
        CaptureSnapshot* done = a.job;
        a.job = nullptr;
        a.pending_digest = done->digest;
        // Setting the retry frame to the current one lets the request below go out in this same
        // tick.
        a.provider_retry_frame = frame;
        a.provider_attempts = 0;
        provider_request(p, frame);
        capture_snapshot_free(done);
        return;
    }
    if (a.job) {
        a.gate = kWriteRetry;
        // With the state at 1 the writer still uses the job; at 0 the job is waiting for its retry
        // frame.
        if (a.write_state.load() != 0 || frame < a.job->not_before_frame) return;
        a.job->digest = 0;
        if (!start_writer()) {
            // A thread that could not start counts as a failed attempt and lengthens the wait.
            ++a.job->write_attempts;
            a.job->not_before_frame = frame + retry_delay(a.job->write_attempts);
        }
        return;
    }
    // While a digest waits for the provider, no new sample or capture is taken.
    if (a.pending_digest) {
        a.gate = kProviderPending;
        provider_request(p, frame);
        return;
    }
    if (!a.enabled || !overlay_capture_active()) {
        a.gate = kDisabled;
        return;
    }
    if (a.write_state.load() != 0) {
        a.gate = kWriteBusy;
        return;
    }
    const u64 t = now_ms();
    // Both limits must be unmet to skip, so the first one reached opens the check. At half speed,
    // 60 frames in 2000 ms is enough.
    if (frame - a.last_check_frame < kIntervalFrames && t - a.last_check_ms < kIntervalMs) {
        a.gate = kInterval;
        return;
    }
    a.gate = kNone;
    a.last_check_frame = frame;
    a.last_check_ms = a.last_sample_ms = t;
    // The deltas cover only the time since the last sample. The baselines move even when no
    // capture follows, so pressure has to build up within one interval.
    a.dispatch_delta = g_dirty_window_dispatches - a.last_dispatches;
    a.insn_delta = g_dirty_ram_insns_run - a.last_insns;
    a.last_dispatches = g_dirty_window_dispatches;
    a.last_insns = g_dirty_ram_insns_run;
    if (a.dispatch_delta < kDispatchPressure && a.insn_delta < kInsnPressure) return;
    // During a disc load RAM can hold code that has only partly arrived.
    if (cdrom_load_in_progress()) return;
    if (p && p->busy && p->busy()) return;
    if (frame < a.next_ok_frame && t < a.next_ok_ms) return;
    // The spacing is set before the start is tried, so a failed start also waits the full 300
    // frames or 5000 ms.
    a.next_ok_frame = frame + kSpacingFrames;
    a.next_ok_ms = t + kSpacingMs;
    if (!autocap_write_start()) return;
    // The evidence is cleared only once the writer has started; after a failed start it stays for
    // the next attempt.
    memset(g_dirty_ram_exec_pc_bitmap, 0, sizeof g_dirty_ram_exec_pc_bitmap);
    memset(g_dirty_ram_dispatch_pc_bitmap, 0, sizeof g_dirty_ram_dispatch_pc_bitmap);
    memset(g_dirty_ram_exec_page_bitmap, 0, sizeof g_dirty_ram_exec_page_bitmap);
}

void overlay_autocapture_set_enabled(int on) { a.enabled = on != 0; }

void overlay_autocapture_shutdown(void) {
    // At state 0 no thread runs. A job waiting for a retry is left alone here, for
    // overlay_capture_wait_pending to pick up.
    if (a.write_state.load() == 0) return;
    join_writer();
    capture_snapshot_free(a.job);
    a.job = nullptr;
    a.write_state.store(0);
}

void overlay_capture_wait_pending(void) {
    if (a.job) {
        // Blocks until a running write ends; for a job waiting between retries there is no thread
        // and this returns at once.
        join_writer();
        CaptureSnapshot* job = a.job;
        a.job = nullptr;
        a.write_state.store(0);
        // A saved snapshot is simply freed. A failed one goes to the preserve writer for another
        // try and is freed here only when the queue refuses it.
        if (job->digest) {
            capture_snapshot_free(job);
        } else if (!preserve_writer_enqueue(job)) {
            std::fprintf(stderr, "quorvane: ERROR: periodic overlay snapshot could not be queued for shutdown retry\n");
            capture_snapshot_free(job);
        }
    }
    // Called with or without a job, and after the enqueue, so a job handed over above is queued
    // before the stop.
    preserve_writer_stop();
}

void overlay_autocapture_get_status(u32* enabled, i32* triggers, u64* last_dispatch_delta) {
    if (enabled) *enabled = (u32)a.enabled;
    if (triggers) *triggers = a.triggers;
    if (last_dispatch_delta) *last_dispatch_delta = a.dispatch_delta;
}

u64 overlay_autocapture_last_insns_delta(void) { return a.insn_delta; }

void overlay_autocapture_get_futility(u32* backoff, u32* futile) {
    if (backoff) *backoff = a.backoff;
    if (futile) *futile = a.futile;
}

const char* overlay_autocapture_gate_name(void) {
    // The names are indexed by Gate, so both lists must keep the same order.
    static const char* const names[] = {"none", "write-join", "write-retry", "provider-pending",
                                        "disabled", "write-busy", "interval"};
    return a.gate >= 0 && a.gate <= 6 ? names[a.gate] : "none";
}

u64 overlay_autocapture_ms_since_sample(void) {
    const u64 t = now_ms();
    // Returns 0 both before the first sample and right after one, so 0 alone does not prove a
    // fresh sample.
    return a.last_sample_ms == 0 || t < a.last_sample_ms ? 0 : t - a.last_sample_ms;
}

void overlay_autocapture_get_gates(u32* capture_active, u32* write_state, u32* job_pending, u32* job_attempts,
                                   u32* digest_pending, u32* provider_attempts) {
    if (capture_active) *capture_active = (u32)overlay_capture_active();
    if (write_state) *write_state = (u32)a.write_state.load();
    if (job_pending) *job_pending = a.job != nullptr;
    if (job_attempts) *job_attempts = a.job ? a.job->write_attempts : 0;
    if (digest_pending) *digest_pending = a.pending_digest != 0;
    if (provider_attempts) *provider_attempts = a.provider_attempts;
}

}  // extern "C"

void overlay_autocapture_reset_for_test() {
    overlay_autocapture_shutdown();
    // Shutdown returns early for a job that waits between retries, so that job is released here.
    capture_snapshot_free(a.job);
    a.job = nullptr;
    a.enabled = 0;
    a.gate = kNone;
    a.last_check_frame = a.last_check_ms = a.last_sample_ms = 0;
    a.last_dispatches = a.last_insns = a.dispatch_delta = a.insn_delta = 0;
    a.next_ok_frame = a.next_ok_ms = 0;
    a.pending_digest = a.provider_retry_frame = 0;
    a.provider_attempts = 0;
    a.digest_at_request = 0;
    a.registered_at_request = -1;
    a.futile = 0;
    a.backoff = 1;
    a.triggers = 0;
    // Restarting the clock makes new times count from 0 again, in line with the cleared time
    // fields.
    s_clock_start = std::chrono::steady_clock::now();
}
