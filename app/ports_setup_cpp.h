// Start-up's part in the controller ports: plugging in the session's pads.
#pragma once

#include <cstdint>
#include <string>

struct SessionPlan;

// What a player's device text names: 0 nothing, 1 the keyboard, 2 a gamepad
// (any, or the one a GUID names).
int player_device_kind(const std::string& device);

// Tells the serial port which pads the players bring: a pad in port 1 or 2
// for a player with a device, digital for the keyboard, else in the
// player's pad mode (1 analog, 2 digital), answering configuration
// commands unless it is digital-only. In a netplay session both pads start
// from the same state on every peer.
void connect_session_pads(const SessionPlan& plan);
