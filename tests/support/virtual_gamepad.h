// SDL virtual joysticks that SDL takes for gamepads of the standard layout
// (SDL2's 26 buttons, six axes), for the tests of everything that reads
// gamepads.
#pragma once

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

// The description of such a pad; a test adds what else it needs (touchpads,
// sensors) before attaching it.
inline SDL_VirtualJoystickDesc standard_gamepad_desc(const char* name, Uint16 vendor = 0, Uint16 product = 0) {
    SDL_VirtualJoystickDesc d;
    SDL_zero(d);
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    d.naxes = SDL_CONTROLLER_AXIS_MAX;
    d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    d.vendor_id = vendor;
    d.product_id = product;
    d.name = name;
    return d;
}

// Attaches the pad d describes and opens it, its triggers released (a
// virtual axis starts at 0, which reads as a trigger half pressed); null,
// with a test failure naming SDL's error, when it cannot. *device_index gets
// the index that detaches it.
inline SDL_Joystick* attach_standard_gamepad(const SDL_VirtualJoystickDesc& d, int* device_index = nullptr) {
    SDL_VirtualJoystickDesc copy = d;
    const int index = SDL_JoystickAttachVirtualEx(&copy);
    if (device_index) *device_index = index;
    EXPECT_GE(index, 0) << SDL_GetError();
    if (index < 0) return nullptr;
    SDL_Joystick* j = SDL_JoystickOpen(index);
    EXPECT_NE(j, nullptr) << SDL_GetError();
    if (!j) return nullptr;
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
    SDL_JoystickSetVirtualAxis(j, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
    SDL_GameControllerUpdate();
    return j;
}
