// The launcher's mod provider, used only through its C table: listings,
// install and removal, edits with their errors, diagnostics of the preview
// plan, resources, and the commit slots.
#include "mod_session_fixture.h"
#include "mods/mod_provider.h"
#include "mods/mod_session_cpp.h"

using namespace QuorvaneV4;
using namespace modtest;

namespace {

// Fixture whose tests call the provider as the launcher would, through function pointers with the
// table's user value. error() copies the message into a string, so a comparison does not depend on
// later calls.
struct Provider : SessionTest {
    const VeskarLauncherCModProvider* p = mod_runtime_launcher_provider();
    std::string error() const { return p->error(p->user); }
};

// Numbers the links from 0, so that a link's address tells its position in the manifest.
std::string links(int n) {
    std::string s;
    for (int i = 0; i < n; ++i)
        s += "\n[[author_link]]\nname = \"site" + std::to_string(i) + "\"\nurl = \"https://example.org/" +
             std::to_string(i) + "\"\n";
    return s;
}

}  // namespace

// Pins which slots are filled and which stay null. A caller has to test the null ones before use,
// so moving a slot from one group to the other changes the contract.
TEST_F(Provider, TableShape) {
    EXPECT_EQ(p->user, nullptr);
    EXPECT_EQ(p->package_extension, nullptr);
    EXPECT_EQ(p->package_description, nullptr);
    EXPECT_EQ(p->invalid_package_count, nullptr);
    EXPECT_EQ(p->invalid_package_get, nullptr);
    // The functions have different signatures, so each is cast to a common pointer type for one
    // loop to check.
    for (const void* slot : {(const void*)p->feature_count, (const void*)p->feature_get, (const void*)p->feature_option_get,
                             (const void*)p->feature_enable, (const void*)p->feature_set_option,
                             (const void*)p->feature_resource_count, (const void*)p->feature_resource_get,
                             (const void*)p->feature_resource_set_path, (const void*)p->commit_netplay})
        EXPECT_NE(slot, nullptr);
    // The netplay commit answers even without a session.
    EXPECT_EQ(p->commit_netplay(p->user, nullptr), 1);
}

// Three package versions give two listed packages. The test reads them through the package,
// version, option and feature views, then edits through the feature view and checks that the other
// views follow.
TEST_F(Provider, ListsPackagesVersionsFeaturesAndOptions) {
    // Ten links are more than a package record holds: the listing below reports 8, the last being
    // number 7. This package is also added first but listed second.
    add("b.mod", "1.0.0", feature_package("b.mod", "1.0.0", feature("f"), links(10)));
    // Options here belong to no feature, hence the empty name. The provider shows such a package
    // as having a single feature called "legacy".
    add("a.mod", "1.9.0", header(1, "a.mod", "1.9.0") + kTarget + int_option("", "n", 0, 10, 2));
    // The options come out in manifest order n, off, c, so index 2 below is the choice option that
    // "off" disables.
    add("a.mod", "1.10.0",
        header(1, "a.mod", "1.10.0") + kTarget + int_option("", "n", 0, 10, 2) + bool_option("", "off") +
            "\n[[option]]\nid = \"c\"\nlabel = \"C\"\ntype = \"choice\"\ndefault = \"x\"\ndisabled_by = \"off\"\n"
            "[[option.choice]]\nvalue = \"x\"\nlabel = \"Ex\"\n[[option.choice]]\nvalue = \"y\"\nlabel = \"Why\"\n");
    start();
    ASSERT_EQ(p->package_count(p->user), 2);
    VeskarLauncherCModPackage pkg;
    ASSERT_EQ(p->package_get(p->user, 0, &pkg), 1);
    EXPECT_STREQ(pkg.id, "a.mod");
    EXPECT_STREQ(pkg.version, "1.10.0");  // semantic order chooses the active version
    EXPECT_EQ(pkg.option_count, 3);
    // Nothing is enabled yet. The same field turns to 0 at the end of the test, once the feature
    // is switched on.
    EXPECT_EQ(pkg.removable, 1);
    ASSERT_EQ(p->package_get(p->user, 1, &pkg), 1);
    EXPECT_EQ(pkg.link_count, 8);
    EXPECT_STREQ(pkg.links[7].url, "https://example.org/7");
    // An index equal to the count and a negative one both return 0.
    EXPECT_EQ(p->package_get(p->user, 2, &pkg), 0);
    EXPECT_EQ(p->package_get(p->user, -1, &pkg), 0);

    ASSERT_EQ(p->version_count(p->user, "a.mod"), 2);
    VeskarLauncherCModVersion v;
    ASSERT_EQ(p->version_get(p->user, "a.mod", 0, &v), 1);
    EXPECT_STREQ(v.version, "1.10.0");  // byte order lists 1.10.0 first
    EXPECT_EQ(v.selected, 1);
    ASSERT_EQ(p->version_get(p->user, "a.mod", 1, &v), 1);
    EXPECT_STREQ(v.version, "1.9.0");
    EXPECT_EQ(v.selected, 0);
    EXPECT_EQ(p->version_count(p->user, "none"), 0);
    EXPECT_EQ(p->version_count(p->user, nullptr), 0);

    VeskarLauncherCModOption o;
    ASSERT_EQ(p->option_get(p->user, "a.mod", 2, &o), 1);
    EXPECT_STREQ(o.id, "c");
    // A choice option is reported as type 1.
    EXPECT_EQ(o.type, 1);
    EXPECT_EQ(o.choice_count, 2);
    EXPECT_EQ(o.disabled, 0);
    VeskarLauncherCModChoice choice;
    ASSERT_EQ(p->choice_get(p->user, "a.mod", "c", 1, &choice), 1);
    EXPECT_STREQ(choice.label, "Why");
    EXPECT_EQ(p->choice_get(p->user, "a.mod", "c", 2, &choice), 0);

    // The legacy package through the feature view: its switch and options.
    ASSERT_EQ(p->feature_count(p->user), 2);
    VeskarLauncherCModFeature f;
    ASSERT_EQ(p->feature_get(p->user, 0, &f), 1);
    EXPECT_STREQ(f.id, "legacy");
    EXPECT_STREQ(f.package_id, "a.mod");
    EXPECT_EQ(f.option_count, 3);
    // Setting "off" to true disables option c. The record o is only a snapshot, so it has to be
    // fetched again to see the change.
    EXPECT_EQ(p->feature_set_option(p->user, "a.mod", "legacy", "off", "true"), 1);
    ASSERT_EQ(p->feature_option_get(p->user, "a.mod", "legacy", 2, &o), 1);
    EXPECT_EQ(o.disabled, 1);
    EXPECT_EQ(p->feature_set_option(p->user, "a.mod", "legacy", "off", "false"), 1);
    ASSERT_EQ(p->feature_option_get(p->user, "a.mod", "legacy", 2, &o), 1);
    EXPECT_EQ(o.disabled, 0);
    // Enabling the feature makes this version active, which takes away the right to remove it,
    // both in the package record and in the version record.
    EXPECT_EQ(p->feature_enable(p->user, "a.mod", "legacy", 1), 1);
    ASSERT_EQ(p->package_get(p->user, 0, &pkg), 1);
    EXPECT_EQ(pkg.has_enabled_feature, 1);
    EXPECT_EQ(pkg.removable, 0);
    ASSERT_EQ(p->version_get(p->user, "a.mod", 0, &v), 1);
    EXPECT_EQ(v.removable, 0);
}

// Edits return 1 or 0 and leave their reason in error(), so a caller has to read the message
// before it makes another call.
TEST_F(Provider, EditsInstallRemoveAndErrors) {
    add("old", "1.0.0", feature_package("old", "1.0.0", feature("f")));
    start();
    // A null package id is an ordinary failure that returns 0.
    EXPECT_EQ(p->enable(p->user, nullptr, 1), 0);
    EXPECT_EQ(p->feature_enable(p->user, "old", "nope", 1), 0);
    EXPECT_EQ(error(), "unknown package feature");
    EXPECT_EQ(p->feature_enable(p->user, "old", "f", 1), 1);
    EXPECT_EQ(error(), "");  // a success after a failure empties the error
    // The feature was enabled just above, which makes 1.0.0 the active version and blocks its
    // removal.
    EXPECT_EQ(p->remove(p->user, "old", "1.0.0"), 0);
    EXPECT_EQ(error(), "cannot remove an active package version");

    const fs::path archive = make_archive(dir / "new.vellpak", {{"manifest.toml", feature_package("new", "2.0.0", feature("f"))}});
    ASSERT_EQ(p->install(p->user, archive.c_str()), 1) << error();
    VeskarLauncherCModVersion v;
    ASSERT_EQ(p->version_get(p->user, "new", 0, &v), 1);
    // The first version installed of a new package becomes the selected one without a further
    // call.
    EXPECT_EQ(v.selected, 1);
    // The same archive again is refused, so installing does not overwrite a version that is
    // already there.
    EXPECT_EQ(p->install(p->user, archive.c_str()), 0);
    EXPECT_EQ(error(), "package version is already installed");
    // Being selected does not block removal as long as no feature is enabled. The version leaves
    // the listing and its folder is deleted from disk.
    EXPECT_EQ(p->remove(p->user, "new", "2.0.0"), 1);
    EXPECT_EQ(p->version_count(p->user, "new"), 0);
    EXPECT_FALSE(fs::exists(mods / "packages" / "new" / "2.0.0"));
}

// Two packages patch the same byte with different values. Each edit is accepted by itself, and the
// collision appears in the preview plan, where it is reported on both sides, and later stops the
// commit.
TEST_F(Provider, DiagnosticsFollowThePreview) {
    fs::path disc = dir / "disc.bin";
    // Four raw sectors of 2352 bytes, all zero.
    write_text(disc, std::string(2352 * 4, '\0'));
    // The patch replaces one byte at 0x80. The messages below write this as 0x80-0x81, so the end
    // of a range is exclusive.
    add("a", "1.0.0", feature_package("a", "1.0.0", feature("f") + patch_entry("f", "main_exe", 0x80, "00", "01")));
    add("b", "1.0.0", feature_package("b", "1.0.0", feature("g") + patch_entry("g", "main_exe", 0x80, "00", "02")));
    start();
    // Returns 1 even though the pair can't be committed: enabling does not judge conflicts.
    ASSERT_EQ(p->feature_enable(p->user, "a", "f", 1), 1);
    ASSERT_EQ(p->feature_enable(p->user, "b", "g", 1), 1);
    EXPECT_EQ(p->diagnostic_count(p->user, "a", "f"), 0);  // no disc yet: the preview is empty
    mod_runtime_select_disc(disc);                           // the disc chosen before any commit
    ASSERT_EQ(p->diagnostic_count(p->user, "a", "f"), 1);
    VeskarLauncherCModDiagnostic d;
    ASSERT_EQ(p->diagnostic_get(p->user, "a", "f", 0, &d), 1);
    // A collision has severity 2, and the commit below fails because of it.
    EXPECT_EQ(d.severity, 2);
    EXPECT_STREQ(d.resource, "main_exe:0x80-0x81");
    EXPECT_STREQ(d.message, "b/g collides at main_exe:0x80-0x81 with a/f");
    EXPECT_STREQ(d.related_package, "b");
    EXPECT_STREQ(d.related_feature, "g");
    // Seen from b, the related package is a. Each side points to the other, whichever one the
    // message names first.
    ASSERT_EQ(p->diagnostic_get(p->user, "b", "g", 0, &d), 1);
    EXPECT_STREQ(d.related_package, "a");
    VeskarLauncherCModFeature f;
    ASSERT_EQ(p->feature_get(p->user, 1, &f), 1);
    EXPECT_STREQ(f.id, "g");
    // The feature record carries the message too, so a list can show it without asking for the
    // diagnostics.
    EXPECT_EQ(f.has_diagnostic, 1);
    EXPECT_STREQ(f.diagnostic, "b/g collides at main_exe:0x80-0x81 with a/f");

    // The commit fails with the same text that the preview showed.
    EXPECT_EQ(p->commit(p->user, disc.c_str()), 0);
    EXPECT_EQ(error(), "b/g collides at main_exe:0x80-0x81 with a/f");
    // Disabling one side also clears the diagnostic of the other, without choosing the disc again.
    ASSERT_EQ(p->feature_enable(p->user, "b", "g", 0), 1);
    EXPECT_EQ(p->diagnostic_count(p->user, "a", "f"), 0);
    EXPECT_EQ(p->commit(p->user, disc.c_str()), 1);
    EXPECT_EQ(error(), "");
    EXPECT_TRUE(fs::exists(mods / "state.toml"));  // saved only by the commit
}

// Takes a required folder resource through its states: not selected, refused, selected and
// missing.
TEST_F(Provider, Resources) {
    add("r", "1.0.0",
        feature_package("r", "1.0.0",
                        feature("f") +
                            "\n[[resource]]\nfeature = \"f\"\nid = \"dir\"\nlabel = \"Dir\"\nformat = \"folder\"\n"
                            "file_patterns = \"*.png\"\nrequired = true\n"));
    start();
    ASSERT_EQ(p->feature_resource_count(p->user, "r", "f"), 1);
    VeskarLauncherCModResource r;
    ASSERT_EQ(p->feature_resource_get(p->user, "r", "f", 0, &r), 1);
    EXPECT_STREQ(r.status, "Not selected");
    EXPECT_EQ(r.required, 1);
    EXPECT_STREQ(r.format, "folder");
    EXPECT_STREQ(r.file_patterns, "*.png");
    write_text(dir / "file.png", "x");
    // The file exists and even fits the pattern, but the manifest asks for a folder, so the path
    // is refused.
    EXPECT_EQ(p->feature_resource_set_path(p->user, "r", "f", "dir", (dir / "file.png").c_str()), 0);
    EXPECT_EQ(error(), "selected resource path is not a directory");
    ASSERT_EQ(p->feature_resource_set_path(p->user, "r", "f", "dir", dir.path.c_str()), 1);
    ASSERT_EQ(p->feature_resource_get(p->user, "r", "f", 0, &r), 1);
    EXPECT_STREQ(r.status, "Selected");
    EXPECT_EQ(r.path_valid, 1);
    // A folder resource whose path became a regular file is reported missing.
    ModSelection& sel = state().manager.selections["r"];
    // Stored directly in the selection, because the setter refuses this path. The status is worked
    // out when the record is fetched, so it notices a path that no longer fits.
    sel.features["f"].resources["dir"] = (dir / "file.png").native();
    ASSERT_EQ(p->feature_resource_get(p->user, "r", "f", 0, &r), 1);
    EXPECT_STREQ(r.status, "Selected path is missing");
    EXPECT_EQ(r.path_valid, 0);
}

// A resource whose path is not UTF-8 cannot be kept in state.toml (TOML
// text): it is refused when picked, so the state saved before stays as it
// was, and the next start still reads it and has its mods.
TEST_F(Provider, ResourcePathThatIsNotUtf8IsRefused) {
    add("r", "1.0.0",
        feature_package("r", "1.0.0",
                        feature("f") + "\n[[resource]]\nfeature = \"f\"\nid = \"art\"\nlabel = \"Art\"\n"));
    write_text(dir / "art.png", "x");
    const fs::path odd = dir / "caf\xC3\xA9-\xE9.png";  // an é in UTF-8, then a lone 0xE9
    // The file really exists, so the refusal can't be blamed on a missing path.
    write_text(odd, "x");
    start();
    ASSERT_EQ(p->feature_enable(p->user, "r", "f", 1), 1) << error();
    // A valid choice is made and committed first, which gives the refusal something to preserve.
    ASSERT_EQ(p->feature_resource_set_path(p->user, "r", "f", "art", (dir / "art.png").c_str()), 1) << error();
    // A commit without a disc is accepted and still writes state.toml, which the next line reads.
    ASSERT_EQ(p->commit(p->user, nullptr), 1) << error();
    const std::string saved = read_text(mods / "state.toml");

    EXPECT_EQ(p->feature_resource_set_path(p->user, "r", "f", "art", odd.c_str()), 0);
    // The valid é stays as it is, while the lone byte is written out as the four characters \xE9.
    // That keeps the message itself valid UTF-8.
    EXPECT_EQ(error(), "selected resource path is not UTF-8 text: " + dir.path.native() + "/caf\xC3\xA9-\\xE9.png");
    ASSERT_EQ(p->commit(p->user, nullptr), 1) << error();
    // Compared byte for byte: the refused path left no trace in the selection, so the second
    // commit writes the same file.
    EXPECT_EQ(read_text(mods / "state.toml"), saved);

    // A second start reads the saved state again, so the path checked below comes from state.toml
    // and not from the earlier edit.
    start();
    EXPECT_EQ(state().manager.feature_resource_path("r", "f", "art"), dir / "art.png");
}
