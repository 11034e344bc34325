// The small drawing pieces every launcher panel uses: the letter-spaced
// section heading, the tick/cross mark, text links, pictures fitted into a
// box, and fixed-size buttons that can be shown disabled.
#include <algorithm>
#include <vector>

#include <imgui_internal.h>

#include "launcher/launcher_entry.h"
#include "launcher/ui/launcher_ui_cpp.h"
#include "launcher/ui/panel_kit.h"

namespace lui {

void eyebrow(const char* text) {
    const LauncherTheme* t = g_th;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float h = ImGui::GetTextLineHeight();
    const ImU32 c = t ? col32(t, kHighlight) : ImGui::GetColorU32(ImGuiCol_Text);
    dl->AddRectFilled(ImVec2(p.x, p.y + 0.12f * h), ImVec2(p.x + 3, p.y + 0.9f * h), c, 1.5f);
    float x = p.x + 3 + 10;
    const char* shown = launcher_i18n_text(text);
    const char* s = shown;
    while (*s) {
        const char* next = s + 1;
        while ((*next & 0xC0) == 0x80) ++next;  // whole UTF-8 sequences
        dl->AddText(ImVec2(x, p.y), c, s, next);
        x += ImGui::CalcTextSize(s, next).x + 2.2f;
        s = next;
    }
    ImGui::Dummy(ImVec2(x - p.x, h));
    note_item(shown, false);
}

// Drawn as text in the accent colour, but an item of its own, so that the
// keyboard reaches it: Tab stops on it and Return opens it, as a click does.
// It never takes a window's first focus, which stays on the window's
// buttons (Return at once must not open a browser).
void text_link(const char* label, const char* url, const LauncherTheme* t) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return;
    const ImVec2 size = ImGui::CalcTextSize(label, nullptr, true);
    // On the text line of the widgets beside it, as plain text stands.
    const ImVec2 pos(window->DC.CursorPos.x, window->DC.CursorPos.y + window->DC.CurrLineTextBaseOffset);
    const ImRect bb(pos, ImVec2(pos.x + size.x, pos.y + size.y));
    const ImGuiID id = window->GetID(label);
    ImGui::ItemSize(size, 0.0f);
    ImGui::PushItemFlag(ImGuiItemFlags_NoNavDefaultFocus, true);
    const bool shown = ImGui::ItemAdd(bb, id);
    ImGui::PopItemFlag();
    if (!shown) return;
    bool hovered = false, held = false;
    const bool pressed = ImGui::ButtonBehavior(bb, id, &hovered, &held);
    ImGui::RenderNavHighlight(bb, id);
    const ImU32 c = t ? col32(t, kAccent) : ImGui::GetColorU32(ImGuiCol_Text);
    window->DrawList->AddText(pos, c, label, ImGui::FindRenderedTextEnd(label));
    if (hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        window->DrawList->AddLine(ImVec2(bb.Min.x, bb.Max.y - 1), ImVec2(bb.Max.x, bb.Max.y - 1), c);
        ImGui::SetTooltip("%s", url);
    }
    note_item(label);
    if (pressed) open_url(url);
}

void state_mark(bool ok, const LauncherTheme* t) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 o = ImGui::GetCursorScreenPos();
    const float h = ImGui::GetTextLineHeight();
    const ImU32 c = col32(t, ok ? kOk : kWarn);
    auto at = [&](float x, float y) { return ImVec2(o.x + x * h, o.y + y * h); };
    if (ok) {
        dl->AddLine(at(0.16f, 0.5f), at(0.40f, 0.76f), c, 2);
        dl->AddLine(at(0.40f, 0.76f), at(0.84f, 0.24f), c, 2);
    } else {
        dl->AddLine(at(0.22f, 0.26f), at(0.78f, 0.74f), c, 2);
        dl->AddLine(at(0.22f, 0.74f), at(0.78f, 0.26f), c, 2);
    }
    ImGui::Dummy(ImVec2(h, h));
}

void image_fit_centered(const LauncherTexture& tex, float max_w, float max_h, float avail_w) {
    if (!usable(tex)) {
        const float pad = (avail_w - max_w) / 2;
        if (pad > 0) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + pad);
        ImGui::Dummy(ImVec2(max_w, max_h));
        return;
    }
    const float scale = std::min(max_w / tex.width, max_h / tex.height);
    const ImVec2 size(tex.width * scale, tex.height * scale);
    const float pad = (avail_w - size.x) / 2;
    if (pad > 0) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + pad);
    ImGui::Image(tex_id(tex), size);
}

bool button(const char* label, float w, float h, bool enabled) {
    if (!enabled) ImGui::BeginDisabled();
    const bool pressed = ImGui::Button(label, ImVec2(w, h));
    if (!enabled) ImGui::EndDisabled();
    return pressed && enabled;
}

}  // namespace lui

namespace lui {

namespace {

// Heights of the growing children as measured at the end of their last
// drawn frame, and those now open (they can nest) with whether the library
// draws them this frame.
ImGuiStorage s_grow_heights;
struct OpenGrowChild {
    ImGuiID key;
    bool drawn;
};
std::vector<OpenGrowChild> s_grow_stack;
constexpr float kFirstFrameHeight = 1.0f;

}  // namespace

bool begin_grow_child(const char* id, bool border, float width) {
    const ImGuiID key = ImGui::GetID(id);
    const float h = s_grow_heights.GetFloat(key, kFirstFrameHeight);
    const bool drawn = begin_child(id, ImVec2(width, h), border, ImGuiWindowFlags_NoScrollbar);
    s_grow_stack.push_back({key, drawn});
    return drawn;
}

void end_grow_child() {
    const OpenGrowChild open = s_grow_stack.back();
    s_grow_stack.pop_back();
    // The content ends at the cursor; the child's own bottom padding follows.
    const float used = ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y + ImGui::GetStyle().WindowPadding.y;
    ImGui::EndChild();
    // A child scrolled wholly out of view is skipped with nothing in it: it
    // keeps its height, or the page around it would shrink and scroll back.
    if (open.drawn) s_grow_heights.SetFloat(open.key, used);
}

}  // namespace lui
