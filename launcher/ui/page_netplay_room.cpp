// The netplay room ("LOBBY"): how to reach the lobby, the mods line, the
// seat tables with drag-to-move and kicks, the BIOS agreement, the button
// row with Play, the seat-swap prompt, and the "Lobby Mods" and "Lobby
// Settings" dialogs. Drawn every frame while the host reports the player in
// a lobby; without a host table it returns at once. This build has no
// transport: the room never downloads or runs a peer's code, and the
// download control says so.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/launcher_entry.h"
#include "launcher/ui/launcher_ui_cpp.h"
#include "launcher/ui/page_mods.h"
#include "launcher/ui/page_netplay.h"
#include "launcher/ui/page_netplay_slots.h"

namespace lui {

namespace {

// Looks a UI string up in the launcher's translations. Some callers use the result as a printf
// format, such as the swap prompt and the "Waiting on" note, so a translation of those strings has
// to keep the same %s and %d in the same order.
const char* tr(const char* s) { return launcher_i18n_text(s); }

using np_slots::ask;
using np_slots::IntFn;
using np_slots::SetIntFn;
using np_slots::slot;
using np_slots::tell;
using np_slots::VoidFn;

// The text speaks of the port "shown above", so draw_reach has to draw the port field before the
// "?" button that opens this tooltip.
constexpr const char* kPortHelp =
    "Direct IP over the internet needs UDP port forwarding on your router.\n\n1. On your router, forward the Port "
    "shown above (UDP) from the Public IP Address to this PC's LAN IP Address.\n2. Remote friends Join Direct with "
    "your Public IP and that Port.\n3. Players on your local network can keep using the LAN IP Address.\n\nRouter "
    "menus differ (Port Forwarding, Virtual Server, or NAT). Leave the lobby open while they connect.";
constexpr const char* kNoTransfer =
    "This build has no netplay transport: mods are never downloaded from a host. Install them yourself.";

// Working state for one frame, built on the stack by draw_netplay_room_modal and passed to the
// draw helpers. The three pointers are borrowed. The remaining fields hold only their empty
// defaults until read_members fills them, so a helper that runs earlier, as draw_reach does, may
// use just the pointers.
struct Room {
    LauncherModel* m;
    const LauncherTheme* t;
    const VeskarLauncherCNetplayCallbacks* tab;
    // Indexed by seat number, 0 to 7, not by the order in which members are listed. A seat nobody
    // reported is all zeroes.
    NetplayMemberInfo seats[8];
    // True only when the member in that seat has a non-empty name. Test this before treating the
    // matching seats entry as a player.
    bool occupied[8];
    bool host;
    // seat_count is the lobby's size and can exceed the arrays if the host table reports more than
    // 8. shown is the same number held to 2..8 and is the one used for drawing rows.
    int seat_count, shown;
};

// A read-only field whose text can be selected and copied, on a darkened
// frame. The caller sets the item width.
void np_copyable_readonly_input(const char* id, char* text, size_t size, const LauncherTheme* t) {
    // Darkens the theme's frame colour to 65% of its red, green and blue and leaves alpha as it
    // was.
    ImVec4 bg = col(t, kFrame);
    bg.x *= 0.65f, bg.y *= 0.65f, bg.z *= 0.65f;
    ImGui::PushStyleColor(ImGuiCol_Text, col(t, kTextDim));
    // The normal, hovered and active frames share one colour, so the field does not light up like
    // an editable one under the mouse. With the text colour that makes four pushes, matched by the
    // single pop of 4 below.
    ImGui::PushStyleColor(ImGuiCol_FrameBg, bg);
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, bg);
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, bg);
    ImGui::InputText(id, text, size, ImGuiInputTextFlags_ReadOnly);
    ImGui::PopStyleColor(4);
}

// Draws one of two layouts. A LAN lobby gets address, port and public IP fields and returns early;
// any other lobby gets one field naming the lobby server.
void draw_reach(Room& r) {
    NetplayState& s = np_state();
    if (s.lan_lobby) {
        char ip[64], port[16];
        np_split_lan_address(s.lan_address, ip, sizeof ip, port, sizeof port);
        // With no LAN address stored there is no port to split off, so the field shows 7777
        // instead.
        if (!s.lan_address[0]) std::snprintf(port, sizeof port, "7777");
        // The flag is set before the callback runs, so a lookup that fails is not repeated on each
        // frame; the field then keeps "Unavailable".
        if (!s.public_ip_fetched) {
            s.public_ip_fetched = 1;
            using AddrFn = int (*)(void*, char*, int);
            const AddrFn pub = slot<AddrFn>(r.tab, 12);
            // Cleared first so that a callback which reports success but writes nothing still
            // leaves an empty string, which the check below treats as a failure.
            s.public_ip[0] = '\0';
            if (!pub || !pub(r.tab->user, s.public_ip, sizeof s.public_ip) || !s.public_ip[0])
                std::snprintf(s.public_ip, sizeof s.public_ip, "Unavailable");
        }
        if (ImGui::BeginTable("##lobby_lan_conn", 2)) {
            ImGui::TableNextColumn();
            ImGui::TextColored(col(r.t, kTextDim), "%s", tr("LAN IP Address"));
            ImGui::TableNextColumn();
            ImGui::TextColored(col(r.t, kTextDim), "%s", tr("Port"));
            ImGui::TableNextColumn();
            ImGui::SetNextItemWidth(-1);
            np_copyable_readonly_input("##lobby_ip", ip, sizeof ip, r.t);
            ImGui::TableNextColumn();
            ImGui::SetNextItemWidth(-1);
            np_copyable_readonly_input("##lobby_port", port, sizeof port, r.t);
            ImGui::EndTable();
        }
        ImGui::TextColored(col(r.t, kTextDim), "%s", tr("Public IP Address"));
        if (ImGui::BeginTable("##lobby_public_ip", 2)) {
            ImGui::TableSetupColumn("ip", ImGuiTableColumnFlags_WidthStretch);
            // The fixed column is as wide as a frame is high, which fits the square "?" button
            // exactly and leaves the rest of the row to the address.
            ImGui::TableSetupColumn("help", ImGuiTableColumnFlags_WidthFixed, ImGui::GetFrameHeight());
            ImGui::TableNextColumn();
            ImGui::SetNextItemWidth(-1);
            np_copyable_readonly_input("##lobby_public_ip", s.public_ip, sizeof s.public_ip, r.t);
            ImGui::TableNextColumn();
            // The click result is ignored on purpose: the button is only something to hover for
            // the port forwarding help.
            ImGui::Button("?", ImVec2(ImGui::GetFrameHeight(), ImGui::GetFrameHeight()));
            if (ImGui::IsItemHovered()) {
                ImGui::BeginTooltip();
                ImGui::PushTextWrapPos(360);
                ImGui::TextUnformatted(tr(kPortHelp));
                ImGui::PopTextWrapPos();
                ImGui::EndTooltip();
            }
            ImGui::EndTable();
        }
        return;
    }
    using TextFn = const char* (*)(void*);
    const TextFn server = slot<TextFn>(r.tab, 1);
    // The server name comes from slot 1 if it gives a non-empty string, then from the stored lobby
    // URL, then from a fixed text, so the field is not blank.
    const char* text = server ? server(r.tab->user) : nullptr;
    if (!text || !text[0]) text = s.lobby_url[0] ? s.lobby_url : "lobby server";
    ImGui::TextColored(col(r.t, kTextDim), "%s", tr("Lobby Server"));
    // InputText wants a writable buffer, so the text is copied. Anything past 255 characters is
    // cut off in the display only.
    char shown[256];
    std::snprintf(shown, sizeof shown, "%s", text);
    ImGui::SetNextItemWidth(480);
    np_copyable_readonly_input("##lobby_server", shown, sizeof shown, r.t);
}

// Rebuilds the seat arrays from the host table. Everything is zeroed first, so a player who has
// left or moved does not linger in the old seat. Callers need this to have run before they use the
// host flag, the seats or either count.
void read_members(Room& r) {
    NetplayState& s = np_state();
    std::memset(r.seats, 0, sizeof r.seats);
    std::memset(r.occupied, 0, sizeof r.occupied);
    r.host = ask(r.tab, 17, 0) != 0;
    const int count = ask(r.tab, 18, 0);
    const int reported = ask(r.tab, 36, 0);
    // A reported size above 1 is remembered, so a later frame that reports 0 or 1 keeps the last
    // good size instead of shrinking the table. Leave Lobby sets the remembered size back to 0.
    if (reported > 1) s.seat_count = reported;
    // Picks the size in order: reported, remembered, then the game's own maximum. With 4 reported
    // the result is 4, and it stays 4 if the next report is 0. With nothing remembered, a maximum
    // of 0 gives 2 and a maximum of 12 gives 8.
    r.seat_count = reported > 1 ? reported : s.seat_count >= 1 ? s.seat_count
                                          : (r.m->max_players < 1 ? 2 : std::clamp(r.m->max_players, 2, 8));
    using MemberFn = int (*)(void*, int, NetplayMemberInfo*);
    if (const MemberFn get = slot<MemberFn>(r.tab, 19)) {
        for (int i = 0; i < count; ++i) {
            NetplayMemberInfo info{};
            // Members without a seat in 0..7 are skipped, which keeps the writes below inside the
            // 8-entry arrays. If two members claim the same seat, the one listed later wins.
            if (!get(r.tab->user, i, &info) || info.seat < 0 || info.seat > 7) continue;
            r.seats[info.seat] = info;
            r.occupied[info.seat] = info.name[0] != 0;
        }
    }
    // Keeps the row count inside the arrays and shows at least two seats: a size of 1 draws 2
    // rows, a size of 12 draws 8.
    r.shown = std::clamp(r.seat_count, 2, 8);
}

// Draws the seats from first up to but not including end as table rows. A linked lobby calls it
// twice, with 0..2 and 2..4, so the two tables need different ids. Moves and kicks are only
// requested here; the rows change when read_members next sees a new seating.
void draw_seat_table(Room& r, const char* id, const char* caption, int first, int end) {
    if (caption) ImGui::TextColored(col(r.t, kTextDim), "%s", caption);
    const ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH;
    if (!ImGui::BeginTable(id, 6, flags)) return;
    ImGui::TableSetupColumn("##move", ImGuiTableColumnFlags_WidthFixed, 32);
    ImGui::TableSetupColumn(tr("Slot"), ImGuiTableColumnFlags_WidthFixed, 40);
    ImGui::TableSetupColumn(tr("Player"), ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn(tr("Status"), ImGuiTableColumnFlags_WidthFixed, 100);
    ImGui::TableSetupColumn(tr("Latency"), ImGuiTableColumnFlags_WidthFixed, 72);
    ImGui::TableSetupColumn(tr("Kick"), ImGuiTableColumnFlags_WidthFixed, 56);
    ImGui::TableHeadersRow();
    // These lookups only test whether a callback is present, so the function type does not matter;
    // nothing is called through it. The host can move others when slot 20 is filled, and a player
    // can move themselves when slot 61 or 62 is.
    const bool can_move_others = r.host && slot<VoidFn>(r.tab, 20);
    const bool can_move_self = slot<VoidFn>(r.tab, 61) || slot<VoidFn>(r.tab, 62);
    for (int seat = first; seat < end && seat < 8; ++seat) {
        const NetplayMemberInfo& info = r.seats[seat];
        const bool occ = r.occupied[seat];
        // Each row reuses the ids "##row", "##handle" and "##kick"; the seat number on the id
        // stack keeps them apart.
        ImGui::PushID(seat);
        ImGui::TableNextRow(0, 42);
        ImGui::TableNextColumn();
        // The whole row takes drops of another seat's record.
        ImGui::Selectable("##row", false, ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap,
                          ImVec2(0, 42));
        // A drop target attaches to the item drawn last, which must still be the row's Selectable,
        // so nothing may be drawn between the two.
        if (ImGui::BeginDragDropTarget()) {
            if (const ImGuiPayload* p = ImGui::AcceptDragDropPayload("NETPLAY_MEMBER_SLOT")) {
                int from = 0;
                // The payload is the raw bytes of an int holding the zero-based source seat. It
                // has to match the type and size passed to SetDragDropPayload below. Both tables
                // use the same payload name, so a player can be dragged from one console's table
                // to the other.
                std::memcpy(&from, p->Data, sizeof from);
                np_drop_seat(r.m, r.seats, from, seat);
            }
            ImGui::EndDragDropTarget();
        }
        ImGui::SameLine(0, 0);
        const ImVec2 h0 = ImGui::GetCursorScreenPos();
        // Moves the cursor back by the width of the row item, so the handle lies over the row
        // instead of after it. The Selectable's AllowItemOverlap flag lets the handle receive the
        // mouse there. The size must be read before the button below becomes the last item.
        ImGui::SetCursorScreenPos(ImVec2(h0.x - ImGui::GetItemRectSize().x, h0.y));
        ImGui::InvisibleButton("##handle", ImVec2(28, 42));
        // Empty seats cannot be dragged. A host with slot 20 can drag any player; otherwise only
        // the player's own row moves, and only if self-moves are offered.
        const bool draggable = occ && (can_move_others || (info.is_self && can_move_self));
        const ImVec2 a = ImGui::GetItemRectMin();
        const ImU32 line = col32(r.t, draggable ? kTextDim : kBorder);
        // Three grip lines, 12 pixels long, at 16, 21 and 26 pixels below the top of the handle,
        // which centres them in the 42-pixel row. They go through the draw list and create no
        // item, so the hover and drag calls below still refer to the handle.
        for (int k = -1; k <= 1; ++k)
            ImGui::GetWindowDrawList()->AddLine(ImVec2(a.x + 8, a.y + 21 + 5 * k), ImVec2(a.x + 20, a.y + 21 + 5 * k),
                                                line, 2);
        if (draggable) {
            if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeAll);
            if (ImGui::BeginDragDropSource()) {
                // ImGui copies the payload bytes, so passing the address of the loop variable is
                // fine. The payload holds the zero-based seat while the drag label shows seat + 1.
                ImGui::SetDragDropPayload("NETPLAY_MEMBER_SLOT", &seat, sizeof seat);
                ImGui::Text("P%d  %s  %s", seat + 1, info.name, tr(info.is_host ? "Host" : "Connected"));
                ImGui::EndDragDropSource();
            }
        }
        ImGui::TableNextColumn();
        ImGui::AlignTextToFramePadding();
        ImGui::Text("P%d", seat + 1);
        ImGui::TableNextColumn();
        if (occ)
            ImGui::TextUnformatted(info.name);
        else
            ImGui::TextColored(col(r.t, kTextDim), "%s", tr("Open slot"));
        ImGui::TableNextColumn();
        if (occ)
            ImGui::TextColored(col(r.t, kOk), "%s", tr(info.is_host ? "Host" : "Connected"));
        else
            ImGui::TextColored(col(r.t, kTextDim), "%s", tr("Waiting"));
        // The hover test refers to the status text drawn just above, so the BIOS tooltip appears
        // over "Host" or "Connected".
        if (info.bios_known && ImGui::IsItemHovered())
            ImGui::SetTooltip("BIOS: %s%s", info.uses_openbios ? "OpenBIOS" : "SCPH-1001",
                              info.has_retail_bios ? "" : " (no SCPH dump)");
        ImGui::TableNextColumn();
        // The player's own row and a negative latency both show a dash in place of a number.
        if (occ && !info.is_self && info.latency_ms >= 0)
            ImGui::Text("%d ms", info.latency_ms);
        else
            ImGui::TextUnformatted("—");
        ImGui::TableNextColumn();
        // All four conditions have to hold: the local player hosts, the seat is taken, its player
        // is not the host, and the table offers the kick callback in slot 29.
        const bool kickable = r.host && occ && !info.is_host && slot<SetIntFn>(r.tab, 29);
        if (kickable) {
            if (ImGui::Button("##kick", ImVec2(34, 34))) tell(r.tab, 29, seat);
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Kick player"));
        } else {
            ImGui::BeginDisabled();
            ImGui::Button("##kick", ImVec2(34, 34));
            ImGui::EndDisabled();
            // Tests the conditions of kickable in the same order and names the first that failed.
            // What remains at the end is the missing callback. A new condition above needs a
            // reason here too.
            const char* why = !r.host ? "Only the host can kick"
                              : !occ ? "Open slot"
                              : info.is_host ? "Cannot kick the host"
                                             : "Kick unavailable";
            // ImGui reports no hover on a disabled item by default; without this flag the reason
            // would not show.
            if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", tr(why));
        }
        // The boot glyph over the kick box.
        const ImVec2 k0 = ImGui::GetItemRectMin();
        ImDrawList* dl = ImGui::GetWindowDrawList();
        const ImU32 glyph = col32(r.t, kickable ? kText : kBorder);
        // Two overlapping rectangles form the boot: an upright 7 by 14 pixels and a sole 14 by 6.
        // They are painted after the button so they sit on top, and they take no input from it.
        dl->AddRectFilled(ImVec2(k0.x + 12, k0.y + 8), ImVec2(k0.x + 19, k0.y + 22), glyph);
        dl->AddRectFilled(ImVec2(k0.x + 12, k0.y + 20), ImVec2(k0.x + 26, k0.y + 26), glyph);
        ImGui::PopID();
    }
    ImGui::EndTable();
}

// Draws Leave, Settings, Mods and Play on one line. Settings and Mods only set flags; the dialogs
// that read them are drawn later in the same frame, so this has to run before draw_lobby_mods and
// draw_lobby_settings.
void draw_button_row(Room& r, const std::string& waiting, bool play_ok, const char* play_tip) {
    NetplayState& s = np_state();
    // The row's left edge, from which the later buttons are placed. Leave is 130 wide, so Settings
    // starts at 140; Settings is 110 wide, so Mods starts at 260. A guest has no Settings button,
    // and Mods moves to 140.
    const float x = ImGui::GetCursorPosX();
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.72f, 0.20f, 0.24f, 1));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.84f, 0.28f, 0.32f, 1));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.58f, 0.14f, 0.18f, 1));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 1));
    const bool leave = ImGui::Button(tr("Leave Lobby"), ImVec2(130, 36));
    // Popped before the click is handled, so the early return below leaves the style stack
    // balanced.
    ImGui::PopStyleColor(4);
    if (leave) {
        // Clearing the dialog flags stops the dialogs from being drawn later in this frame, and
        // clearing the seat count keeps this lobby's size out of the next one.
        s.lan_lobby = s.lobby_mods_open = s.lobby_settings_open = s.seat_count = 0;
        if (const VoidFn f = slot<VoidFn>(r.tab, 15)) f(r.tab->user);
        ImGui::CloseCurrentPopup();
        return;
    }
    if (r.host) {
        ImGui::SameLine(x + 140);
        if (ImGui::Button(tr("Settings"), ImVec2(110, 36))) {
            // The dialog's values are read through the host table once, on the click, and the
            // numbers are clamped before they are shown. Rollback is the exception: the dialog
            // reads it again on each frame.
            s.input_delay = np_clamp_delay(ask(r.tab, 32, s.input_delay));
            s.input_prediction = np_clamp_prediction(ask(r.tab, 41, s.input_prediction));
            if (slot<IntFn>(r.tab, 39)) s.rollback = ask(r.tab, 39, s.rollback) ? 1 : 0;
            // A LAN lobby has the forced relay switched off here whatever the table says.
            s.forced_relay = s.lan_lobby ? 0 : ask(r.tab, 37, s.forced_relay);
            s.lobby_settings_open = 1;
        }
    }
    if (r.m->mod_provider) {
        ImGui::SameLine(x + (r.host ? 260 : 140));
        if (ImGui::Button(tr(r.host ? "Mods" : "View Mods"), ImVec2(110, 36))) s.lobby_mods_open = 1;
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", tr(r.host ? "Pick the mods everyone in this lobby will run"
                                              : "See the mods the host has enabled for this lobby"));
    }
    if (r.host) {
        // Places the 150-wide Play button against the right edge of the content area, but no
        // further left than the current cursor.
        ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - 150));
        ImGui::PushStyleColor(ImGuiCol_Button, col(r.t, kOk));
        if (!play_ok) ImGui::BeginDisabled();
        const bool play = ImGui::Button(tr("\xe2\x96\xb6 Play"), ImVec2(150, 36));
        if (!play_ok) ImGui::EndDisabled();
        ImGui::PopStyleColor();
        // The tip also has to work while Play is disabled, since that is when the player needs to
        // know what is holding the match up. It may be null, in which case no tooltip is shown.
        if (play_tip && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", tr(play_tip));
        if (play && play_ok) np_start_match(r.m);
    }
    (void)waiting;
}

// Explains the mod state under the buttons. It needs both a mod provider and slot 57, which gives
// the number of mods in the lobby's set. The waiting text is the one np_play_ready filled in for
// the same frame.
void draw_mods_note(Room& r, const std::string& waiting) {
    if (!r.m->mod_provider || !slot<IntFn>(r.tab, 57)) return;
    if (ask(r.tab, 57, 0) >= 1) {
        if (!waiting.empty()) {
            ImGui::PushStyleColor(ImGuiCol_Text, col(r.t, kWarn));
            // The translated text is the format and the player names go in as an argument, so a
            // percent sign in a name is printed as it is.
            ImGui::TextWrapped(tr("Waiting on: %s — this lobby's mods are not confirmed installed there yet. They "
                                  "install them themselves (this build never downloads mods from a host). The match "
                                  "cannot start until then."),
                               waiting.c_str());
            ImGui::PopStyleColor();
        } else {
            ImGui::TextColored(col(r.t, kOk), "%s", tr("All players have this lobby's mods installed and are ready."));
        }
        ImGui::TextColored(col(r.t, kTextDim), "%s",
                           tr("Mods are code that runs on your machine. Only install them from a source you trust."));
    } else {
        ImGui::TextColored(col(r.t, kTextDim), "%s", tr("No mods required — vanilla match."));
    }
}

// Handles both sides of a seat swap. Slot 63 reports a request from another player, answered
// through slot 64 with 1 to accept or 0 to refuse. Slot 65 gives the outcome of a request made
// here, and slot 66 acknowledges it.
void draw_swap(Room& r) {
    using RequestFn = int (*)(void*, char*, int, int*);
    char name[64] = "";
    int seat = -1;
    const RequestFn req = slot<RequestFn>(r.tab, 63);
    if (req && req(r.tab->user, name, sizeof name, &seat)) {
        // Requested again for as long as slot 63 reports a request, so the prompt stays gone after
        // an answer only once that callback stops reporting it.
        ImGui::OpenPopup("Swap seats?");
        if (ImGui::BeginPopupModal("Swap seats?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
            ImGui::Text(tr("%s wants to swap seats with you."), name[0] ? name : tr("Another player"));
            // The seat starts at -1, so this line is left out if the callback does not fill it in.
            // Seats count from 0: a value of 2 is shown as P3.
            if (seat >= 0) ImGui::TextColored(col(r.t, kTextDim), tr("They are in P%d; you would move there."), seat + 1);
            if (ImGui::Button(tr("Swap"), ImVec2(120, 0))) {
                tell(r.tab, 64, 1);
                ImGui::CloseCurrentPopup();
            }
            ImGui::SameLine();
            if (ImGui::Button(tr("Keep my seat"), ImVec2(140, 0))) {
                tell(r.tab, 64, 0);
                ImGui::CloseCurrentPopup();
            }
            ImGui::EndPopup();
        }
    }
    const int result = ask(r.tab, 65, 0);
    // A refusal (-1) stays on screen until the player presses OK, which acknowledges it. A result
    // of 2 is acknowledged at once with no message, and 1 means the other player has not answered.
    if (result == -1) {
        ImGui::TextColored(col(r.t, kWarn), "%s", tr("That player kept their seat."));
        ImGui::SameLine();
        if (ImGui::SmallButton("OK##swapres"))
            if (const VoidFn ack = slot<VoidFn>(r.tab, 66)) ack(r.tab->user);
    } else if (result == 2) {
        if (const VoidFn ack = slot<VoidFn>(r.tab, 66)) ack(r.tab->user);
    } else if (result == 1) {
        ImGui::TextColored(col(r.t, kTextDim), "%s", tr("Waiting for the other player to accept the seat swap…"));
    }
}

// One row of the lobby's mod set, filled in by the callback in slot 58. The layout is fixed by
// byte offset because the callback writes straight into it; the two pads cover bytes this page
// does not read.
struct ModPlanEntry {
    char pad0[96];
    char detail[32];
    char name[64];
    i32 installed;
    char status[96];
    i32 builtin;
    char pad1[4];
};
// Stops the build if a field moves. The name begins at 96 + 32 = 128, installed at 128 + 64 = 192,
// status at 196 and builtin at 196 + 96 = 292. The final pad brings the size to 300.
static_assert(sizeof(ModPlanEntry) == 300 && offsetof(ModPlanEntry, name) == 128 &&
                  offsetof(ModPlanEntry, installed) == 192 && offsetof(ModPlanEntry, status) == 196 &&
                  offsetof(ModPlanEntry, builtin) == 292,
              "lobby mod entry");

// The guest's read-only view of the host's set. Slot 57 gives the number of entries and slot 59
// how many are missing; the entries are fetched one at a time, and one that cannot be fetched is
// left out of the list.
void draw_guest_mods(Room& r) {
    const int count = ask(r.tab, 57, 0), missing = ask(r.tab, 59, 0);
    bool other_dump = false;
    if (begin_child("##lobby_plan_list", ImVec2(520, 260), true)) {
        using EntryFn = int (*)(void*, int, ModPlanEntry*);
        const EntryFn get = slot<EntryFn>(r.tab, 58);
        for (int i = 0; get && i < count; ++i) {
            ModPlanEntry e{};
            if (!get(r.tab->user, i, &e)) continue;
            // The strings may arrive filled to the last byte. Ending each one here keeps the
            // printing and the strstr call below inside the buffers.
            e.detail[sizeof e.detail - 1] = e.name[sizeof e.name - 1] = e.status[sizeof e.status - 1] = '\0';
            ImGui::TextColored(col(r.t, e.installed ? kOk : kWarn), "%s", e.installed ? "OK" : "--");
            ImGui::SameLine();
            ImGui::TextUnformatted(e.name);
            ImGui::SameLine();
            // Builds the text after the name. With a detail of "1.2", an installed built-in entry
            // reads "1.2  [built-in]", and a missing one with an empty status reads "1.2  — not
            // installed".
            ImGui::TextColored(col(r.t, kTextDim), "%s%s%s%s", e.detail, e.installed ? "" : "  — ",
                               e.installed ? "" : (e.status[0] ? e.status : "not installed"),
                               e.builtin ? "  [built-in]" : "");
            // Recognises a mod for another disc image by the word "image" in its status text, so
            // rewording that status would silently lose the extra warning below.
            if (!e.installed && std::strstr(e.status, "image")) other_dump = true;
            ImGui::Separator();
        }
        if (count == 0)
            ImGui::TextUnformatted(tr("The host has not enabled any mods — vanilla match."));
    }
    // Called whether or not begin_child returned true, because ImGui requires BeginChild and
    // EndChild to be paired in both cases.
    ImGui::EndChild();
    // With an empty set neither branch applies, as the list itself already says that the match is
    // vanilla.
    if (missing > 0 && count > 0) {
        ImGui::TextColored(col(r.t, kWarn), tr("%d mod(s) unavailable. The match cannot start until they are."), missing);
        if (other_dump)
            ImGui::TextColored(col(r.t, kWarn), "%s",
                               tr("One or more mods target a different dump of this game than yours. Downloading will "
                                  "not help — the host and you need the same disc image."));
        // No transport in this build: the download control stays off and says why.
        ImGui::BeginDisabled();
        ImGui::Button(tr("Download from host"), ImVec2(200, 0));
        ImGui::EndDisabled();
        ImGui::PushStyleColor(ImGuiCol_Text, col(r.t, kTextDim));
        ImGui::TextWrapped("%s", tr(kNoTransfer));
        ImGui::PopStyleColor();
    } else if (count > 0) {
        ImGui::TextColored(col(r.t, kOk), "%s", tr("You have every mod this lobby needs."));
    }
}

// Lets the host switch features and edit their options. Changes go to the provider at once; there
// is no apply step. The provider is used without a null check, which relies on draw_lobby_mods
// having tested it.
void draw_host_mods(Room& r) {
    LauncherModel* m = r.m;
    const VeskarLauncherCModProvider* p = m->mod_provider;
    const int n = p->feature_count ? p->feature_count(p->user) : 0;
    int listed = 0;
    if (begin_child("##lobby_mod_list", ImVec2(520, 300), true)) {
        for (int i = 0; p->feature_get && i < n; ++i) {
            VeskarLauncherCModFeature f{};
            // Hidden features are left out unless they are enabled, so the host still sees
            // everything that is switched on.
            if (!p->feature_get(p->user, i, &f) || (f.hidden && !f.enabled)) continue;
            ++listed;
            ImGui::PushID(i);
            bool on = f.enabled != 0;
            if (ImGui::Checkbox("##en", &on)) {
                // Slot 56 is called only after the provider accepts the change. If it refuses, the
                // error is noted, and the box goes back to whatever the provider reports on the
                // next frame, since its state is not kept here.
                if (p->feature_enable && p->feature_enable(p->user, f.package_id, f.id, on ? 1 : 0)) {
                    if (const VoidFn changed = slot<VoidFn>(r.tab, 56)) changed(r.tab->user);
                } else {
                    mod_note_error(m);
                }
            }
            if (f.has_diagnostic) {
                ImGui::SameLine();
                ImGui::TextColored(col(r.t, kWarn), "!");
                if (ImGui::IsItemHovered() && f.diagnostic[0]) ImGui::SetTooltip("%s", f.diagnostic);
            }
            ImGui::SameLine();
            ImGui::TextUnformatted(f.name);
            const char* pkg = f.package_name[0] ? f.package_name : f.package_id;
            if (pkg[0] || f.version[0]) {
                ImGui::SameLine();
                ImGui::TextColored(col(r.t, kTextDim), "(%s %s)", pkg, f.version);
            }
            // Options appear only under an enabled feature, and only if the provider can both read
            // and write them.
            if (f.enabled && f.option_count > 0 && p->feature_option_get && p->feature_set_option) {
                ImGui::Indent(24);
                for (int k = 0; k < f.option_count; ++k) {
                    VeskarLauncherCModOption o{};
                    if (p->feature_option_get(p->user, f.package_id, f.id, k, &o)) draw_mod_feature_option(m, f, o);
                }
                ImGui::Unindent(24);
            }
            ImGui::Separator();
            ImGui::PopID();
        }
        // Separates having no features from having none to show. With three features that are all
        // hidden and off, listed stays 0 and the second message appears.
        if (n == 0)
            ImGui::TextUnformatted(tr("No mod features installed."));
        else if (n < 0 || listed == 0)
            ImGui::TextUnformatted(tr("No mods enabled — vanilla match."));
    }
    ImGui::EndChild();
}

// The flag, not ImGui, decides whether the dialog is open: the popup is requested on each frame
// while the flag is set. Any way of closing it must therefore clear the flag, or it would come
// back on the next frame.
void draw_lobby_mods(Room& r) {
    NetplayState& s = np_state();
    if (!s.lobby_mods_open || !r.m->mod_provider) return;
    ImGui::OpenPopup("Lobby Mods");
    bool open = true;
    if (!ImGui::BeginPopupModal("Lobby Mods", &open, ImGuiWindowFlags_AlwaysAutoResize)) {
        // The title bar's close box makes BeginPopupModal return false with open cleared, so the
        // flag has to be dropped on this path as well. EndPopup must not be called here.
        if (!open) s.lobby_mods_open = 0;
        return;
    }
    ImGui::TextColored(col(r.t, kTextDim), "%s",
                       tr(r.host ? "Everyone in this lobby runs the mods you pick here."
                                 : "The host picks this lobby's mods. You will run this set when the match starts."));
    if (r.host)
        draw_host_mods(r);
    else
        draw_guest_mods(r);
    if (r.m->mod_status[0]) ImGui::TextColored(col(r.t, kWarn), "%s", r.m->mod_status);
    if (ImGui::Button(tr("Close"), ImVec2(120, 0))) {
        s.lobby_mods_open = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
    if (!open) s.lobby_mods_open = 0;
}

// Puts a small button on the current line that shows text while hovered. The text is printed as
// given, so callers pass it through tr first. An id such as "?##input_delay_help" shows only the
// question mark and stays unique.
void help_button(const char* id, const char* text) {
    ImGui::SameLine();
    ImGui::SmallButton(id);
    if (ImGui::IsItemHovered()) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(360);
        ImGui::TextUnformatted(text);
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
}

// Host-only match settings. Like the mods dialog it is kept open by its flag. Edited values are
// sent to the host table as they change, so Close has nothing to save or undo.
void draw_lobby_settings(Room& r) {
    NetplayState& s = np_state();
    if (!s.lobby_settings_open || !r.host) return;
    ImGui::OpenPopup("Lobby Settings");
    bool open = true;
    if (!ImGui::BeginPopupModal("Lobby Settings", &open, ImGuiWindowFlags_AlwaysAutoResize)) {
        if (!open) s.lobby_settings_open = 0;
        return;
    }
    // When slot 39 exists its answer replaces the local value on each frame, so a change made
    // below lasts only if the table takes it through slot 40.
    if (slot<IntFn>(r.tab, 39)) s.rollback = ask(r.tab, 39, s.rollback) ? 1 : 0;
    // The checkbox is worded the other way round from the stored value: ticked means rollback is
    // 0.
    bool off = !s.rollback;
    if (ImGui::Checkbox(tr("Disable Rollback"), &off)) {
        s.rollback = off ? 0 : 1;
        tell(r.tab, 40, s.rollback);
    }
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", tr("Off (default): invent missing remote inputs and correct with rollback episodes "
                                   "(match_caps.rollback=1).\n\nOn: force delay-sync for the match. Manual Input "
                                   "Prediction is locked out; only Input Delay applies."));
    // Draws one "manual" checkbox with its frame count. The box only changes *manual; the number
    // is clamped and sent through set_slot. row_enabled locks the whole row, while an unticked box
    // locks just the number.
    auto number_row = [&](const char* label, const char* box, const char* field, int* manual, int* value,
                          int (*clamp)(int), int set_slot, bool row_enabled, const char* box_tip) {
        if (!row_enabled) ImGui::BeginDisabled();
        ImGui::TextUnformatted(tr(label));
        ImGui::SameLine();
        ImGui::TextColored(col(r.t, kTextDim), "%s", tr("(frames)"));
        ImGui::SameLine();
        bool on = *manual != 0;
        if (ImGui::Checkbox(box, &on)) *manual = on ? 1 : 0;
        if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", tr(box_tip));
        ImGui::SameLine();
        ImGui::SetNextItemWidth(140);
        // *manual is settled by the checkbox above and must not change before the matching test
        // below, or BeginDisabled and EndDisabled would no longer pair up.
        if (!*manual) ImGui::BeginDisabled();
        // Edits go into a copy, so an out-of-range entry does not reach *value before it has been
        // clamped.
        int v = *value;
        if (ImGui::InputInt(field, &v, 1)) {
            *value = clamp(v);
            tell(r.tab, set_slot, *value);
        }
        if (ImGui::IsItemDeactivatedAfterEdit()) {
            *value = clamp(*value);
            tell(r.tab, set_slot, *value);
        }
        if (!*manual) ImGui::EndDisabled();
        if (!row_enabled) ImGui::EndDisabled();
    };
    number_row("Manual Input Delay", "##manual_input_delay", "##lobby_input_delay", &s.manual_delay, &s.input_delay,
               np_clamp_delay, 33, true,
               "Off (default): at match start the host sets input delay from the highest peer latency in the "
               "lobby.\n\nOn: use the frame value to the right for every player.");
    // These figures are prose; nothing on this page computes them, so they have to be kept in step
    // with the code that does. By the delay-sync formula in the text, an RTT of 90 ms gives
    // ceil(2.7) + 3 = 6 frames.
    help_button("?##input_delay_help",
                tr("Committed input delay D (send lead / buffer).\n\nWith rollback (Disable Rollback off), auto D "
                   "from max peer RTT (§59/§60 WAN-aware):\n  0–50 ms → 3, 50–80 → 4, 80–120 → 6,\n  120–160 → 7, "
                   "then steps up (floor 3).\nForced TURN floors at 6 (lobby RTT underestimates the relay "
                   "path).\n\nWith delay-sync (Disable Rollback on), auto D covers one-way RTT at 60 Hz plus a "
                   "3-frame jitter pad:\n  D = ceil(RTT_ms / 33.3) + 3  (min 3, max 20)\n\nToo low stalls when "
                   "packets arrive late. Too high adds input lag for everyone."));
    // Enabled only with rollback on. The Disable Rollback box is handled earlier in the same
    // frame, so ticking it locks this row at once.
    number_row("Manual Input Prediction", "##manual_input_prediction", "##lobby_input_prediction",
               &s.manual_prediction, &s.input_prediction, np_clamp_prediction, 42, s.rollback != 0,
               "Rollback invent runway P. Off (default): host sets P from peer RTT at match start. On: use the "
               "frame value to the right.\n\nLocked when Disable Rollback is on (delay-sync).");
    // By the rule in this text, a delay of 3 gives a prediction of 7; a delay of 1 gives 5, which
    // is raised to 6, and a delay of 14 gives 18, which is lowered to 16.
    help_button("?##input_prediction_help",
                tr("How far ahead of the remote tip a peer may invent hold-last inputs before stalling "
                   "(phase_lock).\n\nTip: prediction should be 4 + delay.\n\nAuto (checkbox off): P = 4 + D "
                   "(clamped 6..16).\nManual: keep the same relationship unless you are deliberately tuning.\n\n"
                   "Outside this window the fast peer freezes until the buffer refills; sustained freezes raise "
                   "delay."));
    if (launcher_model_multitap_analog_available(r.m)) {
        // Where slot 43 exists, the lobby's value overwrites the launcher's own multitap setting
        // on each frame the dialog is drawn; an edit is stored locally and sent through slot 44.
        if (slot<IntFn>(r.tab, 43)) r.m->settings.multitap_analog = ask(r.tab, 43, 0) ? 1 : 0;
        bool analog = r.m->settings.multitap_analog != 0;
        if (ImGui::Checkbox(tr("Multitap analog (hack)"), &analog)) {
            r.m->settings.multitap_analog = analog ? 1 : 0;
            tell(r.tab, 44, analog ? 1 : 0);
        }
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s", tr("Host-enforced DualShock sticks on multitap tap seats for this match "
                                       "(match_caps.multitap_analog). Off = faithful digital taps. Peers apply the "
                                       "host setting at launch."));
    }
    if (ImGui::Button(tr("Close"), ImVec2(120, 0))) {
        s.lobby_settings_open = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
    if (!open) s.lobby_settings_open = 0;
}

}  // namespace

// Runs the lobby's per-frame work and then draws the room. The callback in slot 5, the error check
// and the launch check come before the lobby test, so they also run while no lobby is open.
void draw_netplay_room_modal(LauncherModel* m, const LauncherTheme* t) {
    const VeskarLauncherCNetplayCallbacks* tab = np_table(m);
    if (!tab) return;
    NetplayState& s = np_state();
    if (const VoidFn pump = slot<VoidFn>(tab, 5)) pump(tab->user);
    np_ingest_last_error(m);
    if (ask(tab, 25, 0)) np_try_launch(m);
    // The host table decides if it has slot 16; without it the local LAN flag does.
    const bool in_lobby = slot<IntFn>(tab, 16) ? ask(tab, 16, 0) != 0 : s.lan_lobby != 0;
    if (!in_lobby) {
        s.lan_lobby = s.lobby_mods_open = s.lobby_settings_open = 0;
        if (ImGui::IsPopupOpen("LOBBY")) {
            // ImGui closes a popup only from inside its own Begin and End, so the room is entered
            // once more just to be closed after the lobby has ended.
            if (ImGui::BeginPopupModal("LOBBY")) {
                ImGui::CloseCurrentPopup();
                ImGui::EndPopup();
            }
        }
        return;
    }
    // Requested on each frame spent in a lobby, so the room stays up until the lobby test above
    // fails. The modal is given no open flag and so has no close box.
    ImGui::OpenPopup("LOBBY");
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x / 2, vp->Pos.y + vp->Size.y / 2), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(640, 0));
    // When this returns false nothing was begun, so EndPopup must be skipped.
    if (!ImGui::BeginPopupModal("LOBBY", nullptr, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize)) return;
    Room r{m, t, tab, {}, {}, false, 0, 0};
    draw_reach(r);
    ImGui::Separator();
    if (m->mod_provider) {
        bool lit = false;
        const std::string line = np_mods_line(m, &lit);
        ImGui::TextColored(col(t, lit ? kHighlight : kTextDim), "%s", line.c_str());
    }
    if (s.status[0]) ImGui::TextColored(col(t, kWarn), "%s", s.status);
    // Has to come before the readiness check, the tables and the button row: until now the host
    // flag is false and all seats are empty.
    read_members(r);
    std::string waiting;
    const char* play_tip = nullptr;
    const bool play_ok = np_play_ready(r.seats, r.occupied, r.seat_count, &waiting, &play_tip);
    // The two-console layout needs at least four seats as well as a sign from the table: slot 54
    // equal to 1, or slot 53 not zero.
    const bool linked = r.seat_count >= 4 && (ask(tab, 54, 0) == 1 || ask(tab, 53, 0) != 0);
    if (linked) {
        ImGui::TextColored(col(t, kAccent), "%s", tr("PSX-Link lobby"));
        ImGui::SameLine(0, 0);
        ImGui::TextColored(col(t, kTextDim), "%s", tr(" — two linked consoles, 2 players each"));
        draw_seat_table(r, "lobby_players_a", tr("Console A — Players 1 & 2"), 0, 2);
        ImGui::Spacing();
        draw_seat_table(r, "lobby_players_b", tr("Console B — Players 3 & 4"), 2, 4);
        if (!r.occupied[2] && !r.occupied[3])
            ImGui::TextColored(col(t, kTextDim), "%s",
                               tr("Console B is empty — the match will start as a standard 2-player race."));
    } else {
        draw_seat_table(r, "lobby_players", nullptr, 0, r.shown);
    }
    bool bios_ok = true;
    // Returns an empty string when there is nothing to say about the BIOS, and the line is then
    // left out. bios_ok only picks the colour.
    const std::string bios = np_bios_line(r.seats, r.occupied, r.seat_count, &bios_ok);
    if (!bios.empty()) {
        ImGui::PushStyleColor(ImGuiCol_Text, col(t, bios_ok ? kOk : kWarn));
        ImGui::TextWrapped("%s", bios.c_str());
        ImGui::PopStyleColor();
    }
    draw_button_row(r, waiting, play_ok, play_tip);
    draw_mods_note(r, waiting);
    draw_swap(r);
    // Both dialogs are begun inside the LOBBY popup, before its EndPopup, so that they stack on
    // top of the room instead of replacing it.
    draw_lobby_mods(r);
    draw_lobby_settings(r);
    ImGui::EndPopup();
}

}  // namespace lui
