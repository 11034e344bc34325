// The emulation session: per-session reset, BIOS activation, devices, the
// front end, the CPU record and guest entry; then the normal end of the
// guest with the exit trace and the ordered teardown.
#include <SDL2/SDL.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <string>
#include <vector>
#include <system_error>

#include "app/bios_select_cpp.h"
#include "app/disc_validate_cpp.h"
#include "hostinput/host_pads_cpp.h"
#include "runtime/core/file_read_cpp.h"
#include "app/ports_setup_cpp.h"
#include "app/startup_cpp.h"
#include "app/startup_defaults_cpp.h"
#include "app/netplay.h"
#include "app/netplay_glue.h"
#include "app/netplay_lobby.h"
#include "config/game_options_store.h"
#include "diag/debug_server.h"
#include "diag/freeze_dump.h"
#include "mods/mod_host_settings.h"
#include "mods/mod_runtime.h"
#include "overlay/autocompile.h"
#include "overlay/overlay_capture.h"
#include "present/audio_pump.h"
#include "present/gpu_gl_renderer.h"
#include "present/host_frontend.h"
#include "present/frame_pacing.h"
#include "present/host_present.h"
#include "present/sw_present.h"
#include "runtime/audio/audio_trace.h"
#include "runtime/audio/spu_shadow.h"
#include "runtime/audio/spu.h"
#include "runtime/cdrom/cdrom.h"
#include "runtime/disc/disc_path.h"
#include "runtime/disc/iso_reader.h"
#include "runtime/core/code_guard.h"
#include "runtime/core/diag_ring_cpp.h"
#include "runtime/core/dma.h"
#include "runtime/core/env_switch.h"
#include "runtime/precision/gte_precision.h"
#include "runtime/core/icache.h"
#include "runtime/core/interrupts.h"
#include "runtime/exec/irq_entry.h"
#include "runtime/core/json_writer_cpp.h"
#include "runtime/mdec/mdec.h"
#include "runtime/core/memory.h"
#include "runtime/precision/pgxp.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/root_counters.h"
#include "runtime/exec/bios_hle.h"
#include "runtime/exec/call_entry.h"
#include "runtime/exec/interp/dirty_ram_interp.h"
#include "runtime/exec/dispatch.h"
#include "runtime/exec/scheduler.h"
#include "runtime/exec/traps.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_backend.h"
#include "runtime/input/memcard.h"
#include "runtime/input/sio.h"
#include "runtime/core/netplay_hooks.h"
#include "state/rewind.h"
#include "state/savestate.h"
#include "state/selfcheck.h"

namespace {

constexpr u32 kNtscVblankCycles = 564480;
constexpr u32 kPalVblankCycles = 677376;
constexpr double kNtscFrameMs = 1000.0 / 59.94;
constexpr double kPalFrameMs = 20.0;
constexpr int kExitTraceTailMax = 128;
constexpr int kExitTraceStackWords = 40;
constexpr u32 kExitTraceStackBelow = 64;
// Defaults of the parity trace's watched thread, trigger and watch list.
constexpr u32 kParityDefaultWatch[] = {0x801FEB78u, 0x8006D9ACu, 0x800CD3F8u, 0x800CD3FCu};
constexpr u32 kParityEpcOffset = 136;
// The backend name in the freeze dump's file name.
constexpr const char* kFreezeBackend = "psx-runtime";

CPUState s_cpu;  // the session's record; outlives every escape of the run loop
int s_sessions = 0;
bool s_exit_handlers_registered = false;

constexpr u32 kExeHeaderBytes = 2048;
constexpr u32 kExeLoadAddressOffset = 0x18;
constexpr u32 kExeTextSizeOffset = 0x1C;
constexpr size_t kSystemCnfMax = 2047;
constexpr size_t kBootNameMax = 65;

// The text after the last '/' or '\\'.
std::string base_name(const std::string& p) {
    const size_t s = p.find_last_of("/\\");
    return s == std::string::npos ? p : p.substr(s + 1);
}

// The boot executable's file name named by SYSTEM.CNF ("cdrom:\\NAME;1"), lower-cased.
std::string boot_name_from_system_cnf(PS1::ISOReader& disc) {
    std::vector<u8> cnf(kSystemCnfMax + 1, 0);
    const size_t n = disc.ReadFile("SYSTEM.CNF", cnf.data(), kSystemCnfMax);
    std::string text(reinterpret_cast<const char*>(cnf.data()), n);
    for (char& c : text) c = (char)std::tolower((unsigned char)c);
    size_t at = text.find("cdrom:");
    if (at == std::string::npos) return {};
    at += 6;
    while (at < text.size() && (text[at] == '\\' || text[at] == '/')) ++at;
    std::string name;
    while (at < text.size() && name.size() < kBootNameMax) {
        const char c = text[at++];
        if (c == '\0' || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ';') break;
        name.push_back(c);
    }
    return base_name(name);
}

// Reads a local PS-X EXE whole; false when it cannot be read or holds no
// more than its header. The size is checked before anything is read.
bool read_local_exe(const fs::path& path, std::vector<u8>& exe) {
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    if (ec || !fs::is_regular_file(path, ec) || size <= kExeHeaderBytes || size > kExeHeaderBytes + PSX_RAM_SIZE)
        return false;
    exe.resize((size_t)size);
    std::ifstream in;
    return psx_ifstream_open_regular(in, path) && in.read(reinterpret_cast<char*>(exe.data()), (std::streamsize)exe.size());
}

// Reads the disc's boot executable: the configured executable's name when
// the disc holds it, else the one SYSTEM.CNF boots. Sets its file name.
bool read_disc_boot_exe(const SessionPlan& plan, std::vector<u8>& exe, std::string& name) {
    PS1::ISOReader disc;
    if (!disc.Open(plan.mounted.string())) return false;
    name = plan.has_config ? base_name(plan.exe_path.string()) : std::string();
    PS1::ISOFileEntry entry;
    bool found = !name.empty() && disc.FindFile(name, entry);
    if (!found) {
        name = boot_name_from_system_cnf(disc);
        found = !name.empty() && disc.FindFile(name, entry);
    }
    if (!found || entry.size <= kExeHeaderBytes || entry.size > kExeHeaderBytes + PSX_RAM_SIZE) return false;
    exe.resize(entry.size);
    return disc.ReadFile(name, exe.data(), exe.size()) == exe.size();
}

u32 exe_header_word(const std::vector<u8>& exe, u32 offset) {
    u32 w;
    std::memcpy(&w, exe.data() + offset, sizeof w);
    return w;
}

// Whether the executable loads exactly the text the game layer was
// translated from: same load address, same size, same bytes.
bool exe_holds_layer_text(const std::vector<u8>& exe) {
    const u32 load = exe_header_word(exe, kExeLoadAddressOffset);
    const u32 size = exe_header_word(exe, kExeTextSizeOffset);
    return k_psx_game_text_ref_size > 0 && (load & 0x1FFFFFFFu) == (k_psx_game_text_ref_address & 0x1FFFFFFFu) &&
           size == k_psx_game_text_ref_size && size <= exe.size() - kExeHeaderBytes &&
           std::memcmp(exe.data() + kExeHeaderBytes, k_psx_game_text_ref, size) == 0;
}

// The code-image guard. Its reference is the text the game layer was
// translated from, never what a disc happens to hold: generated code may run
// only where RAM holds the very bytes it was made from. The mounted disc's
// boot executable, the code the BIOS will run, decides whether the layer
// applies at all; a configured local executable names the source when it
// holds the same text, and stands in when the disc's cannot be read. When the
// code differs, nothing is armed and every game address runs interpreted.
void arm_text_image_guard(const SessionPlan& plan) {
    dirty_ram_set_force_interp(0);
    const bool layer = k_psx_game_text_ref_size > 0;
    if (!plan.has_config && !layer) return;
    std::vector<u8> disc_exe, local_exe;
    std::string name;
    const bool on_disc = !plan.mounted.empty() && read_disc_boot_exe(plan, disc_exe, name);
    const bool local = plan.has_config && read_local_exe(plan.exe_path, local_exe);
    if (!on_disc && !local) {
        std::printf(
            "quorvane: WARNING: text image guard NOT armed (no local EXE, no disc boot EXE) \xE2\x80\x94 native "
            "text dispatch will be conservative\n");
        return;
    }
    if (!layer) return;  // nothing was translated, so there is nothing to guard
    const bool local_same = local && exe_holds_layer_text(local_exe);
    if (on_disc ? !exe_holds_layer_text(disc_exe) : !local_same) {
        std::printf("quorvane: the disc's code differs from the translated game code; running it interpreted\n");
        dirty_ram_set_force_interp(1);
        return;
    }
    const u32 load = k_psx_game_text_ref_address;
    dirty_ram_register_text_image(load & 0x1FFFFFFFu, k_psx_game_text_ref, k_psx_game_text_ref_size);
    const std::string source = local_same ? std::string("local EXE") : "disc " + name;
    std::printf("quorvane: text image guard armed (0x%08X..0x%08X, %s)\n", load, load + k_psx_game_text_ref_size,
                source.c_str());
}

const char* renderer_name(int r) { return r == 2 ? "vulkan" : r == 1 ? "opengl" : "software"; }

// The backend that draws (0 software, 1 OpenGL). Under netplay the software
// rasteriser is the authority at native scale; OpenGL then presents a second
// raster of the same frames (dual raster) in place of reading its own back.
void choose_renderer_backend(int renderer, bool netplay) {
    s_netplay_gl_present = 0;
    s_netplay_sim_native_scale = 0;
    gl_renderer_set_cpu_auth_dual(0);
    if (!netplay) {
        std::printf("quorvane: renderer backend requested: %s\n", renderer_name(renderer));
        gr_set_backend(renderer == 1 ? GR_BACKEND_OPENGL : GR_BACKEND_SOFTWARE);
        return;
    }
    s_netplay_sim_native_scale = 1;
    if (renderer == 1) {
        s_netplay_gl_present = 1;
        g_gl_fbo_present = 0;
        gl_renderer_set_cpu_auth_dual(1);
        gr_set_backend(GR_BACKEND_OPENGL);
        std::printf("quorvane: netplay \xE2\x80\x94 dual-raster (SW@1x CPU-auth + OpenGL present quality; no FBO "
                    "readback)\n");
        std::printf("quorvane: renderer backend requested: opengl (netplay dual-raster)\n");
        return;
    }
    gr_set_backend(GR_BACKEND_SOFTWARE);
    std::printf("quorvane: renderer backend requested: software (netplay sim)\n");
}

// The supersampling scale (the setting clamped to 1..4) given to the
// backend, which answers with the scale it runs at. Netplay's simulation
// renders at 1x; only the dual raster's OpenGL present keeps the setting.
int set_render_scale(int setting, bool netplay) {
    const int scale = std::clamp(setting, 1, 4);
    if (netplay && s_netplay_gl_present && gl_renderer_cpu_auth_dual()) {
        gr_set_scale(scale);
        if (scale > 1)
            std::printf("quorvane: netplay GL present supersampling %dx (SW authority stays 1x)\n", scale);
    } else if (netplay || s_netplay_sim_native_scale) {
        gr_set_scale(1);
        if (scale > 1)
            std::printf("quorvane: netplay sim supersampling clamped to 1x (settings %dx kept for offline)\n", scale);
    } else {
        gr_set_scale(scale);
    }
    g_video_scale = gr_scale();
    return g_video_scale;
}

// Scanlines (under PSX_SCANLINES and PSX_SCANLINE_STRENGTH, a strength
// outside 0..1 keeping the configured one) and the display aspect reach the
// OpenGL presenter.
void apply_presenter_video_settings() {
    g_video_scanlines = psx_env_on_or(ENV_PSX_SCANLINES, g_video_scanlines) ? 1 : 0;
    if (const char* text = psx_env_text(ENV_PSX_SCANLINE_STRENGTH)) {
        char* end = nullptr;
        const float v = std::strtof(text, &end);
        if (end != text && v >= 0.0f && v <= 1.0f) g_video_scanline_strength = v;
    }
    gl_renderer_set_scanlines(g_video_scanlines, g_video_scanline_strength);
    gl_renderer_set_display_aspect(g_video_aspect_num, g_video_aspect_den);
}

// A display aspect wider than 4:3 engages widescreen from the first frame;
// the frame work hands the projection over to the game's own once the game
// has started.
void engage_widescreen() {
    const int num = g_video_aspect_num, den = g_video_aspect_den;
    g_ws_engaged = num * 3 != den * 4 ? 1 : 0;
    if (!g_ws_engaged) return;
    std::printf("quorvane: widescreen %d:%d (%s%s%s; engages at game entry)\n", num, den,
                g_ws_native_wide ? "native-wide, present 1:1" : "GTE X-squash + stretched present",
                g_ws_anchor_addr ? " + sprite tags" : "", g_ws_hud_sprt ? " + HUD squash" : "");
}

bool bios_file_is_rom_sized(const fs::path& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (u64)st.st_size == PSX_BIOS_ROM_SIZE;
}

// Save states of the game: their directory per BIOS kind, the session's
// BIOS checksum and entry PC that every state must carry, and a slot to load
// at start (PSX_LOAD_SLOT).
void configure_save_states(const SessionPlan& plan) {
    psx_rewind_set_enabled(plan.rewind ? 1 : 0);
    psx_rewind_set_depth((u32)std::max(plan.rewind_depth, 0));
    psx_rewind_set_interval((u32)std::max(plan.rewind_interval, 0));
    psx_rewind_set_pad_hotkey(g_hotkey_pad_rewind);
    // Captures are taken by the window's frame work and browsed in it (a
    // window that could not be opened left the session headless too).
    const bool headless = g_headless != 0;
    if (headless && psx_rewind_wanted())
        std::fprintf(stderr, "quorvane: rewind needs the window; this headless run captures nothing\n");
    if (!plan.entry_pc) return;
    // Each disc of a game with several has its own slots. Slots saved
    // before per-disc naming carry no disc number and are no longer listed;
    // configuring says how many there are and where.
    savestate_set_disc_scope(plan.disc_number);
    const bool builtin = psx_bios_image.bundled != 0;
    const std::string dir = plan.memcard_dir.string();
    savestate_configure(dir.c_str(), memory_get_bios_checksum(), plan.entry_pc, builtin ? kSaveStateDirBuiltin : kSaveStateDirRetail,
                        builtin ? memory_get_bios_checksum() : 0);
    if (!headless) psx_rewind_configure(memory_get_bios_checksum(), plan.entry_pc);
    static_assert(SAVESTATE_SLOTS == 12, "PSX_LOAD_SLOT's row in the switch table bounds the slot to 0..11");
    const long long n = psx_env_number(ENV_PSX_LOAD_SLOT);  // -1: unset or out of range, ignored
    if (n < 0) return;
    if (psx_netplay_active_if_armed()) {
        std::printf("quorvane: PSX_LOAD_SLOT=%d ignored (use the save-state menu after netplay starts)\n", (int)n);
    } else if (savestate_request_load((int)n)) {
        std::printf("quorvane: PSX_LOAD_SLOT=%d staged\n", (int)n);
    }
}

}  // namespace

CPUState* session_cpu() { return &s_cpu; }
int session_count() { return s_sessions; }

extern "C" void shutdown_runtime(void) {
    psx_netplay_shutdown();
    psx_rewind_shutdown();
    memcard_flush_all();
    // Overlays: no compile back end runs; an unwritten periodic capture goes
    // to the preserve writer, which drains, then the final capture.
    autocompile_shutdown();
    overlay_autocapture_shutdown();
    overlay_capture_wait_pending();
    overlay_capture_write_json();
    close_controller();
    debug_server_shutdown();
    host_audio_release();
    std::fflush(stdout);
    std::fflush(stderr);
}

bool write_exit_trace(const CPUState& cpu, const char* path) {
    FILE* f = std::fopen(path, "w");
    if (!f) return false;
    static constexpr psx::JsonLayout kTop{"\n  ", ",\n  ", ": ", "\n"};
    static constexpr psx::JsonLayout kLines{"\n    ", ",\n    ", ":", "\n  "};
    char buf[4096];
    psx::JsonWriter w(buf, sizeof buf, psx::text_out_file_sink, f);
    w.begin_object(kTop);
    w.key("final_pc").hex(cpu.pc).key("final_ra").hex(cpu.gpr[31]).key("final_sp").hex(cpu.gpr[29]);
    w.key("fntrace_seq").uint(g_fntrace_seq);
    w.key("tail").begin_array(kLines);
    const psx::DiagRingOver<PsxFntraceEntry, PSX_FNTRACE_ENTRIES> trace{g_fntrace_ring, g_fntrace_seq};
    for (u64 s = trace.tail_start((u64)kExitTraceTailMax); s < trace.total(); ++s) {
        // frame, target, ra, a0, a1, a2, a3, s3, sp
        const PsxFntraceEntry& e = *trace.at(s);
        w.begin_object();
        w.key("seq").uint(s).key("frame").uint(e.w[0]).key("target").hex(e.w[1]).key("ra").hex(e.w[2]);
        w.key("sp").hex(e.w[8]).key("a0").hex(e.w[3]).key("a1").hex(e.w[4]);
        w.end_object();
    }
    w.end_array();
    w.key("stack").begin_array(kLines);
    const u32 base = (cpu.gpr[29] & ~3u) - kExitTraceStackBelow;
    for (int i = 0; i < kExitTraceStackWords; ++i) {
        const u32 addr = base + 4u * (u32)i;
        const u32 val = cpu.read_word ? cpu.read_word(addr) : 0;
        w.begin_object().key("addr").hex(addr).key("val").hex(val).end_object();
    }
    w.end_array();
    w.end_object().text("\n");
    const bool ok = w.flush() && std::fflush(f) == 0;
    return (std::fclose(f) == 0) && ok;
}

namespace {

// The local input player when none was configured: player 1 when it has a
// device, else the configured slot's player, else player 2, else player 1.
i32 chosen_input_player(const SessionPlan& plan) {
    const i32 configured = plan.net.input_player;
    if (configured >= 0 && configured < 2) return configured;
    const bool has[2] = {player_device_kind(plan.pad_device[0]) != 0, player_device_kind(plan.pad_device[1]) != 0};
    if (has[0]) return 0;
    if ((plan.net.slot == 0 || plan.net.slot == 1) && has[plan.net.slot]) return plan.net.slot;
    return has[1] ? 1 : 0;
}

// 0 when the session started; otherwise the refusal is printed.
int start_netplay(const SessionPlan& plan) {
    bool disc_ok = false;
    if (!plan.disc.empty()) {
        const QuorvaneV4::NetplayDiscExpect expect = netplay_expect_for_disc(plan.disc);
        const QuorvaneV4::DiscIdentity id = QuorvaneV4::identify_disc(
            plan.disc, expected_serial_for_disc(plan.disc, plan.expected_serial), 0, false, false, &expect);
        disc_ok = !id.toc_fingerprint.empty() && id.netplay_ok;
        psx_lobby_set_disc_fp(id.toc_fingerprint.c_str());
        if (!id.netplay_ok)
            std::fprintf(stderr, "quorvane: netplay refused \xE2\x80\x94 disc mount not valid for online (%s)\n",
                         id.netplay_message.empty() ? "TOC fingerprint missing or policy failed"
                                                    : id.netplay_message.c_str());
    }
    if (!disc_ok) {
        std::fprintf(stderr,
                     "quorvane: netplay refused \xE2\x80\x94 no verified disc TOC fingerprint (mount "
                     "the supported .cue dump)\n");
        return 1;
    }
    if (!plan.net.bind[0]) {
        std::fprintf(stderr,
                     "quorvane: netplay refused \xE2\x80\x94 empty bind (bind='%s' peer='%s' "
                     "session=%u)\n",
                     plan.net.bind, plan.net.peer, plan.net.session_id);
        return 1;
    }
    PsxNetConfig net = plan.net;
    net.input_player = chosen_input_player(plan);
    net.slots = 2;
    host_present_netplay_watermark_reset();
    const int started = psx_netplay_start(&net);
    if (started != 0) {
        std::fprintf(stderr,
                     "quorvane: netplay start failed (%d) \xE2\x80\x94 built without tessnet, or "
                     "bind/peer invalid (slot=%d bind=%s peer=%s)\n",
                     started, net.slot, net.bind, net.peer);
        return 1;
    }
    g_psx_netplay_armed = 1;  // the machine's netplay queries now ask the session
    apply_netplay_local_viewport_aspect(true);
    const bool ice = std::strcmp(psx_netplay_transport_name(), "ice") == 0;
    std::printf("quorvane: netplay transport=%s slot=%d input_player=%d delay=%d force_turn=%d bind=%s peer=%s "
                "session=%u\n",
                psx_netplay_transport_name(), net.slot, net.input_player, net.delay, net.force_turn, net.bind,
                ice ? "(ice)" : net.peer, net.session_id);
    return 0;
}

// With a session running, the guest waits for the peer's start and the
// first admitted tick; false when the session ended meanwhile and asked for
// the return to the lobby instead. Lockstep frames are paced by the barrier,
// so vsync goes off.
bool enter_netplay_lockstep(bool rematch) {
    SDL_PumpEvents();
    SDL_FlushEvent(SDL_QUIT);
    std::printf("quorvane: netplay waiting for peer START + tick-0 admit\xE2\x80\xA6\n");
    std::fflush(stdout);
    netplay_barrier_admit();
    if (psx_return_to_lobby_requested()) return false;
    g_netplay_vsync_forced_off = 1;
    present_apply_swap_interval();
    if (g_idle_skip_enabled < 0) (void)psx_idle_skip_is_enabled();  // reads the switch
    if (g_idle_skip_enabled) {
        g_idle_skip_enabled = 0;
        std::printf("quorvane: netplay \xE2\x80\x94 idle_skip forced off\n");
    }
    std::printf("quorvane: netplay lockstep armed (sim_tick=%u, vsync off)\n", psx_netplay_sim_tick());
    if (rematch) {
        char stall[64];
        u32 tick = 0;
        i32 lead = 0;
        psx_netplay_admit_wait_info(stall, sizeof stall, &tick, &lead);
        std::fprintf(stderr,
                     "quorvane: rematch enter-guest sim=%u stall=%s lead=%d device_svc=%d call_unit=%d cyc=%llu\n", tick,
                     stall, lead, psx_in_device_service, g_call_unit_depth, (unsigned long long)psx_get_cycle_count());
    }
    std::fflush(stdout);
    return true;
}

// The end of a session that came from the lobby: netplay, rewind, the cards,
// audio, gamepads and the front end are closed and the lobby is told, so
// that the launcher can offer the next match. Exit trace, overlays and the
// debug server stay as they are: the process goes on.
int return_to_lobby() {
    if (g_netplay_vsync_forced_off) {
        g_netplay_vsync_forced_off = 0;
        present_apply_swap_interval();
    }
    psx_netplay_shutdown();
    g_psx_netplay_armed = 0;
    psx_rewind_shutdown();
    memcard_flush_all();
    host_audio_release();
    close_controller();
    host_frontend_release_to_lobby();
    netplay_clear_presentation();
    psx_lobby_set_ready(nullptr);
    psx_lobby_clear_launch_pending();
    psx_clear_return_to_lobby();
    psx_lobby_disconnect();
    std::fflush(stdout);
    SDL_Quit();
    return 0;
}

}  // namespace

int run_session(const SessionPlan& plan) {
    const bool rematch = s_sessions > 0;
    ++s_sessions;
    const char* suffix = rematch ? " (rematch)" : "";
    std::printf("quorvane runtime: loading BIOS from %s%s\n", plan.bios.c_str(), suffix);

    // Per-session reset.
    psx_cycles_reset_for_boot();
    starvation_ring_reset();
    host_present_session_reset();
    host_audio_pump_reset();
    sdl_audio_gate_reset();
    gpu_vblank_clear_deferred_present();
    psx_netplay_cold_reset();
    s_frame_count = 0;
    g_debug_current_func_addr = 0;
    g_debug_last_store_pc = 0;
    g_psx_dispatch_depth = 0;

    // BIOS: the image must still be the one validated, and ROM-sized, before
    // the bus loads it (a wrong size would stop the bus at load).
    const BiosFacts facts = plan.facts ? *plan.facts : bios_facts_of_build();
    if (!bios_file_is_rom_sized(plan.bios) ||
        !validate_bios_for_launch(plan.bios, facts.registry, facts.count)) {
        std::fprintf(stderr, "quorvane: BIOS activate failed for %s%s\n", plan.bios.c_str(), suffix);
        return 1;
    }
    if (rematch) {
        std::printf(
            "quorvane: rematch BIOS activated id=%s bundled=%d deliver_event_ret=0x%x shell_entry=0x%x\n",
            psx_bios_image.image_id ? psx_bios_image.image_id : "?", (int)psx_bios_image.bundled,
            psx_bios_image.deliver_event_ret, psx_bios_image.shell_entry_phys);
        std::fflush(stdout);
    }
    memory_init(plan.bios.c_str());

    // Renderer: a headless session draws with the software rasteriser.
    int renderer = plan.renderer;
    if (renderer == 2) {
        std::printf(
            "quorvane: Vulkan renderer is not available in this build (PSX_ENABLE_VULKAN=OFF); using "
            "OpenGL instead.\n");
        renderer = 1;
    }
    if (plan.headless) renderer = 0;
    choose_renderer_backend(renderer, plan.net.enabled != 0);
    gpu_init();
    int scale = set_render_scale(plan.supersampling, plan.net.enabled != 0);
    gr_set_texture_filter(plan.texture_filter);

    // Precision options of the configuration, under their environment
    // overrides; what a precision-geometry mod turned on stays on.
    const bool geo = psx_env_on_or(ENV_PSX_GEOMETRY_CORRECTION, plan.geometry_correction) ||
                     gte_geometry_correction_enabled();
    const bool persp = psx_env_on_or(ENV_PSX_PERSPECTIVE_TEXTURING, plan.perspective_texturing) ||
                       gpu_texture_correction_enabled();
    gte_geometry_correction_set(geo ? 1 : 0);
    gpu_texture_correction_set(persp ? 1 : 0);
    pgxp_set_cpu_mode(psx_env_on_or(ENV_PSX_PGXP_CPU_MODE, plan.pgxp_cpu_mode) || pgxp_cpu_mode());
    pgxp_set_tolerance((float)plan.pgxp_tolerance);
    if (geo || persp)
        std::printf("quorvane: geometry correction %s, perspective texturing %s%s\n", geo ? "on" : "off",
                    persp ? "on" : "off",
                    geo && scale < 2 ? " (needs [video] supersampling >= 2 to be visible)" : "");
    apply_presenter_video_settings();
    engage_widescreen();
    gpu_set_screen_kind(plan.screen_kind);
    if (scale >= 2 || plan.texture_filter)
        std::printf("quorvane: supersampling %dx (antialiasing %s, texture filter %s)\n", scale,
                    g_video_aa ? "on" : "off", plan.texture_filter ? "bilinear" : "nearest");
    if (plan.screen_kind != 0)
        std::printf("quorvane: screen-colour model %s\n", plan.screen_kind == 1   ? "crt"
                                                          : plan.screen_kind == 2 ? "composite"
                                                                                  : "trinitron");

    // Devices.
    dma_init();
    mdec_init();
    timers_init();
    interrupts_init();
    sio_init();
    connect_session_pads(plan);
    psx_event_step_conservative_env_init();
    spu_shadow_set_enabled(plan.spu_hq ? 1 : 0);
    if (plan.spu_hq) std::printf("quorvane: SPU float-shadow enabled (verified-enhancement)\n");
    spu_init();

    // CD-ROM; the mod plan patches every sector read from here on.
    mod_runtime_enable_disc_patches();
    const std::string mounted = plan.mounted.string();
    cdrom_init(mounted.empty() ? nullptr : mounted.c_str());
    if (!mounted.empty() && !cdrom_has_disc()) {
        std::string text =
            "The disc image was found and verified, but the CD-ROM drive could not mount it, so the "
            "game would boot with an empty drive.\n\nSelected:\n" +
            plan.disc.string();
        const QuorvaneV4::DiscPathResolution r = QuorvaneV4::resolve_disc_path(plan.mounted);
        if (!r.mount.empty() && !QuorvaneV4::same_file_path(r.mount, plan.mounted))
            text += "\nMounted as:\n" + r.mount.string();
        if (!r.note.empty()) text += "\n\n" + r.note;
        text +=
            "\n\nIf this is a .cue, check that every FILE line it names exists next to it; selecting "
            "the .bin directly also works.";
        std::fprintf(stderr, "%s: %s\n", "Disc Could Not Be Mounted", text.c_str());
        return 1;
    }

    // Disc identity: PAL discs run at 50 Hz.
    vblank_cycles = kNtscVblankCycles;
    double frame_ms = kNtscFrameMs;
    sio_card_unstick_set_game_disc(0);
    if (!plan.disc.empty()) {
        const std::string serial = expected_serial_for_disc(plan.disc, plan.expected_serial);
        const QuorvaneV4::DiscIdentity id =
            QuorvaneV4::identify_disc(plan.disc, serial, 0, false, false, nullptr);
        sio_card_unstick_set_game_disc(!serial.empty() && id.serial_ok);
        if (id.region == "PAL") {
            vblank_cycles = kPalVblankCycles;
            frame_ms = kPalFrameMs;
        }
        if (!id.boot_serial.empty())
            std::printf("quorvane: disc region %s (serial %s)\n", id.region.c_str(), id.boot_serial.c_str());
    }
    g_frame_period_ms = frame_ms;
    g_guest_frame_period_ms = frame_ms;

    // Warm CD routes of the game configuration.
    for (const auto& route : plan.warm_routes) {
        std::vector<i32> lbas(route.lbas.begin(), route.lbas.end());
        cdrom_register_warm_route((i32)route.arm_lba, lbas.data(), (u32)lbas.size(), (i32)route.instant_max_per_frame);
        std::printf("quorvane: warm CD route armed at LBA %d (%zu entries, %d sectors/frame)\n", (int)route.arm_lba,
                    lbas.size(), (int)route.instant_max_per_frame);
    }

    arm_text_image_guard(plan);

    // Disc speed: the game configuration's speed ("instant", "4x", "2x",
    // anything else 1x) or a mod's, applied once the BIOS has started the game.
    int divisor = plan.disc_speed == "instant" ? 0 : plan.disc_speed == "4x" ? 4
                  : plan.disc_speed == "2x"    ? 2 : 1;
    if (g_mod_disc_speed_divisor >= 0) divisor = g_mod_disc_speed_divisor;
    cdrom_set_game_speed(divisor);
    if (g_mod_disc_instant_rate > 0) cdrom_set_instant_rate(g_mod_disc_instant_rate);
    else if (plan.instant_rate > 0) cdrom_set_instant_rate(plan.instant_rate);
    if (divisor != 1)
        std::printf("quorvane: disc speed divisor=%d (applied post-BIOS, instant budget %d/frame)\n", divisor,
                    cdrom_get_instant_rate());

    // Memory cards; their flush also runs at exit.
    const std::string dir = plan.memcard_dir.string();
    const MemcardSlotConfig cards[2] = {{plan.card1.empty() ? nullptr : plan.card1.c_str(), plan.enable1 ? 1 : 0},
                                        {plan.card2.empty() ? nullptr : plan.card2.c_str(), plan.enable2 ? 1 : 0}};
    memcard_init_slots(dir.c_str(), cards);
    if (!s_exit_handlers_registered) {
        s_exit_handlers_registered = true;
        std::atexit(memcard_flush_all);
        std::atexit(game_options_save_now);
        freeze_heartbeat_start(kFreezeBackend);
    }
    if (plan.entry_pc) fntrace_set_game_range(plan.entry_pc, 0);

    // Front end: none when headless, else the window.
    g_headless = plan.headless ? 1 : 0;
    if (!plan.window_title.empty())
        std::snprintf(g_window_title, sizeof g_window_title, "%s", plan.window_title.c_str());
    // A window that cannot be shown leaves the session headless (bring-up
    // has said why).
    int front = plan.headless ? HOST_FRONTEND_NO_WINDOW : host_frontend_bring_up();
    if (front == HOST_FRONTEND_NO_WINDOW) {
        g_headless = 1;
        if (gr_backend() != GR_BACKEND_SOFTWARE) gr_set_backend(GR_BACKEND_SOFTWARE);
        host_audio_bring_up_headless();
        std::printf("quorvane: headless frontend enabled\n");
    } else if (front != 0) {
        return 1;
    }
    gpu_set_vblank_callback(plan.vblank_callback ? plan.vblank_callback : sdl_vblank_present);

    // Netplay: the disc and the bind address are checked, then the session
    // interface is asked to start (this build has no transport, so it refuses).
    if (plan.net.enabled && start_netplay(plan) != 0) return 1;

    // CPU record.
    std::memset(&s_cpu, 0, sizeof s_cpu);
    s_cpu.ld_which = 32;
    psx_icache_reset();
    memory_bind_cpu_slots(&s_cpu);

    // BIOS call handling and boot skip.
    bool hle = plan.bios_hle;
    bool keep_intro = plan.bios_hle_keep_intro;
    hle = psx_env_on_or(ENV_PSX_BIOS_HLE, hle);
    keep_intro = psx_env_on_or(ENV_PSX_BIOS_HLE_KEEP_INTRO, keep_intro);
    const char* image_id = psx_bios_image.image_id ? psx_bios_image.image_id : "?";
    const PsxBiosHlePlan hp =
        psx_bios_hle_plan(hle, keep_intro, plan.fast_boot, psx_bios_image.deliver_event_ret != 0,
                          psx_bios_image.shell_entry_phys != 0, plan.entry_pc != 0);
    if (hp.call_hle_unavailable)
        std::printf(
            "quorvane: bios_hle kernel-call tier unavailable on %s (no DeliverEvent anchor); kernel "
            "calls stay LLE\n",
            image_id);
    if (hp.boot_skip_unavailable)
        std::printf(
            "quorvane: BIOS boot-skip unavailable on %s (no shell entry anchor); playing the real "
            "intro\n",
            image_id);
    psx_bios_hle_configure(hp.call_hle, hp.boot_skip);
    std::printf("quorvane: bios_backend=%s  bios_boot=%s  image=%s\n", psx_bios_hle_backend_name(),
                psx_bios_hle_boot_skip_enabled() ? "HLE (shell skipped)" : "LLE (real intro)", image_id);

    s_cpu.pc = PSX_RESET_PC;
    s_cpu.cop0[PSX_COP0_SR] = PSX_RESET_SR;

    // Read here, after the launcher: hotkeys rebound there apply to this
    // session and label its save-state menu and rewind browser.
    load_host_hotkeys(plan.program_dir);
    configure_save_states(plan);

    // Everything that keeps the CPU record's address.
    psx_netplay_bind_guest_saves();
    memory_set_sr_ptr(&s_cpu.cop0[PSX_COP0_SR]);
    psx_irq_set_cause_ptr(&s_cpu.cop0[PSX_COP0_CAUSE]);
    debug_server_set_cpu(&s_cpu);
    psx_netplay_bind_cpu(&s_cpu);
    psx_selfcheck_init(&s_cpu, memory_get_bios_checksum(), plan.entry_pc);

    // A disc whose code is not the translated code runs all of it
    // interpreted (the guard said so): no entries to count then.
    if (!k_psx_game_dispatch_count)
        std::printf("quorvane: game code: none generated; the game runs interpreted\n");
    else if (!dirty_ram_force_interp())
        std::printf("quorvane: game code: %u generated entries for 0x%08X..0x%08X, the rest interpreted\n",
                    k_psx_game_dispatch_count, 0x80000000u | k_psx_game_text_lo,
                    0x80000000u | (k_psx_game_text_hi + 0x800u));
    std::printf("quorvane runtime: executing from PC=0x%08X\n", s_cpu.pc);
    std::printf("quorvane: thread scheduler = %s (PSX_HLE_SCHEDULER)\n",
                psx_hle_scheduler_enabled() ? "HLE (deterministic TCB)" : "LLE (host fibers)");
    std::fflush(stdout);

    // Diagnostics armed from the environment.
    const bool parity = psx_env_on(ENV_PSX_PARITY_TRACE);
    if (parity) {
        const u32 tcb = (u32)psx_env_number(ENV_PSX_PARITY_TCB);
        const u32 trigger = (u32)psx_env_number(ENV_PSX_PARITY_TRIGGER);
        u32 watch[6];
        int count = 0;
        if (const char* w = psx_env_text(ENV_PSX_PARITY_WATCH); w && *w) {
            const char* p = w;
            while (*p && count < 6) {
                char* end = nullptr;
                const unsigned long val = std::strtoul(p, &end, 0);
                if (end == p) break;
                watch[count++] = (u32)val;
                p = end;
                while (*p == ',' || *p == ' ') ++p;
            }
        } else {
            for (u32 a : kParityDefaultWatch) watch[count++] = a;
        }
        parity_trace_config(tcb, trigger, kParityEpcOffset, 0, watch, count);
        parity_trace_arm(1);
        std::printf("quorvane: parity trace ARMED tcb=0x%08X trigger=0x%08X (%d watch)\n", tcb, trigger,
                    count);
    }
    if (parity || psx_env_on(ENV_PSX_DEVTRACE)) {
        device_trace_arm(1);
        std::printf("quorvane: device-event trace ARMED\n");
    }

    psx_clear_return_to_lobby();
    if (psx_netplay_active() && !enter_netplay_lockstep(rematch)) {
        gpu_set_vblank_callback(nullptr);
        return return_to_lobby();
    }
    psx_scheduler_run(&s_cpu);

    // The guest ended (a quit ends the process from the frame work instead),
    // or a netplay session asked for the lobby.
    gpu_set_vblank_callback(nullptr);
    if (psx_return_to_lobby_requested() && g_netplay_from_lobby) return return_to_lobby();
    write_exit_trace(s_cpu, kExitTraceFile);
    if (psx_env_on(ENV_PSX_EXIT_HALT))
        psx_fatal_halt("top-level dispatch returned PC=0 (abnormal boot exit \xE2\x80\x94 inspect live)");
    std::printf("quorvane runtime: execution completed, PC=0x%08X\n", s_cpu.pc);
    std::printf(
        "quorvane runtime: [slice diag] slice_fired=%llu slice_irq_taken=%llu dirty_insns=%llu "
        "exit_pc=0x%08X reason=%u iter=%u dispatchable=%u dirty=%u in_text=%u want=%u\n",
        (unsigned long long)g_slice_fired, (unsigned long long)g_slice_irq_taken,
        (unsigned long long)g_dirty_ram_insns_run, g_slice_exit_pc, g_slice_exit_reason, g_slice_exit_iter,
        g_slice_exit_dispatchable, g_slice_exit_dirty, g_slice_exit_in_text, g_slice_exit_want);
    shutdown_runtime();
    host_frontend_release();
    SDL_Quit();
    return 0;
}
