// The project root both end-to-end tests generate into: the demo's
// game.toml (the disc it names, its executable for the header) with an empty
// seed list, as for a game whose functions nobody listed; the recompiler; and
// the BIOS image it translates.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace e2e {

namespace fs = std::filesystem;

inline void write_file(const fs::path& p, const std::string& text, bool executable = false) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
    if (executable) chmod(p.c_str(), 0755);
}

inline void make_project(const fs::path& root) {
    write_file(root / "game.toml", "[game]\nname = \"Orrinvale Demo\"\nid = \"SLUS-90001\"\n"
                                   "exe = \"" DEMO_EXE "\"\ndisc = \"" DEMO_CUE "\"\n"
                                   "disc_serials = [\"SLUS-90001\"]\n"
                                   "[recompiler]\nseeds = \"seeds.txt\"\n");
    write_file(root / "seeds.txt", "# no listed functions\n");
    fs::create_directories(root / "quorvane/qv");
    fs::copy_file(PSX_SOURCE_DIR "/quorvane/quorvane_cli.py", root / "quorvane/quorvane_cli.py");
    for (const auto& e : fs::directory_iterator(PSX_SOURCE_DIR "/quorvane/qv"))
        if (e.path().extension() == ".py") fs::copy_file(e.path(), root / "quorvane/qv" / e.path().filename());
    fs::create_directories(root / "bios");
    fs::create_symlink(OPENBIOS_DIR "/openbios.bin", root / "bios/openbios.bin");
    fs::create_symlink(OPENBIOS_DIR "/openbios_layout.json", root / "bios/openbios_layout.json");
}

}  // namespace e2e
