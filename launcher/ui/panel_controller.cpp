// The Dashboard's controller tiles, the input-source list they share with
// the Controller view, and that view itself: source card, binding table with
// Map All, and the host shortcuts. The window loop completes the captures
// these controls start.
#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_binds.h"
#include "launcher/launcher_entry.h"
#include "launcher/ui/launcher_ui_cpp.h"
#include "launcher/ui/page_netplay.h"
#include "launcher/ui/page_netplay_slots.h"
#include "launcher/ui/panel_kit.h"

extern "C" {

// Turns a button number into the text the binding labels show. The pointer is SDL's own string or
// a literal, so callers neither free nor change it. Button 4 is "back" to SDL and comes out as
// "select"; "a" matches no rename and stays as it is.
const char* settings_pad_button_label(int button) {
    const char* name = SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(button));
    // SDL returns null for a number it has no button for, which the chord loop below can reach
    // because it tries 32 bits.
    if (!name || !name[0]) return "button";
    static const struct {
        const char* sdl;
        const char* shown;
    } kRenames[] = {{"back", "select"},
                    {"leftstick", "l3"},
                    {"rightstick", "r3"},
                    {"leftshoulder", "l1"},
                    {"rightshoulder", "r1"}};
    for (const auto& r : kRenames)
        if (std::strcmp(name, r.sdl) == 0) return r.shown;
    return name;
}

// Decodes a stored pad code by its range. 1 to 99 is a button plus one, 100 to 999 an axis
// direction, and 1000 upwards a chord whose bits are added to 1000; zero and negative codes read
// "(unbound)". Code 1528 carries 528, bits 4 and 9, and gives "select + l1".
void settings_pad_label(int code, char* out, size_t size) {
    if (!out || size == 0) return;
    // At most 48 bytes are written, terminator included, even into a larger buffer.
    const size_t cap = std::min<size_t>(size, 48);
    if (code >= 1 && code <= 99) {
        std::snprintf(out, cap, "%s", settings_pad_button_label(code - 1));
    } else if (code >= 100 && code <= 999) {
        // Each axis takes two codes, the even one for minus and the odd one for plus: 103 gives
        // (103 - 100) / 2 = 1 and an odd code, so "lefty+".
        const char* axis = SDL_GameControllerGetStringForAxis(static_cast<SDL_GameControllerAxis>((code - 100) / 2));
        std::snprintf(out, cap, "%s%c", axis && axis[0] ? axis : "axis", (code & 1) ? '+' : '-');
    } else if (code >= 1000) {
        const unsigned mask = static_cast<unsigned>(code - 1000);
        char chord[96] = "";
        for (int bit = 0; bit < 32; ++bit) {
            if (!(mask & (1u << bit))) continue;
            const size_t len = std::strlen(chord);
            // The length is measured again for each name, so a chord too long for the buffer is
            // cut off at its end and the remaining size never drops below one.
            std::snprintf(chord + len, sizeof chord - len, "%s%s", len ? " + " : "", settings_pad_button_label(bit));
        }
        // Code 1000 has no bits set, leaves the chord empty and so counts as unbound.
        std::snprintf(out, cap, "%.47s", chord[0] ? chord : "(unbound)");
    } else {
        std::snprintf(out, cap, "%s", "(unbound)");
    }
}

}  // extern "C"

namespace lui {

namespace {

const char* tr(const char* s) { return launcher_i18n_text(s); }

bool is_psx(const LauncherModel* m) { return m->profile && std::strcmp(m->profile->id, "psx") == 0; }

// The lower bound of one matters to the tile grid, which uses this count as the upper limit of a
// clamp that starts at one.
int visible_seats(const LauncherModel* m) { return std::clamp(launcher_model_visible_player_count(m), 1, 8); }

// ---- Source list ----

struct SourceEntry {
    // Identifies the pad: entries are unique by guid, and an empty guid never gets into the list.
    char guid[40];
    char name[64];
    // Passed to the model when the entry is picked; a stored pad that is not plugged in has 0
    // here.
    u32 instance;
    bool connected;
};
constexpr int kMaxSourceEntries = 32;

// Looks a guid up among the pads plugged in now. An empty guid matches nothing, and if two pads
// carry the same guid the first is returned.
const LauncherGamepadInfo* connected_pad(const char* guid) {
    for (int i = 0; i < g_pad_count; ++i)
        if (guid[0] && std::strcmp(g_pads[i].guid, guid) == 0) return &g_pads[i];
    return nullptr;
}

int find_entry(const SourceEntry* list, int n, const char* guid) {
    for (int i = 0; i < n; ++i)
        if (std::strcmp(list[i].guid, guid) == 0) return i;
    return -1;
}

// Appends one pad unless its guid is empty, already listed, or the list is full. The first entry
// for a guid wins, so the order of calls decides which name and instance the user sees.
bool add_entry(SourceEntry* list, int* n, const char* guid, const char* name, u32 instance, bool connected) {
    if (!guid[0] || *n >= kMaxSourceEntries || find_entry(list, *n, guid) >= 0) return false;
    SourceEntry& e = list[(*n)++];
    std::snprintf(e.guid, sizeof e.guid, "%s", guid);
    std::snprintf(e.name, sizeof e.name, "%s", launcher_pad_name_is_none(name) ? "Controller" : name);
    e.instance = instance;
    e.connected = connected;
    return true;
}

// Collects the pads a seat can choose and returns their count. On "psx" the stored pads come
// first, then the seat's own pad, then whatever else is plugged in; other profiles list only
// connected pads.
int build_source_entries(const LauncherModel* m, int seat, SourceEntry* list) {
    int n = 0;
    const bool psx = is_psx(m);
    if (psx) {
        const i32 known = launcher_binds_psx_known_count();
        for (i32 k = 0; k < known && n < kMaxSourceEntries; ++k) {
            char guid[40] = "", name[64] = "";
            if (!launcher_binds_psx_known_at(k, guid, sizeof guid, name, sizeof name) || !guid[0]) continue;
            const LauncherGamepadInfo* pad = connected_pad(guid);
            // The name a connected pad reports replaces the stored one, except where the user gave
            // the pad a custom name or the pad reports none.
            if (pad && !launcher_binds_psx_name_is_custom(guid) && !launcher_pad_name_is_none(pad->name))
                std::snprintf(name, sizeof name, "%s", pad->name);
            add_entry(list, &n, guid, name, pad ? pad->instance_id : 0, pad != nullptr);
        }
        const char* own = m->settings.seat_guid[seat];
        // Keeps the seat's current pad in the list even when it is neither stored nor plugged in,
        // so that the present choice can still be shown as selected.
        if (m->settings.seat_source[seat] == 2 && own[0]) {
            const LauncherGamepadInfo* pad = connected_pad(own);
            add_entry(list, &n, own, m->seat_pad_name[seat], pad ? pad->instance_id : m->seat_pad_id[seat],
                      pad != nullptr);
        }
    }
    // Pads already added above are dropped here by their guid and keep the name chosen there.
    for (int i = 0; i < g_pad_count; ++i) add_entry(list, &n, g_pads[i].guid, g_pads[i].name, g_pads[i].instance_id, true);
    return n;
}

// Source 2 is a gamepad, 1 the keyboard and 0 none; a guid left over from an earlier pad does not
// count while the source is something else.
bool seat_uses_guid(const LauncherModel* m, int seat, const char* guid) {
    return m->settings.seat_source[seat] == 2 && std::strcmp(m->settings.seat_guid[seat], guid) == 0;
}

}  // namespace

// Draws the rows inside a combo the caller has already opened; the Dashboard tile and the source
// card both use it. On "psx" the binding labels are refreshed after a source change, since they
// depend on the seat's source.
void draw_source_selectables(LauncherModel* m, int s) {
    const bool psx = is_psx(m);
    const i32 src = m->settings.seat_source[s];
    if (pselectable(tr("None"), src == 0)) {
        launcher_model_set_source(m, s, 0, 0, nullptr, nullptr);
        if (psx) launcher_binds_refresh(m);
    }
    // Only the first seat can be offered the mouse. Both rows then stand for source 1 and differ
    // in the keyboard_mouse setting.
    if (s == 0 && m->host.offer_mouse) {
        if (pselectable(tr("Keyboard + Mouse"), src == 1 && m->settings.keyboard_mouse)) launcher_model_set_mouse_source(m, 1);
        if (pselectable(tr("Keyboard"), src == 1 && !m->settings.keyboard_mouse)) launcher_model_set_mouse_source(m, 0);
    } else if (pselectable(tr("Keyboard"), src == 1)) {
        launcher_model_set_source(m, s, 1, 0, nullptr, nullptr);
        if (psx) launcher_binds_refresh(m);
    }
    SourceEntry list[kMaxSourceEntries];
    const int n = build_source_entries(m, s, list);
    const int seats = visible_seats(m);
    for (int i = 0; i < n; ++i) {
        const SourceEntry& e = list[i];
        bool taken = false;
        // A pad used by another visible seat is listed but cannot be picked. Seats beyond the
        // visible count do not block it.
        for (int o = 0; o < seats; ++o) taken |= o != s && seat_uses_guid(m, o, e.guid);
        char text[128];
        // The list index after ## keeps the ImGui IDs apart when two pads have the same name.
        if (e.connected)
            std::snprintf(text, sizeof text, "%s##srcpad%d", tr(e.name), i);
        else
            std::snprintf(text, sizeof text, "%s %s##srcpad%d", tr(e.name), tr("(disconnected)"), i);
        if (pselectable(text, seat_uses_guid(m, s, e.guid), !taken)) {
            // The seat must name the new pad before its profile is applied, and the refresh comes
            // last so the labels show the applied bindings.
            launcher_model_set_source(m, s, 2, e.instance, e.name, e.guid);
            if (psx) {
                launcher_binds_apply_psx_pad_profile(m, s);
                launcher_binds_refresh(m);
            }
        }
    }
    if (n == 0) pselectable(tr("(no gamepad connected)"), false, false);
}

// ---- Controller tiles ----

namespace {

// Picks the tile's picture. A profile without an analog image uses the general one; a keyboard
// seat without a mode table shows the digital pad; otherwise mode 2 means digital and any other
// mode analog.
const LauncherTexture& seat_picture(const LauncherModel* m, int seat) {
    const LauncherSystemProfile* p = m->profile;
    if (!p || !p->pad_image_analog || !p->pad_image_analog[0]) return g_art.pad;
    const bool table = p->pad_modes && p->pad_mode_count > 0;
    if (m->settings.seat_source[seat] == 1 && !table) return g_art.pad_digital;
    return m->settings.pad_mode[seat > 0 ? 1 : 0] == 2 ? g_art.pad_digital : g_art.pad_analog;
}

// Draws one button per pad mode, from the profile's table or the two default modes. Pressing the
// mode already selected changes nothing.
void pad_mode_buttons(LauncherModel* m, const LauncherTheme* t, int seat, float w) {
    static const LauncherPadMode kDefaultModes[] = {{1, "Analog", 0, 0}, {2, "D-Pad", 0, 0}};
    const LauncherSystemProfile* p = m->profile;
    const bool table = p && p->pad_modes && p->pad_mode_count > 0;
    const LauncherPadMode* modes = table ? p->pad_modes : kDefaultModes;
    const int n = table ? std::min(p->pad_mode_count, 8) : 2;
    // The gaps of 4 are taken off first: a width of 300 with two modes gives (300 - 4) / 2 = 148
    // each.
    const float bw = (w - (n - 1) * 4) / n;
    // Two modes are read in all: the first seat has its own, and every later seat reads the
    // second.
    const i32 current = m->settings.pad_mode[seat > 0 ? 1 : 0];
    for (int r = 0; r < n; ++r) {
        if (r) ImGui::SameLine(0, 4);
        const bool selected = modes[r].mode == current;
        // With the default modes a keyboard seat cannot choose "Analog"; a profile's own table
        // lifts that lock.
        const bool locked = !table && m->settings.seat_source[seat] == 1 && modes[r].mode == 1;
        ImGui::PushStyleColor(ImGuiCol_Button, col(t, selected ? kAccent : kFrame));
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, col(t, kFrameHover));
        ImGui::PushStyleColor(ImGuiCol_Text, col(t, selected ? kAccentText : locked ? kTextDim : kText));
        char id[64];
        std::snprintf(id, sizeof id, "%s##mode%d_%d", tr(modes[r].label), seat, r);
        if (pbutton(id, bw, 0, !locked) && !selected) launcher_model_set_pad_mode(m, seat, modes[r].mode);
        ImGui::PopStyleColor(3);
    }
}

void status_dot(const LauncherTheme* t, bool connected, float w) {
    const char* word = tr(connected ? "connected" : "not assigned");
    // 10 for the dot, 6 for the gap, then the word. In a width of 140 a word 64 wide makes 80, so
    // the group starts 30 in.
    const float tw = 10 + 6 + ImGui::CalcTextSize(word).x;
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const float x = p.x + std::max(0.0f, (w - tw) / 2);
    const float cy = p.y + 16;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (connected)
        dl->AddCircleFilled(ImVec2(x + 5, cy), 5, col32(t, kOk));
    else
        dl->AddCircle(ImVec2(x + 5, cy), 5, col32(t, kTextDim), 0, 1.5f);
    dl->AddText(ImVec2(x + 16, cy - ImGui::GetTextLineHeight() / 2), col32(t, connected ? kOk : kTextDim), word);
    // Draw list calls do not move the cursor, so this reserves the space; 32 matches the height of
    // the Configure button beside it.
    ImGui::Dummy(ImVec2(w, 32));
}

// The seat this console plays in the netplay room: the one the room status
// names, else the member's whose name is the player's (its index when the
// member has no seat), else the first.
int netplay_local_seat(const LauncherModel* m, const VeskarLauncherCNetplayCallbacks* tab) {
    using namespace np_slots;
    using StatusFn = int (*)(void*, void*);
    if (const StatusFn status = slot<StatusFn>(tab, 27)) {
        // The record is read as raw bytes: a joined flag, then a seat, each an i32. A refusal, a
        // zero flag or a negative seat falls through to the search by name.
        unsigned char record[kNetplayLaunchRecordSize] = {};
        i32 joined = 0, seat = -1;
        if (status(tab->user, record)) {
            std::memcpy(&joined, record, sizeof joined);
            std::memcpy(&seat, record + sizeof joined, sizeof seat);
            if (joined && seat >= 0) return seat;
        }
    }
    const char* name = m->settings.netplay_name;
    if (!name[0]) {
        using TextFn = const char* (*)(void*);
        const TextFn fallback = slot<TextFn>(tab, 7);
        name = fallback ? fallback(tab->user) : nullptr;
    }
    using MemberFn = int (*)(void*, int, NetplayMemberInfo*);
    const MemberFn member = slot<MemberFn>(tab, 19);
    // The search needs both the member count and the member reader; without either, or without a
    // name, the first seat is the answer.
    if (name && name[0] && member && slot<IntFn>(tab, 18)) {
        const int count = ask(tab, 18, 0);
        for (int i = 0; i < count; ++i) {
            NetplayMemberInfo info{};
            if (!member(tab->user, i, &info)) continue;
            // Forces an end to the name before it is compared, whatever the host wrote into the
            // buffer.
            info.name[sizeof info.name - 1] = '\0';
            if (std::strcmp(info.name, name) == 0) return info.seat >= 0 ? info.seat : i;
        }
    }
    ask(tab, 17, 0);  // whether this console hosts: asked, but the first seat is used either way
    return 0;
}

// Only the first tile can carry the netplay title, because it stands for the local player: room
// seat 2 gives "PLAYER 3 / NETPLAY".
void seat_title(const LauncherModel* m, int seat, char* out, size_t size) {
    const VeskarLauncherCNetplayCallbacks* tab = seat == 0 ? np_table(m) : nullptr;
    if (tab)
        std::snprintf(out, size, "%s %lld / %s", tr("PLAYER"), netplay_local_seat(m, tab) + 1LL, tr("NETPLAY"));
    else
        std::snprintf(out, size, "%s %d", tr("PLAYER"), seat + 1);
}

void draw_seat_tile(LauncherModel* m, const LauncherTheme* t, int i, float tile_w) {
    char id[32];
    std::snprintf(id, sizeof id, "pc%d", i);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    begin_grow_child(id, false, tile_w);
    // Popped straight after the outer child begins, so the transparent background does not carry
    // over to the inner one.
    ImGui::PopStyleColor();
    std::snprintf(id, sizeof id, "player%d", i);
    begin_grow_child(id, true);
    char title[64];
    seat_title(m, i, title, sizeof title);
    eyebrow(title);
    const float w = ImGui::GetContentRegionAvail().x;
    image_fit_centered(seat_picture(m, i), 120, 78, w);
    if (m->host.analog_allowed && m->host.offer_pad_mode) pad_mode_buttons(m, t, i, w);
    std::snprintf(id, sizeof id, "##src%d", i);
    if (pbegin_combo(id, tr(launcher_model_player_src_label(m, i)), w)) {
        draw_source_selectables(m, i);
        ImGui::EndCombo();
    }
    // Two halves and the gap between them fill the width: 300 with a gap of 8 gives 146 each.
    const float half = (w - metric(t, kSpacingY)) / 2;
    std::snprintf(id, sizeof id, "%s##cfg%d", tr("Configure"), i);
    if (pbutton(id, half, 32)) launcher_model_open_config(m, i);
    ImGui::SameLine(0, metric(t, kSpacingY));
    status_dot(t, m->settings.seat_source[i] != 0, half);
    end_grow_child();
    end_grow_child();
}

}  // namespace

void panel_controller_draw(LauncherModel* m, const LauncherTheme* t) {
    if (m->host.hide_controller_panel) return;
    const int n = visible_seats(m);
    const float gap = metric(t, kSpacingX);
    const float avail = ImGui::GetContentRegionAvail().x;
    // Counts how many tiles of at least 300 fit, with one gap fewer than tiles. At 1000 wide with
    // a gap of 20, 1020 / 320 gives 3 columns, each (1000 - 40) / 3 = 320 wide.
    const int cols = std::clamp(static_cast<int>((gap + avail) / (300 + gap)), 1, n);
    float tile_w = (avail - (cols - 1) * gap) / cols;
    if (tile_w < 1) tile_w = avail;
    for (int i = 0; i < n; ++i) {
        // Tiles after the first of a row continue its line; a new row gets extra space above it,
        // and the very first tile gets neither.
        if (i % cols != 0)
            ImGui::SameLine(0, gap);
        else if (i > 0)
            ImGui::Dummy(ImVec2(0, gap - ImGui::GetStyle().ItemSpacing.y));
        draw_seat_tile(m, t, i, tile_w);
    }
}

void panel_controller_config_draw(LauncherModel* m, const LauncherTheme* t) { draw_controller_config_view(m, t); }

}  // namespace lui
