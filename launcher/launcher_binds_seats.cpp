// This console's gamepad seats: a gamepad seat carries the GUID of a pad
// model, a display name and the instance id of the connected pad. Kept in
// step with the connected pads and with the profiles of input.ini.
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/binding_stores.h"
#include "launcher/launcher_binds_cpp.h"

namespace {

constexpr int kSeats = VESKAR_LAUNCHER_MAX_SEATS;

// The path is asked for again at each use, so no copy held here can fall out of step with the
// bindings file it is derived from.
const char* ini() { return psx_input_ini_path(); }

// Source 2 marks a gamepad seat, the same value handed to launcher_model_set_source when a pad is
// assigned.
bool gamepad_seat(const LauncherModel* m, int s) { return m->settings.seat_source[s] == 2; }
const char* seat_guid(const LauncherModel* m, int s) { return m->settings.seat_guid[s]; }

// A GUID names a pad model, not one device, so this asks whether another gamepad seat already uses
// the same model. It looks at all seats, including those beyond the visible players. An empty GUID
// counts as unclaimed, so callers that need a usable one must test for that themselves.
bool psx_guid_claimed_by_other(const LauncherModel* m, int self, const char* guid) {
    if (!guid || !guid[0]) return false;
    for (int s = 0; s < kSeats; ++s)
        if (s != self && gamepad_seat(m, s) && std::strcmp(seat_guid(m, s), guid) == 0) return true;
    return false;
}

std::string fallback_name(const char* guid) {
    char name[80];
    launcher_fallback_pad_name(guid, name, sizeof name);
    return name;
}

std::string stored_name(const char* guid) {
    char name[64];
    vui_psx_pad_binds_name(ini(), guid, name, sizeof name);
    return name;
}

void set_name(LauncherModel* m, int s, const std::string& name) {
    std::snprintf(m->seat_pad_name[s], sizeof m->seat_pad_name[s], "%s", name.c_str());
}

int clamp_pct(int v) { return v < 0 ? 0 : (v > 100 ? 100 : v); }

// Whether input.ini holds a profile for the GUID.
bool profile_stored(const std::string& guid) {
    // Only the GUID is compared. The name buffer is there because the store fills one too, and its
    // content is dropped.
    char known[64], name[8];
    const i32 count = vui_psx_pad_binds_known_count(ini());
    for (i32 i = 0; i < count; ++i)
        if (vui_psx_pad_binds_known_at(ini(), i, known, sizeof known, name, sizeof name) && guid == known) return true;
    return false;
}

// The first connected pad of the model wins when two identical ones are plugged in. An empty GUID
// matches nothing, otherwise a seat without one would pair up with a pad that reports none.
const LauncherGamepadInfo* pad_with_guid(const LauncherGamepadInfo* pads, int count, const char* guid) {
    for (int i = 0; i < count; ++i)
        if (guid[0] && std::strcmp(pads[i].guid, guid) == 0) return &pads[i];
    return nullptr;
}

// Prefers a connected pad whose model no other gamepad seat holds, and shares pads[0] when there
// is none. If seat 0 holds A and the pads are A and B, seat 1 gets B; with only A connected, seat
// 1 gets A as well.
void give_seat_a_pad(LauncherModel* m, int s, const LauncherGamepadInfo* pads, int count) {
    if (count > 0) {
        const LauncherGamepadInfo* pick = &pads[0];
        for (int i = 0; i < count; ++i) {
            if (pads[i].guid[0] && !psx_guid_claimed_by_other(m, s, pads[i].guid)) {
                pick = &pads[i];
                break;
            }
        }
        launcher_model_set_source(m, s, 2, pick->instance_id, pick->name, pick->guid);
        return;
    }
    char guid[40], name[80];
    // With nothing connected, the seat takes the first stored profile that no other seat holds.
    // The instance id is 0 because no device stands behind it. If every profile is claimed the
    // seat keeps its empty GUID, which the caller has to check.
    for (int k = 0; vui_psx_pad_binds_known_at(ini(), k, guid, sizeof guid, name, sizeof name); ++k) {
        if (psx_guid_claimed_by_other(m, s, guid)) continue;
        const std::string n = launcher_pad_name_is_none(name) ? fallback_name(guid) : std::string(name);
        launcher_model_set_source(m, s, 2, 0, n.c_str(), guid);
        return;
    }
}

// Settles the seat's label and instance id for a seat that has a GUID. For a connected pad the
// order is custom stored name, the pad's own name, the label already present, the stored name,
// then the fallback. For an absent pad the stored name comes first, then the present label, then
// the fallback.
void sync_name(LauncherModel* m, int s, const LauncherGamepadInfo* pads, int count) {
    const char* guid = seat_guid(m, s);
    const LauncherGamepadInfo* pad = pad_with_guid(pads, count, guid);
    if (pad) {
        m->seat_pad_id[s] = pad->instance_id;
        if (vui_psx_pad_binds_name_is_custom(ini(), guid)) {
            const std::string stored = stored_name(guid);
            if (!stored.empty()) set_name(m, s, stored);
        } else if (!launcher_pad_name_is_none(pad->name)) {
            // The store is called only when the label differs from the pad's name. The label is
            // set first, so what is remembered is the text as it fits the seat's field.
            if (std::strcmp(m->seat_pad_name[s], pad->name) != 0) {
                set_name(m, s, pad->name);
                vui_psx_pad_binds_remember(ini(), guid, m->seat_pad_name[s], -1);
            }
        } else if (launcher_pad_name_is_none(m->seat_pad_name[s])) {
            // A pad without a name of its own and no stored one.
            const std::string stored = stored_name(guid);
            set_name(m, s, launcher_pad_name_is_none(stored.c_str()) ? fallback_name(guid) : stored);
        }
        return;
    }
    const std::string stored = stored_name(guid);
    if (!launcher_pad_name_is_none(stored.c_str()))
        set_name(m, s, stored);
    else if (launcher_pad_name_is_none(m->seat_pad_name[s]))
        set_name(m, s, fallback_name(guid));
    // Clears the id of a pad that is gone, so the seat does not go on pointing at an old instance.
    m->seat_pad_id[s] = 0;
}

// Turns a 1-based player into a 0-based seat, so player 1 is seat 0. The result is -1 for a null
// model, another console's profile or a number out of range, and callers stop on it.
int seat_of_player(const LauncherModel* m, int player) {
    return m && lbinds::is_psx(m) && player >= 1 && player <= kSeats ? player - 1 : -1;
}

}  // namespace

extern "C" {

void launcher_binds_hydrate_psx_pad_names(LauncherModel* m) {
    if (!m || !lbinds::is_psx(m)) return;
    for (int s = 0; s < kSeats; ++s) {
        // Only labels that are still missing are filled in, so a name already shown is left alone.
        if (!gamepad_seat(m, s) || !seat_guid(m, s)[0] || !launcher_pad_name_is_none(m->seat_pad_name[s])) continue;
        const std::string stored = stored_name(seat_guid(m, s));
        set_name(m, s, launcher_pad_name_is_none(stored.c_str()) ? fallback_name(seat_guid(m, s)) : stored);
    }
}

void launcher_binds_sync_psx_pad_sources(LauncherModel* m, const LauncherGamepadInfo* pads, i32 count) {
    if (!m || !lbinds::is_psx(m)) return;
    // A null list counts as no pads, which sends seats without a GUID to the stored profiles.
    if (!pads) count = 0;
    const int visible = launcher_model_visible_player_count(m);
    for (int s = 0; s < visible && s < kSeats; ++s) {
        if (!gamepad_seat(m, s)) continue;
        if (!seat_guid(m, s)[0]) give_seat_a_pad(m, s, pads, count);
        // Tested a second time because the assignment above can leave the GUID empty, and the name
        // lookups below are keyed by it.
        if (!seat_guid(m, s)[0]) continue;
        sync_name(m, s, pads, count);
    }
}

// Differs from the sync in three ways: it covers every seat rather than the visible ones, it
// assigns connected pads only and never a stored profile, and it writes a profile for each gamepad
// seat that ends up with a GUID.
void launcher_binds_prepare_psx_launch(LauncherModel* m, const LauncherGamepadInfo* pads, i32 count) {
    if (!m || !lbinds::is_psx(m)) return;
    if (!pads) count = 0;
    for (int s = 0; s < kSeats; ++s) {
        if (!gamepad_seat(m, s)) continue;
        if (!seat_guid(m, s)[0] && count > 0) {
            const LauncherGamepadInfo* pick = &pads[0];
            // Seat 0 skips the search and takes pads[0]. Later seats look for a pad that no
            // earlier seat holds: with pads A and B and two empty seats, seat 0 gets A and seat 1
            // gets B. With A alone, both get A.
            for (int i = 0; s > 0 && i < count; ++i) {
                bool held = false;
                for (int e = 0; e < s; ++e)
                    held = held || (gamepad_seat(m, e) && std::strcmp(seat_guid(m, e), pads[i].guid) == 0);
                if (!held) {
                    pick = &pads[i];
                    break;
                }
            }
            launcher_model_set_source(m, s, 2, pick->instance_id, pick->name, pick->guid);
        }
        // Read only after the assignment above, which may just have filled it.
        const char* guid = seat_guid(m, s);
        if (!guid[0]) continue;
        // A custom name is saved back as it was stored, with its flag. Otherwise the name of the
        // connected pad replaces the seat's label, so the profile follows what the device reports.
        const int custom = vui_psx_pad_binds_name_is_custom(ini(), guid);
        std::string name;
        if (custom) {
            name = stored_name(guid);
            if (name.empty()) name = fallback_name(guid);
        } else {
            name = launcher_pad_name_is_none(m->seat_pad_name[s]) ? fallback_name(guid) : m->seat_pad_name[s];
            for (int i = 0; i < count; ++i) {
                if (std::strcmp(pads[i].guid, guid) != 0 || !pads[i].name[0]) continue;
                name = pads[i].name;
                set_name(m, s, name);
                m->seat_pad_id[s] = pads[i].instance_id;
                break;
            }
        }
        // The deadzone is held to 0..100 on its way to the file, so 130 is written as 100 and -5
        // as 0. The model's own value stays as it is.
        vui_psx_pad_binds_save_profile(ini(), guid, name.c_str(), custom, clamp_pct(m->settings.seat_deadzone[s]));
    }
}

void launcher_binds_apply_psx_pad_profile(LauncherModel* m, i32 seat) {
    if (!m || !lbinds::is_psx(m)) return;
    // Takes a 0-based seat, unlike the player arguments elsewhere, and pulls it into range: -1
    // acts on seat 0.
    seat = seat < 0 ? 0 : (seat > kSeats - 1 ? kSeats - 1 : seat);
    const char* guid = seat_guid(m, seat);
    if (!gamepad_seat(m, seat) || !guid[0]) return;
    const std::string stored = stored_name(guid);
    if (!launcher_pad_name_is_none(stored.c_str())) set_name(m, seat, stored);
    // The stored deadzone replaces the one in the model, so a value changed but not yet saved is
    // lost here.
    m->settings.seat_deadzone[seat] = vui_psx_pad_binds_deadzone(ini(), guid);
    lbinds::reload_player_display(m, seat + 1);
}

void launcher_binds_rename_psx_gamepad(LauncherModel* m, i32 player, const char* name) {
    const int s = seat_of_player(m, player);
    if (s < 0 || !name || !name[0] || !seat_guid(m, s)[0]) return;
    // The label changes only once the store has accepted the name, which keeps the two in
    // agreement.
    if (vui_psx_pad_binds_rename(ini(), seat_guid(m, s), name)) set_name(m, s, name);
}

void launcher_binds_save_psx_gamepad(LauncherModel* m, i32 player) {
    const int s = seat_of_player(m, player);
    if (s < 0 || !gamepad_seat(m, s) || !seat_guid(m, s)[0]) return;
    const char* guid = seat_guid(m, s);
    const std::string name = launcher_pad_name_is_none(m->seat_pad_name[s]) ? fallback_name(guid) : m->seat_pad_name[s];
    // The present custom flag is passed back, so saving a profile does not change whether its name
    // counts as custom.
    if (vui_psx_pad_binds_save_profile(ini(), guid, name.c_str(), vui_psx_pad_binds_name_is_custom(ini(), guid),
                                       clamp_pct(m->settings.seat_deadzone[s])))
        set_name(m, s, name);
    lbinds::reload_player_display(m, player);
}

void launcher_binds_save_psx_keyboard(LauncherModel* m, i32 player) {
    const int s = seat_of_player(m, player);
    if (s < 0) return;
    // The save takes no player: the argument only guards the call and picks the display to reload.
    vui_psx_binds_save(lbinds::psx_kb_path());
    lbinds::reload_player_display(m, player);
}

void launcher_binds_delete_psx_gamepad(LauncherModel* m, i32 player) {
    const int s = seat_of_player(m, player);
    if (s < 0 || !seat_guid(m, s)[0]) return;
    // A copy is needed because seat_guid points into the model, and the loop below changes seats
    // while still comparing against this GUID.
    const std::string guid = seat_guid(m, s);
    // The store answers 0 both when it holds no profile for the GUID and when
    // the deletion could not be written; only the second keeps the seats (the
    // store kept the profile and named the file).
    if (profile_stored(guid) && !vui_psx_pad_binds_delete(ini(), guid.c_str())) return;
    // Every gamepad seat on this model loses its profile, so each is moved to source 1, and all
    // rows are refreshed because several players may be affected.
    for (int e = 0; e < kSeats; ++e)
        if (gamepad_seat(m, e) && guid == seat_guid(m, e)) launcher_model_set_source(m, e, 1, 0, nullptr, nullptr);
    launcher_binds_refresh(m);
}

i32 launcher_binds_psx_known_count(void) { return vui_psx_pad_binds_known_count(ini()); }

i32 launcher_binds_psx_known_at(i32 index, char* guid, i32 guid_size, char* name, i32 name_size) {
    return vui_psx_pad_binds_known_at(ini(), index, guid, guid_size, name, name_size);
}

i32 launcher_binds_psx_name_is_custom(const char* guid) {
    // A null or empty GUID answers 0 without asking the store.
    return guid && guid[0] ? vui_psx_pad_binds_name_is_custom(ini(), guid) : 0;
}

}  // extern "C"
