// The launcher's Mods view against the real mod provider over a temporary
// mods store: the feature list's order, filters and selection, enable-all
// with its undo, installing through the picker, removal, PLAY's commit,
// what a frame of the view shows, and the rules of the option fields and
// author links as tables.
#include <imgui.h>
#include <imgui_internal.h>
#include <sys/stat.h>

#include <climits>
#include <cstring>
#include <cstdlib>
#include <thread>

#include "../mods/mod_session_fixture.h"
#include "launcher/launcher_theme.h"
#include "launcher/ui/launcher_ui_cpp.h"
#include "launcher/ui/page_mods.h"
#include "mods/mod_provider.h"
#include "mods/mod_runtime.h"

using namespace modtest;

namespace {

// Overrides one environment variable until the end of the scope. had tells a variable that was
// unset from one set to an empty text, as old is empty for both: the destructor unsets the first
// and sets the second to empty again.
struct EnvVar {
    std::string name, old;
    bool had;
    EnvVar(const char* n, const std::string& value) : name(n) {
        const char* v = std::getenv(n);
        had = v != nullptr;
        // The old value is copied before setenv runs, because the pointer from getenv may no
        // longer be valid once the environment changes.
        if (v) old = v;
        setenv(n, value.c_str(), 1);
    }
    ~EnvVar() { had ? setenv(name.c_str(), old.c_str(), 1) : unsetenv(name.c_str()); }
};

// Writes a shell script with its execute bits set, so that a program name looked up on PATH can
// resolve to it. The body must bring its own line ends.
void write_script(const fs::path& p, const std::string& body) {
    write_text(p, "#!/bin/sh\n" + body);
    chmod(p.c_str(), 0755);
}

// The demo's look package: a text feature with a switch, a cube feature
// with a stepped number (experimental), a hidden developer switch, and a
// second package whose patch collides with the text feature's.
std::string demo_look() {
    // The order text, cube, dev matters: with demo.clash installed these get the provider indexes
    // 1, 2 and 3, which the selection and undo tests count on.
    std::string text = feature_package("demo.look", "1.0.0",
                           feature("text", "group = \"Screen\"\n") + feature("cube", "group = \"Screen\"\nmaturity = 1\n") +
                               feature("dev", "hidden = true\n") + bool_option("text", "shout") +
                               int_option("cube", "spin", 0, 10, 3, 3) +
                               patch_entry("text", "main_exe", 0x80, "00", "01"));
    // The 13 characters are name = "Demo" with its quotes. Only the first match is renamed. If the
    // text were absent, find would return npos and replace would throw std::out_of_range.
    text.replace(text.find("name = \"Demo\""), 13, "name = \"Look Pack\"");
    return text;
}
// The patch entry has the same target and offset as the one in demo.look, main_exe at 0x80, but
// ends in 02 where that one ends in 01, so the two disagree once both features are on.
std::string demo_clash() {
    return feature_package("demo.clash", "1.0.0", feature("other") + patch_entry("other", "main_exe", 0x80, "00", "02"));
}

// A headless interface context: frames are built and their text is read
// from the interface's log instead of drawn.
struct Frames {
    // The context must exist before the constructor body calls GetIO, and a member initialiser
    // runs first. CreateContext makes the new context current only if there is none, so two Frames
    // should not be alive at once.
    ImGuiContext* ctx = ImGui::CreateContext();
    LauncherTheme theme{};
    Frames() {
        launcher_theme_for_system("psx", &theme);
        ImGuiIO& io = ImGui::GetIO();
        // No platform backend fills in the display size and the time step here, and NewFrame needs
        // both, with a time step above zero.
        io.DisplaySize = ImVec2(1000, 700);
        io.DeltaTime = 1.0f / 60;
        // A null name turns the settings file off, so no window layout is read from the working
        // directory or left there.
        io.IniFilename = nullptr;
        unsigned char* px;
        int w, h;
        // Asking for the pixels makes ImGui build the font atlas, which has to be ready before
        // NewFrame. The pixels and their size are then dropped, as no texture is uploaded.
        io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    }
    ~Frames() { ImGui::DestroyContext(ctx); }
    // Returns the text logged in the second of two passes. draw runs twice for each call, so it
    // must be repeatable, and state it changes in the first pass already shows in the returned
    // text.
    template <typename Draw>
    std::string frame(Draw draw) {
        ImGui::NewFrame();
        // The first frame lays the panes out; the second one is read.
        std::string text;
        for (int pass = 0; pass < 2; ++pass) {
            // The first pass uses the NewFrame made before the loop. Only the second starts its
            // own, which keeps one NewFrame to each Render.
            if (pass) ImGui::NewFrame();
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1000, 700));
            ImGui::Begin("page");
            if (pass) ImGui::LogToBuffer();
            draw();
            if (pass) {
                // The log is copied before LogFinish, which clears the buffer.
                text = GImGui->LogBuffer.c_str();
                ImGui::LogFinish();
            }
            ImGui::End();
            ImGui::Render();
        }
        return text;
    }
};

// real keeps pointing at the actual provider while tests put altered copies or null into
// m.mod_provider, so index_of and enabled report the true switch states whatever the launcher was
// given.
struct ModsPage : SessionTest {
    const VeskarLauncherCModProvider* real = mod_runtime_launcher_provider();
    LauncherModel m{};
    void SetUp() override {
        SessionTest::SetUp();
        m.mod_provider = real;
    }
    // Both packages are added before start(). demo.look goes in first, yet the provider numbers
    // demo.clash before it, so indexes do not follow the order of these calls.
    void start_demo() {
        add("demo.look", "1.0.0", demo_look());
        add("demo.clash", "1.0.0", demo_clash());
        start();
    }
    // Gives the rows as package/feature after the search text and the hidden rule have been
    // applied. A position here is not a provider index: demo.look/cube is at position 1 in the
    // unfiltered list but has index 2 in the provider.
    std::vector<std::string> listed() {
        std::vector<std::string> ids;
        for (const lui::ModFeatureListItem& r : lui::mod_feature_list(&m, nullptr))
            ids.push_back(std::string(r.feature.package_id) + "/" + r.feature.id);
        return ids;
    }
    // Finds the provider's own index, hidden features included, which is the numbering
    // m.mod_selected_feature uses. Without a match it returns -1.
    int index_of(const char* package, const char* feature) {
        for (int i = 0; i < real->feature_count(real->user); ++i) {
            VeskarLauncherCModFeature f{};
            if (real->feature_get(real->user, i, &f) && !std::strcmp(f.package_id, package) && !std::strcmp(f.id, feature))
                return i;
        }
        return -1;
    }
    bool enabled(const char* package, const char* feature) {
        for (int i = 0; i < real->feature_count(real->user); ++i) {
            VeskarLauncherCModFeature f{};
            if (real->feature_get(real->user, i, &f) && !std::strcmp(f.package_id, package) && !std::strcmp(f.id, feature))
                return f.enabled != 0;
        }
        // An unknown name records a failure. Returning a bare false would let
        // EXPECT_FALSE(enabled(...)) pass for a feature that does not exist.
        ADD_FAILURE() << "no feature " << package << "/" << feature;
        return false;
    }
};

// The real provider with its feature switch refusing the n-th call.
struct FailingSwitch {
    // The provider's slots are plain function pointers and cannot carry captured state, so the
    // state is static and shared. A new call to wrap resets it for copies made earlier too, so
    // only one wrapped provider can be tested at a time.
    static inline const VeskarLauncherCModProvider* real;
    static inline int calls, fail_at;
    static inline std::string message;
    static int enable(void* user, const char* package, const char* feature, int on) {
        // Undo calls are counted as well. The test is for equality, so calls after the refused one
        // reach the real provider again and the undo can work.
        if (++calls == fail_at) {
            message = std::string("cannot switch ") + package + "/" + feature;
            return 0;
        }
        return real->feature_enable(user, package, feature, on);
    }
    // Once a refusal has set message, it hides the real provider's errors until the next wrap.
    static const char* error(void* user) { return message.empty() ? real->error(user) : message.c_str(); }
    // Copies the provider struct and replaces two slots. The user pointer and the other slots
    // still act on the real store. The caller must keep the returned copy alive while the model
    // points at it.
    static VeskarLauncherCModProvider wrap(const VeskarLauncherCModProvider* p, int fail) {
        real = p;
        calls = 0;
        fail_at = fail;
        message.clear();
        VeskarLauncherCModProvider w = *p;
        w.feature_enable = enable;
        w.error = error;
        return w;
    }
};

}  // namespace

// A text that is not wholly an integer, or does not fit a long long, parses to the minimum: "7x"
// with minimum 5 gives 5. A leading blank is accepted, so " 7" gives 7.
TEST(ModOptionRules, IntegerParseAndSnap) {
    const struct {
        const char* text;
        long long min, want;
    } parses[] = {{"7", 0, 7}, {"-3", -10, -3}, {"x", 5, 5}, {"7x", 5, 5}, {"", 5, 5}, {" 7", 0, 7},
                  {"99999999999999999999", 2, 2}, {"7.0", 1, 1}};
    for (const auto& c : parses) EXPECT_EQ(lui::mod_integer_parse(c.text, c.min), c.want) << c.text;
    EXPECT_EQ(lui::mod_integer_parse(nullptr, 4), 4);

    // Snapping first clamps to the range, then rounds down to a step counted from min, not from
    // zero. For 3 in [-10, 10] with step 4 the distance is 13, which holds three steps, so the
    // result is -10 + 12 = 2. A step of 0 or less leaves 7 as it is, and a range with min above
    // max gives min. In the last row the distance from LLONG_MIN to LLONG_MAX does not fit a long
    // long, so plain signed subtraction would overflow.
    const struct {
        long long v, min, max, step, want;
    } snaps[] = {
        {8, 0, 10, 3, 6},     {99, 0, 10, 3, 9},   {12, 0, 10, 3, 9},  {-5, 0, 10, 3, 0},  {3, -10, 10, 4, 2},
        {-7, -10, 10, 4, -10}, {7, 0, 10, 1, 7},   {7, 0, 10, 0, 7},   {7, 0, 10, -4, 7},  {7, 5, 3, 2, 5},
        {LLONG_MAX, LLONG_MIN, LLONG_MAX, 4, LLONG_MAX - 3},
    };
    for (const auto& c : snaps)
        EXPECT_EQ(lui::mod_integer_snap(c.v, c.min, c.max, c.step), c.want)
            << c.v << " in [" << c.min << ", " << c.max << "] step " << c.step;
}

TEST(ModAuthorLine, PiecesAndLinks) {
    // Nine entries let a count of 9 stay inside the array while going past the limit of eight.
    // Entries 4 to 7 keep empty names, which must not match anything in the author text.
    VeskarLauncherCModAuthorLink links[9] = {};
    auto set = [&](int i, const char* name, const char* url) {
        std::snprintf(links[i].name, sizeof links[i].name, "%s", name);
        std::snprintf(links[i].url, sizeof links[i].url, "%s", url);
    };
    set(0, "Bo", "https://b.example");
    set(1, "Ann", "https://a.example");
    set(2, "An", "https://short.example");  // same start as "Ann": the earlier link wins the tie
    set(3, "Cy", "");                       // no address: plain text
    set(8, "Dee", "https://d.example");     // past the eighth link: ignored
    // With a count of 1 only Bo is known, so Ann becomes part of the plain text before it. Plain
    // text is merged into one piece, which is why Cy, having no address, comes back together with
    // " with ". Two links side by side have no empty piece between them.
    const struct {
        const char* author;
        int count;
        const char* want;  // pieces joined by '|', links as [name]
    } cases[] = {
        {"Ann and Bo", 9, "[Ann]| and |[Bo]"},
        {"Bo, Ann", 9, "[Bo]|, |[Ann]"},
        {"Cy with Ann", 9, "Cy with |[Ann]"},
        {"Ann and Bo", 0, "Ann and Bo"},
        {"Ann and Bo", 1, "Ann and |[Bo]"},
        {"BoBo", 9, "[Bo]|[Bo]"},
        {"Dee", 9, "Dee"},
        {"", 9, ""},
    };
    for (const auto& c : cases) {
        std::string got;
        for (const lui::AuthorPiece& p : lui::mod_author_pieces(c.author, links, c.count)) {
            if (!got.empty()) got += "|";
            got += p.url.empty() ? p.text : "[" + p.text + "]";
        }
        EXPECT_EQ(got, c.want) << c.author << " with " << c.count << " links";
    }
    // The joined form above shows that a piece is a link but not where it leads, so the addresses
    // are checked here. The size is asserted first because the next lines index into the pieces.
    const std::vector<lui::AuthorPiece> two = lui::mod_author_pieces("Ann and Bo", links, 2);
    ASSERT_EQ(two.size(), 3u);
    EXPECT_EQ(two[0].url, "https://a.example");
    EXPECT_EQ(two[2].url, "https://b.example");
}

TEST(ModSearch, PackagesAndFeatures) {
    VeskarLauncherCModPackage pkg{};
    std::snprintf(pkg.name, sizeof pkg.name, "Demo Look");
    std::snprintf(pkg.id, sizeof pkg.id, "demo.look");
    std::snprintf(pkg.author, sizeof pkg.author, "Ann");
    // The search ignores case and runs over the fields joined by single blanks. "look ann"
    // therefore matches across the border between two fields, while two blanks in a row match
    // nothing: the query is not split into words.
    for (const char* q : {"", "LOOK", "o.lo", "look ann", "ann"}) EXPECT_TRUE(lui::mod_text_matches(q, pkg)) << q;
    for (const char* q : {"bob", "look  ann"}) EXPECT_FALSE(lui::mod_text_matches(q, pkg)) << q;

    VeskarLauncherCModFeature f{};
    std::snprintf(f.name, sizeof f.name, "Spin");
    // The feature holds maturity as a number, but the search answers to a word for it: 1 is found
    // as experimental, 2 as developer, and 0 under neither.
    f.maturity = 1;
    EXPECT_TRUE(lui::mod_feature_matches("Experimental", f));
    EXPECT_FALSE(lui::mod_feature_matches("developer", f));
    f.maturity = 2;
    EXPECT_TRUE(lui::mod_feature_matches("DEVELOPER", f));
    f.maturity = 0;
    EXPECT_FALSE(lui::mod_feature_matches("experimental", f));
}

TEST(ModResources, FolderModeAndPatterns) {
    EXPECT_TRUE(lui::mod_resource_folder_mode("directory"));
    EXPECT_TRUE(lui::mod_resource_folder_mode("folder"));
    // The comparison is case-sensitive, so "Folder" does not select folder mode.
    EXPECT_FALSE(lui::mod_resource_folder_mode("Folder"));
    EXPECT_FALSE(lui::mod_resource_folder_mode("file"));
    // The list is split at commas and empty entries are dropped, but blanks are kept: the last
    // pattern still starts with one.
    EXPECT_EQ(lui::mod_resource_patterns("*.bin,,*.img, *.iso"),
              (std::vector<std::string>{"*.bin", "*.img", " *.iso"}));
    EXPECT_TRUE(lui::mod_resource_patterns("").empty());
}

TEST(LauncherLinks, OnlyWebAddressesReachTheOpener) {
    // The accepted rows are http and https addresses. The others have another scheme, a blank or
    // line break inside, no text, or, like "--help", a form that a command would read as an
    // option.
    const struct {
        const char* url;
        bool ok;
    } cases[] = {{"https://example.org/mod", true}, {"http://example.org", true}, {"file:///etc/passwd", false},
                 {"javascript:alert(1)", false},    {"--help", false},            {"https://a b", false},
                 {"https://a\nb", false},          {"", false}};
    for (const auto& c : cases) EXPECT_EQ(lui::url_openable(c.url), c.ok) << c.url;
    EXPECT_FALSE(lui::url_openable(nullptr));

    TempDir dir;
    const fs::path out = dir / "args.txt";
    write_script(dir / "xdg-open", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + out.string() + ".tmp\"\nmv \"" +
                                       out.string() + ".tmp\" \"" + out.string() + "\"\n");
    // The test's folder comes first so that its xdg-open is found before an installed one. The
    // system folders stay on PATH because the script needs mv.
    EnvVar path("PATH", dir.path.string() + ":/usr/bin:/bin");
    EXPECT_FALSE(lui::open_url("file:///etc/passwd"));
    ASSERT_TRUE(lui::open_url("https://example.org/a;b&c"));
    // open_url can return before the script has finished, so the test polls for up to 200 times 10
    // ms, about two seconds.
    for (int i = 0; i < 200 && !fs::exists(out); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(read_text(out), "https://example.org/a;b&c\n");  // one argument, untouched by any shell
}

TEST_F(ModsPage, FeatureListOrderFiltersAndSelection) {
    start_demo();
    // The hidden switch is left out while off; the empty group sorts first.
    EXPECT_EQ(listed(), (std::vector<std::string>{"demo.clash/other", "demo.look/cube", "demo.look/text"}));
    // The group name is searched too, regardless of case. demo.clash/other sets no group and drops
    // out.
    std::snprintf(m.mod_search, sizeof m.mod_search, "SCREEN");
    EXPECT_EQ(listed(), (std::vector<std::string>{"demo.look/cube", "demo.look/text"}));
    std::snprintf(m.mod_search, sizeof m.mod_search, "dev");
    EXPECT_TRUE(listed().empty()) << "a hidden feature that is off is never listed";
    m.mod_search[0] = '\0';

    // The count and the selection's limit include the hidden feature. With one feature from
    // demo.clash and three from demo.look, 40 is brought down to index 3, although only three rows
    // are listed.
    m.mod_selected_feature = 40;
    int count = 0;
    lui::mod_feature_list(&m, &count);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(m.mod_selected_feature, 3);

    // Enable-all switches hidden features too, which are then listed.
    lui::set_all_mod_features(&m, true);
    // Switching on two features whose patches collide is not refused. The collision is reported
    // later, by the view and by the commit for PLAY.
    EXPECT_STREQ(m.mod_status, "All mod features enabled. Changes apply on PLAY.");
    EXPECT_TRUE(enabled("demo.look", "dev"));
    EXPECT_EQ(listed().size(), 4u);
    lui::set_all_mod_features(&m, false);
    EXPECT_STREQ(m.mod_status, "All mod features disabled. Changes apply on PLAY.");
    EXPECT_FALSE(enabled("demo.look", "text"));
}

TEST_F(ModsPage, EmptyStoreAndMissingProvider) {
    start();
    // With no features there is no last index to clamp to, so the selection becomes 0 and not -1.
    // count starts at -1 to prove that the call writes it.
    m.mod_selected_feature = 5;
    int count = -1;
    EXPECT_TRUE(lui::mod_feature_list(&m, &count).empty());
    EXPECT_EQ(count, 0);
    EXPECT_EQ(m.mod_selected_feature, 0);
    Frames ui;
    const std::string text = ui.frame([&] { lui::draw_mods_view(&m, &ui.theme); });
    EXPECT_NE(text.find("No mod features installed."), std::string::npos) << text;
    EXPECT_NE(text.find("Install or select a feature to configure it."), std::string::npos) << text;
    EXPECT_NE(text.find("Install .vellpak"), std::string::npos) << text;

    m.mod_provider = nullptr;
    // An empty store still offers the install button, but without a provider even that is left
    // out.
    EXPECT_EQ(ui.frame([&] { lui::draw_mods_view(&m, &ui.theme); }).find("Install"), std::string::npos);
    lui::set_all_mod_features(&m, true);  // nothing to call: no crash, no status
    EXPECT_STREQ(m.mod_status, "");
}

TEST_F(ModsPage, EnableAllUndoesWhenTheThirdChangeFails) {
    start_demo();
    const VeskarLauncherCModProvider w = FailingSwitch::wrap(real, 3);
    m.mod_provider = &w;
    lui::set_all_mod_features(&m, true);
    // Index order: demo.clash/other, demo.look/text, demo.look/cube (third, refused).
    EXPECT_STREQ(m.mod_status, "cannot switch demo.look/cube");
    // text was switched on by the second call and is switched back. cube was refused, and dev at
    // index 3 was never reached, because the run stops at the first refusal.
    for (const char* f : {"text", "cube", "dev"}) EXPECT_FALSE(enabled("demo.look", f)) << f;
    EXPECT_FALSE(enabled("demo.clash", "other"));
    EXPECT_EQ(FailingSwitch::calls, 5) << "three changes, then two undone";

    // A refusal without a message of its own takes the general text.
    const VeskarLauncherCModProvider silent = FailingSwitch::wrap(real, 1);
    VeskarLauncherCModProvider quiet = silent;
    // The refusal still fills FailingSwitch::message, but with a null error slot the launcher has
    // no way to fetch it.
    quiet.error = nullptr;
    m.mod_provider = &quiet;
    lui::set_all_mod_features(&m, true);
    EXPECT_STREQ(m.mod_status, "The mod operation failed.");
}

TEST_F(ModsPage, DiagnosticsShowBeforePlayAndPlayStopsOnThem) {
    start_demo();
    const fs::path disc = dir / "disc.bin";
    // Four raw CD sectors of 2352 bytes each, all zero.
    write_text(disc, std::string(2352 * 4, '\0'));
    ASSERT_EQ(real->feature_enable(real->user, "demo.look", "text", 1), 1);
    ASSERT_EQ(real->feature_enable(real->user, "demo.clash", "other", 1), 1);
    QuorvaneV4::mod_runtime_select_disc(disc);

    Frames ui;
    m.mod_selected_feature = index_of("demo.look", "text");
    const std::string text = ui.frame([&] { lui::draw_mods_view(&m, &ui.theme); });
    // The patch covers the single byte at 0x80, and the range is printed with its end one past it,
    // hence 0x80-0x81. The view is drawn for demo.look/text, so the other side of the collision is
    // the one named as also involved.
    for (const char* want : {"Feature text", "From Look Pack 1.0.0", "Validation", "collides at main_exe:0x80-0x81",
                             "Resource: main_exe:0x80-0x81", "Also involved: demo.clash / other", "Screen", "General",
                             "Label shout"})
        EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;

    EXPECT_FALSE(lui::mod_commit_for_play(&m, disc.c_str()));
    EXPECT_NE(std::string(m.mod_status).find("collides"), std::string::npos) << m.mod_status;
    // Switching off one side is enough: the commit then succeeds with demo.look/text still on.
    ASSERT_EQ(real->feature_enable(real->user, "demo.clash", "other", 0), 1);
    EXPECT_TRUE(lui::mod_commit_for_play(&m, disc.c_str()));
}

TEST_F(ModsPage, PackagesTabWithoutFeatureSlots) {
    start_demo();
    VeskarLauncherCModProvider older = *real;
    // Clearing the count slot alone makes the view treat the provider as one without features,
    // even though the other feature slots are still set. The test switches the feature through
    // real, whose slots are complete.
    older.feature_count = nullptr;
    m.mod_provider = &older;
    ASSERT_EQ(real->feature_enable(real->user, "demo.look", "text", 1), 1);
    Frames ui;
    m.mod_selected_package = 1;
    std::string text = ui.frame([&] { lui::draw_mods_view(&m, &ui.theme); });
    EXPECT_EQ(text.find("Features"), std::string::npos) << "no tab switch without the feature slots";
    // The test never sets this field. Drawing the view moves it to the packages tab, since there
    // is no other tab to show.
    EXPECT_EQ(m.mod_packages_tab, 1);
    // Index 1 is demo.look, which reads as enabled because one of its features is on. demo.clash
    // supplies the disabled mark.
    for (const char* want : {"[enabled]", "[disabled]", "Enabled", "Label spin"})
        EXPECT_NE(text.find(want), std::string::npos) << want << "\n" << text;

    // A name-only match lists the package but none of its option rows.
    std::snprintf(m.mod_search, sizeof m.mod_search, "pack");
    text = ui.frame([&] { lui::draw_mods_view(&m, &ui.theme); });
    EXPECT_NE(text.find("Look Pack"), std::string::npos) << text;
    EXPECT_EQ(text.find("Label spin"), std::string::npos) << text;
    // The opposite case: no package text contains "spin", so the list is empty, but the selected
    // package's pane still shows the option whose label matches.
    std::snprintf(m.mod_search, sizeof m.mod_search, "spin");
    text = ui.frame([&] { lui::draw_mods_view(&m, &ui.theme); });
    EXPECT_NE(text.find("No matching packages."), std::string::npos) << text;
    EXPECT_NE(text.find("Label spin"), std::string::npos) << text;
    // A package with an enabled feature cannot be removed.
    EXPECT_EQ(text.find("Remove"), std::string::npos) << text;
}

TEST_F(ModsPage, InstallThroughThePickerAndRemove) {
    start();
    const fs::path archive = make_archive(dir / "look.vellpak", {{"manifest.toml", demo_look()}});
    const fs::path bad = make_archive(dir / "bad.vellpak", {{"readme.txt", "no manifest"}});
    const fs::path bin = dir / "bin";
    fs::create_directories(bin);
    const fs::path answer = dir / "answer.txt";
    write_script(bin / "zenity", "cat \"" + answer.string() + "\"\n");
    EnvVar path("PATH", bin.string() + ":/usr/bin:/bin");

    write_text(answer, bad.string() + "\n");
    lui::mod_install_from_picker(&m);
    // The archive has no manifest.toml, so the install must leave a message that does not claim
    // success, and the store must stay empty.
    EXPECT_STRNE(m.mod_status, "");
    EXPECT_EQ(std::string(m.mod_status).find("installed"), std::string::npos) << m.mod_status;
    EXPECT_EQ(real->package_count(real->user), 0);

    write_text(answer, archive.string() + "\n");
    lui::mod_install_from_picker(&m);
    EXPECT_STREQ(m.mod_status, "Package installed. Changes apply when you press PLAY.");
    ASSERT_EQ(real->package_count(real->user), 1);
    EXPECT_EQ(listed().size(), 2u) << "the hidden switch is not listed";

    // Removal at index 0 keeps the selection at 0, says so in place of the
    // install's line, and leaves the package's emptied folder.
    VeskarLauncherCModPackage pkg{};
    // pkg is a copy taken while the package is installed. It is still needed after the removal, to
    // name the folders to check and to ask for a second removal, which is refused because the
    // package is gone.
    ASSERT_EQ(real->package_get(real->user, 0, &pkg), 1);
    lui::mod_remove_package(&m, pkg);
    EXPECT_EQ(m.mod_selected_package, 0);
    EXPECT_EQ(real->package_count(real->user), 0);
    EXPECT_STREQ(m.mod_status, "Package removed. Changes apply when you press PLAY.");
    Frames ui;
    const std::string text = ui.frame([&] { lui::draw_mods_view(&m, &ui.theme); });
    EXPECT_NE(text.find("Package removed."), std::string::npos) << text;
    EXPECT_EQ(text.find("Package installed."), std::string::npos) << text;
    EXPECT_TRUE(fs::is_directory(mods / "packages" / pkg.id));
    EXPECT_FALSE(fs::exists(mods / "packages" / pkg.id / pkg.version));
    // A refused removal reports the provider's reason and keeps the selection.
    m.mod_selected_package = 2;
    lui::mod_remove_package(&m, pkg);
    EXPECT_EQ(m.mod_selected_package, 2);
    EXPECT_STRNE(m.mod_status, "");
    EXPECT_STRNE(m.mod_status, "Package removed. Changes apply when you press PLAY.");
}

TEST_F(ModsPage, RemovingALaterPackageSelectsTheOneBefore) {
    start_demo();
    VeskarLauncherCModPackage pkg{};
    ASSERT_EQ(real->package_get(real->user, 1, &pkg), 1);
    // Index 1 is the last of two packages, so after the removal only index 0 is left to select.
    m.mod_selected_package = 1;
    lui::mod_remove_package(&m, pkg);
    EXPECT_EQ(m.mod_selected_package, 0);
    EXPECT_EQ(real->package_count(real->user), 1);
}
