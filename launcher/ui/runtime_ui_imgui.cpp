// The in-game settings menu drawn with Dear ImGui inside the host's own
// frame: a pad layout (sections beside items from 640 wide) and a touch
// layout with larger rows and buttons. It keeps no state of its own; what
// it changes (selection, editing, toast) is the menu's.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_theme.h"
#include "launcher/runtime_ui.h"

namespace {

// Draws the open menu in one pass per call inside a frame the caller has already begun: the entry
// point at the end chooses theme and layout, pushes the style, opens one centred window and fills
// it with sections, item rows and a footer. Input is handled as the widgets are drawn, so a click
// or a hover writes the menu's selection at once, while value changes go through the
// veskar_runtime_ui calls, which act on the selected item. These enumerators index the theme's
// colors array, so their numbers must follow its order.
enum { kBg = 0, kPanel = 2, kPanelHover = 3, kFrame = 4, kFrameHover = 5, kBorder = 6, kAccent = 7,
       kAccentPressed = 8, kHighlight = 10, kText = 11, kTextDim = 12 };
// Indexes into the theme's metrics array; like the color roles, they hold only as long as the
// theme fills that array in this order.
enum { kSpacingY = 1, kSpacingX = 2, kRowHeight = 6 };

ImVec4 color(const LauncherTheme& t, int role, float alpha_scale = 1.0f) {
    const float* c = t.colors[role];
    return ImVec4(c[0], c[1], c[2], c[3] * alpha_scale);
}

// Sizes in pixels, worked out anew for each drawn frame, so a resized display takes effect at
// once. The field s is the scale against the pad layout, where it is 1.
struct Layout {
    bool touch;
    float s, margin, max_w, max_h, rounding, child_rounding, padding, spacing;
    float scrollbar;  // 0: unchanged
    float font_scale; // 0: unchanged
    float two_pane_from, section_row_h;
};

// The pad layout is fixed numbers; the touch layout grows with the shorter side of the display, so
// turning a device changes the width but not the size of a row. Value initialisation leaves
// scrollbar and font_scale at 0 for the pad layout.
Layout layout_for(bool touch, ImVec2 display) {
    Layout l{};
    l.touch = touch;
    const float m = std::min(display.x, display.y);
    if (!touch) {
        l.s = 1;
        l.margin = 24;
        l.max_w = 780, l.max_h = 680;
        l.rounding = 14, l.child_rounding = 6, l.padding = 24, l.spacing = 8;
        l.two_pane_from = 640;
        l.section_row_h = 44;
        return l;
    }
    // A touch row is 92 to 124 pixels high, and s is that height over the pad row's 44. With a
    // shorter side of 1200, 0.085 * 1200 is 102 and s is about 2.32, which makes the padding about
    // 56.
    l.s = std::clamp(0.085f * m, 92.0f, 124.0f) / 44;
    l.margin = std::max(0.025f * m, 20.0f);
    l.max_w = display.x, l.max_h = display.y;
    l.rounding = 14 * l.s, l.child_rounding = 6 * l.s, l.padding = 24 * l.s, l.spacing = 8 * l.s;
    l.scrollbar = std::max(1.5f * l.padding, 30.0f);
    // The wanted text height, turned into a factor on the present font size. A shorter side of
    // 1200 gives 43.2, so a 16 pixel font is scaled by 2.7; the lower bound of 1 keeps a large
    // font from being shrunk.
    const float T = std::clamp(0.036f * m, 34.0f, 48.0f);
    l.font_scale = std::clamp(T / ImGui::GetFontSize(), 1.0f, 4.0f);
    l.two_pane_from = 900;
    l.section_row_h = 44 * l.s;
    return l;
}

// Writes what the right side of a row shows. Text and action items are answered first because they
// have no number to ask for; the remaining kinds need a current value. Longer text is cut to size.
void value_text(const VeskarRuntimeUi* ui, const VeskarRuntimeUiItem* it, char* out, size_t size) {
    if (it->kind == VESKAR_RUNTIME_UI_TEXT) {
        veskar_runtime_ui_current_text(ui, it, out, size);
        if (!out[0]) std::snprintf(out, size, "(not set)");
        return;
    }
    if (it->kind == VESKAR_RUNTIME_UI_ACTION) {
        std::snprintf(out, size, "OPEN");
        return;
    }
    i32 v = 0;
    if (!veskar_runtime_ui_current_value(ui, it, &v)) {
        std::snprintf(out, size, "Unavailable");
        return;
    }
    // A choice without a label table falls through to the plain number at the end, while a value
    // its table has no label for shows as unavailable.
    if (it->kind == VESKAR_RUNTIME_UI_CHOICE && it->choice_labels) {
        const char* label = veskar_runtime_ui_choice_label(it, v);
        std::snprintf(out, size, "%s", label ? label : "Unavailable");
    } else if (it->kind == VESKAR_RUNTIME_UI_TOGGLE) {
        std::snprintf(out, size, "%s", v ? "On" : "Off");
    } else if (it->key && std::strcmp(it->key, "input.gyro_sensitivity") == 0) {
        // This setting is kept in hundredths, so a stored 150 shows as 1.50x.
        std::snprintf(out, size, "%.2fx", v / 100.0);
    } else {
        std::snprintf(out, size, "%d", v);
    }
}

// With enter_on_click, used when sections and items share one pane, a click also opens the
// section; beside an items pane, selecting it is enough.
void draw_sections(VeskarRuntimeUi* ui, const LauncherTheme& t, bool enter_on_click, float row_h) {
    for (size_t i = 0; i < ui->section_count; ++i) {
        // The index serves as the ID, so two sections with the same name remain separate widgets.
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::Selectable(ui->sections[i], i == ui->current_section, 0, ImVec2(0, row_h))) {
            ui->current_section = i;
            if (enter_on_click) veskar_runtime_ui_enter_section(ui, i);
        }
        // Hovering selects as well. The items pane is drawn after this list, so it shows the new
        // section in the same frame.
        if (ImGui::IsItemHovered()) ui->current_section = i;
        ImGui::PopID();
    }
}

// The text field of the item being edited; Enter commits, Escape or another
// active item cancels.
void draw_text_edit(VeskarRuntimeUi* ui, const VeskarRuntimeUiItem* it, const Layout& l, ImVec2 row_min, ImVec2 row_max,
                    float ctrl_h, const LauncherTheme& t) {
    // A touch field takes 42 percent of the row within bounds: a row 1000 wide gives 420.
    const float w = l.touch ? std::clamp(0.42f * (row_max.x - row_min.x), 240.0f, 520.0f) : 200;
    const float sx = t.metrics[kSpacingX];
    ImGui::SetCursorScreenPos(ImVec2(row_max.x - sx - w, row_min.y + (row_max.y - row_min.y - ctrl_h) / 2));
    ImGui::SetNextItemWidth(w);
    // Focus is asked for only while no widget is active; asking in each frame would take it back
    // from whatever the user turned to.
    if (ImGui::GetActiveID() == 0) ImGui::SetKeyboardFocusHere();
    const bool enter = ImGui::InputText("##edit", ui->text_buffer, sizeof ui->text_buffer,
                                        ImGuiInputTextFlags_AutoSelectAll | ImGuiInputTextFlags_EnterReturnsTrue);
    if (enter) {
        veskar_runtime_ui_commit_text(ui, it, ui->text_buffer);
        ui->text_editing = 0;
    } else if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) {
        // Leaving edit mode without a commit is the whole of cancelling: the setting is untouched,
        // since typing changes only text_buffer.
        ui->text_editing = 0;
    } else if (ImGui::GetActiveID() != 0 && ImGui::GetActiveID() != ImGui::GetItemID()) {
        // An active ID of 0 does not count as leaving, because the field itself is not active yet
        // in the frame that asks for focus.
        ui->text_editing = 0;
    }
}

// Each row is one full-width Selectable; label, description and value are painted over it through
// the draw list, and buttons or the text field are placed on top by moving the cursor.
void draw_items(VeskarRuntimeUi* ui, const LauncherTheme& t, const Layout& l) {
    const float sy = t.metrics[kSpacingY], sx = t.metrics[kSpacingX];
    const size_t n = veskar_runtime_ui_section_item_count(ui, ui->current_section);
    for (size_t i = 0; i < n; ++i) {
        const VeskarRuntimeUiItem* it = veskar_runtime_ui_section_item(ui, ui->current_section, i);
        if (!it) continue;
        // All rows use the same widget names, so the index on the ID stack is what tells them
        // apart.
        ImGui::PushID(static_cast<int>(i));
        const bool enabled = veskar_runtime_ui_item_enabled(ui, it) != 0;
        const bool lit = ui->in_section && i == ui->current_item;
        const bool has_desc = it->description && it->description[0];
        const float e = t.metrics[kRowHeight] + (has_desc ? sy : 0);
        const bool range = it->kind == VESKAR_RUNTIME_UI_RANGE;
        // Disabled rows ignore clicks and do not report hovering, so the pointer cannot select
        // them. The matching EndDisabled must stay under the same condition.
        if (!enabled) ImGui::BeginDisabled();
        // Range and text rows carry widgets of their own; without the overlap flag the Selectable
        // beneath would take the mouse from them.
        const ImGuiSelectableFlags flags = range || it->kind == VESKAR_RUNTIME_UI_TEXT ? ImGuiSelectableFlags_AllowItemOverlap : 0;
        if (ImGui::Selectable("##setting", lit, flags, ImVec2(0, e))) {
            ui->current_item = i;
            ui->in_section = 1;
            // The call works on the selected item, so the selection has to be set before it. A
            // click on a range row only selects, since its steps belong to the two buttons.
            if (!range) veskar_runtime_ui_adjust_current(ui, 1, 1, 0);
        }
        if (ImGui::IsItemHovered()) {
            ui->current_item = i;
            ui->in_section = 1;
        }
        // Read the rectangle here: once a button is drawn, ImGui's last item is that button and no
        // longer the row.
        const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
        ImDrawList* dl = ImGui::GetWindowDrawList();
        const float line = ImGui::GetTextLineHeight();
        dl->AddText(ImVec2(a.x + sx, a.y + sy),
                    ImGui::GetColorU32(enabled ? color(t, kText) : color(t, kTextDim, 0.65f)), it->label ? it->label : "");
        if (has_desc) dl->AddText(ImVec2(a.x + sx, a.y + sy + line + 2), ImGui::GetColorU32(color(t, kTextDim)), it->description);
        const float g = l.touch ? std::max(0.9f * e, 76.0f) : 38, f = l.touch ? 12 : 6;
        const float ctrl_h = l.touch ? std::max(0.72f * e, ImGui::GetFrameHeight()) : ImGui::GetFrameHeight();
        float value_right = b.x - sx;
        if (range && enabled) {
            // The value ends where the minus button begins. In the pad layout with a vertical
            // spacing of 8, two 38 wide buttons, the gap of 6 and the 8 put that 90 pixels left of
            // the row's edge.
            value_right = b.x - (2 * g + f + sy);
            const float y = a.y + (e - ctrl_h) / 2;
            ImGui::SetCursorScreenPos(ImVec2(b.x - sy - 2 * g - f, y));
            if (ImGui::Button("-", ImVec2(g, ctrl_h))) {
                ui->current_item = i, ui->in_section = 1;
                veskar_runtime_ui_adjust_current(ui, -1, 1, 0);
            }
            ImGui::SameLine(0, f);
            if (ImGui::Button("+", ImVec2(g, ctrl_h))) {
                ui->current_item = i, ui->in_section = 1;
                veskar_runtime_ui_adjust_current(ui, 1, 1, 0);
            }
        }
        // Only the selected text row turns into a field; the others keep showing their values
        // during an edit.
        if (lit && ui->text_editing && it->kind == VESKAR_RUNTIME_UI_TEXT) {
            draw_text_edit(ui, it, l, a, b, ctrl_h, t);
        } else {
            char value[128];
            value_text(ui, it, value, sizeof value);
            const float w = ImGui::CalcTextSize(value).x;
            dl->AddText(ImVec2(value_right - w, a.y + sy),
                        ImGui::GetColorU32(color(t, lit && enabled ? kHighlight : kTextDim)), value);
        }
        if (!enabled) ImGui::EndDisabled();
        // The overlaid widgets have moved the cursor, so it is set again from the row's own
        // rectangle; otherwise the next row would start at a button or field.
        ImGui::SetCursorScreenPos(ImVec2(a.x, b.y + ImGui::GetStyle().ItemSpacing.y));
        ImGui::Dummy(ImVec2(0, 0));
        ImGui::PopID();
    }
}

// Reports how many colors and variables were pushed so that the caller can pop exactly as many. A
// push added here must raise its count, or the style leaks into the host's other windows.
void push_style(const Layout& l, const LauncherTheme& t, int* colors, int* vars) {
    ImGui::PushStyleColor(ImGuiCol_WindowBg, color(t, kBg, 0.98f));
    ImGui::PushStyleColor(ImGuiCol_ChildBg, color(t, kPanel, 0.96f));
    ImGui::PushStyleColor(ImGuiCol_Border, color(t, kBorder));
    ImGui::PushStyleColor(ImGuiCol_Text, color(t, kText));
    ImGui::PushStyleColor(ImGuiCol_TextDisabled, color(t, kTextDim));
    ImGui::PushStyleColor(ImGuiCol_Header, color(t, kFrameHover));
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, color(t, kPanelHover));
    ImGui::PushStyleColor(ImGuiCol_HeaderActive, color(t, kAccentPressed));
    ImGui::PushStyleColor(ImGuiCol_Button, color(t, kFrame));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, color(t, kFrameHover));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, color(t, kAccentPressed));
    *colors = 11;
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, l.rounding);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, l.child_rounding);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, l.child_rounding);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(l.padding, l.padding));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(l.spacing, l.spacing));
    *vars = 5;
    if (l.scrollbar > 0) {
        ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, l.scrollbar);
        ImGui::PushStyleVar(ImGuiStyleVar_GrabMinSize, l.scrollbar);
        *vars += 2;
    }
}

}  // namespace

extern "C" void veskar_runtime_ui_render_imgui(VeskarRuntimeUi* ui) {
    // These exits come before anything is pushed or begun, so there is nothing to undo on them.
    if (!ui || !ui->open || !ImGui::GetCurrentContext()) return;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    if (display.x <= 0 || display.y <= 0) return;
    LauncherTheme t;
    launcher_theme_for_system(ui->config.system_id, &t);
    const Layout l = layout_for(ui->config.flags & VESKAR_RUNTIME_UI_FLAG_TOUCH, display);

    ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0, 0), display, IM_COL32(0, 0, 0, 150));
    // The margin limits small displays and the maximum large ones: a 1280x720 pad display gives
    // 780x672.
    const ImVec2 size(std::min(display.x - 2 * l.margin, l.max_w), std::min(display.y - 2 * l.margin, l.max_h));
    ImGui::SetNextWindowPos(ImVec2(display.x / 2, display.y / 2), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(size);
    int colors = 0, vars = 0;
    push_style(l, t, &colors, &vars);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                   ImGuiWindowFlags_NoSavedSettings;
    if (ImGui::Begin("##veskar-runtime-ui", nullptr, flags)) {
        if (l.font_scale > 0) ImGui::SetWindowFontScale(l.font_scale);
        const char* title = ui->config.title ? ui->config.title : "Settings";
        ImGui::TextColored(color(t, kHighlight), "%s", title);
        if (ui->config.subtitle) {
            const float w = ImGui::CalcTextSize(ui->config.subtitle).x;
            ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - w));
            ImGui::TextDisabled("%s", ui->config.subtitle);
        }
        ImGui::Separator();
        const ImGuiStyle& st = ImGui::GetStyle();
        const float footer = l.touch ? 2 * st.ItemSpacing.y + std::max(0.82f * 44 * l.s, ImGui::GetFrameHeight())
                                     : ImGui::GetTextLineHeightWithSpacing() + l.padding + 2;
        // ImGui reads a child height of 0 as all remaining space and a negative one as an offset
        // from the end, so a very low window is held at 1.
        const float content_h = std::max(1.0f, ImGui::GetContentRegionAvail().y - footer);
        // The window's width decides, not the display's: with margins of 24, the pad layout needs
        // a display 688 wide to reach 640.
        if (size.x >= l.two_pane_from) {
            const float pane = l.touch ? std::clamp(0.2f * size.x, 280.0f, 520.0f) : 190;
            if (ImGui::BeginChild("##sections", ImVec2(pane, content_h), true))
                draw_sections(ui, t, false, l.section_row_h);
            ImGui::EndChild();
            ImGui::SameLine();
            if (ImGui::BeginChild("##items", ImVec2(0, content_h), true)) {
                if (ui->current_section < ui->section_count)
                    ImGui::TextColored(color(t, kHighlight), "%s", ui->sections[ui->current_section]);
                ImGui::Separator();
                draw_items(ui, t, l);
            }
            ImGui::EndChild();
        } else {
            if (ImGui::BeginChild("##content", ImVec2(0, content_h), true)) {
                if (ui->in_section) {
                    // The items are still drawn in this frame; in_section is looked at again in
                    // the next one.
                    if (ImGui::SmallButton("< Back")) veskar_runtime_ui_leave_section(ui);
                    ImGui::SameLine();
                    if (ui->current_section < ui->section_count)
                        ImGui::TextUnformatted(ui->sections[ui->current_section]);
                    ImGui::Separator();
                    draw_items(ui, t, l);
                } else {
                    draw_sections(ui, t, true, t.metrics[kRowHeight]);
                }
            }
            ImGui::EndChild();
        }
        ImGui::Separator();
        if (l.touch) {
            ImGui::TextDisabled("Tap a section or setting");
        } else {
            ImGui::TextDisabled("%s  Select    %s  Back    D-pad / Arrows  Navigate",
                                ui->config.select_label ? ui->config.select_label : "Select",
                                ui->config.back_label ? ui->config.back_label : "Back");
        }
        if (ui->toast_frames) {
            ImGui::SameLine();
            ImGui::TextColored(color(t, kHighlight), "%s", ui->toast_text);
            // The toast's life is counted in drawn frames, not in time, so it stops running down
            // while the menu is closed.
            --ui->toast_frames;
        }
        const float text_w = ImGui::CalcTextSize("Resume").x;
        // A height of 0 lets ImGui use its normal button height, which the pad layout keeps.
        float bw = 2 * l.padding + text_w, bh = 0;
        if (l.touch) {
            bw = std::max(bw, 320.0f);
            bh = std::max(0.82f * 44 * l.s, ImGui::GetFrameHeight());
        }
        ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - bw));
        if (ImGui::Button("Resume", ImVec2(bw, bh))) veskar_runtime_ui_close(ui);
    }
    // End must follow Begin even when Begin returned false, which is why it stands outside the
    // block; the children above follow the same rule.
    ImGui::End();
    ImGui::PopStyleVar(vars);
    ImGui::PopStyleColor(colors);
}
