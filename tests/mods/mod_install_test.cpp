// Package archives made by Python's zipfile: install into the store layout,
// list, select and remove with their refusals; hostile archives are refused
// with their message and leave nothing half-installed behind.
#include "mod_fixture.h"
#include "../support/hostile_toml.h"
#include "mods/mod_packages_rules_cpp.h"
#include "runtime/core/hash.h"

using namespace QuorvaneV4;
using namespace modtest;

namespace {

// The control bytes and 0xFF make this binary rather than text, so a round trip that altered bytes
// would show up in the comparisons. A hex escape takes every hex digit that follows it, and the
// space after \xff is what ends it.
const std::string kData = "payload bytes \x01\x02\xff repeated repeated repeated repeated";

// A valid format 5 manifest with one feature named f. The extra text goes last, after the
// feature's keys, so it must open with its own table header; bare keys there would become part of
// the feature.
std::string feature_manifest(const std::string& id = "demo.pkg", const std::string& version = "1.0.0",
                             const std::string& more = "") {
    return header(5, id, version) + kTarget + feature("f") + more;
}

// These two specs differ in whether they accept base 1.0.0: this one does, the next does not. The
// removal tests turn on that difference.
const std::string kNeedsBase1 = "\n[[dependency]]\nid = \"base\"\nversion = \">=1.0.0\"\n";
const std::string kNeedsBase2 = "\n[[dependency]]\nid = \"base\"\nversion = \">=2.0.0\"\n";

// The member order matters: dir is constructed before store, which takes its path from it, and is
// destroyed after it. Each test gets its own fixture, so no package carries over from one test to
// the next.
struct InstallRoot : testing::Test {
    TempDir dir;
    fs::path mods() const { return dir / "mods"; }
    ModPackageManager store{dir / "mods"};

    fs::path archive(const std::string& name, const std::vector<ArchiveEntry>& entries, const std::string& mutations = "",
                     int comment = 0) {
        return make_archive(dir / name, entries, mutations, comment);
    }
    // Folds the result and the message into one string: empty means installed, anything else is
    // the refusal. The local error string starts empty on each call, so a message from an earlier
    // refusal cannot leak into a later one.
    std::string install(const fs::path& a, std::string* id = nullptr, std::string* version = nullptr) {
        std::string error;
        return store.install_archive(a, id, version, &error) ? "" : error;
    }
    // Nothing half-installed: no staging directory and no version directory.
    void expect_clean(const std::string& what) {
        std::error_code ec;
        // The directory may be absent as well as empty, since a refusal can come before any
        // staging has begun.
        if (fs::exists(mods() / ".staging")) {
            EXPECT_TRUE(fs::is_empty(mods() / ".staging", ec)) << what;
        }
        // The path is fixed to the default id and version of feature_manifest. The check after it
        // wants no package at all in memory, so this helper suits tests where nothing has been
        // installed yet.
        EXPECT_FALSE(fs::exists(mods() / "packages" / "demo.pkg" / "1.0.0")) << what;
        EXPECT_TRUE(store.packages.empty()) << what;
    }
};

}  // namespace

TEST_F(InstallRoot, StoredAndDeflatedEntriesAtEveryLevel) {
    // Gives each compression level its own version, 1.0.0 to 1.0.9. The ten archives carry the
    // same package id, and a repeated version would be refused as already installed.
    auto version_of = [](int level) { return "1.0." + std::to_string(level); };
    std::vector<ArchiveSpec> specs;
    // Level 0 is worth including because it still produces a deflate stream, made of uncompressed
    // blocks, which is a different path through the inflater from an entry stored without deflate.
    for (int level = 0; level <= 9; ++level)
        specs.push_back({dir / ("p" + version_of(level) + ".vellpak"),
                         {
                             {"manifest.toml", feature_manifest("demo.pkg", version_of(level)), "deflated", level},
                             {"data/", "", "stored", 0},
                             {"data/blob.bin", kData + std::string(5000, 'z'), "deflated", level},
                             {"data/raw.bin", kData, "stored", 0},
                             {"docs\\readme.txt", "hello", "deflated", level},  // a backslash is a separator
                         }});
    make_archives(specs);
    for (int level = 0; level <= 9; ++level) {
        const std::string version = version_of(level);
        std::string id;
        std::string got_version;
        // ASSERT stops the test here because the checks below read files and map entries that
        // exist only after a successful install.
        ASSERT_EQ(install(specs[level].out, &id, &got_version), "") << "level " << level;
        EXPECT_EQ(id, "demo.pkg");
        EXPECT_EQ(got_version, version);
        const fs::path root = mods() / "packages" / "demo.pkg" / version;
        EXPECT_EQ(read_text(root / "data" / "blob.bin"), kData + std::string(5000, 'z'));
        EXPECT_EQ(read_text(root / "data" / "raw.bin"), kData);
        EXPECT_EQ(read_text(root / "docs" / "readme.txt"), "hello");
        // The running manager has to know the new version without a rescan, and its root must be
        // the final place, not the staging directory it came through.
        EXPECT_EQ(store.packages.at("demo.pkg").at(version).root, root);
    }
    EXPECT_TRUE(fs::is_empty(mods() / ".staging"));

    // The installed versions list after a rescan; the highest is active.
    ModPackageManager fresh(mods());
    // A second manager shares no memory with the first, so what it lists comes from the files on
    // disk.
    ASSERT_TRUE(fresh.scan());
    EXPECT_EQ(fresh.packages.at("demo.pkg").size(), 10u);
    EXPECT_EQ(fresh.selected_package("demo.pkg")->version, "1.0.9");
}

TEST_F(InstallRoot, OverlayPathsFollowThePackageToItsPlace) {
    // The hash in the manifest must be that of the payload packed beside it, or the reader would
    // refuse the overlay before its path could be looked at.
    const std::string sha = modpkg::fingerprint_text(kData);
    // The manifest is written out by hand because a feature's disc overlay needs an exact
    // disc_sha256 on every target, which the shared kTarget does not give.
    const std::string text = header(5) + "\n[[target]]\ngame_id = \"*\"\ndisc_sha256 = \"" + std::string(64, 'b') + "\"\n" +
                             feature("f") + "\n[[overlay]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = 0\n" +
                             "file = \"ov/a.bin\"\nsha256 = \"" + sha + "\"\n";
    ASSERT_EQ(install(archive("o.vellpak", {{"manifest.toml", text}, {"ov/a.bin", kData}})), "");
    const ModOverlay& o = store.packages.at("demo.pkg").at("1.0.0").overlays.at(0);
    // The stored path must lie in the version directory. A path into staging would point at
    // nothing once the install is over.
    EXPECT_EQ(o.file, mods() / "packages" / "demo.pkg" / "1.0.0" / "ov" / "a.bin");
    EXPECT_TRUE(fs::exists(o.file));
}

TEST_F(InstallRoot, HostileArchivesAreRefused) {
    const ArchiveEntry manifest = {"manifest.toml", feature_manifest()};
    // The same payload is kept stored and deflated because a false size is caught in different
    // places: a stored entry has two sizes that must agree, while a deflated one fails when
    // inflated.
    const ArchiveEntry data = {"data.bin", kData, "stored", 0};
    const ArchiveEntry deflated = {"data.bin", kData, "deflated", 9};
    std::vector<ArchiveEntry> many = {manifest};
    // The manifest plus 4,096 empty files makes 4,097 records, one more than the limit.
    for (int i = 0; i < 4096; ++i) many.push_back({"f" + std::to_string(i), "", "stored", 0});
    // One row per archive: the entries to pack, the edits made to the finished archive as a JSON
    // list, and the exact refusal. The edits produce states that packing alone would not give,
    // such as a false size or a damaged payload. In the size row, 268435457 is 256 MiB plus one
    // byte.
    struct Case {
        const char* name;
        std::vector<ArchiveEntry> entries;
        std::string mutations;
        std::string expected;
    } cases[] = {
        {"parent", {manifest, {"../x", "x"}}, "", "unsafe ZIP path: ../x"},
        {"absolute", {manifest, {"/x", "x"}}, "", "unsafe ZIP path: /x"},
        {"drive", {manifest, {"C:/x", "x"}}, "", "unsafe ZIP path: C:/x"},
        {"control byte", {manifest, {"a\x01z", "x"}}, "", "unsafe ZIP path: a\\x01z"},
        {"lone slash", {manifest, {"/", ""}}, "", "unsafe ZIP path: /"},
        {"encrypted", {manifest, data}, R"([{"kind": "encrypt", "entry": "data.bin"}])",
         "encrypted ZIP entries are not supported"},
        {"4097 records", many, "", "the package has 4097 entries, more than 4096"},
        // One name twice, however it is spelt: which one an unzip tool keeps
        // is anyone's guess.
        {"two manifests", {manifest, {"manifest.toml", feature_manifest("other.pkg")}}, "",
         "the package has more than one entry named manifest.toml"},
        {"same place", {manifest, data, {"./data.bin", "y"}}, "", "the package has more than one entry named ./data.bin"},
        {"backslash twin", {manifest, {"a/b", "x"}, {"a\\b", "y"}}, "", "the package has more than one entry named a/b"},
        {"size bomb", {manifest, deflated}, R"([{"kind": "declare_size", "entry": "data.bin", "size": 268435457}])",
         "expanded archive exceeds the size limit"},
        {"bad crc", {manifest, data}, R"([{"kind": "corrupt", "entry": "data.bin"}])", "ZIP entry checksum failed: data.bin"},
        {"long inflate", {manifest, deflated}, R"([{"kind": "declare_size", "entry": "data.bin", "size": 5}])",
         "cannot inflate ZIP entry: data.bin"},
        {"stored sizes", {manifest, data}, R"([{"kind": "declare_size", "entry": "data.bin", "size": 5}])",
         "stored ZIP entry has inconsistent size"},
        // The end record describes a directory longer than what is left.
        {"truncated directory", {manifest, data}, R"([{"kind": "truncate_directory", "bytes": 30}])",
         "ZIP central directory is invalid"},
        {"nested manifest", {{"sub/manifest.toml", feature_manifest()}}, "", "archive root does not contain manifest.toml"},
    };
    std::vector<ArchiveSpec> specs;
    for (const Case& c : cases) specs.push_back({dir / (std::string(c.name) + ".vellpak"), c.entries, c.mutations});
    make_archives(specs);
    // The archives go into one store in turn, so each refusal must leave it empty for the next
    // row. specs and cases share their index.
    for (size_t i = 0; i < specs.size(); ++i) {
        EXPECT_EQ(install(specs[i].out), cases[i].expected) << cases[i].name;
        expect_clean(cases[i].name);
    }
}

TEST_F(InstallRoot, ManifestRefusalsAndTinyFiles) {
    // A version that climbs out of packages/<id> is refused by the reader.
    const std::string escape = install(archive("v.vellpak", {{"manifest.toml", feature_manifest("demo.pkg", "1.0.0-x/../../y")}}));
    // The message is searched rather than compared whole because the manifest's path stands in
    // front of it.
    EXPECT_NE(escape.find("manifest.toml: invalid semantic version"), std::string::npos) << escape;
    expect_clean("version traversal");
    // Followed as a path, packages/demo.pkg/1.0.0-x/../../y drops the version and the id and ends
    // at packages/y. That place and the one a level higher must both stay absent.
    EXPECT_FALSE(fs::exists(mods() / "y"));
    EXPECT_FALSE(fs::exists(mods() / "packages" / "y"));

    // A ZIP end record takes at least 22 bytes, so 21 bytes cannot hold one whatever they contain.
    write_text(dir / "tiny.vellpak", std::string(21, 'x'));
    EXPECT_EQ(install(dir / "tiny.vellpak"), "not a ZIP archive");
    // Four signature bytes and 18 zeros make exactly 22 bytes, a valid archive with no entries. It
    // gets past the format checks and is refused for its missing manifest.
    write_text(dir / "empty.vellpak", std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    EXPECT_EQ(install(dir / "empty.vellpak"), "archive root does not contain manifest.toml");
    // Long enough to be searched for an end record, but without the signature, hence a different
    // message from the 21-byte file.
    write_text(dir / "junk.vellpak", std::string(100, 'j'));
    EXPECT_EQ(install(dir / "junk.vellpak"), "ZIP end record is missing");
    EXPECT_EQ(install(dir / "absent.vellpak"), "cannot open " + (dir / "absent.vellpak").native());
}

TEST_F(InstallRoot, EndRecordSearchAndRecordLimit) {
    std::vector<ArchiveEntry> limit = {{"manifest.toml", feature_manifest("limit")}};
    // With the manifest this makes exactly 4,096 records, the highest count allowed.
    for (int i = 0; i < 4095; ++i) limit.push_back({"d/" + std::to_string(i), "", "stored", 0});
    // The last argument asks for an archive comment of 65,535 bytes, the longest its 16-bit length
    // can state. The end record then starts 22 + 65535 = 65,557 bytes before the end of the file,
    // the furthest the search must reach.
    make_archives({{dir / "c.vellpak", {{"manifest.toml", feature_manifest()}}, "", 65535}, {dir / "limit.vellpak", limit}});
    ASSERT_EQ(install(dir / "c.vellpak"), "");
    // The end record 65,558 bytes from the end is out of reach.
    const fs::path far = dir / "c.vellpak";
    std::string bytes = read_text(far);
    // One byte more moves the end record just past that reach. The same package is already
    // installed by now, but the archive is refused before that matters.
    write_text(dir / "far.vellpak", bytes + "x");
    EXPECT_EQ(install(dir / "far.vellpak"), "ZIP end record is missing");

    EXPECT_EQ(install(dir / "limit.vellpak"), "");  // 4,096 records are allowed
}

// Past 65,534 entries the end record's 16-bit count reads 0xFFFF and the
// count itself is in the ZIP64 end record: the refusal gives that count, or
// none when the archive holds no such record, never 65535.
TEST_F(InstallRoot, EntryCountBeyondTheEndRecord) {
    std::vector<ArchiveEntry> entries = {{"manifest.toml", feature_manifest()}};
    // Counting from 1 to 70,000 and adding the manifest gives the 70,001 entries named in the
    // refusal.
    for (int i = 1; i < 70001; ++i) entries.push_back({"d/" + std::to_string(i), "", "stored", 0});
    const fs::path big = archive("big.vellpak", entries);
    EXPECT_EQ(install(big), "the package has 70001 entries, more than 4096");
    expect_clean("70,001 entries");

    const std::string bytes = read_text(big);
    // The ZIP64 locator and end record follow the central directory, so searching backwards finds
    // them before any equal bytes in earlier data.
    const size_t locator = bytes.rfind(std::string("PK\x06\x07", 4));
    const size_t record = bytes.rfind(std::string("PK\x06\x06", 4));
    // Both offsets are used to edit the bytes below, so a failed search must stop the test first.
    ASSERT_NE(locator, std::string::npos);
    ASSERT_NE(record, std::string::npos);
    std::string no_locator = bytes;
    // Spoiling the last signature byte hides the locator while every other offset stays as it was.
    // Without it the real count cannot be reached.
    no_locator[locator + 3] = 'x';
    std::string few = bytes;
    // Offset 32 of the ZIP64 end record holds the total entry count as eight little-endian bytes.
    // The explicit length of 8 is needed because the literal contains zero bytes. Ten entries are
    // within the limit, so the refusal must give another reason.
    few.replace(record + 32, 8, std::string("\x0a\0\0\0\0\0\0\0", 8));  // counts 10 entries
    const struct {
        const char* name;
        std::string bytes;
        const char* expected;
    } cases[] = {
        {"no locator", no_locator, "the package has more than 4096 entries"},
        {"few in ZIP64", few, "ZIP64 archives are not supported"},
    };
    for (const auto& c : cases) {
        write_text(dir / "edited.vellpak", c.bytes);
        EXPECT_EQ(install(dir / "edited.vellpak"), c.expected) << c.name;
        expect_clean(c.name);
    }
}

TEST_F(InstallRoot, InstallTwiceAndStaleStaging) {
    const fs::path a = archive("a.vellpak", {{"manifest.toml", feature_manifest()}, {"x.bin", kData}});
    // A staging directory left by a killed install of the same archive is
    // cleared, not an obstacle.
    const std::string bytes = read_text(a);
    // Repeats the store's own naming: the staging directory is called after the CRC-32 of the
    // whole archive, so the same archive meets the same leftovers again.
    const fs::path stale = mods() / ".staging" / ("install-" + std::to_string(crc32_compute(bytes.data(), bytes.size())));
    write_text(stale / "half.bin", "left over");
    ASSERT_EQ(install(a), "");
    EXPECT_FALSE(fs::exists(stale));
    // The leftover must not travel into the installed package along with the new files.
    EXPECT_FALSE(fs::exists(mods() / "packages" / "demo.pkg" / "1.0.0" / "half.bin"));
    // The second attempt is refused, and the checks below show that it clears its staging and
    // leaves the first install listed.
    EXPECT_EQ(install(a), "package version is already installed");
    EXPECT_TRUE(fs::is_empty(mods() / ".staging"));
    EXPECT_EQ(store.packages.at("demo.pkg").size(), 1u);
}

TEST_F(InstallRoot, InvalidManifestRemovesStaging) {
    // Header and feature without a target: the archive itself is sound and the manifest parses, so
    // the refusal comes from the reader's own rules.
    const std::string message = install(archive("bad.vellpak", {{"manifest.toml", header(5) + feature("f")}}));
    EXPECT_NE(message.find(": package has no [[target]] entries"), std::string::npos) << message;
    expect_clean("invalid manifest");
}

TEST_F(InstallRoot, RemovalRefusals) {
    make_archives({{dir / "base1.vellpak", {{"manifest.toml", feature_manifest("base", "1.0.0")}}},
                   {dir / "base2.vellpak", {{"manifest.toml", feature_manifest("base", "2.0.0")}}},
                   {dir / "user.vellpak", {{"manifest.toml", feature_manifest("user", "1.0.0", kNeedsBase1)}}}});
    for (const char* a : {"base1.vellpak", "base2.vellpak", "user.vellpak"}) ASSERT_EQ(install(dir / a), "") << a;
    std::string error;
    // The active version (2.0.0) with an enabled feature stays.
    ASSERT_TRUE(store.set_feature_enabled("base", "f", true, &error)) << error;
    // Both conditions count here: 2.0.0 is the highest version, hence the active one, and its
    // feature is enabled.
    EXPECT_FALSE(store.remove_version("base", "2.0.0", &error));
    EXPECT_EQ(error, "cannot remove an active package version");
    // An enabled dependant whose spec accepts 1.0.0 keeps it.
    ASSERT_TRUE(store.set_feature_enabled("user", "f", true, &error)) << error;
    // Version 2.0.0 would satisfy the dependant's >=1.0.0 as well, yet the store still keeps
    // 1.0.0.
    EXPECT_FALSE(store.remove_version("base", "1.0.0", &error));
    EXPECT_EQ(error, "cannot remove a version required by user");
    EXPECT_FALSE(store.remove_version("base", "9.0.0", &error));
    EXPECT_EQ(error, "cannot remove a version required by user");  // the dependency is checked first
    // With the dependant disabled its dependency no longer counts, so the same call now gets as
    // far as finding that 9.0.0 is not there.
    ASSERT_TRUE(store.set_feature_enabled("user", "f", false, &error)) << error;
    EXPECT_FALSE(store.remove_version("base", "9.0.0", &error));
    EXPECT_EQ(error, "package version is not installed");
    // The feature of base is still enabled at this point. That protects 2.0.0, the active version,
    // and not 1.0.0.
    ASSERT_TRUE(store.remove_version("base", "1.0.0", &error)) << error;
    EXPECT_FALSE(fs::exists(mods() / "packages" / "base" / "1.0.0"));
    ASSERT_TRUE(store.set_feature_enabled("base", "f", false, &error)) << error;
    ASSERT_TRUE(store.remove_version("base", "2.0.0", &error)) << error;
    // Removing the last version also drops the id from the map, so no empty entry is left in
    // memory.
    EXPECT_FALSE(store.packages.count("base"));
    EXPECT_TRUE(fs::exists(mods() / "packages" / "base"));  // the emptied id directory stays
}

TEST_F(InstallRoot, DependencySpecDecidesRemoval) {
    make_archives({{dir / "base1.vellpak", {{"manifest.toml", feature_manifest("base", "1.0.0")}}},
                   {dir / "base3.vellpak", {{"manifest.toml", feature_manifest("base", "3.0.0")}}},
                   {dir / "user.vellpak", {{"manifest.toml", feature_manifest("user", "1.0.0", kNeedsBase2)}}}});
    for (const char* a : {"base1.vellpak", "base3.vellpak", "user.vellpak"}) ASSERT_EQ(install(dir / a), "") << a;
    std::string error;
    ASSERT_TRUE(store.set_feature_enabled("user", "f", true, &error)) << error;
    // The enabled dependant asks for >=2.0.0, which 1.0.0 does not meet, and 3.0.0 is the active
    // version. Neither rule holds 1.0.0 back.
    EXPECT_TRUE(store.remove_version("base", "1.0.0", &error)) << error;
}

// A package whose manifest is hostile TOML is refused with the reason, and
// the install leaves nothing behind in the staging directory.
TEST_F(InstallRoot, HostileManifestIsRefusedAndCleanedUp) {
    const std::vector<HostileToml> texts = hostile_toml_texts(header(5));
    std::vector<ArchiveSpec> specs;
    for (size_t i = 0; i < texts.size(); ++i)
        specs.push_back({dir / ("h" + std::to_string(i) + ".vellpak"), {{"manifest.toml", texts[i].text}}});
    make_archives(specs);
    for (size_t i = 0; i < texts.size(); ++i) {
        const std::string message = install(specs[i].out);
        // The expected reason follows the manifest's name directly, so a refusal for some other
        // cause does not pass. The printed message is cut to 300 characters because a hostile text
        // may be quoted at length.
        EXPECT_NE(message.find("manifest.toml: " + texts[i].refusal), std::string::npos)
            << texts[i].what << ": " << message.substr(0, 300);
        expect_clean(texts[i].what);
    }
}
