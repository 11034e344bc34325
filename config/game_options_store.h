/* Persistence of game option values: up to 32 guest RAM fields are armed
 * once at start-up, their values loaded from a small text file, and written
 * back from guest RAM at exit. */
#ifndef PSX_CONFIG_GAME_OPTIONS_STORE_H
#define PSX_CONFIG_GAME_OPTIONS_STORE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define GAME_OPTIONS_MAX_FIELDS 32
#define GAME_OPTIONS_FORMAT_VERSION 1

/* Arms count fields (at most 32) and loads their values from path. mins and
 * maxs may be null (no bounds). */
void game_options_configure(const char* path, const uint32_t* addrs, const uint8_t* sizes, const char* const* names,
                            const int32_t* mins, const int32_t* maxs, int32_t count);

/* The persisted value of the armed field at addr (low 29 bits compared)
 * when one was loaded, else value. */
uint32_t psx_game_option_store(uint32_t addr, uint32_t value);

/* Writes the armed fields' current guest values to the values file. */
void game_options_save_now(void);

/* JSON description of the armed set; returns the length it needed. */
int game_options_debug_json(char* buf, size_t cap);

#ifdef __cplusplus
}
#endif

#endif
