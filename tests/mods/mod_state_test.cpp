// The selection state file: loading (both formats and their refusals),
// the exact text written, round trips of awkward ids and values, and failed
// writes that leave the old file in place.
#include "mod_fixture.h"
#include "../support/hostile_toml.h"

using namespace QuorvaneV4;
using namespace modtest;

namespace {

// Loads a state text through a real file and returns the refusal, or an empty string on success.
// The directory is declared before the store because members are initialised in that order and the
// store takes its path.
struct StateDir {
    TempDir dir;
    ModPackageManager store{dir.path};
    std::string load(const std::string& text) {
        write_text(dir / "state.toml", text);
        std::string error;
        if (store.load_state(&error)) return "";
        const std::string prefix = (dir / "state.toml").native() + ": ";
        // A message that lacks the file path is marked instead of passed through, so each exact
        // comparison in the tests also checks that the path was there.
        return error.rfind(prefix, 0) == 0 ? error.substr(prefix.size()) : "(no path) " + error;
    }
};

}  // namespace

TEST(ModState, MissingFileIsAnEmptySelection) {
    StateDir s;
    // Indexing creates an entry, which gives the load something to clear. A missing file is a
    // success that replaces the selection and does not leave it as it was.
    s.store.selections["x"];
    // Called on the store directly, because the helper would first create the file.
    EXPECT_TRUE(s.store.load_state());
    EXPECT_TRUE(s.store.selections.empty());
}

TEST(ModState, LoadRefusals) {
    StateDir s;
    // One character over the 96 that identifiers may have.
    const std::string v97(97, 'a');
    struct Case {
        // Held as std::string because one row is put together at run time; a pointer into that
        // temporary would dangle.
        std::string text;
        std::string expected;
    } cases[] = {
        {"format_version = 3\n", "unsupported state format_version"},
        {"format_version = 2\n[[package]]\nid = \"" + v97 + "\"\n", "invalid state package id"},
        {"format_version = 2\n[[package]]\nid = \"Up\"\n", "invalid state package id"},
        {"format_version = 2\n[[package]]\nid = \".a\"\n", "invalid state package id"},
        {"format_version = 2\n[[package]]\nid = \"a\"\nvalues = { x = 1.5 }\n", "state option values must be scalar"},
        {"format_version = 2\n[[feature]]\npackage_id = \"a\"\nid = \"F\"\nenabled = true\n", "invalid state feature identity"},
        {"format_version = 2\n[[feature]]\npackage_id = \"a\"\nid = \"f\"\nenabled = true\nvalues = { x = [1] }\n",
         "state feature option values must be scalar"},
        {"format_version = 2\n[[feature]]\npackage_id = \"a\"\nid = \"f\"\nenabled = true\nresources = { \"A\" = \"/x\" }\n",
         "invalid state feature resource id"},
        {"format_version = 2\n[[feature]]\npackage_id = \"a\"\nid = \"f\"\nenabled = true\nresources = { a = 1 }\n",
         "state feature resource paths must be strings"},
    };
    // Each load overwrites the file of the previous case. Scalar here covers strings, integers and
    // booleans, as the next test shows, so the floating-point 1.5 is refused like the array.
    for (const Case& c : cases) EXPECT_EQ(s.load(c.text), c.expected) << c.text;
    // The library's own errors: a missing enabled, a syntax error.
    const std::string missing = s.load("format_version = 2\n[[feature]]\npackage_id = \"a\"\nid = \"f\"\n");
    // The wording belongs to the TOML library, so just the name of the missing key is looked for.
    EXPECT_NE(missing.find("enabled"), std::string::npos) << missing;
    EXPECT_FALSE(s.load("format_version = [\n").empty());
}

TEST(ModState, LoadReadsBothFormats) {
    StateDir s;
    // In format 1 a wrongly typed enabled or version falls back to a default and does not refuse
    // the file.
    ASSERT_EQ(s.load("format_version = 1\n[[package]]\nid = \"a\"\nenabled = \"yes\"\nversion = 3\n"
                     "[[package]]\nid = \"b\"\nenabled = true\nvalues = { n = -3, flag = true, s = \"t\" }\n"
                     "[[package]]\nid = \"b\"\nversion = \"2.0.0\"\n"
                     "[[feature]]\npackage_id = \"a\"\nid = \"f\"\nenabled = true\n"),
              "");
    // Three package blocks give two entries, since b appears twice.
    ASSERT_EQ(s.store.selections.size(), 2u);
    EXPECT_FALSE(s.store.selections["a"].enabled);  // not a boolean: false
    EXPECT_EQ(s.store.selections["a"].version, "");  // not a string: empty
    EXPECT_TRUE(s.store.selections["a"].features.empty());  // format 1 has no feature tables
    EXPECT_EQ(s.store.selections["b"].version, "2.0.0");  // the later block wins
    // The second b block has no values, and those of the first do not survive: a repeated id
    // replaces the entry and does not merge with it.
    EXPECT_TRUE(s.store.selections["b"].values.empty());

    ASSERT_EQ(s.load("format_version = 2\n[[package]]\nid = \"b\"\nvalues = { n = -3, flag = true, s = \"t\" }\n"
                     "[[feature]]\npackage_id = \"c\"\nid = \"f\"\nenabled = false\nresources = { art = \"/a.png\" }\n"),
              "");
    // Values are kept as text whatever their TOML type, so the integer -3 becomes the string -3
    // and the boolean becomes true.
    const auto& values = s.store.selections["b"].values;
    EXPECT_EQ(values.at("n"), "-3");
    EXPECT_EQ(values.at("flag"), "true");
    EXPECT_EQ(values.at("s"), "t");
    const ModFeatureSelection& f = s.store.selections.at("c").features.at("f");
    // enabled_set records that the file made a choice, apart from what the choice was. Without it
    // a saved false would be taken for no choice, and the manifest default would apply.
    EXPECT_TRUE(f.enabled_set);
    EXPECT_FALSE(f.enabled);
    EXPECT_EQ(f.resources.at("art"), "/a.png");
    // No package block names c; its feature table alone creates the entry, with the package switch
    // off.
    EXPECT_FALSE(s.store.selections.at("c").enabled);
}

TEST(ModState, SaveWritesTheDocumentedLayout) {
    TempDir dir;
    // The two packages differ in style: old is switched as a whole with an option of its own,
    // while feat is switched feature by feature.
    install_manifest(dir.path, "old", "1.0.0", header(1, "old") + kTarget + int_option("", "n", -5, 5, 0));
    install_manifest(dir.path, "feat", "1.0.0",
                     header(5, "feat") + kTarget + feature("a", "default_enabled = true\n") + feature("b"));
    ModPackageManager store(dir.path);
    // The scan has to come before the save, which needs the manifests to tell installed packages
    // from absent ones and to find the default of feature a.
    ASSERT_TRUE(store.scan());
    store.selections["old"].enabled = true;
    store.selections["old"].values["n"] = "-3";
    store.selections["gone"].enabled = true;  // not installed: no enabled line
    store.selections["gone"].version = "9.0.0";
    store.selections["feat"].enabled = true;  // feature style: dropped
    store.selections["feat"].features["a"].values["x"] = "1";  // never switched: manifest default
    store.selections["feat"].features["b"] = {true, true, {}, {{"art", "/p.png"}}};
    std::string error;
    ASSERT_TRUE(store.save_state(&error)) << error;
    // The comparison is exact, so blank lines and order count. Packages are sorted by id, feat,
    // gone, old, although they were filled in another order, and the feature tables follow all the
    // packages.
    EXPECT_EQ(read_text(dir / "state.toml"),
              "format_version = 2\n"
              "\n[[package]]\nid = \"feat\"\n"
              "\n[[package]]\nid = \"gone\"\nversion = \"9.0.0\"\n"
              "\n[[package]]\nid = \"old\"\nenabled = true\n[package.values]\nn = \"-3\"\n"
              "\n[[feature]]\npackage_id = \"feat\"\nid = \"a\"\nenabled = true\n[feature.values]\nx = \"1\"\n"
              "\n[[feature]]\npackage_id = \"feat\"\nid = \"b\"\nenabled = true\n[feature.resources]\nart = \"/p.png\"\n");
    EXPECT_FALSE(fs::exists(dir / "state.toml.tmp"));

    // A fresh manager is used so that what is checked below can only have come from the file.
    ModPackageManager again(dir.path);
    ASSERT_TRUE(again.scan());
    ASSERT_TRUE(again.load_state(&error)) << error;
    // The switch set before the save is lost because no enabled line was written for this package.
    EXPECT_FALSE(again.selections["gone"].enabled);
    EXPECT_TRUE(again.selections["old"].enabled);
    EXPECT_EQ(again.selections["old"].values["n"], "-3");
    // Feature a was saved with its manifest default written out, so after reloading it counts as
    // an explicit choice and no longer follows the manifest.
    EXPECT_TRUE(again.selections["feat"].features["a"].enabled_set);
}

TEST(ModState, AwkwardIdsAndValuesRoundTrip) {
    TempDir dir;
    ModPackageManager store(dir.path);
    // Holds the characters a TOML basic string must escape: quote, backslash and control
    // characters. The space after \x7f ends the hex escape; without it the e of end would be read
    // as a further digit.
    const std::string nasty = std::string("q\"b\\l\nr\rt\tc\x01\x1f\x7f end");
    // Dots in an unquoted TOML key would split it into nested tables, so the option and resource
    // ids below survive only if the writer quotes them.
    ModFeatureSelection& f = store.selections["a.b"].features["f.g"];
    f.enabled_set = true;
    f.enabled = true;
    f.values["opt.with.dots"] = nasty;
    // An empty value must come back as a present entry, which the use of at() below checks by
    // throwing if the key is missing.
    f.values["plain"] = "";
    f.resources["res.dot"] = "/path/with \"quote\"";
    // A feature for a package with no [[package]] block comes back as one.
    store.selections["lonely"].features["x"] = {false, true, {}, {}};
    ASSERT_TRUE(store.save_state());
    ModPackageManager back(dir.path);
    std::string error;
    ASSERT_TRUE(back.load_state(&error)) << error << "\n" << read_text(dir / "state.toml");
    const ModFeatureSelection& g = back.selections.at("a.b").features.at("f.g");
    EXPECT_EQ(g.values.at("opt.with.dots"), nasty);
    EXPECT_EQ(g.values.at("plain"), "");
    EXPECT_EQ(g.resources.at("res.dot"), "/path/with \"quote\"");
    // Stops the test here if the package is missing, before at() would throw.
    ASSERT_TRUE(back.selections.count("lonely"));
    EXPECT_FALSE(back.selections.at("lonely").features.at("x").enabled);
}

// Saving is made to fail at three successive steps: creating the directory, writing the temporary
// file and renaming it into place.
TEST(ModState, FailedSavesKeepTheOldFile) {
    TempDir dir;
    ModPackageManager store(dir / "root");
    store.selections["a"].version = "1.0.0";
    std::string error;

    // A regular file stands where a parent directory is needed, so the directories cannot be
    // created.
    write_text(dir / "blocked", "a file");
    ModPackageManager nowhere(dir / "blocked" / "mods");
    EXPECT_FALSE(nowhere.save_state(&error));
    // Just the start of the message is compared, because the rest is the system's own reason.
    EXPECT_EQ(error.rfind("cannot create mods directory: ", 0), 0u) << error;

    // No temporary file can be made beside a name this long.
    const fs::path deep = dir / std::string(200, 'd') / std::string(200, 'e') / std::string(200, 'f') /
                          std::string(200, 'g') / std::string(200, 'h');
    ModPackageManager too_long(deep);
    EXPECT_FALSE(too_long.save_state(&error));
    // The message names state.toml, the file the caller knows, and not the temporary one.
    EXPECT_EQ(error.rfind("cannot write " + (deep / "state.toml").native() + ": ", 0), 0u) << error;
    EXPECT_FALSE(fs::exists(deep / "state.toml"));

    // state.toml is a non-empty directory: the rename fails, and nothing of
    // the old entry is removed.
    write_text(dir / "root" / "state.toml" / "keep", "old");
    EXPECT_FALSE(store.save_state(&error));
    EXPECT_EQ(error.rfind("cannot publish state: ", 0), 0u) << error;
    EXPECT_EQ(read_text(dir / "root" / "state.toml" / "keep"), "old");
}

// Hostile texts are refused as syntax errors naming their place before the
// TOML library sees them.
TEST(ModState, HostileTomlIsASyntaxError) {
    StateDir s;
    for (const HostileToml& h : hostile_toml_texts("format_version = 2\n")) {
        const std::string error = s.load(h.text);
        // The helper strips one leading path, so the path searched for here is the one that gives
        // the place of the syntax error within the message.
        EXPECT_NE(error.find((s.dir / "state.toml").native() + ": " + h.refusal), std::string::npos)
            << h.what << ": " << error.substr(0, 300);
        // The store is shared by all the texts, so this also shows that no refused text leaves
        // entries behind for the next.
        EXPECT_TRUE(s.store.selections.empty()) << h.what;
    }
}

// Whatever lies at the old fixed temporary name (a link to another file, a
// directory) is neither written through nor published: the state goes
// through a temporary file of its own.
TEST(ModState, PlantedTemporaryNameIsIgnored) {
    TempDir dir;
    write_text(dir / "victim.txt", "precious");
    ModPackageManager store(dir / "root");
    // The link below needs its directory, which otherwise would not exist before the first save.
    fs::create_directories(dir / "root");
    fs::create_symlink(dir / "victim.txt", dir / "root" / "state.toml.tmp");
    store.selections["a"].version = "1.0.0";
    std::string error;
    ASSERT_TRUE(store.save_state(&error)) << error;
    EXPECT_EQ(read_text(dir / "victim.txt"), "precious");
    // symlink_status does not follow links. A plain is_regular_file on the path would also pass if
    // the link itself had been renamed to state.toml.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "root" / "state.toml")));
    EXPECT_NE(read_text(dir / "root" / "state.toml").find("version = \"1.0.0\""), std::string::npos);

    // Removes the link and not its target, which frees the name for the directory case.
    fs::remove(dir / "root" / "state.toml.tmp");
    fs::create_directories(dir / "root" / "state.toml.tmp");
    // This save also replaces a state.toml that already exists.
    EXPECT_TRUE(store.save_state(&error)) << error;
    EXPECT_TRUE(fs::is_directory(dir / "root" / "state.toml.tmp"));
}
