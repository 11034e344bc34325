// Return, keypad Enter, Tab and Shift+Tab for the launcher, and a start
// focus that takes keys at once (see launcher_ui_keys.h).
//
// Presses are latched from the events rather than read from the library's
// key state: a press and its release often arrive between two frames (a
// quick tap, or the automation script), and the library of this version
// would see neither.
#include "launcher/ui/launcher_ui_keys.h"

#include <imgui_internal.h>

namespace lui {

namespace {

// Return or keypad Enter went down since the last frame while no text field
// had the keyboard, and whether that press is still held.
bool s_enter_pressed = false;
bool s_enter_held = false;
// +1 Tab, -1 Shift+Tab, 0 none, since the last frame.
int s_tab_dir = 0;
// The direction of the Tab move the library finishes this frame, the item
// that move started from, and how many disabled items it has passed over.
int s_tab_moving = 0;
ImGuiID s_tab_origin = 0;
int s_tab_skipped = 0;
// Tab passes over disabled items one frame each; a window with nothing but
// disabled items stops somewhere.
constexpr int kMaxTabSkips = 64;
// Until the library has given its start focus (PLAY) and that focus is
// live, or the mouse is used first.
bool s_start_pending = true;

bool is_enter(SDL_Keycode k) { return k == SDLK_RETURN || k == SDLK_KP_ENTER; }

// Ctrl+Tab and Alt+Tab stay the library's and the desktop's.
bool is_plain_tab(const SDL_KeyboardEvent& k) {
    return k.keysym.sym == SDLK_TAB && !(k.keysym.mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI));
}

// The state of the previous frame decides: a Return typed into a text field
// belongs to that field (it ends the edit) and never presses anything, not
// even in the frames after the field let go of the keyboard.
void enter_event(const SDL_KeyboardEvent& k) {
    if (k.type == SDL_KEYUP) {
        s_enter_held = false;
        return;
    }
    if (k.repeat || ImGui::GetIO().WantTextInput) return;
    s_enter_pressed = s_enter_held = true;
}

// The library gives its start focus (PLAY's default focus) without the
// highlight that lets Space act on it; keep the highlight on until that
// focus has landed.
void hand_over_start_focus(ImGuiContext& g) {
    if (!s_start_pending) return;
    g.NavDisableHighlight = false;
    if (g.NavId != 0) s_start_pending = false;
}

// The library's activate input, which presses the focused item, while
// Return is down; the frame of the press counts even when the key was let
// go before it. The key's state is read as well: its release may have gone
// to a binding capture that Return started, and a key held down for good
// would keep the next press from being one.
void feed_enter(ImGuiIO& io) {
    const Uint8* keys = SDL_GetKeyboardState(nullptr);
    if (!keys[SDL_SCANCODE_RETURN] && !keys[SDL_SCANCODE_KP_ENTER]) s_enter_held = false;
    if (s_enter_pressed || s_enter_held) io.NavInputs[ImGuiNavInput_Activate] = 1.0f;
    s_enter_pressed = false;
}

// A tabbing request of the library's own kind, but over every item of the
// focused window instead of its text fields only. Landing on a text field
// starts its edit, as the library's Tab does. Without a focus yet, Tab
// takes the first item and Shift+Tab the last.
bool submit_tab(ImGuiContext& g, int dir) {
    ImGuiWindow* window = g.NavWindow;
    if (!window || g.NavWindowingTarget || (window->Flags & ImGuiWindowFlags_NoNavInputs)) return false;
    const ImGuiScrollFlags scroll = ImGuiScrollFlags_KeepVisibleEdgeX | ImGuiScrollFlags_KeepVisibleEdgeY;
    ImGui::NavMoveRequestSubmit(ImGuiDir_None, dir < 0 ? ImGuiDir_Up : ImGuiDir_Down,
                                ImGuiNavMoveFlags_Tabbing | ImGuiNavMoveFlags_FocusApi, scroll);
    g.NavTabbingDir = dir < 0 ? -1 : g.NavId == 0 ? 0 : +1;
    g.NavTabbingResultFirst.Clear();
    g.NavTabbingCounter = -1;
    return true;
}

// Whether the Tab move the library just finished landed on a disabled item
// (its tabbing visits every item; pressing a disabled one does nothing).
bool landed_on_disabled(const ImGuiContext& g) {
    const ImGuiNavItemData* r = g.NavMoveResultLocal.ID == g.NavId      ? &g.NavMoveResultLocal
                                : g.NavTabbingResultFirst.ID == g.NavId ? &g.NavTabbingResultFirst
                                                                        : nullptr;
    return g.NavId != 0 && r && (r->InFlags & ImGuiItemFlags_Disabled);
}

// The Tab move to make this frame: a new key press, or the last move
// carried on past a disabled item.
int next_tab_move(const ImGuiContext& g) {
    const int moving = s_tab_moving;
    s_tab_moving = 0;
    if (s_tab_dir != 0) {
        s_tab_origin = g.NavId;
        s_tab_skipped = 0;
        return s_tab_dir;
    }
    if (moving && landed_on_disabled(g) && g.NavId != s_tab_origin && ++s_tab_skipped < kMaxTabSkips) return moving;
    return 0;
}

}  // namespace

void keys_reset() {
    s_enter_pressed = s_enter_held = false;
    s_tab_dir = s_tab_moving = s_tab_skipped = 0;
    s_tab_origin = 0;
    s_start_pending = true;
}

bool keys_event(const SDL_Event& e) {
    switch (e.type) {
        case SDL_MOUSEBUTTONDOWN:
            s_start_pending = false;  // the mouse user's own choice stands
            return true;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            break;
        default:
            return true;
    }
    const SDL_KeyboardEvent& k = e.key;
    if (is_enter(k.keysym.sym)) {
        enter_event(k);
        return true;  // text fields still read Return themselves
    }
    if (k.type == SDL_KEYDOWN && is_plain_tab(k)) {
        s_tab_dir = (k.keysym.mod & KMOD_SHIFT) ? -1 : +1;
        return false;  // the library's Tab would only visit text fields
    }
    return true;
}

void keys_new_frame() {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    hand_over_start_focus(g);
    feed_enter(ImGui::GetIO());
    ImGui::NewFrame();
    const int dir = next_tab_move(g);
    s_tab_dir = 0;
    if (dir != 0 && submit_tab(g, dir)) s_tab_moving = dir;
}

}  // namespace lui
