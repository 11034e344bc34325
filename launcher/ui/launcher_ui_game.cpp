// The Dashboard's game panel: cover art, the verdict on the chosen disc (or
// the checksum line for consoles whose host does not verify discs), the
// file line, the Browse button, the MSU-1 patch offer and, for hosts that
// keep a battery save or a password, the save row.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_entry.h"
#include "launcher/ui/launcher_ui_cpp.h"
#include "launcher/ui/panel_kit.h"

namespace lui {

// When set, the game panel opens as a child that takes all the space left; when clear, its height
// follows its contents. panel_game_draw reads the flag at both the opening and the closing of the
// panel, so nothing drawn in between may change it.
bool g_game_fill_h = false;
bool g_save_fill_h = false;

namespace {

// The theme's colour roles have none for failure, so this red stays the same under every theme.
const ImVec4 kFailRed(0.945f, 0.322f, 0.322f, 1.0f);
constexpr float kArtMinH = 248, kArtMaxH = 368;
constexpr float kMetaKeyW = 76, kMarkW = 28;
// An em dash for empty values; a plain hyphen when the font has no glyph
// for it (the built-in font is ASCII only).
const char* dash() {
    return ImGui::GetFont()->FindGlyphNoFallback(0x2014) ? "\xE2\x80\x94" : "-";
}

const char* tr(const char* s) { return launcher_i18n_text(s); }
// Decides between the verdict block and the checksum line, and with it the height reserved under
// the cover and where the region is shown. Without a profile the checksum line is used.
bool verdict_style(const LauncherModel* m) { return m->profile && m->profile->disc_media == 1; }
const char* noun(const LauncherModel* m) { return m->media_noun[0] ? m->media_noun : "ROM"; }

// The result points into the model's own path string and is not a copy. A path without '/' comes
// back whole, and no path gives an empty string.
const char* file_name(const LauncherModel* m) {
    const char* path = launcher_model_rom_path(m);
    if (!path || !path[0]) return "";
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// An estimate, in pixels, of what panel_game_draw puts under the cover. A row added there needs
// its share here, or the cover takes the space the row needs. A verified disc console with two
// discs and a battery save reserves 318 + 62 + 96 = 476.
float reserved_below_art(const LauncherModel* m) {
    float h = verdict_style(m) ? 318 : 198;
    if (launcher_model_disc_count(m) >= 2) h += 62;
    if (battery_save_offered(m)) h += 96;
    if (m->host.password_text_path && m->host.password_text_path[0]) h += 96;
    if (m->msu1_offer_pending) h += 198;
    return h;
}

// Paints through the draw list only, which leaves the layout cursor where it is; the caller
// reserves the space. All parts are fractions of w and h: the inner cover spans 20% to 80% of the
// width, and its spine takes 12% of the cover's own width.
void draw_placeholder_case(ImVec2 p, float w, float h, const LauncherTheme* t) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(p, ImVec2(p.x + w, p.y + h), col32(t, kPanelHover), 6);
    dl->AddRect(p, ImVec2(p.x + w, p.y + h), col32(t, kBorder), 6);
    const ImVec2 c0(p.x + w * 0.2f, p.y + h * 0.12f), c1(p.x + w * 0.8f, p.y + h * 0.88f);
    dl->AddRectFilled(c0, c1, col32(t, kAccentPressed), 4);
    dl->AddRectFilled(ImVec2(c0.x, c0.y), ImVec2(c0.x + (c1.x - c0.x) * 0.12f, c1.y), col32(t, kAccent), 2);
    dl->AddRectFilled(ImVec2(c0.x + (c1.x - c0.x) * 0.25f, c0.y + (c1.y - c0.y) * 0.2f),
                      ImVec2(c1.x - (c1.x - c0.x) * 0.1f, c0.y + (c1.y - c0.y) * 0.55f), col32(t, kPanel), 2);
}

void draw_cover(const LauncherModel* m, const LauncherTheme* t) {
    const float avail_w = ImGui::GetContentRegionAvail().x;
    // The cover gets what the rows below leave over, within fixed limits. With 476 reserved, 800
    // available gives 324, 900 gives 424 cut to 368, and 700 gives 224 raised to 248, so in a
    // short panel the rows run past the bottom.
    const float art_h = std::clamp(ImGui::GetContentRegionAvail().y - reserved_below_art(m), kArtMinH, kArtMaxH);
    const LauncherTexture& art = g_art.boxart;
    float w, h = art_h;
    if (usable(art)) {
        // Height leads and width follows the picture's proportions, unless that is wider than the
        // panel. At a height of 300, a 600x400 picture would be 450 wide; with 360 available it
        // becomes 360x240. The usable() check also rules out a division by zero.
        w = art_h * art.width / art.height;
        if (w > avail_w) {
            w = avail_w;
            h = w * art.height / art.width;
        }
    } else {
        w = std::min(0.72f * art_h, avail_w);
    }
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (avail_w - w) / 2));
    const ImVec2 p = ImGui::GetCursorScreenPos();
    if (usable(art)) {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        dl->AddImageRounded(tex_id(art), p, ImVec2(p.x + w, p.y + h), ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE, 4);
        dl->AddRect(p, ImVec2(p.x + w, p.y + h), col32(t, kBorder), 4);
    } else {
        draw_placeholder_case(p, w, h, t);
    }
    // The draw list calls above take no room in the layout; this item does, and moves the cursor
    // below the cover.
    ImGui::Dummy(ImVec2(w, h));
}

void checksum_line(const LauncherModel* m, const LauncherTheme* t) {
    char line[96];
    const bool set = launcher_model_rom_path(m)[0] != 0;
    const bool ok = set && launcher_model_rom_verified(m);
    // The translated text is itself the format string, so each translation must keep exactly one
    // %s for the noun.
    std::snprintf(line, sizeof line, tr(!set ? "No %s loaded" : ok ? "%s verified" : "%s not recognized"), noun(m));
    const float h = ImGui::GetTextLineHeight();
    // Counts the mark as one text line wide plus the gap of 6 that SameLine uses below; change
    // both gaps together or the line is no longer centred.
    const float w = h + 6 + ImGui::CalcTextSize(line).x;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (ImGui::GetContentRegionAvail().x - w) / 2));
    state_mark(ok, t);
    ImGui::SameLine(0, 6);
    ImGui::TextColored(col(t, ok ? kOk : kWarn), "%s", line);
}

void meta_table(const LauncherModel* m, const LauncherTheme* t) {
    if (!ImGui::BeginTable("meta", 2)) return;
    ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, kMetaKeyW);
    ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
    // Keys are translated; values are file data and are shown as they are.
    auto row = [&](const char* k, const char* v) {
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::TextColored(col(t, kTextDim), "%s", tr(k));
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(v);
    };
    // Consoles with a verdict block already have the region in its checklist.
    if (!verdict_style(m) && m->region[0]) row("Region", m->region);
    row("File", file_name(m));
    ImGui::EndTable();
}

void browse_button(LauncherModel* m) {
    char label[96], title[96];
    const i32 sel = launcher_model_disc_selected(m);
    // 0 stands for "no number": a single disc, or none selected. The selection is tested before
    // the call, so a negative index never reaches launcher_model_disc_number.
    const i32 number = launcher_model_disc_count(m) >= 2 && sel >= 0 ? launcher_model_disc_number(m, sel) : 0;
    if (number >= 1) {
        std::snprintf(label, sizeof label, "%s %s %d", tr("Browse For"), noun(m), number);
        std::snprintf(title, sizeof title, "%s %s %d", tr("Select"), noun(m), number);
    } else {
        std::snprintf(label, sizeof label, "%s %s", tr("Browse For"), noun(m));
        std::snprintf(title, sizeof title, "%s %s", tr("Select"), noun(m));
    }
    // The label is also the button's ImGui ID, so the ID changes with the disc number, the noun
    // and the language. The width of -FLT_MIN stretches the button to the right edge.
    const bool pressed = ImGui::Button(label, ImVec2(-FLT_MIN, 34));
    note_item(label);
    if (!pressed) return;
    const LauncherSystemProfile* p = m->profile;
    // Patterns, count and description go together: without patterns in the profile, the picker
    // gets null, 0 and null.
    const bool filter = p && p->file_pattern_count > 0;
    request_file_picker(m, kPickGame, title, filter ? p->file_patterns : nullptr, filter ? p->file_pattern_count : 0,
                        filter ? p->file_description : nullptr, false);
}

void msu1_offer(LauncherModel* m, const LauncherTheme* t) {
    ImGui::PushStyleColor(ImGuiCol_ChildBg, col(t, kPanelHover));
    ImGui::PushStyleColor(ImGuiCol_Border, col(t, kWarn));
    // Only the contents depend on the result. end_grow_child and the pop of the two colours run
    // either way, to match the calls above.
    if (begin_grow_child("msu1_patch_block", true)) {
        ImGui::TextColored(col(t, kWarn), "%s", tr("MSU-1 patch available"));
        const char* note = m->host.msu1_note && m->host.msu1_note[0]
                               ? m->host.msu1_note
                               : "An MSU-1 patch exists for this game. Patch a copy beside your ROM (the original "
                                 "is never modified)?";
        ImGui::PushStyleColor(ImGuiCol_Text, col(t, kTextDim));
        ImGui::TextWrapped("%s", tr(note));
        ImGui::PopStyleColor();
        if (ImGui::Button(tr("Patch ROM"), ImVec2(-FLT_MIN, 32))) launcher_model_apply_msu1_patch(m);
        ImGui::Dummy(ImVec2(0, metric(t, kRowHeight)));
        if (ImGui::Button(tr("Skip (Play Unpatched)"), ImVec2(-FLT_MIN, 32))) launcher_model_skip_msu1_patch(m);
    }
    end_grow_child();
    ImGui::PopStyleColor(2);
}

// The returned artwork may not be loaded, so callers check usable() before drawing it.
const LauncherTexture& verdict_icon(int icon) {
    switch (icon) {
        case 0: return g_art.verdict_ok;
        case 1: return g_art.verdict_warn;
        case 2: return g_art.verdict_bad;
        default: return g_art.verdict_none;
    }
}

void disc_selection(LauncherModel* m, const LauncherTheme* t, float width) {
    ImGui::TextColored(col(t, kTextDim), "%s", tr("Disc Selection"));
    // Read once before the loop, so choosing another disc in the list does not move the highlight
    // until the next frame.
    const i32 sel = launcher_model_disc_selected(m);
    const char* preview = sel >= 0 ? launcher_model_disc_label(m, sel) : "";
    ImGui::SetNextItemWidth(width);
    if (!ImGui::BeginCombo("##disc_selection", preview)) return;
    for (i32 i = 0; i < launcher_model_disc_count(m); ++i) {
        // The index keeps rows apart whose labels are the same, which would otherwise share one
        // ImGui ID.
        ImGui::PushID(i);
        if (ImGui::Selectable(launcher_model_disc_label(m, i), i == sel)) launcher_model_select_disc(m, i);
        if (i == sel) ImGui::SetItemDefaultFocus();
        ImGui::PopID();
    }
    ImGui::EndCombo();
}

void checklist(const LauncherModel* m, const LauncherTheme* t, bool disc) {
    if (!ImGui::BeginTable("verdict_checklist", 3)) return;
    ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, kMetaKeyW);
    ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("m", ImGuiTableColumnFlags_WidthFixed, kMarkW);
    const VeskarLauncherCDiscVerify& d = m->disc_check;
    // With no disc chosen, each value turns into a dash and the mark is left out, whatever
    // disc_check still holds.
    auto row = [&](const char* k, const char* v, bool ok) {
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::TextColored(col(t, kTextDim), "%s", tr(k));
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(disc ? v : dash());
        ImGui::TableNextColumn();
        if (disc) state_mark(ok, t);
    };
    row("Serial", d.serial[0] ? d.serial : dash(), d.serial[0] != 0);
    row("Region", d.region[0] ? d.region : dash(), d.region[0] != 0);
    row("ISO header", d.recognised ? "OK" : "Mismatch", d.recognised != 0);
    // The track count is taken from d.reserved. A positive count is shown as a number; with no
    // count but a message from the host, the row shows a dash; with neither, there is no row. The
    // mark follows netplay_ok, not the count.
    if (disc && m->netplay_available) {
        char n[16];
        std::snprintf(n, sizeof n, "%d", d.reserved);
        if (d.reserved > 0)
            row("Tracks", n, d.netplay_ok != 0);
        else if (d.message[0])
            row("Tracks", dash(), d.netplay_ok != 0);
    }
    ImGui::EndTable();
}

}  // namespace

// The text is returned untranslated, and the caller passes it through tr. Verdicts 1 and 2 are the
// ones the footer counts as verified; any value outside 1 to 3 reads as not recognized.
VerdictLook verdict_look(bool disc_set, int verdict, const LauncherTheme* t) {
    if (!disc_set) return {"No disc selected", col(t, kTextDim), 3};
    switch (verdict) {
        case 1: return {"Disc verified", col(t, kOk), 0};
        case 2: return {"Disc verified (warnings)", col(t, kWarn), 1};
        case 3: return {"Disc verification failed", kFailRed, 2};
        default: return {"Disc not recognized", col(t, kWarn), 3};
    }
}

void draw_verdict_block(LauncherModel* m, const LauncherTheme* t, float width) {
    const bool disc = launcher_model_rom_path(m)[0] != 0;
    const VerdictLook look = verdict_look(disc, m->disc_check.verdict, t);
    const char* text = tr(look.text);
    const LauncherTexture& icon = verdict_icon(look.icon);
    const float ih = 1.35f * ImGui::GetTextLineHeight();
    const float iw = usable(icon) ? ih * icon.width / icon.height : ih;
    const float total = iw + 6 + ImGui::CalcTextSize(text).x;
    // Kept from before the centring below, because the wrap limit of the host's message is
    // measured from the block's left edge.
    const float x0 = ImGui::GetCursorPosX();
    ImGui::SetCursorPosX(x0 + std::max(0.0f, (width - total) / 2));
    if (usable(icon)) {
        ImGui::Image(tex_id(icon), ImVec2(iw, ih));
    } else if (disc) {
        // Stands in for missing artwork. Only a clean verdict 1 gets the good mark; verified with
        // warnings gets the other one, and the text colour tells it from a failure.
        state_mark(look.icon == 0, t);
    } else {
        // An empty square where the icon would be, so that SameLine has an item to follow and the
        // text stays centred as computed.
        ImGui::Dummy(ImVec2(ih, ih));
    }
    ImGui::SameLine(0, 6);
    ImGui::TextColored(look.color, "%s", text);
    if (launcher_model_disc_count(m) >= 2) disc_selection(m, t, width);
    checklist(m, t, disc);
    // The host's message says what the verdict cannot: a missing track file,
    // or a track layout that netplay refuses.
    const VeskarLauncherCDiscVerify& d = m->disc_check;
    if (disc && d.message[0]) {
        ImGui::PushTextWrapPos(x0 + width);
        ImGui::TextColored(col(t, kWarn), "%s", d.message);
        ImGui::PopTextWrapPos();
    }
}

void panel_game_draw(LauncherModel* m, const LauncherTheme* t) {
    // The fixed form goes through this namespace's begin_child, not ImGui's, so that a Tab move
    // can enter the panel's items. Either form needs its matching end call below even when it
    // returns false.
    const bool open = g_game_fill_h ? begin_child("game", ImVec2(0, 0), true) : begin_grow_child("game", true);
    if (open) {
        draw_cover(m, t);
        if (verdict_style(m))
            draw_verdict_block(m, t, ImGui::GetContentRegionAvail().x);
        else
            checksum_line(m, t);
        meta_table(m, t);
        browse_button(m);
        if (m->msu1_offer_pending) msu1_offer(m, t);
        // The separator belongs to the save row and is drawn only with it.
        if (battery_save_offered(m) || password_source_set(m)) {
            ImGui::PushStyleColor(ImGuiCol_Separator, col(t, kBorder));
            ImGui::Separator();
            ImGui::PopStyleColor();
            draw_save_row(m, t);
        }
    }
    if (g_game_fill_h)
        ImGui::EndChild();
    else
        end_grow_child();
}

}  // namespace lui
