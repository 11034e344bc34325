// The mod selection state (mods/state.toml): read as start-up reads it. A
// state that is read must be written back, and what was written must read
// again and write the same text: a selection the player made survives
// every restart.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "fuzz_target.h"
#include "mods/mod_packages.h"

using namespace QuorvaneV4;

namespace {

constexpr char kTarget[] = "mod_state";

const std::filesystem::path& mods_root() {
    static const std::filesystem::path root = [] {
        const std::filesystem::path r = std::filesystem::path(fuzz::scratch_dir()) / "mods";
        std::filesystem::create_directories(r);
        return r;
    }();
    return root;
}

std::string state_file_text() {
    std::ifstream in(mods_root() / "state.toml", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Saves the manager's state and returns the file's text.
std::string saved(const ModPackageManager& m) {
    std::string error;
    if (!m.save_state(&error)) fuzz::finding(kTarget, std::string("a state that was read cannot be written: ") + error);
    return state_file_text();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)mods_root();
    fuzz::write_scratch("mods/state.toml", data, size);
    ModPackageManager first(mods_root());
    std::string error;
    if (!first.load_state(&error)) {
        if (error.empty()) fuzz::finding(kTarget, "a refusal without a message");
        return 0;
    }
    const std::string text = saved(first);
    ModPackageManager second(mods_root());
    if (!second.load_state(&error))
        fuzz::finding(kTarget, std::string("the state written does not read back: ") + error + "\n" + text);
    if (saved(second) != text)
        fuzz::finding(kTarget, std::string("the state changed on its way through the file: ") + text);
    return 0;
}

void fuzz_seeds(const FuzzSeedSink& sink) {
    (void)mods_root();
    sink("format1.toml", fuzz::bytes_of("format_version = 1\n[[package]]\nid = \"demo.pkg\"\nenabled = true\n"
                                        "version = \"1.0.0\"\n[package.values]\nspeed = 3\nmode = \"fast\"\n"));
    fuzz::toml_limit_seeds(sink, "format_version = 1\n[[package]]\nid = \"demo.pkg\"\n");
    sink("format2.toml",
         fuzz::bytes_of("format_version = 2\n[[package]]\nid = \"demo.pkg\"\n\n[[feature]]\npackage_id = \"demo.pkg\"\n"
                        "id = \"hud\"\nenabled = false\n[feature.values]\n\"a.b\" = \"tab\\there \\u0001\"\nn = -7\n"
                        "[feature.resources]\nfont = \"fonts/a.ttf\"\n\n[[feature]]\npackage_id = \"other\"\n"
                        "id = \"x\"\nenabled = true\n"));
}
