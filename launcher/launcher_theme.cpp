// The launcher's themes: one dark palette per console family.
#include "launcher/launcher_theme.h"

#include <strings.h>

#include <cstring>

namespace {

struct Rgb {
    float r, g, b;
};

constexpr float kMetrics[LAUNCHER_THEME_METRICS] = {4, 8, 16, 24, 6, 14, 44, 18, 34, 13, 2.5f};

// Colours 13 to 16, the same in every theme.
constexpr float kShared[4][4] = {
    {0.275f, 0.890f, 0.608f, 1.0f},
    {0.961f, 0.698f, 0.235f, 1.0f},
    {0.220f, 0.882f, 0.902f, 1.0f},
    {0.0f, 0.0f, 0.0f, 0.18f},
};

// Colours 0 to 12 written out (the PlayStation and default palettes).
struct FullPalette {
    Rgb c[13];
};

constexpr FullPalette kPsx = {{
    {0.039f, 0.047f, 0.078f}, {0.063f, 0.078f, 0.122f}, {0.071f, 0.094f, 0.149f}, {0.110f, 0.153f, 0.251f},
    {0.086f, 0.114f, 0.180f}, {0.129f, 0.176f, 0.271f}, {0.157f, 0.196f, 0.282f}, {0.180f, 0.490f, 1.000f},
    {0.102f, 0.353f, 0.839f}, {1.000f, 1.000f, 1.000f}, {0.180f, 0.490f, 1.000f}, {0.910f, 0.925f, 0.961f},
    {0.494f, 0.541f, 0.639f},
}};

constexpr FullPalette kDefault = {{
    {0.039f, 0.051f, 0.086f}, {0.071f, 0.090f, 0.145f}, {0.078f, 0.102f, 0.157f}, {0.125f, 0.165f, 0.243f},
    {0.106f, 0.137f, 0.208f}, {0.145f, 0.188f, 0.278f}, {0.169f, 0.208f, 0.314f}, {0.604f, 0.361f, 1.000f},
    {0.431f, 0.247f, 0.812f}, {1.000f, 1.000f, 1.000f}, {0.604f, 0.361f, 1.000f}, {0.925f, 0.933f, 0.965f},
    {0.529f, 0.565f, 0.659f},
}};

Rgb mix(Rgb a, Rgb b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

// The other consoles give their two background stops and their accent; the
// panels are the second stop tinted towards the accent, the texts greys
// tinted the same way.
FullPalette derive(Rgb bg0, Rgb bg1, Rgb accent) {
    FullPalette p{};
    p.c[0] = bg0;
    p.c[1] = bg1;
    p.c[2] = mix(bg1, accent, 0.03f);
    p.c[3] = mix(bg1, accent, 0.12f);
    p.c[4] = mix(bg1, accent, 0.07f);
    p.c[5] = mix(bg1, accent, 0.15f);
    p.c[6] = mix(bg1, accent, 0.19f);
    p.c[7] = accent;
    p.c[8] = {accent.r * 0.75f, accent.g * 0.75f, accent.b * 0.75f};
    p.c[9] = {1.0f, 1.0f, 1.0f};
    p.c[10] = accent;
    p.c[11] = mix({0.93f, 0.93f, 0.94f}, accent, 0.04f);
    p.c[12] = mix({0.52f, 0.53f, 0.56f}, accent, 0.10f);
    return p;
}

struct Row {
    const char* prefix;
    Rgb bg0, bg1, accent;
    i32 scanlines;
};

// Tested in this order; the first row whose prefix the id begins with wins.
constexpr Row kRows[] = {
    {"gba", {0.047f, 0.043f, 0.090f}, {0.082f, 0.075f, 0.145f}, {0.463f, 0.427f, 0.945f}, 0},
    {"gbc", {0.055f, 0.039f, 0.063f}, {0.090f, 0.063f, 0.102f}, {0.859f, 0.239f, 0.616f}, 0},
    {"gb", {0.043f, 0.055f, 0.031f}, {0.071f, 0.090f, 0.051f}, {0.545f, 0.675f, 0.059f}, 0},
    {"ge", {0.035f, 0.047f, 0.075f}, {0.059f, 0.082f, 0.129f}, {0.090f, 0.635f, 0.902f}, 1},
    {"nds", {0.035f, 0.043f, 0.055f}, {0.059f, 0.071f, 0.086f}, {0.078f, 0.788f, 0.886f}, 0},
    {"n64", {0.075f, 0.078f, 0.086f}, {0.106f, 0.110f, 0.122f}, {0.878f, 0.227f, 0.184f}, 0},
    {"nes", {0.051f, 0.055f, 0.063f}, {0.086f, 0.094f, 0.106f}, {0.898f, 0.196f, 0.153f}, 1},
    {"ps", {}, {}, {}, 0},  // the full PlayStation palette
};

void fill(LauncherTheme* out, const FullPalette& p, i32 scanlines) {
    for (int i = 0; i < 13; ++i) {
        out->colors[i][0] = p.c[i].r;
        out->colors[i][1] = p.c[i].g;
        out->colors[i][2] = p.c[i].b;
        out->colors[i][3] = 1.0f;
    }
    std::memcpy(out->colors[13], kShared, sizeof kShared);
    std::memcpy(out->metrics, kMetrics, sizeof kMetrics);
    out->scanlines = scanlines;
}

}  // namespace

extern "C" void launcher_theme_for_system(const char* system_id, LauncherTheme* out) {
    if (!out) return;
    for (const Row& row : kRows) {
        if (!system_id || strncasecmp(system_id, row.prefix, std::strlen(row.prefix)) != 0) continue;
        if (std::strcmp(row.prefix, "ps") == 0) {
            fill(out, kPsx, 0);
        } else {
            fill(out, derive(row.bg0, row.bg1, row.accent), row.scanlines);
        }
        return;
    }
    fill(out, kDefault, 1);
}
