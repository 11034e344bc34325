/* Colour lookup that maps every 15-bit console colour through a model of a
 * television tube (phosphor primaries, tube gamma, peak, black lift) into
 * 8-bit sRGB or wide-gamut output. */
#ifndef PSX_GPU_COLOR_LUT_H
#define PSX_GPU_COLOR_LUT_H

#include "runtime/core/psx_types.h"

PSX_EXTERN_C_BEGIN

enum {
    SCREEN_KIND_RAW = 0,
    SCREEN_KIND_CRT = 1,
    SCREEN_KIND_COMPOSITE = 2,
    SCREEN_KIND_TRINITRON = 3
};

typedef struct ColorLutParams {
    int kind;        /* SCREEN_KIND_* */
    double strength; /* negative: the kind's default */
    int wide_gamut;  /* 1: wide-gamut output primaries; otherwise sRGB */
} ColorLutParams;

/* 98,305 bytes: r, g, b of each 15-bit colour, then the passthrough flag. */
#define COLOR_LUT_BYTES 98305u

typedef struct ColorLut ColorLut;

/* 1 and the kind for exactly "raw", "crt", "composite", "trinitron";
 * otherwise 0 with *out untouched. */
int screen_kind_from_name(const char* name, int* out);
/* A new table (null parameters or kind 0: the plain expansion), or null when
 * memory is short. */
ColorLut* color_lut_create(const ColorLutParams* params);
void color_lut_destroy(ColorLut* lut);
int color_lut_is_passthrough(const ColorLut* lut);
void color_lut_map555(const ColorLut* lut, u16 colour, u8* r, u8* g, u8* b);

PSX_EXTERN_C_END

#endif
