// Call-entry hook and game-start detection.
#include "runtime/exec/call_entry.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "runtime/cdrom/cdrom.h"
#include "runtime/core/code_guard.h"
#include "runtime/core/diag_hooks.h"
#include "runtime/core/diag_ring_cpp.h"
#include "runtime/core/env_switch.h"
#include "runtime/core/memory.h"
#include "runtime/core/mod_hooks.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/exec/dispatch.h"
#include "runtime/exec/traps.h"
#include "runtime/core/state_hooks.h"
#include "runtime/core/xlate_hooks.h"

extern "C" {
// Does the bookkeeping for an address about to be dispatched: fntrace_record fills the small
// rings, calls the armed hooks, checks for game start and, when tracing selects the target, adds a
// trace entry. The ring storage and counters are exported globals, and the ring objects below wrap
// that same memory, so both views share one state. fntrace_set_game_range must supply the entry
// address before a start can be detected, while fntrace_mark_game_started works without it.
PsxDispTailEntry g_disp_tail[PSX_DISP_TAIL_ENTRIES];
u64 g_disp_tail_seq = 0;
PsxSpdomEntry g_spdom_ring[PSX_SPDOM_ENTRIES];
u64 g_spdom_seq = 0;
PsxFntraceEntry* g_fntrace_ring = nullptr;
u64 g_fntrace_seq = 0;
}

namespace {

constexpr u32 kPhysMask = 0x1FFFFFFFu;
constexpr u32 kCurThreadPtr = 0x108u;   // guest word: address of the current-thread slot
// Drops the segment bits and the low six bits: 0x80000008 becomes 0 and counts as low, 0x80000080
// becomes 0x80 and does not.
constexpr u32 kLowFreezeMask = 0x1FFFFFC0u;  // dispatches into the first 64 bytes

// Zero means that no entry is known, which turns detection off.
u32 s_game_entry_phys = 0;
u8 s_game_started = 0;
u32 s_spdom_prev_sp = 0;
u32 s_arm_targets[PSX_FNTRACE_ARM_MAX];
u32 s_arm_count = 0;
u8 s_arm_record_all = 0;
i32 s_boot_all = -1;       // PSX_FNTRACE_ALL, read once
u64 s_last_flat = 0;

psx::DiagRingOver<PsxDispTailEntry, PSX_DISP_TAIL_ENTRIES> s_disp_tail{g_disp_tail, g_disp_tail_seq};
psx::DiagRingOver<PsxSpdomEntry, PSX_SPDOM_ENTRIES> s_spdom{g_spdom_ring, g_spdom_seq};
psx::DiagRingOver<PsxFntraceEntry, PSX_FNTRACE_ENTRIES> s_fntrace{g_fntrace_ring, g_fntrace_seq};

bool record_all() {
    if (s_boot_all < 0) s_boot_all = psx_env_on(ENV_PSX_FNTRACE_ALL);
    return s_boot_all == 1 || s_arm_record_all;
}

bool armed(u32 target) {
    for (u32 i = 0; i < s_arm_count; ++i)
        if (s_arm_targets[i] == target) return true;
    return false;
}

// A duplicate, or a target beyond the 32 slots, is dropped silently.
void arm_add(u32 target) {
    if (armed(target) || s_arm_count >= PSX_FNTRACE_ARM_MAX) return;
    s_arm_targets[s_arm_count++] = target;
}

u32 current_bios_thread() {
    // Two steps: the word at 0x108 points to a slot, and the slot holds the thread value. Zero in
    // the first means no thread has been set up.
    u32 slot = psx_read_word(kCurThreadPtr);
    if (slot == 0) return 0;
    return psx_read_word(slot & kPhysMask);
}

void start_game(CPUState* cpu) {
    // Set before the notifications, so a check made during them already sees the game as started
    // and cannot start it twice.
    s_game_started = 1;
    dirty_ram_clear_image_baseline();
    memory_clear_low_boot_scratch();
    cdrom_notify_game_started();
    g_psx_state_hooks->boot_state_trigger_capture(cpu);
}

}  // namespace

extern "C" {

u32 parity_rw_cb(void* ctx, u32 address) {
    CPUState* cpu = static_cast<CPUState*>(ctx);
    return cpu && cpu->read_word ? cpu->read_word(address) : 0;
}

// Stores the physical address, so 0x80010000 and 0x00010000 name the same entry, and makes
// detection ready for a new start.
void fntrace_set_game_range(u32 entry, u32) {
    s_game_entry_phys = entry & kPhysMask;
    s_game_started = 0;
}

i32 fntrace_is_game_started(void) { return s_game_started; }

void fntrace_mark_game_started(CPUState* cpu) {
    if (!s_game_started) start_game(cpu);
}

void fntrace_maybe_mark_game_started(CPUState* cpu, u32 target) {
    if (s_game_entry_phys == 0 || s_game_started) return;
    bool start = (target & kPhysMask) == s_game_entry_phys;
    // Second way in, for a run that reaches the game's text at some address other than its entry.
    // It needs a registered text image.
    if (!start)
        start = dirty_ram_text_image_registered() && psx_game_address_in_text(target) &&
                psx_game_text_native_ok(target);
    if (start) start_game(cpu);
}

void fntrace_record(CPUState* cpu, u32 target) {
    if (g_psx_mod_armed) g_psx_mod_hooks->mod_runtime_on_dispatch(target);

    const u32 ra = cpu->gpr[31], sp = cpu->gpr[29];
    const u64 now = psx_get_cycle_count();
    PsxDispTailEntry& t = *s_disp_tail.record().entry;
    t.cycle = now;
    t.target = target;
    t.ra = ra;
    t.sp = sp;

    // True when the upper halves of the two stack pointers differ. Going from 0x801FFF00 to
    // 0x801FFE80 stays quiet, while going to 0x8000E000 is recorded as a change of stack.
    if ((sp ^ s_spdom_prev_sp) >= 0x10000u) {
        // The first stack pointer seen has nothing to be compared with and only becomes the
        // reference.
        if (s_spdom_prev_sp != 0) {
            auto [slot, seq] = s_spdom.record();
            PsxSpdomEntry& e = *slot;
            e.seq = seq;
            e.cycle = now;
            e.prev_sp = s_spdom_prev_sp;
            e.new_sp = sp;
            e.target = target;
            e.ra = ra;
            e.bios_thread = current_bios_thread();
            e.frame = (u32)s_frame_count;
        }
        s_spdom_prev_sp = sp;
    }

    if (g_psx_xlate_armed) g_psx_xlate_hooks->text_xlate_on_dispatch(cpu, target);

    if (g_psx_diag_watch & PSX_DIAG_WATCH_PARITY)
        g_psx_diag_hooks->parity_trace_record(0, target, ra, sp, target, parity_rw_cb, cpu);

    // Compares a running counter with its last seen value, so several increments between two
    // dispatches give one record.
    if (g_psx_bail_flattened != s_last_flat) {
        s_last_flat = g_psx_bail_flattened;
        psx_bail_record(g_debug_current_func_addr, sp, target, ra);
    }

    if (!s_game_started && s_game_entry_phys != 0) fntrace_maybe_mark_game_started(cpu, target);

    // The old state is read before the freeze is set, so the dispatch into low memory is itself
    // still traced and the ones after it are not.
    const i32 was_frozen = g_insn_log_frozen;
    if ((target & kLowFreezeMask) == 0) g_insn_log_frozen = 1;
    if (was_frozen) return;
    if (!record_all() && !armed(target)) return;
    PsxFntraceEntry* slot = s_fntrace.record().entry;
    if (!slot) return;  // no memory for the trace: tracing stays off
    PsxFntraceEntry& f = *slot;
    f.w[0] = (u32)s_frame_count;
    f.w[1] = target;
    f.w[2] = ra;
    f.w[3] = cpu->gpr[4];
    f.w[4] = cpu->gpr[5];
    f.w[5] = cpu->gpr[6];
    f.w[6] = cpu->gpr[7];
    f.w[7] = cpu->gpr[19];
    f.w[8] = sp;
}

// Here -1 selects all targets and 0 clears the selection. Other values are compared exactly,
// segment bits included, so arming 0x00010000 does not catch 0x80010000.
void fntrace_arm(i32 target) {
    if (target == -1) {
        s_arm_record_all = 1;
    } else if (target == 0) {
        fntrace_arm_clear();
    } else {
        arm_add((u32)target);
    }
}

void fntrace_arm_clear(void) {
    s_arm_count = 0;
    s_arm_record_all = 0;
}

u32 fntrace_arm_count(void) { return s_arm_count; }

u32 fntrace_arm_get(u32 index) { return index < s_arm_count ? s_arm_targets[index] : 0; }

void fntrace_clear(void) { s_fntrace.restart(); }

// Only a variable of the switch table is read.
void fntrace_arm_from_env(const char* variable) {
    const PsxEnvSwitch id = psx_env_find(variable);
    if (id == PSX_ENV_SWITCH_COUNT) return;
    const char* v = psx_env_text(id);
    if (!v) return;
    auto is_sep = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == ';';
    };
    const char* s = v;
    while (*s) {
        while (*s && is_sep(*s)) ++s;
        if (!*s) break;
        // Accepts the word in either case but only as a whole token, so "allow" is not taken for
        // it. The tests run left to right and stop at the terminator, which keeps the reads inside
        // the string.
        if (std::tolower((unsigned char)s[0]) == 'a' && std::tolower((unsigned char)s[1]) == 'l' &&
            std::tolower((unsigned char)s[2]) == 'l' && (s[3] == '\0' || is_sep(s[3]))) {
            s_arm_record_all = 1;
            s += 3;
            continue;
        }
        char* end = nullptr;
        unsigned long long n = std::strtoull(s, &end, 0);
        // The number has to end at a separator or the end of the text; a token such as 12x is
        // skipped whole.
        bool number = end != s && (*end == '\0' || is_sep(*end));
        if (number) {
            // Tokens act in order, so a zero discards what came before it:
            // "0x80010000,0,0x80020000" leaves just the last address armed.
            u32 x = (u32)n;
            if (x == 0xFFFFFFFFu) s_arm_record_all = 1;
            else if (x == 0) fntrace_arm_clear();
            else arm_add(x);
            s = end;
        } else {
            while (*s && !is_sep(*s)) ++s;
        }
    }
}

}  // extern "C"
