// Save-state slots: configuration and paths, the legacy move, thumbnails,
// slot files as buffers, and the queued save and load that the interrupt
// check point carries out.
#include "state/savestate.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "runtime/audio/cd_audio.h"
#include "runtime/cdrom/cdrom.h"
#include "runtime/core/cpu_state.h"
#include "runtime/core/file_read.h"
#include "runtime/core/memory.h"
#include "runtime/core/netplay_hooks.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/exec/irq_entry.h"
#include "runtime/exec/scheduler.h"
#include "runtime/exec/traps.h"
#include "runtime/gpu/gpu.h"
#include "state/boot_state.h"
#include "state/state_file.h"
#include "state/state_netplay_hooks.h"

namespace {

constexpr size_t kPathMax = 512;
// Its presence in the root directory means the legacy move has been done there, so it is not
// repeated.
constexpr const char* kMarkerName = ".pst_bios_isolated";
constexpr u32 kBadResume1 = 0xBFC00180u, kBadResume2 = 0x80000000u, kBadResume3 = 0x80000080u;
constexpr u32 kBiosRomBase = 0x1FC00000u;  // physical
// 64 << 20 is 67108864 bytes, the same bound as BOOT_STATE_MAX_BYTES.
constexpr u64 kBlobMax = 64ull << 20;
constexpr int kThumbPixels = SAVESTATE_THUMB_W * SAVESTATE_THUMB_H;

// ---- configuration ----
u8 s_configured = 0;
char s_root[kPathMax];
// Where slot files live: the BIOS token's directory under s_root, or the root itself when no token
// is given or the joined path is too long.
char s_dir[kPathMax];
char s_bios_token[32];
// Empty, or a part of the file name such as "_disc2".
char s_disc_token[16];
u32 s_bios_checksum = 0, s_entry_pc = 0, s_openbios_wordsum = 0;

// ---- requests and results ----
int s_save_pending = -1, s_load_pending = -1;
// An owned copy of a state to load. While it is set, the next load reads it instead of a slot
// file.
u8* s_load_blob = nullptr;
u64 s_load_blob_len = 0;
// Each is raised by a request's outcome and cleared when its take function reads it or a new
// request of that kind is queued.
u8 s_save_failed = 0, s_load_failed = 0, s_load_completed = 0;
u32 s_last_save_pc = 0;
// The slot whose waiting time is running, or -1. It also keeps the deferral message from being
// printed at every poll.
int s_save_defer_slot = -1;
double s_save_defer_t0 = 0.0;

// ---- status for the debug server ----
u32 s_status_generation = 0;
u8 s_status_pending = 0;
int s_status_last_ok = 0;
u8 s_status_last_load = 0;
int s_status_last_slot = -1;

double monotonic_ms() {
    // A monotonic clock, so that a change of the system time neither shortens nor stretches the
    // wait for a safe save point.
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1000.0 + (double)t.tv_nsec / 1e6;
}
double (*s_clock)() = monotonic_ms;

// ---- front-end hooks ----
void no_notify(int, u32, int) {}
void no_loaded() {}
void no_osd(const char*, int) {}
// Functions that do nothing rather than null pointers, so the code here can call each hook without
// testing it.
const PsxSavestateFrontendHooks k_no_frontend = {no_notify, no_loaded, no_loaded, no_osd};
PsxSavestateFrontendHooks s_frontend = k_no_frontend;

bool valid_slot(int slot) { return slot >= 0 && slot < SAVESTATE_SLOTS; }

// Copies at most n - 1 characters; strips trailing separators while more
// than `keep` characters remain.
void copy_stripped(char* out, size_t n, const char* in, size_t keep) {
    // A null input counts as empty. With keep at 1, "/saves//" becomes "/saves" while "/" stays
    // whole.
    std::snprintf(out, n, "%s", in ? in : "");
    size_t len = std::strlen(out);
    while (len > keep && (out[len - 1] == '/' || out[len - 1] == '\\')) out[--len] = 0;
}

// Creates every directory of path (mode 0755); errors are ignored.
void make_dirs(const char* path) {
    char p[kPathMax];
    copy_stripped(p, sizeof p, path, 1);
    // Starts at 1 so that a leading separator is not cut down to an empty path. For "/a/b" the
    // loop makes "/a" and the last call makes "/a/b".
    for (size_t i = 1; p[i]; ++i) {
        if (p[i] != '/' && p[i] != '\\') continue;
        p[i] = 0;
        ::mkdir(p, 0755);
        // The separator is put back before moving on, as the next level needs the whole prefix; a
        // backslash comes back as a slash.
        p[i] = '/';
    }
    if (p[0]) ::mkdir(p, 0755);
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// "state_" + 1..8 hex digits + "_slot" + 2 digits + ".pst".
bool is_legacy_slot_name(const char* name) {
    // "state_80010000_slot03.pst" passes. "state_80010000_disc1_slot03.pst" does not, because
    // "_slot" must follow the digits directly, so files with a disc token are left where they are.
    if (std::strncmp(name, "state_", 6) != 0) return false;
    const char* p = name + 6;
    int hex = 0;
    while (is_hex(p[hex])) ++hex;
    if (hex < 1 || hex > 8) return false;
    p += hex;
    if (std::strncmp(p, "_slot", 5) != 0) return false;
    p += 5;
    // The tests run left to right and stop at the first failure, so a name that ends early is not
    // read past its terminator.
    return p[0] >= '0' && p[0] <= '9' && p[1] >= '0' && p[1] <= '9' && std::strcmp(p + 2, ".pst") == 0;
}

// Built byte by byte, so the result does not depend on the host's byte order.
u32 le32(const u8* b) { return (u32)b[0] | (u32)b[1] << 8 | (u32)b[2] << 16 | (u32)b[3] << 24; }

// The BIOS token a legacy slot file belongs to.
const char* legacy_token(const char* path) {
    // Twelve bytes reach the magic, the version and, at offset 8, the BIOS checksum.
    u8 head[12];
    FILE* f = psx_file_fopen_regular(path);
    const bool got = f && std::fread(head, 1, sizeof head, f) == sizeof head;
    if (f) std::fclose(f);
    // A word sum of 0 means none was supplied and must not match. Files that are short, unreadable
    // or of another version also fall through to the default token.
    if (got && le32(head) == BOOT_STATE_MAGIC && le32(head + 4) == BOOT_STATE_VERSION && s_openbios_wordsum != 0 &&
        le32(head + 8) == s_openbios_wordsum)
        return "openbios";
    return "scph1001";
}

// Sorts old slot files from the root into one directory per BIOS token, then writes the marker.
// The marker is attempted even when nothing moved, so that an empty root is not searched at each
// start.
void legacy_move() {
    make_dirs(s_root);
    int moved = 0, skipped = 0;
    if (DIR* d = ::opendir(s_root)) {
        while (const dirent* e = ::readdir(d)) {
            if (!is_legacy_slot_name(e->d_name)) continue;
            char from[kPathMax * 2], to_dir[kPathMax * 2], to[kPathMax * 3];
            std::snprintf(from, sizeof from, "%s/%s", s_root, e->d_name);
            struct stat st;
            if (::stat(from, &st) != 0 || !S_ISREG(st.st_mode)) continue;
            std::snprintf(to_dir, sizeof to_dir, "%s/%s", s_root, legacy_token(from));
            make_dirs(to_dir);
            std::snprintf(to, sizeof to, "%s/%s", to_dir, e->d_name);
            // A file already at the destination is kept and the old one stays in the root, because
            // rename would replace it silently. A failed rename counts as skipped too.
            if (::access(to, F_OK) != 0 && std::rename(from, to) == 0) ++moved;
            else ++skipped;
        }
        ::closedir(d);
    }
    char marker[kPathMax * 2], text[96];
    std::snprintf(marker, sizeof marker, "%s/%s", s_root, kMarkerName);
    const int n = std::snprintf(text, sizeof text, "quorvane-pst-bios-isolated-v1\nmoved=%d\nskipped=%d\n", moved, skipped);
    state_file_write_atomic(marker, text, (u64)n);
    if (moved || skipped)
        std::printf("quorvane: savestate BIOS isolate \xE2\x80\x94 migrated %d legacy .pst (skipped %d) under %s\n", moved,
                    skipped, s_root);
}

// Slot files of this directory that carry no disc token.
void notice_undiscd_files() {
    // With a disc token set, slot_file builds names that contain it, so files without one can no
    // longer be reached by slot number; this only counts and reports them.
    int count = 0;
    if (DIR* d = ::opendir(s_dir)) {
        while (const dirent* e = ::readdir(d)) {
            const size_t len = std::strlen(e->d_name);
            if (len > 4 && std::strncmp(e->d_name, "state_", 6) == 0 && std::strcmp(e->d_name + len - 4, ".pst") == 0 &&
                !std::strstr(e->d_name, "_disc"))
                ++count;
        }
        ::closedir(d);
    }
    if (count)
        std::printf("quorvane: %d savestate(s) in %s predate per-disc naming and are not listed; nothing in them says "
                    "which disc they were taken on, so rename with the disc token to use one.\n",
                    count, s_dir);
}

// The slot's file name with another extension (".pst" or ".thumb").
bool slot_file(int slot, const char* ext, char* out, size_t size) {
    if (!valid_slot(slot) || !out || !size || !s_configured) return false;
    // For directory "/s/openbios", entry 0x80010000, disc 1 and slot 3 this gives
    // "/s/openbios/state_80010000_disc1_slot03.pst". An empty directory gives a name relative to
    // the working directory.
    const int n = std::snprintf(out, size, "%s%sstate_%08X%s_slot%02d%s", s_dir, s_dir[0] ? "/" : "", s_entry_pc,
                                s_disc_token, slot, ext);
    // A name cut short is refused, as it could stand for a different file.
    return n > 0 && (size_t)n < size;
}

// During netplay a state must be taken on both sides at the same tick, which
// only the session's own requests do: the host is pointed at them, a guest
// cannot save or load at all.
bool netplay_refuses() {
    if (!psx_netplay_active_if_armed()) return false;
    if (g_psx_state_netplay_hooks->session_host())
        std::printf("savestate: during netplay use host Shift+F / F (synced path)\n");
    else
        std::printf("savestate: netplay guest cannot save/load (host-only)\n");
    return true;
}

void finish_status(bool ok) {
    // Grows by one with every finished operation, which lets a reader of the status tell a new
    // result from the previous one.
    ++s_status_generation;
    s_status_pending = 0;
    s_status_last_ok = ok ? 1 : 0;
}

// Only records the request; poll_save does the work. Clearing the deferral slot gives a repeated
// request its full waiting time, and a save still queued for another slot is replaced.
void queue_save(int slot) {
    s_save_failed = 0;
    s_last_save_pc = 0;
    s_save_defer_slot = -1;
    s_save_pending = slot;
    s_status_pending = 1;
    s_status_last_load = 0;
    s_status_last_slot = slot;
}

void queue_load(int slot) {
    s_load_failed = 0;
    s_load_completed = 0;
    s_load_pending = slot;
    s_status_pending = 1;
    s_status_last_load = 1;
    s_status_last_slot = slot;
}

// free accepts null, so this may be called when no blob is held.
void drop_blob() {
    std::free(s_load_blob);
    s_load_blob = nullptr;
    s_load_blob_len = 0;
}

bool resume_ok(u32 pc) {
    return pc != 0 && (pc & 3u) == 0 && pc != kBadResume1 && pc != kBadResume2 && pc != kBadResume3 &&
           psx_is_dispatchable(pc);
}

// Code the translated game or the BIOS can run lies in RAM or the BIOS ROM;
// the segment bits (KUSEG 0, KSEG0 4, KSEG1 5) select only how it is mapped.
bool in_translatable_region(u32 pc) {
    // The top three bits: 0x80010000 gives segment 4 and physical 0x00010000, and 0xBFC00000 gives
    // segment 5 and physical 0x1FC00000.
    const u32 segment = pc >> 29;
    if (segment != 0 && segment != 4 && segment != 5) return false;
    const u32 phys = pc & 0x1FFFFFFFu;
    // The lower bound is tested before the subtraction, which would otherwise wrap for addresses
    // below the ROM.
    return phys < PSX_RAM_SIZE || (phys >= kBiosRomBase && phys - kBiosRomBase < PSX_BIOS_ROM_SIZE);
}

// ---- save ----

// Writes the thumbnail of a slot just saved; false, with the file and the
// reason on standard error, when it could not be written (the slot stays).
// The previous save's thumbnail goes first: a slot whose new picture is not
// written (a failed write, or a kill before it) then shows none rather than
// one of another moment.
bool write_thumb_after_save(int slot) {
    char path[kPathMax * 2];
    if (!slot_file(slot, ".thumb", path, sizeof path)) path[0] = 0;
    // Nothing there, or a directory in the way: no older picture to drop.
    const int kept = path[0] && ::unlink(path) != 0 && errno != ENOENT && errno != EISDIR ? errno : 0;
    // Cleared first, so that a failure which sets no errno is reported as unknown and not with the
    // reason left by unlink.
    errno = 0;
    if (savestate_capture_thumb(slot)) return true;
    // Copied at once, because the printing that follows may change errno.
    const int reason = errno;
    std::fprintf(stderr, "savestate: cannot write %s: %s\n", path, reason ? std::strerror(reason) : "unknown error");
    if (kept) std::fprintf(stderr, "savestate: cannot remove %s: %s\n", path, std::strerror(kept));
    return false;
}

void take_save(CPUState* cpu, int slot, u32 hint, u32 resume) {
    // The request ends here whatever the outcome, so a failed write is reported once and not
    // repeated at each poll.
    s_save_pending = -1;
    s_save_defer_slot = -1;
    if (hint == 0) std::printf("savestate: slot %d resume_pc was 0 \xE2\x80\x94 using fallback pc=0x%08X\n", slot, resume);
    char path[kPathMax * 2];
    bool ok = false, thumb = false;
    int reason = 0;
    if (slot_file(slot, ".pst", path, sizeof path)) {
        make_dirs(s_dir);
        // Only the copy gets the chosen pc; the guest keeps running from its own.
        CPUState copy = *cpu;
        copy.pc = resume;
        errno = 0;
        ok = boot_state_save(&copy, s_bios_checksum, s_entry_pc, path) != 0;
        reason = ok ? 0 : errno;
        // queue_save set this to 0, so it stays 0 when the write fails.
        if (ok) s_last_save_pc = resume;
    } else {
        path[0] = 0;
    }
    std::printf("savestate: %s slot %d @ pc=0x%08X -> %s\n", ok ? "SAVED" : "SAVE FAILED", slot, resume, path);
    if (reason) std::fprintf(stderr, "savestate: cannot write %s: %s\n", path, std::strerror(reason));
    // The picture follows the state, so a failed save leaves the earlier state's picture in place.
    // A picture that fails does not undo the save.
    if (ok) thumb = write_thumb_after_save(slot);
    finish_status(ok);
    // The last argument tells three outcomes apart: 0 for failure, 1 for a complete save, and
    // SAVESTATE_SAVED_NO_THUMB when only the picture is missing. The status is closed first, so a
    // hook that reads it sees the result.
    s_frontend.on_savestate_notify(0, (u32)slot, !ok ? 0 : thumb ? 1 : SAVESTATE_SAVED_NO_THUMB);
}

// Returns true when the save is finished (taken or given up), false while
// it is still deferred.
bool poll_save(CPUState* cpu, u32 hint) {
    const int slot = s_save_pending;
    const u32 site = psx_irq_resume_context_snapshot_site();
    // In order of preference. The first that passes resume_ok is used, and later ones are not
    // tried if it turns out to be unsafe. Without a recorded site the first entry is 0, which is
    // rejected.
    const u32 candidates[] = {site ? psx_irq_resume_context_snapshot_pc() : 0,
                              hint,
                              cpu->pc,
                              psx_compiled_irq_resume_pc(),
                              psx_last_irq_check_pc(),
                              g_psx_netplay_hooks->psx_netplay_rb_sticky_bb_pc(),
                              cpu->gpr[31]};
    u32 resume = 0;
    for (u32 c : candidates)
        if (resume_ok(c)) {
            resume = c;
            break;
        }
    const int safe = resume ? psx_irq_resume_context_snapshot_safe_at(resume) : 0;
    // Without a hint, cpu->pc itself must confirm the choice. The mask ignores the segment bits,
    // so 0x80010000 and 0xA0010000 count as the same place.
    if (resume && safe && (hint != 0 || (cpu->pc != 0 && ((cpu->pc ^ resume) & 0x1FFFFFFFu) == 0))) {
        take_save(cpu, slot, hint, resume);
        return true;
    }
    const char* fmt =
        "savestate: %s slot %d \xE2\x80\x94 no safe resume PC (hint=0x%08X cpu=0x%08X compiled=0x%08X last=0x%08X "
        "sticky=0x%08X ra=0x%08X safe=%d site=%d)\n";
    // True at the first deferred poll of this request only, which starts the clock and prints the
    // reason once.
    if (s_save_defer_slot != slot) {
        s_save_defer_slot = slot;
        s_save_defer_t0 = s_clock();
        std::printf(fmt, "deferring", slot, hint, cpu->pc, psx_compiled_irq_resume_pc(), psx_last_irq_check_pc(),
                    candidates[5], cpu->gpr[31], safe, (int)site);
    }
    // The request stays queued and the whole test is repeated at the next poll, until
    // SAVESTATE_DEFER_MS has passed.
    if (s_clock() - s_save_defer_t0 < SAVESTATE_DEFER_MS) return false;
    s_save_pending = -1;
    s_save_defer_slot = -1;
    s_last_save_pc = 0;
    // Giving up leaves the slot's file untouched, since nothing has been written by this point.
    s_save_failed = 1;
    finish_status(false);
    std::printf("savestate: SAVE FAILED slot %d \xE2\x80\x94 no safe resume PC (hint=0x%08X cpu=0x%08X compiled=0x%08X "
                "last=0x%08X sticky=0x%08X ra=0x%08X safe=%d site=%d)\n",
                slot, hint, cpu->pc, psx_compiled_irq_resume_pc(), psx_last_irq_check_pc(), candidates[5],
                cpu->gpr[31], safe, (int)site);
    s_frontend.on_savestate_notify(0, (u32)slot, 0);
    return true;
}

// ---- load ----

void load_failed(int slot) {
    // Common ending of every refused load: it raises the flag for savestate_take_load_failed,
    // tells the front end and closes the status. The machine has not been changed when this runs.
    s_load_failed = 1;
    s_frontend.on_savestate_notify(1, (u32)slot, 0);
    finish_status(false);
}

void poll_load(CPUState* cpu) {
    const int slot = s_load_pending;
    // Cleared before the attempt, so that a refused state is not tried again at every poll.
    s_load_pending = -1;
    const double t0 = s_clock();
    const bool blob = s_load_blob != nullptr;
    // The saved pc is checked before the load changes anything: a state
    // that could not be resumed is refused with the machine running on.
    BootStateLoadResult r;
    u32 resume = 0;
    if (blob) {
        r = boot_state_load_buffer_resuming(s_load_blob, s_load_blob_len, s_bios_checksum, s_entry_pc, cpu,
                                            savestate_resume_pc_loadable, &resume);
        if (r == BOOT_STATE_LOAD_REFUSED)
            std::printf("savestate: LOAD FAILED blob (%zu bytes, entry=%08X)\n", (size_t)s_load_blob_len, s_entry_pc);
        // A blob serves for one attempt, whether it was applied or not.
        drop_blob();
    } else {
        char path[kPathMax * 2];
        if (!slot_file(slot, ".pst", path, sizeof path)) {
            std::printf("savestate: LOAD FAILED slot %d (no path)\n", slot);
            load_failed(slot);
            return;
        }
        r = boot_state_load_resuming(path, s_bios_checksum, s_entry_pc, cpu, savestate_resume_pc_loadable, &resume);
        if (r == BOOT_STATE_LOAD_REFUSED) std::printf("savestate: LOAD FAILED slot %d %s\n", slot, path);
    }
    const char* suffix = blob ? " [blob]" : "";
    if (r == BOOT_STATE_LOAD_BAD_RESUME)
        std::printf("savestate: LOAD FAILED slot %d \xE2\x80\x94 resume pc=0x%08X (null/undispatchable)%s\n", slot, resume,
                    suffix);
    if (r != BOOT_STATE_LOAD_APPLIED) {
        load_failed(slot);
        return;
    }
    const double t1 = s_clock();
    // The container is already applied here; these calls bring cycle timing, interrupts, CD audio
    // and the drive into line with it before the guest runs again.
    psx_cycles_resync_after_restore(cpu);
    interrupts_resync_after_restore();
    spu_cd_audio_reset();
    cdrom_accelerate_after_savestate();
    // Set together with the status before the hook runs, so that the hook finds the load recorded
    // as complete.
    s_load_completed = 1;
    finish_status(true);
    s_frontend.on_savestate_loaded();
    const double t2 = s_clock();
    std::printf("savestate: LOADED slot %d -> resuming pc=0x%08X (boot=%.1f frontend=%.1f poll_total=%.1f ms)%s\n", slot,
                cpu->pc, t1 - t0, t2 - t1, t2 - t0, suffix);
    std::fflush(stdout);
    s_frontend.on_savestate_notify(1, (u32)slot, 1);
    // Comes last: the flags, the log and the front end are all settled before the scheduler is
    // given the restored pc.
    psx_scheduler_resume_at(cpu->pc);
}

// Queues a load of the slot when saving is set up, the slot exists and the
// HLE scheduler runs (a state cannot be resumed without it); 1 when queued.
int queue_slot_load(int slot) {
    if (!s_configured) {
        std::printf("savestate: not configured\n");
        return 0;
    }
    if (!valid_slot(slot)) return 0;
    if (!psx_hle_scheduler_enabled()) {
        std::printf("savestate: load requires the HLE scheduler (default); PSX_HLE_SCHEDULER=0 run cannot load states.\n");
        return 0;
    }
    queue_load(slot);
    return 1;
}

}  // namespace

extern "C" {

// Points at the one table that installing edits in place, so the pointer need not be fetched again
// after a later install.
const PsxSavestateFrontendHooks* g_savestate_frontend_hooks = &s_frontend;

void savestate_frontend_hooks_install(const PsxSavestateFrontendHooks* hooks) {
    // Entries given replace the installed ones (the presenter and start-up
    // each install their part); null puts every default back.
    if (!hooks) {
        s_frontend = k_no_frontend;
        return;
    }
    if (hooks->on_savestate_notify) s_frontend.on_savestate_notify = hooks->on_savestate_notify;
    if (hooks->on_savestate_loaded) s_frontend.on_savestate_loaded = hooks->on_savestate_loaded;
    if (hooks->on_rb_snap_loaded) s_frontend.on_rb_snap_loaded = hooks->on_rb_snap_loaded;
    if (hooks->osd_push) s_frontend.osd_push = hooks->osd_push;
}

// ---- configuration ----

void savestate_set_disc_scope(int disc) {
    // The token is read each time a slot name is built, so a change applies to the next path. Set
    // it before savestate_configure if files without a token are to be reported.
    if (disc > 0) std::snprintf(s_disc_token, sizeof s_disc_token, "_disc%d", disc);
    else s_disc_token[0] = 0;
}

void savestate_configure(const char* root, u32 bios_checksum, u32 entry_pc, const char* bios_token,
                         u32 openbios_wordsum) {
    s_bios_checksum = bios_checksum;
    s_entry_pc = entry_pc;
    s_configured = 1;
    // With no root the module still counts as configured, and slot files get names relative to the
    // working directory.
    if (!root || !root[0]) {
        s_root[0] = s_dir[0] = 0;
        return;
    }
    // Without a BIOS token the root is used directly, with no legacy move and no directory per
    // BIOS.
    if (!bios_token || !bios_token[0]) {
        std::snprintf(s_root, sizeof s_root, "%s", root);
        std::snprintf(s_dir, sizeof s_dir, "%s", root);
        make_dirs(s_dir);
        return;
    }
    copy_stripped(s_root, sizeof s_root, root, 1);
    std::snprintf(s_bios_token, sizeof s_bios_token, "%s", bios_token);
    // Must be stored before legacy_move, which compares old files with it to choose their
    // directory.
    s_openbios_wordsum = openbios_wordsum;
    char marker[kPathMax * 2];
    std::snprintf(marker, sizeof marker, "%s/%s", s_root, kMarkerName);
    if (::access(marker, F_OK) != 0) legacy_move();
    const int n = std::snprintf(s_dir, sizeof s_dir, "%s/%s", s_root, s_bios_token);
    // A joined path that does not fit falls back to the root, because a shortened one would name
    // some other directory.
    if (n < 0 || (size_t)n >= sizeof s_dir) std::snprintf(s_dir, sizeof s_dir, "%s", s_root);
    make_dirs(s_dir);
    if (s_disc_token[0]) notice_undiscd_files();
}

int savestate_slot_path(int slot, char* buffer, size_t size) { return slot_file(slot, ".pst", buffer, size) ? 1 : 0; }

int savestate_slot_exists(int slot) {
    char path[kPathMax * 2];
    if (!slot_file(slot, ".pst", path, sizeof path)) return 0;
    struct stat st;
    // An empty file does not count as a state, and neither does one that this process cannot read.
    return ::stat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && ::access(path, R_OK) == 0;
}

int savestate_slot_mtime(int slot, time_t* out) {
    // Set to 0 first, so a caller that ignores the return value does not read a stale time.
    if (out) *out = 0;
    char path[kPathMax * 2];
    struct stat st;
    if (!slot_file(slot, ".pst", path, sizeof path) || ::stat(path, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0)
        return 0;
    if (out) *out = st.st_mtime;
    return 1;
}

const char* savestate_dir(void) { return s_dir; }
const char* savestate_root_dir(void) { return s_root; }
const char* savestate_bios_token(void) { return s_bios_token; }
u32 savestate_openbios_wordsum(void) { return s_openbios_wordsum; }

void savestate_get_integrity(u32* bios_checksum, u32* entry_pc) {
    if (bios_checksum) *bios_checksum = s_bios_checksum;
    if (entry_pc) *entry_pc = s_entry_pc;
}

// ---- thumbnails ----

int savestate_capture_thumb(int slot) {
    char path[kPathMax * 2];
    if (!slot_file(slot, ".thumb", path, sizeof path)) return 0;
    u8* file = static_cast<u8*>(std::malloc(SAVESTATE_THUMB_BYTES));
    if (!file) return 0;
    // The file is three 32-bit words followed by the pixels, row by row, in the host's byte order.
    // savestate_read_thumb checks the same three words.
    const u32 head[3] = {SAVESTATE_THUMB_MAGIC, SAVESTATE_THUMB_W, SAVESTATE_THUMB_H};
    std::memcpy(file, head, sizeof head);
    u32* px = reinterpret_cast<u32*>(file + sizeof head);
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    // A display that reports no size is sampled as 320 x 240. Sampling takes the nearest pixel, so
    // thumbnail column 64 of 128 reads display column 160.
    const int w = info.width ? info.width : 320, h = info.height ? info.height : 240;
    for (int r = 0; r < SAVESTATE_THUMB_H; ++r)
        for (int c = 0; c < SAVESTATE_THUMB_W; ++c)
            px[r * SAVESTATE_THUMB_W + c] =
                info.disabled ? 0xFF000000u
                              : (gpu_display_pixel_argb(&info, c * w / SAVESTATE_THUMB_W, r * h / SAVESTATE_THUMB_H) |
                                 0xFF000000u);
    // The result is returned with errno as the write left it, for write_thumb_after_save to
    // report.
    const int ok = state_file_write_atomic(path, file, SAVESTATE_THUMB_BYTES);
    std::free(file);
    return ok;
}

int savestate_read_thumb(int slot, u32* pixels, int width, int height) {
    char path[kPathMax * 2];
    // No scaling is done: the caller's buffer must have exactly the stored size.
    if (!pixels || width != SAVESTATE_THUMB_W || height != SAVESTATE_THUMB_H || !slot_file(slot, ".thumb", path, sizeof path))
        return 0;
    FILE* f = psx_file_fopen_regular(path);
    if (!f) return 0;
    u32 head[3];
    // The header is checked before pixels are read. If the file ends early the result is 0, but
    // part of the caller's buffer may already be overwritten.
    const bool ok = std::fread(head, sizeof head, 1, f) == 1 && head[0] == SAVESTATE_THUMB_MAGIC &&
                    head[1] == SAVESTATE_THUMB_W && head[2] == SAVESTATE_THUMB_H &&
                    std::fread(pixels, 4, kThumbPixels, f) == (size_t)kThumbPixels;
    std::fclose(f);
    return ok ? 1 : 0;
}

// ---- slot files as buffers ----

int savestate_read_slot(int slot, u8** out, u64* out_length) {
    // Cleared before any check, so every failure leaves a null buffer and length 0. On success the
    // caller owns the buffer and releases it with free.
    if (out) *out = nullptr;
    if (out_length) *out_length = 0;
    char path[kPathMax * 2];
    if (!out || !out_length || !slot_file(slot, ".pst", path, sizeof path)) return 0;
    FILE* f = psx_file_fopen_regular(path);
    if (!f) return 0;
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    u8* data = nullptr;
    // Each step runs only if the one before it succeeded: the size is bounded before memory is
    // asked for, and data stays null, harmless to free, when allocation is never reached.
    bool ok = size >= 1 && (u64)size <= SAVESTATE_SLOT_FILE_MAX && std::fseek(f, 0, SEEK_SET) == 0 &&
              (data = static_cast<u8*>(std::malloc((size_t)size))) != nullptr &&
              std::fread(data, 1, (size_t)size, f) == (size_t)size;
    std::fclose(f);
    if (!ok) {
        std::free(data);
        return 0;
    }
    *out = data;
    *out_length = (u64)size;
    return 1;
}

int savestate_write_slot(int slot, const void* data, u64 length) {
    char path[kPathMax * 2];
    if (!slot_file(slot, ".pst", path, sizeof path)) {
        std::printf("savestate: write_slot=%d failed (not configured / bad slot) dir='%s' configured=%d\n", slot, s_dir,
                    (int)s_configured);
        return 0;
    }
    make_dirs(s_dir);
    // The bytes go to a temporary file first, so the slot keeps its earlier content until the
    // commit.
    StateFileTemp t;
    if (!state_file_temp_open(path, &t)) {
        std::printf("savestate: write_slot fopen('%s') failed: %s\n", path, std::strerror(errno));
        return 0;
    }
    // Null data with a non-zero length writes nothing and so fails the comparison below. Length 0
    // passes and commits an empty file, which savestate_slot_exists reports as absent.
    const size_t wrote = length && data ? std::fwrite(data, 1, (size_t)length, t.file) : 0;
    if (wrote != (size_t)length) {
        std::printf("savestate: write_slot fwrite('%s') %zu/%zu failed: %s\n", path, wrote, (size_t)length,
                    std::strerror(errno));
        // A commit with 0 gives up the temporary file and leaves the slot as it was.
        state_file_temp_commit(&t, 0);
        return 0;
    }
    if (!state_file_temp_commit(&t, 1)) {
        std::printf("savestate: write_slot flush/close('%s') failed: %s\n", path, std::strerror(errno));
        return 0;
    }
    return 1;
}

int savestate_slot_compatible(int slot, char* reason, size_t reason_size) {
    auto say = [&](const char* text) {
        if (reason && reason_size) std::snprintf(reason, reason_size, "%s", text);
    };
    if (!s_configured) return say("not_configured"), 0;
    char path[kPathMax * 2];
    if (!slot_file(slot, ".pst", path, sizeof path)) return say("missing"), 0;
    FILE* f = psx_file_fopen_regular(path);
    // "missing" only when there is no file; a FIFO or an unreadable file
    // says what is wrong with it.
    if (!f) return say(errno == ENOENT ? "missing" : psx_file_error_text(errno)), 0;
    u8 head[BOOT_STATE_HEADER_BYTES];
    const size_t got = std::fread(head, 1, sizeof head, f);
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    std::fclose(f);
    // The header check needs the container's real length for its size rules.
    const u64 length = got < sizeof head ? got : (u64)(size < 0 ? 0 : size);
    return boot_state_check_buffer(got ? head : nullptr, length, s_bios_checksum, s_entry_pc, reason, reason_size);
}

// ---- requests ----

int savestate_request_save_protocol(int slot) {
    // The entry point without the netplay refusal, meant for the session's own synchronised
    // requests. It only queues the save, so 1 means accepted, not saved.
    if (!s_configured) {
        std::printf("savestate: not configured\n");
        return 0;
    }
    if (!valid_slot(slot)) return 0;
    queue_save(slot);
    return 1;
}

int savestate_request_save(int slot) {
    if (netplay_refuses()) return 0;
    return savestate_request_save_protocol(slot);
}

int savestate_request_load_protocol(int slot) {
    // A blob left waiting would be preferred by poll_load, so it is dropped before a slot is asked
    // for.
    drop_blob();
    return queue_slot_load(slot);
}

int savestate_request_load(int slot) {
    if (netplay_refuses()) return 0;
    return queue_slot_load(slot);
}

int savestate_request_load_blob_protocol(const void* data, u64 size) {
    if (!s_configured) {
        std::printf("savestate: load_blob \xE2\x80\x94 not configured\n");
        return 0;
    }
    if (!data || size < 1 || size > kBlobMax) return 0;
    if (!psx_hle_scheduler_enabled()) {
        std::printf("savestate: load_blob requires the HLE scheduler\n");
        return 0;
    }
    // Copied because the load happens at a later poll, when the caller's buffer may be gone. An
    // earlier blob is dropped only once the new copy exists.
    u8* copy = static_cast<u8*>(std::malloc((size_t)size));
    if (!copy) {
        std::printf("savestate: load_blob malloc(%zu) failed\n", (size_t)size);
        return 0;
    }
    std::memcpy(copy, data, (size_t)size);
    drop_blob();
    s_load_blob = copy;
    s_load_blob_len = size;
    s_load_failed = 0;
    s_load_completed = 0;
    // Slot 0 merely marks a load as waiting; poll_load sees the blob first and does not open that
    // slot's file.
    s_load_pending = 0;
    return 1;
}

int savestate_pending(void) { return s_save_pending >= 0 || s_load_pending >= 0; }

void savestate_poll(CPUState* cpu, u32 hint_pc) {
    if (s_save_pending < 0 && s_load_pending < 0) return;
    if (!cpu) return;
    if (s_save_pending >= 0 && !poll_save(cpu, hint_pc)) return;  // a deferred save holds a queued load back
    // A save that finished in this same poll falls through to here, so the queued load follows it
    // directly.
    if (s_load_pending >= 0) poll_load(cpu);
}

int savestate_take_load_completed(void) {
    // Reading clears the flag, so each outcome is reported to one caller only.
    const int v = s_load_completed;
    s_load_completed = 0;
    return v;
}
int savestate_take_load_failed(void) {
    const int v = s_load_failed;
    s_load_failed = 0;
    return v;
}
int savestate_take_save_failed(void) {
    const int v = s_save_failed;
    s_save_failed = 0;
    return v;
}
u32 savestate_last_save_pc(void) { return s_last_save_pc; }

// The check handed to the loaders. It is stricter than the one for choosing a save pc, since a pc
// from a file must also lie in RAM or the BIOS ROM.
int savestate_resume_pc_loadable(u32 pc) { return resume_ok(pc) && in_translatable_region(pc) ? 1 : 0; }

void savestate_status_json(char* buffer, size_t size) {
    if (!buffer || !size) return;
    // Writes the members without the enclosing braces, so that the caller can place them inside an
    // object of its own.
    std::snprintf(buffer, size, "\"generation\":%u,\"pending\":%d,\"last_ok\":%d,\"last_op\":\"%s\",\"last_slot\":%d",
                  s_status_generation, (int)s_status_pending, s_status_last_ok, s_status_last_load ? "load" : "save",
                  s_status_last_slot);
}

void savestate_reset_for_tests(void) {
    // The installed front-end hooks and the clock are kept; a test that replaced them has to put
    // them back itself.
    s_configured = 0;
    s_root[0] = s_dir[0] = s_bios_token[0] = s_disc_token[0] = 0;
    s_bios_checksum = s_entry_pc = s_openbios_wordsum = 0;
    s_save_pending = s_load_pending = -1;
    drop_blob();
    s_save_failed = s_load_failed = s_load_completed = 0;
    s_last_save_pc = 0;
    s_save_defer_slot = -1;
    s_status_generation = 0;
    s_status_pending = 0;
    s_status_last_ok = 0;
    s_status_last_load = 0;
    s_status_last_slot = -1;
}

// Null restores the monotonic clock. A replacement must count in milliseconds, as the deferral
// limit is compared with it directly.
void savestate_set_clock(double (*now_ms)(void)) { s_clock = now_ms ? now_ms : monotonic_ms; }

}  // extern "C"
