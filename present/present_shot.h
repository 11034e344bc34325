/* Screenshots: a PNG of exactly what the next present shows, on-screen
 * display included. Any thread may ask for one by path; the presenter that
 * draws the next frame takes the request, reads its own back buffer after
 * drawing and before presenting, writes the file and publishes the outcome
 * through a sequence counter that the requester polls.
 *
 * Files are written by a small PNG encoder that stores the pixels without
 * compression (stored deflate blocks). */
#ifndef PSX_PRESENT_SHOT_H
#define PSX_PRESENT_SHOT_H

#include <stdio.h>

#include "diag/debug_helpers.h"
#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

/* Longest path a request keeps (longer ones are truncated). */
#define PRESENT_SHOT_PATH_MAX 512

/* Asks for a screenshot of the next present. 0 for a null or empty path,
 * when headless or when the Vulkan presenter is active (it has no
 * read-back); otherwise stores the path, replacing a request not yet taken,
 * and returns 1. */
int present_shot_request(const char* path);
/* Presenters: hands over the pending path (truncated to size - 1
 * characters) and clears the request; 0 when nothing is pending, for a
 * null buffer or a size of 0 or less. */
int present_shot_take(char* buffer, int size);
/* Presenters: publishes the outcome of a taken request. */
void present_shot_done(int ok);
/* Finished requests so far, and whether the last one wrote its file. */
int present_shot_seq(void);
int present_shot_ok(void);

/* The PNG writer (png_write_rgb, png_chunk) is the diagnostics' one. */

/* Writes a taken request's file from rows of width x 3 RGB bytes, stride
 * bytes apart, the bottom row first when bottom_up is set (OpenGL
 * read-back); a null rgb counts as a failed read-back. Publishes the outcome
 * (present_shot_done) and returns it. */
int present_shot_save(const char* path, const u8* rgb, int width, int height, int stride, int bottom_up);

PSX_EXTERN_C_END

#endif
