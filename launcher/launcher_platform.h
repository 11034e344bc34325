/* The launcher's thin layer over SDL, OpenGL and the image decoder: its own
 * window with an OpenGL 3.3 core context and the metrics the screens lay out
 * by, images as RGBA pixels and GL textures (with an optional colour key),
 * and a small table of open gamepads from which the screens read names,
 * GUIDs, gyro rates, held buttons and whether a pad is at rest.
 *
 * Main thread only: SDL and the GL context are used from the thread that
 * opened the window. */
#ifndef PSX_LAUNCHER_PLATFORM_H
#define PSX_LAUNCHER_PLATFORM_H

#ifndef __cplusplus
#include <stdbool.h>
#endif

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

struct SDL_Window;

/* The launcher window, zeroed by open. */
typedef struct LauncherPlatform {
    struct SDL_Window* window;
    void* gl_context;
    i32 width, height;             /* window size in screen points */
    i32 pixel_width, pixel_height; /* drawable size in pixels */
    float display_scale;           /* 1.0 when the system reports 0 or less */
    bool quit_requested;           /* the screens saw a quit or window-close request */
} LauncherPlatform;

typedef struct LauncherTexture {
    u32 id; /* GL texture name; 0 means none */
    i32 width, height;
} LauncherTexture;

#define LAUNCHER_MAX_GAMEPADS 8
/* SDL's gamepad buttons in its order: south, east, west, north, back, guide,
 * start, both stick presses, both shoulders, the four d-pad directions,
 * misc 1, four paddles, touchpad, misc 2 to 6. */
#define LAUNCHER_GAMEPAD_BUTTONS 26

/* The launcher's id of a gamepad: SDL2's joystick instance id plus one, so
 * that 0 keeps meaning "no pad" (SDL2 numbers the first joystick 0). Every
 * id read from an SDL event goes through this before it meets a seat. */
static inline u32 launcher_pad_id(i32 sdl_instance_id) { return (u32)sdl_instance_id + 1u; }

/* One listed gamepad. */
typedef struct LauncherGamepadInfo {
    u32 instance_id; /* launcher_pad_id of SDL's instance id */
    char name[64]; /* "Gamepad" when SDL has no name */
    char guid[40];
    i32 gyro_valid;  /* a gyro sample was read this poll */
    float gyro_rate; /* rotation about Z, radians per second */
} LauncherGamepadInfo;

/* Opens the window (title null: "Launcher") at the requested size in points,
 * shrunk to fit the usable screen area. False, with the reason printed to
 * standard error, when SDL, the window or the GL context fails. */
bool launcher_platform_open(LauncherPlatform* p, const char* title, i32 width, i32 height);
void launcher_platform_refresh_metrics(LauncherPlatform* p);
/* Sets the window icon from an image file; nothing for a null or empty
 * path, no window or an unreadable image. */
void launcher_platform_set_icon(LauncherPlatform* p, const char* path);
bool launcher_platform_present(LauncherPlatform* p);
/* Destroys the context and the window (safe on a null or never-opened
 * record) and shuts SDL down unless the host owns it. */
void launcher_platform_close(LauncherPlatform* p);
/* 1 (the default): closing the window, or failing to open it, shuts SDL
 * down; 0: the host owns SDL. */
void launcher_platform_set_quit_sdl(i32 flag);

/* Window sizing: the requested size shrunk to the usable bounds less a 64
 * point margin, with floors of 820 x 600 where the screen has room for them.
 * Bounds of 0 or less mean unknown (the request is kept). */
void launcher_window_fit_size(i32 req_w, i32 req_h, i32 bounds_w, i32 bounds_h, i32* out_w, i32* out_h);
/* The usable screen bounds: LNG_FORCE_USABLE_BOUNDS ("WxH", both positive)
 * when set, else the primary display's. 0 when neither is known. */
int launcher_usable_bounds(i32* w, i32* h);

/* Decodes an image as RGBA rows top to bottom (width x height x 4 bytes);
 * null on failure. Both sizes are optional. */
u8* launcher_image_load_rgba(const char* path, i32* out_width, i32* out_height);
void launcher_image_free(u8* pixels);
/* Makes every pixel whose red, green and blue each lie within tolerance of
 * the top-left pixel's transparent (tolerance 0 or less: exact match); the
 * top-left pixel always is. */
void launcher_image_colorkey(u8* rgba, i32 width, i32 height, i32 tolerance);

/* Loads an image into a GL texture of the current context; id 0 on failure. */
LauncherTexture launcher_texture_load(const char* path);
LauncherTexture launcher_texture_load_colorkey(const char* path, i32 tolerance);
/* Deletes the GL texture and sets id to 0; width and height stay. */
void launcher_texture_free(LauncherTexture* t);

/* Lists the connected gamepads into records (at most capacity, at most 8),
 * opening new ones into the table and closing those that went away; reads
 * the gyro when want_gyro is set. Returns the number of records filled. */
i32 launcher_input_poll(LauncherGamepadInfo* records, i32 capacity, i32 want_gyro);
/* 1 when the pad is not open, or no button is held and every axis (sticks
 * and triggers) reads within -7999..7999. */
i32 launcher_input_gamepad_at_rest(u32 instance_id);
/* Bit n set while button n (order above) is held; 0 for a pad not open. */
u32 launcher_input_gamepad_button_mask(u32 instance_id);
void launcher_input_shutdown(void);

PSX_EXTERN_C_END

#endif
