// The Netplay view: the lobby list with join buttons, the netplay footer
// (Host Lobby, Network Settings, Refresh, Join Direct) and the dialogs
// Player Name, Network Settings, Host Lobby, Join Lobby and Join Direct.
// Every networking step is the host table's; the page only checks local
// UDP ports (loopback probes) and calls the table.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/launcher_entry.h"
#include "launcher/launcher_udp.h"
#include "launcher/ui/launcher_ui_cpp.h"
#include "launcher/ui/page_netplay.h"
#include "launcher/ui/page_netplay_slots.h"
#include "launcher/ui/panel_kit.h"

namespace lui {

namespace {

// Draws the netplay page and drives hosting and joining through numbered slots of the host's
// callback table. Dialog flags, edit texts, status and room data live in the shared np_state():
// buttons set a flag, and the dialog functions, run every frame, open the matching popup.
// draw_netplay_view first loads settings, refreshes once per visit, calls slot 5 and picks up
// errors, and then draws the list and dialogs. A successful join or creation records the room's
// endpoint, LAN state and size there.
const char* tr(const char* s) { return launcher_i18n_text(s); }

using np_slots::ask;
using np_slots::IntFn;
using np_slots::player_limit;
using np_slots::put;
using np_slots::slot;
using np_slots::tell;
using np_slots::VoidFn;
using TextFn = const char* (*)(void*);
using SetTextFn = void (*)(void*, const char*);

// Kept untranslated on purpose of the code's logic: draw_netplay_view recognises this status by
// its first ten characters, "Connecting". A changed or translated beginning would never be cleared
// or turned into the failure text.
const char* kConnecting = "Connecting to lobby server…";


// An empty saved name is not sent, and a table without slot 6 is accepted silently.
void set_name(LauncherModel* m) {
    const VeskarLauncherCNetplayCallbacks* t = np_table(m);
    if (const SetTextFn f = slot<SetTextFn>(t, 6); f && m->settings.netplay_name[0]) f(t->user, m->settings.netplay_name);
}

// Hands over the name first, calls slot 3 only if slots 4 and 45 both report zero, and then calls
// slot 8 in any case. The table must exist, as its user pointer is read without a check. Setting
// np_refreshed keeps draw_netplay_view from repeating this on every frame.
void connect_and_list(LauncherModel* m) {
    const VeskarLauncherCNetplayCallbacks* t = np_table(m);
    NetplayState& s = np_state();
    set_name(m);
    const bool connected = ask(t, 4, 0) != 0, connecting = ask(t, 45, 0) != 0;
    if (!connected && !connecting)
        if (const VoidFn f = slot<VoidFn>(t, 3)) f(t->user);
    if (const VoidFn f = slot<VoidFn>(t, 8)) f(t->user);
    m->np_refreshed = 1;
    // connected was read before the calls above, so the message appears even if slot 3 succeeds at
    // once; the next check in draw_netplay_view clears it.
    if (!connected) put(s.status, kConnecting);
}

// Must be called before BeginPopupModal, because ImGui applies the position to the next window
// begun. The Appearing condition centres the dialog only when it shows up, so the player can move
// it afterwards.
void centered_modal_next() {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x / 2, vp->Pos.y + vp->Size.y / 2), ImGuiCond_Appearing,
                            ImVec2(0.5f, 0.5f));
}

// What a refused disc check says: the disc's own netplay message, else the
// page's wording for the action.
const char* disc_refusal(const LauncherModel* m, const char* fallback) {
    // The fallback is translated here, so callers pass the plain literal; the disc's message is
    // shown unchanged.
    return m->np_disc_message[0] ? m->np_disc_message : tr(fallback);
}

void draw_lobby_table(LauncherModel* m, const LauncherTheme* th) {
    const VeskarLauncherCNetplayCallbacks* t = np_table(m);
    NetplayState& s = np_state();
    const ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH;
    // The style change has to be undone on both ways out, including the early return when
    // BeginTable fails. EndTable, in contrast, may only follow a successful BeginTable.
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(14, 6));
    if (!ImGui::BeginTable("netplay_lobby_table", 5, flags)) {
        ImGui::PopStyleVar();
        return;
    }
    ImGui::TableSetupColumn(tr("Lobby"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
    ImGui::TableSetupColumn(tr("Game"), ImGuiTableColumnFlags_WidthStretch, 0.7f);
    ImGui::TableSetupColumn(tr("Players"), ImGuiTableColumnFlags_WidthFixed, 72);
    ImGui::TableSetupColumn(tr("Latency"), ImGuiTableColumnFlags_WidthFixed, 72);
    ImGui::TableSetupColumn(tr("Join"), ImGuiTableColumnFlags_WidthFixed, 88);
    ImGui::TableHeadersRow();
    const int n = ask(t, 9, 0);
    using LobbyFn = int (*)(void*, int, NetplayLobbyInfo*);
    const LobbyFn get = slot<LobbyFn>(t, 10);
    if (n < 1) {
        ImGui::TableNextRow(0, 48);
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(tr("No lobbies yet - host one."));
    }
    const bool disc_ok = launcher_model_netplay_disc_ok(m) != 0;
    for (int i = 0; get && i < n; ++i) {
        NetplayLobbyInfo l{};
        if (!get(t->user, i, &l)) continue;
        // Both texts are used as C strings below; the forced terminator bounds them even if the
        // callback filled the whole array.
        l.name[sizeof l.name - 1] = l.game[sizeof l.game - 1] = '\0';
        ImGui::PushID(i);
        ImGui::TableNextRow(0, 48);
        ImGui::TableNextColumn();
        // The selectable covers the entire row, and AllowItemOverlap lets the Join button on top
        // of it still receive clicks. AllowDoubleClick makes it report the second click too.
        if (ImGui::Selectable("##lobby", s.selected_lobby == i,
                              ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap |
                                  ImGuiSelectableFlags_AllowDoubleClick,
                              ImVec2(0, 48))) {
            // The selection is set and the old status cleared before the join, since
            // np_join_selected works on the selected row and clearing later could wipe a message
            // it leaves.
            s.selected_lobby = i;
            s.status[0] = '\0';
            if (ImGui::IsMouseDoubleClicked(0)) np_join_selected(m);
        }
        ImGui::SameLine();
        ImGui::TextUnformatted(np_lobby_label(l).c_str());
        ImGui::TableNextColumn();
        if (l.game[0])
            ImGui::TextColored(col(th, kTextDim), "%s", l.game);
        else
            ImGui::TextUnformatted("—");
        ImGui::TableNextColumn();
        ImGui::Text("%d / %d", l.players, l.max_players);
        ImGui::TableNextColumn();
        // A negative latency means no value and shows a dash; 0 is printed as "0 ms".
        if (l.latency_ms >= 0)
            ImGui::Text("%d ms", l.latency_ms);
        else
            ImGui::TextColored(col(th, kTextDim), "—");
        ImGui::TableNextColumn();
        if (button(tr("Join"), 72, 30, disc_ok)) {
            s.selected_lobby = i;
            s.status[0] = '\0';
            // The disc is checked again at the click, because disc_ok was read before the rows
            // were drawn.
            if (launcher_model_netplay_disc_ok(m))
                np_join_selected(m);
            else
                put(s.status, disc_refusal(m, "Mount the supported .cue dump before joining."));
        }
        ImGui::PopID();
    }
    ImGui::EndTable();
    ImGui::PopStyleVar();
}

// While name_open is set, OpenPopup is called on every frame, so closing takes two steps: clearing
// the flag and calling CloseCurrentPopup. With only the second, the dialog would be back on the
// next frame. The other dialogs of this page follow the same pattern.
void draw_name_dialog(LauncherModel* m) {
    NetplayState& s = np_state();
    if (s.name_open) {
        ImGui::OpenPopup("Player Name");
        centered_modal_next();
    }
    if (!ImGui::BeginPopupModal("Player Name", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    ImGui::SetNextItemWidth(320);
    const bool enter = ImGui::InputText("##player_name", s.name_edit, sizeof s.name_edit,
                                        ImGuiInputTextFlags_EnterReturnsTrue);
    if (ImGui::Button(tr("Cancel"), ImVec2(120, 0))) {
        put(s.name_edit, m->settings.netplay_name);
        s.name_open = 0;
        // Without a saved name, cancelling leaves the page for the dashboard. Resetting
        // name_auto_opened lets the dialog open by itself again on the next visit.
        if (!m->settings.netplay_name[0]) {
            s.name_auto_opened = 0;
            launcher_model_set_view(m, LAUNCHER_VIEW_DASHBOARD);
        }
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    // Enter needs the same non-empty text as the button, so an empty name cannot be saved either
    // way. np_save_player_name clears name_open.
    if ((button(tr("Save"), 120, 0, s.name_edit[0] != 0) || (enter && s.name_edit[0]))) {
        np_save_player_name(m);
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void draw_network_dialog(LauncherModel* m, const LauncherTheme* th) {
    NetplayState& s = np_state();
    const VeskarLauncherCNetplayCallbacks* t = np_table(m);
    if (s.network_open) {
        ImGui::OpenPopup("Network Settings");
        centered_modal_next();
        ImGui::SetNextWindowSize(ImVec2(520, 0));
    }
    if (!ImGui::BeginPopupModal("Network Settings", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    ImGui::TextColored(col(th, kTextDim), "%s", tr("Lobby server URL"));
    ImGui::SetNextItemWidth(440);
    const bool enter = ImGui::InputText("##lobby_server_url", s.server_edit, sizeof s.server_edit,
                                        ImGuiInputTextFlags_EnterReturnsTrue);
    if (ImGui::Button(tr("Cancel"), ImVec2(120, 0))) {
        // Cancel drops the typed text by reading the address back from slot 1; without that slot
        // the field becomes empty.
        const TextFn get = slot<TextFn>(t, 1);
        put(s.server_edit, get ? get(t->user) : "");
        s.network_open = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (button(tr("Save"), 120, 0, s.server_edit[0] != 0) || (enter && s.server_edit[0])) {
        // The new address goes to slot 2 and into the saved settings before the refresh, so the
        // refresh does not run with the old one still set.
        if (const SetTextFn set = slot<SetTextFn>(t, 2)) set(t->user, s.server_edit);
        put(s.lobby_url, s.server_edit);
        np_save_network_settings(m);
        np_lobby_refresh(m);
        s.network_open = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void draw_host_dialog(LauncherModel* m, const LauncherTheme* th) {
    NetplayState& s = np_state();
    const VeskarLauncherCNetplayCallbacks* t = np_table(m);
    if (s.host_open) {
        ImGui::OpenPopup("Host Lobby");
        centered_modal_next();
        ImGui::SetNextWindowSize(ImVec2(520, 0));
    } else {
        // Cleared while the dialog is closed, so that an error from an earlier attempt does not
        // greet the player at the next opening.
        s.create_status[0] = '\0';
    }
    if (!ImGui::BeginPopupModal("Host Lobby", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    ImGui::TextUnformatted(tr("Lobby name"));
    ImGui::SetNextItemWidth(430);
    ImGui::InputText("##host_lobby_name", m->np_lobby_title, sizeof m->np_lobby_title);
    // Slot 53 tells whether lobby types are offered at all, and slot 54 returning 1 means that the
    // link type is chosen. A click tells slot 55 the new type, but link was read before it, so the
    // hint and the player count follow on the next frame.
    const bool link_support = ask(t, 53, 0) != 0;
    const bool link = link_support && ask(t, 54, 0) == 1;
    if (link_support) {
        ImGui::TextUnformatted(tr("Lobby Type"));
        ImGui::SetNextItemWidth(220);
        const char* kinds[] = {"Standard — 1 console, 2 players", "PSX-Link — 2 consoles, 4 players"};
        if (ImGui::BeginCombo("##host_lobby_kind", tr(kinds[link ? 1 : 0]))) {
            for (int k = 0; k < 2; ++k)
                if (ImGui::Selectable(tr(kinds[k]), (k == 1) == link)) tell(t, 55, k);
            ImGui::EndCombo();
        }
        if (link) ImGui::TextColored(col(th, kTextDim), "%s", tr("P1/P2 on console A, P3/P4 on console B"));
        s.max_players = link ? 4 : 2;
    }
    // A maximum below 1 counts as 2; otherwise it is held between 2 and 8. So 0 and 1 both give 2,
    // 5 stays 5 and 12 becomes 8.
    const int limit = m->max_players < 1 ? 2 : std::clamp(m->max_players, 2, 8);
    s.max_players = std::clamp(s.max_players, 2, limit);
    ImGui::TextUnformatted(tr("Max Players"));
    // The count cannot be edited when the lobby type decides it or when the game takes two players
    // at most; the grey text beside the combo gives the reason.
    const bool fixed = link_support || m->max_players < 3;
    ImGui::SetNextItemWidth(140);
    if (fixed) ImGui::BeginDisabled();
    char preview[8];
    std::snprintf(preview, sizeof preview, "%d", s.max_players);
    if (ImGui::BeginCombo("##host_max_players", preview)) {
        for (int k = 2; k <= limit; ++k) {
            // The buffer can be reused for the entries because BeginCombo has already drawn the
            // preview from it.
            std::snprintf(preview, sizeof preview, "%d", k);
            if (ImGui::Selectable(preview, k == s.max_players)) s.max_players = k;
        }
        ImGui::EndCombo();
    }
    if (fixed) {
        ImGui::EndDisabled();
        ImGui::SameLine();
        ImGui::TextColored(col(th, kTextDim), "%s",
                           tr(link_support ? (link ? "(set by lobby type)" : "(one console seats 2)")
                                           : "(this game is 2-player)"));
    }
    bool lan = s.lan_only != 0;
    if (ImGui::Checkbox(tr("LAN/Direct IP Only"), &lan)) {
        s.lan_only = lan ? 1 : 0;
        // The addresses are looked up here only if none are known yet, so toggling the box does
        // not repeat the lookup.
        if (s.address_count == 0) np_refresh_host_ip(m);
    }
    if (ImGui::BeginTable("##host_lan_conn", 2)) {
        ImGui::TableNextColumn();
        ImGui::TextColored(col(th, kTextDim), "%s", tr("Advertised IP Address"));
        ImGui::TableNextColumn();
        ImGui::TextColored(col(th, kTextDim), "%s", tr("Port"));
        ImGui::TableNextColumn();
        ImGui::SetNextItemWidth(-1);
        // With no address or just one there is nothing to choose, so a read-only field shows it.
        // From two on, a combo appears whose choice is also stored as the preferred address and
        // saved at once.
        if (s.address_count < 2) {
            ImGui::InputText("##host_ip", s.host_ip, sizeof s.host_ip, ImGuiInputTextFlags_ReadOnly);
        } else if (ImGui::BeginCombo("##host_ip", s.host_ip)) {
            for (int i = 0; i < s.address_count; ++i) {
                char label[140];
                if (s.addresses[i].label[0])
                    std::snprintf(label, sizeof label, "%s (%s)", s.addresses[i].address, s.addresses[i].label);
                else
                    std::snprintf(label, sizeof label, "%s", s.addresses[i].address);
                ImGui::PushID(i);
                if (ImGui::Selectable(label, !std::strcmp(s.host_ip, s.addresses[i].address))) {
                    put(s.host_ip, s.addresses[i].address);
                    put(s.preferred_ip, s.addresses[i].address);
                    np_save_network_settings(m);
                }
                ImGui::PopID();
            }
            ImGui::EndCombo();
        }
        ImGui::TableNextColumn();
        ImGui::SetNextItemWidth(-1);
        ImGui::InputText("##host_port", s.port, sizeof s.port, ImGuiInputTextFlags_CharsDecimal);
        // Saves when the field is left after an edit, not on each keystroke. The decimal filter
        // also lets signs and points through, so np_port_text_valid still has to judge the text
        // before a lobby can be created.
        if (ImGui::IsItemDeactivatedAfterEdit()) np_save_network_settings(m);
        ImGui::EndTable();
    }
    ImGui::TextUnformatted(tr("Password (optional)"));
    ImGui::SetNextItemWidth(430);
    ImGui::InputText("##host_password", s.host_password, sizeof s.host_password, ImGuiInputTextFlags_Password);
    if (ImGui::Button(tr("Cancel"), ImVec2(120, 0))) {
        s.create_status[0] = '\0';
        s.host_open = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (button(tr("Create Lobby"), 150, 0, np_create_lobby_ready(m))) np_create_lobby(m);
    // IsItemHovered refers to the item drawn last, so this must directly follow the Create Lobby
    // button. AllowWhenDisabled is needed because the button is disabled in exactly this case.
    if (!launcher_model_netplay_disc_ok(m) && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", disc_refusal(m, "Mount the supported .cue dump for netplay."));
    if (s.create_status[0]) ImGui::TextColored(col(th, kWarn), "%s", s.create_status);
    // np_create_lobby reports success by clearing host_open; this closes the popup in the same
    // frame. After a failure the flag stays set and the dialog keeps the entries and shows
    // create_status.
    if (!s.host_open) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

void draw_join_dialog(LauncherModel* m, const LauncherTheme* th) {
    NetplayState& s = np_state();
    const VeskarLauncherCNetplayCallbacks* t = np_table(m);
    if (s.password_prompt) {
        ImGui::OpenPopup("Join Lobby");
        centered_modal_next();
    }
    if (!ImGui::BeginPopupModal("Join Lobby", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    ImGui::SetNextItemWidth(320);
    ImGui::InputText(tr("Password"), s.join_password, sizeof s.join_password, ImGuiInputTextFlags_Password);
    // The status text is shared with the lobby page, so a failed join is shown here as well as
    // above the list.
    if (s.status[0]) ImGui::TextColored(col(th, kWarn), "%s", s.status);
    if (ImGui::Button(tr("Cancel"), ImVec2(120, 0))) {
        s.password_prompt = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    using LobbyFn = int (*)(void*, int, NetplayLobbyInfo*);
    using JoinFn = int (*)(void*, const NetplayLobbyInfo*, const char*, const char*);
    const LobbyFn get = slot<LobbyFn>(t, 10);
    const JoinFn join = slot<JoinFn>(t, 14);
    if (ImGui::Button(tr("Join"), ImVec2(120, 0)) && get && join) {
        NetplayLobbyInfo l{};
        char bind[64];
        // The row is fetched again at the click, because the list can have changed while the
        // password was typed and the stored index may no longer exist.
        if (!get(t->user, s.selected_lobby, &l)) {
            put(s.status, tr("Selected lobby is no longer available."));
        } else if (launcher_udp_prepare_guest_bind(bind, sizeof bind) != 0) {
            put(s.status, tr("No free UDP port near 7778. Try again."));
        } else {
            // 0 is success, -2 a wrong password and -3 no lobby at that address; other values get
            // the general text. On failure password_prompt stays set, so the dialog remains open
            // for another try.
            const int rc = join(t->user, &l, s.join_password, bind);
            if (rc == -3) put(s.status, tr("No LAN/Direct IP lobby at that address."));
            else if (rc == -2) put(s.status, tr("Incorrect password."));
            else if (rc != 0) put(s.status, tr("Could not join lobby."));
            else {
                // An id starting with "lan:" carries the endpoint behind its four-character
                // prefix: "lan:host:7777" gives "host:7777". For other lobbies both address fields
                // are emptied, so nothing remains from an earlier LAN room.
                const bool lan = std::strncmp(l.id, "lan:", 4) == 0;
                s.lan_lobby = lan;
                put(s.room_endpoint, lan ? l.id + 4 : "");
                put(s.lan_address, lan ? l.id + 4 : "");
                // A lobby that reports fewer than two seats has no usable size, so the page's own
                // player limit is taken.
                s.room_players = l.max_players >= 2 ? l.max_players : player_limit(m);
                s.status[0] = '\0';
                s.password_prompt = 0;
                ImGui::CloseCurrentPopup();
            }
        }
    }
    ImGui::EndPopup();
}

void draw_direct_dialog(LauncherModel* m, const LauncherTheme* th) {
    NetplayState& s = np_state();
    if (s.direct_open) {
        ImGui::OpenPopup("Join Direct");
        centered_modal_next();
    }
    if (!ImGui::BeginPopupModal("Join Direct", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    // The fixed wrap position gives the long paragraph a width of its own; the window resizes to
    // its content, so its edge is no steady place to wrap at.
    ImGui::PushTextWrapPos(480);
    ImGui::TextWrapped("%s",
                       tr("Join a LAN or direct-IP lobby by its IP address, or pick a LAN row of the lobby list "
                          "after Refresh (hosts announce themselves by UDP broadcast). The host must create the "
                          "lobby with LAN/Direct IP Only checked and keep the waiting room open. Use the host's LAN "
                          "IP on the same network; otherwise use its public IP with the UDP port forwarded to the "
                          "host PC. Online lobbies are joined from the server list instead."));
    ImGui::PopTextWrapPos();
    ImGui::SetNextItemWidth(280);
    ImGui::InputText(tr("Host IP"), s.join_ip, sizeof s.join_ip);
    ImGui::SetNextItemWidth(160);
    ImGui::InputText(tr("Port"), s.join_port, sizeof s.join_port, ImGuiInputTextFlags_CharsDecimal);
    ImGui::SetNextItemWidth(280);
    ImGui::InputText(tr("Password (optional)"), s.join_password, sizeof s.join_password, ImGuiInputTextFlags_Password);
    if (s.status[0]) ImGui::TextColored(col(th, kWarn), "%s", s.status);
    if (ImGui::Button(tr("Cancel"), ImVec2(120, 0))) {
        s.direct_open = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    // Needs a host text and a valid port before np_join_direct can run.
    if (button(tr("Join Direct"), 140, 0, s.join_ip[0] && np_port_text_valid(s.join_port))) np_join_direct(m);
    // np_join_direct clears direct_open only on success, so after a refusal the dialog stays open
    // with the status shown.
    if (!s.direct_open) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

}  // namespace

void np_lobby_refresh(LauncherModel* m) {
    // connect_and_list reads the table's user pointer, so without a table the refresh does
    // nothing.
    if (!np_table(m)) return;
    connect_and_list(m);
}

// Clearing np_refreshed makes the next draw_netplay_view connect, list and drop the selection
// once. The status is set beforehand, so the page has its connecting message from the start.
void np_enter_view(LauncherModel* m) {
    m->np_refreshed = 0;
    put(np_state().status, kConnecting);
    launcher_model_set_view(m, LAUNCHER_VIEW_NETPLAY);
}

// Only fills the field and sets the flag; draw_name_dialog opens the popup when the netplay view
// is next drawn.
void np_open_name_dialog(LauncherModel* m) {
    NetplayState& s = np_state();
    put(s.name_edit, m->np_player_name);
    s.name_open = 1;
}

void np_save_player_name(LauncherModel* m) {
    NetplayState& s = np_state();
    char old_default[96];
    // Must be built before the name is overwritten below, as it recognises a title that was never
    // customised. When "P1" becomes "P2", the title "P1's Lobby" turns into "P2's Lobby", while a
    // title such as "Friday" stays.
    std::snprintf(old_default, sizeof old_default, "%s's Lobby", m->settings.netplay_name);
    if (!m->np_lobby_title[0] || !std::strcmp(m->np_lobby_title, old_default))
        std::snprintf(m->np_lobby_title, sizeof m->np_lobby_title, "%s's Lobby", s.name_edit);
    put(m->settings.netplay_name, s.name_edit);
    put(m->np_player_name, s.name_edit);
    if (m->netplay_available) set_name(m);
    s.name_open = 0;
}

// Checks the disc first and the player name second. A missing name opens the name dialog and ends
// the action, so the player has to choose Host Lobby again after saving it.
void np_host_action(LauncherModel* m) {
    NetplayState& s = np_state();
    if (!launcher_model_netplay_disc_ok(m)) {
        put(s.status, disc_refusal(m, "Mount the supported .cue dump before hosting."));
        return;
    }
    if (!m->settings.netplay_name[0]) {
        s.name_open = 1;
        return;
    }
    if (np_table(m)) connect_and_list(m);
    // Each opening starts as a lobby that is not LAN-only and without a password, so choices from
    // an earlier lobby do not carry over unnoticed. The title is kept if there is one.
    s.lan_only = 0;
    np_refresh_host_ip(m);
    if (!m->np_lobby_title[0])
        std::snprintf(m->np_lobby_title, sizeof m->np_lobby_title, "%s's Lobby", m->settings.netplay_name);
    s.host_password[0] = '\0';
    // Set last, after the fields are prepared; draw_host_dialog opens the popup once it sees the
    // flag.
    s.host_open = 1;
}

// "Unavailable" and "Detecting..." can stand in host_ip in place of an address, so these exact
// texts block creation, as do an empty address, an invalid port and a refused disc.
bool np_create_lobby_ready(const LauncherModel* m) {
    const NetplayState& s = np_state();
    return np_port_text_valid(s.port) && s.host_ip[0] && std::strcmp(s.host_ip, "Unavailable") != 0 &&
           std::strcmp(s.host_ip, "Detecting...") != 0 && launcher_model_netplay_disc_ok(m);
}

// Runs in a fixed order: disc check, refresh, port probe, settings, creation. Each failure puts
// its reason into create_status and leaves host_open set; only a missing slot 13 returns without a
// message.
void np_create_lobby(LauncherModel* m) {
    NetplayState& s = np_state();
    const VeskarLauncherCNetplayCallbacks* t = np_table(m);
    if (!launcher_model_netplay_disc_ok(m)) {
        put(s.create_status, disc_refusal(m, "Disc TOC not valid for netplay."));
        return;
    }
    using CreateFn = int (*)(void*, const char*, const char*, const char*, const VeskarLauncherCSettings*, int, int);
    const CreateFn create = slot<CreateFn>(t, 13);
    if (!create) return;
    // A LAN-only lobby skips this step, so creating one does not start a connection to the lobby
    // server.
    if (!s.lan_only) {
        set_name(m);
        np_lobby_refresh(m);
    }
    char endpoint[96];
    std::snprintf(endpoint, sizeof endpoint, "%s:%s", s.host_ip[0] ? s.host_ip : "127.0.0.1",
                  s.port[0] ? s.port : "7777");
    const int port = launcher_endpoint_port(endpoint);
    char busy[200];
    if (!s.lan_only) {
        // Here the port may move: if 7777 is taken and the probe returns 7779, the endpoint is
        // rewritten to 7779. A negative result means that no port was found. A LAN-only lobby
        // instead keeps the chosen port or fails, so the address shown in the dialog remains the
        // one guests have to enter.
        const int free_port = launcher_udp_find_free_port(port, 32);
        std::snprintf(busy, sizeof busy, tr("No free UDP port near %s. Try again."), s.port);
        if (free_port < 0 || (free_port != port && launcher_endpoint_set_port(endpoint, sizeof endpoint, free_port) != 0)) {
            put(s.create_status, busy);
            return;
        }
    } else if (!launcher_udp_port_available(port)) {
        std::snprintf(busy, sizeof busy, tr("Port %s is already in use. Choose a different port for this LAN lobby."),
                      s.port);
        put(s.create_status, busy);
        return;
    }
    const char* name = m->np_lobby_title[0] ? m->np_lobby_title : "Netplay Lobby";
    // The limit is applied again here because the function does not rely on the dialog having
    // clamped the value.
    s.max_players = std::clamp(s.max_players, 2, player_limit(m));
    // These three settings are told to the table before the create call, so they are already set
    // when slot 13 runs.
    tell(t, 40, s.rollback);
    tell(t, 42, s.input_prediction);
    tell(t, 33, s.input_delay);
    const int rc = create(t->user, name, endpoint, s.host_password, &m->settings, s.lan_only, s.max_players);
    if (rc == 0) {
        // The endpoint may hold a different port than the field, so the text behind its last colon
        // is copied back: "host:7779" gives "7779". This comes before the save, which would
        // otherwise store the old port.
        const char* colon = std::strrchr(endpoint, ':');
        put(s.port, colon ? colon + 1 : s.port);
        put(s.room_endpoint, endpoint);
        put(s.preferred_ip, s.host_ip);
        np_save_network_settings(m);
        s.room_players = s.max_players;
        s.create_status[0] = '\0';
        // The result is 0 only if the lobby is not LAN-only and slot 4 reports a connection. A
        // lobby meant for the server but created without a connection therefore counts as a LAN
        // lobby, and its endpoint is kept as the LAN address.
        s.lan_lobby = !(!s.lan_only && ask(t, 4, 0) != 0);
        if (s.lan_lobby) put(s.lan_address, endpoint);
        s.host_open = 0;
        return;
    }
    // The port can be taken between the probe above and the creation, so -4 gets the same texts as
    // a failed probe.
    if (rc == -4) {
        std::snprintf(busy, sizeof busy,
                      tr(s.lan_only ? "Port %s is already in use. Choose a different port for this LAN lobby."
                                    : "No free UDP port near %s. Try again."),
                      s.port);
        put(s.create_status, busy);
        return;
    }
    put(s.create_status, tr("Could not create lobby."));
}

// Joins without a list row: it builds an entry whose id is "lan:" plus the typed host and port,
// for example "lan:host:7777", and passes it to the same slot 14 as draw_join_dialog. The other
// fields of the entry stay zero.
void np_join_direct(LauncherModel* m) {
    NetplayState& s = np_state();
    const VeskarLauncherCNetplayCallbacks* t = np_table(m);
    using JoinFn = int (*)(void*, const NetplayLobbyInfo*, const char*, const char*);
    const JoinFn join = slot<JoinFn>(t, 14);
    if (!join) return;
    NetplayLobbyInfo l{};
    std::snprintf(l.id, sizeof l.id, "lan:%s:%s", s.join_ip[0] ? s.join_ip : "127.0.0.1",
                  s.join_port[0] ? s.join_port : "7777");
    char bind[64];
    // The guest's local UDP address is prepared first, because the join call takes it as an
    // argument; without one no join is tried.
    if (launcher_udp_prepare_guest_bind(bind, sizeof bind) != 0) {
        put(s.status, tr("No free UDP port near 7778. Try again."));
        return;
    }
    const int rc = join(t->user, &l, s.join_password, bind);
    if (rc == -3) {
        put(s.status, tr("No response from that IP:port. Check the host is in the LAN waiting room, UDP is forwarded, "
                         "and the firewall allows the game port."));
    } else if (rc == -2) {
        put(s.status, tr("Incorrect password."));
    } else if (rc != 0) {
        put(s.status, tr("Could not join (lobby full, already started, or game/version mismatch)."));
    } else {
        s.lan_lobby = 1;
        put(s.room_endpoint, l.id + 4);
        put(s.lan_address, l.id + 4);
        // The hand-made entry has no seat count, so the room size comes from the page's own limit.
        s.room_players = player_limit(m);
        s.status[0] = '\0';
        s.direct_open = 0;
    }
}

void draw_netplay_view(LauncherModel* m, const LauncherTheme* th) {
    const VeskarLauncherCNetplayCallbacks* t = np_table(m);
    if (!t) return;
    NetplayState& s = np_state();
    if (!s.settings_loaded) {
        // Set before loading, so the settings are loaded once and later edits are not overwritten
        // on the next frame.
        s.settings_loaded = 1;
        np_load_network_settings(m);
    }
    // Opens the name dialog by itself for a player without a name. name_auto_opened stops it from
    // reopening until a cancelled dialog resets it.
    if (!m->settings.netplay_name[0] && !s.name_open && !s.name_auto_opened) {
        s.name_open = s.name_auto_opened = 1;
        put(s.name_edit, "");
    }
    if (!m->np_refreshed) {
        np_lobby_refresh(m);
        // The selection is a row index, which may point to a different lobby after a refresh, so
        // it is dropped.
        s.selected_lobby = -1;
    }
    // Called on every frame, and before the error, launch and connection checks, so that these see
    // the state it leaves.
    if (const VoidFn pump = slot<VoidFn>(t, 5)) pump(t->user);
    np_ingest_last_error(m);
    if (ask(t, 25, 0)) np_try_launch(m);
    const bool connected = ask(t, 4, 0) != 0, connecting = ask(t, 45, 0) != 0;
    const bool says_connecting = std::strncmp(s.status, "Connecting", 10) == 0;
    if (connected && says_connecting) s.status[0] = '\0';
    // The text changes only if neither slot reports a connection or an attempt under way. Because
    // the new text no longer begins with "Connecting", this runs once per attempt, and other
    // messages are never replaced.
    if (!connected && !connecting && m->np_refreshed && says_connecting)
        put(s.status, tr("Could not reach lobby server."));
    if (begin_child("netplay_lobbies", ImVec2(0, 0), false)) {
        ImGui::TextColored(col(th, kHighlight), "%s", tr("LOBBIES"));
        if (s.status[0]) {
            ImGui::TextColored(col(th, kWarn), "%s", s.status);
            note_item(s.status, false);
        }
        draw_lobby_table(m, th);
    }
    ImGui::EndChild();
    // The dialogs are run on every frame and outside the list's child window; each returns early
    // while it is closed. This is how flags set by the footer or by the list take effect.
    draw_name_dialog(m);
    draw_network_dialog(m, th);
    draw_host_dialog(m, th);
    draw_join_dialog(m, th);
    draw_direct_dialog(m, th);
}

void draw_netplay_footer(LauncherModel* m, const LauncherTheme* th, float width) {
    const VeskarLauncherCNetplayCallbacks* t = np_table(m);
    if (!t) return;
    NetplayState& s = np_state();
    auto network = [&] {
        const TextFn get = slot<TextFn>(t, 1);
        // Fills the field with the address from slot 1 at each opening, so an abandoned edit does
        // not come back.
        put(s.server_edit, get ? get(t->user) : "");
        s.network_open = 1;
    };
    auto refresh = [&] {
        np_lobby_refresh(m);
        s.selected_lobby = -1;
    };
    const char* refresh_tip = "Reload server lobbies and rescan LAN/Direct IP";
    // The first three buttons reach to 500 and Join Direct takes the last 190. At a width of 708
    // it starts at 518, which leaves a gap of 18; narrower footers put the same four actions into
    // a popup menu.
    if (width < 708) {
        if (ImGui::Button(tr("Actions##np_footer"), ImVec2(160, 46))) ImGui::OpenPopup("##netplay_footer_menu");
        if (ImGui::BeginPopup("##netplay_footer_menu")) {
            if (begin_child("##np_footer_items", ImVec2(220, 168))) {
                if (ImGui::Selectable(tr("Host Lobby"))) np_host_action(m);
                if (ImGui::Selectable(tr("Network Settings"))) network();
                if (ImGui::Selectable(tr("Refresh"))) refresh();
                // Belongs to the Refresh entry just above and has to stay directly behind it.
                if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr(refresh_tip));
                if (ImGui::Selectable(tr("Join Direct"))) s.direct_open = 1;
            }
            ImGui::EndChild();
            ImGui::EndPopup();
        }
        return;
    }
    // Each button moves the cursor to a new line, so the start is remembered and the following
    // ones are placed from it by hand.
    const float x = ImGui::GetCursorPosX(), y = ImGui::GetCursorPosY();
    if (pbutton(tr("Host Lobby"), 190, 46)) np_host_action(m);
    ImGui::SetCursorPos(ImVec2(x + 200, y));
    if (pbutton(tr("Network Settings"), 170, 46)) network();
    ImGui::SetCursorPos(ImVec2(x + 380, y));
    if (pbutton(tr("Refresh"), 120, 46)) refresh();
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr(refresh_tip));
    ImGui::SetCursorPos(ImVec2(x + width - 190, y));
    if (pbutton(tr("Join Direct"), 190, 46)) s.direct_open = 1;
}

}  // namespace lui
