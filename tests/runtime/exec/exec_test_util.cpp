/*
 * Puts the process-wide state behind the tests back to a known start and records what the
 * dispatcher asks of its neighbours. Hook tables and link-time wrappers both report into the one
 * g_obs, which also holds the switches that change their answers. Most wrappers then pass the call
 * on, so the real code still runs under observation. A test calls reset first and sets its
 * switches afterwards, because reset replaces g_obs as a whole.
 */
#include "exec_test_util.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "fixture_layers.h"
#include "runtime/core/code_guard.h"
#include "runtime/core/diag_hooks.h"
#include "runtime/core/interrupts.h"
#include "runtime/exec/irq_entry.h"
#include "runtime/core/memory.h"
#include "runtime/core/netplay_hooks.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/state_hooks.h"
#include "runtime/exec/bios_backend.h"
#include "runtime/exec/call_entry.h"
#include "runtime/exec/dispatch.h"
#include "runtime/exec/scheduler.h"
#include "runtime/exec/machine.h"

namespace exectest {

Observed g_obs;

namespace {
// The layers above the dispatcher, observed through their hook tables.
void record_capture(CPUState*) { g_obs.start_actions.push_back("capture"); }
void record_thread_event(int code, CPUState*, u32, u32, u32) { g_obs.thread_events.push_back(code); }
int observed_netplay(void) { return g_obs.netplay ? 1 : 0; }

// Hooks left out of these initializers are null, so each table observes a single hook. The armed
// flag is set for every test, while g_obs.netplay is read at call time and can be switched after
// reset.
void install_observers() {
    static const PsxStateHooks k_state = {.boot_state_trigger_capture = record_capture};
    static const PsxDiagHooks k_diag = {.debug_server_log_thread_event = record_thread_event};
    static const PsxNetplayHooks k_netplay = {.psx_netplay_active = observed_netplay};
    psx_state_hooks_install(nullptr);
    psx_state_hooks_install(&k_state);
    psx_diag_hooks_install(nullptr);
    psx_diag_hooks_install(&k_diag);
    psx_netplay_hooks_install(nullptr);
    psx_netplay_hooks_install(&k_netplay);
    g_psx_netplay_armed = 1;
}
}  // namespace

// The mask folds segments and mirrors into 2 MiB and drops the low two bits: 0x80020006 becomes
// offset 0x20004.
u32 ram_read(u32 a) {
    u32 v;
    std::memcpy(&v, memory_get_ram_ptr() + (a & 0x1FFFFCu), 4);
    return v;
}
// Writes the backing memory directly, bypassing the CPU record's store slots. Tests that need the
// text to count as changed set g_obs.text_dirty.
void ram_poke(u32 a, u32 v) { std::memcpy(memory_get_ram_ptr() + (a & 0x1FFFFCu), &v, 4); }

void reset(CPUState& cpu) {
    psx_machine_attach_devices();
    install_observers();
    std::memset(memory_get_ram_ptr(), 0, PSX_RAM_SIZE);
    dirty_ram_reset_for_memory_init();  // no page is changed code yet, as after memory_init
    std::memset(&cpu, 0, sizeof cpu);
    cpu.ld_which = 32;
    cpu.read_fudge = 32;
    // Must follow the memset, which would wipe the slots bound here.
    memory_bind_cpu_slots(&cpu);
    psx_cycles_reset_for_boot();
    // The game's text as the build expects it: zeros over the text window,
    // as RAM now holds (the fixture game code is native code, not guest
    // words).
    static const std::vector<u8> text(0xA6800u - 0x10000u, 0);
    dirty_ram_register_text_image(0x10000u, text.data(), (u32)text.size());
    // 0x100 bytes below the end of the 2 MiB RAM, leaving room for fixture code that moves sp by
    // 16 either way.
    cpu.gpr[29] = 0x801FFF00u;
    // Also drops whatever the setup calls above recorded.
    g_obs = Observed{};
    g_psx_dispatch_depth = 0;
    g_psx_call_bail = 0;
    g_sched_escape = SchedEscape{0, 0, 0};
    g_sched_return_tcb = 0;
    g_return_to_lobby_req = 0;
    g_sched_top_level_resume = 0;
    fntrace_set_game_range(0, 0);
    fix_trace_reset();
    // By default the unwinding fixture function names the outer call's return address; a test
    // overrides this after reset to reach code nobody expects.
    fix_wild_ra = FIX_F_RET;
    fix_h_ack = 0;
    fix_h_switch_to = 0;
    fix_h_epc = fix_h_cause = fix_h_sr = fix_h_k0 = 0;
    fix_restore_left = 0;
    interrupts_init();
    psx_bios_activate(&OpenBIOS_psx_bios_backend);
}

// A missing file and an empty one both give "", so callers cannot tell them apart.
std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// mkdtemp fills in the X characters in place, so the template has to be a writable array. Returns
// "" when either step fails.
std::string enter_temp_dir() {
    char tmpl[] = "/tmp/psx_exec_test_XXXXXX";
    const char* d = mkdtemp(tmpl);
    if (!d || chdir(d) != 0) return "";
    return d;
}

// The old directory must be read before enter_temp_dir changes it.
TempWorkDir::TempWorkDir() {
    std::error_code ec;
    saved = std::filesystem::current_path(ec).string();
    path = enter_temp_dir();
}

// Leaves the directory before removing it. The error_code overloads report file system errors
// without throwing from the destructor.
TempWorkDir::~TempWorkDir() {
    std::error_code ec;
    if (!saved.empty()) std::filesystem::current_path(saved, ec);
    if (!path.empty()) std::filesystem::remove_all(path, ec);
}

}  // namespace exectest

using exectest::g_obs;

// Link-time wrappers (see CMakeLists.txt): each records what the dispatcher
// asked and then behaves as the real neighbour would.
extern "C" {
int __real_dirty_ram_dispatch(CPUState* cpu, u32 target, u32 return_to);
int __real_dirty_ram_is_dirty(u32 address);
int __real_dirty_ram_text_native_ok(u32 address);
int __real_dirty_ram_text_native_ok_ranges_from(const u32* pairs, u32 count, u32 address);
void __real_dirty_ram_clear_image_baseline(void);
void __real_memory_clear_low_boot_scratch(void);
void __real_cdrom_notify_game_started(void);
void __real_psx_check_interrupts_dispatch_entry(CPUState* cpu, u32 pc);

// The interpreter runs unchanged game code through the compiled route.
int __wrap_dirty_ram_dispatch(CPUState* cpu, u32 target, u32 return_to) {
    // Recorded before either route is tried, so declined requests appear too. A game run from
    // FIX_GAME_FN lists three targets for four trace marks, since the block at 0x80012010
    // continues into 0x80012020 without leaving its function.
    g_obs.interp_targets.push_back(target);
    if (g_obs.interp_runs_game && psx_dispatch_game_compiled(cpu, target)) return 1;
    return __real_dirty_ram_dispatch(cpu, target, return_to);
}
// One-way switch: true forces a changed answer, but false still asks the real function.
int __wrap_dirty_ram_is_dirty(u32 address) {
    return g_obs.text_dirty ? 1 : __real_dirty_ram_is_dirty(address);
}
int __wrap_dirty_ram_text_native_ok(u32 address) {
    return g_obs.text_native_ok < 0 ? __real_dirty_ram_text_native_ok(address) : g_obs.text_native_ok;
}
// With ranges_ok at 0, func_80012100 finds its successor changed and leaves pc at 0x80012110
// instead of calling it.
int __wrap_dirty_ram_text_native_ok_ranges_from(const u32* pairs, u32 count, u32 address) {
    return g_obs.ranges_ok < 0 ? __real_dirty_ram_text_native_ok_ranges_from(pairs, count, address)
                               : g_obs.ranges_ok;
}
// Answered from g_obs alone, hence no __real_ declaration above.
int __wrap_dirty_ram_text_image_registered(void) { return g_obs.text_image_registered; }
// Pushes its name before forwarding, into the same list record_capture uses, so tests can check
// the order across all start actions.
void __wrap_dirty_ram_clear_image_baseline(void) {
    g_obs.start_actions.push_back("baseline");
    __real_dirty_ram_clear_image_baseline();
}
void __wrap_memory_clear_low_boot_scratch(void) {
    g_obs.start_actions.push_back("scratch");
    __real_memory_clear_low_boot_scratch();
}
void __wrap_cdrom_notify_game_started(void) {
    g_obs.start_actions.push_back("cdrom");
    __real_cdrom_notify_game_started();
}
void __wrap_psx_check_interrupts_dispatch_entry(CPUState* cpu, u32 pc) {
    ++g_obs.entry_checks;
    __real_psx_check_interrupts_dispatch_entry(cpu, pc);
}
}
