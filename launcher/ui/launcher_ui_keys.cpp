// Return, keypad Enter, Tab and Shift+Tab for the launcher, a start focus
// that takes keys at once, and a focus that follows its page when the view
// changes under it (see launcher_ui_keys.h).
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
// Set for a frame in which a Tab move or a refocus is being found: the
// child regions then open flattened, so that the library takes their items
// for the enclosing page's (and does not skip a region out of view).
bool s_flatten = false;
// Flags the move being made adds to the library's tabbing (it keeps the
// highlight hidden for a mouse user).
ImGuiNavMoveFlags s_move_extra = 0;
// The child region a Tab move starts from when the focus is on the region's
// own stop; 0 otherwise.
ImGuiID s_origin_region = 0;
// The focus has lost its item; this frame's refocus point takes it.
bool s_refocus_wanted = false;
// Until the library has given its start focus (PLAY) and that focus is
// live, or the mouse is used first.
bool s_start_pending = true;
// How many popups (lists, prompts, dialogs) were open as the last frame
// began.
int s_popups_open = 0;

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

// The window whose items a Tab move goes through: the focused window's
// root (the launcher's page, or an open dialog), never a page under an
// open prompt.
ImGuiWindow* tab_root(const ImGuiContext& g) {
    ImGuiWindow* root = g.NavWindow->RootWindow;
    ImGuiWindow* modal = ImGui::GetTopMostPopupModal();
    return modal && !(root->Flags & ImGuiWindowFlags_Popup) ? modal : root;
}

// The child region whose own stop has the focus (the arrow keys and Escape
// stop on regions), or 0.
ImGuiID focused_region(const ImGuiContext& g) {
    if (g.NavId == 0) return 0;
    for (const ImGuiWindow* w : g.Windows)
        if ((w->Flags & ImGuiWindowFlags_ChildWindow) && w->ChildId == g.NavId && w->ParentWindow == g.NavWindow)
            return g.NavId;
    return 0;
}

// A tabbing request of the library's own kind, but over every item (its
// own visits text fields only) of root and of the child regions inside it,
// which this frame opens flattened. dir +1 next, -1 previous, 0 first.
// Landing on a text field starts its edit, as the library's Tab does.
void submit_move(ImGuiContext& g, ImGuiWindow* root, int dir, ImGuiNavMoveFlags extra) {
    // The move starts from the root: its own items come before the regions'.
    g.NavWindow = root;
    const ImGuiScrollFlags scroll = ImGuiScrollFlags_KeepVisibleEdgeX | ImGuiScrollFlags_KeepVisibleEdgeY;
    ImGui::NavMoveRequestSubmit(ImGuiDir_None, dir < 0 ? ImGuiDir_Up : ImGuiDir_Down,
                                ImGuiNavMoveFlags_Tabbing | ImGuiNavMoveFlags_FocusApi | extra, scroll);
    g.NavTabbingDir = dir;
    g.NavTabbingResultFirst.Clear();
    g.NavTabbingCounter = -1;
    s_move_extra = extra;
    s_flatten = true;
}

// Without a focus yet, Tab takes the first item and Shift+Tab the last.
bool submit_tab(ImGuiContext& g, int dir) {
    ImGuiWindow* window = g.NavWindow;
    if (!window || g.NavWindowingTarget || (window->Flags & ImGuiWindowFlags_NoNavInputs)) return false;
    s_origin_region = focused_region(g);
    submit_move(g, tab_root(g), dir < 0 ? -1 : g.NavId == 0 ? 0 : +1, s_move_extra);
    return true;
}

// A Tab move that starts on a region's own stop reaches the region here:
// forward, the region's first item comes next; backward, the item before
// the region stands (with none before it, the move goes on to the last).
void tab_from_region_start(ImGuiContext& g) {
    s_origin_region = 0;
    if (!g.NavMoveScoringItems || !(g.NavMoveFlags & ImGuiNavMoveFlags_Tabbing)) return;
    if (g.NavTabbingDir > 0) {
        g.NavTabbingCounter = 1;
    } else if (g.NavTabbingDir < 0 && g.NavMoveResultLocal.ID != 0) {
        g.NavMoveScoringItems = false;
        g.NavAnyRequest = g.NavInitRequest;
    }
}

// Whether the last frame closed a popup. The library then gave the focus
// back to the control that opened it, which that frame had drawn already:
// its item has not been seen since, but it is there.
bool popup_closed(const ImGuiContext& g) {
    const bool closed = g.OpenPopupStack.Size < s_popups_open;
    s_popups_open = g.OpenPopupStack.Size;
    return closed;
}

// Whether the focused item went undrawn in the last frame because it is
// gone: not because a move is about to replace it, nor because its region
// was scrolled out of view (the library then skips the region's items).
bool focus_lost(const ImGuiContext& g) {
    if (s_flatten || g.NavId == 0 || g.NavIdIsAlive || !g.NavWindow) return false;
    if (g.NavMoveSubmitted || g.NavMoveForwardToNextFrame || g.NavInitRequest || g.NavInitResultId != 0) return false;
    for (const ImGuiWindow* w = g.NavWindow; w; w = w->ParentWindow)
        if (w->Active && w->SkipItems) return false;
    return true;
}

// A refocus that lands on a disabled item carries on as a Tab does.
void refocus_moving() {
    s_tab_moving = +1;
    s_tab_origin = 0;
    s_tab_skipped = 0;
}

// A focus that lost its item: inside a dialog the dialog's first item takes
// it at once, on the page the refocus point of this frame.
void start_refocus(ImGuiContext& g) {
    if (!g.NavWindow) return;
    ImGuiWindow* root = tab_root(g);
    // A mouse user's focus moves without showing.
    s_move_extra = g.NavDisableHighlight ? ImGuiNavMoveFlags_DontSetNavHighlight : 0;
    if (root->Flags & ImGuiWindowFlags_Popup) {
        submit_move(g, root, 0, s_move_extra);
        refocus_moving();
        return;
    }
    s_refocus_wanted = true;
    s_flatten = true;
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
        s_move_extra = 0;
        return s_tab_dir;
    }
    if (moving && landed_on_disabled(g) && g.NavId != s_tab_origin && ++s_tab_skipped < kMaxTabSkips) return moving;
    return 0;
}

}  // namespace

void keys_reset() {
    s_enter_pressed = s_enter_held = false;
    s_tab_dir = s_tab_moving = s_tab_skipped = 0;
    s_tab_origin = s_origin_region = 0;
    s_move_extra = 0;
    s_flatten = s_refocus_wanted = false;
    s_start_pending = true;
    s_popups_open = 0;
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
    const bool closed = popup_closed(g);
    const bool lost = !closed && focus_lost(g);  // read before the library clears it
    ImGui::NewFrame();
    s_flatten = s_refocus_wanted = false;
    s_origin_region = 0;
    if (lost) {
        // A Tab pressed meanwhile moves on from the new focus, next frame.
        s_tab_moving = 0;
        start_refocus(g);
        return;
    }
    const int dir = next_tab_move(g);
    s_tab_dir = 0;
    if (dir != 0 && submit_tab(g, dir)) s_tab_moving = dir;
}

bool begin_child(const char* id, const ImVec2& size, bool border, ImGuiWindowFlags flags) {
    if (s_flatten) {
        flags |= ImGuiWindowFlags_NavFlattened;
        if (s_origin_region != 0 && ImGui::GetID(id) == s_origin_region) tab_from_region_start(*GImGui);
    }
    return ImGui::BeginChild(id, size, border, flags);
}

void keys_refocus_here() {
    if (!s_refocus_wanted) return;
    s_refocus_wanted = false;
    ImGuiContext& g = *GImGui;
    submit_move(g, g.CurrentWindow, +1, s_move_extra);
    g.NavTabbingCounter = 1;  // the next item drawn
    refocus_moving();
}

}  // namespace lui
