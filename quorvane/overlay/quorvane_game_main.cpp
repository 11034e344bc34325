// quorvane-game: the overlay toolchain's view of the game configuration.
//   quorvane-game overlay-tag GAME_TOML
// prints {"game_id":"...","cache_tag":"..."}: the directory names under
// which this runtime looks for the game's native overlay libraries (the
// cache tag carries the configuration hash of GAME_TOML).
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "config/config_loader.h"
#include "overlay/overlay_cache.h"

namespace {

std::string json_string(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += (char)c;
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += (char)c;
        }
    }
    return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || std::strcmp(argv[1], "overlay-tag") != 0) {
        std::fprintf(stderr, "usage: quorvane-game overlay-tag GAME_TOML\n");
        return 2;
    }
    try {
        const QuorvaneV4::GameConfig cfg = QuorvaneV4::load_game_config(argv[2]);
        char tag[64];
        overlay_cache_tag(QuorvaneV4::overlay_codegen_config_hash(cfg), tag, sizeof tag);
        std::printf("{\"game_id\":%s,\"cache_tag\":%s}\n", json_string(cfg.id).c_str(),
                    json_string(tag).c_str());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quorvane-game: %s\n", e.what());
        return 1;
    }
}
