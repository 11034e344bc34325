// game.toml: loaded the way start-up loads it (a boot executable and a seeds
// file beside it, the directory as the project root), then hashed for the
// overlay cache. A load may fail with its message; nothing else may happen.
#include <cstring>
#include <exception>

#include "config/config_loader.h"
#include "fuzz_target.h"
#include "runtime/exec/psx_exe.h"

namespace {

// Writes the executable and the seeds file that the seed documents name. Their contents do not
// depend on the input, so one write per process is enough.
void project_files_once() {
    static bool done = false;
    if (done) return;
    done = true;
    Quorvane::PS1ExeHeader h;
    // Clears the whole header first, so that fields not set below are written as zero and not as
    // stack contents.
    std::memset(&h, 0, sizeof h);
    std::memcpy(h.magic, PSX_EXE_MAGIC, 8);
    h.pc0 = 0x80010008u;
    h.t_addr = 0x80010000u;
    // Matches the 0x800 bytes that follow the header in exe. The text thus runs from 0x80010000 to
    // 0x800107FF, and the entry point lies 8 bytes into it.
    h.t_size = 0x800;
    std::vector<uint8_t> exe(PSX_EXE_HEADER_SIZE + 0x800, 0);
    h.to_bytes(exe.data());
    fuzz::write_scratch("GAME.EXE", exe.data(), exe.size());
    // Both addresses lie inside that text, at offsets 8 and 0x100.
    const std::string seeds = "80010008\n80010100\n";
    fuzz::write_scratch("seeds.txt", reinterpret_cast<const uint8_t*>(seeds.data()), seeds.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    project_files_once();
    const std::string path = fuzz::write_scratch("game.toml", data, size);
    try {
        const QuorvaneV4::GameConfig cfg = QuorvaneV4::load_game_config(path, fuzz::scratch_dir());
        // Hashing runs only for a configuration that loaded. It sits inside the same try, so a
        // std::exception from it is accepted like a refused file.
        QuorvaneV4::overlay_codegen_config_hash(cfg);
    } catch (const std::exception&) {
        // A refused file: its message names the file, section and key.
    }
    // Runs on the same file even after a refused load. It stands outside the try, so an exception
    // from it leaves the target and stops the run.
    QuorvaneV4::load_user_settings(path);
    return 0;
}

void fuzz_seeds(const FuzzSeedSink& sink) {
    const std::string recompiler = "[recompiler]\nseeds = \"seeds.txt\"\n";
    // States the placement in the file itself, with the values the GAME.EXE header carries: load
    // address 0x80010000, entry 0x80010008 and size 0x800.
    const std::string placed = "[game]\nname = \"Fuzz\"\nexe = \"GAME.EXE\"\nload_address = \"80010000\"\n"
                               "entry_pc = \"80010008\"\ntext_size = \"800\"\nstack_base = \"801FFF00\"\n" +
                               recompiler;
    sink("placed.toml", fuzz::bytes_of(placed));
    fuzz::toml_limit_seeds(sink, placed);
    // Leaves out the placement keys that placed sets and fills many other sections instead. The
    // recompiler text ends with its table still open, so strict, discovery and out_stem after it
    // belong to [recompiler].
    sink("from_exe.toml",
         fuzz::bytes_of("[game]\nname = \"Fuzz\"\nid = \"FUZZ-00001\"\nregion = \"NTSC-U\"\nplayers = 2\n"
                        "exe = \"GAME.EXE\"\ndiscs = [\"a.cue\", \"/abs/b.chd\"]\ndisc_serials = [\"FUZZ-00001\"]\n"
                        "disc_crc = \"DEADBEEF\"\nhot_funcs = [\"80010000\"]\nload_charge_batch = true\n" +
                        recompiler + "strict = false\ndiscovery = \"reachable\"\nout_stem = \"game\"\n"
                        "[[recompiler.patch]]\nid = \"a\"\naddress = \"80010000\"\nexpected = \"24020001\"\n"
                        "replacement = \"24020002\"\nnote = \"why\"\n"
                        "[netplay]\nrequire_cue = true\nrequired_tracks = 3\nrequired_disc_fps = [\"DEF\"]\n"
                        "[data_shards]\nfuncs = [\"80010000\"]\n"
                        "[load_accel.vsync_query]\nfunc = \"80010100\"\n"
                        "[widescreen]\noffer = true\nnative_wide = true\n"));
}
