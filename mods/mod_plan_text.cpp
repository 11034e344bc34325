// The plan's texts: byte names for conflict messages, hex bytes, and the
// canonical plan text whose SHA-256 is the plan's fingerprint. The text
// depends only on the disc, the packages taking part with their selections
// and the finished entries, in their fixed order.
#include <cinttypes>
#include <cstdio>

#include "mods/mod_plan.h"

namespace QuorvaneV4 {

namespace {

// Appends the plan's facts to one growing string, one line per fact: the disc, each package with
// its features and options, the writes, overlays, derived discs, plugins and resources. Nothing is
// sorted here, so the line order is the order of the plan's own vectors. Since the fingerprint is
// taken over these bytes, changing a label, a separator or the order changes it for an unchanged
// plan. The hex helpers also serve the names given to single bytes.
const char* target_name(ModPatchTarget target) {
    switch (target) {
        case ModPatchTarget::main_exe: return "main_exe";
        case ModPatchTarget::disc_raw: return "disc_raw";
        default: return "disc_user";
    }
}

// Lower case without prefix or padding: 0x800 gives "800" and 0 gives "0". The longest value has
// 16 digits, so the buffer also holds the NUL.
std::string hex_number(uint64_t v) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%" PRIx64, v);
    return buf;
}

// The feature and option lines of one package under its selection, read
// without validation; a package without a selection shows its defaults.
void package_lines(std::string& out, const ModPackage& p, const ModSelection* selection) {
    out += p.id + "@" + p.version + "\n";
    for (const ModFeature& f : p.features) {
        const ModFeatureSelection* fs = nullptr;
        if (selection && !f.legacy) {
            const auto it = selection->features.find(f.id);
            if (it != selection->features.end()) fs = &it->second;
        }
        // The default stands unless something overrides it. A legacy feature follows the package's
        // own switch, while another feature needs an entry with enabled_set, because an entry may
        // hold only option values.
        bool enabled = f.default_enabled;
        if (selection && f.legacy) enabled = selection->enabled;
        else if (fs && fs->enabled_set) enabled = fs->enabled;
        out += "feature:" + f.id + "=" + (enabled ? "enabled" : "disabled") + "\n";

        const std::map<std::string, std::string>* values = nullptr;
        if (selection && f.legacy) values = &selection->values;
        else if (fs) values = &fs->values;
        // Options are listed for disabled features too, so changing one there still changes the
        // text.
        for (const ModOption& o : p.options) {
            if (o.feature != f.id) continue;
            std::string value = o.default_value;
            if (values) {
                const auto it = values->find(o.id);
                if (it != values->end()) value = it->second;
            }
            out += "feature:" + f.id + ":" + o.id + "=" + value + "\n";
        }
    }
}

void write_line(std::string& out, const ModResolution::Write& w) {
    const std::string owner = ":" + w.package + ":" + w.feature + "\n";
    if (w.fields.empty()) {
        out += std::string(target_name(w.target)) + "@" + hex_number(w.address) + ":" + hex_bytes(w.expected) + ">" +
               hex_bytes(w.replace) + owner;
        return;
    }
    // A sparse write lists the bytes of its fields, each followed by a comma, and not w.replace. A
    // guard of aa bb with byte cc at offset 1 reads "guard=aabb:owned=1=cc," before the owner.
    out += std::string("sparse_") + target_name(w.target) + "@" + hex_number(w.address) +
           ":guard=" + hex_bytes(w.expected) + ":owned=";
    for (const ModResolution::Write::Field& f : w.fields) out += hex_number(f.offset) + "=" + hex_bytes(f.bytes) + ",";
    out += owner;
}

}  // namespace

// Names one byte as a range whose end is exclusive: address 0x10 of disc_raw gives
// "disc_raw:0x10-0x11".
std::string byte_resource(ModPatchTarget target, uint64_t address) {
    return std::string(target_name(target)) + ":0x" + hex_number(address) + "-0x" + hex_number(address + 1);
}

std::string hex_bytes(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const uint8_t b : bytes) {
        // High half first, so 0x3a becomes "3a" and each byte takes exactly two digits.
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::string plan_text(const ModResolution& plan, const std::map<std::string, ModSelection>& selections,
                      const std::string& disc_sha256) {
    std::string out = "source_disc=" + disc_sha256 + "\n";
    for (const ModPackage* p : plan.packages) {
        const auto it = selections.find(p->id);
        package_lines(out, *p, it == selections.end() ? nullptr : &it->second);
    }
    for (const ModResolution::Write& w : plan.writes) write_line(out, w);
    for (const ModResolution::Overlay& o : plan.overlays)
        out += std::string(o.target == ModPatchTarget::disc_raw ? "disc_raw_overlay" : "disc_user_overlay") + "@" +
               hex_number(o.offset) + ":" + o.sha256 + ":" + o.expected_sha256 + ":" + o.package + ":" + o.feature +
               "\n";
    for (const ModResolution::DerivedDisc& d : plan.derived_discs)
        out += "derived_disc:" + d.kind + ":" + d.patch_sha256 + ":" + std::to_string(d.output_size) + ":" +
               d.output_sha256 + ":" + d.package + "\n";
    for (const ModResolution::Plugin& pl : plan.plugins)
        out += "plugin:" + pl.id + ":" + pl.package + ":" + pl.feature + "\n";
    // The path goes in as it is spelled, so the same file chosen under another path gives another
    // text.
    for (const ModResolution::Resource& r : plan.resources)
        out += "resource:" + r.package + ":" + r.feature + ":" + r.resource + "=" + r.path.native() + "\n";
    return out;
}

}  // namespace QuorvaneV4
