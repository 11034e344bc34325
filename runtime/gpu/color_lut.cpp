// CRT colour lookup: the colour science runs once per table; readout is one
// lookup per pixel.
#include "runtime/gpu/color_lut.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// Builds and reads a table of three output bytes per 15-bit colour. color_lut_create fills it
// either by plain bit expansion or through the tube model, which turns 5-bit levels into linear
// light, converts them from tube to output primaries and encodes the result. color_lut_map555 then
// merely indexes, so changed parameters need a new table. The caller owns the table until it
// passes it to color_lut_destroy.
struct ColorLut {
    u8 bytes[COLOR_LUT_BYTES];
};

namespace {

// 32768 colours times 3 bytes; the flag sits just behind the last colour.
constexpr u32 kFlagOffset = 98304;

// Chromaticity coordinates. y is used as a divisor, so it must not be 0.
struct Chroma {
    double x, y;
};

// peak scales the linear light before the matrix, and lift is the floor added after it.
// default_strength stands in for a negative strength parameter.
struct KindModel {
    Chroma r, g, b;
    double default_strength;
    bool fixed_gamma;
    double gamma;  // used when fixed_gamma
    double peak;
    double lift;
};

const Chroma kWhite = {0.3127, 0.329};

// Indexed by SCREEN_KIND_*. The raw entry is empty and must not reach fill_crt, where its zero y
// would be a divisor.
const KindModel kKinds[4] = {
    {},
    {{0.63, 0.34}, {0.31, 0.595}, {0.155, 0.07}, 0.0, false, 0.0, 0.92, 0.004},
    {{0.63, 0.34}, {0.31, 0.595}, {0.155, 0.07}, 0.25, false, 0.0, 0.9, 0.012},
    {{0.625, 0.34}, {0.28, 0.595}, {0.155, 0.07}, 0.0, true, 2.35, 0.95, 0.002},
};

using Mat = double[3][3];

// Inverse by cofactors. out must be a different matrix from m, since m is still read while out is
// written; with a zero determinant out stays unset.
bool invert(const Mat m, Mat out) {
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                       m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                       m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    if (det == 0.0) return false;
    const double id = 1.0 / det;
    out[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) * id;
    out[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) * id;
    out[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) * id;
    out[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) * id;
    out[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) * id;
    out[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) * id;
    out[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) * id;
    out[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) * id;
    out[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) * id;
    return true;
}

// RGB -> XYZ matrix of the primaries, scaled so that (1, 1, 1) is the white.
void rgb_to_xyz(const Chroma& r, const Chroma& g, const Chroma& b, const double white[3], Mat out) {
    const Chroma p[3] = {r, g, b};
    Mat m;
    for (int c = 0; c < 3; c++) {
        // Column c is the primary's XYZ at Y = 1. For x 0.64 and y 0.33 that gives about 1.939, 1
        // and 0.091.
        m[0][c] = p[c].x / p[c].y;
        m[1][c] = 1.0;
        m[2][c] = (1.0 - p[c].x - p[c].y) / p[c].y;
    }
    Mat inv;
    invert(m, inv);
    double s[3];
    // Solves for the three column scales whose weighted sum is the white; without them the
    // primaries would have the right hue but the wrong balance.
    for (int i = 0; i < 3; i++) s[i] = inv[i][0] * white[0] + inv[i][1] * white[1] + inv[i][2] * white[2];
    for (int i = 0; i < 3; i++)
        for (int c = 0; c < 3; c++) out[i][c] = m[i][c] * s[c];
}

// Applies the sRGB transfer curve and rounds to the nearest byte: 1.0 gives 255.5, truncated to
// 255.
u8 encode(double v) {
    v = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
    if (v < 0.0) return 0;
    return (u8)std::trunc(std::fmin(v, 1.0) * 255.0 + 0.5);
}

void fill_passthrough(ColorLut* lut) {
    for (u32 i = 0; i < 32768; i++) {
        const u32 c[3] = {i & 31, (i >> 5) & 31, (i >> 10) & 31};
        // Repeating the top bits in the low ones spreads 0-31 over the full 0-255: 31 becomes 255
        // and 16 becomes 132.
        for (int k = 0; k < 3; k++) lut->bytes[3 * i + k] = (u8)((c[k] << 3) | (c[k] >> 2));
    }
    lut->bytes[kFlagOffset] = 1;
}

void fill_crt(ColorLut* lut, const ColorLutParams& p) {
    const KindModel& k = kKinds[p.kind];
    const double strength = p.strength < 0.0 ? k.default_strength : p.strength;
    // Strength moves gamma from 2.4 up to 2.8 and has no further effect above 1; the composite
    // default of 0.25 gives 2.5. A kind with fixed gamma ignores strength.
    const double gamma = k.fixed_gamma ? k.gamma : 2.4 + 0.4 * std::fmin(strength, 1.0);
    // Every kind's white is D65, so the source matrix needs no adaptation.
    const double white[3] = {kWhite.x / kWhite.y, 1.0, (1.0 - kWhite.x - kWhite.y) / kWhite.y};
    const double d65[3] = {0.9504559270516716, 1.0, 1.0890577507598784};
    Mat ms, mo, mo_inv, m;
    rgb_to_xyz(k.r, k.g, k.b, white, ms);
    if (p.wide_gamut == 1)
        rgb_to_xyz({0.68, 0.32}, {0.265, 0.69}, {0.15, 0.06}, d65, mo);
    else
        rgb_to_xyz({0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}, d65, mo);
    invert(mo, mo_inv);
    // The product takes tube RGB to XYZ and from there to output RGB in one matrix.
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            m[i][j] = mo_inv[i][0] * ms[0][j] + mo_inv[i][1] * ms[1][j] + mo_inv[i][2] * ms[2][j];
    double lin[32];
    // There are just 32 levels per channel, so the power is computed 32 times and not per colour.
    for (int c = 0; c < 32; c++) lin[c] = std::fmin(std::pow(c / 31.0, gamma) * k.peak, 1.0);
    for (u32 i = 0; i < 32768; i++) {
        const double in[3] = {lin[i & 31], lin[(i >> 5) & 31], lin[(i >> 10) & 31]};
        for (int ch = 0; ch < 3; ch++) {
            double v = m[ch][0] * in[0] + m[ch][1] * in[1] + m[ch][2] * in[2];
            // Tube colours outside the output gamut come out negative or above 1 and are clipped
            // before the lift. The lift maps 0-1 onto lift-1, so composite black, lifted to 0.012,
            // is stored as 29.
            v = std::fmin(std::fmax(v, 0.0), 1.0);
            v = v * (1.0 - k.lift) + k.lift;
            lut->bytes[3 * i + ch] = encode(v);
        }
    }
    lut->bytes[kFlagOffset] = 0;
}

}  // namespace

extern "C" {

int screen_kind_from_name(const char* name, int* out) {
    // The position in this list is the returned kind, so the order must match SCREEN_KIND_*.
    static const char* const kNames[4] = {"raw", "crt", "composite", "trinitron"};
    if (!name || !out) return 0;
    for (int i = 0; i < 4; i++) {
        if (std::strcmp(name, kNames[i]) == 0) {
            *out = i;
            return 1;
        }
    }
    return 0;
}

ColorLut* color_lut_create(const ColorLutParams* params) {
    ColorLut* lut = static_cast<ColorLut*>(std::malloc(sizeof(ColorLut)));
    if (!lut) return nullptr;
    // Kinds outside 1-3 also get the plain expansion, which keeps the kKinds index in range.
    if (!params || params->kind < 1 || params->kind > 3)
        fill_passthrough(lut);
    else
        fill_crt(lut, *params);
    return lut;
}

void color_lut_destroy(ColorLut* lut) { std::free(lut); }

int color_lut_is_passthrough(const ColorLut* lut) { return lut ? lut->bytes[kFlagOffset] : 0; }

void color_lut_map555(const ColorLut* lut, u16 colour, u8* r, u8* g, u8* b) {
    // Bit 15 is dropped, so 0xFFFF reads the same entry as 0x7FFF, at bytes 98301 to 98303.
    const u32 i = 3u * (colour & 0x7FFFu);
    *r = lut->bytes[i];
    *g = lut->bytes[i + 1];
    *b = lut->bytes[i + 2];
}

}  // extern "C"
