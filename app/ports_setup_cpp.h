// Start-up's part in the controller ports: the players' records and the
// pads they plug in.
#pragma once

#include <cstdint>
#include <string>

struct SessionPlan;

// What a player's device text names: 0 nothing, 1 the keyboard, 2 a gamepad
// (any, or the one a GUID names).
int player_device_kind(const std::string& device);

// The two players' records (g_players) from the plan: device kind, the
// GUID a device text names (empty for "auto", "gamepad" and "controller"),
// pad mode and dead zone (clamped to 0..32767); and the stick anti-dead
// zone.
void fill_players(const SessionPlan& plan);

// Fills the players' records and tells the serial port which pads they
// bring: a pad for a player with a device, digital for the keyboard, else
// in the player's pad mode. Gamepads open once SDL's gamepads are up (the
// front end refreshes the devices). In a netplay session both pads start
// from the same state on every peer.
void connect_session_pads(const SessionPlan& plan);
