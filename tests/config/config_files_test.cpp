// The game.toml [controller] key writer and BIOS profile files.
#include "config/bios_profile.h"
#include "config/game_toml_edit.h"
#include "../support/fifo_guard.h"
#include "config_fixture.h"

#include <sys/stat.h>

namespace {

using QuorvaneV4::load_bios_config;
using QuorvaneV4::upsert_game_toml_controller_bool;

std::string read_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct Upsert : testing::Test {
    TempDir dir;
    // The file after setting multitap_analog = false in a file holding before.
    std::string after(const std::string& before, const char* key = "multitap_analog") {
        write_text(dir / "game.toml", before);
        EXPECT_TRUE(upsert_game_toml_controller_bool(dir / "game.toml", key, false));
        return read_text(dir / "game.toml");
    }
};

TEST_F(Upsert, EdgeCases) {
    const struct {
        const char* before;
        const char* after;
    } cases[] = {
        // Replaced in place, comment and value gone; every other line kept.
        {"# top\n[controller]\n  multitap_analog=true # old\nlock_mode = true\n[video]\nx = 1\n",
         "# top\n[controller]\nmultitap_analog = false\nlock_mode = true\n[video]\nx = 1\n"},
        // Inserted after the last non-blank body line, before the blank lines.
        {"[controller]\nlock_mode = true\n# note\n\n\n[video]\n", "[controller]\nlock_mode = true\n# note\nmultitap_analog = false\n\n\n[video]\n"},
        // A commented line and a longer key are not the key.
        {"[controller]\n# multitap_analog = true\nmultitap_analog_x = 1\nmultitap_analog\t= 1\n",
         "[controller]\n# multitap_analog = true\nmultitap_analog_x = 1\nmultitap_analog\t= 1\nmultitap_analog = false\n"},
        // Only the first [controller] header; a header with a comment counts.
        {"[controller] # pads\n[controller]\nmultitap_analog = true\n",
         "[controller] # pads\nmultitap_analog = false\n[controller]\nmultitap_analog = true\n"},
        // Headers that are not [controller]: spaces, case, dotted, doubled.
        {"[ controller ]\n[Controller]\n[controller.x]\n[[controller]]\n",
         "[ controller ]\n[Controller]\n[controller.x]\n[[controller]]\n\n[controller]\nmultitap_analog = false\n"},
        // No final line feed: kept after an edit, added before an appended section.
        {"[controller]\nmultitap_analog = true", "[controller]\nmultitap_analog = false"},
        {"[video]\nx = 1", "[video]\nx = 1\n\n[controller]\nmultitap_analog = false\n"},
        // Carriage returns go in an edit.
        {"[controller]\r\nlock_mode = true\r\n", "[controller]\nlock_mode = true\nmultitap_analog = false\n"},
        {"", "\n[controller]\nmultitap_analog = false\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(after(c.before), c.after) << c.before;
}

TEST_F(Upsert, MissingFileAndKey) {
    EXPECT_FALSE(upsert_game_toml_controller_bool(dir / "game.toml", "", true));
    EXPECT_FALSE(upsert_game_toml_controller_bool(dir / "game.toml", nullptr, true));
    EXPECT_FALSE(fs::exists(dir / "game.toml"));
    EXPECT_TRUE(upsert_game_toml_controller_bool(dir / "game.toml", "lock_mode", true));
    EXPECT_EQ(read_text(dir / "game.toml"), "\n[controller]\nlock_mode = true\n");
    // A directory that does not exist: false, nothing created, and the error
    // names the file and the system's reason.
    std::string error;
    EXPECT_FALSE(upsert_game_toml_controller_bool(dir / "no/game.toml", "lock_mode", true, &error));
    EXPECT_FALSE(fs::exists(dir / "no"));
    EXPECT_EQ(error, (dir / "no/game.toml").string() + ": cannot write: No such file or directory");
    // Something that is there but cannot be read is left alone.
    fs::create_directories(dir / "d/game.toml");
    EXPECT_FALSE(upsert_game_toml_controller_bool(dir / "d/game.toml", "lock_mode", true, &error));
    EXPECT_TRUE(fs::is_directory(dir / "d/game.toml"));
    EXPECT_EQ(error, (dir / "d/game.toml").string() + ": cannot read: Is a directory");
}

// A game.toml that is there but cannot be read (here a FIFO, which is
// also not waited on) is left as it is, not replaced by the one key.
TEST_F(Upsert, UnreadableFileIsNotReplaced) {
    const fs::path p = dir / "game.toml";
    ASSERT_EQ(mkfifo(p.c_str(), 0600), 0);
    bool written = true;
    ASSERT_TRUE(finishes_despite_fifo(p, [&] { written = upsert_game_toml_controller_bool(p, "lock_mode", true); }));
    EXPECT_FALSE(written);
    EXPECT_TRUE(fs::is_fifo(p));
}

struct Profile : ConfigProject {
    std::string error_of(const std::string& text) {
        write_config(text, "bios.toml");
        try {
            load_bios_config(dir / "bios.toml");
        } catch (const std::exception& e) {
            return e.what();
        }
        return "(loaded)";
    }
};

const std::string kProgram = "[program]\nname = \"OpenBIOS\"\nexe = \"bios/open.bin\"\nload_address = \"BFC00000\"\n"
                             "text_size = \"80000\"\n";

TEST_F(Profile, Loads) {
    write_config(kProgram + "[program.image]\nsha256 = \"ab\"\nredistributable = true\n"
                            "[recompiler]\nseeds = \"seeds.txt\"\n"
                            "[[recompiler.bios_vectors]]\nram_addr = \"A0\"\nindex_reg = 9\ntable_rom_addr = \"BFC10000\"\n"
                            "table_count = 200\n"
                            "[[recompiler.bios_aliases]]\nram_addr = \"80001000\"\ntarget_key = \"10000\"\n"
                            "[recompiler.address_model]\nnormalize_mask = \"1FFFFFFF\"\n"
                            "[[recompiler.address_model.copy]]\nname = \"kernel\"\nrom_lo = \"1\"\nrom_hi = \"2\"\n"
                            "ram_lo = \"3\"\nruntime_base = \"4\"\ndispatch_key = \"ram\"\n"
                            "[[recompiler.install_slots]]\nram_addr = \"200\"\n"
                            "[recompiler.runtime_exports]\nshell_entry_phys = \"30000\"\n",
                 "bios.toml");
    const QuorvaneV4::BiosProfile p = load_bios_config(dir / "bios.toml");
    EXPECT_EQ(p.rom_path, dir / "bios/open.bin");
    EXPECT_EQ(p.entry_pc, 0xBFC00000u);
    EXPECT_EQ(p.text_size, 0x80000u);
    EXPECT_EQ(p.image_sha256, "ab");
    EXPECT_TRUE(p.redistributable);
    EXPECT_EQ(p.out_dir, dir / "generated");
    EXPECT_TRUE(p.strict);
    EXPECT_EQ(p.out_stem, "open");
    ASSERT_EQ(p.bios_vectors.size(), 1u);
    EXPECT_EQ(p.bios_vectors[0].table_count, 200);
    EXPECT_EQ(p.bios_vectors[0].table_ram_addr, 0u);
    EXPECT_EQ(p.bios_aliases.at(0).target_key, 0x10000u);
    ASSERT_EQ(p.address_copies.size(), 1u);
    EXPECT_TRUE(p.address_copies[0].dispatch_ram);
    EXPECT_FALSE(p.address_copies[0].kernel_bless);
    EXPECT_EQ(p.install_slots, std::vector<uint32_t>{0x200u});
    EXPECT_EQ(p.shell_entry_phys, 0x30000u);
    EXPECT_EQ(p.deliver_event_ret, 0u);
    // [game] in place of [program]; [program] wins when both are there.
    write_config("[game]\nname = \"G\"\nrom = \"r.bin\"\nload_address = \"0\"\ntext_size = \"0\"\n[program]\nname = \"P\"\n"
                 "rom = \"p.bin\"\nload_address = \"0\"\ntext_size = \"0\"\n[recompiler]\nseeds = \"s\"\n",
                 "bios.toml");
    EXPECT_EQ(load_bios_config(dir / "bios.toml").name, "P");
}

TEST_F(Profile, Messages) {
    const std::string f = (dir / "bios.toml").string();
    const std::string rec = "[recompiler]\nseeds = \"s\"\n";
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"[runtime]\n" + kProgram,
         f + ": a BIOS profile has no [runtime] block \xE2\x80\x94 it describes an image, not a preference. Runtime "
             "options belong in game.toml / settings.toml. (The BIOS-dependent HLE gating is expressed by "
             "[recompiler.runtime_exports]: shell_entry_phys enables the boot-skip, deliver_event_ret enables the "
             "kernel-call HLE tier.)"},
        {rec, f + ": missing [program] (or [game]) block"},
        {"[program]\nname = \"x\"\n" + rec, f + ": [program] missing 'rom' or 'exe' field"},
        {kProgram, f + ": missing [recompiler] block"},
        {kProgram + "[recompiler]\n", f + ": [recompiler] missing 'seeds' field"},
        {kProgram + rec + "[recompiler.address_model]\nnormalize_mask = \"00FFFFFF\"\n",
         f + ": address_model.normalize_mask must be 0x1FFFFFFF"},
        {kProgram + rec + "[[recompiler.address_model.copy]]\nname = \"k\"\nrom_lo = \"1\"\nrom_hi = \"2\"\n"
                          "ram_lo = \"3\"\nruntime_base = \"4\"\ndispatch_key = \"RAM\"\n",
         f + ": address_model.copy 'k': dispatch_key must be \"ram\" or \"rom\", got 'RAM'"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.message) << c.text;
    EXPECT_EQ(error_of(kProgram + rec).find("(loaded)"), 0u);
    std::error_code ec;
    fs::remove(dir / "bios.toml", ec);
    EXPECT_EQ(std::string("config file not found: ") + f, [&] {
        try {
            load_bios_config(dir / "bios.toml");
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        return std::string();
    }());
}

}  // namespace
