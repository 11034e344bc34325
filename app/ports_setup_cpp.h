// Start-up's part in the controller and memory-card ports: wiring the serial
// port and the card files to the diagnostics and the window, and plugging in
// the session's pads.
#pragma once

// Installs the serial port's hook table (debug server, event ring, card-data
// watch, current guest function) and the card files' message sink (the
// window's message line).
void install_device_hooks();

// Player 1's pad in port 1 and nothing in port 2, as the default players
// (keyboard, none) give: a digital pad that does not answer configuration
// commands.
void connect_session_pads();
