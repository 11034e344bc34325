// Plan resolution, second half: each package's enabled content becomes plan
// entries (guarded writes, disc overlays with their payloads, derived discs,
// trusted plugins, chosen resources), then the entries of all packages are
// checked against each other byte by byte. Errors are collected; none stops
// the later steps.
#include <algorithm>
#include <limits>

#include "mods/mod_packages_rules_cpp.h"
#include "mods/mod_plan.h"
#include "mods/mod_registry.h"
#include "mods/mod_resolve_cpp.h"

namespace QuorvaneV4::modplan {

namespace {

using Write = ModResolution::Write;
using Overlay = ModResolution::Overlay;

// ---- Choosing a package's entries ---------------------------------------------

bool conditions_match(const ModPackage& p, const ModSelection& sel, const std::string& feature,
                      const ModConditions& conditions) {
    // Values are compared as exact text and all conditions must hold; an empty set of conditions
    // matches.
    for (const auto& [option, value] : conditions)
        if (modpkg::effective_option_value(p, sel, feature, option) != value) return false;
    return true;
}

// A feature the package does not declare counts as off.
bool feature_on(const ModPackage& p, const ModSelection& sel, const std::string& feature) {
    const ModFeature* f = modpkg::find_feature(p, feature);
    return f && modpkg::feature_effectively_enabled(p, sel, *f);
}

bool integer_predicate_holds(const ModPackage& p, const ModSelection& sel, const ModPatch& patch) {
    int64_t v = 0;
    // A value that is not a canonical integer fails the predicate under every operator, ne
    // included.
    if (!modpkg::parse_canonical_int64(modpkg::effective_option_value(p, sel, patch.feature, patch.when_integer_option),
                                       v))
        return false;
    const int64_t w = patch.when_integer_value;
    switch (patch.when_integer_op) {
        case ModIntegerPredicateOp::eq: return v == w;
        case ModIntegerPredicateOp::ne: return v != w;
        case ModIntegerPredicateOp::lt: return v < w;
        case ModIntegerPredicateOp::le: return v <= w;
        case ModIntegerPredicateOp::gt: return v > w;
        case ModIntegerPredicateOp::ge: return v >= w;
    }
    return false;
}

// Entries in ascending order, equal orders keeping manifest order.
template <typename Entry>
std::vector<const Entry*> by_order(std::vector<const Entry*> chosen) {
    // Only the pointers move; the entries stay in the package. Entries a, b, c with orders 5, 1, 5
    // come out as b, a, c.
    std::stable_sort(chosen.begin(), chosen.end(), [](const Entry* a, const Entry* b) { return a->order < b->order; });
    return chosen;
}

std::string owner(const std::string& package, const std::string& feature) { return package + "/" + feature; }

// One encoded value placed into bytes at offset (the typed MIPS pair at
// offset and offset + 4).
void place(std::vector<uint8_t>& bytes, uint64_t offset, const std::vector<uint8_t>& encoded,
           ModValueEncoding encoding) {
    if (encoding == ModValueEncoding::mips_lui_ori_u32) {
        // Each half goes into the low two bytes of a little-endian instruction word. At offset 0
        // it fills bytes 0-1 and 4-5, while bytes 2-3 and 6-7 keep the opcodes and registers.
        std::copy(encoded.begin(), encoded.begin() + 2, bytes.begin() + (ptrdiff_t)offset);
        std::copy(encoded.begin() + 2, encoded.end(), bytes.begin() + (ptrdiff_t)offset + 4);
    } else {
        std::copy(encoded.begin(), encoded.end(), bytes.begin() + (ptrdiff_t)offset);
    }
}

// w arrives with its target, guard and owner set by declarative_entries. This fills in replace and
// appends w, or returns without appending anything.
void option_encoded_write(const ModPackage& p, const ModSelection& sel, const ModPatch& patch, Write& w,
                          ModResolution& plan) {
    const std::string value = modpkg::effective_option_value(p, sel, patch.feature, patch.replace_from_option);
    const ModOption* option = modpkg::find_option(p, patch.feature, patch.replace_from_option);
    // Compared as text before encoding, so the default value gives neither a write nor an encoding
    // error.
    if (option && patch.replace_from_omit_when_default && value == option->default_value) return;
    std::vector<uint8_t> encoded;
    if (!encode_value(value, patch.replace_from_addend, patch.replace_from_encoding, encoded)) {
        plan.errors.push_back(owner(p.id, patch.feature) + ": could not encode replace_from option " +
                              patch.replace_from_option);
        return;
    }
    // Starting from the guard bytes keeps everything around the value as it was: guard 10 20 30 40
    // with a one-byte 55 at offset 1 becomes 10 55 30 40.
    w.replace = patch.expected;
    place(w.replace, (uint64_t)patch.replace_from_offset, encoded, patch.replace_from_encoding);
    // A write that changes nothing is dropped. With the omit flag set, a value other than the
    // default is kept even then, so it still takes part in the cross-package checks.
    if (w.replace == w.expected && !patch.replace_from_omit_when_default) return;
    plan.writes.push_back(std::move(w));
}

void sparse_write(const ModPackage& p, const ModSelection& sel, const ModPatch& patch, Write& w, ModResolution& plan) {
    // Collected in full before w is touched, so a field that cannot be encoded drops the whole
    // write instead of leaving half of it.
    std::vector<Write::Field> pieces;
    for (const ModPatchField& field : patch.fields) {
        const uint64_t at = (uint64_t)field.offset;
        // A field without an option carries its literal bytes.
        if (field.option.empty()) {
            pieces.push_back({at, field.replace});
            continue;
        }
        std::vector<uint8_t> encoded;
        const std::string value = modpkg::effective_option_value(p, sel, patch.feature, field.option);
        if (!encode_value(value, field.addend, field.encoding, encoded)) {
            plan.errors.push_back(owner(p.id, patch.feature) + ": could not encode sparse field option " +
                                  field.option);
            return;
        }
        if (field.encoding == ModValueEncoding::mips_lui_ori_u32) {
            // The pair becomes two pieces, so the bytes between them are not owned. For 0x12345678
            // at offset 0 that is 34 12 at 0 and 78 56 at 4.
            pieces.push_back({at, {encoded[0], encoded[1]}});
            pieces.push_back({at + 4, {encoded[2], encoded[3]}});
        } else {
            pieces.push_back({at, encoded});
        }
    }
    for (Write::Field& piece : pieces) {
        // A piece equal to the guard changes nothing and is left out, so it cannot collide with
        // another package. The piece has to lie within the guard, since std::equal is given no end
        // for it.
        const auto guard = patch.expected.begin() + (ptrdiff_t)piece.offset;
        if (!std::equal(piece.bytes.begin(), piece.bytes.end(), guard)) w.fields.push_back(std::move(piece));
    }
    // An empty field list would make valid_write treat w as a whole replacement, so such a write
    // is not emitted.
    if (w.fields.empty()) return;
    // valid_write requires ascending offsets, while the manifest may list the fields in any order.
    std::stable_sort(w.fields.begin(), w.fields.end(),
                     [](const Write::Field& a, const Write::Field& b) { return a.offset < b.offset; });
    plan.writes.push_back(std::move(w));
}

void declarative_entries(const ModPackage& p, const ModSelection& sel, ModResolution& plan) {
    // Derived discs come only from an enabled legacy package, and their conditions are looked up
    // under the feature id "legacy".
    if (modpkg::is_legacy_package(p) && sel.enabled)
        for (const ModDerivedDisc& d : p.derived_discs)
            if (conditions_match(p, sel, "legacy", d.conditions))
                plan.derived_discs.push_back({d.kind, d.patch, d.patch_sha256, (uint64_t)d.output_size,
                                              d.output_sha256, p.id});
    std::vector<const ModPatch*> chosen;
    for (const ModPatch& patch : p.patches)
        if (feature_on(p, sel, patch.feature) && conditions_match(p, sel, patch.feature, patch.conditions) &&
            (!patch.has_when_integer || integer_predicate_holds(p, sel, patch)))
            chosen.push_back(&patch);
    for (const ModPatch* patch : by_order(chosen)) {
        Write w;
        w.target = patch->target;
        w.address = patch->address;
        w.expected = patch->expected;
        w.package = p.id;
        w.feature = patch->feature;
        // Only one source is used: literal bytes come first, then a whole-guard option value, and
        // sparse fields when neither is given.
        if (!patch->replace.empty()) {
            w.replace = patch->replace;
            plan.writes.push_back(std::move(w));
        } else if (!patch->replace_from_option.empty()) {
            option_encoded_write(p, sel, *patch, w, plan);
        } else {
            sparse_write(p, sel, *patch, w, plan);
        }
    }
}

bool when_feature_holds(const ModOverlay::FeaturePredicate& pred, const Participants& participants,
                        const std::map<std::string, ModSelection>& selections) {
    // A package that does not take part counts as having the feature off, so a predicate with
    // enabled false holds for it and one with enabled true fails.
    bool state = false;
    const auto it = participants.find(pred.package);
    if (it != participants.end()) state = feature_on(*it->second, stored_or_empty(selections, pred.package), pred.feature);
    return state == pred.enabled;
}

void overlay_entries(const ModPackage& p, const ModSelection& sel, const Participants& participants,
                     const std::map<std::string, ModSelection>& selections, ModResolution& plan) {
    std::vector<const ModOverlay*> chosen;
    for (const ModOverlay& o : p.overlays)
        if (feature_on(p, sel, o.feature) && conditions_match(p, sel, o.feature, o.conditions) &&
            (!o.when_feature.active || when_feature_holds(o.when_feature, participants, selections)))
            chosen.push_back(&o);
    for (const ModOverlay* o : by_order(chosen)) {
        Overlay entry;
        std::string error;
        // A file that cannot be read skips this overlay only; the remaining ones are still tried,
        // so their errors show up too.
        if (!modpkg::read_file(o->file, entry.payload, &error)) {
            plan.errors.push_back(owner(p.id, o->feature) + ": " + error);
            continue;
        }
        // Hashes the bytes just read, which are the ones the plan carries, so a later change to
        // the file does not reach the plan.
        entry.sha256 = modpkg::fingerprint_text(entry.payload);
        if (entry.payload.size() != o->size || entry.sha256 != o->sha256) {
            plan.errors.push_back(owner(p.id, o->feature) + ": overlay payload changed after installation");
            continue;
        }
        entry.target = o->target;
        entry.offset = o->offset;
        entry.expected_sha256 = o->expected_sha256;
        entry.package = p.id;
        entry.feature = o->feature;
        plan.overlays.push_back(std::move(entry));
    }
}

void plugin_entries(const ModPackage& p, const ModSelection& sel, ModResolution& plan) {
    std::vector<const ModPlugin*> chosen;
    for (const ModPlugin& pl : p.plugins)
        if (feature_on(p, sel, pl.feature) && conditions_match(p, sel, pl.feature, pl.conditions)) chosen.push_back(&pl);
    for (const ModPlugin* pl : by_order(chosen)) {
        // Either callback is enough to count as registered. The plan keeps only the id, not the
        // callback.
        if (!mod_plugin_registered(pl->id))
            plan.errors.push_back(owner(p.id, pl->feature) + ": trusted plugin is unavailable: " + pl->id);
        else
            plan.plugins.push_back({pl->id, p.id, pl->feature});
    }
}

void resource_entries(const ModPackage& p, const ModSelection& sel, ModResolution& plan) {
    for (const ModResource& r : p.resources) {
        if (!feature_on(p, sel, r.feature)) continue;
        const std::filesystem::path path = modpkg::effective_resource_path(p, sel, r.feature, r.id);
        // An optional resource without a path is left out without an error; a required one fails
        // the plan.
        if (!path.empty()) plan.resources.push_back({p.id, r.feature, r.id, path});
        else if (r.required)
            plan.errors.push_back(owner(p.id, r.feature) + ": required resource not selected: " + r.id);
    }
}

// ---- Checks across packages ---------------------------------------------------

void report(ModResolution& plan, const std::string& what, const std::string& resource, const std::string& package,
            const std::string& feature, const std::string& other_package, const std::string& other_feature) {
    // what brings its own spaces, giving for example "a/f collides at plugin:x with b/g". The
    // entry being checked is named first, the one accepted earlier second.
    const std::string message =
        owner(package, feature) + what + resource + " with " + owner(other_package, other_feature);
    plan.diagnostics.push_back({message, resource, package, feature, other_package, other_feature});
    plan.errors.push_back(message);
}

void unique_plugins(ModResolution& plan) {
    std::vector<ModResolution::Plugin> kept;
    for (ModResolution::Plugin& pl : plan.plugins) {
        // A repeat from the same package and feature is dropped without a report; the same id from
        // any other owner is a collision, and the first one stays.
        const auto same = std::find_if(kept.begin(), kept.end(), [&](const auto& k) { return k.id == pl.id; });
        if (same == kept.end()) {
            kept.push_back(std::move(pl));
        } else if (same->package != pl.package || same->feature != pl.feature) {
            report(plan, " collides at ", "plugin:" + pl.id, pl.package, pl.feature, same->package, same->feature);
        }
    }
    plan.plugins = std::move(kept);
}

bool valid_write(const Write& w) {
    // A write has one of two forms: a replacement exactly as long as the guard, or sparse fields
    // with replace left empty. Having both is invalid.
    if (w.expected.empty()) return false;
    if (w.fields.empty()) return w.replace.size() == w.expected.size();
    if (!w.replace.empty()) return false;
    uint64_t end = 0;
    for (size_t i = 0; i < w.fields.size(); ++i) {
        const Write::Field& f = w.fields[i];
        // Fields must ascend without overlapping, though they may touch: [0,2) and [2,4) pass,
        // [0,2) and [1,3) do not.
        if (f.bytes.empty() || (i > 0 && f.offset < end)) return false;
        // Written as a subtraction after the offset test, so a huge offset cannot wrap around.
        // With an 8-byte guard, offset 6 leaves room for 2 bytes.
        if (f.offset > w.expected.size() || w.expected.size() - f.offset < f.bytes.size()) return false;
        end = f.offset + f.bytes.size();
    }
    return true;
}

// A run of bytes a write or an overlay owns: [start, start + size).
struct Piece {
    uint64_t start;
    // Borrowed from the write or overlay, so a Piece must not be used once that has been moved or
    // destroyed.
    const std::vector<uint8_t>* bytes;
};

// A sparse write owns only its fields; the gaps between them stay free for other packages,
// although its guard covers them as well.
std::vector<Piece> owned_pieces(const Write& w) {
    if (w.fields.empty()) return {{w.address, &w.replace}};
    std::vector<Piece> out;
    for (const Write::Field& f : w.fields) out.push_back({w.address + f.offset, &f.bytes});
    return out;
}

// The first position in both pieces where their bytes differ.
bool first_difference(const Piece& a, const Piece& b, uint64_t& at) {
    // The overlap runs from the later start to the earlier end. For [100,108) and [104,112)
    // positions 104 to 107 are compared; for separate pieces lo is not below hi and the loop never
    // runs. Overlapping bytes that agree are no conflict.
    const uint64_t lo = std::max(a.start, b.start);
    const uint64_t hi = std::min(a.start + a.bytes->size(), b.start + b.bytes->size());
    for (uint64_t pos = lo; pos < hi; ++pos)
        if ((*a.bytes)[pos - a.start] != (*b.bytes)[pos - b.start]) {
            at = pos;
            return true;
        }
    return false;
}

bool same_fields(const Write& a, const Write& b) {
    if (a.fields.size() != b.fields.size()) return false;
    // Comparing index by index is enough, because valid_write lets through only lists in ascending
    // order.
    for (size_t i = 0; i < a.fields.size(); ++i)
        if (a.fields[i].offset != b.fields[i].offset || a.fields[i].bytes != b.fields[i].bytes) return false;
    return true;
}

// none accepts the later entry and duplicate drops it without a report, while guard and collision
// drop it with an error.
enum class Finding { none, duplicate, guard, collision };

Finding compare_writes(const Write& accepted, const Write& w, uint64_t& at) {
    // The owner is not compared, so two packages making the same write merge into one. The caller
    // has already matched the targets.
    if (accepted.address == w.address && accepted.expected == w.expected && accepted.replace == w.replace &&
        same_fields(accepted, w))
        return Finding::duplicate;
    // Two writes that expect different original bytes at one position cannot both apply, so this
    // is reported even when the bytes they replace do not overlap.
    if (first_difference({accepted.address, &accepted.expected}, {w.address, &w.expected}, at)) return Finding::guard;
    for (const Piece& a : owned_pieces(accepted))
        for (const Piece& b : owned_pieces(w))
            if (first_difference(a, b, at)) return Finding::collision;
    return Finding::none;
}

void check_writes(ModResolution& plan) {
    std::vector<Write> accepted;
    for (Write& w : plan.writes) {
        // Built-in resolvers append writes of their own, so the form is checked here, before the
        // comparisons index into the byte vectors.
        if (!valid_write(w)) {
            plan.errors.push_back(owner(w.package, w.feature) + ": resolver emitted invalid write");
            continue;
        }
        Finding finding = Finding::none;
        const Write* other = nullptr;
        uint64_t at = 0;
        for (const Write& a : accepted) {
            if (a.target != w.target) continue;
            finding = compare_writes(a, w, at);
            other = &a;
            // Stopping at the first finding gives at most one report per write. A duplicate needs
            // no further look, since the accepted write it equals is already compatible with the
            // other accepted ones.
            if (finding != Finding::none) break;
        }
        if (finding == Finding::guard || finding == Finding::collision) {
            report(plan, finding == Finding::guard ? " has an incompatible guard at " : " collides at ",
                   byte_resource(w.target, at), w.package, w.feature, other->package, other->feature);
        } else if (finding == Finding::none) {
            // Only accepted writes are compared with later ones, so a rejected write causes no
            // follow-up errors.
            accepted.push_back(std::move(w));
        }
    }
    plan.writes = std::move(accepted);
}

// The first finding of an overlay against what was accepted before it.
Finding compare_overlay(const ModResolution& plan, const std::vector<Overlay>& accepted, const Overlay& o, uint64_t& at,
                        std::string& other_package, std::string& other_feature) {
    const Piece mine{o.offset, &o.payload};
    for (const Write& w : plan.writes) {
        if (w.target != o.target) continue;
        // Only the bytes a write owns count here, not its guard, and an overlay that carries the
        // same bytes is no conflict.
        for (const Piece& piece : owned_pieces(w))
            if (first_difference(piece, mine, at)) {
                other_package = w.package;
                other_feature = w.feature;
                return Finding::collision;
            }
    }
    for (const Overlay& a : accepted) {
        if (a.target != o.target) continue;
        // Ranges that merely touch, such as [0,16) and [16,32), do not overlap.
        if (a.offset >= o.offset + o.payload.size() || o.offset >= a.offset + a.payload.size()) continue;
        // The expected hash has to match too. Overlays with equal payloads at one offset but
        // different expected hashes are both kept.
        if (a.offset == o.offset && a.payload == o.payload && a.expected_sha256 == o.expected_sha256)
            return Finding::duplicate;
        if (first_difference({a.offset, &a.payload}, mine, at)) {
            other_package = a.package;
            other_feature = a.feature;
            return Finding::collision;
        }
    }
    return Finding::none;
}

void check_overlays(ModResolution& plan) {
    std::vector<Overlay> accepted;
    for (Overlay& o : plan.overlays) {
        uint64_t at = 0;
        std::string other_package, other_feature;
        const Finding finding = compare_overlay(plan, accepted, o, at, other_package, other_feature);
        if (finding == Finding::collision)
            report(plan, " collides at ", byte_resource(o.target, at), o.package, o.feature, other_package,
                   other_feature);
        else if (finding == Finding::none)
            accepted.push_back(std::move(o));
    }
    plan.overlays = std::move(accepted);
}

}  // namespace

bool encode_value(const std::string& value, int64_t addend, ModValueEncoding encoding, std::vector<uint8_t>& out) {
    int64_t v = 0;
    if (!modpkg::parse_canonical_int64(value, v)) return false;
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
    // Tested before the addition because signed overflow is undefined: with v at the maximum and
    // an addend of 1, v > kMax - 1 holds and the call fails.
    if ((addend > 0 && v > kMax - addend) || (addend < 0 && v < kMin - addend)) return false;
    const int64_t sum = v + addend;
    // The sign is tested before the cast, which would turn a negative sum into a huge unsigned
    // one.
    if (sum < 0 || (uint64_t)sum > modpkg::encoding_max(encoding)) return false;
    const uint64_t u = (uint64_t)sum;
    out.clear();
    if (encoding == ModValueEncoding::mips_lui_ori_u32) {
        // Each half is little-endian: 0x80123456 gives 12 80 and then 56 34. The upper half needs
        // no carry correction, because ori zero-extends its immediate.
        out = {(uint8_t)(u >> 16), (uint8_t)(u >> 24), (uint8_t)u, (uint8_t)(u >> 8)};
        return true;
    }
    // Lowest byte first: 0x1234 at width 2 gives 34 12.
    for (uint64_t i = 0; i < modpkg::encoding_width(encoding); ++i) out.push_back((uint8_t)(u >> (8 * i)));
    return true;
}

void build_entries(const ModPackageManager& store, const Participants& participants, ModResolution& plan) {
    const ModBuiltinResolverContext context{&participants, &store.selections};
    // Runs in dependency order, so entries of a dependency come first and a clash is reported
    // against the package that depends on it.
    for (const ModPackage* p : plan.packages) {
        const ModSelection& sel = stored_or_empty(store.selections, p->id);
        if (p->resolver == "declarative") {
            declarative_entries(*p, sel, plan);
        } else {
            // Takes the text after the first colon, so "builtin:foo" looks up "foo", the same id
            // check_participant tested.
            const std::string rid = p->resolver.substr(p->resolver.find(':') + 1);
            const ModBuiltinResolver* resolver = mod_find_builtin_resolver(rid);
            // The resolver appends straight to the plan's writes and errors. The general message
            // is added only while there is no error yet, as any error already fails the plan.
            if (resolver && !(*resolver)(*p, sel, context, plan.writes, plan.errors) && plan.errors.empty())
                plan.errors.push_back(p->id + ": built-in resolver failed");
        }
        overlay_entries(*p, sel, participants, store.selections, plan);
        plugin_entries(*p, sel, plan);
        resource_entries(*p, sel, plan);
    }
    // At most one derived disc may be active in the whole plan; the message joins the owners, as
    // in "a, b".
    if (plan.derived_discs.size() > 1) {
        std::string names;
        for (const ModResolution::DerivedDisc& d : plan.derived_discs) names += (names.empty() ? "" : ", ") + d.package;
        plan.errors.push_back("more than one derived-disc provider is active: " + names);
    }
    unique_plugins(plan);
    // Must run before check_overlays, which compares each overlay with plan.writes and relies on
    // it holding only accepted writes.
    check_writes(plan);
    check_overlays(plan);
}

}  // namespace QuorvaneV4::modplan
