// psx_guest_runner PROGRAM.EXE --frames N [--png OUT.png] [--wav OUT.wav] [--expect-hash HEX]
// Runs a guest program headless, prints its text, optionally writes the
// displayed picture and the SPU's mixed output, and exits with the program's status (or 2 when it could
// not be run or did not finish, 3 when the displayed picture does not have
// the expected hash).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "guest_runner.h"

static int usage() {
    std::fprintf(stderr,
                 "usage: psx_guest_runner PROGRAM.EXE [--frames N] [--png OUT.png] [--wav OUT.wav] "
                 "[--expect-hash HEX]\n");
    return 2;
}

int main(int argc, char** argv) {
    std::string exe, png, wav, expect_hash;
    int frames = 600;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--frames") && i + 1 < argc) {
            char* end = nullptr;
            long v = std::strtol(argv[++i], &end, 10);
            if (!end || *end || v <= 0 || v > 1000000) return usage();
            frames = (int)v;
        } else if (!std::strcmp(argv[i], "--png") && i + 1 < argc) {
            png = argv[++i];
        } else if (!std::strcmp(argv[i], "--wav") && i + 1 < argc) {
            wav = argv[++i];
        } else if (!std::strcmp(argv[i], "--expect-hash") && i + 1 < argc) {
            expect_hash = argv[++i];
        } else if (argv[i][0] == '-' || !exe.empty()) {
            return usage();
        } else {
            exe = argv[i];
        }
    }
    if (exe.empty()) return usage();

    GuestRunResult r;
    bool finished = guest_run(exe, frames, r);
    std::fwrite(r.text.data(), 1, r.text.size(), stdout);
    std::fflush(stdout);
    if (!png.empty() && r.loaded) {
        std::string err;
        if (!guest_write_png(r, png, err)) std::fprintf(stderr, "psx_guest_runner: %s\n", err.c_str());
    }
    if (!wav.empty() && r.loaded) {
        std::string err;
        if (!guest_write_wav(r, wav, err)) std::fprintf(stderr, "psx_guest_runner: %s\n", err.c_str());
    }
    if (!finished) {
        std::fprintf(stderr, "psx_guest_runner: %s\n", r.error.c_str());
        return 2;
    }
    std::fprintf(stderr, "psx_guest_runner: %s exited with status %d after %d frames (%llu cycles)\n",
                 exe.c_str(), r.status, r.frames, (unsigned long long)r.cycles);
    char hash[17];
    std::snprintf(hash, sizeof hash, "%016llx", (unsigned long long)guest_image_hash(r));
    std::printf("display %ux%u hash %s\n", r.width, r.height, hash);
    if (!expect_hash.empty() && expect_hash != hash) {
        std::fprintf(stderr, "psx_guest_runner: display hash %s, expected %s\n", hash,
                     expect_hash.c_str());
        return 3;
    }
    return r.status;
}
