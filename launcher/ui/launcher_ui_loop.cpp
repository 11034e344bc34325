// The launcher's frame loop on Dear ImGui: sets the UI up over the launcher
// window, loads the artwork and fonts, and runs one frame after another
// (events, pads, captures, draw, script, present) until the model carries
// an exit code or the window is closed.
#include <GL/gl.h>
#include <SDL2/SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "diag/debug_server.h"
#include "launcher/boot_timing.h"
#include "runtime/core/env_switch.h"
#include "launcher/launcher_backend.h"
#include "launcher/launcher_binds.h"
#include "launcher/launcher_debug.h"
#include "launcher/ui/launcher_ui.h"
#include "launcher/ui/launcher_ui_capture.h"
#include "launcher/ui/launcher_ui_cpp.h"
#include "launcher/ui/launcher_ui_keys.h"
#include "runtime/core/file_read.h"

namespace lui {

// Keeps the UI state shared in namespace lui and carries one launcher run from setup to teardown.
// The hook table gives run to the launcher; run creates the ImGui context, then the SDL and OpenGL
// back-ends, then the artwork, and undoes them in reverse after run_frames returns. Within a
// frame, events pass the launcher's router and the key handler before ImGui gets them, then pads
// are polled and draw_ui builds the picture. A nonzero exit_code in the model ends the loop and
// becomes run's result. Fonts and style are built inside the loop, because they follow the display
// scale.
Art g_art;
// The first g_pad_count entries belong to the latest poll. run_frames refills them every frame,
// and run reads them once more after the loop when it prepares a launch.
LauncherGamepadInfo g_pads[LAUNCHER_MAX_GAMEPADS];
int g_pad_count = 0;
const LauncherTheme* g_th = nullptr;

// Backslashes become slashes first, so the tests below need to know one separator. "C:\art\a.tga"
// comes back as "C:/art/a.tga" without the base, while "a.tga" with base "/opt/game" gives
// "/opt/game/a.tga". A null argument counts as empty.
std::string asset_path(const char* rel, const char* base_dir) {
    std::string r = rel ? rel : "";
    for (char& c : r)
        if (c == '\\') c = '/';
    // All three characters are needed: "C:a.tga" has no slash after the colon, so it is joined to
    // the base like a relative path.
    const bool drive = r.size() >= 3 && ((r[0] >= 'A' && r[0] <= 'Z') || (r[0] >= 'a' && r[0] <= 'z')) &&
                       r[1] == ':' && r[2] == '/';
    if ((!r.empty() && r[0] == '/') || drive) return r;
    std::string dir = base_dir ? base_dir : "";
    for (char& c : dir)
        if (c == '\\') c = '/';
    if (!dir.empty() && !r.empty() && dir.back() != '/') dir += '/';
    return dir + r;
}

std::string asset(const char* rel) {
    // SDL allocates this string and the caller has to release it with SDL_free. It can be null,
    // which asset_path takes as an empty folder, leaving the path relative to the working
    // directory.
    char* base = SDL_GetBasePath();
    std::string out = asset_path(rel, base);
    SDL_free(base);
    return out;
}

}  // namespace lui

namespace {

using namespace lui;

// The position here is also the index into g_art.cart, so reordering the names changes which
// picture each cart index shows.
constexpr const char* kCartFiles[5] = {"cart_empty.tga", "cart_red.tga", "cart_blue.tga", "cart_yellow.tga",
                                       "cart_green.tga"};
// Longest wait for input at the start of a frame, in milliseconds: with no events the loop still
// goes round, at most about 60 times a second (1000 / 16).
constexpr int kEventWaitMs = 16;
// Controller pictures without their own alpha have their background keyed
// out: every pixel within this distance of the top-left one.
constexpr i32 kPadColorKeyTolerance = 24;
// The second value is a position, not a depth: byte 16 of the 18-byte TGA header holds the bits
// per pixel.
constexpr int kTgaHeaderBytes = 18, kTgaBitsPerPixel = 16;

// Main font: Latin-1 and the general punctuation dashes and quotes.
const ImWchar kRanges[] = {0x0020, 0x00FF, 0x2010, 0x2027, 0};
// Symbol font: arrows, technical signs, enclosed numbers, shapes, dingbats.
const ImWchar kSymbolRanges[] = {0x2000, 0x206F, 0x2190, 0x21FF, 0x2300, 0x23FF, 0x2460, 0x24FF, 0x25A0, 0x25FF,
                                 0x2600, 0x26FF, 0x2700, 0x27BF, 0x2B00, 0x2BFF, 0};

// Full paths. The Japanese and symbol fonts are merged into the main one, and each is left out if
// its file cannot be opened.
struct Fonts {
    std::string main, japanese, symbols;
};

LauncherTexture load_img(const std::string& rel) { return launcher_texture_load(asset(rel.c_str()).c_str()); }

// A 32-bit TGA carries its own alpha; anything else is colour-keyed.
LauncherTexture load_pad_picture(const std::string& rel) {
    const std::string path = asset(rel.c_str());
    unsigned char header[kTgaHeaderBytes];
    size_t got = 0;
    // A file that cannot be opened leaves got at 0 and a truncated one leaves it below 18; both
    // then go to the colour-key loader, and header is not read uninitialised.
    if (FILE* f = psx_file_fopen_regular(path.c_str())) {
        got = std::fread(header, 1, sizeof header, f);
        std::fclose(f);
    }
    if (got == sizeof header && header[kTgaBitsPerPixel] == 32) return launcher_texture_load(path.c_str());
    return launcher_texture_load_colorkey(path.c_str(), kPadColorKeyTolerance);
}

std::string img(const char* name) { return std::string("assets/img/") + name; }
bool named(const char* s) { return s && s[0]; }

void load_art(const LauncherModel* m) {
    const LauncherSystemProfile* prof = m->profile;
    // Overwrites the old handles without freeing them, so free_art has to run before a second
    // load.
    g_art = Art{};
    const char* boxart = m->host.boxart_path;
    // A box art path from the host is used exactly as given; the other pictures are looked up
    // under assets/img next to the program.
    g_art.boxart = named(boxart) ? launcher_texture_load(boxart) : load_img(img("boxart.tga"));
    g_art.pad = load_pad_picture(img(prof && named(prof->pad_image) ? prof->pad_image : "pad.tga"));
    if (prof && named(prof->pad_image_analog)) g_art.pad_analog = load_img(img(prof->pad_image_analog));
    if (prof && named(prof->pad_image_digital)) g_art.pad_digital = load_img(img(prof->pad_image_digital));
    // Null and empty differ here: a null brand_image selects the default mark, while an empty
    // string means no brand picture at all.
    const char* brand = prof && prof->brand_image ? prof->brand_image : "brand_mark.tga";
    if (brand[0]) g_art.brand = load_img(img(brand));
    if (prof && named(prof->wordmark_image)) g_art.wordmark = load_img(img(prof->wordmark_image));
    if (m->host.tpak_slots > 0)
        for (int i = 0; i < 5; ++i) g_art.cart[i] = load_img(img(kCartFiles[i]));
    g_art.verdict_ok = load_img(img("verdict_ok.tga"));
    g_art.verdict_warn = load_img(img("verdict_warn.tga"));
    g_art.verdict_bad = load_img(img("verdict_bad.tga"));
    g_art.verdict_none = load_img(img("verdict_none.tga"));
    g_art.memcard = load_img(img("memcard.tga"));
    launcher_boot_timing_mark("vui:textures_loaded");
}

void free_art() {
    // Every slot is passed, including those load_art left at their default, such as the carts when
    // there are no tpak slots. A picture added to Art has to be added here as well, or it leaks.
    LauncherTexture* all[] = {&g_art.boxart,      &g_art.pad,          &g_art.pad_analog, &g_art.pad_digital,
                              &g_art.brand,       &g_art.verdict_ok,   &g_art.verdict_warn, &g_art.verdict_bad,
                              &g_art.verdict_none, &g_art.memcard,     &g_art.wordmark};
    for (LauncherTexture* t : all) launcher_texture_free(t);
    for (LauncherTexture& t : g_art.cart) launcher_texture_free(&t);
}

// Tested before a font is added because ImGui asserts on a font file it cannot load; a missing
// file should just drop that font.
bool readable(const std::string& path) {
    if (path.empty()) return false;
    FILE* f = psx_file_fopen_regular(path.c_str());
    if (f) std::fclose(f);
    return f != nullptr;
}

void build_fonts(const Fonts& fonts, float size) {
    ImGuiIO& io = ImGui::GetIO();
    io.Fonts->Clear();
    ImFontConfig cfg;
    cfg.OversampleH = cfg.OversampleV = 2;
    ImFont* main = readable(fonts.main)
                       ? io.Fonts->AddFontFromFileTTF(fonts.main.c_str(), size, &cfg, kRanges)
                       : nullptr;
    // Some base font must exist before the merges below, since MergeMode adds glyphs to the font
    // added last and asserts when there is none.
    if (!main) {
        ImFontConfig def;
        def.SizePixels = size;
        io.Fonts->AddFontDefault(&def);
    }
    ImFontConfig merge = cfg;
    merge.MergeMode = true;
    if (readable(fonts.japanese))
        io.Fonts->AddFontFromFileTTF(fonts.japanese.c_str(), size, &merge, io.Fonts->GetGlyphRangesJapanese());
    // Set after the Japanese font was added, so it affects the symbols alone. Where ranges
    // overlap, as at 0x2010 to 0x2027, the glyph of the font added earlier is kept.
    merge.PixelSnapH = true;
    if (readable(fonts.symbols)) io.Fonts->AddFontFromFileTTF(fonts.symbols.c_str(), size, &merge, kSymbolRanges);
    io.Fonts->Build();
    // The texture on the GPU still shows the old atlas after a rebuild, so it is replaced to match
    // the new glyph positions.
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImGui_ImplOpenGL3_CreateFontsTexture();
}

void apply_style(const LauncherTheme* t) {
    // Starts from a fresh style rather than the current one, so repeated calls after scale changes
    // do not build on earlier values.
    ImGuiStyle s;
    ImGui::StyleColorsDark(&s);
    s.WindowRounding = s.ChildRounding = metric(t, kWindowRounding);
    s.FrameRounding = s.GrabRounding = metric(t, kFrameRounding);
    s.WindowPadding = ImVec2(metric(t, kWindowPadding), metric(t, kWindowPadding));
    s.FramePadding = s.ItemSpacing = ImVec2(metric(t, kSpacingX), metric(t, kSpacingY));
    s.ChildBorderSize = s.FrameBorderSize = 1.0f;
    ImVec4* c = s.Colors;
    c[ImGuiCol_Text] = col(t, kText);
    c[ImGuiCol_TextDisabled] = col(t, kTextDim);
    c[ImGuiCol_WindowBg] = c[ImGuiCol_ScrollbarBg] = col(t, kBg);
    c[ImGuiCol_ChildBg] = c[ImGuiCol_PopupBg] = col(t, kPanel);
    c[ImGuiCol_Border] = c[ImGuiCol_ScrollbarGrab] = c[ImGuiCol_Separator] = col(t, kBorder);
    c[ImGuiCol_FrameBg] = c[ImGuiCol_Button] = col(t, kFrame);
    for (ImGuiCol i : {ImGuiCol_FrameBgHovered, ImGuiCol_FrameBgActive, ImGuiCol_ScrollbarGrabHovered,
                       ImGuiCol_ButtonHovered, ImGuiCol_Header, ImGuiCol_HeaderHovered})
        c[i] = col(t, kFrameHover);
    c[ImGuiCol_CheckMark] = c[ImGuiCol_ButtonActive] = c[ImGuiCol_HeaderActive] = col(t, kAccent);
    // No separate navigation cursor colour in this UI version: the highlight
    // of the focused item is the cursor.
    c[ImGuiCol_NavHighlight] = col(t, kFocus);
    ImGui::GetStyle() = s;
}

// While a capture runs, pad presses are meant for the binding and must not also move the focus.
bool pad_nav_allowed(const LauncherModel* m) {
    return launcher_ui_pad_nav_armed() && !launcher_ui_capture_running(m);
}

bool s_nav_always = false;

struct LoopSwitches {
    int smoke_frames = 0;
    bool force_scale = false;
};

LoopSwitches read_switches() {
    LoopSwitches s;
    // Text that is not a number gives 0, which leaves the frame limit off, as does a negative
    // value.
    if (const char* v = psx_env_text(ENV_LNG_SMOKE_FRAMES)) s.smoke_frames = std::atoi(v);
    // Just the comparison is kept: "1.5" turns the switch on and "1" does not, but the scale
    // applied later is the platform's display_scale.
    if (const char* v = psx_env_text(ENV_LNG_FORCE_SCALE); v && v[0]) s.force_scale = std::atof(v) > 1.0;
    return s;
}

// A quit signal (Ctrl+C, SIGTERM) closes the launcher as closing its window
// does: the signal handler only raises a flag, which the frame loop reads.
bool quit_seen(LauncherPlatform* p) {
    if (psx_crash_trace_quit_requested()) p->quit_requested = true;
    return p->quit_requested;
}

void pump_events(LauncherPlatform* p, LauncherModel* m) {
    SDL_Event e;
    // Waits for the first event, then the loop below empties the queue, so a burst of input is
    // handled within one frame.
    if (!SDL_WaitEventTimeout(&e, kEventWaitMs)) return;
    do {
        // The order matters: an event the router holds back never reaches keys_event, and one that
        // keys_event takes never reaches ImGui, so no press acts twice.
        if (launcher_ui_route_event(p, m, &e) && keys_event(e)) ImGui_ImplSDL2_ProcessEvent(&e);
    } while (SDL_PollEvent(&e));
}

void run_frames(LauncherPlatform* p, LauncherModel* m, const LauncherTheme* t, const Fonts& fonts) {
    const LoopSwitches sw = read_switches();
    int frames = 0;
    // Zero differs from any real display scale, so the first pass builds the fonts and style
    // before anything is drawn.
    float applied_scale = 0.0f;
    bool fonts_marked = false, swap_marked = false;
    while (!m->exit_code && !quit_seen(p)) {
        // With a limit of 3, three frames are drawn and the fourth pass sets the exit code before
        // it draws.
        if (sw.smoke_frames > 0 && frames >= sw.smoke_frames) {
            m->exit_code = LAUNCHER_EXIT_QUIT;
            break;
        }
        ++frames;
        pump_events(p, m);
        launcher_platform_refresh_metrics(p);
        if (p->display_scale != applied_scale) {
            build_fonts(fonts, metric(t, kFontSize));
            apply_style(t);
            applied_scale = p->display_scale;
            if (!fonts_marked) launcher_boot_timing_mark("vui:fonts_built");
            fonts_marked = true;
        }
        g_pad_count = launcher_input_poll(g_pads, LAUNCHER_MAX_GAMEPADS, m->host.offer_gyro);
        launcher_binds_sync_psx_pad_sources(m, g_pads, g_pad_count);
        launcher_ui_poll_pad_capture(m);

        ImGuiIO& io = ImGui::GetIO();
        ImGui_ImplOpenGL3_NewFrame();
        // Decided before the SDL back-end's new frame, which reads this flag when it collects the
        // gamepad's navigation input.
        if (pad_nav_allowed(m))
            io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
        else
            io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableGamepad;
        ImGui_ImplSDL2_NewFrame();
        // Has to sit between the two calls around it: the SDL back-end has just written its own
        // sizes, and keys_new_frame starts the ImGui frame with whatever is set.
        if (sw.force_scale) {
            io.DisplaySize = ImVec2(static_cast<float>(p->width), static_cast<float>(p->height));
            io.DisplayFramebufferScale = ImVec2(p->display_scale, p->display_scale);
        }
        keys_new_frame();
        // This UI version hides the focus highlight after mouse use and has
        // no switch to keep it: clear its hide flag every frame instead.
        if (s_nav_always) ImGui::GetCurrentContext()->NavDisableHighlight = false;
        draw_ui(m, t, static_cast<float>(p->width));
        ImGui::Render();
        glViewport(0, 0, p->pixel_width, p->pixel_height);
        const ImVec4 bg = col(t, kBg);
        glClearColor(bg.x, bg.y, bg.z, bg.w);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        // Runs after the drawing and before the swap, while the finished picture is still in the
        // back buffer.
        launcher_debug_step(p, m);
        launcher_platform_present(p);
        if (!swap_marked) launcher_boot_timing_mark("vui:first_swap");
        swap_marked = true;
    }
}

int run(LauncherPlatform* p, LauncherModel* m, const LauncherTheme* t) {
    launcher_boot_timing_mark("vui:backend_run:begin");
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    io.IniFilename = nullptr;  // no layout file on disk
    launcher_ui_reset_pad_nav();
    keys_reset();
    // Each run starts with the built-in browser closed, whatever an earlier
    // run in this process left open.
    g_rom_picker = BuiltinRomPicker{};
    g_disc_slot_target = -1;
    s_nav_always = psx_env_on(ENV_LNG_NAV_ALWAYS);
    // Valid only during the run; it is cleared in the teardown so that no pointer to the caller's
    // theme stays behind.
    g_th = t;
    ImGui_ImplSDL2_InitForOpenGL(p->window, p->gl_context);
    ImGui_ImplOpenGL3_Init("#version 330");
    launcher_boot_timing_mark("vui:imgui_gl_ready");
    load_art(m);
    // Lato for text; DejaVu Sans for the symbols, as it draws the arrows the
    // screens use (the build copies both from Debian's font packages).
    const Fonts fonts{asset("assets/fonts/Lato-Regular.ttf"), asset("assets/fonts/NotoSansJP-Subset.ttf"),
                      asset("assets/fonts/DejaVuSans.ttf")};
    launcher_debug_init();

    // An exit code that is already set skips the frames, but the teardown below still has to run.
    if (!m->exit_code) run_frames(p, m, t, fonts);

    launcher_input_shutdown();
    free_art();
    // The back-ends keep their data with the ImGui context, so both shut down before it is
    // destroyed.
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext();
    g_th = nullptr;
    // Closing the window or a quit signal ends the loop with exit_code still 0; callers get a quit
    // instead.
    if (!m->exit_code) m->exit_code = LAUNCHER_EXIT_QUIT;
    if (m->exit_code == LAUNCHER_EXIT_PLAY || m->exit_code == LAUNCHER_EXIT_RELAUNCH)
        launcher_binds_prepare_psx_launch(m, g_pads, g_pad_count);
    return m->exit_code;
}

// Has static storage, so the pointer given to launcher_backend_hooks_install stays valid for the
// whole process.
const LauncherBackendHooks k_hooks = {run};

}  // namespace

extern "C" {

void launcher_ui_attach(void) { launcher_backend_hooks_install(&k_hooks); }

const char* launcher_backend_name(void) { return "Dear ImGui"; }

}  // extern "C"
