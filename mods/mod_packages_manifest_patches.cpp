// manifest.toml reader, second half: the entries that change the game.
// Every patch leaves here self-consistent and bounded: its guard covers every
// byte it can write, sparse fields never overlap, disc patches stay inside
// one sector and executable patches inside the 32-bit guest address space,
// and every encoded option fits its encoding over its whole range. Overlay
// payloads are checked against their hashes.
#include <sys/stat.h>

#include <map>
#include <mutex>

#include "mods/mod_packages.h"
#include "mods/mod_packages_manifest_cpp.h"
#include "mods/mod_packages_rules_cpp.h"

namespace fs = std::filesystem;

namespace QuorvaneV4::modpkg::manifest {
namespace {

// Turns the patch, overlay, plugin and derived-disc tables of a parsed manifest into entries of a
// ModPackage, raising an error at the first broken rule. The four readers run in turn and look up
// features, options, targets, format version and root folder in the same package they append to,
// so those must be filled in beforehand. A patch is built around its guard bytes: they are parsed
// first, the replacement is measured against them, and placement is checked afterwards. Overlays
// also read their payload from disk, through a process-wide hash cache shared under a mutex.
constexpr uint64_t kGuestSpace = 1ull << 32;
// Highest sector index accepted, inclusive, whereas kGuestSpace is one past the last address; the
// comparisons in check_placement differ accordingly.
constexpr uint64_t kMaxLba = 0xFFFFFFFFull;

// Without a [[feature]] section in the document the owner is "legacy", even if the entry itself
// carries a feature key. With one, the entry must name its feature or the library raises.
std::string owner(const Value& doc, const Value& e) {
    return has(doc, "feature") ? required_text(e, "feature") : std::string("legacy");
}

// The lookup matches feature and id together, so an option of the same name under another feature
// is refused. The reference points into p.options and stays good while that vector is not changed.
const ModOption& integer_option(const ModPackage& p, const std::string& feature, const std::string& id,
                                const char* message) {
    const ModOption* o = find_option(p, feature, id);
    if (!o || o->type != ModOptionType::integer) fail(message);
    return *o;
}

// The starting u8 is a placeholder that never reaches a caller for an unknown name, because fail
// throws.
ModValueEncoding encoding_named(const std::string& text, const char* message) {
    ModValueEncoding e = ModValueEncoding::u8;
    if (!parse_value_encoding(text, e)) fail(message);
    return e;
}

// Handles a patch whose replacement is one encoded option value inside the guard. It needs
// patch.feature, target, address and expected to be set already, since the checks below read them.
void read_replace_from(const Value& rf, const ModPackage& p, ModPatch& patch) {
    if (p.format_version < 2) fail("replace_from requires format_version 2");
    check_closed_keys(rf, {"option", "encoding", "offset", "addend", "omit_when_default"}, "replace_from");
    patch.replace_from_option = required_text(rf, "option");
    const std::string encoding = required_text(rf, "encoding");
    patch.replace_from_offset = lenient_int(rf, "offset", 0);
    if (patch.replace_from_offset < 0) fail("replace_from offset must not be negative");
    patch.replace_from_addend = lenient_int(rf, "addend", 0);
    patch.replace_from_omit_when_default = lenient_flag(rf, "omit_when_default", false);
    const ModValueEncoding enc = encoding_named(encoding, "replace_from encoding is unsupported");
    patch.replace_from_encoding = enc;
    const bool typed = enc == ModValueEncoding::mips_lui_ori_u32;
    // Later additions to the format are tied to a higher version than replace_from itself, so a
    // version 2 manifest may use the plain encodings but neither of these two.
    if ((typed || patch.replace_from_omit_when_default) && p.format_version < 3)
        fail("typed MIPS encodings and omit_when_default require format_version 3");
    const ModOption& o = integer_option(p, patch.feature, patch.replace_from_option,
                                       "replace_from must reference a same-feature integer option");
    const uint64_t len = patch.expected.size();
    const uint64_t off = (uint64_t)patch.replace_from_offset;
    // Written as a subtraction after the off > len test so that a huge offset cannot wrap. With a
    // 4-byte guard and offset 2, u16le fits (4 - 2 = 2) and u32le does not.
    if (off > len || len - off < encoding_width(enc)) fail("replace_from value exceeds expected byte range");
    // Tests the ends of the option's range, not its default, so no later choice by the player can
    // overflow. For example 0..250 with addend 10 reaches 260 and is refused for u8.
    if (!encoded_range_fits(o.min, o.max, patch.replace_from_addend, enc))
        fail("replace_from option range/addend does not fit encoding");
    if (!typed) return;
    // The length test here must stay ahead of the pair test below, which reads eight bytes from
    // the guard without knowing its size.
    if (patch.target != ModPatchTarget::main_exe || len != 8 || off != 0 || patch.replace_from_addend != 0 ||
        patch.address % 4 != 0)
        fail("typed MIPS LUI/ORI encoding requires one aligned complete main_exe instruction pair at offset zero "
             "without an addend");
    if (!linked_lui_ori_pair(patch.expected.data()))
        fail("typed MIPS encoding guard is not a linked LUI/ORI register pair");
}

// Half-open range of guard offsets: begin is included, end is not.
struct ByteRange {
    uint64_t begin;
    uint64_t end;
};

// The guard bytes a field writes: all of its span, except that a LUI/ORI
// value touches only the two 16-bit immediates.
std::vector<ByteRange> written_ranges(const ModPatchField& f, uint64_t span) {
    const uint64_t o = (uint64_t)f.offset;
    // The words are little-endian, so the immediate is the low half at the start of each one. A
    // field at offset 8 yields 8..10 and 12..14, leaving out the opcode and register bytes. An
    // empty replace marks the field as dynamic.
    if (f.replace.empty() && f.encoding == ModValueEncoding::mips_lui_ori_u32) return {{o, o + 2}, {o + 4, o + 6}};
    return {{o, o + span}};
}

// Fills the option part of a field and returns how many guard bytes it spans. The caller compares
// that span with the guard; the LUI/ORI case checks the bounds itself because it has to look at
// the guard bytes.
uint64_t read_dynamic_field(const Value& e, const ModPackage& p, const ModPatch& patch, ModPatchField& f) {
    // An entry holding nothing but an addend also counts as dynamic in read_fields and is turned
    // away here.
    if (!has(e, "option") || !has(e, "encoding")) fail("sparse dynamic field requires option and encoding");
    f.option = required_text(e, "option");
    f.encoding = encoding_named(required_text(e, "encoding"), "sparse dynamic field encoding is unsupported");
    f.addend = lenient_int(e, "addend", 0);
    const ModOption& o =
        integer_option(p, patch.feature, f.option, "sparse dynamic field must reference a same-feature integer option");
    if (!encoded_range_fits(o.min, o.max, f.addend, f.encoding))
        fail("sparse dynamic field option range/addend does not fit encoding");
    if (f.encoding == ModValueEncoding::mips_lui_ori_u32) {
        const uint64_t len = patch.expected.size();
        const uint64_t off = (uint64_t)f.offset;
        // The order of the terms matters: the offset and the eight remaining bytes are proven
        // before the guard is read at that offset. Alignment is judged on the final address, so a
        // patch at an unaligned address can still hold an aligned field.
        const bool ok = f.addend == 0 && patch.target == ModPatchTarget::main_exe &&
                        (patch.address + off) % 4 == 0 && off <= len && len - off >= 8 &&
                        linked_lui_ori_pair(patch.expected.data() + off);
        if (!ok) fail("sparse typed MIPS field requires an aligned linked main_exe LUI/ORI guard without an addend");
    }
    return encoding_width(f.encoding);
}

void read_fields(const Value& list, const ModPackage& p, ModPatch& patch) {
    if (p.format_version < 4) fail("sparse patch fields require format_version 4");
    const auto& elements = list.as_array();
    if (elements.empty()) fail("sparse patch fields must not be empty");
    // Ranges written by the fields accepted so far, in the order of the manifest.
    std::vector<ByteRange> taken;
    for (const Value& e : elements) {
        check_closed_keys(e, {"offset", "replace", "option", "encoding", "addend"}, "sparse patch field");
        ModPatchField f;
        f.offset = lenient_int(e, "offset", 0);
        if (f.offset < 0) fail("sparse patch field offset must not be negative");
        const bool literal = has(e, "replace");
        const bool dynamic = has(e, "option") || has(e, "encoding") || has(e, "addend");
        // Equal flags mean both forms or neither, and both cases are errors.
        if (literal == dynamic) fail("sparse patch field requires exactly one of literal replace or option encoding");
        uint64_t span = 0;
        if (literal) {
            // The hex parser skips blanks and underscores, so a text made of those alone parses
            // well but gives no bytes; hence the separate test for empty.
            if (!parse_hex_bytes(required_text(e, "replace"), f.replace) || f.replace.empty())
                fail("sparse patch literal field must be non-empty hex");
            span = f.replace.size();
        } else {
            span = read_dynamic_field(e, p, patch, f);
        }
        const uint64_t len = patch.expected.size();
        // The offset is compared first so that the subtraction cannot wrap. In an 8-byte guard a
        // field at offset 6 may span 2 bytes but not 3.
        if ((uint64_t)f.offset > len || len - (uint64_t)f.offset < span) fail("sparse patch field exceeds expected guard");
        const std::vector<ByteRange> mine = written_ranges(f, span);
        // Ranges that merely touch are allowed: 0..2 and 2..4 share no byte. The quadratic scan
        // needs no sorting, so fields may come in any order.
        for (const ByteRange& a : mine)
            for (const ByteRange& b : taken)
                if (a.begin < b.end && b.begin < a.end) fail("sparse patch fields overlap");
        // Added after the scan, so the two halves of a LUI/ORI field are not compared with each
        // other.
        taken.insert(taken.end(), mine.begin(), mine.end());
        patch.fields.push_back(f);
    }
}

// Measures the whole guard, not the bytes written, because the guard has to be readable in one
// piece too.
void check_placement(const ModPatch& patch) {
    const uint64_t len = patch.expected.size();
    if (patch.target == ModPatchTarget::main_exe) {
        // A patch may end exactly at the top of the space: 4 bytes at 0xFFFFFFFC pass, 5 do not.
        if (patch.address >= kGuestSpace || patch.address + len > kGuestSpace)
            fail("main_exe patch exceeds 32-bit guest address space");
        return;
    }
    const uint64_t sector = patch.target == ModPatchTarget::disc_raw ? kRawSectorBytes : kUserSectorBytes;
    // The position inside the sector plus the guard length may equal the sector size but not
    // exceed it. If a sector had 2048 bytes, 8 bytes at position 2040 would pass and 9 would fail.
    if (patch.address % sector + len > sector) fail("disc patch may not cross a sector boundary");
    if (patch.address / sector > kMaxLba) fail("disc patch LBA exceeds runtime index range");
}

// Reads a comparison of one integer option with a fixed number. The value must be a real TOML
// integer, and the option must belong to the patch's own feature.
void read_when_integer(const Value& wi, const ModPackage& p, ModPatch& patch) {
    if (p.format_version < 4) fail("when_integer requires format_version 4");
    check_closed_keys(wi, {"option", "op", "value"}, "when_integer");
    patch.when_integer_option = required_text(wi, "option");
    if (!parse_integer_predicate_op(required_text(wi, "op"), patch.when_integer_op))
        fail("when_integer op must be eq, ne, lt, le, gt, or ge");
    patch.when_integer_value = required_int(wi, "value");
    const ModOption& o = integer_option(p, patch.feature, patch.when_integer_option,
                                       "when_integer must reference a same-feature integer option");
    if (patch.when_integer_value < o.min || patch.when_integer_value > o.max)
        fail("when_integer value is outside option bounds");
    const bool equality =
        patch.when_integer_op == ModIntegerPredicateOp::eq || patch.when_integer_op == ModIntegerPredicateOp::ne;
    // With an option 0..10 in steps of 5, eq 7 could never hold and ne 7 would hold for every
    // setting, so both are refused. An ordering such as lt 7 still divides the settings and is
    // allowed off the step.
    if (equality && !on_step(o, patch.when_integer_value)) fail("when_integer equality value is not selectable");
    // Set last, once the option, the operator and the value have passed.
    patch.has_when_integer = true;
}

// Mirrors the first condition into a single option and value pair beside the full set. Without
// conditions both strings keep what they had.
void copy_first_condition(const ModConditions& conditions, std::string& option, std::string& value) {
    if (conditions.empty()) return;
    option = conditions.begin()->first;
    value = conditions.begin()->second;
}

// index is the patch's position in the manifest and serves as its order when none is given.
ModPatch read_patch(const Value& doc, const Value& e, const ModPackage& p, int64_t index) {
    ModPatch patch;
    patch.feature = owner(doc, e);
    if (!find_feature(p, patch.feature)) fail("patch references unknown feature");
    const std::string target = required_text(e, "target");
    const char* negative = "patch offset is negative";
    const char* place_key = "offset";
    if (target == "main_exe") {
        patch.target = ModPatchTarget::main_exe;
        negative = "patch address is negative";
        place_key = "address";
    } else if (target == "disc_raw" || target == "disc") {
        // The short name "disc" is accepted as another spelling of disc_raw.
        patch.target = ModPatchTarget::disc_raw;
    } else if (target == "disc_user") {
        patch.target = ModPatchTarget::disc_user;
    } else {
        fail("patch target must be main_exe, disc_raw, or disc_user");
    }
    const int64_t place = required_int(e, place_key);
    if (place < 0) fail(negative);
    patch.address = (uint64_t)place;

    // The guard must be parsed before the replacement, as the three forms below measure themselves
    // against its length.
    if (!parse_hex_bytes(required_text(e, "expected"), patch.expected) || patch.expected.empty())
        fail("patch expected must be non-empty hex");
    // Counts the keys present, so none and two are refused by the same test.
    const int forms = (int)has(e, "replace") + (int)has(e, "replace_from") + (int)has(e, "fields");
    if (forms != 1) fail("patch requires exactly one of replace, replace_from, or fields");
    if (has(e, "replace")) {
        if (!parse_hex_bytes(required_text(e, "replace"), patch.replace) ||
            patch.replace.size() != patch.expected.size())
            fail("patch expected/replace must be equal-length non-empty hex");
    } else if (const Value* rf = entry(e, "replace_from")) {
        read_replace_from(*rf, p, patch);
    } else {
        read_fields(*entry(e, "fields"), p, patch);
    }
    check_placement(patch);
    patch.order = lenient_int(e, "order", index);
    // The conditions are checked against the options of patch.feature, which therefore has to be
    // settled by now.
    read_conditions(e, p.options, patch.feature, patch.conditions, "patch");
    copy_first_condition(patch.conditions, patch.when_option, patch.when_value);
    if (const Value* wi = entry(e, "when_integer")) read_when_integer(*wi, p, patch);
    return patch;
}

// Overlay payload hashes, cached by path, identity, size and time stamps so
// that a rescan does not read every payload again.
struct PayloadStamp {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    struct timespec mtime = {};
    // The status change time catches a file that was rewritten and had its modification time put
    // back.
    struct timespec ctime = {};
    bool operator==(const PayloadStamp& o) const {
        return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

struct CachedPayload {
    PayloadStamp stamp;
    std::string sha256;
};

// Returns false and leaves out alone when the path cannot be examined or, after following links,
// is not a regular file.
bool stamp_of(const fs::path& path, PayloadStamp& out) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    out.dev = st.st_dev;
    out.ino = st.st_ino;
    out.size = st.st_size;
    out.mtime = st.st_mtim;
    out.ctime = st.st_ctim;
    return true;
}

// The payload's size and hash text; raises read_file's message on failure.
void hash_payload(const fs::path& path, uint64_t& size, std::string& sha256) {
    // Held for the map accesses but not while a payload is read and hashed, so a large file does
    // not block other threads. Two threads may then hash the same file twice, which costs time but
    // gives the same entry.
    static std::mutex lock;
    static std::map<std::string, CachedPayload> cache;
    PayloadStamp stamp;
    // A failed stamp is not an error yet: the code goes on to read_file, which supplies the
    // message.
    const bool stamped = stamp_of(path, stamp);
    if (stamped) {
        std::lock_guard<std::mutex> guard(lock);
        const auto it = cache.find(path.native());
        if (it != cache.end() && it->second.stamp == stamp) {
            size = (uint64_t)stamp.size;
            sha256 = it->second.sha256;
            return;
        }
    }
    std::vector<uint8_t> bytes;
    std::string why;
    if (!read_file(path, bytes, &why)) fail(why);
    size = bytes.size();
    sha256 = fingerprint_text(bytes);
    // The file is stamped again after the read and compared with the stamp from before it. The
    // caller still gets the hash of the bytes read when they differ; it is just not stored.
    PayloadStamp after;
    // Only a file that did not change while it was read is remembered.
    if (stamped && stamp_of(path, after) && after == stamp && (uint64_t)after.size == size) {
        std::lock_guard<std::mutex> guard(lock);
        cache[path.native()] = CachedPayload{stamp, sha256};
    }
}

ModOverlay read_overlay(const Value& e, const ModPackage& p, int64_t index) {
    ModOverlay ov;
    ov.feature = required_text(e, "feature");
    if (!find_feature(p, ov.feature)) fail("overlay references unknown feature");
    const std::string target = required_text(e, "target");
    if (target == "disc_raw")
        ov.target = ModPatchTarget::disc_raw;
    else if (target == "disc_user")
        ov.target = ModPatchTarget::disc_user;
    else
        fail("overlay target must be disc_raw or disc_user");
    const int64_t offset = required_int(e, "offset");
    if (offset < 0) fail("overlay offset is negative");
    ov.offset = (uint64_t)offset;
    const std::string file = required_text(e, "file");
    // Must come before the join below: appending an absolute path to p.root would discard the
    // root, and ".." parts would climb out of it.
    if (!safe_archive_name(file)) fail("overlay file path is unsafe");
    ov.file = p.root / file;
    ov.sha256 = required_text(e, "sha256");
    ov.expected_sha256 = optional_text(e, "expected_sha256");
    // An absent expected_sha256 reads as an empty string and is let through; a given one must have
    // the same form as sha256.
    if (!valid_hash_text(ov.sha256) || (!ov.expected_sha256.empty() && !valid_hash_text(ov.expected_sha256)))
        fail("overlay hashes must be lowercase SHA-256");
    std::string actual;
    // Also fills ov.size, which the empty test and the range test below depend on.
    hash_payload(ov.file, ov.size, actual);
    if (ov.size == 0) fail("overlay payload is empty");
    // A plain text comparison suffices because the hash form admits lowercase digits alone, the
    // same form the hashing code produces.
    if (actual != ov.sha256) fail("overlay payload checksum failed");
    if (ov.offset > UINT64_MAX - ov.size) fail("overlay range overflows");
    ov.order = lenient_int(e, "order", index);
    read_conditions(e, p.options, ov.feature, ov.conditions, "overlay");
    if (const Value* wf = entry(e, "when_feature")) {
        if (p.format_version < 4) fail("overlay when_feature requires format_version 4");
        check_closed_keys(*wf, {"package", "feature", "enabled"}, "overlay when_feature");
        ov.when_feature.package = required_text(*wf, "package");
        ov.when_feature.feature = required_text(*wf, "feature");
        ov.when_feature.enabled = required_flag(*wf, "enabled");
        // Checks the spelling of the two ids without looking them up, so a package that is not
        // present is no error here.
        if (!valid_identifier(ov.when_feature.package) || !valid_identifier(ov.when_feature.feature))
            fail("overlay when_feature references an invalid id");
        ov.when_feature.active = true;
    }
    return ov;
}

void read_overlays(const Value& doc, ModPackage& p) {
    if (!has(doc, "overlay")) return;
    if (!has(doc, "feature")) fail("disc overlays require explicit [[feature]] ownership");
    int64_t index = 0;
    for (const Value* e : tables(doc, "overlay")) p.overlays.push_back(read_overlay(*e, p, index++));
    // An overlay key with an empty array asks nothing of the targets.
    if (p.overlays.empty()) return;
    // Overlays write at fixed disc offsets, so the disc they apply to has to be pinned by its
    // hash.
    for (const ModTarget& t : p.targets)
        if (!valid_hash_text(t.disc_sha256))
            fail("feature disc overlays require an exact disc_sha256 on every [[target]]");
}

void read_plugins(const Value& doc, ModPackage& p) {
    if (!has(doc, "plugin")) return;
    if (!has(doc, "feature")) fail("plugins require explicit [[feature]] ownership");
    if (p.format_version < 5) fail("plugins require format_version 5");
    int64_t index = 0;
    for (const Value* e : tables(doc, "plugin")) {
        ModPlugin plugin;
        plugin.feature = required_text(*e, "feature");
        if (!find_feature(p, plugin.feature)) fail("plugin references unknown feature");
        plugin.id = required_text(*e, "id");
        if (!valid_identifier(plugin.id)) fail("invalid plugin id");
        // The index advances even when an order is given, so defaults follow the position in the
        // array: three plugins with order 10 on the second get 0, 10 and 2.
        plugin.order = lenient_int(*e, "order", index++);
        read_conditions(*e, p.options, plugin.feature, plugin.conditions, "plugin");
        p.plugins.push_back(plugin);
    }
}

// The error_code form reports a failed lookup as false where the plain form would throw.
bool regular_file(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec) && !ec;
}

void read_derived_discs(const Value& doc, ModPackage& p) {
    if (!has(doc, "derived_disc")) return;
    // Excluding features here is what lets the conditions below be looked up under the fixed owner
    // "legacy".
    if (has(doc, "feature"))
        fail("derived_disc is a legacy conversion artifact and may not be used by feature-style packages");
    for (const Value* e : tables(doc, "derived_disc")) {
        ModDerivedDisc d;
        d.kind = lenient_text(*e, "kind", "vcdiff");
        const std::string patch = required_text(*e, "patch");
        d.patch_sha256 = required_text(*e, "patch_sha256");
        d.output_size = required_int(*e, "output_size");
        d.output_sha256 = required_text(*e, "output_sha256");
        if (d.kind != "vcdiff") fail("derived_disc kind must be vcdiff");
        if (!safe_archive_name(patch)) fail("derived_disc patch path is unsafe");
        if (!valid_hash_text(d.patch_sha256) || !valid_hash_text(d.output_sha256))
            fail("derived_disc hashes must be lowercase SHA-256");
        if (d.output_size < 1) fail("derived_disc output_size must be positive");
        read_conditions(*e, p.options, "legacy", d.conditions, "derived_disc");
        copy_first_condition(d.conditions, d.when_option, d.when_value);
        d.patch = p.root / patch;
        // Checks presence alone; patch_sha256 is recorded here, not compared with the file.
        if (!regular_file(d.patch)) fail("derived_disc patch asset is missing: " + patch);
        p.derived_discs.push_back(d);
    }
}

}  // namespace

// Entries are appended in document order. An error leaves through an exception with the earlier
// entries already in package, so a caller that catches it should drop the package.
void read_change_sections(const Value& doc, ModPackage& package) {
    int64_t index = 0;
    for (const Value* e : tables(doc, "patch")) package.patches.push_back(read_patch(doc, *e, package, index++));
    read_overlays(doc, package);
    read_plugins(doc, package);
    read_derived_discs(doc, package);
}

}  // namespace QuorvaneV4::modpkg::manifest
