// The program's command line and the start-up values it fills.
#ifndef PSX_APP_COMMAND_LINE_H
#define PSX_APP_COMMAND_LINE_H

#include <deque>
#include <string>

#include "app/netplay_config.h"
#include "app/startup_defaults_cpp.h"

// Values start-up carries from the command line to the session.
struct StartupValues {
    std::string bios_path = kRetailBiosDefaultPath;
    bool bios_from_cli = false;
    bool bios_path_given = false;
    std::string game_path;   // --game; empty = none
    bool has_game = false;
    std::string disc_cli;    // --disc; empty = none
    bool has_disc_cli = false;
    std::string memcard_dir_cli;
    bool has_memcard_dir_cli = false;
    int renderer_override = -1;  // 0 software, 1 OpenGL, 2 Vulkan
    std::string window_title = kProductTitle;
    bool has_window_title_cli = false;
    std::string window_title_cli;
    bool force_launcher = false;
    bool no_launcher = false;
    bool headless = false;
    PsxNetConfig net{};
    // Joined path values; a deque keeps every handed-out text in place.
    std::deque<std::string> joined;
};

// Joins the path value that starts after argument i (see the command-line
// rules: following arguments are appended with single spaces while the
// joined text names an existing entry; the longest existing join wins).
// Sets i to the last argument consumed. Only called when i+1 < argc.
const char* take_path_argument(int argc, char** argv, int& i, std::deque<std::string>& store);

// Reads the arguments into v. Never fails; stray bare arguments after the
// BIOS was chosen are reported on standard error and ignored.
void parse_command_line(int argc, char** argv, StartupValues& v);

#endif
