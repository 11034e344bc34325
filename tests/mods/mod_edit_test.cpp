// Selection editing: legacy switches and options, version choice, feature
// switches with pulled-in requirements and cascades, constraint refusals
// that keep the selection, and resource paths.
#include "mod_fixture.h"

using namespace QuorvaneV4;
using namespace modtest;

namespace {

// Builds one constraint table as manifest text. With opt empty the rule only asks that req be
// switched on, and value is ignored; with opt given, req must also hold that option at that value.
// The leading newline lets the block be appended straight after any other table.
std::string requires_feature(const std::string& f, const std::string& req, const std::string& opt = "",
                             const std::string& value = "") {
    std::string s = "\n[[constraint]]\nfeature = \"" + f + "\"\nkind = \"requires_feature\"\nrequires_feature = \"" + req + "\"\n";
    if (!opt.empty()) s += "requires_option = \"" + opt + "\"\nrequires_value = \"" + value + "\"\n";
    return s;
}

// The default is slow while the rule for a asks for fast, so a test can tell a value written by a
// requirement from an untouched default.
const std::string kModeChoice =
    "\n[[option]]\nfeature = \"b\"\nid = \"mode\"\nlabel = \"Mode\"\ntype = \"choice\"\ndefault = \"slow\"\n"
    "[[option.choice]]\nvalue = \"slow\"\nlabel = \"Slow\"\n[[option.choice]]\nvalue = \"fast\"\nlabel = \"Fast\"\n";

// Each test gets its own directory and store. dir must stay declared before store, because members
// are initialised in declaration order and store is built from dir.path.
struct EditStore : testing::Test {
    TempDir dir;
    ModPackageManager store{dir.path};
    void SetUp() override {
        // The range is 0 to 10 in steps of 2, so 4 is accepted and 3 is refused although it lies
        // inside the range.
        install_manifest(dir.path, "old", "1.0.0", header(1, "old") + kTarget + int_option("", "n", 0, 10, 0, 2));
        // This version has no option n, so whether n can be edited depends on which version is
        // active.
        install_manifest(dir.path, "old", "2.0.0", header(1, "old", "2.0.0") + kTarget);
        // a requires b (mode fast); c requires a; d and e require each other;
        // lo <= hi on feature r.
        install_manifest(dir.path, "feat", "1.0.0",
                         header(5, "feat") + kTarget + feature("a") + feature("b") + feature("c") + feature("d") +
                             feature("e") + feature("r") + kModeChoice + int_option("r", "lo", 0, 10, 1) +
                             int_option("r", "hi", 0, 10, 5) +
                             "\n[[resource]]\nfeature = \"r\"\nid = \"file\"\nlabel = \"File\"\n"
                             "\n[[resource]]\nfeature = \"r\"\nid = \"dir\"\nlabel = \"Dir\"\nformat = \"folder\"\n" +
                             requires_feature("a", "b", "mode", "fast") + requires_feature("c", "a") +
                             requires_feature("d", "e") + requires_feature("e", "d") +
                             "\n[[constraint]]\nfeature = \"r\"\nkind = \"ordered_integer\"\ndirection = \"nondecreasing\"\n"
                             "options = [\"lo\", \"hi\"]\n");
        ASSERT_TRUE(store.scan());
        // A fatal failure here keeps the test body from running, so a feat manifest that did not
        // load shows up once, at its cause, and not as many unrelated failures.
        ASSERT_TRUE(store.packages.count("feat"));
    }
    // Asks the store for the effective state. That differs from the stored enabled_set flag, which
    // only tells whether a choice was recorded.
    bool on(const std::string& f) { return store.feature_enabled("feat", f); }
};

}  // namespace

TEST_F(EditStore, LegacyEditsAndVersionChoice) {
    std::string error;
    EXPECT_FALSE(store.set_enabled("none", true, &error));
    EXPECT_EQ(error, "package is not installed");
    EXPECT_FALSE(store.set_enabled("feat", true, &error));
    EXPECT_EQ(error, "feature-style packages must be enabled per feature");
    EXPECT_TRUE(store.set_enabled("old", true, &error));
    EXPECT_TRUE(store.selections["old"].enabled);

    EXPECT_FALSE(store.set_option("old", "n", "1", &error));  // 2.0.0 is active and has no options
    EXPECT_EQ(error, "unknown package option");
    EXPECT_FALSE(store.select_version("old", "3.0.0", &error));
    EXPECT_EQ(error, "package version is not installed");
    // The refused choice left no version stored, so the next call starts from an unpinned
    // selection.
    EXPECT_EQ(store.selections["old"].version, "");
    EXPECT_TRUE(store.select_version("old", "1.0.0", &error));
    EXPECT_FALSE(store.set_option("old", "n", "3", &error));
    EXPECT_EQ(error, "invalid option value");
    EXPECT_TRUE(store.set_option("old", "n", "4", &error));
    // Options of a package without features are read back under the feature name "legacy", though
    // set_option takes no feature name.
    EXPECT_EQ(store.feature_option_value("old", "legacy", "n"), "4");
    EXPECT_FALSE(store.set_option("feat", "lo", "1", &error));
    EXPECT_EQ(error, "feature-style package options must name a feature");

    // Written directly because select_version refuses a version that is not installed. With such a
    // selection even switching off is refused, as there is no manifest to check the edit against.
    store.selections["old"].version = "9.9.9";
    EXPECT_FALSE(store.set_enabled("old", false, &error));
    EXPECT_EQ(error, "package/version is not installed");
    EXPECT_FALSE(store.set_option("old", "n", "2", &error));
    EXPECT_EQ(error, "package/version is not installed");
}

TEST_F(EditStore, SwitchingOnPullsInRequirements) {
    std::string error;
    // One call has to make two changes to b: switch it on and move its mode from slow to fast.
    ASSERT_TRUE(store.set_feature_enabled("feat", "a", true, &error)) << error;
    EXPECT_TRUE(on("a"));
    EXPECT_TRUE(on("b"));
    // The pulled-in feature is stored as an explicit choice, just as if it had been switched on by
    // itself.
    EXPECT_TRUE(store.selections["feat"].features["b"].enabled_set);
    EXPECT_EQ(store.feature_option_value("feat", "b", "mode"), "fast");
    // Mutual requirements terminate.
    ASSERT_TRUE(store.set_feature_enabled("feat", "d", true, &error)) << error;
    EXPECT_TRUE(on("d"));
    EXPECT_TRUE(on("e"));
}

TEST_F(EditStore, SwitchingOffCascades) {
    std::string error;
    ASSERT_TRUE(store.set_feature_enabled("feat", "c", true, &error)) << error;
    EXPECT_TRUE(on("a") && on("b") && on("c"));
    // c names only a, so the cascade has to go on past the first step: b off breaks a, and a off
    // then breaks c.
    ASSERT_TRUE(store.set_feature_enabled("feat", "b", false, &error)) << error;
    EXPECT_FALSE(on("a"));
    EXPECT_FALSE(on("b"));
    EXPECT_FALSE(on("c"));

    // Changing an option that a requirement pins switches the dependant off.
    ASSERT_TRUE(store.set_feature_enabled("feat", "a", true, &error)) << error;
    // Only the dependant goes off. b stays on because nothing it needs has changed.
    ASSERT_TRUE(store.set_feature_option("feat", "b", "mode", "slow", &error)) << error;
    EXPECT_FALSE(on("a"));
    EXPECT_TRUE(on("b"));
}

TEST_F(EditStore, ConstraintRefusalsKeepTheSelection) {
    std::string error;
    ASSERT_TRUE(store.set_feature_enabled("feat", "r", true, &error)) << error;
    // Allowed because hi is still at its default of 5, and 4 <= 5.
    ASSERT_TRUE(store.set_feature_option("feat", "r", "lo", "4", &error)) << error;
    // A copy, not a reference, so the refused edit below cannot change what it is compared with.
    const ModSelection before = store.selections["feat"];
    // 6 is within the option's own range of 0 to 10, so only the ordering against hi = 5 can
    // refuse it.
    EXPECT_FALSE(store.set_feature_option("feat", "r", "lo", "6", &error));
    EXPECT_EQ(error, "feat/r: Label lo must be less than or equal to Label hi");
    EXPECT_EQ(store.selections["feat"].features["r"].values, before.features.at("r").values);

    // Stored values that already break the rule refuse every edit that
    // leaves them in place.
    store.selections["feat"].features["r"].values["lo"] = "9";
    // a has no link to r, yet the edit is refused: the rules are checked over the package's whole
    // selection, where lo = 9 exceeds hi = 5.
    EXPECT_FALSE(store.set_feature_enabled("feat", "a", true, &error));
    EXPECT_EQ(error, "feat/r: Label lo must be less than or equal to Label hi");
    EXPECT_FALSE(on("a"));

    // The value's own range is checked before the ordering rule, so 11 gets this message even
    // though the stored lo = 9 already breaks the order.
    EXPECT_FALSE(store.set_feature_option("feat", "r", "lo", "11", &error));
    EXPECT_EQ(error, "invalid feature option value");
    EXPECT_FALSE(store.set_feature_option("feat", "r", "nope", "1", &error));
    EXPECT_EQ(error, "unknown feature option");
}

TEST_F(EditStore, UnknownFeaturesAndAFreshSelection) {
    std::string error;
    // "legacy" works as a name for reading an option, but the feature edits do not accept it.
    EXPECT_FALSE(store.set_feature_enabled("old", "legacy", true, &error));
    EXPECT_EQ(error, "unknown package feature");
    EXPECT_FALSE(store.set_feature_enabled("feat", "zz", true, &error));
    EXPECT_EQ(error, "unknown package feature");
    EXPECT_FALSE(store.set_feature_option("old", "legacy", "n", "2", &error));
    EXPECT_EQ(error, "unknown feature option");

    // A refused edit still leaves an empty selection behind: switching on
    // x pulls in y with p = 5, which breaks p <= q.
    install_manifest(dir.path, "bad", "1.0.0",
                     header(5, "bad") + kTarget + feature("x") + feature("y") + int_option("y", "p", 0, 9, 1) +
                         int_option("y", "q", 0, 9, 1) + requires_feature("x", "y", "p", "5") +
                         "\n[[constraint]]\nfeature = \"y\"\nkind = \"ordered_integer\"\ndirection = \"nondecreasing\"\n"
                         "options = [\"p\", \"q\"]\n");
    // The package was installed after SetUp had scanned, so the store needs another scan to know
    // it.
    ASSERT_TRUE(store.scan());
    EXPECT_FALSE(store.set_feature_enabled("bad", "x", true, &error));
    EXPECT_EQ(error, "bad/y: Label p must be less than or equal to Label q");
    // This must come before the next line, where operator[] would create a missing entry and make
    // the check for empty features pass by itself.
    ASSERT_EQ(store.selections.count("bad"), 1u);
    EXPECT_TRUE(store.selections["bad"].features.empty());
    // Setting a value on a feature never switched keeps its manifest default.
    ASSERT_TRUE(store.set_feature_option("feat", "r", "hi", "7", &error)) << error;
    // Storing a value does not count as a switch, so the enabled state still comes from the
    // manifest, which leaves r off.
    EXPECT_FALSE(store.selections["feat"].features["r"].enabled_set);
    EXPECT_FALSE(on("r"));
}

TEST_F(EditStore, ResourcePaths) {
    std::string error;
    write_text(dir / "art.png", "png");
    EXPECT_FALSE(store.set_feature_resource_path("feat", "r", "zz", dir / "art.png", &error));
    EXPECT_EQ(error, "unknown feature resource");
    EXPECT_FALSE(store.set_feature_resource_path("feat", "r", "file", "", &error));
    EXPECT_EQ(error, "resource path is empty");
    // An existing path is not enough: a resource without a format must be a file, and one with the
    // folder format must be a directory.
    EXPECT_FALSE(store.set_feature_resource_path("feat", "r", "file", dir.path, &error));
    EXPECT_EQ(error, "selected resource path is not a file");
    EXPECT_FALSE(store.set_feature_resource_path("feat", "r", "file", dir / "missing", &error));
    EXPECT_EQ(error, "selected resource path is not a file");
    EXPECT_FALSE(store.set_feature_resource_path("feat", "r", "dir", dir / "art.png", &error));
    EXPECT_EQ(error, "selected resource path is not a directory");
    ASSERT_TRUE(store.set_feature_resource_path("feat", "r", "file", dir / "art.png", &error)) << error;
    ASSERT_TRUE(store.set_feature_resource_path("feat", "r", "dir", dir.path, &error)) << error;
    EXPECT_EQ(store.feature_resource_path("feat", "r", "file"), dir / "art.png");
    // Like option values, resource paths can be stored while the feature is off and do not record
    // a switch.
    EXPECT_FALSE(store.selections["feat"].features["r"].enabled_set);
}
