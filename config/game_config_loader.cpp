// game.toml: the loader's frame and the sections of the game itself
// (identity and executable placement, discs, netplay, recompiler, data
// shards, load acceleration). The widescreen sections and the runtime blocks
// have their own files. Sections are read in a fixed order and the first
// problem ends the load, so a file with several problems always reports the
// same one.
#include <filesystem>
#include <set>
#include <string>
#include <system_error>

#include "config/config_loader.h"
#include "config/config_sections_cpp.h"
#include "config/toml_read_cpp.h"
#include "runtime/exec/psx_exe.h"

namespace fs = std::filesystem;

namespace QuorvaneV4 {
namespace {

using toml_read::fail;
using toml_read::find;
using toml_read::Value;

// Stack address when neither the file nor the executable header gives one.
constexpr uint32_t kDefaultStackBase = 0x801FFFF0u;
// The executable's payload size is rounded up to whole pages of this size.
constexpr uint32_t kTextPage = 0x1000u;
// Two patches, or two widescreen sites, on the same physical word clash.
constexpr uint32_t kPhysicalMask = 0x1FFFFFFFu;

// Follows links, so a link that leads nowhere counts as absent, as does a path whose status cannot
// be read. A directory passes this test.
bool entry_exists(const fs::path& p) {
    std::error_code ec;
    const fs::file_status st = fs::status(p, ec);
    return !ec && st.type() != fs::file_type::not_found && st.type() != fs::file_type::none;
}

// Only syntax errors are reworded here, to put the path in front of the parser's text. Anything
// else read_document throws passes through unchanged.
Value parse_document(const fs::path& path) {
    try {
        return toml_read::read_document(path);
    } catch (const toml::syntax_error& e) {
        fail("TOML syntax error in {}: {}", path.string(), e.what());
    }
}

// ---- [game]: identity and executable placement -------------------------------

struct Placement {
    // Each pointer is null when [game] lacks the key, which is what tells a key left out from one
    // written as 0.
    const Value* load_address;
    const Value* entry_pc;
    const Value* text_size;
    const Value* stack_base;
    // True when the file gives all four values, in which case the executable's header is not
    // needed.
    bool complete() const { return load_address && entry_pc && text_size && stack_base; }
};

// What the executable's own header says; ok is false when it cannot be read.
struct HeaderProbe {
    bool ok = false;
    uint32_t load_address = 0, entry = 0, size = 0, stack = 0;
};

// A failed parse is not an error here: ok stays false, and read_identity decides for each missing
// key whether there is another fallback or the load must end.
HeaderProbe probe_exe_header(const fs::path& exe) {
    HeaderProbe p;
    std::string error;  // a parser failure only means "no header"
    const auto parsed = Quorvane::PS1ExeParser::parse_file(exe.string(), error);
    if (!parsed) return p;
    const Quorvane::PS1ExeHeader& h = parsed->header;
    p.ok = true;
    p.load_address = h.t_addr;
    p.entry = h.pc0;
    // Rounds up to a whole page: 0x1801 becomes 0x2000, while 0x1000 stays 0x1000. The sum is
    // formed in 64 bits so that adding the page size less one cannot wrap.
    p.size = (uint32_t)(((uint64_t)h.t_size + kTextPage - 1) / kTextPage * kTextPage);
    p.stack = h.saved_sp;
    return p;
}

// A key in the file wins over the header, value by value, so a file may give some placement keys
// and leave the others to the executable. The path text goes back through exe_text as written,
// because read_recompiler derives the default output stem from it.
void read_identity(const Value& game, const std::string& file, const fs::path& root, GameConfig& c,
                   std::string& exe_text) {
    c.name = toml_read::text(toml_read::require(game, "name"));
    c.id = toml_read::text_or(game, "id", "");
    c.region = toml_read::text_or(game, "region", "");
    c.players = toml_read::low32s(toml_read::integer_or(game, "players", 1));

    // When both keys are present 'exe' wins and 'rom' is not looked at.
    if (const Value* exe = find(game, "exe")) exe_text = toml_read::text(*exe);
    else if (const Value* rom = find(game, "rom")) exe_text = toml_read::text(*rom);
    else fail("{}: [game] missing 'exe' or 'rom' field", file);
    c.exe_path = toml_read::resolve_path(root, exe_text);

    const Placement given{find(game, "load_address"), find(game, "entry_pc"), find(game, "text_size"),
                          find(game, "stack_base")};
    // The executable is opened only when at least one placement key is missing. With all four
    // given, a missing or unreadable executable does not stop the load at this point.
    const HeaderProbe header = given.complete() ? HeaderProbe{} : probe_exe_header(c.exe_path);

    if (given.load_address) c.load_address = toml_read::hex(*given.load_address, "game.load_address");
    else if (header.ok) c.load_address = header.load_address;
    else fail("game.toml: missing 'load_address' in [game] and could not auto-detect from EXE header");

    // Without a header the entry point falls back to the load address, so c.load_address must be
    // settled before this line.
    if (given.entry_pc) c.entry_pc = toml_read::hex(*given.entry_pc, "game.entry_pc");
    else c.entry_pc = header.ok ? header.entry : c.load_address;

    if (given.text_size) c.text_size = toml_read::hex(*given.text_size, "game.text_size");
    else if (header.ok) c.text_size = header.size;
    else fail("game.toml: missing 'text_size' in [game] and could not auto-detect from EXE header");

    // A zero stack address in the header means none was given, so it leads to kDefaultStackBase
    // just as an unreadable header does. A stack_base written in the file is taken as it is, zero
    // included.
    if (given.stack_base) c.stack_base = toml_read::hex(*given.stack_base, "game.stack_base");
    else c.stack_base = header.ok && header.stack != 0 ? header.stack : kDefaultStackBase;
}

// ---- [game] disc keys and [netplay] ------------------------------------------

void read_discs(const Value& game, const fs::path& root, GameConfig& c) {
    // A 'discs' list replaces the single 'disc' key: when it is present, even empty, 'disc' is
    // ignored. Paths keep the order of the file.
    if (const Value* discs = find(game, "discs")) {
        for (const std::string& d : toml_read::texts(*discs)) c.discs.push_back(toml_read::resolve_path(root, d));
    } else if (const Value* disc = find(game, "disc")) {
        c.discs.push_back(toml_read::resolve_path(root, toml_read::text(*disc)));
    }
    if (const Value* serials = find(game, "disc_serials")) c.disc_serials = toml_read::texts(*serials);
    // The flag is needed because 0 is a possible checksum and could not stand for "not given".
    if (const Value* crc = find(game, "disc_crc")) {
        c.has_disc_crc = true;
        c.disc_crc = toml_read::hex(*crc, "game.disc_crc");
    }
    c.disc_sha1 = toml_read::lower_ascii(toml_read::text_or(game, "disc_sha1", ""));
}

// Without a [netplay] section the record keeps its defaults, which are the same values the absent
// keys below would give.
void read_netplay(const Value& doc, GameConfig& c) {
    const Value* np = find(doc, "netplay");
    if (!np) return;
    c.netplay_require_cue = toml_read::flag_or(*np, "require_cue", false);
    c.netplay_required_tracks = toml_read::low32s(toml_read::integer_or(*np, "required_tracks", 0));
    // Sector 0 is a valid number, so the presence of the key, not its value, turns the check on.
    if (const Value* lba = find(*np, "required_leadout_lba")) {
        c.netplay_check_leadout = true;
        c.netplay_required_leadout_lba = toml_read::low32u(lba->as_integer());
    }
    c.netplay_required_disc_fp = toml_read::lower_ascii(toml_read::text_or(*np, "required_disc_fp", ""));
    if (const Value* fps = find(*np, "required_disc_fps"))
        for (const std::string& fp : toml_read::texts(*fps))
            c.netplay_required_disc_fps.push_back(toml_read::lower_ascii(fp));

    c.netplay_local_viewport = toml_read::lower_ascii(toml_read::text_or(*np, "local_viewport", ""));
    // Refers to the stored lower-case text, so "Vertical_Split" is accepted and kept as
    // "vertical_split". An empty string passes and counts as not set.
    const std::string& view = c.netplay_local_viewport;
    if (!view.empty() && view != "vertical_split")
        fail("[netplay] local_viewport must be \"vertical_split\", got '{}'", view);
    c.netplay_local_viewport_aspect = toml_read::lower_ascii(toml_read::text_or(*np, "local_viewport_aspect", ""));
    const std::string& aspect = c.netplay_local_viewport_aspect;
    if (!aspect.empty() && aspect != "16:9" && aspect != "21:9" && aspect != "adaptive")
        fail("[netplay] local_viewport_aspect must be \"16:9\", \"21:9\", or \"adaptive\", got '{}'", aspect);
    // Tested last, so an unknown aspect is reported as such even when local_viewport is missing
    // too: "4:3" alone fails on its value, "16:9" alone fails here.
    if (!aspect.empty() && view.empty()) fail("[netplay] local_viewport_aspect requires local_viewport");
}

// ---- [recompiler] ----------------------------------------------------------------

RecompilerPatch read_patch(const Value& p) {
    // Everything but note is required. The checks that need the other patches, or the file name
    // for the message, are left to read_patches.
    RecompilerPatch patch;
    patch.id = toml_read::text(toml_read::require(p, "id"));
    patch.address = toml_read::hex_required(p, "address", "recompiler.patch.address");
    patch.expected = toml_read::hex_required(p, "expected", "recompiler.patch.expected");
    patch.replacement = toml_read::hex_required(p, "replacement", "recompiler.patch.replacement");
    patch.note = toml_read::text_or(p, "note", "");
    return patch;
}

// The two sets live for one call and see each patch in file order, so of two clashing patches it
// is the later one that is reported.
void read_patches(const Value& patches, const std::string& file, GameConfig& c) {
    std::set<std::string> ids;
    std::set<uint32_t> sites;
    for (const Value& p : patches.as_array()) {
        RecompilerPatch patch = read_patch(p);
        if (patch.id.empty()) fail("recompiler.patch.id must not be empty");
        // MIPS instructions are four bytes long and lie on four-byte boundaries. An address such
        // as 0x80010002 leaves remainder 2 and would straddle two instructions.
        if (patch.address % 4 != 0)
            fail("{}: recompiler patch '{}' address 0x{:08X} is not instruction-aligned", file, patch.id,
                 patch.address);
        // Ids are compared exactly, so two that differ only in letter case are distinct.
        if (!ids.insert(patch.id).second) fail("{}: duplicate [[recompiler.patch]] id '{}'", file, patch.id);
        // Dropping the top three bits makes the segment forms of an address equal: 0x80010000 and
        // 0xA0010000 both give 0x00010000. Only the comparison uses this form; the patch keeps its
        // address as written.
        const uint32_t phys = patch.address & kPhysicalMask;
        if (!sites.insert(phys).second)
            fail("{}: duplicate [[recompiler.patch]] physical address 0x{:08X} (KUSEG/KSEG aliases are one site)",
                 file, phys);
        c.recompiler_patches.push_back(std::move(patch));
    }
}

// Needs the exe_text that read_identity filled. The function lists of the same section are left to
// read_recompiler_lists, which load_game_config calls later.
void read_recompiler(const Value& doc, const std::string& file, const fs::path& root, const std::string& exe_text,
                     GameConfig& c) {
    const Value* rec = find(doc, "recompiler");
    if (!rec) fail("{}: missing [recompiler] block", file);
    const Value* seeds = find(*rec, "seeds");
    if (!seeds) fail("{}: [recompiler] missing 'seeds' field", file);
    c.seeds_path = toml_read::resolve_path(root, toml_read::text(*seeds));
    if (const Value* v = find(*rec, "bios_thunks")) c.bios_thunks_path = toml_read::resolve_path(root, toml_read::text(*v));
    if (const Value* v = find(*rec, "bios_config")) c.bios_config_path = toml_read::resolve_path(root, toml_read::text(*v));
    // The default goes through resolve_path as well, so it lands under the project root and not
    // under the working directory.
    c.out_dir = toml_read::resolve_path(root, toml_read::text_or(*rec, "out_dir", "generated"));
    c.recompiler_strict = toml_read::flag_or(*rec, "strict", true);
    c.recompiler_discovery = toml_read::text_or(*rec, "discovery", "whole-image");
    // Compared without folding case, unlike the [netplay] words, so 'Reachable' is refused.
    if (c.recompiler_discovery != "whole-image" && c.recompiler_discovery != "reachable")
        fail("{}: [recompiler].discovery must be 'whole-image' or 'reachable'", file);
    // A given out_stem is used unchanged, even if it ends in ".bin". Otherwise it comes from the
    // last path component: "disc/GAME.EXE" gives "GAME", and a name with another ending is kept
    // whole.
    if (const Value* stem = find(*rec, "out_stem")) c.out_stem = toml_read::text(*stem);
    else c.out_stem = derive_out_stem(fs::path(exe_text).filename().string());
    if (const Value* patches = find(*rec, "patch")) read_patches(*patches, file, c);
}

// The function lists come later in the order than the rest of [recompiler].
void read_recompiler_lists(const Value& doc, GameConfig& c) {
    // This cannot fail for a missing section when called in load_game_config's order, since
    // read_recompiler has already refused such a file.
    const Value& rec = toml_read::require(doc, "recompiler");
    c.mod_function_entry_funcs =
        toml_read::hex_list(rec, "mod_function_entry_funcs", "recompiler.mod_function_entry_funcs");
    c.hot_funcs = toml_read::hex_list(rec, "hot_funcs", "recompiler.hot_funcs");
    c.load_charge_batch = toml_read::flag_or(rec, "load_charge_batch", false);
    c.load_charge_batch_funcs =
        toml_read::hex_list(rec, "load_charge_batch_funcs", "recompiler.load_charge_batch_funcs");
    // The hot functions stand in only when batching is on and no list of its own was given, so
    // hot_funcs must be read first. A list that is given is stored even when the switch is off.
    if (c.load_charge_batch_funcs.empty() && c.load_charge_batch) c.load_charge_batch_funcs = c.hot_funcs;
}

// ---- [video] offer_vulkan, [data_shards], [load_accel.vsync_query] --------------

void read_offer_vulkan(const Value& doc, GameConfig& c) {
    // This one [video] key belongs to GameConfig itself; the section's other settings go into
    // c.runtime through parse_runtime_block.
    if (const Value* video = find(doc, "video")) c.offer_vulkan = toml_read::flag_or(*video, "offer_vulkan", false);
}

void read_data_shards(const Value& doc, GameConfig& c) {
    if (const Value* shards = find(doc, "data_shards"))
        c.data_shard_funcs = toml_read::hex_list(*shards, "funcs", "data_shards.funcs");
}

// The five addresses are all or nothing: none leaves the feature's fields at their defaults, one
// to four is an error, and five are read together with the site lists.
void read_vsync_query(const Value& doc, const std::string& file, GameConfig& c) {
    const Value* accel = find(doc, "load_accel");
    const Value* vq = accel ? find(*accel, "vsync_query") : nullptr;
    if (!vq) return;
    static const char* const kAddressKeys[] = {"func", "counter_addr", "gpustat_ptr_addr", "timer1_ptr_addr",
                                               "timer1_cache_addr"};
    int present = 0;
    // Counts keys that are present, whatever they hold; a bad value is only found when
    // hex_required reads it.
    for (const char* k : kAddressKeys) present += toml_read::has(*vq, k) ? 1 : 0;
    if (present == 0) return;  // the site lists are not read at all then
    if (present < 5)
        fail("{}: [load_accel.vsync_query] func, counter_addr, gpustat_ptr_addr, timer1_ptr_addr, and "
             "timer1_cache_addr must be set together",
             file);
    const std::string prefix = "load_accel.vsync_query.";
    // Paired with kAddressKeys by index, so both arrays must keep the same order and length.
    // Swapping two entries in one of them would store an address in the wrong field without any
    // error.
    uint32_t* const fields[] = {&c.vsync_query_func, &c.vsync_query_counter_addr, &c.vsync_query_gpustat_ptr_addr,
                                &c.vsync_query_timer1_ptr_addr, &c.vsync_query_timer1_cache_addr};
    for (int i = 0; i < 5; ++i)
        *fields[i] = toml_read::hex_required(*vq, kAddressKeys[i], prefix + kAddressKeys[i]);
    c.vsync_query_event_horizon_sites =
        toml_read::hex_list(*vq, "event_horizon_sites", prefix + "event_horizon_sites");
    c.vsync_query_event_horizon_extra_sites =
        toml_read::hex_list(*vq, "event_horizon_extra_sites", prefix + "event_horizon_extra_sites");
    c.vsync_query_event_horizon_any = toml_read::flag_or(*vq, "event_horizon_any", false);
}

// [game] wins when both blocks exist. The result refers into doc, so doc must outlive it.
const Value& identity_block(const Value& doc, const std::string& file) {
    if (const Value* game = find(doc, "game")) return *game;
    if (const Value* program = find(doc, "program")) return *program;
    fail("{}: missing [game] (or [program]) block", file);
}

// Normalising works on the text alone: "cfg/../game.toml" loses its "cfg/.." without the disk
// being asked, and links are not resolved. If no absolute form can be had, the path is normalised
// as given.
fs::path absolute_config_path(const fs::path& path) {
    std::error_code ec;
    const fs::path abs = fs::absolute(path, ec);
    return (ec ? path : abs).lexically_normal();
}

}  // namespace

// The record is local until the final return, so a throw from any reader leaves the caller with
// nothing. The calls are not freely interchangeable: the project root must be known before any
// path is resolved, and read_identity must run before read_recompiler. Moving the others changes
// which problem is reported first.
GameConfig load_game_config(const fs::path& path, const fs::path& search_top) {
    GameConfig c;
    c.config_path = absolute_config_path(path);
    const std::string file = c.config_path.string();
    // Checked before parsing so that a missing file gets its own message instead of a reader's
    // error.
    if (!entry_exists(c.config_path)) fail("game config not found: {}", file);
    c.project_root = find_project_root(c.config_path, search_top);
    const fs::path& root = c.project_root;

    // Kept in a local for the whole load, because game refers into it and the section readers look
    // their tables up in it.
    const Value doc = parse_document(c.config_path);
    const Value& game = identity_block(doc, file);
    std::string exe_text;
    read_identity(game, file, root, c, exe_text);
    read_discs(game, root, c);
    read_netplay(doc, c);
    read_recompiler(doc, file, root, exe_text, c);
    read_offer_vulkan(doc, c);
    read_data_shards(doc, c);
    read_recompiler_lists(doc, c);
    read_vsync_query(doc, file, c);
    // Widescreen and runtime blocks come last, so their problems show only once the game's own
    // sections have been read without error.
    read_widescreen_section(doc, file, c);
    c.runtime = parse_runtime_block(doc, root);
    return c;
}

}  // namespace QuorvaneV4
