// game.toml: the loader's frame, identity and executable placement, discs
// and netplay, the recompiler table, data shards and load acceleration.
#include <unistd.h>

#include "config_fixture.h"

namespace {

using QuorvaneV4::load_game_config;

// ---- Frame -----------------------------------------------------------------------

TEST_F(ConfigProject, MinimalFileLoadsWithEveryDefault) {
    const GameConfig c = load(minimal());
    // SetUp created .git in dir, so the search for the root stops there. The relative exe and
    // seeds paths and the default "generated" directory are all joined to that root.
    EXPECT_EQ(c.config_path, dir / "game.toml");
    EXPECT_EQ(c.project_root, dir.path);
    EXPECT_EQ(c.name, "Test Game");
    EXPECT_EQ(c.id, "");
    EXPECT_EQ(c.players, 1);
    EXPECT_EQ(c.exe_path, dir / "bin/GAME.EXE");
    EXPECT_EQ(c.load_address, 0x80010000u);
    EXPECT_EQ(c.entry_pc, 0x80010008u);
    EXPECT_EQ(c.text_size, 0x1000u);
    EXPECT_EQ(c.stack_base, 0x801FFF00u);
    EXPECT_TRUE(c.discs.empty());
    EXPECT_FALSE(c.has_disc_crc);
    EXPECT_EQ(c.seeds_path, dir / "seeds.txt");
    EXPECT_EQ(c.out_dir, dir / "generated");
    EXPECT_TRUE(c.bios_thunks_path.empty());
    EXPECT_TRUE(c.bios_config_path.empty());
    EXPECT_TRUE(c.recompiler_strict);
    EXPECT_EQ(c.recompiler_discovery, "whole-image");
    // With no out_stem key the stem comes from the executable's file name: bin/GAME.EXE gives
    // GAME.EXE, and cutting the ending leaves GAME.
    EXPECT_EQ(c.out_stem, "GAME");
    EXPECT_TRUE(c.recompiler_patches.empty());
    EXPECT_FALSE(c.offer_vulkan);
    EXPECT_FALSE(c.load_charge_batch);
    // Zero stands for "no query configured"; a file without [load_accel.vsync_query] loads without
    // complaint.
    EXPECT_EQ(c.vsync_query_func, 0u);
}

TEST_F(ConfigProject, FrameMessagesShowTheAbsolutePath) {
    // The working directory belongs to the whole process, so it is saved here and put back before
    // dir is removed and before other tests run.
    const fs::path old = fs::current_path();
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    auto error_of = [](const fs::path& p) -> std::string {
        try {
            load_game_config(p);
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "(loaded)";
    };
    // No directory "sub" exists, and the expected message has no "sub/..": the path is made
    // absolute and normalised as text, without needing its parts on disk.
    const std::string missing = error_of("sub/../nowhere.toml");
    write_text(dir / "empty.toml", "");
    const std::string empty = error_of("empty.toml");
    // The table header lacks its closing bracket, so this file fails in the TOML parser, whereas
    // the empty file parses and fails only for want of a [game] table.
    write_text(dir / "broken.toml", "[game\nname = 1\n");
    const std::string broken = error_of("./broken.toml");
    fs::create_directories(dir / "folder.toml");
    const std::string folder = error_of("folder.toml");
    ASSERT_EQ(chdir(old.c_str()), 0);

    // The four messages are compared only after the old directory is back, so a failed comparison
    // cannot leave later tests running inside a deleted directory.
    EXPECT_EQ(missing, "game config not found: " + (dir / "nowhere.toml").string());
    EXPECT_EQ(empty, (dir / "empty.toml").string() + ": missing [game] (or [program]) block");
    // rfind with start position 0 can match only at the beginning, so this is a prefix test. The
    // parser's own wording after the path is left open.
    EXPECT_EQ(broken.rfind("TOML syntax error in " + (dir / "broken.toml").string() + ": ", 0), 0u) << broken;
    EXPECT_EQ(folder, (dir / "folder.toml").string() + ": cannot read: Is a directory");
}

// TOML is UTF-8 text. A stray byte inside a quoted key or string once made
// the TOML library read past its buffer while it wrote its own message; the
// file is refused first, naming the line and column. UTF-8 text still loads.
TEST_F(ConfigProject, TextThatIsNotUtf8IsRefusedWithItsPlace) {
    // The path is expected twice: once from the loader's "TOML syntax error in" frame and once as
    // the start of the place description.
    const std::string prefix = "TOML syntax error in " + file() + ": " + file();
    EXPECT_EQ(error("'\x98ga'\x98game"), prefix + ": line 1, column 2: not UTF-8 text (byte 0x98)");
    EXPECT_EQ(error(minimal() + "[video]\nlabel = \"caf\xE9\"\n"),
              prefix + ": line 11, column 13: not UTF-8 text (byte 0xE9)");
    std::string wide = minimal();
    const std::string name = "Caf\xC3\xA9 \xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0 \xF0\x9F\x8E\xAE";
    // The 9 is the length of "Test Game". The new name mixes characters of two, three and four
    // bytes, and must come back byte for byte.
    wide.replace(wide.find("Test Game"), 9, name);
    EXPECT_EQ(load(wide).name, name);
}

TEST_F(ConfigProject, RecompilerBlockIsRequired) {
    // The [game] table here is complete, so the only thing left to report is the absent block; the
    // second text has the block but not its one required key.
    EXPECT_EQ(error(game_block()), file() + ": missing [recompiler] block");
    EXPECT_EQ(error(game_block() + "[recompiler]\nstrict = false\n"), file() + ": [recompiler] missing 'seeds' field");
}

// Wrong TOML types and absent required keys raise the library's own errors.
TEST_F(ConfigProject, WrongTypesRaiseTheLibrarysError) {
    // The row "video = 3" puts its key before the minimum, because a key written after a table
    // header would belong to that table. The other rows add to the end or leave out one key.
    const struct {
        std::string text;
        const char* mentions;
    } cases[] = {
        {minimal("[video]\noffer_vulkan = \"yes\"\n"), "boolean"},
        {"video = 3\n" + minimal(), "table"},
        {"[game]\nexe = \"a\"\n" + kRecompiler, "name"},
        {game_block("players = \"2\"\n") + kRecompiler, "integer"},
        {game_block("discs = [\"a\", 1]\n") + kRecompiler, "string"},
        {minimal("[netplay]\nrequire_cue = 1\n"), "boolean"},
        {minimal("[data_shards]\nfuncs = \"80010000\"\n"), "array"},
    };
    for (const auto& c : cases) {
        const std::string e = library_error(c.text);
        // Only a word is looked for, since the full text belongs to the library. A load that
        // succeeds fails here too, as "(loaded without error)" holds none of the words.
        EXPECT_NE(e.find(c.mentions), std::string::npos) << c.text << "\n" << e;
        // library_error puts "loader error instead" before a runtime error. Without this check a
        // message of the loader that happened to contain "name" or "string" would pass as the
        // library's.
        EXPECT_EQ(e.find("loader error"), std::string::npos) << e;
    }
}

TEST_F(ConfigProject, OfferVulkan) {
    EXPECT_TRUE(load(minimal("[video]\noffer_vulkan = true\n")).offer_vulkan);
    // A [video] table that lacks the key behaves like no table at all: the default false stays.
    EXPECT_FALSE(load(minimal("[video]\nsupersampling = 2\n")).offer_vulkan);
}

// ---- [game] identity and placement ----------------------------------------------

TEST_F(ConfigProject, GameIsUsedOverProgramAndMessagesSayGame) {
    // This [program] has no usable exe key, so it would be refused if it were read. The load
    // succeeds because [game] is present and the other table is then ignored.
    const GameConfig c = load(minimal("[program]\nname = \"Other\"\nexee = \"typo\"\n"));
    EXPECT_EQ(c.name, "Test Game");
    const std::string program = "[program]\nname = \"P\"\nexe = \"P.EXE\"\nload_address = \"80010000\"\n"
                                "text_size = \"1000\"\n" + kRecompiler;
    EXPECT_EQ(load(program).name, "P");
    // The text has only [program], yet the messages name [game] and game.load_address: both
    // spellings share one reading path and one set of field names.
    EXPECT_EQ(error("[program]\nname = \"P\"\n" + kRecompiler), file() + ": [game] missing 'exe' or 'rom' field");
    EXPECT_EQ(error("[program]\nname = \"P\"\nexe = \"P\"\nload_address = \"x\"\n" + kRecompiler),
              "config field 'game.load_address': expected hex string, got 'x' (stoul)");
}

TEST_F(ConfigProject, IdentityKeys) {
    // exe wins over rom when both are given, an absolute path is not joined to the project root,
    // and players = 0 is kept rather than raised to the default 1.
    const GameConfig c =
        load("[game]\nname = \"N\"\nid = \"SLUS-00001\"\nregion = \"NTSC-U\"\nplayers = 0\n"
             "exe = \"/abs/GAME.EXE\"\nrom = \"ignored.bin\"\nload_address = \"80010000\"\ntext_size = \"2000\"\n" +
             kRecompiler);
    EXPECT_EQ(c.id, "SLUS-00001");
    EXPECT_EQ(c.region, "NTSC-U");
    EXPECT_EQ(c.players, 0);
    EXPECT_EQ(c.exe_path, fs::path("/abs/GAME.EXE"));
    // The executable does not exist: entry and stack fall back.
    EXPECT_EQ(c.entry_pc, 0x80010000u);
    // Without a stack_base key or a header to read, the stack gets this fixed value, while the
    // entry point above falls back to load_address.
    EXPECT_EQ(c.stack_base, 0x801FFFF0u);
    // rom serves as the executable path when exe is absent. The zeros count as given values: a
    // test for zero instead of for the key's presence would end in the "missing" errors.
    const GameConfig r = load("[game]\nname = \"N\"\nrom = \"roms/x.bin\"\nload_address = \"0\"\ntext_size = \"0\"\n" +
                              kRecompiler);
    EXPECT_EQ(r.exe_path, dir / "roms/x.bin");
    EXPECT_EQ(r.out_stem, "x");
}

TEST_F(ConfigProject, PlacementFromTheExecutableHeader) {
    // Bare RAM offsets are normalised to KSEG0; the size rounds up to pages.
    write_exe(dir / "bin/GAME.EXE", {0x00010010u, 0x00010000u, 0x1804u, 0});
    // None of the placement keys is set, so all four values below must come from the header just
    // written.
    const std::string game = "[game]\nname = \"N\"\nexe = \"bin/GAME.EXE\"\n";
    GameConfig c = load(game + kRecompiler);
    EXPECT_EQ(c.load_address, 0x80010000u);
    EXPECT_EQ(c.entry_pc, 0x80010010u);
    // 0x1804 bytes are one full page of 0x1000 and 0x804 bytes of a second, so the size becomes
    // 0x2000.
    EXPECT_EQ(c.text_size, 0x2000u);
    EXPECT_EQ(c.stack_base, 0x801FFFF0u);  // the header word at 0x38 is 0

    // The same file is overwritten, so the next load must read the header anew. Its size is
    // already a whole page and stays 0x1000, and its nonzero stack word replaces the fallback.
    write_exe(dir / "bin/GAME.EXE", {0x80010000u, 0x80010000u, 0x1000u, 0x801FF000u});
    // Each key is decided by itself: entry_pc comes from the text while the size and the stack
    // still come from the header.
    c = load(game + "entry_pc = \"80012345\"\n" + kRecompiler);
    EXPECT_EQ(c.text_size, 0x1000u);
    EXPECT_EQ(c.entry_pc, 0x80012345u);  // a value in the file wins
    EXPECT_EQ(c.stack_base, 0x801FF000u);
}

TEST_F(ConfigProject, PlacementWithoutAReadableHeader) {
    const std::string game = "[game]\nname = \"N\"\nexe = \"missing.exe\"\n";
    // Both load_address and text_size are missing here, but only the first is named, because it is
    // checked first. Giving it in the next load brings the text_size message out.
    EXPECT_EQ(error(game + kRecompiler),
              "game.toml: missing 'load_address' in [game] and could not auto-detect from EXE header");
    EXPECT_EQ(error(game + "load_address = \"80010000\"\n" + kRecompiler),
              "game.toml: missing 'text_size' in [game] and could not auto-detect from EXE header");
    // The file can now be opened, but its 17 bytes do not begin with the PS-X EXE magic. The
    // result is the same as for an absent file: no placement is taken from it.
    write_text(dir / "missing.exe", "not an executable");
    EXPECT_EQ(error(game + "text_size = \"1000\"\n" + kRecompiler),
              "game.toml: missing 'load_address' in [game] and could not auto-detect from EXE header");
}

// ---- Disc keys and [netplay] --------------------------------------------------------

TEST_F(ConfigProject, DiscKeys) {
    // The discs list wins over the single disc key. Serials are not matched against the number of
    // discs: three are kept for two discs, the empty one included, so positions do not shift.
    GameConfig c = load(game_block("discs = [\"discs/a.cue\", \"/abs/b.chd\"]\ndisc = \"ignored.cue\"\n"
                                   "disc_serials = [\"SLUS-1\", \"\", \"EXTRA\"]\ndisc_crc = \"0\"\n"
                                   "disc_sha1 = \"ABCdef\"\n") +
                        kRecompiler);
    ASSERT_EQ(c.discs.size(), 2u);
    EXPECT_EQ(c.discs[0], dir / "discs/a.cue");
    EXPECT_EQ(c.discs[1], fs::path("/abs/b.chd"));
    EXPECT_EQ(c.disc_serials, (std::vector<std::string>{"SLUS-1", "", "EXTRA"}));
    // Zero is a possible CRC, so the presence of the key is recorded in its own flag and not
    // inferred from the value.
    EXPECT_TRUE(c.has_disc_crc);
    EXPECT_EQ(c.disc_crc, 0u);
    EXPECT_EQ(c.disc_sha1, "abcdef");

    // An empty list still counts as given, and disc is not used in its place.
    EXPECT_TRUE(load(game_block("discs = []\ndisc = \"x.cue\"\n") + kRecompiler).discs.empty());
    c = load(game_block("disc = \"x.cue\"\ndisc_crc = \"DEADBEEF\"\n") + kRecompiler);
    EXPECT_EQ(c.discs, std::vector<fs::path>{dir / "x.cue"});
    EXPECT_EQ(c.disc_crc, 0xDEADBEEFu);
    EXPECT_EQ(error(game_block("disc_crc = \"none\"\n") + kRecompiler),
              "config field 'game.disc_crc': expected hex string, got 'none' (stoul)");
}

TEST_F(ConfigProject, NetplayKeys) {
    // The lead-out value 0 turns its check on, since the key's presence decides. Fingerprints and
    // viewport words are lowered, so later comparisons can be exact.
    const GameConfig c =
        load(minimal("[netplay]\nrequire_cue = true\nrequired_tracks = 3\nrequired_leadout_lba = 0\n"
                     "required_disc_fp = \"ABC\"\nrequired_disc_fps = [\"DEF\", \"\"]\n"
                     "local_viewport = \"Vertical_Split\"\nlocal_viewport_aspect = \"ADAPTIVE\"\n"));
    EXPECT_TRUE(c.netplay_require_cue);
    EXPECT_EQ(c.netplay_required_tracks, 3);
    EXPECT_TRUE(c.netplay_check_leadout);
    EXPECT_EQ(c.netplay_required_leadout_lba, 0u);
    EXPECT_EQ(c.netplay_required_disc_fp, "abc");
    EXPECT_EQ(c.netplay_required_disc_fps, (std::vector<std::string>{"def", ""}));
    EXPECT_EQ(c.netplay_local_viewport, "vertical_split");
    EXPECT_EQ(c.netplay_local_viewport_aspect, "adaptive");

    const GameConfig d = load(minimal("[netplay]\n"));
    EXPECT_FALSE(d.netplay_check_leadout);
    EXPECT_EQ(d.netplay_local_viewport, "");

    const struct {
        const char* netplay;
        const char* message;
    } refused[] = {
        {"local_viewport = \"Side\"", "[netplay] local_viewport must be \"vertical_split\", got 'side'"},
        {"local_viewport_aspect = \"4:3\"",
         "[netplay] local_viewport_aspect must be \"16:9\", \"21:9\", or \"adaptive\", got '4:3'"},
        {"local_viewport_aspect = \"16:9\"", "[netplay] local_viewport_aspect requires local_viewport"},
    };
    // Lowering comes before checking, as "Side" is quoted back as 'side'. The ratio 4:3 is refused
    // for its value although local_viewport is missing too, so the value is checked before that
    // dependency.
    for (const auto& r : refused) EXPECT_EQ(error(minimal(std::string("[netplay]\n") + r.netplay + "\n")), r.message);
}

// ---- [recompiler] -------------------------------------------------------------------

TEST_F(ConfigProject, RecompilerKeys) {
    // The text starts from game_block and not from minimal, which already opens [recompiler]; TOML
    // does not allow the same table to be defined twice.
    const GameConfig c = load(game_block() +
                              "[recompiler]\nseeds = \"cfg/seeds.txt\"\nbios_thunks = \"t.toml\"\n"
                              "bios_config = \"/abs/bios.toml\"\nout_dir = \"out\"\nstrict = false\n"
                              "discovery = \"reachable\"\nout_stem = \"stem\"\n");
    EXPECT_EQ(c.seeds_path, dir / "cfg/seeds.txt");
    EXPECT_EQ(c.bios_thunks_path, dir / "t.toml");
    EXPECT_EQ(c.bios_config_path, fs::path("/abs/bios.toml"));
    EXPECT_EQ(c.out_dir, dir / "out");
    EXPECT_FALSE(c.recompiler_strict);
    EXPECT_EQ(c.recompiler_discovery, "reachable");
    EXPECT_EQ(c.out_stem, "stem");
    // The discovery word is compared exactly, so a capital letter is refused, and an empty text
    // does not mean the default. minimal ends inside [recompiler], so the added key lands in that
    // table.
    for (const char* bad : {"Reachable", ""})
        EXPECT_EQ(error(minimal(std::string("discovery = \"") + bad + "\"\n")),
                  file() + ": [recompiler].discovery must be 'whole-image' or 'reachable'");
}

// Each call yields one more element of the patch array. The texts go between quotes without
// escaping, and extra must hold whole lines, which then belong to the same element.
std::string patch(const char* id, const char* address, const char* extra = "") {
    return std::string("[[recompiler.patch]]\nid = \"") + id + "\"\naddress = \"" + address +
           "\"\nexpected = \"24020001\"\nreplacement = \"24020002\"\n" + extra;
}

TEST_F(ConfigProject, RecompilerPatches) {
    const GameConfig c = load(minimal(patch("a", "80010000", "note = \"why\"\n") + patch("b", "00010004")));
    ASSERT_EQ(c.recompiler_patches.size(), 2u);
    EXPECT_EQ(c.recompiler_patches[0].id, "a");
    EXPECT_EQ(c.recompiler_patches[0].address, 0x80010000u);
    EXPECT_EQ(c.recompiler_patches[0].expected, 0x24020001u);
    EXPECT_EQ(c.recompiler_patches[0].replacement, 0x24020002u);
    EXPECT_EQ(c.recompiler_patches[0].note, "why");
    EXPECT_EQ(c.recompiler_patches[1].address, 0x00010004u);  // kept as written
    EXPECT_EQ(c.recompiler_patches[1].note, "");

    // Some rows hold two problems to fix the order of the checks: the empty id is reported before
    // the misaligned address, and the repeated id before the repeated address. 80010000 and
    // A0010000 collide because both become 0x00010000 once the segment bits are removed.
    const struct {
        std::string patches;
        std::string message;
    } refused[] = {
        {patch("", "80010002"), "recompiler.patch.id must not be empty"},
        {patch("a", "80010002"), file() + ": recompiler patch 'a' address 0x80010002 is not instruction-aligned"},
        {patch("a", "80010000") + patch("a", "80010000"), file() + ": duplicate [[recompiler.patch]] id 'a'"},
        {patch("a", "80010000") + patch("b", "A0010000"),
         file() + ": duplicate [[recompiler.patch]] physical address 0x00010000 (KUSEG/KSEG aliases are one site)"},
        {patch("a", "zz"), "config field 'recompiler.patch.address': expected hex string, got 'zz' (stoul)"},
    };
    for (const auto& r : refused) EXPECT_EQ(error(minimal(r.patches)), r.message) << r.patches;
    // A missing replacement key is found by the TOML library, so only the key's name is expected
    // in the message.
    EXPECT_NE(library_error(minimal("[[recompiler.patch]]\nid = \"a\"\naddress = \"0\"\nexpected = \"0\"\n"))
                  .find("replacement"),
              std::string::npos);
}

TEST_F(ConfigProject, RecompilerFunctionLists) {
    // The first address is repeated at the end to show that lists keep their order and their
    // duplicates.
    const std::string hot = "hot_funcs = [\"80010000\", \"80020000\", \"80010000\"]\n";
    GameConfig c = load(minimal("mod_function_entry_funcs = [\"80030000\"]\n" + hot));
    EXPECT_EQ(c.mod_function_entry_funcs, std::vector<uint32_t>{0x80030000u});
    EXPECT_EQ(c.hot_funcs, (std::vector<uint32_t>{0x80010000u, 0x80020000u, 0x80010000u}));
    EXPECT_TRUE(c.load_charge_batch_funcs.empty());

    // A list that is not empty is used whatever the flag says. An absent or empty list is filled
    // from hot_funcs when the flag is true, and with no hot functions either it stays empty.
    const struct {
        std::string keys;
        std::vector<uint32_t> batch;
    } cases[] = {
        {hot + "load_charge_batch = true\n", {0x80010000u, 0x80020000u, 0x80010000u}},
        {hot + "load_charge_batch = true\nload_charge_batch_funcs = []\n", {0x80010000u, 0x80020000u, 0x80010000u}},
        {hot + "load_charge_batch = true\nload_charge_batch_funcs = [\"80040000\"]\n", {0x80040000u}},
        {hot + "load_charge_batch = false\nload_charge_batch_funcs = [\"80040000\"]\n", {0x80040000u}},
        {"load_charge_batch = true\n", {}},
    };
    for (const auto& k : cases) EXPECT_EQ(load(minimal(k.keys)).load_charge_batch_funcs, k.batch) << k.keys;
    // The good first element does not hide the bad second one; the message names the list and
    // quotes the element, without its position.
    EXPECT_EQ(error(minimal("hot_funcs = [\"80010000\", \"-4\"]\n")),
              "config field 'recompiler.hot_funcs': expected hex string, got '-4' (negative values are not addresses)");
}

// ---- [data_shards], [load_accel.vsync_query] ---------------------------------------------

TEST_F(ConfigProject, DataShards) {
    EXPECT_EQ(load(minimal("[data_shards]\nfuncs = [\"80010000\", \"80010000\"]\n")).data_shard_funcs,
              (std::vector<uint32_t>{0x80010000u, 0x80010000u}));
    // An empty list, and a table without the key, both mean no sharded functions and are not
    // errors.
    EXPECT_TRUE(load(minimal("[data_shards]\nfuncs = []\n")).data_shard_funcs.empty());
    EXPECT_TRUE(load(minimal("[data_shards]\n")).data_shard_funcs.empty());
    EXPECT_EQ(error(minimal("[data_shards]\nfuncs = [\"nope\"]\n")),
              "config field 'data_shards.funcs': expected hex string, got 'nope' (stoul)");
}

// The table header is left out, so each test writes it first and can append further keys of the
// same table afterwards.
const std::string kVsyncAddresses = "func = \"80011000\"\ncounter_addr = \"80011004\"\ngpustat_ptr_addr = \"80011008\"\n"
                                    "timer1_ptr_addr = \"8001100C\"\ntimer1_cache_addr = \"80011010\"\n";

TEST_F(ConfigProject, VsyncQueryAllOrNone) {
    GameConfig c = load(minimal("[load_accel.vsync_query]\n" + kVsyncAddresses));
    EXPECT_EQ(c.vsync_query_func, 0x80011000u);
    EXPECT_EQ(c.vsync_query_counter_addr, 0x80011004u);
    EXPECT_EQ(c.vsync_query_gpustat_ptr_addr, 0x80011008u);
    EXPECT_EQ(c.vsync_query_timer1_ptr_addr, 0x8001100Cu);
    EXPECT_EQ(c.vsync_query_timer1_cache_addr, 0x80011010u);
    EXPECT_TRUE(c.vsync_query_event_horizon_sites.empty());
    EXPECT_FALSE(c.vsync_query_event_horizon_any);

    // The two site lists are stored apart and not merged, and a repeated site is kept.
    c = load(minimal("[load_accel.vsync_query]\n" + kVsyncAddresses +
                     "event_horizon_sites = [\"80012000\", \"80012000\"]\nevent_horizon_extra_sites = [\"80013000\"]\n"
                     "event_horizon_any = true\n"));
    EXPECT_EQ(c.vsync_query_event_horizon_sites, (std::vector<uint32_t>{0x80012000u, 0x80012000u}));
    EXPECT_EQ(c.vsync_query_event_horizon_extra_sites, std::vector<uint32_t>{0x80013000u});
    EXPECT_TRUE(c.vsync_query_event_horizon_any);

    // Without the five addresses nothing else is read, not even bad sites.
    for (const char* t : {"[load_accel]\n", "[load_accel.vsync_query]\nevent_horizon_sites = [\"junk\"]\n"}) {
        // "junk" would raise a hexadecimal error if it were parsed, so a successful load proves
        // that the list was skipped.
        c = load(minimal(t));
        EXPECT_EQ(c.vsync_query_func, 0u);
        EXPECT_TRUE(c.vsync_query_event_horizon_sites.empty());
    }
    // Neither "x" nor "y" is hexadecimal, yet the message is about the incomplete set: the
    // presence of all five keys is checked before any of them is parsed.
    EXPECT_EQ(error(minimal("[load_accel.vsync_query]\nfunc = \"x\"\ncounter_addr = \"y\"\n")),
              file() + ": [load_accel.vsync_query] func, counter_addr, gpustat_ptr_addr, timer1_ptr_addr, and "
                       "timer1_cache_addr must be set together");
    EXPECT_EQ(error(minimal("[load_accel.vsync_query]\n" + kVsyncAddresses + "event_horizon_extra_sites = [\"q\"]\n")),
              "config field 'load_accel.vsync_query.event_horizon_extra_sites': expected hex string, got 'q' (stoul)");
}

// The first problem in the loading order is the one reported.
TEST_F(ConfigProject, FirstProblemInLoadingOrderWins) {
    const std::string later = "[widescreen]\nnw_textured_edge_scale = 5\n[data_shards]\nfuncs = [\"zz\"]\n";
    // This text has no [recompiler] block either, but the bad CRC is reported, so the [game]
    // values are read before that block is required.
    EXPECT_EQ(error(game_block("disc_crc = \"q\"\n") + later),
              "config field 'game.disc_crc': expected hex string, got 'q' (stoul)");
    // [widescreen] comes first in the text, yet the error is from [data_shards]: what counts is
    // the order in which the loader reads the tables, not their order in the file.
    EXPECT_EQ(error(minimal(later)), "config field 'data_shards.funcs': expected hex string, got 'zz' (stoul)");
}

}  // namespace
