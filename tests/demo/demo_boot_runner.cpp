// demo_boot_runner FRAMES [OUT [DISC]] [--cards DIR] [--pad FIRST-LAST:WORD]...
// Boots the demo disc (or DISC) from reset through the project's BIOS,
// headless, for FRAMES vblanks; prints "frames=N size=WxH hash=H" for the displayed picture
// and writes it to OUT (PNG when OUT ends in .png, else raw 0xAARRGGBB
// little-endian words). The memory cards live in DIR (default: a temporary
// directory removed afterwards); each --pad holds pad 1's button word WORD
// (hex, active low) from vblank FIRST to vblank LAST. Built twice: with the
// demo's generated game layer and without it (the demo then runs
// interpreted). With DEMO_GAME_TOML set, the game configuration it names is
// applied first, as start-up applies it (its translation tables and its
// widescreen section among the rest); with DEMO_ENTRY_FROM_CONFIG set too,
// the session also knows the game's entry address, as start-up gives it. With DEMO_ASPECT=W:H the display aspect
// becomes W:H at vblank DEMO_ASPECT_AT (1 when unset), as a mod's aspect
// choice does, and is handed to the GTE and the widescreen engine at that
// vblank, as the windowed frame loop does. With DEMO_NATIVE_WIDE=1 native-wide
// rendering is chosen, as the setting does, and the picture written is the
// presented one: the renderer's wide surface while a wide frame is shown.
// With DEMO_CENSUS=PATH the widescreen census of the whole run is written to
// PATH as CSV at the end. With DEMO_NONDETERMINISTIC_ADDR set, every vblank
// writes a count of the runner's own into that guest RAM word: a write that no replay of the machine repeats.
// With DEMO_SAVE_AT=N, vblank N asks for a save to slot 1, as the save-state menu does, before its frame work.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <stb/stb_image_write.h>

#include "app/attach.h"
#include "app/runtime_paths_cpp.h"
#include "app/config_apply_cpp.h"
#include "app/startup_cpp.h"
#include "config/config_loader.h"
#include "present/host_frontend.h"
#include "present/host_present.h"
#include "present/sw_present.h"
#include "runtime/core/diag_files.h"
#include "runtime/core/memory.h"
#include "runtime/exec/scheduler.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_backend.h"
#include "runtime/gpu/widescreen.h"
#include "runtime/gpu/ws_diag.h"
#include "runtime/input/sio.h"
#include "state/savestate.h"
#include "xlate/text_xlate.h"

namespace {

int s_budget = 0, s_frames = 0;

struct PadSpan {
    int first, last;
    uint16_t word;
};
std::vector<PadSpan> s_pad;
int s_aspect_num = 0, s_aspect_den = 0, s_aspect_at = 1;
uint32_t s_w = 0, s_h = 0;
uint32_t s_nondeterministic_addr = 0, s_nondeterministic_count = 0;
int s_save_at = 0;
std::vector<uint32_t> s_image;

// The wide frame the presenter would show, when this frame is one.
bool capture_wide(const GpuDisplayInfo& info) {
    if (!ws_native_wide_active() || !gr_wide_supported()) return false;
    std::vector<uint32_t> buf((size_t)640 * 576);
    PresentStaged st;
    if (!present_stage_wide(&info, info.x, info.width + ws_nw_extra(), buf.data(), &st)) return false;
    s_w = (uint32_t)st.width;
    s_h = (uint32_t)st.height;
    s_image.assign(buf.begin(), buf.begin() + (ptrdiff_t)s_w * s_h);
    return true;
}

void capture() {
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    if (capture_wide(info)) return;
    s_w = info.width > 0 ? (uint32_t)info.width : 0;
    s_h = info.height > 0 ? (uint32_t)info.height : 0;
    s_image.resize((size_t)s_w * s_h);
    for (uint32_t y = 0; y < s_h; ++y)
        for (uint32_t x = 0; x < s_w; ++x) s_image[(size_t)y * s_w + x] = gpu_display_pixel_argb(&info, (int)x, (int)y);
}

void on_vblank() {
    if (s_aspect_num > 0 && s_frames + 1 == s_aspect_at) {
        g_video_aspect_num = s_aspect_num;
        g_video_aspect_den = s_aspect_den;
        refresh_widescreen_projection();  // a windowed frame loop does this every vblank; headless stops before
    }
    if (s_nondeterministic_addr) psx_write_word(s_nondeterministic_addr, ++s_nondeterministic_count);
    if (s_save_at > 0 && s_frames + 1 == s_save_at) savestate_request_save(0);
    sdl_vblank_present();
    uint16_t word = 0xFFFF;
    for (const PadSpan& p : s_pad)
        if (s_frames >= p.first && s_frames <= p.last) word = p.word;
    sio_set_pad_state_slot(0, word);
    if (++s_frames == s_budget) {
        capture();
        psx_request_return_to_lobby();  // leaves the run loop
    }
}

uint64_t fnv(const std::vector<uint32_t>& px) {
    uint64_t h = 1469598103934665603ull;
    for (uint32_t p : px)
        for (int i = 0; i < 4; ++i) {
            h ^= (p >> (8 * i)) & 0xFFu;
            h *= 1099511628211ull;
        }
    return h;
}

}  // namespace

int main(int argc, char** argv) {
    std::string out, disc = DEMO_CUE, cards;
    int positional = 0;
    bool bad = argc < 2;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        PadSpan p;
        unsigned word = 0;
        if (a == "--cards" && i + 1 < argc) {
            cards = argv[++i];
        } else if (a == "--pad" && i + 1 < argc && std::sscanf(argv[++i], "%d-%d:%x", &p.first, &p.last, &word) == 3) {
            p.word = (uint16_t)word;
            s_pad.push_back(p);
        } else if (a.rfind("--", 0) != 0 && positional < 2) {
            (positional++ == 0 ? out : disc) = a;
        } else {
            bad = true;
        }
    }
    if (bad || (s_budget = std::atoi(argv[1])) <= 0) {
        std::fprintf(stderr,
                     "usage: demo_boot_runner FRAMES [OUT [DISC]] [--cards DIR] [--pad FIRST-LAST:WORD]...\n");
        return 2;
    }
    char tmpl[] = "/tmp/demo_boot_XXXXXX";
    const char* dir = mkdtemp(tmpl);
    if (!dir || chdir(dir) != 0) return 2;
    psx_attach_all();
    StartupConfig sc;
    if (const char* game = std::getenv("DEMO_GAME_TOML")) {
        const QuorvaneV4::GameConfig cfg = QuorvaneV4::load_game_config(game, {});
        apply_game_config(cfg, sc);
        text_xlate_set_language(sc.language.c_str());
    }
    if (const char* nw = std::getenv("DEMO_NATIVE_WIDE")) g_ws_native_wide = std::atoi(nw) != 0;
    if (const char* aspect = std::getenv("DEMO_ASPECT")) {
        if (std::sscanf(aspect, "%d:%d", &s_aspect_num, &s_aspect_den) != 2 || s_aspect_num <= 0 || s_aspect_den <= 0) {
            std::fprintf(stderr, "demo_boot_runner: DEMO_ASPECT must be W:H\n");
            return 2;
        }
        if (const char* at = std::getenv("DEMO_ASPECT_AT")) s_aspect_at = std::atoi(at);
    }
    if (const char* a = std::getenv("DEMO_NONDETERMINISTIC_ADDR")) s_nondeterministic_addr = (uint32_t)std::strtoul(a, nullptr, 0);
    if (const char* a = std::getenv("DEMO_SAVE_AT")) s_save_at = std::atoi(a);
    SessionPlan plan;
    plan.bios = OPENBIOS_ROM;
    plan.disc = plan.mounted = normalize_disc_path_for_launch(disc);
    plan.headless = true;
    if (std::getenv("DEMO_ENTRY_FROM_CONFIG")) plan.entry_pc = sc.entry_pc;  // the game's start is then noticed
    plan.memcard_dir = cards.empty() ? std::string(dir) : cards;
    plan.vblank_callback = on_vblank;
    const int rc = run_session(plan);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    if (const char* census = std::getenv("DEMO_CENSUS")) {
        const std::filesystem::path path(census);
        if (!psx_diag_dir_set(path.parent_path().c_str()) ||
            gpu_ws_census_dump(0, 0xFFFFFFFFu, path.filename().c_str()) <= 0) {
            std::fprintf(stderr, "demo_boot_runner: no census written to %s\n", census);
            return 1;
        }
    }
    if (rc != 0 || s_frames < s_budget || s_image.empty()) {
        std::fprintf(stderr, "demo_boot_runner: the session ended after %d frames (status %d)\n", s_frames, rc);
        return 1;
    }
    std::printf("frames=%d size=%ux%u hash=%016llx\n", s_frames, s_w, s_h, (unsigned long long)fnv(s_image));
    if (!out.empty() && out.size() > 4 && out.substr(out.size() - 4) == ".png") {
        std::vector<uint8_t> rgb(s_image.size() * 3);
        for (size_t i = 0; i < s_image.size(); ++i) {
            rgb[i * 3] = (uint8_t)(s_image[i] >> 16);
            rgb[i * 3 + 1] = (uint8_t)(s_image[i] >> 8);
            rgb[i * 3 + 2] = (uint8_t)s_image[i];
        }
        stbi_write_png(out.c_str(), (int)s_w, (int)s_h, 3, rgb.data(), (int)s_w * 3);
    } else if (!out.empty()) {
        FILE* f = std::fopen(out.c_str(), "wb");
        if (!f || std::fwrite(s_image.data(), 4, s_image.size(), f) != s_image.size()) return 1;
        std::fclose(f);
    }
    return 0;
}
