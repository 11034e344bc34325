// The Dashboard's save panel (memory-card tiles, or the battery-save and
// password rows), the transfer-pak tiles and the online-name panel.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_entry.h"
#include "launcher/launcher_file_picker.h"
#include "launcher/ui/launcher_ui_cpp.h"
#include "launcher/ui/panel_kit.h"
#include "runtime/core/file_read.h"

namespace lui {

// Draws the Dashboard's save, transfer-pak and online-name panels straight from the launcher
// model, once per frame. panel_save_draw picks between memory-card tiles and the password and
// battery rows; presses there go to the model through launcher_model_ calls, after a file picker
// where a path is needed. Transfer-pak tiles only record the pressed slot in g_tpak_open_req, and
// the name field edits the settings buffer in place. The password draft and its editing flag
// persist between frames.
int g_tpak_open_req = -1;

namespace {

const char* tr(const char* s) { return launcher_i18n_text(s); }

// Shown for a slot nobody inspected: a recognisable sample, not a real card.
constexpr unsigned kSampleMask[2] = {0x25, 0x9};
constexpr int kBlocks = 15;

// While true, password_row shows the draft in s_pw_buf instead of the model's text. Edit sets it;
// Save and Cancel clear it.
bool s_pw_editing = false;
char s_pw_buf[128] = "";

// Gives 1 or 2. A missing profile or a column count outside that range falls back to 2, so the
// slot index stays within the two sample masks.
int card_slots(const LauncherModel* m) {
    const i32 n = m->profile ? m->profile->save_columns : 2;
    return n >= 1 && n <= 2 ? n : 2;
}

void card_buttons(LauncherModel* m, int u, float w) {
    static const char* const kPatterns[] = {"*.mcd", "*.mcr", "*.mc"};
    char id[32];
    char path[512] = "";
    std::snprintf(id, sizeof id, "Browse##card%d", u);
    // The && chain sets the order: the picker opens only on the frame of the press, and the model
    // is called only if the picker succeeds and leaves a non-empty path. New below works the same
    // way.
    if (pbutton(id, w, 32) &&
        launcher_pick_file("Select memory card image", kPatterns, 3, "PS1 memory card (.mcd .mcr .mc)", path,
                           sizeof path) &&
        path[0])
        launcher_model_set_memcard_path(m, u, path);
    ImGui::SameLine(0, metric(g_th, kSpacingY));
    std::snprintf(id, sizeof id, "New##card%d", u);
    if (pbutton(id, w, 32) &&
        launcher_pick_save_file("Create new memory card", kPatterns, 3, "PS1 memory card (.mcd)", path, sizeof path) &&
        path[0])
        launcher_model_new_memcard(m, u, path);
}

void draw_memcard_slot(LauncherModel* m, const LauncherTheme* t, int u, float tile_w, bool fill) {
    const bool enabled = m->settings.memcard_enabled[u] != 0;
    const float avail_h = ImGui::GetContentRegionAvail().y;
    char id[16];
    std::snprintf(id, sizeof id, "mcc%d", u);
    // The outer child is a transparent holder that fixes the tile's width. The colour is popped
    // before the inner child begins, so the visible panel keeps its normal background.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    if (fill)
        begin_child(id, ImVec2(tile_w, avail_h), false, ImGuiWindowFlags_NoScrollbar);
    else
        begin_grow_child(id, false, tile_w);
    ImGui::PopStyleColor();
    std::snprintf(id, sizeof id, "mcp%d", u);
    if (fill)
        begin_child(id, ImVec2(0, 0), true, ImGuiWindowFlags_NoScrollbar);
    else
        begin_grow_child(id, true);

    const unsigned mask = memcard_shown_mask(m, u);
    int used = 0;
    // Counts the set bits among the fifteen blocks: mask 0x25 has bits 0, 2 and 5 set, giving "3 /
    // 15".
    for (int i = 0; i < kBlocks; ++i) used += (mask >> i) & 1;
    float pic_h = 108;
    // In fill mode the picture grows with the tile: a 300-wide tile asks for 300 * 0.5 * 41 / 37,
    // about 166 high. The space left less 110 for the rows below may lower that, and the result
    // stays within 92 to 200.
    if (fill) pic_h = std::clamp(std::min(tile_w * 0.5f * 41 / 37, ImGui::GetContentRegionAvail().y - 110), 92.0f, 200.0f);
    const ImVec2 top = ImGui::GetCursorPos();
    if (usable(g_art.memcard))
        ImGui::Image(tex_id(g_art.memcard), ImVec2(pic_h * g_art.memcard.width / g_art.memcard.height, pic_h));
    else
        ImGui::Dummy(ImVec2(37.0f / 41 * pic_h, pic_h));
    const float pic_right = ImGui::GetItemRectMax().x - ImGui::GetWindowPos().x;
    // The text column starts 14 pixels right of the picture. The group keeps its later lines at
    // that same x instead of falling back to the tile's left edge.
    ImGui::SetCursorPos(ImVec2(pic_right + 14, top.y));
    ImGui::BeginGroup();
    std::snprintf(id, sizeof id, "Enabled##card%d", u);
    if (pcheck(id, enabled)) launcher_model_toggle_memcard(m, u);
    char name[40];
    const char* path = m->settings.memcard_path[u];
    if (path[0])
        std::snprintf(name, sizeof name, "%s", file_name_of(path));
    else
        std::snprintf(name, sizeof name, "%s %d", tr("Memory Card"), u + 1);
    ImGui::TextColored(col(t, enabled ? kAccent : kTextDim), "%s", name);
    ImGui::TextColored(col(t, kTextDim), "%d / 15", used);
    ImGui::EndGroup();
    // Goes back under the picture from the saved corner, so the height of the text group does not
    // shift the strip.
    ImGui::SetCursorPos(ImVec2(top.x, top.y + pic_h + 14));

    // The strip of the card's fifteen blocks, four pixels apart, fills at
    // most the tile's inner width (the tile's own padding is not the strip's).
    const float strip_w = ImGui::GetContentRegionAvail().x;
    // The 56 is the fourteen 4-pixel gaps between blocks. A strip 266 wide gives (266 - 56) / 15 =
    // 14 per square; from 326 up, squares stay at 18.
    const float sq = std::min(18.0f, (strip_w - 56) / kBlocks);
    const float alpha = enabled ? 1.0f : 0.4f;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 o = ImGui::GetCursorScreenPos();
    for (int i = 0; i < kBlocks; ++i) {
        const ImVec2 a(o.x + i * (sq + 4), o.y), b(a.x + sq, a.y + sq);
        dl->AddRectFilled(a, b, col32(t, (mask >> i) & 1 ? kAccent : kFrame, alpha), 3);
        dl->AddRect(a, b, col32(t, kBorder, alpha), 3);
    }
    // Draw-list shapes take no layout space, so this reserves the strip's size for whatever
    // follows.
    ImGui::Dummy(ImVec2(kBlocks * sq + (kBlocks - 1) * 4, sq));
    if (m->card_message[u][0]) {  // why the last Browse or New was refused
        ImGui::PushStyleColor(ImGuiCol_Text, col(t, kWarn));
        ImGui::TextWrapped("%s", m->card_message[u]);
        ImGui::PopStyleColor();
    }
    const float bw = (ImGui::GetContentRegionAvail().x - metric(t, kSpacingY)) / 2;
    if (fill) {
        const float foot = ImGui::GetWindowHeight() - ImGui::GetStyle().WindowPadding.y - 32;
        // Puts the 32-high buttons at the tile's foot, but at least 16 below the content, so a
        // long message pushes them down instead of being covered.
        ImGui::SetCursorPosY(std::max(ImGui::GetCursorPosY() + 16, foot));
    } else {
        // ImGui adds its item spacing after the dummy, so subtracting it here leaves a gap of 16
        // in total.
        ImGui::Dummy(ImVec2(0, 16 - ImGui::GetStyle().ItemSpacing.y));
    }
    card_buttons(m, u, bw);
    // Both children must be closed by the calls that match how they were opened, inner first.
    if (fill) {
        ImGui::EndChild();
        ImGui::EndChild();
    } else {
        end_grow_child();
        end_grow_child();
    }
}

void draw_memcards(LauncherModel* m, const LauncherTheme* t) {
    const int count = card_slots(m);
    const float s = metric(t, kSpacingY);
    const float avail = ImGui::GetContentRegionAvail().x;
    // Counts how many 300-wide tiles fit. Adding one gap to the width makes up for the last tile
    // having none after it: with a gap of 10, 610 gives 620 / 310 = 2 columns, and 609 gives 1. A
    // single column then takes the full width.
    int cols = std::clamp(static_cast<int>((s + avail) / (s + 300)), 1, count);
    const float tile_w = (cols == 1 || avail < 300) ? avail : 300;
    cols = std::clamp(static_cast<int>((s + avail) / (s + tile_w)), 1, count);
    const bool fill = g_save_fill_h && ImGui::GetContentRegionAvail().y > 180;
    for (int u = 0; u < count; ++u) {
        if (u % cols != 0) ImGui::SameLine(0, s);
        draw_memcard_slot(m, t, u, tile_w, fill);
    }
}

void password_row(LauncherModel* m, const LauncherTheme* t) {
    const VeskarLauncherCConfig& h = m->host;
    // Takes the host's title, then its label, then "Password"; null and empty strings both fall
    // through.
    const char* label = h.password_title && h.password_title[0]   ? h.password_title
                        : h.password_label && h.password_label[0] ? h.password_label
                                                                   : "Password";
    ImGui::AlignTextToFramePadding();
    dim_text(t, label);
    ImGui::SameLine(0, metric(t, kWindowPadding));
    const float sp = metric(t, kSpacingY);
    if (s_pw_editing) {
        // Leaves room for the two 84-wide buttons and the gap before each, but keeps the field at
        // least 80 wide.
        ImGui::SetNextItemWidth(std::max(80.0f, ImGui::GetContentRegionAvail().x - 168 - 2 * sp));
        ImGui::InputText("##pwedit", s_pw_buf, sizeof s_pw_buf);
        note_item("##pwedit");
        ImGui::SameLine(0, sp);
        if (pbutton("Save##pw", 84, 30)) {
            // The model sees the draft only here; typing changes s_pw_buf alone, which is why
            // Cancel has nothing to undo.
            launcher_model_password_commit(m, s_pw_buf);
            s_pw_editing = false;
        }
        ImGui::SameLine(0, sp);
        if (pbutton("Cancel##pw", 84, 30)) s_pw_editing = false;
        return;
    }
    if (m->password_text[0])
        ImGui::TextUnformatted(m->password_text);
    else
        dim_text(t, "(Not set)");
    ImGui::SameLine();
    align_right(84);
    if (pbutton("Edit##pw", 84, 30)) {
        // Each edit starts from the model's current text, so a cancelled draft does not come back.
        std::snprintf(s_pw_buf, sizeof s_pw_buf, "%s", m->password_text);
        s_pw_editing = true;
    }
}

// True when the path opens and its end can be found; a zero-length file counts as existing. Null
// and empty paths give false.
bool save_file_exists(const char* path) {
    if (!path || !path[0]) return false;
    FILE* f = psx_file_fopen_regular(path);
    if (!f) return false;
    const bool ok = std::fseek(f, 0, SEEK_END) == 0 && std::ftell(f) >= 0;
    std::fclose(f);
    return ok;
}

void battery_row(LauncherModel* m, const LauncherTheme* t) {
    const char* path = m->host.save_path;
    const bool exists = save_file_exists(path);
    const float start = ImGui::GetCursorPosX();
    ImGui::AlignTextToFramePadding();
    dim_text(t, "Save");
    // A fixed offset from the row's start, so the file name begins at the same x whatever the
    // width of the translated label.
    ImGui::SameLine(start + 76);
    if (exists) {
        const char* name = file_name_of(path);
        // What is left for the name after the two 84-wide buttons, the gap between them and a
        // margin before them.
        const float room = ImGui::GetContentRegionAvail().x - (metric(t, kSpacingY) + 168) - metric(t, kSpacingX);
        char shown[192];
        std::snprintf(shown, sizeof shown, "%s", name);
        if (room > 0 && ImGui::CalcTextSize(name).x > room) {
            std::snprintf(shown, sizeof shown, "\xE2\x80\xA6");
            // Shortens from the right, trying the longest prefix first, so the first that fits is
            // kept: "game.srm" is tried as "game.sr…" before "game.s…". If none fits, the lone
            // ellipsis set above remains.
            for (int n = static_cast<int>(std::strlen(name)) - 1; n > 0; --n) {
                char work[192];
                std::snprintf(work, sizeof work, "%.*s\xE2\x80\xA6", n, name);
                if (ImGui::CalcTextSize(work).x <= room) {
                    std::snprintf(shown, sizeof shown, "%s", work);
                    break;
                }
            }
        }
        ImGui::TextUnformatted(shown);
    } else {
        dim_text(t, "no save yet");
    }
    ImGui::SameLine();
    // Reserves the width of both buttons and their gap, so that Clear, not Import, ends at the
    // right edge.
    align_right(84 * 2 + metric(t, kSpacingY));
    if (pbutton("Import##sram", 84, 30)) {
        static const char* const kPatterns[] = {"*.srm", "*.sav"};
        char pick[512] = "";
        if (launcher_pick_file("Import SRAM save", kPatterns, 2, "Battery save (.srm .sav)", pick, sizeof pick) &&
            pick[0])
            launcher_model_import_sram(m, pick);
    }
    ImGui::SameLine(0, metric(t, kSpacingY));
    if (pbutton("Clear##sram", 84, 30, exists)) launcher_model_clear_sram(m);
}

}  // namespace

// Returns a pointer into path, valid only as long as path is. "cards/a.mcr" gives "a.mcr", a path
// without a separator comes back whole, and one ending in a separator gives "". The path must not
// be null.
const char* file_name_of(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    return name;
}

// An inspected card shows its real low fifteen bits, a new one shows as empty, and the sample
// stands in only when neither holds, so the order of these tests matters.
unsigned memcard_shown_mask(const LauncherModel* m, int u) {
    if (m->card_inspected[u]) return m->card_status[u] & 0x7FFFu;
    if (m->card_new[u]) return 0;
    return kSampleMask[u & 1];
}

bool battery_save_offered(const LauncherModel* m) { return m->host.save_path && m->host.save_path[0]; }

bool password_source_set(const LauncherModel* m) {
    const VeskarLauncherCConfig& h = m->host;
    return (h.password_text_path && h.password_text_path[0]) || (h.password_save_path && h.password_save_path[0]);
}

void draw_save_row(LauncherModel* m, const LauncherTheme* t) {
    const bool battery = battery_save_offered(m);
    if (password_source_set(m)) {
        password_row(m, t);
        if (!battery) return;
        ImGui::Dummy(ImVec2(0, 4));
    }
    if (battery) battery_row(m, t);
}

void panel_save_draw(LauncherModel* m, const LauncherTheme* t) {
    if (m->profile && m->profile->save_kind == 2) {
        draw_memcards(m, t);
        // The fill request lasts for one draw: draw_memcards has read it by now, and both paths
        // clear it, so it must be set again before each frame that wants tall tiles.
        g_save_fill_h = false;
        return;
    }
    begin_grow_child("save", true);
    eyebrow("SAVES");
    draw_save_row(m, t);
    end_grow_child();
    g_save_fill_h = false;
}

// ---- Transfer paks ----

const char* tpak_cart_name(const LauncherModel* m, int slot) {
    const char* rom = m->settings.tpak_rom[slot];
    if (!rom[0]) return "";
    const VeskarLauncherCTpakInfo& info = m->tpak_info[slot];
    // The title counts only while the slot is marked valid and the title is not empty; otherwise
    // the ROM's file name is shown.
    return m->tpak_valid[slot] && info.title[0] ? info.title : file_name_of(rom);
}

void draw_tpak_tile(LauncherModel* m, const LauncherTheme* t, int i) {
    char text[48];
    std::snprintf(text, sizeof text, "%s %d", tr("TRANSFER PAK"), i + 1);
    eyebrow(text);
    const char* rom = m->settings.tpak_rom[i];
    const VeskarLauncherCTpakInfo& info = m->tpak_info[i];
    int c = 0;
    // Index 0 is the picture for an empty slot, an invalid ROM or a variant outside 1 to 4, which
    // keeps the lookup within entries 0 to 4.
    if (rom[0] && m->tpak_valid[i] && info.cart_variant >= 1 && info.cart_variant <= 4) c = info.cart_variant;
    const float w = ImGui::GetContentRegionAvail().x;
    const ImVec2 pic = ImGui::GetCursorPos();
    image_fit_centered(g_art.cart[c], 60, 66, w);
    // Back to the picture's origin so the invisible button lies over it and the whole picture area
    // can be pressed.
    ImGui::SetCursorPos(pic);
    // ImGui asserts on a zero-sized invisible button, hence the minimum width of 1. The ID repeats
    // in each tile but stays distinct because each tile has its own child window.
    if (ImGui::InvisibleButton("cart_hit", ImVec2(std::max(w, 1.0f), 66))) g_tpak_open_req = i;
    note_item("cart_hit");
    const char* name = rom[0] ? tpak_cart_name(m, i) : tr("Empty");
    const float tw = ImGui::CalcTextSize(name).x;
    if (tw < w) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (w - tw) / 2);
    ImGui::TextColored(col(t, rom[0] ? kText : kTextDim), "%s", name);
    ImGui::Dummy(ImVec2(0, 4));
    char id[32];
    // With "###" ImGui hashes only what follows, so the button keeps its identity when a ROM is
    // set or the language changes.
    std::snprintf(id, sizeof id, "%s###tpak%d", rom[0] ? tr("Configure") : tr("Insert..."), i);  // one ID for both
    if (pbutton(id, w, 28)) g_tpak_open_req = i;
}

void panel_tpak_draw(LauncherModel* m, const LauncherTheme* t) {
    static const char* const kOuter[] = {"tpc0", "tpc1", "tpc2", "tpc3"};
    static const char* const kInner[] = {"tpp0", "tpp1", "tpp2", "tpp3"};
    const int n = std::clamp(m->host.tpak_slots, 0, VESKAR_LAUNCHER_MAX_TPAKS);
    if (n <= 0) return;
    const float s = metric(t, kSpacingY);
    // Splits the row evenly after taking out the gaps: 630 wide with three slots and a gap of 15
    // gives (630 - 30) / 3 = 200 each. The return above keeps n from being zero here.
    const float w = (ImGui::GetContentRegionAvail().x - (n - 1) * s) / n;
    for (int i = 0; i < n; ++i) {
        if (i) ImGui::SameLine(0, s);
        ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
        begin_grow_child(kOuter[i], false, w);
        ImGui::PopStyleColor();
        begin_grow_child(kInner[i], true);
        draw_tpak_tile(m, t, i);
        end_grow_child();
        end_grow_child();
    }
}

// ---- Identity ----

void panel_identity_draw(LauncherModel* m, const LauncherTheme* t) {
    begin_grow_child("identity", true);
    eyebrow("ONLINE");
    ImGui::TextUnformatted(tr("Player name"));
    ImGui::SetNextItemWidth(-1);
    // Edits the settings buffer directly, with no draft or commit step as the password has; the
    // size passed keeps typing within the array.
    ImGui::InputTextWithHint("##identity_name", tr("console default"), m->settings.player_name,
                             sizeof m->settings.player_name);
    note_item("##identity_name");
    // Must come before any other item is drawn, since tip tests the last item for hover.
    tip("The name other players see online (the console nickname). Leave empty for the default.");
    if (m->host.identity_note && m->host.identity_note[0]) {
        ImGui::PushStyleColor(ImGuiCol_Text, col(t, kTextDim));
        // The host's note goes through "%s" so that a percent sign in it is shown as text and not
        // read as a format.
        ImGui::TextWrapped("%s", m->host.identity_note);
        ImGui::PopStyleColor();
    }
    end_grow_child();
}

}  // namespace lui
