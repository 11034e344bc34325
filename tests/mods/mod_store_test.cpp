// The package store: discovery, version order and requirements, the active version
// and the effective state of a selection.
#include "mod_fixture.h"
#include "mods/mod_packages_rules_cpp.h"

using namespace QuorvaneV4;
using namespace QuorvaneV4::modpkg;
using namespace modtest;

namespace {

// Builds a manifest without feature tables, which makes the package legacy style: switched as a
// whole. The body comes after the target, so option tables can be appended there.
std::string legacy_manifest(const std::string& id, const std::string& version, const std::string& body = "") {
    return header(1, id, version) + kTarget + body;
}

}  // namespace

// Numbers compare as numbers, so 10.0.0 is above 2.0.0, and a release is above its own
// pre-release. If either side does not parse, both are compared as plain text.
TEST(ModStore, SemverOrder) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"1.10.0", "1.9.0", 1},
        {"1.0.0", "1.0.0-rc.1", 1},
        {"1.0.0-rc.10", "1.0.0-rc.9", -1},  // pre-releases compare byte by byte
        {"1.0.0-rc", "1.0.0-rc.1", -1},      // a prefix is smaller
        {"01.0.0", "1.0.0", 0},
        {"1.0", "0.9.0", 1},  // "1.0" does not parse: byte-wise
        {"1.0", "1.0.0", -1},
        {"2.0.0", "10.0.0", -1},
    };
    for (const Case& c : cases) {
        const int r = compare_semver(c.a, c.b);
        // Reduces the result to -1, 0 or 1, since its size carries no meaning: a result of 7 gives
        // 1 - 0 = 1.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
        const int back = compare_semver(c.b, c.a);
        // The swapped comparison must give the opposite sign, or sorting versions would depend on
        // their order of arrival.
        EXPECT_EQ((back > 0) - (back < 0), -c.sign) << c.b << " vs " << c.a;
    }
}

// An empty requirement and * accept every version listed with them. A caret asks for the same
// major number and at least the given version, with no special case for major 0, so ^0.2.0 accepts
// 0.9.0.
TEST(ModStore, VersionSpecs) {
    struct Case {
        const char* version;
        const char* wanted;
        bool ok;
    } cases[] = {
        {"1.0.0", "", true},        {"0.0.1", "*", true},       {"1.0.0", ">=1.0.0", true},
        {"0.9.0", ">=1.0.0", false}, {"1.0.0", "<=1.0.0", true}, {"1.0.1", "<=1.0.0", false},
        {"1.0.1", ">1.0.0", true},  {"1.0.0", ">1.0.0", false}, {"0.9.9", "<1.0.0", true},
        {"1.1.9", "^1.2.0", false}, {"1.5.0", "^1.2.0", true},  {"2.0.0", "^1.2.0", false},
        {"0.9.0", "^0.2.0", true},  {"1.2.3", "1.2.3", true},   {"1.2.4", "1.2.3", false},
        {"2.0.0", "^x", false},
        // The rest " 1.0.0" does not parse, so the comparison is byte-wise:
        // "1.0.0" > " 1.0.0" because '1' > ' '.
        {"1.0.0", ">= 1.0.0", true},
        {"0.0.0", ">= 9.9.9", true},
    };
    for (const Case& c : cases) EXPECT_EQ(version_satisfies(c.version, c.wanted), c.ok) << c.version << " " << c.wanted;
}

TEST(ModStore, ScanWithoutPackagesOrWithAFile) {
    TempDir dir;
    ModPackageManager store(dir.path);
    std::string error;
    // A root without a packages directory is an empty store and not an error, as on a first start.
    EXPECT_TRUE(store.scan(&error));
    EXPECT_TRUE(store.packages.empty());
    write_text(dir / "packages", "not a directory");
    EXPECT_FALSE(store.scan(&error));
    EXPECT_EQ(error.rfind("cannot scan packages: ", 0), 0u) << error;
    // The message must be longer than its prefix, so the reason is known to follow it.
    EXPECT_GT(error.size(), std::string("cannot scan packages: ").size());
}

TEST(ModStore, ScanSkipsBrokenVersionsAndKeepsTheRest) {
    TempDir dir;
    install_manifest(dir.path, "good", "1.9.0", legacy_manifest("good", "1.9.0"));
    install_manifest(dir.path, "good", "1.10.0", legacy_manifest("good", "1.10.0"));
    install_manifest(dir.path, "good", "2.0.0", "not toml [[");
    fs::create_directories(dir / "packages" / "good" / "3.0.0");  // no manifest
    write_text(dir / "packages" / "stray.txt", "ignored");
    // The directory says 1.0.0 and the manifest 1.0.1. Such a package is left out, because its
    // path would not lead to the version it claims.
    const fs::path wrong = install_manifest(dir.path, "misnamed", "1.0.0", legacy_manifest("misnamed", "1.0.1"));
    ModPackageManager store(dir.path);
    std::string error;
    // The scan as a whole succeeds, so skipped packages are reported on stderr and not through
    // error. Capturing has to start before the scan to see them.
    testing::internal::CaptureStderr();
    EXPECT_TRUE(store.scan(&error)) << error;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("package path does not match manifest id/version: " + wrong.native()), std::string::npos) << err;
    // The misnamed package has no entry at all, not an entry with an empty version list.
    ASSERT_EQ(store.packages.size(), 1u);
    // Of the four version directories of good, the one with broken TOML and the one without a
    // manifest are skipped.
    EXPECT_EQ(store.packages["good"].size(), 2u);
    // No version has been selected, so the highest installed one is active.
    const ModPackage* active = store.selected_package("good");
    ASSERT_NE(active, nullptr);
    EXPECT_EQ(active->version, "1.10.0");  // semantic order, not text order
    EXPECT_EQ(active->root, dir / "packages" / "good" / "1.10.0");
}

TEST(ModStore, ActiveVersionFollowsTheSelection) {
    TempDir dir;
    install_manifest(dir.path, "p", "1.0.0", legacy_manifest("p", "1.0.0"));
    ModPackageManager store(dir.path);
    ASSERT_TRUE(store.scan());
    // Names a version that is not installed.
    store.selections["p"].version = "2.0.0";
    EXPECT_EQ(store.selected_package("p"), nullptr);  // no fall-back to 1.0.0
    store.selections["p"].version = "1.0.0";
    EXPECT_NE(store.selected_package("p"), nullptr);
    // Changing the root drops both the packages and the selections, so the new root has to be
    // scanned and its state loaded before use.
    store.set_root(dir / "other");
    EXPECT_TRUE(store.packages.empty());
    EXPECT_TRUE(store.selections.empty());
    EXPECT_EQ(store.root, dir / "other");
}

TEST(ModStore, EffectiveState) {
    TempDir dir;
    install_manifest(dir.path, "feat", "1.0.0",
                     header(5, "feat") + kTarget + feature("on", "default_enabled = true\n") + feature("off") +
                         int_option("on", "n", 0, 10, 4) +
                         "\n[[resource]]\nfeature = \"on\"\nid = \"art\"\nlabel = \"Art\"\n");
    install_manifest(dir.path, "old", "1.0.0", legacy_manifest("old", "1.0.0", int_option("", "n", 0, 10, 2)));
    ModPackageManager store(dir.path);
    ASSERT_TRUE(store.scan());

    // Feature style: default, an entry without enabled_set, then a choice.
    EXPECT_TRUE(store.feature_enabled("feat", "on"));
    EXPECT_FALSE(store.feature_enabled("feat", "off"));
    // Writing enabled alone changes nothing, because the manifest default holds until enabled_set
    // is true as well.
    store.selections["feat"].features["on"].enabled = false;
    EXPECT_TRUE(store.feature_enabled("feat", "on"));
    store.selections["feat"].features["on"].enabled_set = true;
    EXPECT_FALSE(store.feature_enabled("feat", "on"));
    // With no stored value the manifest default of 4 is returned; a selected value then takes its
    // place.
    EXPECT_EQ(store.feature_option_value("feat", "on", "n"), "4");
    store.selections["feat"].features["on"].values["n"] = "6";
    EXPECT_EQ(store.feature_option_value("feat", "on", "n"), "6");
    // An unknown option gives an empty string and not an error, so callers cannot tell it from an
    // option whose value is empty.
    EXPECT_EQ(store.feature_option_value("feat", "on", "zz"), "");
    // A declared resource has no default file, so the path stays empty until the user picks one.
    EXPECT_EQ(store.feature_resource_path("feat", "on", "art"), fs::path());
    store.selections["feat"].features["on"].resources["art"] = "/tmp/art.png";
    EXPECT_EQ(store.feature_resource_path("feat", "on", "art"), fs::path("/tmp/art.png"));

    // Legacy: the package switch and values, never a features entry.
    EXPECT_FALSE(store.feature_enabled("old", "legacy"));
    // Plants a feature entry that says on with n at 9. For a legacy package it must be ignored, so
    // the answers below stay off and the manifest default of 2.
    store.selections["old"].features["legacy"] = {true, true, {{"n", "9"}}, {}};
    EXPECT_FALSE(store.feature_enabled("old", "legacy"));
    EXPECT_EQ(store.feature_option_value("old", "legacy", "n"), "2");
    store.selections["old"].enabled = true;
    store.selections["old"].values["n"] = "7";
    EXPECT_TRUE(store.feature_enabled("old", "legacy"));
    // The package-level value 7 is used although the planted 9 is still stored.
    EXPECT_EQ(store.feature_option_value("old", "legacy", "n"), "7");
    // A package that is not installed reads as switched off with empty values, so these queries
    // need no check beforehand.
    EXPECT_FALSE(store.feature_enabled("absent", "legacy"));
    EXPECT_EQ(store.feature_option_value("absent", "legacy", "n"), "");

    // Pins the values a manifest gets for fields it leaves out. Version 0 differs from the formats
    // 1 and 5 used in these tests, so an unread package does not look like one of them.
    ModPackage fresh;
    EXPECT_EQ(fresh.resolver, "declarative");
    EXPECT_EQ(fresh.save_compatibility, "shared");
    EXPECT_EQ(fresh.format_version, 0);
}
