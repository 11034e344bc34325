// input.ini: the source grammar, the template written when the file is
// missing, and the sections that build the default and per-device maps.
#include "host_input_fixture.h"

namespace {

using namespace inputtest;

using Sources = std::vector<std::pair<int, int>>;  // (kind, id)

Sources sources_of(const std::vector<ControllerSource>& list) {
    Sources out;
    for (const ControllerSource& s : list) out.emplace_back(s.kind, s.id);
    return out;
}

Sources parse(const std::string& text) { return sources_of(parse_source_list(text)); }

Sources row_sources(const ControllerMap& map, int row) { return sources_of(map[row].sources); }

constexpr int B = kSourceButton, P = kSourceAxisPositive, N = kSourceAxisNegative;
constexpr int kUp = 0, kCross = 4, kCircle = 5, kL2 = 10, kLsUp = 16;

// Reads text as input.ini from a fresh directory; returns what was printed.
struct Ini {
    TempDir dir;
    std::string out, err;
    void load() {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        load_input_ini(dir.path);
        out = testing::internal::GetCapturedStdout();
        err = testing::internal::GetCapturedStderr();
    }
    void load(const std::string& text) {
        write_text(dir / "input.ini", text);
        load();
    }
};

TEST(ControllerMap, SourceGrammar) {
    const struct {
        const char* text;
        Sources want;
    } cases[] = {
        {"a, b", {{B, 0}, {B, 1}}},
        {"none", {}},
        {"", {}},
        {" , disabled ,NONE", {}},
        {"lefty", {}},  // a stick axis needs a sign
        {"lefty-", {{N, 1}}},
        {"RIGHTX+", {{P, 2}}},
        {"lefttrigger", {{P, 4}}},
        {"lefttrigger+", {{P, 4}}},
        {"lefttrigger-", {{N, 4}}},
        {"l2, rt, r2", {{P, 4}, {P, 5}, {P, 5}}},
        {"DPUP", {{B, 11}}},
        {"dpadright", {{B, 14}}},
        {"a-", {{B, 0}}},  // a sign on a button is ignored
        {"lsup+, rsright", {{N, 1}, {P, 2}}},
        {"view, select, menu, guide", {{B, 4}, {B, 4}, {B, 6}, {B, 5}}},
        {"lb, r1, leftstick", {{B, 9}, {B, 10}, {B, 7}}},
        {"misc1, paddle2, touchpad", {{B, 15}, {B, 17}, {B, 20}}},  // SDL's names
        {"misc2, misc6", {{B, 21}, {B, 25}}},                        // buttons SDL2 never reports
        {"bogus, x, -, +", {{B, 2}}},
        {"a,a", {{B, 0}, {B, 0}}},  // duplicates are kept
        {"y+-", {}},                // the sign must follow a letter, digit or '_'
    };
    for (const auto& c : cases) EXPECT_EQ(parse(c.text), c.want) << c.text;
}

TEST(ControllerMap, MissingFileGetsTheTemplateOnce) {
    Ini ini;
    ini.load();
    const fs::path file = ini.dir / "input.ini";
    const std::string text = slurp(file);
    EXPECT_EQ(text, input_ini_template());
    EXPECT_EQ(text.rfind("; Quorvane input mapping. PSX buttons are active when any listed source is pressed.\n", 0),
              0u);
    EXPECT_NE(text.find("; Axis capture may append +/\xE2\x88\x92; both forms are accepted. PSX slots are digital.\n"
                        "; Optional per-device overrides: [mapping.<sdl-guid>].\n\n[controller]\nenabled = true\n"
                        "device = 0\ndeadzone = 3277\n\n[mapping]\nup = dpup\ndown = dpdown\nleft = dpleft\n"
                        "right = dpright\ncross = a\n"),
              std::string::npos);
    EXPECT_NE(text.find("start = start\nselect = back\nls_up = lefty-\n"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 20), "\nrs_right = rightx+\n");
    EXPECT_NE(ini.out.find("wrote the default gamepad mapping " + file.string()), std::string::npos);
    // The keyboard bindings are created in the same directory.
    EXPECT_TRUE(fs::exists(ini.dir / "keybinds.ini"));
    EXPECT_STREQ(psx_keybinds_path(), (ini.dir / "keybinds.ini").c_str());
    // The defaults are in force.
    EXPECT_EQ(row_sources(controller_map, kUp), (Sources{{B, 11}}));
    EXPECT_EQ(row_sources(controller_map, kLsUp), (Sources{{N, 1}}));

    // Once it exists the file is the user's: read, never written again.
    write_text(file, "[mapping]\ncross = b\n");
    ini.load();
    EXPECT_EQ(slurp(file), "[mapping]\ncross = b\n");
    EXPECT_EQ(ini.out.find("wrote the default gamepad mapping"), std::string::npos);
    EXPECT_EQ(row_sources(controller_map, kCross), (Sources{{B, 1}}));
    EXPECT_EQ(row_sources(controller_map, kCircle), (Sources{{B, 1}}));  // the rest keep their defaults
}

TEST(ControllerMap, SectionsAndEntries) {
    Ini ini;
    // Keys and tokens in any case; comments anywhere; a [mapping.GUID]
    // section starts from the default map as read so far.
    ini.load("[mapping.0300aa]\ncross = x\n"
             "[mapping]\nCROSS = a, b ; two sources\nup = DPUP # comment\nl2 =\ncircle = none\nnot_a_row = a\n"
             "[mapping.0300BB]\nsquare = y\n"
             "[mapping.0300aa]\ntriangle = a\n"  // the same map again
             "[mapping.]\ncross = y\n"           // selects nothing
             "[gamepads]\n0300aa = Pad\n"
             "up = a\nno equals sign\n");
    EXPECT_EQ(row_sources(controller_map, kCross), (Sources{{B, 0}, {B, 1}}));
    EXPECT_EQ(row_sources(controller_map, kUp), (Sources{{B, 11}}));
    EXPECT_EQ(row_sources(controller_map, kL2), Sources{});
    EXPECT_EQ(row_sources(controller_map, kCircle), Sources{});
    ASSERT_EQ(controller_maps_by_guid.size(), 2u);
    const ControllerMap& early = controller_maps_by_guid.at("0300aa");
    const ControllerMap& late = controller_maps_by_guid.at("0300bb");  // GUIDs lower-cased
    EXPECT_EQ(row_sources(early, kCross), (Sources{{B, 2}}));
    EXPECT_EQ(row_sources(early, kL2), (Sources{{P, 4}}));  // built-in default, not the file's
    EXPECT_EQ(row_sources(early, 7), (Sources{{B, 0}}));
    EXPECT_EQ(row_sources(late, kCross), (Sources{{B, 0}, {B, 1}}));  // the file's [mapping] rows
    EXPECT_EQ(row_sources(late, 6), (Sources{{B, 3}}));

    // The lookup by player.
    PlayerInput p;
    EXPECT_EQ(&controller_map_for(p), &controller_map);
    std::snprintf(p.guid, sizeof p.guid, "0300bb");
    EXPECT_EQ(&controller_map_for(p), &late);
    std::snprintf(p.guid, sizeof p.guid, "0300cc");
    EXPECT_EQ(&controller_map_for(p), &controller_map);

    // Loading again starts from the defaults and no device maps.
    ini.load("[controller]\n");
    EXPECT_TRUE(controller_maps_by_guid.empty());
    EXPECT_EQ(row_sources(controller_map, kL2), (Sources{{P, 4}}));
}

TEST(ControllerMap, ControllerSection) {
    Ini ini;
    ini.load("[ Controller ]\nEnabled = off\ndevice = 3\n[mapping.0300aa]\ncross = b\n");
    ASSERT_EQ(controller_maps_by_guid.size(), 1u);
    for (const PsxButtonMap& row : controller_map) EXPECT_TRUE(row.sources.empty()) << row.key;
    for (const PsxButtonMap& row : controller_maps_by_guid.at("0300aa")) EXPECT_TRUE(row.sources.empty()) << row.key;

    ini.load("[controller]\nenabled = off\nenabled = maybe\n");  // an unknown value keeps the previous one
    EXPECT_TRUE(controller_map[kCross].sources.empty());
    ini.load("[controller]\nenabled = off\nenabled = YES\n");
    EXPECT_FALSE(controller_map[kCross].sources.empty());

    const struct {
        const char* value;
        int want;
    } cases[] = {{"0", 0}, {"-5", 0}, {"1", 1}, {"1000", 1000}, {"99999", 32767}, {"junk", 1234}};
    for (const auto& c : cases) {
        controller_deadzone = 1234;
        ini.load(std::string("[controller]\ndeadzone = ") + c.value + "\n[other]\ndeadzone = 5\n");
        EXPECT_EQ(controller_deadzone, c.want) << c.value;
    }
}

TEST(ControllerMap, FilesThatCannotBeWrittenAreReported) {
    TempDir dir;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    load_input_ini(dir / "missing");
    (void)testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("quorvane: cannot write " + (dir / "missing/input.ini").string() +
                       ": No such file or directory; the default gamepad mapping applies"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("[Keybinds] cannot write " + (dir / "missing/keybinds.ini").string()), std::string::npos)
        << err;
    EXPECT_EQ(row_sources(controller_map, kCross), (Sources{{B, 0}}));

    // A directory where the file should be is read as nothing.
    fs::create_directories(dir / "input.ini");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    load_input_ini(dir.path);
    (void)testing::internal::GetCapturedStdout();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot read " + (dir / "input.ini").string()),
              std::string::npos);
    EXPECT_EQ(row_sources(controller_map, kCross), (Sources{{B, 0}}));
}

}  // namespace
