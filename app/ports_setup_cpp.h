// Start-up's part in the controller ports: plugging in the session's pads.
#pragma once

// Player 1's pad in port 1 and nothing in port 2, as the default players
// (keyboard, none) give: a digital pad that does not answer configuration
// commands.
void connect_session_pads();
