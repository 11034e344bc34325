// The in-game settings menu: its model (sections, navigation, value rules,
// standard items) driven through the input actions, and the software
// renderer's pixels (panel geometry, scrolling, heading wrap, the font).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "launcher/launcher_theme.h"
#include "launcher/runtime_ui.h"
#include "launcher/runtime_ui_soft.h"

namespace {

// A host with values in a map, recording what the menu asks of it.
struct Host {
    // Holds the numeric settings by item key. A key left out stands for an item without a value,
    // as video.go and name are in the Menu fixture.
    std::map<std::string, i32> values;
    std::map<std::string, std::string> texts;
    std::vector<std::string> log;
    bool refuse_set = false;
    int changed = 0;
    static Host* of(void* u) { return static_cast<Host*>(u); }
    static int get(void* u, const VeskarRuntimeUiItem* it, i32* out) {
        // Looks the key up with find, since operator[] would add a missing key with value 0. For
        // an unknown key the callback returns 0 and leaves *out untouched.
        auto f = of(u)->values.find(it->key);
        if (f == of(u)->values.end()) return 0;
        *out = f->second;
        return 1;
    }
    static int set(void* u, const VeskarRuntimeUiItem* it, i32 v, i32 old) {
        // Logs before the refusal check, so a refused write still leaves its "set" entry while the
        // stored value stays as it was.
        of(u)->log.push_back(std::string("set ") + it->key + " " + std::to_string(old) + "->" + std::to_string(v));
        if (of(u)->refuse_set) return 0;
        of(u)->values[it->key] = v;
        return 1;
    }
    static int act(void* u, const VeskarRuntimeUiItem* it) {
        of(u)->log.push_back(std::string("run ") + it->key);
        return 1;
    }
    static int enabled(void*, const VeskarRuntimeUiItem* it) { return std::string(it->key) != "off.item"; }
    static void on_change(void* u) { ++of(u)->changed; }
    static void on_open(void* u, int open) { of(u)->log.push_back(open ? "open" : "close"); }
    static int get_text(void* u, const VeskarRuntimeUiItem* it, char* buf, size_t size) {
        // A key without a text reads as an empty string, because operator[] adds it. The copy is
        // cut to the caller's buffer size, and the "%s" keeps percent signs in a text from being
        // read as formats.
        std::snprintf(buf, size, "%s", of(u)->texts[it->key].c_str());
        return 1;
    }
    static int commit_text(void* u, const VeskarRuntimeUiItem* it, const char* text) {
        of(u)->texts[it->key] = text;
        return 1;
    }
    // Wires the static callbacks to this Host through the user pointer, so the Host must stay at
    // the same address while a menu can still call back. Fields not set here stay null or zero,
    // the subtitle among them.
    VeskarRuntimeUiConfig config(VeskarRuntimeUiItem* items, size_t n) {
        VeskarRuntimeUiConfig c{};
        c.title = "Settings";
        c.items = items;
        c.item_count = n;
        c.user = this;
        c.get_value = get;
        c.set_value = set;
        c.activate = act;
        c.item_enabled = enabled;
        c.changed = on_change;
        c.open_changed = on_open;
        c.get_text = get_text;
        c.commit_text = commit_text;
        return c;
    }
};

const char* const kModes[] = {"Low", "Mid", "High"};
// Runs parallel to kModes: index 1 is the label "Mid" and the value 20. Both arrays need as many
// entries as choice_count says.
const i32 kModeValues[] = {10, 20, 30};

// The item keeps the key and section pointers and copies no characters, so the strings must
// outlive it. The default range of 0 to 1 in steps of 1 suits a toggle.
VeskarRuntimeUiItem item(const char* key, const char* section, i32 kind, i32 min = 0, i32 max = 1, i32 step = 1) {
    VeskarRuntimeUiItem it{};
    it.key = key;
    it.section = section;
    it.label = key;
    it.kind = kind;
    it.min = min;
    it.max = max;
    it.step = step;
    return it;
}

// Builds a menu whose item order matters to the tests: sections appear in order of first use, and
// item indices count within a section. Video thus holds video.mode, video.scale, video.go and
// off.item as 0 to 3, although plain.b stands between them.
struct Menu : testing::Test {
    Host host;
    std::vector<VeskarRuntimeUiItem> items;
    VeskarRuntimeUi* ui = nullptr;
    Menu() {
        // The item carries its own value list, so 0 to 2 are positions in that list and the host
        // stores 10, 20 or 30.
        VeskarRuntimeUiItem mode = item("video.mode", "Video", VESKAR_RUNTIME_UI_CHOICE, 0, 2);
        mode.choice_labels = kModes;
        mode.choice_values = kModeValues;
        mode.choice_count = 3;
        items = {item("plain.a", nullptr, VESKAR_RUNTIME_UI_TOGGLE),
                 mode,
                 item("video.scale", "Video", VESKAR_RUNTIME_UI_RANGE, 1, 8, 3),
                 item("plain.b", "Settings", VESKAR_RUNTIME_UI_RANGE, 0, 10),
                 item("video.go", "Video", VESKAR_RUNTIME_UI_ACTION, 0, 0),
                 item("plain.c", "", VESKAR_RUNTIME_UI_CHOICE, 5, 7),
                 item("off.item", "Video", VESKAR_RUNTIME_UI_TOGGLE),
                 item("name", "Profile", VESKAR_RUNTIME_UI_TEXT)};
        // The starting values sit on edges: 99 is not in the mode list, 7 is less than one step of
        // 3 below the maximum of 8, and plain.b and plain.c are at their maximum.
        host.values = {{"plain.a", 0}, {"video.mode", 99}, {"video.scale", 7}, {"plain.b", 10},
                       {"plain.c", 7}, {"off.item", 0}};
        host.texts["name"] = "Ann";
        // The config is a local that ends with the constructor, while the item array it points to
        // is a member and stays.
        const VeskarRuntimeUiConfig c = host.config(items.data(), items.size());
        ui = veskar_runtime_ui_create(&c);
    }
    ~Menu() override { veskar_runtime_ui_destroy(ui); }
    // Sends one input, by default a fresh press; repeat 1 stands for a key that is held down. The
    // result is 1 when the menu took the input and 0 when it is left to the game.
    int in(int action, int pressed = 1, int repeat = 0) { return veskar_runtime_ui_handle_input(ui, action, pressed, repeat); }
    // Enters the section directly and then steps down to the item, counting from the first one.
    // The menu must already be open, since a closed one ignores the DOWN presses.
    void enter(size_t section, size_t item) {
        veskar_runtime_ui_enter_section(ui, section);
        for (size_t i = 0; i < item; ++i) in(VESKAR_RUNTIME_UI_INPUT_DOWN);
    }
};

}  // namespace

TEST_F(Menu, SectionsGatherTheirItems) {
    // An assertion that stops the test, because the lines below read fields through this pointer.
    ASSERT_NE(ui, nullptr);
    ASSERT_EQ(ui->section_count, 3u);
    EXPECT_STREQ(ui->sections[0], "Settings");  // unnamed, empty and "Settings" together, where the first stands
    EXPECT_STREQ(ui->sections[1], "Video");
    EXPECT_STREQ(ui->sections[2], "Profile");
    EXPECT_EQ(veskar_runtime_ui_section_item_count(ui, 0), 3u);
    EXPECT_STREQ(veskar_runtime_ui_section_item(ui, 0, 2)->key, "plain.c");
    // The section holds indices 0 to 2, so 3 is the first one past the end and gives null. An
    // unknown section likewise counts zero items.
    EXPECT_EQ(veskar_runtime_ui_section_item(ui, 0, 3), nullptr);
    EXPECT_EQ(veskar_runtime_ui_section_item_count(ui, 7), 0u);

    VeskarRuntimeUiConfig none = host.config(items.data(), 0);
    EXPECT_EQ(veskar_runtime_ui_create(&none), nullptr);
    EXPECT_EQ(veskar_runtime_ui_create(nullptr), nullptr);
    EXPECT_EQ(veskar_runtime_ui_handle_input(nullptr, 0, 1, 0), 0);
}

// One continuous sequence in which each check depends on the inputs before it. The section index
// runs 0, 2, 0, 1, so the accept enters Video with its four items.
TEST_F(Menu, OpeningNavigatingAndClosing) {
    EXPECT_EQ(in(VESKAR_RUNTIME_UI_INPUT_DOWN), 0) << "a closed menu leaves input to the game";
    EXPECT_EQ(in(VESKAR_RUNTIME_UI_INPUT_MENU, 1, 1), 0) << "a held menu key does not open it";
    EXPECT_EQ(in(VESKAR_RUNTIME_UI_INPUT_MENU), 1);
    EXPECT_EQ(veskar_runtime_ui_is_open(ui), 1);
    // Code 99 is taken but moves nothing: the UP that follows still starts from section 0 and
    // wraps to 2.
    EXPECT_EQ(in(99), 1) << "everything is swallowed while open";
    EXPECT_EQ(in(VESKAR_RUNTIME_UI_INPUT_UP), 1);
    EXPECT_EQ(ui->current_section, 2u) << "up from the first section wraps";
    in(VESKAR_RUNTIME_UI_INPUT_DOWN, 1, 1);
    EXPECT_EQ(ui->current_section, 0u) << "down repeats";
    in(VESKAR_RUNTIME_UI_INPUT_DOWN);
    in(VESKAR_RUNTIME_UI_INPUT_ACCEPT, 1, 1);
    EXPECT_EQ(ui->in_section, 0) << "a repeated accept does not enter";
    in(VESKAR_RUNTIME_UI_INPUT_ACCEPT);
    EXPECT_EQ(ui->in_section, 1);
    in(VESKAR_RUNTIME_UI_INPUT_UP);
    // Index 3 is off.item, so moving through the list stops on a disabled item too.
    EXPECT_EQ(ui->current_item, 3u) << "up from the first item selects the last";
    in(VESKAR_RUNTIME_UI_INPUT_DOWN);
    EXPECT_EQ(ui->current_item, 0u) << "down from the last selects the first";
    in(VESKAR_RUNTIME_UI_INPUT_BACK);
    EXPECT_EQ(ui->in_section, 0);
    EXPECT_EQ(ui->current_section, 1u) << "back keeps the section highlighted";
    EXPECT_EQ(veskar_runtime_ui_is_open(ui), 1);
    in(VESKAR_RUNTIME_UI_INPUT_BACK);
    EXPECT_EQ(veskar_runtime_ui_is_open(ui), 0) << "back in the section list closes";
    // The held menu key at the start left no entry, so the log holds exactly one opening and one
    // closing. The check must come before the menu is opened again below, which would add another
    // "open".
    EXPECT_EQ(host.log, (std::vector<std::string>{"open", "close"}));
    veskar_runtime_ui_open(ui);
    EXPECT_EQ(ui->current_section, 1u) << "the section survives closing";
}

TEST_F(Menu, ValueRules) {
    in(VESKAR_RUNTIME_UI_INPUT_MENU);
    // Choice with a value list, current value not in it: right takes the second, left the last.
    enter(1, 0);
    // Both results fit an unlisted value being treated as index 0: one to the right is index 1,
    // value 20, and one to the left wraps to index 2, value 30.
    in(VESKAR_RUNTIME_UI_INPUT_RIGHT);
    EXPECT_EQ(host.values["video.mode"], 20);
    // Changes the value behind the menu's back. The next LEFT gives 30 because the menu asks the
    // host again; stepping from its own last value, 20, would give 10.
    host.values["video.mode"] = 99;
    in(VESKAR_RUNTIME_UI_INPUT_LEFT);
    EXPECT_EQ(host.values["video.mode"], 30);
    in(VESKAR_RUNTIME_UI_INPUT_RIGHT);
    EXPECT_EQ(host.values["video.mode"], 10) << "choices wrap";
    EXPECT_STREQ(ui->toast_text, "Saved");
    // The toast still has its full length because drawing a frame is what counts it down, and
    // nothing is drawn here.
    EXPECT_EQ(ui->toast_frames, VESKAR_RUNTIME_UI_TOAST_FRAMES);

    // Range with step 3 up to 8: 7 -> 8, then nothing at max; down steps, clamped at min.
    in(VESKAR_RUNTIME_UI_INPUT_DOWN);
    // Drops the entries of the mode changes so that the comparison below sees the range's calls
    // alone.
    host.log.clear();
    in(VESKAR_RUNTIME_UI_INPUT_RIGHT);
    in(VESKAR_RUNTIME_UI_INPUT_RIGHT);
    EXPECT_EQ(host.log, (std::vector<std::string>{"set video.scale 7->8"})) << "no call at max";
    // From 8 the three steps give 5, 2 and then 1, where 2 - 3 = -1 is raised to the minimum.
    in(VESKAR_RUNTIME_UI_INPUT_LEFT);
    in(VESKAR_RUNTIME_UI_INPUT_LEFT);
    in(VESKAR_RUNTIME_UI_INPUT_LEFT);
    EXPECT_EQ(host.values["video.scale"], 1);

    // Action runs only on a fresh accept; the disabled toggle ignores everything.
    in(VESKAR_RUNTIME_UI_INPUT_DOWN);
    host.log.clear();
    // RIGHT and a repeated accept must both leave the action alone; the single log entry below
    // comes from the fresh accept.
    in(VESKAR_RUNTIME_UI_INPUT_RIGHT);
    in(VESKAR_RUNTIME_UI_INPUT_ACCEPT, 1, 1);
    in(VESKAR_RUNTIME_UI_INPUT_ACCEPT);
    EXPECT_EQ(host.log, (std::vector<std::string>{"run video.go"}));
    EXPECT_STREQ(ui->toast_text, "Done");
    in(VESKAR_RUNTIME_UI_INPUT_DOWN);
    in(VESKAR_RUNTIME_UI_INPUT_ACCEPT);
    EXPECT_EQ(host.values["off.item"], 0);

    // Toggle held: flips once. Choice without values wraps over min..max.
    veskar_runtime_ui_leave_section(ui);
    enter(0, 0);
    // The earlier edits have already raised the counter, so the check below compares against this
    // starting point.
    const int changes = host.changed;
    in(VESKAR_RUNTIME_UI_INPUT_ACCEPT);
    in(VESKAR_RUNTIME_UI_INPUT_ACCEPT, 1, 1);
    in(VESKAR_RUNTIME_UI_INPUT_RIGHT, 1, 1);
    EXPECT_EQ(host.values["plain.a"], 1);
    // The value alone would not prove the rule: if both held inputs flipped the toggle as well, it
    // would go 0, 1, 0, 1 and end the same. The change count tells one flip from three.
    EXPECT_EQ(host.changed, changes + 1);
    in(VESKAR_RUNTIME_UI_INPUT_UP);  // plain.c: 5..7 at 7
    in(VESKAR_RUNTIME_UI_INPUT_RIGHT);
    EXPECT_EQ(host.values["plain.c"], 5);

    // A refused write shows no toast and reports no change.
    host.refuse_set = true;
    // Clears the toast left by the successful writes; otherwise the check for no new toast would
    // fail on the old one.
    ui->toast_frames = 0;
    // Without the refusal this would wrap plain.c from 5 to 7.
    in(VESKAR_RUNTIME_UI_INPUT_LEFT);
    EXPECT_EQ(ui->toast_frames, 0);
    EXPECT_EQ(host.values["plain.c"], 5);
}

TEST_F(Menu, TextEditing) {
    in(VESKAR_RUNTIME_UI_INPUT_MENU);
    enter(2, 0);
    // Highlighting a text item is not enough to ask for text input; the accept below starts the
    // editing and fills the buffer with the host's current text.
    EXPECT_EQ(veskar_runtime_ui_wants_text_input(ui), 0);
    in(VESKAR_RUNTIME_UI_INPUT_ACCEPT);
    EXPECT_EQ(veskar_runtime_ui_wants_text_input(ui), 1);
    EXPECT_STREQ(ui->text_buffer, "Ann");
    // The new text is passed in directly and reaches the host through its commit callback,
    // whatever the edit buffer holds.
    EXPECT_EQ(veskar_runtime_ui_commit_text(ui, veskar_runtime_ui_section_item(ui, 2, 0), "Bo"), 1);
    EXPECT_EQ(host.texts["name"], "Bo");
    char buf[8];
    veskar_runtime_ui_current_text(ui, veskar_runtime_ui_section_item(ui, 2, 0), buf, sizeof buf);
    EXPECT_STREQ(buf, "Bo");
    in(VESKAR_RUNTIME_UI_INPUT_MENU);
    EXPECT_EQ(ui->text_editing, 0) << "closing ends editing";
}

TEST(MenuStandard, MaskBuildsTheTableItems) {
    VeskarRuntimeUiStandardConfig c{};
    EXPECT_EQ(veskar_runtime_ui_create_standard(&c), nullptr);
    // A mask that is not zero but selects nothing from the table must fail just like an empty one,
    // as there are no extra items either.
    c.item_mask = 1ull << 40;  // only bits outside the table
    EXPECT_EQ(veskar_runtime_ui_create_standard(&c), nullptr);

    // Eight of these bits name table items and bit 40 adds none. With the one extra item that
    // makes the nine expected below.
    c.item_mask = 0x1 | 0x2 | 0x4 | 0x40 | 0x80 | 0x10000 | 0x800 | 0x8000 | (1ull << 40);
    c.resolution_scale_max = 4;
    VeskarRuntimeUiItem extra = item("host.extra", "System", VESKAR_RUNTIME_UI_ACTION, 0, 0);
    c.extra_items = &extra;
    c.extra_item_count = 1;
    VeskarRuntimeUi* ui = veskar_runtime_ui_create_standard(&c);
    ASSERT_NE(ui, nullptr);
    ASSERT_EQ(ui->config.item_count, 9u);
    std::vector<std::string> keys;
    for (size_t i = 0; i < ui->config.item_count; ++i) keys.push_back(ui->config.items[i].key);
    EXPECT_EQ(keys, (std::vector<std::string>{"display.fullscreen", "display.window_scale", "display.view_mode",
                                              "graphics.texture_filter", "graphics.fmv_filter",
                                              "graphics.resolution_scale", "audio.volume", "system.reset",
                                              "host.extra"}));
    EXPECT_EQ(ui->config.items[1].max, 8) << "window scale defaults to 8";
    EXPECT_EQ(ui->config.items[5].max, 4);
    EXPECT_EQ(ui->config.items[6].step, 5);
    // Refers into the menu's own item table, so it may not be used after the destroy below.
    const VeskarRuntimeUiItem& view = ui->config.items[2];
    ASSERT_EQ(view.choice_count, 1u) << "only Native without option bits";
    EXPECT_STREQ(view.choice_labels[0], "Native");
    // The extra item names the section "System" and joins system.reset there, so display,
    // graphics, audio and system still make four sections.
    ASSERT_EQ(ui->section_count, 4u);
    EXPECT_STREQ(ui->sections[3], "System");
    veskar_runtime_ui_destroy(ui);

    c.item_mask = 0x4;
    // Each option bit adds a choice after Native, giving 1 + 2 = 3. The host's adaptive label
    // replaces the text of the last one, whose value is 2.
    c.view_mode_options = 0x2 | 0x4;
    c.adaptive_label = "Live";
    ui = veskar_runtime_ui_create_standard(&c);
    ASSERT_NE(ui, nullptr);
    ASSERT_EQ(ui->config.items[0].choice_count, 3u);
    EXPECT_STREQ(ui->config.items[0].choice_labels[1], "16:9 fixed");
    EXPECT_STREQ(ui->config.items[0].choice_labels[2], "Live");
    EXPECT_EQ(ui->config.items[0].choice_values[2], 2);
    veskar_runtime_ui_destroy(ui);
}

// ---- Software renderer ----

namespace {

struct Canvas {
    int w, h;
    std::vector<u32> px;
    // The default fill is opaque mid-grey, which lets a test tell dimmed pixels from untouched
    // ones. The cast makes the size a size_t product.
    Canvas(int width, int height, u32 fill = 0xFF808080u) : w(width), h(height), px((size_t)width * height, fill) {}
    // There is no bounds check, so callers must keep x and y inside the canvas.
    u32 at(int x, int y) const { return px[(size_t)y * w + x]; }
    // The last argument is the row length in bytes: four per pixel, with no padding between rows.
    void render(VeskarRuntimeUi* ui) { veskar_runtime_ui_render_argb8888(ui, px.data(), w, h, 4 * w); }
    // Columns of row y whose colour is c.
    std::vector<int> columns(int y, u32 c) const {
        // Filled from left to right, so front() and back() are the leftmost and rightmost matching
        // columns.
        std::vector<int> xs;
        for (int x = 0; x < w; ++x)
            if (at(x, y) == c) xs.push_back(x);
        return xs;
    }
    // Counts in a half-open rectangle: column x1 and row y1 are left out, so 24 to 31 covers seven
    // rows.
    int count(int x0, int y0, int x1, int y1, u32 c) const {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += at(x, y) == c;
        return n;
    }
};

u32 theme_rgb(int role) {
    LauncherTheme t;
    launcher_theme_for_system(nullptr, &t);
    u32 v = 0xFF000000u;
    for (int c = 0; c < 3; ++c) v |= static_cast<u32>(t.colors[role][c] * 255) << (16 - 8 * c);
    return v;
}
// Indices into the theme's colour table; they have to follow that table's order.
constexpr int kAccent = 7, kFrameHover = 5, kText = 11, kTextDim = 12, kBorder = 6;

struct Soft : testing::Test {
    Host host;
    std::vector<VeskarRuntimeUiItem> items;
    VeskarRuntimeUi* ui = nullptr;
    // Builds and opens a menu of n range items in one section. It overwrites ui without destroying
    // the old menu, so a test that calls it twice must destroy the first one itself.
    void make(size_t n, const char* title = "Settings", const char* subtitle = nullptr) {
        // Static because the items hold pointers into these strings after the function returns. A
        // second call clears them, which ends the keys of the items made before.
        static std::vector<std::string> keys;
        keys.clear();
        // All keys are added before the first c_str() is taken, since a growing vector moves its
        // strings and could leave earlier pointers dangling.
        for (size_t i = 0; i < n; ++i) keys.push_back("k" + std::to_string(i));
        items.clear();
        for (size_t i = 0; i < n; ++i) items.push_back(item(keys[i].c_str(), "Main", VESKAR_RUNTIME_UI_RANGE, 0, 99));
        // Gives each item its own index as value, so a drawn number shows which row it belongs to.
        for (size_t i = 0; i < n; ++i) host.values[keys[i]] = (int)i;
        VeskarRuntimeUiConfig c = host.config(items.data(), items.size());
        c.title = title;
        c.subtitle = subtitle;
        ui = veskar_runtime_ui_create(&c);
        veskar_runtime_ui_open(ui);
    }
    ~Soft() override { veskar_runtime_ui_destroy(ui); }
};

}  // namespace

TEST_F(Soft, PanelGeometryFollowsTheFrameSize) {
    make(2);
    // H is the drawing scale and pw the expected panel width: 244 at scale 1 and 4 * 244 = 976 at
    // scale 4. The 250-pixel frame is too narrow for that and leaves 6 pixels on each side, 250 -
    // 12 = 238.
    const struct {
        int w, h, H, pw;
    } cases[] = {{320, 240, 1, 244}, {1280, 960, 4, 976}, {250, 240, 1, 238}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        Canvas f(c.w, c.h);
        f.render(ui);
        const int px = (c.w - c.pw) / 2;
        // The accent frame's top edge spans exactly the panel, rows 6H..7H.
        const std::vector<int> top = f.columns(6 * c.H, theme_rgb(kAccent));
        ASSERT_FALSE(top.empty());
        EXPECT_EQ(top.front(), px);
        EXPECT_EQ(top.back(), px + c.pw - 1);
        // The pixel just above must differ, which proves that row 6H is the first row of the frame
        // and not one further inside it.
        EXPECT_NE(f.at(px, 6 * c.H - 1), theme_rgb(kAccent));
        // Outside the panel the frame is dimmed: 0x80 * 125 / 255 = 0x3E.
        if (px > 0) {
            EXPECT_EQ(f.at(0, c.h / 2), 0xFF3E3E3Eu);
        }
        // The current row's bar starts 3H above the first row at 38H.
        EXPECT_EQ(f.at(px + 4 * c.H, 35 * c.H), theme_rgb(kFrameHover));
        EXPECT_NE(f.at(px + 4 * c.H, 35 * c.H - 1), theme_rgb(kFrameHover));
    }
}

TEST_F(Soft, ScrollingKeepsTheCurrentRowLast) {
    make(20);
    veskar_runtime_ui_enter_section(ui, 0);
    Canvas f(320, 240);
    // H 1: F = 206, visible rows = (206 - 38) / 15 = 11.
    for (int i = 0; i < 13; ++i) veskar_runtime_ui_handle_input(ui, VESKAR_RUNTIME_UI_INPUT_DOWN, 1, 0);
    f.render(ui);
    // The eleventh slot has index 10, so its text starts at 38 + 150 = 188 and its bar 3 pixels
    // higher, at 185. The list then shows items 3 to 13.
    const int last_bar = 38 + 10 * 15 - 3;
    EXPECT_EQ(f.at(42, last_bar), theme_rgb(kFrameHover)) << "row 13 is drawn in the last visible slot";
    EXPECT_NE(f.at(42, 35), theme_rgb(kFrameHover));
    // The value of item 13 ("13") is on that row, right-aligned to PX + PW - 8.
    EXPECT_GT(f.count(274 - 12, 38 + 150, 274, 38 + 157, theme_rgb(kAccent)), 10);
    EXPECT_EQ(ui->toast_frames, 0);
}

TEST_F(Soft, LongHeadingMovesTheSubtitleAndRowsDown) {
    make(1, "A VERY LONG MENU TITLE", "WITH A LONG SUBTITLE");
    Canvas f(320, 240);
    f.render(ui);
    // Separator at row 30H + D, D = 10.
    EXPECT_EQ(f.columns(40, theme_rgb(kBorder)).size(), 244u - 16u);
    EXPECT_TRUE(f.columns(30, theme_rgb(kBorder)).empty());
    EXPECT_GT(f.count(38 + 8, 24, 282, 31, theme_rgb(kTextDim)), 10) << "the subtitle one line lower";

    // Must come before the second make, which replaces the pointer and clears the key strings this
    // menu's items use.
    veskar_runtime_ui_destroy(ui);
    make(1, "MENU", "SUB");
    Canvas g(320, 240);
    g.render(ui);
    EXPECT_EQ(g.columns(30, theme_rgb(kBorder)).size(), 228u);
}

TEST(SoftText, FontRules) {
    Canvas upper(64, 16, 0), lower(64, 16, 0), mixed(64, 16, 0);
    const int stride = 64 * 4;
    runtime_ui_draw_text(upper.px.data(), 64, 16, stride, 0, 0, 1, 0x123456, "AB", 64);
    runtime_ui_draw_text(lower.px.data(), 64, 16, stride, 0, 0, 1, 0x123456, "ab", 64);
    // The literal is split before "b" because a hex escape takes in every hex digit that follows,
    // and b is one.
    runtime_ui_draw_text(mixed.px.data(), 64, 16, stride, 0, 0, 1, 0x123456, "a\xc3\xa9" "b", 64);
    EXPECT_EQ(upper.px, lower.px) << "lower case uses the upper-case glyphs";
    EXPECT_EQ(upper.px, mixed.px) << "bytes of 128 and above are skipped without advancing";
    EXPECT_GT(upper.count(0, 0, 64, 16, 0xFF123456u), 20) << "alpha forced to 255";

    Canvas cut(64, 16, 0), one(64, 16, 0);
    // A character is 5 pixels wide and the next starts 6 further on: A covers 0 to 5, B 6 to 11
    // and C would cover 12 to 17, past the limit of 16.
    runtime_ui_draw_text(cut.px.data(), 64, 16, stride, 0, 0, 1, 0xFFFFFFFF, "ABC", 16);  // C would end at 17
    runtime_ui_draw_text(one.px.data(), 64, 16, stride, 0, 0, 1, 0xFFFFFFFF, "AB", 64);
    EXPECT_EQ(cut.px, one.px) << "text is cut at the last whole character";

    Canvas q(16, 16, 0), amp(16, 16, 0), brace(16, 16, 0);
    runtime_ui_draw_text(q.px.data(), 16, 16, 64, 0, 0, 1, 0xFFFFFFFF, "?", 16);
    runtime_ui_draw_text(amp.px.data(), 16, 16, 64, 0, 0, 1, 0xFFFFFFFF, "&", 16);
    runtime_ui_draw_text(brace.px.data(), 16, 16, 64, 0, 0, 1, 0xFFFFFFFF, "{", 16);
    // Both characters come out as the question mark's glyph. The pixel count below rules out that
    // the three canvases match because they are blank.
    EXPECT_EQ(q.px, amp.px);
    EXPECT_EQ(q.px, brace.px);
    EXPECT_GT(q.count(0, 0, 16, 16, 0xFFFFFFFFu), 5);

    // Clipped at every edge: a 3x3 frame inside a larger buffer (stride 40)
    // gets pixels, and nothing around it does.
    Canvas big(10, 10, 0);
    // The stride of 40 bytes is the big canvas's row of ten pixels. At scale 2 and starting at -1,
    // the letter reaches past all four sides of the 3x3 frame, and the width limit of 100 does not
    // hold it back.
    runtime_ui_draw_text(big.px.data(), 3, 3, 40, -1, -1, 2, 0xFFFFFFFF, "M", 100);
    EXPECT_GT(big.count(0, 0, 3, 3, 0xFFFFFFFFu), 0);
    EXPECT_EQ(big.count(0, 0, 10, 10, 0xFFFFFFFFu), big.count(0, 0, 3, 3, 0xFFFFFFFFu));
}

TEST(SoftMenu, RefusesUnusableFrames) {
    Host host;
    VeskarRuntimeUiItem it = item("k", nullptr, VESKAR_RUNTIME_UI_TOGGLE);
    VeskarRuntimeUiConfig c = host.config(&it, 1);
    VeskarRuntimeUi* ui = veskar_runtime_ui_create(&c);
    Canvas f(64, 64);
    const std::vector<u32> before = f.px;
    f.render(ui);  // closed
    veskar_runtime_ui_open(ui);
    // A row of 64 pixels needs 256 bytes and this stride gives 252, so the call must draw nothing.
    // The comparison below covers this call, the zero width and the closed menu together.
    veskar_runtime_ui_render_argb8888(ui, f.px.data(), 64, 64, 4 * 64 - 4);  // stride too small
    veskar_runtime_ui_render_argb8888(ui, f.px.data(), 0, 64, 4 * 64);
    EXPECT_EQ(f.px, before);
    // Set by hand to show the countdown: the one frame drawn below takes it from 2 to 1.
    ui->toast_frames = 2;
    std::snprintf(ui->toast_text, sizeof ui->toast_text, "Saved");
    f.render(ui);
    EXPECT_EQ(ui->toast_frames, 1);
    EXPECT_NE(f.px, before);
    veskar_runtime_ui_destroy(ui);
}

TEST(MenuChoices, LabelOfAValue) {
    static const char* const kLabels[] = {"Low", "Mid", "High"};
    static const i32 kValues[] = {10, 20, 40};
    // Has no value list, so the label index is the value minus the minimum: 5 gives index 0 and 7
    // gives index 2, while 4 and 8 fall outside.
    VeskarRuntimeUiItem by_index = item("k", nullptr, VESKAR_RUNTIME_UI_CHOICE);
    by_index.min = 5, by_index.max = 7, by_index.choice_labels = kLabels;
    VeskarRuntimeUiItem by_value = by_index;
    // With a value list the position in the list picks the label, so 40 gives "High". The value 1
    // lies within 0 to 100 but is not listed, so it has no label.
    by_value.min = 0, by_value.max = 100, by_value.choice_count = 3, by_value.choice_values = kValues;
    VeskarRuntimeUiItem unlabelled = by_index;
    unlabelled.choice_labels = nullptr;
    struct Case {
        const VeskarRuntimeUiItem* item;
        i32 value;
        const char* label;
    };
    const Case cases[] = {
        {&by_index, 5, "Low"},  {&by_index, 7, "High"}, {&by_index, 4, nullptr}, {&by_index, 8, nullptr},
        {&by_value, 20, "Mid"}, {&by_value, 40, "High"}, {&by_value, 1, nullptr}, {&unlabelled, 5, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const char* got = veskar_runtime_ui_choice_label(c.item, c.value);
        // A null label in the table means that no label is expected, which needs a pointer
        // comparison instead of a string comparison.
        if (c.label)
            EXPECT_STREQ(got, c.label);
        else
            EXPECT_EQ(got, nullptr);
    }
}
