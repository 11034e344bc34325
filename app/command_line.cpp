// Command line: exact, case-sensitive options; path values re-joined when a
// shell split them at spaces.
#include "app/command_line_cpp.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/runtime_paths_cpp.h"

// Turns the argument array into StartupValues in one pass from left to right, so a repeated option
// overwrites its earlier value. Path options go through the joining helper, which tries ever
// longer joins of the following words and moves the caller's index past the words it used. Joined
// texts are kept in the deque inside StartupValues. A bare argument is taken as the BIOS path as
// long as none has been chosen, so its position relative to --bios matters.
const char* take_path_argument(int argc, char** argv, int& i, std::deque<std::string>& store) {
    const int k = i + 1;
    std::string candidate = argv[k];
    int last = -1;
    std::string result;
    if (path_exists(candidate)) {
        result = candidate;
        last = k;
    }
    for (int m = k + 1; m < argc; ++m) {
        // Only a double dash ends the path; a word with a single dash can be part of a file name
        // and is joined.
        if (std::strncmp(argv[m], "--", 2) == 0) break;
        if (!candidate.empty()) candidate.push_back(' ');
        candidate += argv[m];
        // The loop goes on after a hit or a miss. With "My", "Games" and "a.bin", the file "My
        // Games/a b.bin" split at its spaces is found only at its last word, although the shorter
        // joins do not exist.
        if (path_exists(candidate)) {
            result = candidate;
            last = m;
        }
    }
    // No join exists, so only the first word is consumed and the parser sees the following words
    // as arguments of their own.
    if (last < 0) {
        result = argv[k];
        last = k;
    }
    i = last;
    store.push_back(result);
    return store.back().c_str();
}

namespace {

bool is(const char* a, const char* opt) { return std::strcmp(a, opt) == 0; }

}  // namespace

void parse_command_line(int argc, char** argv, StartupValues& v) {
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        // A value option in last place fails this test, falls through to the branch for a leading
        // dash and is ignored, so argv is not read past its end.
        const bool has_value = i + 1 < argc;
        if (has_value && is(a, "--bios")) {
            v.bios_path = take_path_argument(argc, argv, i, v.joined);
            v.bios_from_cli = true;
            v.bios_path_given = true;
        } else if (has_value && is(a, "--game")) {
            v.game_path = take_path_argument(argc, argv, i, v.joined);
            v.has_game = true;
        } else if (has_value && is(a, "--disc")) {
            v.disc_cli = take_path_argument(argc, argv, i, v.joined);
            v.has_disc_cli = true;
        } else if (has_value && is(a, "--debug-port")) {
            (void)std::atoi(argv[++i]);
        } else if (has_value && is(a, "--memcard-dir")) {
            v.memcard_dir_cli = take_path_argument(argc, argv, i, v.joined);
            v.has_memcard_dir_cli = true;
        } else if (has_value && is(a, "--renderer")) {
            const char* r = argv[++i];
            // An unknown renderer name is consumed but leaves the override as it was.
            if (is(r, "software")) v.renderer_override = 0;
            else if (is(r, "opengl")) v.renderer_override = 1;
            else if (is(r, "vulkan")) v.renderer_override = 2;
        } else if (has_value && is(a, "--window-title")) {
            v.window_title_cli = argv[++i];
            v.has_window_title_cli = true;
        } else if (is(a, "--launcher")) {
            v.force_launcher = true;
        } else if (is(a, "--no-launcher")) {
            v.no_launcher = true;
        } else if (is(a, "--headless")) {
            v.headless = true;
            // Without a window there is nowhere to show the launcher, so headless implies
            // no_launcher.
            v.no_launcher = true;
        } else if (is(a, "--netplay")) {
            v.net.enabled = 1;
        } else if (has_value && is(a, "--net-slot")) {
            // Giving a net option switches netplay on by itself; --netplay is not needed as well.
            v.net.enabled = 1;
            v.net.slot = std::atoi(argv[++i]);
        } else if (has_value && is(a, "--net-input-player")) {
            v.net.enabled = 1;
            v.net.input_player = std::atoi(argv[++i]);
        } else if (has_value && is(a, "--net-bind")) {
            v.net.enabled = 1;
            psx_netplay_copy_addr(v.net.bind, argv[++i]);
        } else if (has_value && is(a, "--net-peer")) {
            v.net.enabled = 1;
            psx_netplay_copy_addr(v.net.peer, argv[++i]);
        } else if (has_value && is(a, "--net-delay")) {
            v.net.enabled = 1;
            v.net.delay = std::atoi(argv[++i]);
        } else if (has_value && is(a, "--net-session-id")) {
            v.net.enabled = 1;
            v.net.session_id = (u32)std::strtoul(argv[++i], nullptr, 10);
        } else if (a[0] == '-') {
            // Unknown options and value options without a value are ignored.
        } else if (!v.bios_from_cli) {
            // A bare path is not re-joined: it is stored word for word, and a second bare word is
            // reported below.
            v.joined.push_back(a);
            v.bios_path = v.joined.back();
            v.bios_from_cli = true;
            v.bios_path_given = true;
        } else {
            std::fprintf(stderr,
                         "quorvane: ignoring unexpected positional argument after BIOS selection: %s\n",
                         a);
        }
    }
}
