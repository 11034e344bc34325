// The game's other TOML tables: the input is read as game_options.toml (the
// guest RAM option fields) and as a BIOS profile. A table may be refused
// with its message; an option table that is read holds only fields the
// store can arm.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "config/bios_profile.h"
#include "config/game_options.h"
#include "fuzz_target.h"

namespace {

constexpr char kTarget[] = "game_tables";

// Treats a std::exception with a message as a proper refusal and returns. An exception of another
// type is not caught here, so it ends the run.
void read_options(const std::string& path) {
    QuorvaneV4::GameOptions options;
    try {
        options = QuorvaneV4::load_game_options(path);
    } catch (const std::exception& e) {
        if (!e.what()[0]) fuzz::finding(kTarget, "an option table refused without a message");
        return;
    }
    for (const QuorvaneV4::GameOption& o : options) {
        if (o.size != 1 && o.size != 2) fuzz::finding(kTarget, "an option field of another size than 1 or 2");
        // Equal bounds are accepted, as they still allow one value: 5 to 5 passes, 5 to 4 is a
        // finding.
        if (o.has_range && o.max < o.min) fuzz::finding(kTarget, "an option field whose range is empty");
        // game_options_configure takes its bounds as int32_t, so a max of 2147483648, one past
        // INT32_MAX, would not fit.
        if (o.has_range && (o.min < INT32_MIN || o.max > INT32_MAX))
            fuzz::finding(kTarget, "an option range the values store cannot hold");
    }
}

// The loaded profile is dropped. What counts is that the load either returns or throws with a
// message.
void read_profile(const std::string& path) {
    try {
        QuorvaneV4::load_bios_config(path);
    } catch (const std::exception& e) {
        if (!e.what()[0]) fuzz::finding(kTarget, "a BIOS profile refused without a message");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Both readers get the same bytes under their own file names. read_options handles its refusal
    // itself, so the profile is read even when the option table was refused.
    read_options(fuzz::write_scratch("game_options.toml", data, size));
    read_profile(fuzz::write_scratch("bios.toml", data, size));
    return 0;
}

void fuzz_seeds(const FuzzSeedSink& sink) {
    // The base document is a single option without a range, small enough for the size seed to be
    // padded up to the limit.
    fuzz::toml_limit_seeds(sink, "[[option]]\nname = \"volume\"\naddr = \"80010000\"\nsize = 1\n");
    // The first option has a range and a bare hexadecimal address. The second has no range, a 0x
    // prefix and an init_store_pc, so mutations start from both forms.
    sink("options.toml",
         fuzz::bytes_of("[[option]]\nname = \"volume\"\naddr = \"80010000\"\nsize = 1\nmin = 0\nmax = 10\n"
                        "[[option]]\nname = \"mode\"\naddr = \"0x80010002\"\nsize = 2\n"
                        "init_store_pc = \"80020010\"\n"));
    // Holds one entry in each of its arrays of tables, next to the plain tables, so a mutation can
    // reach a nested key without first having to build the section around it.
    sink("profile.toml",
         fuzz::bytes_of("[program]\nname = \"OpenBIOS\"\nexe = \"bios/open.bin\"\nload_address = \"BFC00000\"\n"
                        "text_size = \"80000\"\n[program.image]\nsha256 = \"ab\"\nredistributable = true\n"
                        "[recompiler]\nseeds = \"seeds.txt\"\n[[recompiler.bios_vectors]]\nram_addr = \"A0\"\n"
                        "index_reg = 9\ntable_rom_addr = \"BFC10000\"\ntable_count = 200\n"
                        "[[recompiler.bios_aliases]]\nram_addr = \"80001000\"\ntarget_key = \"10000\"\n"
                        "[recompiler.address_model]\nnormalize_mask = \"1FFFFFFF\"\n"
                        "[[recompiler.address_model.copy]]\nname = \"kernel\"\nrom_lo = \"1\"\nrom_hi = \"2\"\n"
                        "ram_lo = \"3\"\nruntime_base = \"4\"\ndispatch_key = \"ram\"\n"
                        "[[recompiler.install_slots]]\nram_addr = \"200\"\n"
                        "[recompiler.runtime_exports]\nshell_entry_phys = \"30000\"\n"));
}
