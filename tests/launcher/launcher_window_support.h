// Helpers of the tests that run the launcher's real window: an environment
// variable set for one scope, and a screenshot decoded by the launcher's own
// image loader with a probe counting pixels of one colour in a box.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "launcher/launcher_platform.h"

// Sets (or, given nullptr, unsets) a variable; the old state comes back at
// the end of the scope.
struct EnvVar {
    std::string name;
    bool had;
    std::string old;
    EnvVar(const char* n, const char* value) : name(n) {
        const char* v = std::getenv(n);
        had = v != nullptr;
        if (v) old = v;
        value ? setenv(n, value, 1) : unsetenv(n);
    }
    EnvVar(const char* n, const std::string& value) : EnvVar(n, value.c_str()) {}
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;
    ~EnvVar() { had ? setenv(name.c_str(), old.c_str(), 1) : unsetenv(name.c_str()); }
};

// A PNG shot as RGBA, top row first; px is null when the file could not be read.
struct Picture {
    int w = 0, h = 0;
    unsigned char* px = nullptr;
    explicit Picture(const std::string& path) {
        i32 iw = 0, ih = 0;
        px = launcher_image_load_rgba(path.c_str(), &iw, &ih);
        if (px) w = iw, h = ih;
    }
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;
    ~Picture() { launcher_image_free(px); }
    // Pixels in the box whose colour lies within tol of rgb on each channel.
    int count(int x0, int y0, int x1, int y1, const float rgb[3], int tol = 24) const {
        int n = 0;
        for (int y = std::max(0, y0); y < std::min(h, y1); ++y)
            for (int x = std::max(0, x0); x < std::min(w, x1); ++x) {
                const unsigned char* p = px + 4 * (y * w + x);
                bool near = true;
                for (int c = 0; c < 3; ++c) near &= std::abs(p[c] - static_cast<int>(std::lround(rgb[c] * 255))) <= tol;
                n += near;
            }
        return n;
    }
};
