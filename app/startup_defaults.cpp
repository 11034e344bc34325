// Initial contents of the start-up module's process-wide objects.
#include "app/startup_defaults_cpp.h"

std::string s_picker_game_name = kDefaultPickerGameName;
std::map<std::string, std::string> g_disc_serials;
std::map<std::string, std::string> g_disc_netplay_fps;
