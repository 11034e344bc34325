// Keyboard use of the launcher on top of the UI library's own navigation.
//
// This UI version presses the focused item with Space only, moves with Tab
// only between text fields, and shows the focus it gives PLAY at start
// without acting on it. Here Return and keypad Enter press the focused item
// while no text field has the keyboard, Tab and Shift+Tab move the focus
// through every item of the page in drawing order, into and out of its
// child regions (begin_child), and the start focus takes keys at once. A
// focus whose item has gone (the view changed under it) moves at once to
// the page's refocus point (keys_refocus_here); a list or dialog that
// closes leaves the focus on the control that opened it.
#pragma once

#include <SDL2/SDL.h>
#include <imgui.h>

namespace lui {

// A new launcher run: no key held, the start focus not yet handed over.
void keys_reset();

// Sees every event that reaches the UI; false when the event was taken
// here and must not reach the UI library's back-end as well.
bool keys_event(const SDL_Event& e);

// Starts the UI frame in place of ImGui::NewFrame, feeding the keys seen
// since the previous frame into the library's navigation.
void keys_new_frame();

// ImGui::BeginChild for the screens' child regions: while Tab looks for
// its next item, the items inside count as the enclosing page's. Pair with
// ImGui::EndChild.
bool begin_child(const char* id, const ImVec2& size, bool border = false, ImGuiWindowFlags flags = 0);

// Where a focus that has lost its item goes: to the first item drawn after
// this call.
void keys_refocus_here();

}  // namespace lui
