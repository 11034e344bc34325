// BIOS profile files.
#include "config/bios_profile.h"

#include <system_error>

#include "config/bios_rom_name.h"
#include "config/config_loader.h"
#include "config/toml_read_cpp.h"

namespace fs = std::filesystem;

namespace QuorvaneV4 {
namespace {

using toml_read::fail;
using toml_read::find;
using toml_read::hex;
using toml_read::hex_required;
using toml_read::Value;

// Clears the top three address bits, so 0x80030000 and 0xA0030000 both become 0x00030000. A
// profile may restate this value but not change it.
constexpr uint32_t kNormalizeMask = 0x1FFFFFFFu;

// Appends one entry per table, in file order. Without the list the profile keeps an empty vector,
// which is no error.
void read_vectors(const Value& rec, BiosProfile& p) {
    const Value* list = find(rec, "bios_vectors");
    if (!list) return;
    for (const Value& t : list->as_array()) {
        BiosVector v;
        v.ram_addr = hex_required(t, "ram_addr", "bios_vectors.ram_addr");
        v.index_reg = toml_read::low32s(toml_read::require(t, "index_reg").as_integer());
        v.table_rom_addr = hex_required(t, "table_rom_addr", "bios_vectors.table_rom_addr");
        v.table_count = toml_read::low32s(toml_read::require(t, "table_count").as_integer());
        // The one optional field here: leaving it out reads the same as writing 0.
        v.table_ram_addr = toml_read::hex_or(t, "table_ram_addr", "bios_vectors.table_ram_addr", 0);
        p.bios_vectors.push_back(v);
    }
}

void read_aliases(const Value& rec, BiosProfile& p) {
    const Value* list = find(rec, "bios_aliases");
    if (!list) return;
    // The braces fill BiosAlias by position, so the two reads must stay in the order of its
    // fields, ram_addr before target_key.
    for (const Value& t : list->as_array())
        p.bios_aliases.push_back({hex_required(t, "ram_addr", "bios_aliases.ram_addr"),
                                  hex_required(t, "target_key", "bios_aliases.target_key")});
}

// Optional as a whole, and so is each of its two parts: a block with only the mask, or only
// copies, is accepted.
void read_address_model(const Value& rec, const std::string& file, BiosProfile& p) {
    const Value* model = find(rec, "address_model");
    if (!model) return;
    if (const Value* mask = find(*model, "normalize_mask"))
        if (hex(*mask, "address_model.normalize_mask") != kNormalizeMask)
            fail("{}: address_model.normalize_mask must be 0x1FFFFFFF", file);
    const Value* copies = find(*model, "copy");
    if (!copies) return;
    for (const Value& t : copies->as_array()) {
        BiosAddrCopy c;
        c.name = toml_read::text(toml_read::require(t, "name"));
        c.rom_lo = hex_required(t, "rom_lo", "address_model.copy.rom_lo");
        c.rom_hi = hex_required(t, "rom_hi", "address_model.copy.rom_hi");
        c.ram_lo = hex_required(t, "ram_lo", "address_model.copy.ram_lo");
        c.runtime_base = hex_required(t, "runtime_base", "address_model.copy.runtime_base");
        // Required, with no default, and compared exactly: "RAM" in capitals is refused like any
        // other unknown word.
        const std::string key = toml_read::text(toml_read::require(t, "dispatch_key"));
        if (key != "ram" && key != "rom")
            fail("{}: address_model.copy '{}': dispatch_key must be \"ram\" or \"rom\", got '{}'", file, c.name, key);
        // Only two spellings get past the check above, so false here can only mean "rom".
        c.dispatch_ram = key == "ram";
        c.kernel_bless = toml_read::flag_or(t, "kernel_bless", false);
        p.address_copies.push_back(c);
    }
}

// Needs p.project_root already set, since the seed list and output folder are resolved against it.
// rom_text is the ROM name as the profile spells it, not the path it resolved to.
void read_recompiler(const Value& doc, const std::string& file, const std::string& rom_text, BiosProfile& p) {
    const Value* rec = find(doc, "recompiler");
    if (!rec) fail("{}: missing [recompiler] block", file);
    const Value* seeds = find(*rec, "seeds");
    if (!seeds) fail("{}: [recompiler] missing 'seeds' field", file);
    p.seeds_path = toml_read::resolve_path(p.project_root, toml_read::text(*seeds));
    p.out_dir = toml_read::resolve_path(p.project_root, toml_read::text_or(*rec, "out_dir", "generated"));
    p.strict = toml_read::flag_or(*rec, "strict", true);
    // The default stem comes from the file name in the profile, so rom = "bios/abc.bin" hands
    // "abc.bin" to derive_out_stem. Taking p.rom_path instead would let the output name change
    // with whichever matching image was found on disk.
    p.out_stem = toml_read::text_or(*rec, "out_stem", derive_out_stem(fs::path(rom_text).filename().string()));
    read_vectors(*rec, p);
    read_aliases(*rec, p);
    read_address_model(*rec, file, p);
    if (const Value* slots = find(*rec, "install_slots"))
        for (const Value& t : slots->as_array())
            p.install_slots.push_back(hex_required(t, "ram_addr", "install_slots.ram_addr"));
    // Both addresses fall back to 0, which leaves the feature tied to each of them off.
    if (const Value* exports = find(*rec, "runtime_exports")) {
        p.shell_entry_phys = toml_read::hex_or(*exports, "shell_entry_phys", "runtime_exports.shell_entry_phys", 0);
        p.deliver_event_ret =
            toml_read::hex_or(*exports, "deliver_event_ret", "runtime_exports.deliver_event_ret", 0);
    }
}

// Rewords a syntax error so that the message carries the path; other exceptions pass through as
// they are.
Value parse_profile(const fs::path& path) {
    try {
        return toml_read::read_document(path);
    } catch (const toml::syntax_error& e) {
        fail("TOML syntax error in {}: {}", path.string(), e.what());
    }
}

}  // namespace

// Fills a local profile and returns it only at the end, so a failure at any step throws and the
// caller never sees a half-read one. The project root has to be found before any relative path is
// resolved.
BiosProfile load_bios_config(const fs::path& path) {
    BiosProfile p;
    std::error_code ec;
    p.config_path = fs::absolute(path, ec).lexically_normal();
    // If no absolute form can be made, the path is used as the caller gave it.
    if (ec) p.config_path = path;
    const std::string file = p.config_path.string();
    // Checked before parsing so that a missing file gets its own message; any other status error
    // is reported as not found too.
    const fs::file_status st = fs::status(p.config_path, ec);
    if (ec || st.type() == fs::file_type::not_found || st.type() == fs::file_type::none)
        fail("config file not found: {}", file);
    p.project_root = find_project_root(p.config_path);

    const Value doc = parse_profile(p.config_path);
    if (find(doc, "runtime"))
        fail("{}: a BIOS profile has no [runtime] block \xE2\x80\x94 it describes an image, not a preference. Runtime "
             "options belong in game.toml / settings.toml. (The BIOS-dependent HLE gating is expressed by "
             "[recompiler.runtime_exports]: shell_entry_phys enables the boot-skip, deliver_event_ret enables the "
             "kernel-call HLE tier.)",
             file);
    const Value* program = find(doc, "program");
    // [program] wins when both blocks are present; [game] is only a fallback, as "exe" is for
    // "rom" below.
    if (!program) program = find(doc, "game");
    if (!program) fail("{}: missing [program] (or [game]) block", file);

    p.name = toml_read::text(toml_read::require(*program, "name"));
    p.id = toml_read::text_or(*program, "id", "");
    const Value* rom = find(*program, "rom");
    if (!rom) rom = find(*program, "exe");
    if (!rom) fail("{}: [program] missing 'rom' or 'exe' field", file);
    const std::string rom_text = toml_read::text(*rom);
    // Two steps: the text is resolved against the project root, then a name with no file behind it
    // may be swapped for a matching image beside it or in "bios". With no match the path comes
    // back unchanged, so a missing ROM raises no error here.
    p.rom_path = resolve_bios_rom(toml_read::resolve_path(p.project_root, rom_text));
    p.load_address = hex_required(*program, "load_address", "program.load_address");
    // Defaults to the load address, which therefore has to be read first.
    p.entry_pc = toml_read::hex_or(*program, "entry_pc", "program.entry_pc", p.load_address);
    p.text_size = hex_required(*program, "text_size", "program.text_size");
    // Recorded as written: no hash is computed here, and an image counts as not redistributable
    // unless the profile says it is.
    if (const Value* image = find(*program, "image")) {
        p.image_sha256 = toml_read::text_or(*image, "sha256", "");
        p.redistributable = toml_read::flag_or(*image, "redistributable", false);
    }
    read_recompiler(doc, file, rom_text, p);
    return p;
}

}  // namespace QuorvaneV4
