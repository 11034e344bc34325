// Overlay loader with no cache loaded: no candidates, so every run-time code
// dispatch and call goes to the interpreter, there is never a native or shadow
// run to clean up, the fingerprint log is off and its status and counters are
// all zero.
#include "overlay/overlay_loader.h"

#include <initializer_list>

#include "runtime/core/cpu_state.h"

namespace {
// T is deduced from both arguments, so the value must have exactly the pointee's type. That is why
// callers pass 0u for u32 and cast to u64 instead of passing a plain 0.
template <typename T>
void put(T* out, T value) {
    if (out) *out = value;
}
// Writes just the terminator, so one byte of room is enough. A null buffer or a size of zero is
// left untouched.
void put_text(char* out, size_t size) {
    if (out && size) out[0] = '\0';
}
}  // namespace

extern "C" {

// Leaves the CPU record untouched, so the interpreter starts from the state the caller had at the
// dispatch.
int overlay_loader_dispatch(struct CPUState* cpu, u32 pc) {
    (void)cpu;
    (void)pc;
    return 0;
}

int overlay_loader_is_candidate(u32 address) {
    (void)address;
    return 0;
}

int overlay_loader_call_native(struct CPUState* cpu, u32 pc) {
    (void)cpu;
    (void)pc;
    return 0;
}

void overlay_loader_shadow_scheduler_escape_fixup(void) {}

void overlay_loader_shadow_escape_fixup(u64 epoch) { (void)epoch; }

// Zero is also what the shadow build answers while no native replay is running.
i32 overlay_loader_shadow_native_thread_switch_bail(void) { return 0; }

void overlay_loader_note_code_write(void) {}

int overlay_loader_active_write_check(u32 ram_offset, u32 size) {
    (void)ram_offset;
    (void)size;
    return 0;
}

void overlay_loader_resync_validation_after_restore(void) {}

int overlay_fp_enabled(void) { return 0; }

// Does real work even here, since it reads the CPU record and needs no cache. Slots 0 to 31 hold
// the general registers, 32 holds hi and 33 holds lo, so the array needs at least 34 words.
void overlay_regs_snap(u32 snap[OVERLAY_REGS_SNAP_WORDS], const struct CPUState* cpu) {
    for (int i = 0; i < 32; ++i) snap[i] = cpu->gpr[i];
    snap[32] = cpu->hi;
    snap[33] = cpu->lo;
}

void overlay_fp_log(u32 address, const u32 before[OVERLAY_REGS_SNAP_WORDS],
                    const struct CPUState* after, int mode) {
    (void)address;
    (void)before;
    (void)after;
    (void)mode;
}

u32 overlay_loader_get_inprogress(void) { return 0; }

int overlay_loader_load_frozen(void) { return 0; }

int overlay_loader_registered_count(void) { return 0; }

// Null stands for no reason, so test the result before printing it as text.
const char* autocompile_degraded_reason(void) { return nullptr; }

// The checked array is not written. The zero in checked_copied tells the caller that none of its
// entries may be read.
void overlay_loader_get_status(int* active, int* valid_count, int* checked_count, char* cache_dir,
                               size_t cache_dir_size, char* game_id, size_t game_id_size,
                               u32* checked, int checked_cap, int* checked_copied, u32* last_crc,
                               int* last_file_found) {
    (void)checked;
    (void)checked_cap;
    put(active, 0);
    put(valid_count, 0);
    put(checked_count, 0);
    put_text(cache_dir, cache_dir_size);
    put_text(game_id, game_id_size);
    put(checked_copied, 0);
    put(last_crc, 0u);
    put(last_file_found, 0);
}

void overlay_loader_get_counters(u32* loads, u32* invalidations, u32* unregistered,
                                 u64* disp_native, u64* disp_interp, u64* stale_blocked,
                                 u32* smc_pc, u32* smc_addr, u32* smc_size, u32* reloads,
                                 u32* revalidations) {
    // An initializer list has one element type, so the u32 and u64 outputs take separate loops.
    for (u32* p : {loads, invalidations, unregistered, smc_pc, smc_addr, smc_size, reloads,
                   revalidations})
        put(p, 0u);
    for (u64* p : {disp_native, disp_interp, stale_blocked}) put(p, (u64)0);
}

// Clears both outputs as well as returning 0, so a caller that reads them anyway finds no stale
// values.
u64 overlay_loader_take_hot_native(u32* address, u64* calls) {
    put(address, 0u);
    put(calls, (u64)0);
    return 0;
}

void overlay_loader_get_shadow_summary(u64* shadow_calls, u64* divergences, u32* first_divergence) {
    put(shadow_calls, (u64)0);
    put(divergences, (u64)0);
    put(first_divergence, 0u);
}

void overlay_loader_get_load_timing(u64* total_us, u64* max_us, u64* last_us) {
    for (u64* p : {total_us, max_us, last_us}) put(p, (u64)0);
}

}  // extern "C"
