// The panels' shared controls: each reports itself to the item probe, so a
// test can press any of them by its label.
#include "launcher/ui/panel_kit.h"

#include <cstdio>
#include <cstring>

#include "launcher/launcher_entry.h"
#include <imgui_internal.h>

#include "launcher/ui/launcher_ui_cpp.h"

namespace lui {

// Wraps ImGui controls so that each, once drawn, passes through note_item, which hands the last
// item's label and rectangle to g_item_probe when one is set. The stepper reports through its two
// pbutton calls, while the header row, tooltip, text and alignment helpers report nothing. Between
// frames only the probe pointer and the delayed tooltip's key and start time are kept.
ItemProbe g_item_probe = nullptr;

void note_item(const char* label, bool enabled) {
    if (g_item_probe) g_item_probe(label, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), enabled);
}

bool pbutton(const char* label, float w, float h, bool enabled) {
    const bool pressed = button(label, w, h, enabled);
    note_item(label, enabled);
    return pressed;
}

bool pcheck(const char* label, bool value, bool enabled) {
    if (!enabled) ImGui::BeginDisabled();
    // ImGui flips this scratch copy, not the caller's state, so the box shows the new value only
    // once the caller passes it in.
    bool v = value;
    const bool clicked = ImGui::Checkbox(label, &v);
    if (!enabled) ImGui::EndDisabled();
    note_item(label, enabled);
    return clicked && enabled;
}

bool pselectable(const char* label, bool selected, bool enabled) {
    const bool chosen = ImGui::Selectable(label, selected, enabled ? 0 : ImGuiSelectableFlags_Disabled);
    if (selected) ImGui::SetItemDefaultFocus();  // a list opens on its current choice
    note_item(label, enabled);
    return chosen && enabled;
}

bool pbegin_combo(const char* label, const char* preview, float width) {
    ImGui::SetNextItemWidth(width);
    const bool open = ImGui::BeginCombo(label, preview);
    note_item(label);
    return open;
}

void plain_headers_row() {
    ImGui::TableNextRow(ImGuiTableRowFlags_Headers, ImGui::TableGetHeaderRowHeight());
    const int columns = ImGui::TableGetColumnCount();
    for (int c = 0; c < columns; ++c) {
        if (!ImGui::TableSetColumnIndex(c)) continue;
        const char* name = ImGui::TableGetColumnName(c);
        // Stops at "##", so a column named "Name##x" shows as "Name".
        ImGui::TextUnformatted(name, ImGui::FindRenderedTextEnd(name));
    }
}

namespace {
// The item hovered since when, for the delayed tooltips.
ImGuiID s_hover_key = 0;
double s_hover_since = 0;
constexpr double kHoverDelay = 0.45;
}  // namespace

void tip(const char* text, bool delayed, float wrap) {
    if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return;
    if (delayed) {
        const ImVec2 r = ImGui::GetItemRectMin();
        // The item's top-left corner serves as its key. A different corner restarts the clock, so
        // a delayed tip waits 0.45 s on each newly hovered item.
        const ImGuiID key = ImHashData(&r, sizeof r);
        if (key != s_hover_key) s_hover_key = key, s_hover_since = ImGui::GetTime();
        if (ImGui::GetTime() - s_hover_since < kHoverDelay) return;
    }
    ImGui::BeginTooltip();
    if (wrap > 0) ImGui::PushTextWrapPos(wrap);
    ImGui::TextUnformatted(launcher_i18n_text(text));
    if (wrap > 0) ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

void dim_text(const LauncherTheme* t, const char* text) {
    ImGui::TextColored(col(t, kTextDim), "%s", launcher_i18n_text(text));
}

void align_right(float w) {
    const float x = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - w;
    // Moves only rightwards: at x 100 with 300 left, a width of 84 goes to 316; with 50 left the
    // result is 66, and the cursor stays so the item does not cover what precedes it.
    if (x > ImGui::GetCursorPosX()) ImGui::SetCursorPosX(x);
}

void stepper(const char* name, int value, const char* suffix, int* out) {
    ImGui::PushID(name);
    char id[64];
    std::snprintf(id, sizeof id, "-##%s", name);
    if (pbutton(id, 32, 30)) *out = -5;
    ImGui::SameLine(0, 6);
    char text[32];
    std::snprintf(text, sizeof text, "%d%s", value, suffix);
    const ImVec2 p = ImGui::GetCursorPos();
    const float tw = ImGui::CalcTextSize(text).x;
    const float th = ImGui::GetTextLineHeight();
    ImGui::SetCursorPos(ImVec2(p.x + (58 - tw) / 2, p.y + (30 - th) / 2));
    ImGui::TextUnformatted(text);
    // Placed from p, not from the text's end, so "+" keeps its place whatever the value's width.
    ImGui::SetCursorPos(ImVec2(p.x + 58 + 6, p.y));
    std::snprintf(id, sizeof id, "+##%s", name);
    if (pbutton(id, 32, 30)) *out = 5;
    ImGui::PopID();
}

const char* elide_left(const char* text, float width, char* out, size_t size) {
    if (!out || size == 0) return out;
    if (!text) text = "";
    if (ImGui::CalcTextSize(text).x <= width) {
        std::snprintf(out, size, "%s", text);
        return out;
    }
    const size_t len = std::strlen(text);
    char work[320];
    // Drops one more leading byte per pass, so the first tail that fits is the longest. Text under
    // two bytes skips the loop and becomes the ellipsis alone.
    for (size_t k = 1; len >= 2 && k < len; ++k) {
        if ((text[k] & 0xC0) == 0x80) continue;  // start on whole characters
        std::snprintf(work, sizeof work, "\xE2\x80\xA6%s", text + k);
        if (ImGui::CalcTextSize(work).x <= width) {
            std::snprintf(out, size, "%s", work);
            return out;
        }
    }
    std::snprintf(out, size, "%s", "\xE2\x80\xA6");
    return out;
}

}  // namespace lui
