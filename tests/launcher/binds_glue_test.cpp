// The bindings glue and this console's gamepad seats: per profile, loading
// picks the right store and file, rows are labelled, rebinds and resets
// reach the right store; seats follow fake pad lists.
#include <SDL2/SDL.h>

#include <memory>

#include "launcher/binding_stores.h"
#include "launcher/launcher_binds.h"
#include "launcher_test_support.h"

namespace {

constexpr int kCross = 6;

struct GlueTest : ::testing::Test {
    TempDir dir;
    std::unique_ptr<LauncherModel> m = std::make_unique<LauncherModel>();
    VeskarLauncherCSettings settings{};

    // A given profile replaces the one the model holds after launcher_model_init, so it has to be
    // set after that call. The multitap flag goes into settings before it, since more than two
    // players go with it.
    void init(const LauncherSystemProfile* profile = nullptr, int players = 2) {
        VeskarLauncherCConfig cfg = psx_setup();
        cfg.max_players = players;
        settings.multitap = players > 2;
        launcher_model_init(m.get(), &settings, &cfg, nullptr);
        if (profile) m->profile = profile;
    }
    std::string label(int player, int row) { return m->key_labels[player - 1][row]; }
};

TEST_F(GlueTest, PsxStoresUseTheBindingsDirectory) {
    init();
    launcher_binds_load(m.get(), nullptr, nullptr);
    EXPECT_TRUE(exists(dir / "keybinds.ini"));
    EXPECT_TRUE(exists(dir / "input.ini"));
    EXPECT_EQ(label(1, 0), "Up");
    EXPECT_EQ(std::string(m->pad_labels[0][kCross]), "a");
    // The keyboard store holds five players, so seats 6 to 8 have no rows in it and show as
    // unbound in both slots.
    for (int p = 6; p <= 8; ++p) {
        EXPECT_EQ(label(p, kCross), "(unbound)");
        EXPECT_EQ(std::string(m->alt_key_labels[p - 1][kCross]), "(unbound)");
    }
    launcher_binds_set_button(m.get(), 7, kCross, 4);
    EXPECT_EQ(label(7, kCross), "(unbound)");  // nowhere to save it
    launcher_binds_set_button(m.get(), 1, kCross, 515);
    EXPECT_EQ(label(1, kCross), "Mouse3");
    launcher_binds_set_button_slot(m.get(), 1, kCross, 1, 500);
    EXPECT_EQ(std::string(m->alt_key_labels[0][kCross]), "(unbound)");

    fs::create_directories(dir / "sub");
    // input.ini goes into the directory of the keyboard file given here; that file's own name,
    // my_binds.ini, does not carry over to it.
    launcher_binds_load(m.get(), nullptr, (dir / "sub/my_binds.ini").c_str());
    EXPECT_EQ(std::string(psx_input_ini_path()), dir / "sub/input.ini");
    EXPECT_TRUE(exists(dir / "sub/input.ini"));
}

TEST_F(GlueTest, PsxResetOfAGamepadSeatResetsItsProfileOnly) {
    init();
    // The arguments are the seat from 0, the source, 2 for gamepad, then the pad's instance, name
    // and guid.
    launcher_model_set_source(m.get(), 0, 2, 7, "Pad", "03000000aaaabbbb");
    launcher_binds_load(m.get(), nullptr, nullptr);
    launcher_binds_set_button(m.get(), 1, kCross, 14);
    launcher_binds_set_pad_button(m.get(), 1, kCross, 1, 3, 0);
    EXPECT_EQ(std::string(m->pad_labels[0][kCross]), "y");
    launcher_binds_reset_player(m.get(), 1);
    EXPECT_EQ(std::string(m->pad_labels[0][kCross]), "a");
    // Player 1 had K in the keyboard store. A reset that reached both stores would have put X back
    // here.
    EXPECT_EQ(label(1, kCross), "K");
    char name[64];
    vui_psx_pad_binds_name(psx_input_ini_path(), "03000000aaaabbbb", name, sizeof name);
    EXPECT_STREQ(name, "Pad");  // the rebind remembered the pad's name
}

TEST_F(GlueTest, GenericStoreRowsAndSnesPadOrder) {
    init(&kSystemProfileGba);
    // The generic store is one per process and keeps its bindings between loads, so what an
    // earlier test set has to be cleared first.
    tessui_keybinds_reset_player(1);
    launcher_binds_load(m.get(), (dir / "config.ini").c_str(), nullptr);
    EXPECT_EQ(label(1, 6), "C");  // row 6 of gba is the l button
    launcher_binds_set_button(m.get(), 1, 6, 20);
    EXPECT_EQ(tessui_keybinds_get_button(1, 4), 20);
    EXPECT_EQ(label(1, 6), "Q");
    // Saved beside the executable, not next to the config.ini handed to the load.
    EXPECT_NE(read_bytes(dir / "exe/keybinds.ini").find("l       = Q\n"), std::string::npos);
    launcher_binds_reset_player(m.get(), 1);

    m->profile = &kSystemProfileSnes;
    launcher_binds_load(m.get(), (dir / "config.ini").c_str(), nullptr);
    EXPECT_EQ(std::string(m->pad_labels[0][4]), "B");  // row A shows the order's position 6
    launcher_binds_set_pad_button(m.get(), 2, 4, 2, 5, 1);  // right trigger on row A
    // Kind 2 is an axis: axis 5 in direction 1 is the right trigger, shown as R2.
    EXPECT_EQ(std::string(m->pad_labels[1][4]), "R2");
    launcher_binds_reset_player(m.get(), 2);
    EXPECT_NE(read_bytes(dir / "config.ini").find("ControlsP2 = DpadUp, DpadDown"), std::string::npos);
    EXPECT_EQ(std::string(m->pad_labels[1][4]), "B");
}

TEST_F(GlueTest, N64RebindRefreshesEverySeat) {
    init(&kSystemProfileN64, 4);
    launcher_binds_load(m.get(), nullptr, (dir / "n64.cfg").c_str());
    EXPECT_EQ(label(3, 0), "X");
    launcher_binds_set_button(m.get(), 3, 0, 4);
    // One N64 file serves every seat: the change made through player 3 must refresh player 1's
    // labels too, not only those of the seat that was edited.
    EXPECT_EQ(label(1, 0), "A");
    EXPECT_EQ(label(3, 0), "A");
    EXPECT_NE(read_bytes(dir / "n64.cfg").find("kb.A.0=key:4\n"), std::string::npos);
    // Whether to wait for a pad button depends on the seat's source, so the same question gives 1
    // once the seat is set to 2, gamepad.
    EXPECT_EQ(launcher_binds_wants_pad_capture(m.get(), 1), 0);
    m->settings.seat_source[0] = 2;
    EXPECT_EQ(launcher_binds_wants_pad_capture(m.get(), 1), 1);
}

TEST_F(GlueTest, HotkeyRowsAndTheNesStore) {
    write_bytes(dir / "config.ini", "[keymap]\r\nFULLSCREEN = F11   # comment\r\n[Other]\nTurbo = Q\n");
    init(&kSystemProfileNes);
    write_bytes(dir / "keybinds.ini", "[zapper]\nmouse = false\n");
    launcher_binds_load(m.get(), (dir / "config.ini").c_str(), nullptr);
    EXPECT_EQ(std::string(m->hotkey_labels[0]), "F11");
    // Turbo = Q stands under [Other] and must not be taken for a hotkey, so row 4 shows its
    // default Tab.
    EXPECT_EQ(std::string(m->hotkey_labels[4]), "Tab");
    EXPECT_EQ(m->zapper_mouse, 0);
    EXPECT_EQ(m->zapper_crosshair, 1);
    EXPECT_EQ(std::string(m->camera_labels[6]), "Keypad +");
    // Hotkeys take an SDL keycode with modifiers, unlike the scancodes of the button rows, and
    // left Ctrl is saved as plain Ctrl.
    launcher_binds_set_hotkey(m.get(), 4, SDLK_a, KMOD_LCTRL);
    EXPECT_EQ(std::string(m->hotkey_labels[4]), "Ctrl+A");
    launcher_binds_set_hotkey(m.get(), 5, 0, 0);
    EXPECT_EQ(std::string(m->hotkey_labels[5]), "(unbound)");
    // WindowBigger is written with an empty value because a missing row would show its default
    // again, as Turbo did above. The FULLSCREEN line keeps its comment, and [Other] stays as it
    // was.
    EXPECT_EQ(read_bytes(dir / "config.ini"),
              "[keymap]\nFULLSCREEN = F11   # comment\nTurbo = Ctrl+A\nWindowBigger = \n[Other]\nTurbo = Q\n");
    launcher_binds_set_camera(m.get(), 6, 20);
    EXPECT_EQ(std::string(m->camera_labels[6]), "Q");
}

// ---- gamepad seats ---------------------------------------------------------------

LauncherGamepadInfo pad(u32 id, const char* name, const char* guid) {
    LauncherGamepadInfo p{};
    p.instance_id = id;
    std::snprintf(p.name, sizeof p.name, "%s", name);
    std::snprintf(p.guid, sizeof p.guid, "%s", guid);
    return p;
}

struct SeatTest : GlueTest {
    void SetUp() override {
        init(nullptr, 4);
        launcher_binds_load(m.get(), nullptr, nullptr);
    }
    // Puts a seat on the gamepad source without naming a pad, which leaves the choice to the next
    // sync.
    void gamepad(int seat) { launcher_model_set_source(m.get(), seat, 2, 0, nullptr, nullptr); }
    std::string guid(int seat) { return m->settings.seat_guid[seat]; }
    std::string name(int seat) { return m->seat_pad_name[seat]; }
};

TEST_F(SeatTest, SeatsTakePadsThenKnownProfiles) {
    gamepad(0);
    gamepad(1);
    const LauncherGamepadInfo one[] = {pad(11, "Pad One", "0300000011112222")};
    launcher_binds_sync_psx_pad_sources(m.get(), one, 1);
    EXPECT_EQ(guid(0), "0300000011112222");
    EXPECT_EQ(guid(1), "0300000011112222");  // claimed, but the first pad anyway
    EXPECT_EQ(m->seat_pad_id[1], 11u);

    vui_psx_pad_binds_save_profile(psx_input_ini_path(), "guid-a-12345678", "Alpha", 0, 5);
    vui_psx_pad_binds_save_profile(psx_input_ini_path(), "guid-b-87654321", "", 0, 5);
    // Both seats leave the pad and come back with none named, and its profile is deleted, so the
    // sync can only choose from the two profiles just saved. With no pad connected it deals them
    // out in stored order.
    launcher_model_set_source(m.get(), 0, 1, 0, nullptr, nullptr);
    launcher_model_set_source(m.get(), 1, 1, 0, nullptr, nullptr);
    vui_psx_pad_binds_delete(psx_input_ini_path(), "0300000011112222");
    gamepad(0);
    gamepad(1);
    launcher_binds_sync_psx_pad_sources(m.get(), nullptr, 0);
    EXPECT_EQ(guid(0), "guid-a-12345678");
    EXPECT_EQ(name(0), "Alpha");
    EXPECT_EQ(guid(1), "guid-b-87654321");
    // The profile was saved with no name, so the last eight characters of its guid are shown.
    EXPECT_EQ(name(1), "Controller \xE2\x80\xA6" "87654321");
}

TEST_F(SeatTest, NamesFollowPadsAndUserChoices) {
    gamepad(0);
    const LauncherGamepadInfo unnamed[] = {pad(3, "Gamepad", "03000000deadbeef")};
    launcher_binds_sync_psx_pad_sources(m.get(), unnamed, 1);
    EXPECT_EQ(name(0), "Controller \xE2\x80\xA6" "deadbeef");

    const LauncherGamepadInfo named[] = {pad(3, "Pad Pro", "03000000deadbeef")};
    launcher_binds_sync_psx_pad_sources(m.get(), named, 1);
    EXPECT_EQ(name(0), "Pad Pro");
    launcher_binds_rename_psx_gamepad(m.get(), 1, "My Pad");
    // The pad still reports Pad Pro, but a name the user gave is no longer replaced by a sync.
    launcher_binds_sync_psx_pad_sources(m.get(), named, 1);
    EXPECT_EQ(name(0), "My Pad");
    EXPECT_EQ(launcher_binds_psx_name_is_custom("03000000deadbeef"), 1);

    // Unplugged: the seat keeps its pad model and name; no instance.
    launcher_binds_sync_psx_pad_sources(m.get(), nullptr, 0);
    EXPECT_EQ(guid(0), "03000000deadbeef");
    EXPECT_EQ(name(0), "My Pad");
    EXPECT_EQ(m->seat_pad_id[0], 0u);
}

// Every seat of the pad goes to the keyboard, whether input.ini held a
// profile for it or not.
TEST_F(SeatTest, DeletingAProfileSwitchesItsSeatsToTheKeyboard) {
    for (const bool stored : {true, false}) {
        SCOPED_TRACE(stored ? "a stored profile" : "no stored profile");
        launcher_model_set_source(m.get(), 0, 2, 1, "P", "shared-guid-0001");
        launcher_model_set_source(m.get(), 2, 2, 1, "P", "shared-guid-0001");
        launcher_model_set_source(m.get(), 1, 2, 2, "Q", "other-guid-00002");
        if (stored) launcher_binds_save_psx_gamepad(m.get(), 1);
        // Setting a seat's source stores no profile, so without the save the count is 0 and the
        // deletion has only the seats to change.
        ASSERT_EQ(launcher_binds_psx_known_count(), stored ? 1 : 0);
        // The argument is player 1, which is seat 0; seat 2 must follow because it has the same
        // guid, and seat 1 must stay because its guid differs.
        launcher_binds_delete_psx_gamepad(m.get(), 1);
        EXPECT_EQ(m->settings.seat_source[0], 1);
        EXPECT_EQ(m->settings.seat_source[2], 1);
        EXPECT_EQ(guid(2), "");
        EXPECT_EQ(m->settings.seat_source[1], 2);
        EXPECT_EQ(launcher_binds_psx_known_count(), 0);
    }
}

// A deletion that cannot be written leaves the profile in the store, which
// names the file; the seats stay on the pad.
TEST_F(SeatTest, ADeletionThatCannotBeWrittenKeepsTheProfileAndTheSeats) {
    fs::create_directories(dir / "sub");
    launcher_binds_load(m.get(), nullptr, (dir / "sub/keybinds.ini").c_str());
    launcher_model_set_source(m.get(), 0, 2, 1, "P", "shared-guid-0001");
    launcher_model_set_source(m.get(), 2, 2, 1, "P", "shared-guid-0001");
    launcher_binds_save_psx_gamepad(m.get(), 1);
    ASSERT_EQ(launcher_binds_psx_known_count(), 1);
    // The folder goes only after the save has worked, so the deletion is the first write that
    // fails.
    fs::remove_all(dir / "sub");
    write_bytes(dir / "sub", "a file where the folder was");  // no file can be made in it, even by root
    testing::internal::CaptureStderr();
    launcher_binds_delete_psx_gamepad(m.get(), 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(dir / "sub/input.ini"), std::string::npos) << err;
    // The failed write must leave the profile in the store's memory as well.
    EXPECT_EQ(launcher_binds_psx_known_count(), 1);
    for (const int seat : {0, 2}) {
        EXPECT_EQ(m->settings.seat_source[seat], 2) << seat;
        EXPECT_EQ(guid(seat), "shared-guid-0001") << seat;
    }
}

TEST_F(SeatTest, PrepareLaunchAssignsPadsAndSavesEveryGamepadSeat) {
    gamepad(0);
    gamepad(1);
    // Above the range on purpose: the saved profile must show 100.
    m->settings.seat_deadzone[1] = 140;
    const LauncherGamepadInfo pads[] = {pad(5, "First", "guid-first-00001"), pad(6, "Second", "guid-second-0002")};
    // Pads go to the seats in list order, and each seat on a gamepad gets its profile saved with
    // its name and dead zone.
    launcher_binds_prepare_psx_launch(m.get(), pads, 2);
    EXPECT_EQ(guid(0), "guid-first-00001");
    EXPECT_EQ(guid(1), "guid-second-0002");
    const std::string text = read_bytes(dir / "input.ini");
    EXPECT_NE(text.find("guid-second-0002 = Second\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[mapping.guid-second-0002]\ndeadzone  = 100\n"), std::string::npos) << text;
    EXPECT_EQ(launcher_binds_psx_known_count(), 2);
}

}  // namespace
