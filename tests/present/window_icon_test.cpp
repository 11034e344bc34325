// Where the window icon is looked for, and that a missing or broken icon is
// passed over in silence. The path is looked up once per process, so each
// case runs in a child process of its own.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "present/window_icon.h"

namespace fs = std::filesystem;

namespace {

void touch(const fs::path& p, const std::string& bytes = "x") {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

class WindowIcon : public ::testing::Test {
protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        char tmpl[] = "/tmp/psx_icon_testXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        unsetenv("APPIMAGE");
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Runs the lookup in a child and expects the given answer.
    void expect_path(const char* argv0, const std::string& want) {
        EXPECT_EXIT(
            {
                const char* got = psx_window_icon_path(argv0);
                // Looked up once: later answers are the same pointer.
                const bool same = psx_window_icon_path(argv0) == got;
                std::exit(same && want == got ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << "expected \"" << want << "\"";
    }
    fs::path dir;
};

}  // namespace

// Inside an AppImage the icon next to the AppImage file wins over the one
// next to the mounted executable.
TEST_F(WindowIcon, AppImageDirectoryComesFirst) {
    touch(dir / "app/assets/quorvane.png");
    touch(dir / "mount/usr/bin/assets/quorvane.png");
    setenv("APPIMAGE", (dir / "app/Orrinvale.AppImage").c_str(), 1);
    expect_path((dir / "mount/usr/bin/prog").c_str(), (dir / "app/assets/quorvane.png").string());
}

// The three places below the program's directory, in order.
TEST_F(WindowIcon, CandidatesInOrder) {
    const fs::path prog = dir / "tree/build/prog";
    struct Case {
        const char* file;  // under dir/tree
        std::string want;
    };
    const Case cases[] = {
        {"build/assets/quorvane.png", (dir / "tree/build/assets/quorvane.png").string()},
        {"build/quorvane.png", (dir / "tree/build/quorvane.png").string()},
        // A build tree whose program sits one directory below assets/.
        {"assets/quorvane.png", (dir / "tree/build/../assets/quorvane.png").string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        fs::remove_all(dir / "tree");
        fs::create_directories(dir / "tree/build");
        touch(dir / "tree" / c.file);
        expect_path(prog.c_str(), c.want);
    }
    // A directory of that name is not an icon, and nothing found is "".
    fs::remove_all(dir / "tree");
    fs::create_directories(dir / "tree/build/assets/quorvane.png");
    expect_path(prog.c_str(), "");
}

// Nothing found is remembered as nothing: an icon that appears later is not
// looked for again.
TEST_F(WindowIcon, NotFoundIsRemembered) {
    const fs::path prog = dir / "prog";
    EXPECT_EXIT(
        {
            const bool empty = psx_window_icon_path(prog.c_str())[0] == 0;
            touch(dir / "assets/quorvane.png");
            std::exit(empty && psx_window_icon_path(prog.c_str())[0] == 0 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// A missing or corrupt icon leaves the window as it is and prints nothing;
// a null window does nothing.
TEST_F(WindowIcon, BrokenIconsAreSilent) {
    touch(dir / "assets/quorvane.png", "\x89PNG\r\n\x1a\n not really");
    const fs::path prog = dir / "prog";
    EXPECT_EXIT(
        {
            setenv("SDL_VIDEODRIVER", "dummy", 1);
            if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) std::exit(2);
            SDL_Window* w = SDL_CreateWindow("t", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
            if (!w) std::exit(3);
            psx_apply_window_icon(nullptr, prog.c_str());
            psx_apply_window_icon(w, prog.c_str());
            fs::remove(dir / "assets/quorvane.png");
            psx_apply_window_icon(w, prog.c_str());
            std::fflush(stdout);
            std::exit(psx_window_icon_path(prog.c_str())[0] ? 0 : 4);
        },
        ::testing::ExitedWithCode(0), "^$");
}
