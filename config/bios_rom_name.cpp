// BIOS image names: a name that stands in for a BIOS image (a wrong folder,
// another spelling of the same console model) turned into an existing file.
#include "config/bios_rom_name.h"

#include <cctype>
#include <system_error>

namespace fs = std::filesystem;

namespace {

bool is_regular(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);  // follows links
}

bool exists_not_dir(const fs::path& p) {
    std::error_code ec;
    fs::file_status st = fs::status(p, ec);
    if (ec) return false;
    return st.type() != fs::file_type::not_found && st.type() != fs::file_type::none &&
           st.type() != fs::file_type::directory;
}

std::string upper(std::string s) {
    for (char& c : s) c = (char)std::toupper((unsigned char)c);
    return s;
}

// First regular file in dir whose name matches the token; empty when none
// (or when the directory cannot be listed).
fs::path scan_dir_for_token(const fs::path& dir, const std::string& token) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return {};
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::path& p = it->path();
        if (!is_regular(p)) continue;
        if (QuorvaneV4::bios_name_matches(p, token)) return p;
    }
    return {};
}

}  // namespace

namespace QuorvaneV4 {

std::string bios_model_token(const fs::path& path) {
    std::string stem = path.stem().string();
    const size_t dash = stem.rfind('-');
    if (dash != std::string::npos) stem = stem.substr(dash + 1);
    return upper(stem);
}

bool bios_name_matches(const fs::path& path, const std::string& token) {
    if (token.empty()) return false;
    const std::string ext = upper(path.extension().string());
    if (ext != ".BIN" && ext != ".ROM") return false;
    return bios_model_token(path) == token;
}

fs::path resolve_bios_rom(const fs::path& path) {
    if (path.empty()) return path;
    if (exists_not_dir(path)) return path;
    const std::string token = bios_model_token(path);
    const fs::path parent = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    fs::path found = scan_dir_for_token(parent, token);
    if (found.empty()) found = scan_dir_for_token(parent / "bios", token);
    if (found.empty()) return path;
    // Keep the caller's form of the directory ("." only stands in for none).
    return path.parent_path().empty() ? found.filename() : found;
}

}  // namespace QuorvaneV4
