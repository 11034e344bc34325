// The stand-in for the launcher's screens: a minimal frame loop that keeps
// the window alive and answers to the automation script, the window's close
// button and the model's exit code, drawing only the theme's background.
#include <GL/gl.h>
#include <SDL2/SDL.h>

#include "launcher/launcher_backend.h"
#include "launcher/launcher_debug.h"

namespace {

void handle_events(LauncherPlatform* p) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        const bool close = e.type == SDL_QUIT ||
                           (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE);
        if (close) p->quit_requested = true;
    }
}

// The background's two stops: the upper half in colour 0, the lower in 1.
void draw_background(const LauncherPlatform* p, const LauncherTheme* t) {
    const int w = p->pixel_width, h = p->pixel_height;
    glViewport(0, 0, w, h);
    glEnable(GL_SCISSOR_TEST);
    const float* stops[2] = {t->colors[1], t->colors[0]};  // GL counts rows from the bottom
    for (int i = 0; i < 2; ++i) {
        const int y0 = i * h / 2, y1 = (i + 1) * h / 2;
        glScissor(0, y0, w, y1 - y0);
        glClearColor(stops[i][0], stops[i][1], stops[i][2], 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glDisable(GL_SCISSOR_TEST);
}

}  // namespace

int launcher_backend_standin_run(LauncherPlatform* p, LauncherModel* m, const LauncherTheme* theme) {
    launcher_debug_init();
    LauncherGamepadInfo pads[LAUNCHER_MAX_GAMEPADS];
    while (!m->exit_code) {
        handle_events(p);
        if (p->quit_requested) break;
        launcher_platform_refresh_metrics(p);
        launcher_input_poll(pads, LAUNCHER_MAX_GAMEPADS, 0);
        launcher_model_poll_prepare_disc(m);
        draw_background(p, theme);
        launcher_debug_step(p, m);
        launcher_platform_present(p);
    }
    launcher_input_shutdown();
    if (!m->exit_code) m->exit_code = LAUNCHER_EXIT_QUIT;
    return m->exit_code;
}
