// The debug commands the front end serves (app_debug_commands.cpp).
#pragma once

// Installs them into the debug server's table; psx_attach_all calls it.
void app_debug_commands_install();
