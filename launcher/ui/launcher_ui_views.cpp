// One frame of the launcher: the backdrop, the header with its navigation
// buttons, the body of the current view built from the panel registry, the
// footer with PLAY, then every dialog that is open.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_entry.h"
#include "launcher/ui/launcher_ui_cpp.h"
#include "launcher/ui/launcher_ui_panels.h"
#include "launcher/ui/page_assist.h"
#include "launcher/ui/page_netplay.h"
#include "launcher/ui/panel_kit.h"

namespace lui {

namespace {

// Lays out one launcher frame from top to bottom in a transparent window that fills the viewport.
// The profile's lists decide which panels the dashboard, settings and controller views may hold:
// used_panel turns an id into a panel or null, and draw_panel accepts null, so layout code can
// place panels without testing each one. dashboard raises g_game_fill_h and g_save_fill_h around
// the panels that should stretch. The order in draw_ui matters, because header, rule and body each
// start at the cursor the one before left behind.
constexpr float kNarrowWidth = 820;
constexpr float kNavButtonW = 110, kNavButtonH = 34, kNavGap = 6;
constexpr float kFooterH = 46, kPlayW = 210, kNetplayW = 170;
// The body leaves kBodyReserve pixels free below it and does not shrink under kBodyMinH, even when
// the window is too short for both.
constexpr float kBodyReserve = 92, kBodyMinH = 80;
constexpr float kDashLeftW = 400;

const char* tr(const char* s) { return launcher_i18n_text(s); }

// list is a null-terminated array of ids and may itself be null. A panel comes back when the
// profile lists it, the registry knows it and it is available for this model; null covers the
// other cases without telling them apart.
const LauncherPanel* used_panel(const char* const* list, const char* id, const LauncherModel* m) {
    if (!list) return nullptr;
    for (const char* const* p = list; *p; ++p) {
        if (std::strcmp(*p, id) != 0) continue;
        const LauncherPanel* row = launcher_panel_find(id);
        return row && launcher_panel_available(row, m) ? row : nullptr;
    }
    return nullptr;
}

void draw_backdrop(const LauncherTheme* t) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImDrawList* bg = ImGui::GetBackgroundDrawList();
    const ImVec2 p0 = vp->Pos, p1(vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y);
    // Two gradients meet at 42 percent of the height, 302.4 on a 720-pixel viewport at the origin.
    // AddRectFilledMultiColor takes its corners clockwise from the top left, so the first two
    // colours are the top edge.
    const float mid = p0.y + vp->Size.y * 0.42f;
    const ImU32 top = col32(t, kBg), middle = col32(t, kBgMid);
    bg->AddRectFilledMultiColor(p0, ImVec2(p1.x, mid), top, top, middle, middle);
    bg->AddRectFilledMultiColor(ImVec2(p0.x, mid), p1, middle, middle, top, top);
    // The factor is 0.1 over the accent's own alpha: 0.1 for an opaque accent, 0.2 for one at 0.5.
    // The lower limit keeps the division finite when that alpha is 0.
    const ImU32 glow = col32(t, kAccent, 0.1f / std::max(t->colors[kAccent][3], 1e-6f));
    const ImU32 clear = col32(t, kAccent, 0.0f);
    bg->AddRectFilledMultiColor(p0, ImVec2(p1.x, p0.y + 90), glow, glow, clear, clear);
    if (!t->scanlines) return;
    // The foreground list is painted over the windows, so the scanlines, one pixel in every three,
    // cover the UI too, while the gradients lie behind it.
    ImDrawList* fg = ImGui::GetForegroundDrawList();
    for (float y = p0.y; y < p1.y; y += 3) fg->AddRectFilled(ImVec2(p0.x, y), ImVec2(p1.x, y + 1), col32(t, kScanline));
}

// Navigation buttons at the header's right edge.
void header_buttons(LauncherModel* m, float right, float top) {
    // Sized for the dashboard at its fullest, Settings and three optional entries; a further entry
    // needs a larger array.
    struct Nav {
        const char* label;
        i32 view;
    } navs[4];
    int n = 0;
    if (m->view == LAUNCHER_VIEW_DASHBOARD) {
        navs[n++] = {"Settings", LAUNCHER_VIEW_SETTINGS};
        if (m->host.mod_provider) navs[n++] = {"Mods", LAUNCHER_VIEW_MODS};
        if (m->host.offer_assist_tools) navs[n++] = {"Assist Tools", LAUNCHER_VIEW_ASSIST_TOOLS};
        if (m->host.credits_text && m->host.credits_text[0]) navs[n++] = {"Credits", LAUNCHER_VIEW_CREDITS};
    } else {
        navs[n++] = {"< Back", LAUNCHER_VIEW_DASHBOARD};
    }
    // Right-aligned row: four buttons take 4 * 110 + 3 * 6 = 458 pixels, so the first starts that
    // far left of the edge.
    float x = right - (n * kNavButtonW + (n - 1) * kNavGap);
    if (m->view == LAUNCHER_VIEW_NETPLAY && m->netplay_available) {
        // Back is the sole navigation button in this view, so the name button ends 6 pixels left
        // of it and starts at right - 286.
        ImGui::SetCursorScreenPos(ImVec2(x - kNavGap - kNetplayW, top));
        // One id whatever the name says.
        char label[96];
        std::snprintf(label, sizeof label, "%s###np_player_name",
                      m->np_player_name[0] ? m->np_player_name : tr("Set player name"));
        if (pbutton(label, kNetplayW, kNavButtonH)) np_open_name_dialog(m);
    }
    for (int i = 0; i < n; ++i) {
        ImGui::SetCursorScreenPos(ImVec2(x, top));
        if (pbutton(tr(navs[i].label), kNavButtonW, kNavButtonH)) launcher_model_set_view(m, navs[i].view);
        x += kNavButtonW + kNavGap;
    }
}

void draw_header(LauncherModel* m, const LauncherTheme* t) {
    const ImVec2 start = ImGui::GetCursorScreenPos();
    // Taken before anything is drawn, because the buttons are placed from it after the title block
    // has moved the cursor.
    const float right = start.x + ImGui::GetContentRegionAvail().x;
    const float title_size = 1.55f * ImGui::GetFontSize();
    const bool wordmark = usable(g_art.wordmark);
    // Height of the text beside the brand image: the title plus either a 2-pixel gap and a
    // 20-pixel wordmark, or one text line. A 16-pixel font with a wordmark gives 24.8 + 22 = 46.8.
    const float block_h = title_size + (wordmark ? 2 + 20 : ImGui::GetTextLineHeight());
    if (g_art.brand.id != 0 && g_art.brand.width >= 1) {
        float bw = 44, bh = 33;
        const bool own = m->profile && m->profile->brand_image && m->profile->brand_image[0];
        // A profile's own image keeps its proportions at 32 high: 200 by 50 becomes 128 by 32,
        // while 400 by 50 would be 256 wide and is held at 130. Otherwise the box stays 44 by 33.
        if (own && g_art.brand.height > 0) {
            bh = 32;
            bw = std::min(130.0f, bh * g_art.brand.width / g_art.brand.height);
        }
        // Centred on the text block: a 32-pixel image beside 46.8 pixels of text starts 7.4 down.
        // An image taller than the text starts level with it.
        ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + std::max(0.0f, (block_h - bh) / 2)));
        // An image without height has no proportions to fit, so an empty item of the same size
        // keeps its place and gives SameLine something to follow.
        if (g_art.brand.height > 0)
            image_fit_centered(g_art.brand, bw, bh, bw);
        else
            ImGui::Dummy(ImVec2(bw, bh));
        ImGui::SameLine();
        // SameLine supplies the x after the image, but the text has to start at the header's top
        // and not at the centred image's.
        ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, start.y));
    }
    ImGui::BeginGroup();
    // Has to match the factor in title_size, or the image is centred on the wrong height. The
    // scale applies to the whole window, so it goes back to 1 right after the title.
    ImGui::SetWindowFontScale(1.55f);
    ImGui::TextUnformatted(m->title);
    ImGui::SetWindowFontScale(1.0f);
    if (wordmark) {
        ImGui::Dummy(ImVec2(0, 2));
        image_fit_centered(g_art.wordmark, 240, 20, 240);
    } else if (m->system_name[0]) {
        ImGui::TextColored(col(t, kTextDim), "%s", m->system_name);
    }
    ImGui::EndGroup();
    // Read before header_buttons moves the cursor to the right edge; the last line puts it back at
    // the left, 8 pixels under the title block.
    const float below = ImGui::GetCursorScreenPos().y;
    header_buttons(m, right, start.y + 6);
    ImGui::SetCursorScreenPos(ImVec2(start.x, below + 8));
}

void draw_rule(const LauncherTheme* t) {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float w = ImGui::GetContentRegionAvail().x;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const float a = t->colors[kHighlight][3];
    const float glows[3] = {1.0f / 60, 1.0f / 30, 1.0f / 20};
    // The glow is painted from the outside in, with strips reaching 3, 2 and 1 pixels past the
    // rule at rising strength, so they add up towards the middle.
    for (int i = 0; i < 3; ++i) {
        const float g = 3.0f - i;
        dl->AddRectFilled(ImVec2(p.x, p.y - g), ImVec2(p.x + w, p.y + 2 + g), col32(t, kHighlight, glows[i] * a), g);
    }
    dl->AddRectFilledMultiColor(p, ImVec2(p.x + w, p.y + 2), col32(t, kHighlight, 0.9f), col32(t, kHighlight, 0.15f),
                                col32(t, kHighlight, 0.15f), col32(t, kHighlight, 0.9f));
    // Draw list calls do not move the cursor, so these items reserve the rule's 2 pixels and a gap
    // of 12 below.
    ImGui::Dummy(ImVec2(w, 2));
    ImGui::Dummy(ImVec2(0, 12));
}

void draw_panel(const LauncherPanel* p, LauncherModel* m, const LauncherTheme* t) {
    if (p && p->draw) p->draw(m, t);
}

void dashboard(LauncherModel* m, const LauncherTheme* t, float window_width) {
    const char* const* list = m->profile ? m->profile->dashboard_panels : nullptr;
    const LauncherPanel* game = used_panel(list, "game", m);
    const LauncherPanel* ctrl = used_panel(list, "controller", m);
    const LauncherPanel* save = used_panel(list, "save", m);
    const LauncherPanel* tpak = used_panel(list, "tpak", m);
    const LauncherPanel* ident = used_panel(list, "identity", m);
    const float gap = metric(t, kSpacingX);
    // Both flags start lowered, so a layout that does not raise them draws its panels at their own
    // height.
    g_game_fill_h = g_save_fill_h = false;
    // A narrow window gets one column, in the order written here and not in that of the profile's
    // list.
    if (window_width < kNarrowWidth) {
        for (const LauncherPanel* p : {game, ctrl, ident, save, tpak}) draw_panel(p, m, t);
        return;
    }
    // With neither save nor tpak panel, both columns can run to the bottom of the body. The game
    // flag is up for the left column and lowered before the right one is drawn.
    const bool full_height = !save && !tpak;
    g_game_fill_h = full_height;
    if (full_height) {
        if (begin_child("dash_l", ImVec2(kDashLeftW, 0), false)) draw_panel(game, m, t);
        ImGui::EndChild();
        g_game_fill_h = false;
        ImGui::SameLine(0, gap);
        if (begin_child("dash_r", ImVec2(0, 0), false)) {
            draw_panel(ctrl, m, t);
            if (ident) ImGui::Dummy(ImVec2(0, gap));
            draw_panel(ident, m, t);
        }
        ImGui::EndChild();
        return;
    }
    if (begin_grow_child("dash_l", false, kDashLeftW)) draw_panel(game, m, t);
    end_grow_child();
    if (ctrl) {
        ImGui::SameLine(0, gap);
        // Three or more visible controllers beside a save panel get a column of fixed height; with
        // fewer, the column grows with its contents.
        const bool many = save && launcher_model_visible_player_count(m) >= 3;
        if (many) {
            const float full = std::max(ImGui::GetContentRegionAvail().y, kBodyMinH);
            if (begin_child("dash_r", ImVec2(0, full), false, ImGuiWindowFlags_NoScrollbar)) {
                // The controllers get what is left after 300 pixels and one gap, but at least 100:
                // with 700 available and a gap of 12 that is 388. Having a child of their own,
                // they can scroll without moving the save panel.
                const float h = std::max(ImGui::GetContentRegionAvail().y - 300 - gap, 100.0f);
                if (begin_child("dash_ctrl", ImVec2(0, h), false)) draw_panel(ctrl, m, t);
                ImGui::EndChild();
                if (ident) {
                    ImGui::Dummy(ImVec2(0, gap));
                    draw_panel(ident, m, t);
                }
                ImGui::Dummy(ImVec2(0, gap));
                // Raised for this one call, so that the save panel takes the rest of the column.
                g_save_fill_h = true;
                draw_panel(save, m, t);
                g_save_fill_h = false;
            }
            ImGui::EndChild();
        } else {
            if (begin_grow_child("dash_r", false)) {
                draw_panel(ctrl, m, t);
                if (ident) {
                    ImGui::Dummy(ImVec2(0, gap));
                    draw_panel(ident, m, t);
                }
                if (save) {
                    ImGui::Dummy(ImVec2(0, gap));
                    draw_panel(save, m, t);
                }
            }
            end_grow_child();
        }
    }
    // Comes after both columns have ended, so it spans the body's width below them.
    if (tpak) {
        ImGui::Dummy(ImVec2(0, gap));
        draw_panel(tpak, m, t);
    }
}

void settings_view(LauncherModel* m, const LauncherTheme* t) {
    const char* const* list = m->profile ? m->profile->settings_panels : nullptr;
    const LauncherPanel* video = used_panel(list, "video", m);
    const LauncherPanel* audio = used_panel(list, "audio", m);
    const LauncherPanel* hotkeys = used_panel(list, "hotkeys", m);
    const float gap = metric(t, kSpacingX);
    // Two equal columns with one gap between: 1000 pixels and a gap of 12 give 494 each.
    const float colw = (ImGui::GetContentRegionAvail().x - gap) / 2;
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    // Both bottoms start at the top edge, so a missing panel counts as having no height.
    float left_bottom = origin.y, right_bottom = origin.y;
    if (video) {
        // A panel with optional rows grows with its contents, any other gets a fixed 240 pixels.
        // The same test picks the end call below and has to give the same answer there, or begin
        // and end do not pair.
        if (panel_has_optional_rows(video, m) ? begin_grow_child("set_l", true, colw)
                                               : begin_child("set_l", ImVec2(colw, 240), true))
            draw_panel(video, m, t);
        panel_has_optional_rows(video, m) ? end_grow_child() : ImGui::EndChild();
        // After the end call the last item is the child itself, so this is the column's bottom
        // edge.
        left_bottom = ImGui::GetItemRectMax().y;
        if (audio) ImGui::SameLine(0, gap);
    }
    // Derived from origin and not from the cursor, so audio keeps to the right column even without
    // a video panel.
    const float right_x = origin.x + colw + gap;
    if (audio) {
        ImGui::SetCursorScreenPos(ImVec2(right_x, origin.y));
        if (panel_has_optional_rows(audio, m) ? begin_grow_child("set_r", true, colw)
                                               : begin_child("set_r", ImVec2(colw, 240), true))
            draw_panel(audio, m, t);
        panel_has_optional_rows(audio, m) ? end_grow_child() : ImGui::EndChild();
        right_bottom = ImGui::GetItemRectMax().y;
    }
    const bool psx = m->profile && std::strcmp(m->profile->id, "psx") == 0;
    bool placed_right = false, hotkeys_drawn = false;
    for (const char* const* id = list; id && *id; ++id) {
        if (!std::strcmp(*id, "video") || !std::strcmp(*id, "audio")) continue;
        const LauncherPanel* p = used_panel(list, *id, m);
        const bool is_hotkeys = p && !std::strcmp(p->id, "hotkeys");
        // Of the remaining panels this loop takes those of size class 1, and hotkeys as well under
        // the psx profile. Others are passed over.
        if (!p || !(p->size_class == 1 || (psx && is_hotkeys))) continue;
        hotkeys_drawn |= is_hotkeys;
        // With no audio panel there is no right column to extend, so the panel goes at the cursor
        // in the normal flow.
        if (!audio) {
            draw_panel(p, m, t);
            continue;
        }
        // Stacks the panel under the last one on the right: a bottom edge at 300 and a gap of 12
        // put it at 312. The bottom is then moved on for the next panel.
        ImGui::SetCursorScreenPos(ImVec2(right_x, right_bottom + gap));
        char child_id[64];
        std::snprintf(child_id, sizeof child_id, "set_r_%s", p->id);
        if (begin_grow_child(child_id, true, colw)) draw_panel(p, m, t);
        end_grow_child();
        right_bottom = ImGui::GetItemRectMax().y;
        placed_right = true;
    }
    // The loop leaves the cursor in the right column; what follows starts at the left, below the
    // longer of the two columns.
    if (placed_right) ImGui::SetCursorScreenPos(ImVec2(origin.x, std::max(left_bottom, right_bottom) + gap));
    // hotkeys_drawn keeps the panel from appearing twice when the loop has already placed it.
    if (hotkeys && !hotkeys_drawn) draw_panel(hotkeys, m, t);
}

void draw_body(LauncherModel* m, const LauncherTheme* t, float window_width) {
    // With 600 pixels left the body gets 508; from 172 down it stays at 80.
    const float h = std::max(ImGui::GetContentRegionAvail().y - kBodyReserve, kBodyMinH);
    // The body and the layout columns are transparent; panels inside them
    // take the panel colour again.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    // A focus whose item went with the last view lands on the page's first
    // item below the header; on the Dashboard it goes to PLAY instead.
    if (m->view != LAUNCHER_VIEW_DASHBOARD) keys_refocus_here();
    const bool open = begin_child("body", ImVec2(ImGui::GetContentRegionAvail().x, h), false);
    // The child has already taken its background colour when it began, so the pop can come before
    // the contents.
    ImGui::PopStyleColor();
    if (open) {
        switch (m->view) {
            case LAUNCHER_VIEW_DASHBOARD: dashboard(m, t, window_width); break;
            case LAUNCHER_VIEW_SETTINGS: settings_view(m, t); break;
            case LAUNCHER_VIEW_CONTROLLER:
                draw_panel(used_panel(m->profile ? m->profile->controller_panels : nullptr, "controller_config", m),
                           m, t);
                break;
            default: draw_other_view(m, t); break;
        }
    }
    // Called even when open is false, as ImGui asks for every begun child.
    ImGui::EndChild();
}

}  // namespace

void draw_ui(LauncherModel* m, const LauncherTheme* t, float window_width) {
    draw_backdrop(t);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // Set on each frame without a condition, so the window follows the viewport when it is moved
    // or resized.
    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(vp->Size);
    // A clear background lets the backdrop, drawn behind the windows, show through.
    ImGui::SetNextWindowBgAlpha(0.0f);
    // NoBringToFrontOnFocus keeps a click on this full-size window from raising it above others.
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                   ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                   ImGuiWindowFlags_NoBringToFrontOnFocus;
    ImGui::Begin("##launcher", nullptr, flags);
    draw_header(m, t);
    draw_rule(t);
    draw_body(m, t, window_width);
    draw_footer(m, t);
    // The background job's progress and outcome, once a frame, before the
    // dialogs that show them.
    launcher_model_poll_prepare_disc(m);
    // The wizard and the dialogs are submitted before End, so their popups hang on this window's
    // id stack; the popup opened by begin_prompt is found again under the same id next frame.
    draw_setup_wizard(m, t);
    draw_dialogs(m, t);
    draw_netplay_room_modal(m, t);
    draw_tpak_dialog(m, t);
    ImGui::End();
}

}  // namespace lui
