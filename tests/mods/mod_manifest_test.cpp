// manifest.toml reader: snippets of every section, at the format versions
// that gate them, mapped to their exact messages; and what a valid manifest
// fills in.
#include "mod_fixture.h"
#include "../support/hostile_toml.h"
#include "mods/mod_packages_rules_cpp.h"

using namespace QuorvaneV4;
using namespace modtest;

namespace {

// One row of a table test. The message is compared whole, so a change of wording in the reader
// shows up here. The files are the payloads placed beside the manifest, and their default lets
// most rows leave them out.
struct Case {
    const char* name;
    std::string text;
    std::string expected;  // "" when the manifest is valid
    std::vector<std::pair<std::string, std::string>> files = {};
};

// A manifest without any feature table, which the reader turns into a package with a single
// feature called legacy. Keys of the top level go into top, because after the first table header
// TOML would count them as part of that table; whole tables go into body.
std::string legacy(int fv, const std::string& body = "", const std::string& top = "") {
    return header(fv, "demo.pkg", "1.0.0", top) + kTarget + body;
}
// The same layout with an explicit feature f. Tables in the body must name a declared feature, so
// rows that test something else use f.
std::string featured(int fv, const std::string& body = "", const std::string& top = "") {
    return header(fv, "demo.pkg", "1.0.0", top) + kTarget + feature("f") + body;
}
const std::string kDiscHash(64, 'a');
// Gives its one target an exact disc hash, which feature overlays require. With the target used by
// featured() they would be refused before the check a row is after.
std::string featured_disc(int fv, const std::string& body) {
    return header(fv) + "\n[[target]]\ngame_id = \"*\"\ndisc_sha256 = \"" + kDiscHash + "\"\n" + feature("f") + body;
}
std::string patch(const std::string& keys) { return "\n[[patch]]\n" + keys; }
// Fills in the parts of a main_exe patch that most rows do not care about: address 4096, which is
// a multiple of four as the typed MIPS encodings need, and a guard of four zero bytes. The caller
// adds the replacement form and must not repeat the three keys, since TOML forbids duplicates.
std::string main_patch(const std::string& more, const std::string& expected = "00000000") {
    return patch("target = \"main_exe\"\naddress = 4096\nexpected = \"" + expected + "\"\n" + more);
}

// One probe reads all the rows, so a row must come out the same whatever was read before it.
// EXPECT lets the table run to its end, and the manifest text is printed with each failure.
void run_cases(const std::vector<Case>& cases) {
    ManifestProbe probe;
    for (const Case& c : cases) EXPECT_EQ(probe.read(c.text, c.files), c.expected) << c.name << "\n" << c.text;
}

// lui t0, 0x1234 ; ori t0, t0, 0x5678 (little-endian bytes)
const std::string kLuiOri = "3412083c78560835";
// lui t0 ; ori t1, t0
const std::string kLuiOriUnlinked = "3412083c78560935";

}  // namespace

TEST(ModManifest, HeaderAndDescriptiveSections) {
    // Each character is allowed in an id, so length is the one thing wrong with this one.
    const std::string v97(97, 'a');
    // Format versions 1 to 5 are accepted. 4294967297 is 2^32 + 1 and would become 1 if cut to 32
    // bits, so the range must be checked on the full number. An empty target array is refused like
    // a missing one, but features differ: without the key the package is legacy, while an empty
    // array is an error. Each row breaks one rule and keeps the rest valid, so its message can
    // come from that rule alone.
    run_cases({
        {"minimal legacy", legacy(1), ""},
        {"format 0", legacy(0), "unsupported format_version"},
        {"format 6", legacy(6), "unsupported format_version"},
        {"format 2^32+1", "format_version = 4294967297\nid = \"a\"\nversion = \"1.0.0\"\nname = \"n\"\n" + kTarget,
         "unsupported format_version"},
        {"id too long", header(1, v97) + kTarget, "invalid package id"},
        {"id upper case", header(1, "Abc") + kTarget, "invalid package id"},
        {"id leading dot", header(1, ".abc") + kTarget, "invalid package id"},
        {"id trailing dot", header(1, "abc.") + kTarget, "invalid package id"},
        {"id a.b-c_9", header(1, "a.b-c_9") + kTarget, ""},
        {"version 1.2", header(1, "a", "1.2") + kTarget, "invalid semantic version"},
        {"version 1.2.3-beta.1", header(1, "a", "1.2.3-beta.1") + kTarget, ""},
        {"version escapes", header(1, "a", "1.0.0-x/../../y") + kTarget, "invalid semantic version"},
        {"version with plus", header(1, "a", "1.0.0-rc+b") + kTarget, "invalid semantic version"},
        {"empty name", "format_version = 1\nid = \"a\"\nversion = \"1.0.0\"\nname = \"\"\n" + kTarget,
         "package name is empty"},
        {"ftp source", legacy(1, "", "source_url = \"ftp://x\"\n"), "source URL must use http or https"},
        {"resolver builtin:", legacy(1, "", "resolver = \"builtin:\"\n"), ""},
        {"resolver Builtin", legacy(1, "", "resolver = \"Builtin:x\"\n"), "resolver must be declarative or builtin:<id>"},
        {"save compatibility", legacy(1, "", "save_compatibility = \"mine\"\n"),
         "save_compatibility must be shared or isolated"},
        {"duplicate link", legacy(1, "\n[[author_link]]\nname = \"a\"\nurl = \"https://x\"\n[[author_link]]\nname = \"a\"\nurl = \"https://y\"\n"),
         "empty or duplicate author link name"},
        {"empty link name", legacy(1, "\n[[author_link]]\nname = \"\"\nurl = \"https://x\"\n"),
         "empty or duplicate author link name"},
        {"link url", legacy(1, "\n[[author_link]]\nname = \"a\"\nurl = \"mailto:x\"\n"),
         "author link URL must use http or https"},
        {"no target", header(1), "package has no [[target]] entries"},
        {"empty target array", header(1, "demo.pkg", "1.0.0", "target = []\n"), "package has no [[target]] entries"},
        {"empty game id", header(1) + "\n[[target]]\ngame_id = \"\"\n", "target game_id is empty"},
        {"dependency id", legacy(1, "\n[[dependency]]\nid = \"Bad\"\n"), "invalid dependency id"},
        {"conflict id", legacy(1, "", "conflicts = [\"ok\", \"Bad\"]\n"), "invalid conflict id"},
        {"empty feature array", header(1, "demo.pkg", "1.0.0", "feature = []\n") + kTarget,
         "package has no [[feature]] entries"},
        {"duplicate feature", featured(1, feature("f")), "invalid or duplicate feature id"},
        {"feature name empty", header(1) + kTarget + "\n[[feature]]\nid = \"f\"\nname = \"\"\n", "feature name is empty"},
    });
}

TEST(ModManifest, Options) {
    // The default x is not among the declared choices, which hold a alone. The nested choice table
    // belongs to the option written just before it, so the two must stay in this order.
    const std::string choice =
        "\n[[option]]\nfeature = \"f\"\nid = \"c\"\nlabel = \"C\"\ntype = \"choice\"\ndefault = \"x\"\n"
        "[[option.choice]]\nvalue = \"a\"\nlabel = \"A\"\n";
    // The numbers given to int_option are minimum, maximum, default and step. With 0, 10, 10 and 3
    // the selectable values are 0, 3, 6 and 9, so a default of 10 is refused. Option ids need to
    // be unique within one feature, not across the package. disabled_by is appended straight after
    // an option's keys and so belongs to that option; it may name a boolean of the same feature,
    // other than the option itself.
    run_cases({
        {"unknown feature", featured(1, int_option("g", "n", 0, 10, 0)), "option references unknown feature"},
        {"duplicate in feature", featured(1, int_option("f", "n", 0, 10, 0) + int_option("f", "n", 0, 10, 0)),
         "invalid or duplicate option id"},
        {"same id in two features", featured(1, feature("g") + int_option("f", "n", 0, 10, 0) + int_option("g", "n", 0, 10, 0)), ""},
        {"bad option id", featured(1, int_option("f", "N", 0, 10, 0)), "invalid or duplicate option id"},
        {"default off step", featured(1, int_option("f", "n", 0, 10, 10, 3)), "invalid integer bounds/default"},
        {"min above max", featured(1, int_option("f", "n", 5, 4, 5)), "invalid integer bounds/default"},
        {"step zero", featured(1, int_option("f", "n", 0, 4, 0, 0)), "invalid integer bounds/default"},
        {"boolean yes", featured(1, "\n[[option]]\nfeature = \"f\"\nid = \"b\"\nlabel = \"B\"\ntype = \"boolean\"\ndefault = \"yes\"\n"),
         "boolean default must be true or false"},
        {"choice undeclared", featured(1, choice), "choice default is not declared"},
        {"unknown type", featured(1, "\n[[option]]\nfeature = \"f\"\nid = \"b\"\nlabel = \"B\"\ntype = \"float\"\n"),
         "unknown option type"},
        {"disabled_by self", featured(1, bool_option("f", "b") + "disabled_by = \"b\"\n"), "option disabled_by references itself"},
        {"disabled_by integer", featured(1, int_option("f", "n", 0, 1, 0) + bool_option("f", "b") + "disabled_by = \"n\"\n"),
         "option disabled_by must name a boolean option in the same feature"},
        {"disabled_by other feature", featured(1, feature("g") + bool_option("g", "c") + bool_option("f", "b") + "disabled_by = \"c\"\n"),
         "option disabled_by must name a boolean option in the same feature"},
    });
}

TEST(ModManifest, OptionValuesAreStoredAsText) {
    ManifestProbe probe;
    // Steps count from the minimum and not from zero: -7 is allowed because -7 - (-10) = 3 is one
    // step of 3, although -7 itself is no multiple of 3. Option c would be refused if its quoted
    // step of 2 were honoured, since 3 is an odd distance from 0.
    const std::string text = featured(
        1, int_option("f", "a", 0, 10, 9, 3) + int_option("f", "b", -10, 10, -7, 3) +
               "\n[[option]]\nfeature = \"f\"\nid = \"c\"\nlabel = \"C\"\ntype = \"integer\"\nmin = 0\nmax = 3\n"
               "step = \"2\"\ndefault = 3\n" +
               "\n[[option]]\nfeature = \"f\"\nid = \"d\"\nlabel = \"D\"\ntype = \"boolean\"\ndefault = true\n");
    // The options below are looked at by index, so an unsuccessful read or a different count has
    // to end the test first.
    ASSERT_EQ(probe.read(text), "");
    const auto& o = probe.package.options;
    ASSERT_EQ(o.size(), 4u);
    // Integer defaults are kept as decimal text, the sign included, in the same field that holds
    // boolean defaults.
    EXPECT_EQ(o[0].default_value, "9");
    EXPECT_EQ(o[1].default_value, "-7");
    EXPECT_EQ(o[2].step, 1);  // a step of another TOML type counts as absent
    EXPECT_EQ(o[3].default_value, "false");  // a TOML boolean default counts as absent
}

TEST(ModManifest, ResourcesAndConstraints) {
    const std::string res = "\n[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\n";
    // The defaults are a = 5 and b = 3. One pair thus serves both outcomes: the list a, b breaks a
    // nondecreasing order, and b, a keeps it.
    const std::string two = int_option("f", "a", 0, 10, 5) + int_option("f", "b", 0, 10, 3);
    // Stops inside the constraint table so that each row can add its own options list.
    const std::string ordered = "\n[[constraint]]\nfeature = \"f\"\nkind = \"ordered_integer\"\ndirection = \"nondecreasing\"\n";
    // The constraint comes last, so keys appended by a row, such as requires_option, become part
    // of it. Feature g and its boolean mode give those keys something real to refer to.
    const std::string req_block = feature("g") + bool_option("g", "mode") +
                                 "\n[[constraint]]\nfeature = \"f\"\nkind = \"requires_feature\"\nrequires_feature = \"g\"\n";
    // The gates differ by section: constraints need format 3, requires_feature needs 4 and
    // resources need 5. The gated rows are otherwise valid, so the version is the sole reason for
    // their refusal. A resource format of folder is accepted although the message speaks of file
    // or directory. A required option and its value must come together, and the value must be one
    // the option can take: yes is no value of a boolean. The message about broken defaults names
    // options by label, not by id.
    run_cases({
        {"resource in 4", featured(4, res), "resources require format_version 5"},
        {"resource folder", featured(5, res + "format = \"folder\"\n"), ""},
        {"resource format", featured(5, res + "format = \"url\"\n"), "resource format must be file or directory"},
        {"resource label", featured(5, "\n[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"\"\n"), "resource label is empty"},
        {"resource twice", featured(5, res + res), "invalid or duplicate resource id"},
        {"resource feature", featured(5, "\n[[resource]]\nfeature = \"g\"\nid = \"r\"\nlabel = \"R\"\n"),
         "resource references unknown feature"},
        {"constraint in 2", featured(2, two + ordered + "options = [\"a\", \"b\"]\n"), "constraints require format_version 3"},
        {"constraint feature", featured(3, "\n[[constraint]]\nfeature = \"g\"\nkind = \"ordered_integer\"\n"),
         "constraint references unknown feature"},
        {"direction", featured(3, two + "\n[[constraint]]\nfeature = \"f\"\nkind = \"ordered_integer\"\ndirection = \"up\"\noptions = [\"a\", \"b\"]\n"),
         "ordered_integer direction must be nondecreasing or nonincreasing"},
        {"one option", featured(3, two + ordered + "options = [\"a\"]\n"), "ordered_integer requires at least two options"},
        {"boolean in list", featured(3, two + bool_option("f", "c") + ordered + "options = [\"a\", \"c\"]\n"),
         "ordered_integer must reference same-feature integer options"},
        {"repeat in list", featured(3, two + ordered + "options = [\"b\", \"b\"]\n"), "ordered_integer contains a duplicate option"},
        {"defaults break it", featured(3, two + ordered + "options = [\"a\", \"b\"]\n"),
         "constraint defaults are invalid: Label a must be less than or equal to Label b"},
        {"defaults hold", featured(3, two + ordered + "options = [\"b\", \"a\"]\n"), ""},
        {"requires in 3", featured(3, req_block), "requires_feature constraints require format_version 4"},
        {"requires ok", featured(4, req_block), ""},
        {"requires unknown", featured(4, "\n[[constraint]]\nfeature = \"f\"\nkind = \"requires_feature\"\nrequires_feature = \"x\"\n"),
         "requires_feature references unknown feature"},
        {"requires half", featured(4, req_block + "requires_option = \"mode\"\n"),
         "requires_feature option constraint requires both requires_option and requires_value"},
        {"requires option", featured(4, req_block + "requires_option = \"speed\"\nrequires_value = \"true\"\n"),
         "requires_feature references unknown option"},
        {"requires value", featured(4, req_block + "requires_option = \"mode\"\nrequires_value = \"yes\"\n"),
         "requires_feature references invalid option value"},
        {"unknown kind", featured(4, "\n[[constraint]]\nfeature = \"f\"\nkind = \"excludes\"\n"), "unknown constraint kind"},
    });
}

// The rows run from where a patch may lie, through the guard and the choice of replacement form,
// to values taken from an option. For those values the whole range of the option is checked when
// the manifest is read, so no setting chosen later can overflow the bytes.
TEST(ModManifest, Patches) {
    // The range fills an unsigned byte exactly, so any addend above zero has to fail.
    const std::string n8 = int_option("", "n", 0, 255, 0);
    // The limits are met from both sides. Address 4294967292 is 2^32 - 4: four bytes just fit,
    // five do not. A user sector has 2048 bytes, so two bytes at 2046 end on its edge and three
    // cross it, while a raw sector of 2352 bytes has room. Offset 8796093022208 divided by 2048 is
    // sector 2^32, too large for a 32-bit index. In the four-byte guard a u8 at offset 3 fits, but
    // a u32le at offset 1 needs five bytes. An addend of 1 turns 255 into 256, which is refused,
    // and 254 into 255, which fits.
    run_cases({
        {"literal", legacy(1, main_patch("replace = \"01020304\"\n")), ""},
        {"top of guest space", legacy(1, patch("target = \"main_exe\"\naddress = 4294967292\nexpected = \"00000000\"\nreplace = \"01010101\"\n")), ""},
        {"past guest space", legacy(1, patch("target = \"main_exe\"\naddress = 4294967292\nexpected = \"0000000000\"\nreplace = \"0101010101\"\n")),
         "main_exe patch exceeds 32-bit guest address space"},
        {"user sector end", legacy(1, patch("target = \"disc_user\"\noffset = 2046\nexpected = \"0000\"\nreplace = \"0101\"\n")), ""},
        {"user sector cross", legacy(1, patch("target = \"disc_user\"\noffset = 2046\nexpected = \"000000\"\nreplace = \"010101\"\n")),
         "disc patch may not cross a sector boundary"},
        {"raw sector", legacy(1, patch("target = \"disc_raw\"\noffset = 2046\nexpected = \"000000\"\nreplace = \"010101\"\n")), ""},
        {"lba range", legacy(1, patch("target = \"disc_user\"\noffset = 8796093022208\nexpected = \"00\"\nreplace = \"01\"\n")),
         "disc patch LBA exceeds runtime index range"},
        {"negative address", legacy(1, patch("target = \"main_exe\"\naddress = -4\nexpected = \"00\"\nreplace = \"01\"\n")),
         "patch address is negative"},
        {"negative offset", legacy(1, patch("target = \"disc\"\noffset = -4\nexpected = \"00\"\nreplace = \"01\"\n")),
         "patch offset is negative"},
        {"unknown target", legacy(1, patch("target = \"ram\"\nexpected = \"00\"\nreplace = \"01\"\n")),
         "patch target must be main_exe, disc_raw, or disc_user"},
        {"unknown feature", featured(1, patch("feature = \"g\"\ntarget = \"main_exe\"\naddress = 0\nexpected = \"00\"\nreplace = \"01\"\n")),
         "patch references unknown feature"},
        {"empty expected", legacy(1, main_patch("replace = \"\"\n", "")), "patch expected must be non-empty hex"},
        {"bad expected", legacy(1, main_patch("replace = \"01\"\n", "zz")), "patch expected must be non-empty hex"},
        {"no form", legacy(1, main_patch("")), "patch requires exactly one of replace, replace_from, or fields"},
        {"two forms", legacy(4, main_patch("replace = \"01020304\"\nfields = [{ offset = 0, replace = \"01\" }]\n")),
         "patch requires exactly one of replace, replace_from, or fields"},
        {"replace length", legacy(1, main_patch("replace = \"0102\"\n")), "patch expected/replace must be equal-length non-empty hex"},
        {"replace_from in 1", legacy(1, n8 + main_patch("replace_from = { option = \"n\", encoding = \"u8\" }\n")),
         "replace_from requires format_version 2"},
        {"replace_from u8", legacy(2, n8 + main_patch("replace_from = { option = \"n\", encoding = \"u8\", offset = 3 }\n")), ""},
        {"replace_from key", legacy(2, n8 + main_patch("replace_from = { option = \"n\", encoding = \"u8\", omit = true }\n")),
         "replace_from has unknown field: omit"},
        {"replace_from negative", legacy(2, n8 + main_patch("replace_from = { option = \"n\", encoding = \"u8\", offset = -1 }\n")),
         "replace_from offset must not be negative"},
        {"replace_from encoding", legacy(2, n8 + main_patch("replace_from = { option = \"n\", encoding = \"u64\" }\n")),
         "replace_from encoding is unsupported"},
        {"omit in 2", legacy(2, n8 + main_patch("replace_from = { option = \"n\", encoding = \"u8\", omit_when_default = true }\n")),
         "typed MIPS encodings and omit_when_default require format_version 3"},
        {"replace_from boolean", legacy(2, bool_option("", "n") + main_patch("replace_from = { option = \"n\", encoding = \"u8\" }\n")),
         "replace_from must reference a same-feature integer option"},
        {"replace_from width", legacy(2, n8 + main_patch("replace_from = { option = \"n\", encoding = \"u32le\", offset = 1 }\n")),
         "replace_from value exceeds expected byte range"},
        {"u8 addend 1 over 255", legacy(2, n8 + main_patch("replace_from = { option = \"n\", encoding = \"u8\", addend = 1 }\n")),
         "replace_from option range/addend does not fit encoding"},
        {"u8 addend 1 over 254", legacy(2, int_option("", "n", 0, 254, 0) + main_patch("replace_from = { option = \"n\", encoding = \"u8\", addend = 1 }\n")), ""},
        {"negative range", legacy(2, int_option("", "n", -1, 10, 0) + main_patch("replace_from = { option = \"n\", encoding = \"u8\" }\n")),
         "replace_from option range/addend does not fit encoding"},
    });
}

TEST(ModManifest, TypedMipsEncodings) {
    // Every value fits in 16 bits, so the range is well inside what the 32-bit encoding can hold,
    // and the refusals below come from the instruction pair or the format version.
    const std::string n = int_option("", "n", 0, 65535, 0);
    // Offset and addend are left out because this encoding accepts neither a shifted start nor an
    // adjusted value; the address and guard are what the rows vary.
    const std::string typed = "replace_from = { option = \"n\", encoding = \"mips_lui_ori_u32\" }\n";
    // The value is split over two instructions, LUI for the upper half and ORI for the lower, so
    // the guard must be exactly those eight bytes. In the unlinked pair ORI writes to another
    // register than LUI did. Address 4098 is no multiple of four, a disc target is not code in
    // main_exe, and the long guard has 12 bytes. The last three share one message because they
    // break the same placement rule.
    run_cases({
        {"typed in 2", legacy(2, n + main_patch(typed, kLuiOri)),
         "typed MIPS encodings and omit_when_default require format_version 3"},
        {"typed in 3", legacy(3, n + main_patch(typed, kLuiOri)), ""},
        {"unlinked pair", legacy(3, n + main_patch(typed, kLuiOriUnlinked)),
         "typed MIPS encoding guard is not a linked LUI/ORI register pair"},
        {"misaligned", legacy(3, n + patch("target = \"main_exe\"\naddress = 4098\nexpected = \"" + kLuiOri + "\"\n" + typed)),
         "typed MIPS LUI/ORI encoding requires one aligned complete main_exe instruction pair at offset zero without an addend"},
        {"on disc", legacy(3, n + patch("target = \"disc_raw\"\noffset = 0\nexpected = \"" + kLuiOri + "\"\n" + typed)),
         "typed MIPS LUI/ORI encoding requires one aligned complete main_exe instruction pair at offset zero without an addend"},
        {"long guard", legacy(3, n + main_patch(typed, kLuiOri + "00000000")),
         "typed MIPS LUI/ORI encoding requires one aligned complete main_exe instruction pair at offset zero without an addend"},
    });
}

TEST(ModManifest, SparseFieldsAndIntegerPredicates) {
    // The selectable values are 0, 10, 20 and so on up to 100. The step of 10 matters to the
    // when_integer rows, which compare with a value lying between two steps.
    const std::string n = int_option("", "n", 0, 100, 0, 10);
    // The default guard has eight bytes, so fields can be placed apart, made to overlap, or run
    // past its end.
    auto sparse = [](const std::string& fields, const std::string& expected = "0000000000000000") {
        return main_patch("fields = [" + fields + "]\n", expected);
    };
    // The replacement is a plain literal that is valid by itself, which leaves the condition as
    // the part under test.
    auto when_int = [&](const std::string& table) { return main_patch("replace = \"01020304\"\nwhen_integer = " + table + "\n"); };
    // In the accepted row the literal takes byte 0 and the option bytes 2 and 3. An addend of 200
    // makes the largest value 300, too big for u8; a u16le at offset 7 would end at byte 9 of 8;
    // and a literal on bytes 0 and 1 collides with a field on 1 and 2. A typed pair may have a
    // literal at byte 2, since it changes just the two immediates and leaves the opcode bytes
    // free. Equality with 5 could never hold at a step of 10, but less than 5 can, for 0.
    run_cases({
        {"sparse in 3", legacy(3, sparse("{ offset = 0, replace = \"01\" }")), "sparse patch fields require format_version 4"},
        {"sparse ok", legacy(4, n + sparse("{ offset = 0, replace = \"01\" }, { offset = 2, option = \"n\", encoding = \"u16le\", addend = 5 }")), ""},
        {"sparse empty", legacy(4, sparse("")), "sparse patch fields must not be empty"},
        {"sparse key", legacy(4, sparse("{ offset = 0, replace = \"01\", size = 1 }")), "sparse patch field has unknown field: size"},
        {"sparse negative", legacy(4, sparse("{ offset = -1, replace = \"01\" }")), "sparse patch field offset must not be negative"},
        {"sparse both", legacy(4, n + sparse("{ replace = \"01\", option = \"n\" }")),
         "sparse patch field requires exactly one of literal replace or option encoding"},
        {"sparse neither", legacy(4, sparse("{ offset = 1 }")), "sparse patch field requires exactly one of literal replace or option encoding"},
        {"sparse literal hex", legacy(4, sparse("{ replace = \"\" }")), "sparse patch literal field must be non-empty hex"},
        {"sparse only addend", legacy(4, sparse("{ addend = 1 }")), "sparse dynamic field requires option and encoding"},
        {"sparse encoding", legacy(4, n + sparse("{ option = \"n\", encoding = \"u24\" }")), "sparse dynamic field encoding is unsupported"},
        {"sparse boolean", legacy(4, bool_option("", "n") + sparse("{ option = \"n\", encoding = \"u8\" }")),
         "sparse dynamic field must reference a same-feature integer option"},
        {"sparse range", legacy(4, n + sparse("{ option = \"n\", encoding = \"u8\", addend = 200 }")),
         "sparse dynamic field option range/addend does not fit encoding"},
        {"sparse beyond guard", legacy(4, n + sparse("{ offset = 7, option = \"n\", encoding = \"u16le\" }")),
         "sparse patch field exceeds expected guard"},
        {"sparse overlap", legacy(4, n + sparse("{ offset = 0, replace = \"0102\" }, { offset = 1, option = \"n\", encoding = \"u16le\" }")),
         "sparse patch fields overlap"},
        {"typed field beside literal", legacy(4, n + sparse("{ offset = 0, option = \"n\", encoding = \"mips_lui_ori_u32\" }, { offset = 2, replace = \"aa\" }", kLuiOri)), ""},
        {"typed field unlinked", legacy(4, n + sparse("{ offset = 0, option = \"n\", encoding = \"mips_lui_ori_u32\" }", kLuiOriUnlinked)),
         "sparse typed MIPS field requires an aligned linked main_exe LUI/ORI guard without an addend"},
        {"typed field short", legacy(4, n + sparse("{ offset = 4, option = \"n\", encoding = \"mips_lui_ori_u32\" }", kLuiOri)),
         "sparse typed MIPS field requires an aligned linked main_exe LUI/ORI guard without an addend"},
        {"when_integer in 3", legacy(3, n + when_int("{ option = \"n\", op = \"lt\", value = 5 }")), "when_integer requires format_version 4"},
        {"when_integer key", legacy(4, n + when_int("{ option = \"n\", op = \"lt\", value = 5, x = 1 }")), "when_integer has unknown field: x"},
        {"when_integer op", legacy(4, n + when_int("{ option = \"n\", op = \"EQ\", value = 5 }")), "when_integer op must be eq, ne, lt, le, gt, or ge"},
        {"when_integer boolean", legacy(4, bool_option("", "n") + when_int("{ option = \"n\", op = \"lt\", value = 5 }")),
         "when_integer must reference a same-feature integer option"},
        {"when_integer bounds", legacy(4, n + when_int("{ option = \"n\", op = \"lt\", value = 101 }")), "when_integer value is outside option bounds"},
        {"when_integer eq between steps", legacy(4, n + when_int("{ option = \"n\", op = \"eq\", value = 5 }")),
         "when_integer equality value is not selectable"},
        {"when_integer lt between steps", legacy(4, n + when_int("{ option = \"n\", op = \"lt\", value = 5 }")), ""},
    });
}

TEST(ModManifest, PatchDefaultsOrdersAndConditions) {
    ManifestProbe probe;
    // The patches cover three ways to set an order: left out, given as a quoted string, and given
    // as an integer. The condition table is written with n before m, so a reader that kept the
    // written order would fail the check on the first condition.
    const std::string text = legacy(4, int_option("", "n", 0, 10, 0) + int_option("", "m", 0, 10, 0) +
                                           patch("target = \"disc\"\noffset = 0\nexpected = \"00\"\nreplace = \"01\"\n") +
                                           main_patch("replace = \"01020304\"\norder = \"7\"\nwhen = { n = \"3\", m = \"2\" }\n") +
                                           main_patch("replace = \"01020304\"\norder = 40\n"));
    ASSERT_EQ(probe.read(text), "");
    const auto& p = probe.package.patches;
    ASSERT_EQ(p.size(), 3u);
    // The target disc is accepted as another spelling of disc_raw and is stored as that.
    EXPECT_EQ(p[0].target, ModPatchTarget::disc_raw);
    // Without an order of its own a patch takes its position in the file, here 0 for the first.
    // The second falls back to 1 in the same way, and the third keeps its explicit 40.
    EXPECT_EQ(p[0].order, 0);
    EXPECT_EQ(p[1].order, 1);  // an order of another TOML type counts as absent
    EXPECT_EQ(p[2].order, 40);
    // The first condition is also kept in the single-condition fields, beside the full list.
    // Sorted by key, m comes before n, hence the value 2 and not 3.
    EXPECT_EQ(p[1].when_option, "m");  // first condition in key order
    EXPECT_EQ(p[1].when_value, "2");
    EXPECT_EQ(p[1].conditions.size(), 2u);
    // The patch names no feature, so it is assigned to the one the reader creates for a legacy
    // package.
    EXPECT_EQ(p[0].feature, "legacy");
}

TEST(ModManifest, OverlaysPluginsAndDerivedDiscs) {
    const std::string payload = "overlay bytes";
    // One valid hash serves the whole test. For the overlay it has to match the payload; for the
    // derived disc it is there for its form.
    const std::string sha = QuorvaneV4::modpkg::fingerprint_text(payload);
    // The text ends inside the overlay table, so a when_feature line appended to it belongs to
    // this overlay.
    const std::string ov = "\n[[overlay]]\nfeature = \"f\"\ntarget = \"disc_user\"\noffset = 4096\nfile = \"data/o.bin\"\nsha256 = \"" + sha + "\"\n";
    // The second file's content does not have the hash that the derived disc states, and the row
    // still reads as valid: at this stage the patch has to exist, and its digest is not compared.
    const std::vector<std::pair<std::string, std::string>> files = {{"data/o.bin", payload}, {"p.vcdiff", "patch"}};
    // A complete derived disc without a condition. Rows can append kind or when_option, as the
    // text ends inside its table.
    const std::string dd = "\n[[derived_disc]]\npatch = \"p.vcdiff\"\npatch_sha256 = \"" + sha + "\"\noutput_size = 10\noutput_sha256 = \"" + sha + "\"\n";
    // Written twice in the accepted row, which shows that repeating a plugin id is no error,
    // unlike repeated feature, option or resource ids.
    const std::string plug = "\n[[plugin]]\nfeature = \"f\"\nid = \"fast-cd\"\n";
    // Several rows stop right after the key they test, which fixes the order of the checks: the
    // feature, the target, the offset, the path, and then the form of the hash, all before the
    // payload is opened. The hash of 64 capital letters has the right length and is refused for
    // its case. The last row passes no files and expects the patch to be missing, although earlier
    // rows supplied it, so the probe must not let files stay from one read to the next.
    run_cases({
        {"overlay ok", featured_disc(1, ov), "", files},
        {"overlay in legacy", legacy(1, ov), "disc overlays require explicit [[feature]] ownership", files},
        {"overlay feature", featured_disc(1, "\n[[overlay]]\nfeature = \"g\"\n"), "overlay references unknown feature"},
        {"overlay target", featured_disc(1, "\n[[overlay]]\nfeature = \"f\"\ntarget = \"disc\"\n"), "overlay target must be disc_raw or disc_user"},
        {"overlay offset", featured_disc(1, "\n[[overlay]]\nfeature = \"f\"\ntarget = \"disc_raw\"\noffset = -1\n"), "overlay offset is negative"},
        {"overlay path", featured_disc(1, "\n[[overlay]]\nfeature = \"f\"\ntarget = \"disc_raw\"\noffset = 0\nfile = \"../o.bin\"\n"),
         "overlay file path is unsafe"},
        {"overlay upper hash", featured_disc(1, "\n[[overlay]]\nfeature = \"f\"\ntarget = \"disc_raw\"\noffset = 0\nfile = \"o.bin\"\nsha256 = \"" +
                                                   std::string(64, 'A') + "\"\n"),
         "overlay hashes must be lowercase SHA-256"},
        {"overlay checksum", featured_disc(1, ov), "overlay payload checksum failed", {{"data/o.bin", "other"}}},
        {"overlay empty", featured_disc(1, ov), "overlay payload is empty", {{"data/o.bin", ""}}},
        {"overlay target hash", featured(1, ov), "feature disc overlays require an exact disc_sha256 on every [[target]]", files},
        {"when_feature in 3", featured_disc(3, ov + "when_feature = { package = \"a\", feature = \"b\", enabled = true }\n"),
         "overlay when_feature requires format_version 4", files},
        {"when_feature key", featured_disc(4, ov + "when_feature = { package = \"a\", feature = \"b\", enabled = true, v = 1 }\n"),
         "overlay when_feature has unknown field: v", files},
        {"when_feature id", featured_disc(4, ov + "when_feature = { package = \"A\", feature = \"b\", enabled = true }\n"),
         "overlay when_feature references an invalid id", files},
        {"plugin ok", featured(5, plug + plug), ""},
        {"plugin in 4", featured(4, plug), "plugins require format_version 5"},
        {"plugin in legacy", legacy(5, "\n[[plugin]]\nid = \"x\"\n"), "plugins require explicit [[feature]] ownership"},
        {"plugin feature", featured(5, "\n[[plugin]]\nfeature = \"g\"\nid = \"x\"\n"), "plugin references unknown feature"},
        {"plugin id", featured(5, "\n[[plugin]]\nfeature = \"f\"\nid = \"X\"\n"), "invalid plugin id"},
        {"derived ok", legacy(1, dd), "", files},
        {"derived in feature package", featured(1, dd),
         "derived_disc is a legacy conversion artifact and may not be used by feature-style packages", files},
        {"derived kind", legacy(1, dd + "kind = \"bsdiff\"\n"), "derived_disc kind must be vcdiff", files},
        {"derived path", legacy(1, "\n[[derived_disc]]\npatch = \"/p\"\npatch_sha256 = \"\"\noutput_size = 1\noutput_sha256 = \"\"\n"),
         "derived_disc patch path is unsafe"},
        {"derived hash", legacy(1, "\n[[derived_disc]]\npatch = \"p\"\npatch_sha256 = \"" + sha + "\"\noutput_size = 1\noutput_sha256 = \"x\"\n"),
         "derived_disc hashes must be lowercase SHA-256"},
        {"derived size", legacy(1, "\n[[derived_disc]]\npatch = \"p\"\npatch_sha256 = \"" + sha + "\"\noutput_size = 0\noutput_sha256 = \"" + sha + "\"\n"),
         "derived_disc output_size must be positive"},
        {"derived condition", legacy(1, dd + "when_option = \"n\"\nwhen_value = \"1\"\n"), "derived_disc references unknown option", files},
        {"derived missing", legacy(1, dd), "derived_disc patch asset is missing: p.vcdiff"},
    });
}

TEST(ModManifest, OverlayFillsSizeAndNoticesAChangedPayload) {
    ManifestProbe probe;
    // Ten bytes, the size expected below. The manifest does not state a size, so the reader has to
    // take it from the file.
    const std::string sha = QuorvaneV4::modpkg::fingerprint_text(std::string("0123456789"));
    const std::string text = featured_disc(4, "\n[[overlay]]\nfeature = \"f\"\ntarget = \"disc_raw\"\noffset = 16\nfile = \"o.bin\"\nsha256 = \"" +
                                                  sha + "\"\nwhen_feature = { package = \"other\", feature = \"x\", enabled = false }\n");
    ASSERT_EQ(probe.read(text, {{"o.bin", "0123456789"}}), "");
    const ModOverlay& o = probe.package.overlays.at(0);
    EXPECT_EQ(o.size, 10u);
    // The manifest's relative path is resolved against the package directory.
    EXPECT_EQ(o.file, probe.dir / "pkg" / "o.bin");
    // The two flags say different things: active tells that a condition was given, and enabled is
    // the state it asks for. A condition on a disabled feature must not look like no condition.
    EXPECT_TRUE(o.when_feature.active);
    EXPECT_FALSE(o.when_feature.enabled);
    // Read again with the payload changed in place (same size): the cached
    // hash must not hide the change.
    const fs::path manifest = probe.dir / "pkg" / "manifest.toml";
    // Changes the last digit from 9 to 0 and keeps the length at ten, so a comparison of sizes
    // would see nothing.
    write_text(probe.dir / "pkg" / "o.bin", "0123456780");
    std::string error;
    // Calls the reader directly, so the changed payload stays in place and the error arrives in
    // full, with the manifest's path in front.
    EXPECT_FALSE(ModPackageManager::read_manifest(manifest, probe.package, &error));
    EXPECT_EQ(error, manifest.native() + ": overlay payload checksum failed");
}

TEST(ModManifest, ReaderFillsTheRecord) {
    ManifestProbe probe;
    // Leaves out the dependency's version and the name of the source link, so that the values the
    // reader supplies can be checked below.
    ASSERT_EQ(probe.read(legacy(1, "\n[[dependency]]\nid = \"base\"\n", "source_url = \"https://example.org\"\n")), "");
    const ModPackage& p = probe.package;
    ASSERT_EQ(p.features.size(), 1u);
    // With no feature table the reader makes one feature called legacy and marks it as such. Its
    // name, author and description come from the package's own header.
    EXPECT_EQ(p.features[0].id, "legacy");
    EXPECT_TRUE(p.features[0].legacy);
    EXPECT_EQ(p.features[0].name, "Demo");
    EXPECT_EQ(p.features[0].author, "Ann");
    EXPECT_EQ(p.features[0].description, "A demo");
    // A source URL without a name gets this default as its label.
    EXPECT_EQ(p.source_name, "Project page");
    // A dependency that states no version accepts any, written as a star.
    EXPECT_EQ(p.dependencies.at(0).version, "*");
    // A target without an executable hash is valid, and the missing hash is kept as an empty
    // string.
    EXPECT_EQ(p.targets.at(0).exe_sha256, "");
    EXPECT_EQ(p.root, probe.dir / "pkg");
}

TEST(ModManifest, LibraryErrorsCarryThePath) {
    ManifestProbe probe;
    // The required key is missing altogether, unlike the empty name tested above. The wording
    // belongs to the TOML library, so the test looks for the key's name and not for a fixed
    // sentence.
    const std::string missing_name = probe.read("format_version = 1\nid = \"a\"\nversion = \"1.0.0\"\n" + kTarget);
    EXPECT_NE(missing_name.find("name"), std::string::npos) << missing_name;
    // A key without a value is a syntax error. Any message will do, as long as the read does not
    // count as a success.
    EXPECT_NE(probe.read("format_version = \n"), "");
    // A file that does not parse leaves the record untouched.
    probe.package.id = "kept";
    EXPECT_NE(probe.read("[[[\n"), "");
    EXPECT_EQ(probe.package.id, "kept");
    ModPackage p;
    std::string error;
    // A file that does not exist is reported through the same error string as one that cannot be
    // parsed, not by an exception reaching the caller.
    EXPECT_FALSE(ModPackageManager::read_manifest(probe.dir / "none.toml", p, &error));
    // Searching backwards from position 0 can match at the very start and nowhere else, so this
    // tests for a prefix. The rest of the message is left open.
    EXPECT_EQ(error.rfind((probe.dir / "none.toml").native() + ": ", 0), 0u) << error;
}

// Hostile texts are refused as syntax errors naming their place before the
// TOML library sees them.
TEST(ModManifest, HostileTomlIsASyntaxError) {
    ManifestProbe probe;
    // Each text starts from a valid header, so the refusal is due to the hostile part that was
    // added to it.
    for (const HostileToml& h : hostile_toml_texts(header())) {
        const std::string error = probe.read(h.text);
        // The path and the reason must stand next to each other in the message. Output on failure
        // is cut to 300 characters, which keeps a very long text from flooding the log.
        EXPECT_NE(error.find((probe.dir / "pkg" / "manifest.toml").native() + ": " + h.refusal), std::string::npos)
            << h.what << ": " << error.substr(0, 300);
    }
}
