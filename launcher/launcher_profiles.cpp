// The console profiles the launcher serves: one constant record per console
// family, picked at initialisation by the setup record's system name.
#include "launcher/launcher_model.h"

namespace {

// Each row pairs a label with its slot number, and the number equals the row's position.
// kPsxGamepadBindOrder at the end of the file refers to these slots by number: its run 6, 5, 7, 4
// reads Cross, Circle, Square, Triangle. Renumbering or moving a row therefore means updating that
// order as well.
constexpr LauncherPadButton kPsxPadButtons[] = {
    {"Up", 0},          {"Down", 1},           {"Left", 2},           {"Right", 3},          {"Triangle", 4},
    {"Circle", 5},      {"Cross", 6},          {"Square", 7},         {"L1", 8},             {"L2", 9},
    {"R1", 10},         {"R2", 11},            {"L3", 12},            {"R3", 13},            {"Start", 14},
    {"Select", 15},     {"L-Stick Up", 16},    {"L-Stick Down", 17},  {"L-Stick Left", 18},  {"L-Stick Right", 19},
    {"R-Stick Up", 20}, {"R-Stick Down", 21},  {"R-Stick Left", 22},  {"R-Stick Right", 23},
};

constexpr LauncherPadButton kSnesPadButtons[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4},      {"B", 5},
    {"X", 6},  {"Y", 7},    {"L", 8},    {"R", 9},     {"Start", 10}, {"Select", 11},
};

// The analogue stick takes four slots of its own, 14 to 17, one per direction, after the fourteen
// digital ones.
constexpr LauncherPadButton kN64PadButtons[] = {
    {"D-Pad Up", 0},    {"D-Pad Down", 1},   {"D-Pad Left", 2},   {"D-Pad Right", 3},   {"A", 4},
    {"B", 5},           {"Z", 6},            {"L", 7},            {"R", 8},             {"Start", 9},
    {"C-Up", 10},       {"C-Down", 11},      {"C-Left", 12},      {"C-Right", 13},      {"Stick Up", 14},
    {"Stick Down", 15}, {"Stick Left", 16},  {"Stick Right", 17},
};

// The first eight slots are the three-button pad.
constexpr LauncherPadButton kGenesisPadButtons[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4},  {"B", 5},
    {"C", 6},  {"Start", 7}, {"X", 8},   {"Y", 9},     {"Z", 10}, {"Mode", 11},
};

// The last number in each row covers slots counted from 0: 8 stops after Start in slot 7, while 12
// also takes in X, Y, Z and Mode in slots 8 to 11. A button inserted among the first eight would
// push Start out of the smaller mode.
constexpr LauncherPadMode kGenesisPadModes[] = {
    {1, "3-button", 0, 8},
    {2, "6-button", 0, 12},
};

constexpr LauncherPadButton kGbaPadButtons[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4}, {"B", 5}, {"L", 6}, {"R", 7}, {"Start", 8},
    {"Select", 9},
};

// Shared by the NES profile and both Game Boy profiles, so an edit here changes all three.
constexpr LauncherPadButton kEightButtons[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4}, {"B", 5}, {"Start", 6}, {"Select", 7},
};

// Same labels and slots as the SNES table, but kept apart so that either can change without the
// other.
constexpr LauncherPadButton kNdsPadButtons[] = {
    {"Up", 0}, {"Down", 1}, {"Left", 2}, {"Right", 3}, {"A", 4},      {"B", 5},
    {"X", 6},  {"Y", 7},    {"L", 8},    {"R", 9},     {"Start", 10}, {"Select", 11},
};

// Must keep twelve rows, because make_stub receives it as a plain pointer and writes the count as
// a literal 12.
constexpr LauncherPadButton kSmsPadButtons[] = {
    {"Up", 0},     {"Down", 1},  {"Left", 2},  {"Right", 3},  {"1", 4},    {"2", 5},
    {"Pause", 6},  {"Start", 7}, {"Reset", 8}, {"Turbo 1", 9}, {"Turbo 2", 10}, {"Menu", 11},
};

// Bound to twelve rows by make_stub, like the table above. The two direction pads take slots 0 to
// 3 and 6 to 9, with A and B between them.
constexpr LauncherPadButton kVbPadButtons[] = {
    {"L-Pad Up", 0}, {"L-Pad Down", 1}, {"L-Pad Left", 2}, {"L-Pad Right", 3}, {"A", 4},      {"B", 5},
    {"R-Pad Up", 6}, {"R-Pad Down", 7}, {"R-Pad Left", 8}, {"R-Pad Right", 9}, {"Start", 10}, {"Select", 11},
};

// Panel lists end in a null pointer because the profile stores no count beside them; dropping the
// null would leave a reader no way to find the end.
constexpr const char* kDashboardPanels[] = {"game", "controller", "save", nullptr};
// For profiles whose save_kind is 0: the same list without the save panel.
constexpr const char* kDashboardPanelsNoSave[] = {"game", "controller", nullptr};
constexpr const char* kControllerPanels[] = {"controller_config", nullptr};
// One settings list per family, even where the contents match, so a panel can be added to one
// console alone.
constexpr const char* kPanelsSettingsPsx[] = {"video", "audio", "input", "system", "hotkeys", nullptr};
constexpr const char* kPanelsSettingsSnes[] = {"video", "audio", "input", "system", "hotkeys", nullptr};
constexpr const char* kPanelsSettingsN64[] = {"video", "audio", "input", "system", nullptr};
constexpr const char* kPanelsSettingsGenesis[] = {"video", "audio", "input", "system", nullptr};
constexpr const char* kPanelsSettingsGba[] = {"video", "audio", "input", "system", "hotkeys", nullptr};
constexpr const char* kPanelsSettingsNes[] = {"video", "audio", "input", "system", nullptr};
constexpr const char* kPanelsSettingsGb[] = {"video", "audio", "input", "system", nullptr};
constexpr const char* kPanelsSettingsNds[] = {"video", "audio", "input", nullptr};
constexpr const char* kPanelsSettingsStub[] = {"video", "audio", nullptr};

constexpr const char* kGbaScreenKindNames[] = {"Raw", "LCD", "LCD Grid", "Backlit", "Colour-corrected"};
constexpr const char* kGbScreenKindNames[] = {"Raw",      "DMG Green", "Pocket",          "Light",
                                              "LCD Grid", "Backlit",   "Colour-corrected"};
// The NES maker is the only one that fills renderer_names; the other profiles keep the field's
// initial value.
constexpr const char* kNesRendererLabels[] = {"OpenGL"};

// An extension does not identify a console by itself: *.bin appears here and in the Genesis and
// GBA lists too.
constexpr const char* kPsxPatterns[] = {"*.cue", "*.bin", "*.car"};
constexpr const char* kSnesPatterns[] = {"*.sfc", "*.smc", "*.fig", "*.swc"};
constexpr const char* kN64Patterns[] = {"*.z64", "*.n64", "*.v64"};
constexpr const char* kGenesisPatterns[] = {"*.bin", "*.md", "*.gen", "*.smd"};
constexpr const char* kGbaPatterns[] = {"*.gba", "*.agb", "*.bin"};
constexpr const char* kNesPatterns[] = {"*.nes"};
// This list and kGbPatterns must both hold exactly three entries, since make_gb sets the count to
// 3 without seeing the array's size.
constexpr const char* kGbcPatterns[] = {"*.gbc", "*.gb", "*.cgb"};
constexpr const char* kGbPatterns[] = {"*.gb", "*.gbc", "*.sgb"};
constexpr const char* kNdsPatterns[] = {"*.nds", "*.srl"};

// Takes the array by reference so that N is deduced from its type: kPsxPatterns gives 3. A pointer
// does not match and fails to compile, which catches a table that has already decayed. On a
// null-terminated panel list it would count the null as well.
template <typename T, int N>
constexpr i32 count_of(const T (&)[N]) {
    return N;
}

// The fields every cartridge profile shares; each profile overrides the rest.
constexpr LauncherSystemProfile cartridge(const char* id, const char* name, const char* id2) {
    // The empty braces initialise every field, which the makers rely on: many leave fields such as
    // pad_modes, wide_cells or binding_columns untouched.
    LauncherSystemProfile p{};
    p.id = id;
    p.name = name;
    // Null for the SNES and the two stub profiles, so code that reads id2 has to allow for it.
    p.id2 = id2;
    p.media_noun = "ROM";
    p.pad_image = "pad.tga";
    // The default of 1 for both save fields suits most cartridge makers; make_nds and make_stub
    // set them back to 0 after this call.
    p.save_kind = 1;
    p.save_columns = 1;
    p.dashboard_panels = kDashboardPanels;
    p.controller_panels = kControllerPanels;
    return p;
}

// Starts from an empty record instead of cartridge(), as the media noun, save fields and disc flag
// all differ. The pad image and panel lists are repeated by hand, so a new default added to
// cartridge() does not reach this profile.
constexpr LauncherSystemProfile make_psx() {
    LauncherSystemProfile p{};
    p.id = "psx";
    p.name = "PLAYSTATION";
    p.id2 = "psx";
    p.media_noun = "Disc";
    p.pad_buttons = kPsxPadButtons;
    p.pad_button_count = count_of(kPsxPadButtons);
    p.pad_image = "pad.tga";
    p.pad_image_analog = "pad_analog.tga";
    p.pad_image_digital = "pad_digital.tga";
    p.max_players = 8;
    p.binding_columns = 2;
    p.save_kind = 2;
    p.save_columns = 2;
    p.disc_media = 1;
    p.hotkey_mask = 50065;
    p.dashboard_panels = kDashboardPanels;
    p.settings_panels = kPanelsSettingsPsx;
    p.controller_panels = kControllerPanels;
    p.file_patterns = kPsxPatterns;
    p.file_pattern_count = count_of(kPsxPatterns);
    // The extensions in this text are typed by hand and do not follow kPsxPatterns; a change to
    // one needs the same change in the other.
    p.file_description = "PlayStation disc (.cue/.bin/.car)";
    p.brand_image = "brand_psx.tga";
    return p;
}

constexpr LauncherSystemProfile make_snes() {
    LauncherSystemProfile p = cartridge("snes", "SUPER NINTENDO", nullptr);
    p.pad_buttons = kSnesPadButtons;
    p.pad_button_count = count_of(kSnesPadButtons);
    p.max_players = 2;
    p.binding_columns = 1;
    p.hotkey_mask = 2047;
    p.settings_panels = kPanelsSettingsSnes;
    p.file_patterns = kSnesPatterns;
    p.file_pattern_count = count_of(kSnesPatterns);
    p.file_description = "SNES ROM (.sfc .smc .fig .swc)";
    p.wide_cells = 1;
    p.brand_image = "brand_snes.tga";
    return p;
}

// hotkey_mask is left unset here, in step with a settings list that has no hotkeys panel.
constexpr LauncherSystemProfile make_n64() {
    LauncherSystemProfile p = cartridge("n64", "NINTENDO 64", "n64");
    p.pad_buttons = kN64PadButtons;
    p.pad_button_count = count_of(kN64PadButtons);
    p.max_players = 4;
    p.binding_columns = 2;
    p.settings_panels = kPanelsSettingsN64;
    p.file_patterns = kN64Patterns;
    p.file_pattern_count = count_of(kN64Patterns);
    p.file_description = "N64 ROM (.z64 .n64 .v64)";
    p.brand_image = "brand_n64.tga";
    return p;
}

constexpr LauncherSystemProfile make_genesis() {
    LauncherSystemProfile p = cartridge("genesis", "SEGA GENESIS", "genesis");
    p.pad_buttons = kGenesisPadButtons;
    // Counts all twelve slots, the larger of the two modes; kGenesisPadModes narrows that to eight
    // for the 3-button pad.
    p.pad_button_count = count_of(kGenesisPadButtons);
    p.max_players = 2;
    p.binding_columns = 1;
    p.pad_modes = kGenesisPadModes;
    p.pad_mode_count = count_of(kGenesisPadModes);
    p.settings_panels = kPanelsSettingsGenesis;
    p.file_patterns = kGenesisPatterns;
    p.file_pattern_count = count_of(kGenesisPatterns);
    p.file_description = "Sega Genesis ROM (.bin/.md/.gen/.smd)";
    p.brand_image = "brand_genesis.tga";
    return p;
}

constexpr LauncherSystemProfile make_gba() {
    LauncherSystemProfile p = cartridge("gba", "GAME BOY ADVANCE", "gba");
    p.pad_buttons = kGbaPadButtons;
    p.pad_button_count = count_of(kGbaPadButtons);
    p.max_players = 1;
    p.hotkey_mask = 1013;
    p.settings_panels = kPanelsSettingsGba;
    p.screen_kind_names = kGbaScreenKindNames;
    p.screen_kind_count = count_of(kGbaScreenKindNames);
    p.file_patterns = kGbaPatterns;
    p.file_pattern_count = count_of(kGbaPatterns);
    p.file_description = "Game Boy Advance ROM (.gba)";
    p.brand_image = "brand_gba.tga";
    return p;
}

constexpr LauncherSystemProfile make_nes() {
    LauncherSystemProfile p = cartridge("nes", "NINTENDO ENTERTAINMENT SYSTEM", "nes");
    p.pad_buttons = kEightButtons;
    p.pad_button_count = count_of(kEightButtons);
    p.max_players = 2;
    p.settings_panels = kPanelsSettingsNes;
    p.file_patterns = kNesPatterns;
    p.file_pattern_count = count_of(kNesPatterns);
    p.file_description = "NES ROM (.nes)";
    p.renderer_names = kNesRendererLabels;
    p.renderer_name_count = count_of(kNesRendererLabels);
    p.brand_image = "brand_nes.tga";
    return p;
}

// Builds both Game Boy profiles, which differ only in the four arguments. The id also serves as
// id2. Only the pointers are stored, so the arguments must outlive the profile, as string literals
// and the tables above do.
constexpr LauncherSystemProfile make_gb(const char* id, const char* name, const char* const* patterns,
                                        const char* description) {
    LauncherSystemProfile p = cartridge(id, name, id);
    p.pad_buttons = kEightButtons;
    p.pad_button_count = count_of(kEightButtons);
    p.max_players = 1;
    p.settings_panels = kPanelsSettingsGb;
    p.screen_kind_names = kGbScreenKindNames;
    p.screen_kind_count = count_of(kGbScreenKindNames);
    p.file_patterns = patterns;
    // A literal because patterns is a pointer here and count_of cannot take it. With a fourth
    // pattern in a table the last would be ignored; with two, a reader would run past the end.
    p.file_pattern_count = 3;
    p.file_description = description;
    return p;
}

constexpr LauncherSystemProfile make_nds() {
    LauncherSystemProfile p = cartridge("nds", "NINTENDO DS", "nds");
    p.pad_buttons = kNdsPadButtons;
    p.pad_button_count = count_of(kNdsPadButtons);
    p.max_players = 1;
    // These two fields and the dashboard list change together: cartridge() has just set them for a
    // console with saves, and leaving one behind would make the profile contradict itself.
    p.save_kind = 0;
    p.save_columns = 0;
    p.dashboard_panels = kDashboardPanelsNoSave;
    p.settings_panels = kPanelsSettingsNds;
    p.file_patterns = kNdsPatterns;
    p.file_pattern_count = count_of(kNdsPatterns);
    p.file_description = "Nintendo DS ROM (.nds .srl)";
    return p;
}

// A reduced profile: file patterns, file description and brand image stay unset, and the settings
// list holds video and audio alone.
constexpr LauncherSystemProfile make_stub(const char* id, const char* name, const LauncherPadButton* buttons) {
    LauncherSystemProfile p = cartridge(id, name, nullptr);
    p.pad_buttons = buttons;
    // Matches kSmsPadButtons and kVbPadButtons, the two tables passed in. A table of another
    // length needs its count passed as a parameter.
    p.pad_button_count = 12;
    p.max_players = 2;
    p.save_kind = 0;
    p.save_columns = 0;
    p.hotkey_mask = 2047;
    p.dashboard_panels = kDashboardPanelsNoSave;
    p.settings_panels = kPanelsSettingsStub;
    return p;
}

}  // namespace

extern "C" {

// The makers are constexpr and their arguments constant, so these records are ready before any
// dynamic initialisation runs. A const object in a braced extern "C" block still has internal
// linkage unless an earlier declaration marks it extern, so other units can link to these only
// through such a declaration.
const LauncherSystemProfile kSystemProfilePsx = make_psx();
const LauncherSystemProfile kSystemProfileSnes = make_snes();
const LauncherSystemProfile kSystemProfileN64 = make_n64();
const LauncherSystemProfile kSystemProfileGenesis = make_genesis();
const LauncherSystemProfile kSystemProfileGba = make_gba();
const LauncherSystemProfile kSystemProfileNes = make_nes();
const LauncherSystemProfile kSystemProfileGbc =
    make_gb("gbc", "GAME BOY COLOR", kGbcPatterns, "Game Boy Color ROM (.gbc/.gb)");
const LauncherSystemProfile kSystemProfileGb = make_gb("gb", "GAME BOY", kGbPatterns, "Game Boy ROM (.gb/.gbc)");
const LauncherSystemProfile kSystemProfileNds = make_nds();
const LauncherSystemProfile kSystemProfile_smsgg = make_stub("smsgg", "MASTER SYSTEM", kSmsPadButtons);
const LauncherSystemProfile kSystemProfile_vb = make_stub("vb", "VIRTUAL BOY", kVbPadButtons);

// D-pad, left stick, face buttons, right stick, shoulders, Start and Select,
// stick clicks.
const i32 kPsxGamepadBindOrder[24] = {0, 1, 2, 3, 16, 17, 18, 19, 6, 5, 7, 4, 20, 21, 22, 23, 8, 9, 10, 11, 14, 15, 12, 13};

}  // extern "C"
