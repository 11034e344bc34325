// Background jobs: the long host operations (preparing or generating from
// the disc, rebuilding, the FMV optimisations, installing the toolchain) run
// one at a time on a worker thread while the launcher keeps drawing. One job
// record, guarded by one mutex, is shared by the launcher's main thread
// (start operations and the per-frame poll) and the job thread. The job
// thread is joined when the poll takes its outcome or when the next job
// starts. Leaving the launcher while a job runs stops the job's child
// programs (launcher_job_children_cpp.h) and joins the thread once their end
// has ended the job, which takes moments; a job that does not end within a
// bound is left to finish on its own, detached, and no new job starts until
// it has.
#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <cstdio>
#include <cstring>

#include "launcher/launcher_job_children_cpp.h"
#include "launcher/launcher_model_internal_cpp.h"

namespace {

using lm::copy_text;
using lm::empty;

// The job thread fills result_path and message without the lock and then sets done under it.
// Readers must see done under the same lock before they read those texts. The progress fields
// change while the job runs, so both sides take the lock for them.
struct LauncherPrepJob {
    LauncherModel* owner; /* null once the poll has taken the outcome */
    char source_path[512];
    char result_path[512];
    char message[256];
    char progress_text[256];
    char zip_path[512];
    // Negative means that no fraction is known; each job starts at -1.
    float progress;
    i32 kind;
    // Used by toolchain jobs only: 0 installs from zip_path, 1 downloads, 2 downloads an update.
    i32 toolchain_mode;
    i32 success;
    i32 done;
    i32 progress_updated;
    // The host callbacks the thread calls, copied at the start so that the
    // thread never reads the model.
    VeskarLauncherCJobFn job_fn;
    VeskarLauncherCPrepareDiscFn prepare_disc;
    VeskarLauncherCEnsureToolchainFn ensure_toolchain;
};

// There is one record for the whole process and the thread holds a pointer to it, so it must not
// be cleared while a job thread can still write to it.
LauncherPrepJob g_prep_job;
pthread_mutex_t g_prep_lock = PTHREAD_MUTEX_INITIALIZER;
// Holds a joinable thread only while s_job_thread_live is true.
pthread_t s_job_thread;
bool s_job_thread_live = false;      // started and not yet joined (main thread only)
bool s_job_thread_detached = false;  // left running when the launcher ended

// How long leaving the launcher waits for a stopped job to end: after SIGTERM
// to its child programs, then after SIGKILL.
constexpr int kStopGraceMs = 1200;
// Added to the first wait, this bounds the delay on leaving to about 1.7 seconds.
constexpr int kKillGraceMs = 500;

// Handed to the host callbacks with the job record as ctx. It writes to the record only, never to
// the model; the poll carries the values over on the main thread.
void prep_progress_cb(void* ctx, const char* text, float fraction) {
    if (!ctx) return;
    LauncherPrepJob* job = static_cast<LauncherPrepJob*>(ctx);
    pthread_mutex_lock(&g_prep_lock);
    job->progress = fraction;
    // Empty text keeps the last message, so a host can report a new fraction alone.
    if (!empty(text)) copy_text(job->progress_text, text);
    job->progress_updated = 1;
    pthread_mutex_unlock(&g_prep_lock);
}

const char* missing_callback_text(i32 kind) {
    switch (kind) {
        case LAUNCHER_JOB_REBUILD: return "No rebuild callback.";
        case LAUNCHER_JOB_TOOLCHAIN: return "No toolchain ensure callback.";
        case LAUNCHER_JOB_PGO: return "No PGO optimize callback.";
        case LAUNCHER_JOB_FMV_TIMING: return "No FMV timing optimize callback.";
        default: return "No prepare callback.";
    }
}

// Picks the callback in this order: the toolchain's own one, then the kind's job_fn, then
// prepare_disc for a prepare job without job_fn. If none is set, the job still finishes, as a
// failure with a message, so the poll gets an outcome in every case.
void* prep_thread_main(void* arg) {
    LauncherPrepJob* job = static_cast<LauncherPrepJob*>(arg);
    job->result_path[0] = job->message[0] = '\0';
    job->success = 0;
    int ok = 0;
    bool called = true;
    if (job->kind == LAUNCHER_JOB_TOOLCHAIN) {
        if (job->ensure_toolchain) {
            // An empty zip path is passed as null, which is the case for the download modes.
            ok = job->ensure_toolchain(job->toolchain_mode, job->zip_path[0] ? job->zip_path : nullptr,
                                       job->message, sizeof job->message, prep_progress_cb, job);
            if (ok) copy_text(job->result_path, "ok");
        } else {
            called = false;
        }
    } else if (job->job_fn) {
        ok = job->job_fn(job->source_path, job->result_path, sizeof job->result_path, job->message,
                         sizeof job->message, prep_progress_cb, job);
    } else if (job->kind == LAUNCHER_JOB_PREPARE && job->prepare_disc) {
        // This older form of callback takes no progress function, so the status text set at the
        // start stays until the job ends.
        ok = job->prepare_disc(job->source_path, job->result_path, sizeof job->result_path, job->message,
                               sizeof job->message);
    } else {
        called = false;
    }
    if (!called) copy_text(job->message, missing_callback_text(job->kind));
    // The host wrote these buffers, so the last byte is forced to zero in case it filled one
    // without a terminator.
    job->result_path[sizeof job->result_path - 1] = '\0';
    job->message[sizeof job->message - 1] = '\0';
    // done must be the last thing written. Once it is set, the main thread may take the results
    // and later clear the record for the next job.
    pthread_mutex_lock(&g_prep_lock);
    job->success = ok ? 1 : 0;
    job->done = 1;
    pthread_mutex_unlock(&g_prep_lock);
    return nullptr;
}

// Blocks until the thread returns, so it is called when the job is known to have finished or when
// no thread is live, where it does nothing.
void join_job_thread() {
    if (!s_job_thread_live) return;
    pthread_join(s_job_thread, nullptr);
    s_job_thread_live = false;
}

bool job_done() {
    pthread_mutex_lock(&g_prep_lock);
    const bool done = g_prep_job.done != 0;
    pthread_mutex_unlock(&g_prep_lock);
    return done;
}

// True once the job thread has finished, checking every 10 ms for ms.
bool job_done_within(int ms) {
    const timespec step{0, 10 * 1000 * 1000};
    // Counts only the time asked for in the sleeps. With ms at 1200 there are up to 120 sleeps,
    // then one last check before it gives up.
    for (int waited = 0; !job_done(); waited += 10) {
        if (waited >= ms) return false;
        nanosleep(&step, nullptr);
    }
    return true;
}

// A job left running by an earlier launcher run still owns the record.
bool detached_job_running() {
    if (!s_job_thread_detached) return false;
    // While this is true the old thread may still write to the record. Once done is seen, the flag
    // is dropped for good; a detached thread needs no join.
    if (!job_done()) return true;
    s_job_thread_detached = false;
    return false;
}

// Toolchain jobs get null here because their callback has another signature and is kept in
// ensure_toolchain. A null for a prepare job leads the thread to prepare_disc.
VeskarLauncherCJobFn job_callback(const LauncherModel* m, i32 kind) {
    switch (kind) {
        case LAUNCHER_JOB_PREPARE: return m->host.prepare_generate;
        case LAUNCHER_JOB_REBUILD: return m->host.rebuild;
        case LAUNCHER_JOB_PGO: return m->host.pgo_optimize;
        case LAUNCHER_JOB_FMV_TIMING: return m->host.fmv_timing_optimize;
        default: return nullptr;
    }
}

void start_job_with(LauncherModel* m, i32 kind, const char* source, const char* title, const char* status, i32 mode,
                    const char* zip) {
    // This check has to come before the record is cleared, or a thread left from an earlier run
    // would write into the new job's data.
    if (detached_job_running()) {
        copy_text(m->error_text, "The previous job is still stopping; try again in a moment.");
        return;
    }
    join_job_thread();  // a finished job's thread
    launcher_job_children_reset();
    LauncherPrepJob& job = g_prep_job;
    // No thread uses the record any more, so it is filled without the lock. Clearing done matters
    // most: a value left from the last job would make the poll take an outcome at once.
    std::memset(&job, 0, sizeof job);
    job.owner = m;
    job.progress = -1.0f;
    job.kind = kind;
    job.toolchain_mode = mode;
    copy_text(job.source_path, source);
    copy_text(job.zip_path, zip);
    // The callbacks must be in place before pthread_create, as the thread may begin to read them
    // immediately.
    job.job_fn = job_callback(m, kind);
    job.prepare_disc = m->host.prepare_disc;
    job.ensure_toolchain = m->host.ensure_toolchain;
    m->job_running = 1;
    m->job_pulse = 0.0f;
    m->job_progress = -1.0f;
    m->error_text[0] = '\0';
    copy_text(m->job_title, title);
    copy_text(m->status_text, status);
    // On failure the owner and job_running are undone, so the poll does not wait for a job that
    // never began and another start is possible.
    if (pthread_create(&s_job_thread, nullptr, prep_thread_main, &job) != 0) {
        job.owner = nullptr;
        m->job_running = 0;
        copy_text(m->error_text, "Failed to start prepare thread.");
        m->status_text[0] = '\0';
        return;
    }
    s_job_thread_live = true;
}

void start_rebuild_job(LauncherModel* m) {
    start_job_with(m, LAUNCHER_JOB_REBUILD, m->media_path, "",
                   lm::host_text_or(m->host.building_text, "Building game\u2026"), 0, nullptr);
}

// The directory of a job's result path, where the sidecars also go.
void remember_result_dir(LauncherModel* m, const char* result) {
    const char* name = lm::file_name_of(result);
    // The length includes the separator: for "/a/b/out.cue" the name begins at offset 5 and
    // "/a/b/" is stored. A bare file name gives an empty directory.
    const size_t len = (size_t)(name - result);
    // A directory that does not fit leaves the earlier value in place, since a cut path would name
    // another directory.
    if (len >= sizeof m->job_result_dir) return;
    std::memcpy(m->job_result_dir, result, len);
    m->job_result_dir[len] = '\0';
}

void fail_job(LauncherModel* m, const char* message, const char* fallback) {
    m->status_text[0] = '\0';
    copy_text(m->error_text, empty(message) ? fallback : message);
    // Brings the user back to the wizard when the job was started from it, or when the host cannot
    // do without a generation. The resume flag is cleared below, so it counts for one job only.
    if (m->wizard_resume_after_prompt || m->host.generation_required) {
        m->wizard_open = 1;
        m->toolchain_done = 1;
    }
    m->wizard_resume_after_prompt = 0;
}

// On failure the readiness flags keep their values, so a toolchain that was usable before a failed
// update still counts as ready.
void finish_toolchain(LauncherModel* m, bool success, const char* message) {
    m->job_title[0] = '\0';
    if (!success) {
        m->status_text[0] = '\0';
        copy_text(m->error_text, empty(message) ? "Toolchain install failed." : message);
        return;
    }
    // With ready set and no update open, launcher_model_can_advance_toolchain returns 1.
    m->toolchain_ready = 1;
    m->toolchain_update_available = 0;
    m->toolchain_update_skipped = 0;
    m->toolchain_done = 1;
    m->error_text[0] = '\0';
    copy_text(m->status_text, "Build tools ready \u2014 continue with BIOS and disc.");
}

// Handles the rebuild and both FMV jobs, which differ only in their texts. The outcome settles an
// armed BIOS switch: success commits it, failure puts the earlier BIOS back.
void finish_build(LauncherModel* m, i32 kind, bool success, const char* result, const char* message) {
    struct Texts {
        const char* host_done;
        const char* done;
        const char* restarting;
        const char* failed;
    };
    const VeskarLauncherCConfig& h = m->host;
    const Texts t = kind == LAUNCHER_JOB_PGO
                        ? Texts{h.pgo_complete_text, "FMV optimize complete.",
                                "FMV optimize complete \u2014 restarting\u2026", "FMV optimize failed."}
                    : kind == LAUNCHER_JOB_FMV_TIMING
                        ? Texts{h.fmv_timing_complete_text, "FMV timing applied.",
                                "FMV timing applied \u2014 restarting\u2026", "FMV timing apply failed."}
                        : Texts{h.build_complete_text, "Build complete.", "Build complete \u2014 restarting\u2026",
                                "Rebuild failed."};
    // A callback that reports success but gives no result path is treated as failed, because the
    // steps below need the path.
    if (!success || empty(result)) {
        lm::revert_uncommitted_bios(m);
        fail_job(m, message, t.failed);
        return;
    }
    copy_text(m->prepared_dir, result);
    remember_result_dir(m, result);
    m->error_text[0] = '\0';  // before the sidecars, which may report a failure
    lm::commit_bios_switch(m);
    m->wizard_resume_after_prompt = 0;
    lm_persist_setup_sidecars(m);
    m->generated_ok = 1;
    copy_text(m->status_text, lm::host_text_or(t.host_done, t.done));
    // A relaunch replaces the completion text, including the host's own, and sets the exit code
    // for it.
    if (h.relaunch_after_build) {
        copy_text(m->status_text, t.restarting);
        m->exit_code = LAUNCHER_EXIT_RELAUNCH;
    }
}

void finish_prepare(LauncherModel* m, bool success, const char* result, const char* message) {
    const VeskarLauncherCConfig& h = m->host;
    if (!success || empty(result)) {
        lm::revert_uncommitted_bios(m);
        fail_job(m, message, "Disc prepare failed.");
        return;
    }
    remember_result_dir(m, result);
    // Makes the prepared result the selected medium. This has to precede the chained rebuild,
    // which takes its source from media_path.
    launcher_model_set_rom(m, result);
    m->error_text[0] = '\0';
    // When a build follows, the BIOS switch is left uncommitted and generated_ok is not set;
    // finish_build decides both when that second job ends.
    if (h.chain_rebuild && h.rebuild) {
        start_rebuild_job(m);
        // Shown until the build reports its own progress.
        if (m->job_running) {
            copy_text(m->status_text, lm::host_text_or(h.sources_ready_text, "Sources ready \u2014 starting build\u2026"));
        }
        return;
    }
    lm::commit_bios_switch(m);
    m->generated_ok = 1;
    copy_text(m->status_text, lm::host_text_or(h.sources_ready_text, "Disc ready."));
}

bool toolchain_update_wanted(const LauncherModel* m) {
    return m->toolchain_update_available && !m->toolchain_update_skipped;
}

}  // namespace

namespace lm {

void start_job(LauncherModel* m, i32 kind, const char* source, const char* title, const char* status) {
    start_job_with(m, kind, source, title, status, 0, nullptr);
}

}  // namespace lm

extern "C" {

void launcher_model_start_prepare_disc(LauncherModel* m, const char* path) {
    if (!m || m->job_running || empty(path)) return;
    const VeskarLauncherCConfig& h = m->host;
    if (!h.prepare_generate && !h.prepare_disc) return;
    // Copied first because path may point into the model's own text, which launcher_model_set_rom
    // can change.
    char source[512];
    copy_text(source, path);
    // Selecting the same medium again is skipped; only a different path goes through
    // launcher_model_set_rom.
    if (std::strcmp(source, m->media_path) != 0) launcher_model_set_rom(m, source);
    lm_persist_setup_sidecars(m);
    start_job_with(m, LAUNCHER_JOB_PREPARE, source, "",
                   lm::host_text_or(h.generating_text, "Preparing disc image\u2026"), 0, nullptr);
}

void launcher_model_start_rebuild(LauncherModel* m) {
    if (!m || !m->host.rebuild || m->job_running) return;
    if (!m->has_media) {
        copy_text(m->error_text, "Select a ROM before rebuilding.");
        return;
    }
    start_rebuild_job(m);
}

void launcher_model_request_pgo_optimize(LauncherModel* m) {
    // Only opens the question. The job starts in launcher_model_pgo_confirm_accept, which repeats
    // these checks because the state can change while the question is open.
    if (m && m->host.pgo_optimize && !m->job_running) m->pgo_confirm_open = 1;
}

void launcher_model_pgo_confirm_cancel(LauncherModel* m) {
    if (m) m->pgo_confirm_open = 0;
}

void launcher_model_pgo_confirm_accept(LauncherModel* m) {
    if (!m || !m->host.pgo_optimize || m->job_running) return;
    // Closed before the medium is checked, so the question goes away even when the answer is the
    // error text below.
    m->pgo_confirm_open = 0;
    if (!m->has_media) {
        copy_text(m->error_text, "Select a disc image before optimizing FMV.");
        return;
    }
    start_job_with(m, LAUNCHER_JOB_PGO, m->media_path, "Optimize FMV Playback",
                   lm::host_text_or(m->host.pgo_progress_text,
                                    "Optimizing FMV (instrument \u2192 train \u2192 rebuild)\u2026"),
                   0, nullptr);
}

void launcher_model_request_fmv_timing_optimize(LauncherModel* m) {
    if (m && m->host.fmv_timing_optimize && !m->job_running) m->fmv_timing_confirm_open = 1;
}

void launcher_model_fmv_timing_confirm_cancel(LauncherModel* m) {
    if (m) m->fmv_timing_confirm_open = 0;
}

// Follows the same steps as the PGO confirmation: check again, close the question, require a
// medium, then start.
void launcher_model_fmv_timing_confirm_accept(LauncherModel* m) {
    if (!m || !m->host.fmv_timing_optimize || m->job_running) return;
    m->fmv_timing_confirm_open = 0;
    if (!m->has_media) {
        copy_text(m->error_text, "Select a disc image before applying FMV timing.");
        return;
    }
    start_job_with(m, LAUNCHER_JOB_FMV_TIMING, m->media_path, "Apply FMV Timing Opt",
                   lm::host_text_or(m->host.fmv_timing_progress_text, "Regenerating sources and rebuilding\u2026"), 0,
                   nullptr);
}

int launcher_model_can_advance_toolchain(const LauncherModel* m) {
    if (!m || !m->host.offer_toolchain_step) return 1;
    if (m->job_running) return 0;
    // An update on offer holds the step back until it is installed or skipped, even though the
    // present toolchain works.
    if (m->toolchain_ready && (!m->toolchain_update_available || m->toolchain_update_skipped)) return 1;
    // Otherwise the step can go on when there is something to install from: the download option or
    // a chosen zip.
    return m->toolchain_use_download || m->toolchain_zip_path[0] ? 1 : 0;
}

void launcher_model_skip_toolchain_update(LauncherModel* m) {
    // Skipping makes sense only with a working toolchain to keep, so both flags are required.
    if (!m || !m->host.offer_toolchain_step || !m->toolchain_ready || !m->toolchain_update_available) return;
    m->toolchain_update_skipped = 1;
    m->toolchain_done = 1;
    m->error_text[0] = '\0';
    copy_text(m->status_text, "Keeping current toolchain \u2014 continue with BIOS and disc.");
}

void launcher_model_start_ensure_toolchain(LauncherModel* m) {
    if (!m || m->job_running) return;
    const VeskarLauncherCConfig& h = m->host;
    if (!h.offer_toolchain_step) {
        m->toolchain_ready = m->toolchain_done = 1;
        return;
    }
    const bool update_wanted = toolchain_update_wanted(m);
    // Nothing is installed when the toolchain is ready with no update, when it is ready and the
    // update was skipped, or when no update is wanted and the host's own check says ready. The
    // host is asked last, only if the model's flags do not settle it.
    const bool ready_as_is = (m->toolchain_ready && !m->toolchain_update_available) ||
                             (m->toolchain_ready && m->toolchain_update_available && m->toolchain_update_skipped) ||
                             (!update_wanted && h.toolchain_ready && h.toolchain_ready());
    if (ready_as_is) {
        m->toolchain_ready = m->toolchain_done = 1;
        m->error_text[0] = '\0';
        copy_text(m->status_text, "Using existing portable toolchain.");
        return;
    }
    if (!h.ensure_toolchain) {
        copy_text(m->error_text, "Toolchain install is not available in this build.");
        return;
    }
    const bool download = m->toolchain_use_download != 0;
    if (!download && !m->toolchain_zip_path[0]) {
        copy_text(m->error_text, "Select a cmake-clang-v1 toolchain zip, or enable automatic download.");
        return;
    }
    // Download with an update wanted gives 2, a plain download 1, and a zip 0 even when it serves
    // as the update. Only mode 0 passes the zip path on.
    const i32 mode = download ? (update_wanted ? 2 : 1) : 0;
    const char* title = update_wanted ? "Updating build tools\u2026" : "Installing build tools\u2026";
    const char* status = !download        ? "Installing toolchain from zip\u2026"
                         : update_wanted ? "Downloading toolchain update\u2026"
                                         : "Downloading portable cmake/clang\u2026";
    start_job_with(m, LAUNCHER_JOB_TOOLCHAIN, "", title, status, mode, mode == 0 ? m->toolchain_zip_path : nullptr);
}

// Meant to be called once per frame on the main thread. It copies progress into the model and,
// once done is set, takes the outcome exactly once and passes it to the finish function for the
// job's kind.
void launcher_model_poll_prepare_disc(LauncherModel* m) {
    if (!m || !m->job_running) return;
    // Runs from 0 to 1 in about 50 polls and then starts over, independent of the job's real
    // progress.
    m->job_pulse += 0.02f;
    if (m->job_pulse > 1.0f) m->job_pulse = 0.0f;
    LauncherPrepJob& job = g_prep_job;
    pthread_mutex_lock(&g_prep_lock);
    if (job.owner == m && job.progress_updated) {
        // A negative fraction leaves the shown progress as it was, so a report can carry text
        // alone.
        if (job.progress >= 0.0f) m->job_progress = job.progress;
        if (job.progress_text[0]) copy_text(m->status_text, job.progress_text);
        job.progress_updated = 0;
    }
    // The owner test keeps a model from taking the outcome of a job that another one started.
    if (!job.done || job.owner != m) {
        pthread_mutex_unlock(&g_prep_lock);
        return;
    }
    const i32 kind = job.kind;
    const bool success = job.success != 0;
    // Local copies are needed because a finish function may start the next job, which clears the
    // record while these texts are still in use.
    char result[512], message[256];
    copy_text(result, job.result_path);
    copy_text(message, job.message);
    job.owner = nullptr;
    pthread_mutex_unlock(&g_prep_lock);
    join_job_thread();
    // Must be cleared before the finish functions run: finish_prepare can start a chained rebuild
    // that sets it again, and clearing it afterwards would stop the polling of that job.
    m->job_running = 0;
    m->job_progress = -1.0f;
    if (kind == LAUNCHER_JOB_TOOLCHAIN) {
        finish_toolchain(m, success, message);
    } else if (kind == LAUNCHER_JOB_PREPARE) {
        finish_prepare(m, success, result, message);
    } else {
        finish_build(m, kind, success, result, message);
    }
}

void launcher_jobs_shutdown(void) {
    // Stops in stages: SIGTERM to the child programs, up to 1200 ms of waiting, then SIGKILL and
    // up to 500 ms more. The thread itself is never killed; it ends when its callback returns.
    if (s_job_thread_live && !job_done()) {
        launcher_job_children_stop(SIGTERM);
        if (!job_done_within(kStopGraceMs)) {
            launcher_job_children_stop(SIGKILL);
            job_done_within(kKillGraceMs);
        }
    }
    // done is read again because the job may have ended during the last wait, and then the normal
    // join below is enough.
    if (s_job_thread_live && !job_done()) {
        pthread_detach(s_job_thread);
        // With live cleared, the join below does nothing, as a detached thread must not be joined.
        // The detached flag makes later starts wait for the record instead.
        s_job_thread_live = false;
        s_job_thread_detached = true;
    }
    join_job_thread();
    pthread_mutex_lock(&g_prep_lock);
    // The record outlives this launcher run, so it must not keep a pointer to the model. With no
    // owner, a later poll cannot take this job's outcome.
    g_prep_job.owner = nullptr;
    pthread_mutex_unlock(&g_prep_lock);
}

}  // extern "C"
