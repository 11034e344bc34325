// The game options values file: loaded for three armed fields as start-up
// loads it. A value the file sets must lie inside its field's bounds and
// come from a line of the file that starts with the field's name and "=";
// a field the file does not set keeps the game's own value.
#include <cstdio>
#include <cstdlib>

#include "config/game_options_store.h"
#include "fuzz_machine.h"
#include "fuzz_target.h"

namespace {

constexpr char kTarget[] = "game_options_values";

struct Field {
    uint32_t addr;
    uint8_t size;
    const char* name;
    int32_t min, max;
};

constexpr Field kFields[] = {
    {0x80010000u, 1, "volume", 0, 10},
    {0x80010002u, 2, "mode", -3, 300},
    {0xA0010004u, 2, "language", 0, 65535},
};
constexpr int kCount = sizeof kFields / sizeof kFields[0];
constexpr uint32_t kUnset = 0xDEADBEEFu;  // a value no field allows

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::machine_once();
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string path = fuzz::write_scratch("options.txt", data, size);
    uint32_t addrs[kCount];
    uint8_t sizes[kCount];
    const char* names[kCount];
    int32_t mins[kCount], maxs[kCount];
    for (int i = 0; i < kCount; ++i) {
        addrs[i] = kFields[i].addr;
        sizes[i] = kFields[i].size;
        names[i] = kFields[i].name;
        mins[i] = kFields[i].min;
        maxs[i] = kFields[i].max;
    }
    game_options_configure(path.c_str(), addrs, sizes, names, mins, maxs, kCount);
    for (const Field& f : kFields) {
        const uint32_t v = psx_game_option_store(f.addr, kUnset);
        if (v == kUnset) continue;
        if (!fuzz::has_key_line(text, f.name, "", false))
            fuzz::finding(kTarget, std::string("a value set by no line of its own: ") + f.name);
        if ((int64_t)(int32_t)v < f.min || (int64_t)(int32_t)v > f.max)
            fuzz::finding(kTarget, std::string("a value outside its bounds: ") + f.name);
    }
    char json[2048];
    game_options_debug_json(json, sizeof json);
    return 0;
}

void fuzz_seeds(const FuzzSeedSink& sink) {
    sink("values.txt",
         fuzz::bytes_of("# Persistent game options\nformat_version=1\nvolume=7\nmode=-2\nlanguage=0x1F\n"));
    sink("rejected.txt", fuzz::bytes_of("format_version=1\r\nvolume=11\r\nmode=301\r\nunknown=4\r\nlanguage\r\n"));
    sink("newer.txt", fuzz::bytes_of("format_version=2\nvolume=1\n"));
}
