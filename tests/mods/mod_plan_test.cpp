// Plan resolution: the plan text and its fingerprint against golden files,
// which packages take part and in what order, the checks that fail a plan,
// option encodings, and collisions between the entries of packages.
#include "mod_plan_fixture.h"
#include "mods/mod_registry.h"
#include "mods/mod_resolve_cpp.h"
#include "runtime/core/hash.h"

using namespace QuorvaneV4;
using namespace modtest;

namespace {

// The body stays empty because these tests read only the plan, where a plugin appears by name.
// What matters is the registration: a name nobody registered fails the plan, as the
// "no.such.plugin" case below shows.
void golden_plugin() {}
// Registers both names while the globals are initialised, before any test body runs. The && stops
// at the first refusal, so true means that both names were accepted; the golden test asserts it
// before using them.
const bool s_plugins = psx_mod_register_activation_plugin("test.golden", golden_plugin) &&
                       psx_mod_register_activation_plugin("test.other", golden_plugin);

// Has the length of a SHA-256 in hex. It goes both into the manifests' disc_sha256 and into
// resolve(), and the two must stay identical, since the hash is compared exactly, including letter
// case.
const std::string kDisc(64, 'c');
// Supplies both the bytes of ov.bin and, through sha_of, the sha256 declared for it, so the file
// and its manifest cannot drift apart.
const std::string kPayload = "overlay!";

std::string read_golden(const std::string& name) { return read_text(fs::path(PSX_SOURCE_DIR) / "tests/mods/golden" / name); }

// Hashes exactly text.size() bytes, without a terminator, and returns 64 lower-case hex digits,
// the form used for manifest hashes and plan fingerprints alike.
std::string sha_of(const std::string& text) {
    u8 d[32];
    psx_sha256_compute(text.data(), text.size(), d);
    return hex_bytes(std::vector<uint8_t>(d, d + 32));
}

std::string integer_option(const std::string& feature, const std::string& id, int64_t min, int64_t max, int64_t def) {
    return int_option(feature, id, min, max, def);
}

// Two packages, one depending on the other, with every kind of entry that
// the plan text shows except resources (their paths are temporary).
void golden_store(PlanStore& s) {
    // Built here instead of through feature_package, because this target names one disc hash. The
    // plan must then be resolved with kDisc.
    const std::string target_disc = "\n[[target]]\ngame_id = \"*\"\ndisc_sha256 = \"" + kDisc + "\"\n";
    // The feature is on by default, so this package takes part without a switch. The 40 hex digits
    // make a 20-byte guard, and both fields lie inside it: two fixed bytes at offset 0 and one
    // byte at offset 16, taken from option n, whose default 7 encodes as 07.
    s.add("demo.base", "1.0.0",
          header(5, "demo.base") + target_disc + feature("core", "default_enabled = true\n") +
              integer_option("core", "n", 0, 255, 7) +
              patch_entry("core", "disc_user", 0x930, std::string(40, '0'), "",
                          "fields = [{offset = 0, replace = \"aabb\"}, {offset = 16, option = \"n\", encoding = \"u8\"}]\n") +
              "\n[[overlay]]\nfeature = \"core\"\ntarget = \"disc_raw\"\noffset = 4704\nfile = \"ov.bin\"\nsha256 = \"" +
              sha_of(kPayload) + "\"\n" + plugin_entry("core", "test.golden"),
          {{"ov.bin", kPayload}});
    // Neither feature is on by default: main is switched on below and extra stays off, which the
    // golden test later uses. The dependency ^1.0.0 is met by demo.base 1.0.0. The second patch
    // takes its bytes from width, and u16le fills exactly the two bytes of its guard.
    s.add("demo.widescreen", "1.2.0",
          feature_package("demo.widescreen", "1.2.0",
                          feature("main") + feature("extra") + integer_option("main", "width", 0, 640, 256) +
                              bool_option("extra", "level") +
                              "\n[[dependency]]\nid = \"demo.base\"\nversion = \"^1.0.0\"\n" +
                              patch_entry("main", "main_exe", 0x8001, "1234", "abcd") +
                              patch_entry("main", "main_exe", 0x80010000, "0000", "",
                                          "replace_from = {option = \"width\", encoding = \"u16le\"}\n")));
    // A fatal assertion returns only from the function it stands in. A failure inside scan() or
    // on() is recorded, but this function still goes on to the next step.
    s.scan(2);
    s.on("demo.widescreen", "main");
    std::string error;
    // Moves width away from its default of 256, so the golden plan depends on a stored value: 320
    // is 0x0140, encoded low byte first as 40 01.
    ASSERT_TRUE(s.store.set_feature_option("demo.widescreen", "main", "width", "320", &error)) << error;
}

}  // namespace

// Any deliberate change to golden_store, to kDisc or to the plan text format changes both golden
// files, and they have to be updated together because the fingerprint is the hash of the text.
TEST(ModPlan, TextAndFingerprintMatchTheGoldenFiles) {
    ASSERT_TRUE(s_plugins);
    PlanStore s;
    golden_store(s);
    const ModResolution plan = s.resolve(kDisc);
    ASSERT_TRUE(plan.ok) << joined(plan.errors);
    // The text is built from the selections as well as from the plan, which lets it reflect
    // options of features that take no part.
    const std::string text = plan_text(plan, s.store.selections, kDisc);
    EXPECT_EQ(text, read_golden("plan_text.txt"));
    // The fingerprint itself has no line end; the newline is added because the golden file ends
    // with one.
    EXPECT_EQ(plan.fingerprint + "\n", read_golden("plan_fingerprint.txt"));
    EXPECT_EQ(plan.fingerprint, sha_of(text));

    // The same store resolves to the same plan; an option of a disabled
    // feature still changes the fingerprint.
    EXPECT_EQ(s.resolve(kDisc).fingerprint, plan.fingerprint);
    std::string error;
    // extra was never enabled, so this changes a stored value and no entry that the plan would
    // apply.
    ASSERT_TRUE(s.store.set_feature_option("demo.widescreen", "extra", "level", "true", &error)) << error;
    const ModResolution changed = s.resolve(kDisc);
    ASSERT_TRUE(changed.ok);
    EXPECT_NE(changed.fingerprint, plan.fingerprint);
}

// A plan without packages still succeeds and still has a fingerprint: the hash of the single
// source_disc line, newline included.
TEST(ModPlan, EmptyPlanIsTheSourceLine) {
    PlanStore s;
    const ModResolution plan = s.resolve(kDisc);
    ASSERT_TRUE(plan.ok);
    EXPECT_EQ(plan.fingerprint, sha_of("source_disc=" + kDisc + "\n"));
    EXPECT_TRUE(plan.packages.empty());
}

// A byte is named as a half-open range of length one, in lower-case hex without padding, so 0xff
// gives 0xff-0x100. hex_bytes, in contrast, keeps two digits for each byte, so 0x00 gives 00. The
// collision messages below use these names.
TEST(ModPlan, ByteNamesAndHex) {
    EXPECT_EQ(byte_resource(ModPatchTarget::disc_user, 0xff), "disc_user:0xff-0x100");
    EXPECT_EQ(byte_resource(ModPatchTarget::main_exe, 0), "main_exe:0x0-0x1");
    EXPECT_EQ(byte_resource(ModPatchTarget::disc_raw, 0x930), "disc_raw:0x930-0x931");
    EXPECT_EQ(hex_bytes({}), "");
    EXPECT_EQ(hex_bytes({0x00, 0xAB, 0x10}), "00ab10");
}

TEST(ModPlan, ResourceLinesCarryThePath) {
    PlanStore s;
    s.add("r", "1.0.0",
          feature_package("r", "1.0.0",
                          feature("f", "default_enabled = true\n") +
                              "\n[[resource]]\nfeature = \"f\"\nid = \"art\"\nlabel = \"Art\"\n"
                              "\n[[resource]]\nfeature = \"f\"\nid = \"need\"\nlabel = \"Need\"\nrequired = true\n"));
    s.scan(1);
    const ModResolution missing = s.resolve();
    // Only the required resource is reported. The optional one, art, is just as unselected at this
    // point and causes no error.
    EXPECT_EQ(joined(missing.errors), "r/f: required resource not selected: need\n");
    write_text(s.dir / "art.png", "x");
    write_text(s.dir / "need.bin", "x");
    std::string error;
    ASSERT_TRUE(s.store.set_feature_resource_path("r", "f", "art", s.dir / "art.png", &error)) << error;
    ASSERT_TRUE(s.store.set_feature_resource_path("r", "f", "need", s.dir / "need.bin", &error)) << error;
    const ModResolution plan = s.resolve();
    ASSERT_TRUE(plan.ok) << joined(plan.errors);
    ASSERT_EQ(plan.resources.size(), 2u);
    // Passes the same empty disc string that resolve() used by default. The line is looked up with
    // its closing newline, so a path that merely starts the same way would not match.
    EXPECT_NE(plan_text(plan, s.store.selections, "").find("resource:r:f:art=" + (s.dir / "art.png").native() + "\n"),
              std::string::npos);
}

// ---- Eligibility, checks and order ---------------------------------------------

namespace {

// body follows the target table, while top goes into the package header. Package-wide keys such as
// conflicts and resolver belong in top, because a bare TOML key after a table header would become
// part of that table.
struct Pkg {
    std::string id, version, body, top;
};

// Leave errors empty for a plan that must succeed. order is compared for failing cases too, where
// it has to be empty because a failed plan lists no packages.
struct EligibilityCase {
    const char* name;
    std::vector<Pkg> packages;
    // Feature switches made through the store, as "id/feature".
    std::vector<std::string> enable;
    // The complete list in the order reported; an extra, missing or reordered message fails the
    // case.
    std::vector<std::string> errors;
    std::vector<std::string> order;  // when the plan succeeds
};

// Opens a table of its own, so the text can be appended to any package body. Whatever bare key
// follows it would belong to the dependency.
std::string needs(const std::string& id, const std::string& spec = "*") {
    return "\n[[dependency]]\nid = \"" + id + "\"\nversion = \"" + spec + "\"\n";
}

// Being on by default lets a package take part with no selection made through the store, which
// keeps most cases down to their manifests.
const std::string kOn = feature("f", "default_enabled = true\n");

}  // namespace

TEST(ModPlan, EligibilityChecksAndDependencyOrder) {
    // In "dependency first" x sorts before y by id, yet y must come out first because x needs it.
    // Two packages that require each other give one message, naming a, and a package that requires
    // itself is reported in the same words. Conflicts are reported once for each declaration,
    // hence two lines when both sides name each other.
    const EligibilityCase cases[] = {
        {"no package", {}, {}, {}, {}},
        {"default-enabled feature takes part",
         {{"a", "1.0.0", kOn, ""}, {"quiet", "1.0.0", feature("f"), ""}}, {}, {}, {"a"}},
        {"independent packages by id", {{"b", "1.0.0", kOn, ""}, {"a", "1.0.0", kOn, ""}}, {}, {}, {"a", "b"}},
        {"dependency first", {{"x", "1.0.0", kOn + needs("y"), ""}, {"y", "1.0.0", kOn, ""}}, {}, {}, {"y", "x"}},
        {"dependency not taking part",
         {{"x", "1.0.0", kOn + needs("y"), ""}, {"y", "1.0.0", feature("f"), ""}},
         {},
         {"x requires enabled package y"},
         {}},
        {"dependency version outside the required range",
         {{"x", "1.0.0", kOn + needs("y", "^1.2.0"), ""}, {"y", "2.0.0", kOn, ""}},
         {},
         {"x requires y ^1.2.0"},
         {}},
        {"conflicts named both ways",
         {{"a", "1.0.0", kOn, "conflicts = [\"b\"]\n"}, {"b", "1.0.0", kOn, "conflicts = [\"a\"]\n"}},
         {},
         {"a conflicts with b", "b conflicts with a"},
         {}},
        {"cycle", {{"a", "1.0.0", kOn + needs("b"), ""}, {"b", "1.0.0", kOn + needs("a"), ""}}, {},
         {"dependency cycle includes a"}, {}},
        {"self dependency", {{"a", "1.0.0", kOn + needs("a"), ""}}, {}, {"dependency cycle includes a"}, {}},
        {"unknown built-in resolver", {{"a", "1.0.0", kOn, "resolver = \"builtin:nope\"\n"}}, {},
         {"a: built-in resolver is unavailable: nope"}, {}},
        {"unregistered plugin", {{"a", "1.0.0", kOn + plugin_entry("f", "no.such.plugin"), ""}}, {},
         {"a/f: trusted plugin is unavailable: no.such.plugin"}, {}},
        {"requirement broken in the stored selection",
         {{"a", "1.0.0",
           kOn + feature("g") +
               "\n[[constraint]]\nfeature = \"f\"\nkind = \"requires_feature\"\nrequires_feature = \"g\"\n",
           ""}},
         {},
         {"a/f: requires Feature g to be enabled"},
         {}},
    };
    // Each case gets a new store and thus a new mods root, so no package or selection carries over
    // to the next one.
    for (const EligibilityCase& c : cases) {
        PlanStore s;
        for (const Pkg& p : c.packages) s.add(p.id, p.version, feature_package(p.id, p.version, p.body, p.top));
        s.scan(c.packages.size());
        const ModResolution plan = s.resolve();
        EXPECT_EQ(joined(plan.errors), joined(c.errors)) << c.name;
        std::vector<std::string> order;
        for (const ModPackage* p : plan.packages) order.push_back(p->id);
        EXPECT_EQ(order, c.order) << c.name;
        EXPECT_EQ(plan.ok, c.errors.empty()) << c.name;
        // The fingerprint is present exactly when the plan succeeds, so a failed plan cannot be
        // mistaken for one with a usable identity.
        EXPECT_EQ(plan.fingerprint.empty(), !plan.ok) << c.name;
    }
}

TEST(ModPlan, SelectionsTargetsAndStoredValues) {
    PlanStore s;
    s.add("legacy", "1.0.0", header(1, "legacy") + kTarget + int_option("", "n", 0, 10, 0));
    // GAME-1 is the id that PlanStore::resolve passes. The target therefore matches on the first
    // resolve below, and on the second only the letter case of the disc hash differs.
    s.add("picky", "1.0.0",
          header(5, "picky") + "\n[[target]]\ngame_id = \"GAME-1\"\ndisc_sha256 = \"" + std::string(64, 'a') + "\"\n" + kOn);
    // Two options with the same range, one in an enabled feature and one in a disabled feature, so
    // the same bad value can be tried in both.
    s.add("vals", "1.0.0", feature_package("vals", "1.0.0", kOn + feature("off") + int_option("f", "n", 0, 10, 0) +
                                                                  int_option("off", "m", 0, 10, 0)));
    s.scan(3);
    // A legacy package without a selection never takes part; a selection of
    // a removed version fails the plan even while it is off.
    ModResolution plan = s.resolve(std::string(64, 'a'));
    ASSERT_TRUE(plan.ok) << joined(plan.errors);
    // Writes the selection directly, without going through the store's setters. Only version 1.0.0
    // was installed, so this one cannot be found.
    s.store.selections["legacy"].version = "9.9.9";
    // Stored values are checked only for enabled features; the target's disc
    // hash is compared exactly (upper case differs).
    s.store.selections["vals"].features["f"].values["n"] = "11";
    // 11 is above the maximum of 10 for both n and m, but only vals/f appears in the errors,
    // because off is disabled.
    s.store.selections["vals"].features["off"].values["m"] = "11";
    plan = s.resolve(std::string(64, 'A'));
    EXPECT_EQ(joined(plan.errors),
              "selected package/version is not installed: legacy\n"
              "package does not target this game/image: picky\n"
              "vals/f: invalid value for n\n");
    EXPECT_TRUE(plan.packages.empty());
}

// ---- Encodings --------------------------------------------------------------------

TEST(ModPlan, ValueEncodings) {
    // The addend is added to the parsed value before the range check: 3 with -5 gives -2, which u8
    // refuses, while 3 with -3 gives 0 and encodes as 00. 305432421 is 0x12348765, so its halves
    // 0x1234 and 0x8765 become 34 12 and 65 87. The two cases at the int64 limits need a sum that
    // int64 cannot hold, and must be refused instead of wrapping. 07 is refused for its leading
    // zero, although 7 would fit.
    struct Case {
        const char* value;
        int64_t addend;
        ModValueEncoding encoding;
        const char* bytes;  // nullptr: refused
    } cases[] = {
        {"255", 0, ModValueEncoding::u8, "ff"},
        {"256", 0, ModValueEncoding::u8, nullptr},
        {"3", -5, ModValueEncoding::u8, nullptr},
        {"3", -3, ModValueEncoding::u8, "00"},
        {"4660", 0, ModValueEncoding::u16le, "3412"},
        {"305419896", 0, ModValueEncoding::u32le, "78563412"},
        {"4294967296", 0, ModValueEncoding::u32le, nullptr},
        // Upper half then lower half, each low byte first; no carry
        // adjustment for a lower half with its top bit set.
        {"305432421", 0, ModValueEncoding::mips_lui_ori_u32, "34126587"},
        {"9223372036854775807", 1, ModValueEncoding::u32le, nullptr},
        {"-9223372036854775808", -1, ModValueEncoding::u32le, nullptr},
        {"07", 0, ModValueEncoding::u8, nullptr},
        {"x", 0, ModValueEncoding::u8, nullptr},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out;
        const bool ok = modplan::encode_value(c.value, c.addend, c.encoding, out);
        EXPECT_EQ(ok, c.bytes != nullptr) << c.value;
        // Both conditions are needed: if a value that should be refused were accepted, c.bytes
        // would be null and could not be compared with a string.
        if (ok && c.bytes) {
            EXPECT_EQ(hex_bytes(out), c.bytes) << c.value;
        }
    }
}

TEST(ModPlan, OptionEncodedAndSparseWrites) {
    PlanStore s;
    // No value is set anywhere in this test, so the defaults apply: n is 5, z is 0 and k is 5. z
    // is there to produce bytes equal to an all-zero guard.
    const std::string opts = int_option("f", "n", 0, 300, 5) + int_option("f", "z", 0, 10, 0) + int_option("f", "k", 0, 255, 5);
    // In the first patch n becomes 05 00 and replaces the two middle bytes of aa0000bb, giving
    // aa0500bb. The patch at 0x300 would also have changed its guard to 0500; only
    // omit_when_default keeps it out.
    s.add("enc", "1.0.0",
          feature_package(
              "enc", "1.0.0",
              kOn + opts +
                  // Encoded value written over a copy of the guard at offset 1.
                  patch_entry("f", "main_exe", 0x100, "aa0000bb", "", "replace_from = {option = \"n\", encoding = \"u16le\", offset = 1}\n") +
                  // Equal to its guard: no write.
                  patch_entry("f", "main_exe", 0x200, "0000", "", "replace_from = {option = \"z\", encoding = \"u16le\"}\n") +
                  // Default with omit_when_default: no write either.
                  patch_entry("f", "main_exe", 0x300, "0000", "",
                              "replace_from = {option = \"n\", encoding = \"u16le\", omit_when_default = true}\n") +
                  // Sparse: the dynamic field already equals the guard and is dropped.
                  patch_entry("f", "main_exe", 0x400, "0000000000", "",
                              "fields = [{offset = 3, option = \"z\", encoding = \"u8\"}, {offset = 0, replace = \"01\"}]\n") +
                  // Sparse with nothing left to write: no write, no error.
                  patch_entry("f", "main_exe", 0x500, "00", "", "fields = [{offset = 0, option = \"z\", encoding = \"u8\"}]\n") +
                  patch_entry("f", "disc_user", 0x10, "00", "", "replace_from = {option = \"k\", encoding = \"u8\"}\n")));
    s.scan(1);
    ModResolution plan = s.resolve();
    ASSERT_TRUE(plan.ok) << joined(plan.errors);
    // Three of the six patches remain, in manifest order: 0x100, 0x400 and the disc_user one.
    // Those at 0x200, 0x300 and 0x500 have nothing to write.
    ASSERT_EQ(plan.writes.size(), 3u);
    EXPECT_EQ(hex_bytes(plan.writes[0].replace), "aa0500bb");
    EXPECT_EQ(plan.writes[1].address, 0x400u);
    ASSERT_EQ(plan.writes[1].fields.size(), 1u);
    // The surviving field is the one listed second in the manifest; the field at offset 3 was
    // dropped because z encodes to the guard's own 00.
    EXPECT_EQ(plan.writes[1].fields[0].offset, 0u);
    EXPECT_EQ(plan.writes[2].target, ModPatchTarget::disc_user);
    EXPECT_EQ(hex_bytes(plan.writes[2].replace), "05");

}

// ---- Collisions ---------------------------------------------------------------

namespace {

// Packages without dependencies are ordered by id, so a claims its bytes first. The messages
// therefore name b as the one that collides and a as the owner.
struct CollisionCase {
    const char* name;
    std::string a, b;  // bodies of packages a and b (feature f on in both)
    std::vector<std::string> errors;
    // Sizes of the plan's lists after equal entries are merged. They are checked only when the
    // plan succeeds, so failing cases carry zeros.
    size_t writes, overlays, plugins;
};

// The hash is chosen by file name: same.bin stands for ABCD, and every other name for ABXD. The
// contents written by the test must keep to that pairing. The two differ only in their third byte,
// which fixes the address in the collision messages.
std::string overlay_entry(const std::string& feature, const std::string& file, uint64_t offset) {
    return "\n[[overlay]]\nfeature = \"" + feature + "\"\ntarget = \"disc_user\"\noffset = " + std::to_string(offset) +
           "\nfile = \"" + file + "\"\nsha256 = \"" + sha_of(file == "same.bin" ? "ABCD" : "ABXD") + "\"\n";
}

}  // namespace

TEST(ModPlan, CollisionsBetweenPackages) {
    const std::string on2 = kOn + feature("g", "default_enabled = true\n");
    // Six zero bytes. Both sparse patches guard this whole range but write at offsets 0 and 4, so
    // sharing guarded bytes is no collision as long as the guards agree.
    const std::string sparse_guard = "000000000000";
    // Messages name the first byte that disagrees: 1111 and 1122 match at 0x80 and differ at 0x81,
    // and ABXD laid over ABCD at 0x10 differs at 0x12. In "different guards" both sides write 11
    // at 0x81, so the differing guards alone fail the plan. Equal writes or overlays merge even
    // across packages, but a plugin merges only within one feature; a second feature naming it
    // collides, even in the same package.
    const CollisionCase cases[] = {
        {"same plain write twice", patch_entry("f", "main_exe", 0x80, "0000", "1111"),
         patch_entry("f", "main_exe", 0x80, "0000", "1111"), {}, 1, 0, 0},
        {"different bytes at one address", patch_entry("f", "main_exe", 0x80, "0000", "1111"),
         patch_entry("f", "main_exe", 0x80, "0000", "1122"), {"b/f collides at main_exe:0x81-0x82 with a/f"}, 0, 0, 0},
        {"different guards", patch_entry("f", "main_exe", 0x80, "0000", "1111"),
         patch_entry("f", "main_exe", 0x81, "01", "11"), {"b/f has an incompatible guard at main_exe:0x81-0x82 with a/f"}, 0,
         0, 0},
        {"sparse writes side by side",
         patch_entry("f", "disc_raw", 0x40, sparse_guard, "", "fields = [{offset = 0, replace = \"aa\"}]\n"),
         patch_entry("f", "disc_raw", 0x40, sparse_guard, "", "fields = [{offset = 4, replace = \"bb\"}]\n"), {}, 2, 0, 0},
        {"overlay that agrees with a write",
         patch_entry("f", "disc_user", 0x10, "00000000", "41424344"), overlay_entry("f", "same.bin", 0x10), {}, 1, 1, 0},
        {"overlay that differs from a write",
         patch_entry("f", "disc_user", 0x10, "00000000", "41424344"), overlay_entry("f", "other.bin", 0x10),
         {"b/f collides at disc_user:0x12-0x13 with a/f"}, 0, 0, 0},
        {"identical overlays", overlay_entry("f", "same.bin", 0x800), overlay_entry("f", "same.bin", 0x800), {}, 0, 1, 0},
        {"overlapping overlays that differ", overlay_entry("f", "same.bin", 0x800), overlay_entry("f", "other.bin", 0x800),
         {"b/f collides at disc_user:0x802-0x803 with a/f"}, 0, 0, 0},
        {"plugin named twice by one feature", plugin_entry("f", "test.other") + plugin_entry("f", "test.other"), "", {},
         0, 0, 1},
        {"plugin named by two features", on2 + plugin_entry("f", "test.other") + plugin_entry("g", "test.other"), "",
         {"a/g collides at plugin:test.other with a/f"}, 0, 0, 0},
        {"plugin named by two packages", plugin_entry("f", "test.other"), plugin_entry("f", "test.other"),
         {"b/f collides at plugin:test.other with a/f"}, 0, 0, 0},
    };
    for (const CollisionCase& c : cases) {
        PlanStore s;
        const std::string target = "\n[[target]]\ngame_id = \"*\"\ndisc_sha256 = \"" + kDisc + "\"\n";
        const std::vector<std::pair<std::string, std::string>> files = {{"same.bin", "ABCD"}, {"other.bin", "ABXD"}};
        // A body that already declares its features, such as one starting with on2, is used as it
        // is; putting kOn in front would declare f a second time.
        const std::string a_body = c.a.find("[[feature]]") == std::string::npos ? kOn + c.a : c.a;
        s.add("a", "1.0.0", header(5, "a") + target + a_body, files);
        size_t n = 1;
        // An empty b means that the case has only package a, and the count given to scan has to
        // follow.
        if (!c.b.empty()) {
            s.add("b", "1.0.0", header(5, "b") + target + kOn + c.b, files);
            ++n;
        }
        s.scan(n);
        const ModResolution plan = s.resolve(kDisc);
        EXPECT_EQ(joined(plan.errors), joined(c.errors)) << c.name;
        EXPECT_EQ(plan.diagnostics.size(), c.errors.size()) << c.name;
        // A failed plan has its entry lists emptied, so there is nothing to count.
        if (!plan.ok) continue;
        EXPECT_EQ(plan.writes.size(), c.writes) << c.name;
        EXPECT_EQ(plan.overlays.size(), c.overlays) << c.name;
        EXPECT_EQ(plan.plugins.size(), c.plugins) << c.name;
        // This covers two equal writes merged into one, where a must remain the owner, and also
        // the case where a's single write agrees with b's overlay.
        if (c.writes == 1) {
            EXPECT_EQ(plan.writes[0].package, "a") << c.name << ": the first owner is kept";
        }
    }
}

TEST(ModPlan, FailedPlanKeepsDiagnosticsOnly) {
    PlanStore s;
    // The patch at 0x90 collides with nothing. It is there to show that a failed plan drops its
    // valid writes too.
    s.add("a", "1.0.0", feature_package("a", "1.0.0", kOn + patch_entry("f", "main_exe", 0x80, "00", "01") +
                                                          patch_entry("f", "main_exe", 0x90, "00", "01")));
    s.add("b", "1.0.0", feature_package("b", "1.0.0", kOn + patch_entry("f", "main_exe", 0x80, "00", "02")));
    s.scan(2);
    const ModResolution plan = s.resolve();
    ASSERT_FALSE(plan.ok);
    ASSERT_EQ(plan.diagnostics.size(), 1u);
    // package and feature name the later entry, and the other_ pair names the one that already
    // held the byte, in the same order as in the message text.
    const ModResolution::Diagnostic& d = plan.diagnostics[0];
    EXPECT_EQ(d.resource, "main_exe:0x80-0x81");
    EXPECT_EQ(d.package + "/" + d.feature + " " + d.other_package + "/" + d.other_feature, "b/f a/f");
    EXPECT_TRUE(plan.writes.empty());
    EXPECT_TRUE(plan.packages.empty());
    EXPECT_TRUE(plan.fingerprint.empty());
}

TEST(ModPlan, DerivedDiscProvidersAndOverlayPredicates) {
    PlanStore s;
    const std::string legacy_disc = "\n[[derived_disc]]\npatch = \"p.vcdiff\"\npatch_sha256 = \"" + std::string(64, 'a') +
                                    "\"\noutput_size = 10\noutput_sha256 = \"" + std::string(64, 'b') + "\"\n";
    s.add("one", "1.0.0", header(1, "one") + kTarget + legacy_disc, {{"p.vcdiff", "x"}});
    // Declares exactly the same derived disc as "one". Unlike identical overlays, identical
    // providers are not merged: having both active fails the plan below.
    s.add("two", "1.0.0", header(1, "two") + kTarget + legacy_disc, {{"p.vcdiff", "x"}});
    const std::string target = "\n[[target]]\ngame_id = \"*\"\ndisc_sha256 = \"" + kDisc + "\"\n";
    // Applies while "two"'s legacy feature is off.
    s.add("ov", "1.0.0",
          header(5, "ov") + target + kOn + overlay_entry("f", "same.bin", 0) +
              "when_feature = {package = \"two\", feature = \"legacy\", enabled = false}\n",
          {{"same.bin", "ABCD"}});
    s.scan(3);
    std::string error;
    ASSERT_TRUE(s.store.set_enabled("one", true, &error)) << error;
    ModResolution plan = s.resolve(kDisc);
    ASSERT_TRUE(plan.ok) << joined(plan.errors);
    EXPECT_EQ(plan.derived_discs.size(), 1u);
    EXPECT_EQ(plan.overlays.size(), 1u);  // "two" takes no part: its feature counts as off

    ASSERT_TRUE(s.store.set_enabled("two", true, &error)) << error;
    plan = s.resolve(kDisc);
    // The error names the packages in id order, although "one" was also the first to be enabled.
    EXPECT_EQ(joined(plan.errors), "more than one derived-disc provider is active: one, two\n");
    ASSERT_TRUE(s.store.set_enabled("one", false, &error)) << error;
    plan = s.resolve(kDisc);
    ASSERT_TRUE(plan.ok) << joined(plan.errors);
    // With "one" off, "two" is the only provider and the plan succeeds again. Its legacy feature
    // now counts as on, so the overlay's enabled = false condition no longer holds and the overlay
    // is left out without an error.
    EXPECT_TRUE(plan.overlays.empty());
}

TEST(ModPlan, BuiltinResolversJoinTheChecks) {
    PlanStore s;
    // The manifest names the resolver with the prefix builtin:, while registration below uses the
    // bare name.
    s.add("b", "1.0.0", feature_package("b", "1.0.0", kOn, "resolver = \"builtin:test.writes\"\n"));
    s.add("c", "1.0.0", feature_package("c", "1.0.0", kOn + patch_entry("f", "main_exe", 0x80, "00", "02")));
    s.scan(2);
    int calls = 0;
    bool succeed = true;
    // The callback captures locals of this test by reference, so it must not stay registered after
    // the test ends.
    ASSERT_TRUE(mod_register_builtin_resolver(
        "test.writes", [&](const ModPackage& p, const ModSelection&, const ModBuiltinResolverContext& ctx,
                           std::vector<ModResolution::Write>& writes, std::vector<std::string>&) {
            ++calls;
            // The context lists every package taking part, including c, which has no resolver of
            // its own.
            EXPECT_EQ(ctx.active_packages->size(), 2u);
            // The target is left at its default, which the expected message shows to be main_exe.
            // The guard 00 equals the one in c, so the replacement bytes 01 and 02 are the only
            // disagreement.
            ModResolution::Write w;
            w.address = 0x80;
            w.expected = {0x00};
            w.replace = {0x01};
            w.package = p.id;
            w.feature = "f";
            writes.push_back(w);
            // Package and feature are empty here, which is why the expected message starts with a
            // bare slash.
            writes.push_back(ModResolution::Write{});  // breaks the write rules
            return succeed;
        }));
    // A name can be taken only once. The first callback stays in place, as the call count after
    // resolve() confirms.
    EXPECT_FALSE(mod_register_builtin_resolver("test.writes", [](auto&&...) { return true; }));
    ModResolution plan = s.resolve();
    EXPECT_EQ(calls, 1);
    // The invalid write is reported without hiding the valid one, which still takes part in the
    // collision check. b comes before c by id, so the resolver's write owns the byte.
    EXPECT_EQ(joined(plan.errors),
              "/: resolver emitted invalid write\n"
              "c/f collides at main_exe:0x80-0x81 with b/f\n");
    succeed = false;
    PlanStore lone;
    lone.add("b", "1.0.0", feature_package("b", "1.0.0", kOn, "resolver = \"builtin:test.fails\"\n"));
    lone.scan(1);
    ASSERT_TRUE(mod_register_builtin_resolver("test.fails", [](auto&&...) { return false; }));
    // A resolver that returns false without adding an error of its own still fails the plan, with
    // a general message that names the package.
    EXPECT_EQ(joined(lone.resolve().errors), "b: built-in resolver failed\n");
    // The registry is shared beyond a single store: both stores here resolve through it. Clearing
    // it keeps these callbacks from reaching later tests.
    mod_clear_builtin_resolvers_for_tests();
}
