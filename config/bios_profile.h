// A BIOS profile: a TOML file describing one BIOS image for the recompiler
// the way game.toml describes a game (ROM file, code placement, seed list
// and output, vectors, aliases, ROM-to-RAM copies, install slots and two
// exported addresses). It describes an image, never a preference.
#ifndef PSX_CONFIG_BIOS_PROFILE_H
#define PSX_CONFIG_BIOS_PROFILE_H

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace QuorvaneV4 {

struct BiosVector {
    uint32_t ram_addr = 0;
    int32_t index_reg = 0;
    uint32_t table_rom_addr = 0;
    int32_t table_count = 0;
    uint32_t table_ram_addr = 0;
};

struct BiosAlias {
    uint32_t ram_addr = 0;
    uint32_t target_key = 0;
};

struct BiosAddrCopy {
    std::string name;
    uint32_t rom_lo = 0, rom_hi = 0, ram_lo = 0, runtime_base = 0;
    bool dispatch_ram = false;  // dispatch_key "ram" (true) or "rom"
    bool kernel_bless = false;
};

struct BiosProfile {
    std::filesystem::path config_path;
    std::filesystem::path project_root;
    std::string name;
    std::string id;
    std::filesystem::path rom_path;
    uint32_t load_address = 0;
    uint32_t entry_pc = 0;
    uint32_t text_size = 0;
    std::string image_sha256;
    bool redistributable = false;
    std::filesystem::path seeds_path;
    std::filesystem::path out_dir;
    bool strict = true;
    std::string out_stem;
    std::vector<BiosVector> bios_vectors;
    std::vector<BiosAlias> bios_aliases;
    std::vector<BiosAddrCopy> address_copies;
    std::vector<uint32_t> install_slots;
    uint32_t shell_entry_phys = 0;   // non-zero: boot skip possible
    uint32_t deliver_event_ret = 0;  // non-zero: kernel-call HLE tier possible
};

// Throws a runtime error (or the TOML library's) naming the file.
BiosProfile load_bios_config(const std::filesystem::path& path);

}  // namespace QuorvaneV4

#endif
