// Start-up's part in the controller ports: the players' records and the
// pads they plug in.
#pragma once

#include <cstdint>
#include <string>

struct SessionPlan;
struct StartupConfig;

// What a player's device text names: 0 nothing, 1 the keyboard, 2 a gamepad
// (any, or the one a GUID names).
int player_device_kind(const std::string& device);

// The players' devices, pad modes and dead zones, and the anti-dead zone
// when the game sets one, from the settled configuration into the plan.
void plan_session_players(const StartupConfig& sc, SessionPlan& plan);

// The two players' records (g_players) from the plan: device kind, the
// GUID a device text names (empty for "auto", "gamepad" and "controller"),
// pad mode and dead zone (clamped to 0..32767, 0 kept); then
// controller_deadzone becomes player 1's dead zone, and the stick anti-dead
// zone is set.
void fill_players(const SessionPlan& plan);

// Fills the players' records and tells the serial port which pads they
// bring: a pad for a player with a device, digital for the keyboard, else
// in the player's pad mode. Gamepads open once SDL's gamepads are up (the
// front end refreshes the devices). In a netplay session both pads start
// from the same state on every peer.
void connect_session_pads(const SessionPlan& plan);
