// The scratch directory of the fuzz targets.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "fuzz_target.h"

namespace fuzz {

namespace {

std::string* s_dir = nullptr;

void remove_scratch() {
    if (!s_dir) return;
    std::error_code ec;
    std::filesystem::remove_all(*s_dir, ec);
}

}  // namespace

const std::string& scratch_dir() {
    if (!s_dir) {
        std::string tmpl = (std::filesystem::temp_directory_path() / "psx_fuzz_XXXXXX").string();
        if (!mkdtemp(tmpl.data())) {
            std::perror("psx fuzz: cannot make a scratch directory");
            std::abort();
        }
        s_dir = new std::string(tmpl);
        std::atexit(remove_scratch);
    }
    return *s_dir;
}

std::string write_scratch(const std::string& name, const uint8_t* data, size_t size) {
    const std::string path = scratch_dir() + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), (std::streamsize)size);
    return path;
}

}  // namespace fuzz
