// bios.cfg and disc.cfg, the one-line files beside the executable that
// remember the last BIOS and disc: the input is read as each, by start-up
// and by the setup host. A path read is one line; written back, it reads
// again as the same path.
#include <cstdio>
#include <cstdlib>

#include "app/runtime_paths_cpp.h"
#include "fuzz_target.h"
#include "launcher/codegen_host_cpp.h"

namespace {

constexpr char kTarget[] = "sidecar_cfg";

constexpr size_t kHostLineMax = 4096;

void check_line(const std::string& line) {
    if (line.find('\n') != std::string::npos) fuzz::finding(kTarget, std::string("a path holds a line feed: ") + line);
    if (!line.empty() && line.back() == '\r')
        fuzz::finding(kTarget, std::string("a path ends in a carriage return: ") + line);
}

void check_sidecar(const std::string& argv0, const char* name) {
    const fs::path read = read_cached_path(argv0.c_str(), name);
    check_line(read.native());
    if (read.empty()) return;
    if (!write_cached_path(argv0.c_str(), name, read))
        fuzz::finding(kTarget, std::string("a path read cannot be written back: ") + read.native());
    if (read_cached_path(argv0.c_str(), name) != read)
        fuzz::finding(kTarget, std::string("a path changed on its way through the file: ") + read.native());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string argv0 = fuzz::scratch_dir() + "/program";
    for (const char* name : {"bios.cfg", "disc.cfg"}) {
        const std::string path = fuzz::write_scratch(name, data, size);
        const std::string line = qvh::read_first_line(path, kHostLineMax);
        check_line(line);
        if (line.size() > kHostLineMax)
            fuzz::finding(kTarget, std::string("the setup host's line is over its limit: ") + line);
        check_sidecar(argv0, name);
    }
    return 0;
}

void fuzz_seeds(const FuzzSeedSink& sink) {
    sink("unix", fuzz::bytes_of("/home/user/bios/scph1001.bin\n"));
    sink("dos", fuzz::bytes_of("C:\\games\\disc 1.cue\r\nsecond line\r\n"));
    sink("discs", fuzz::bytes_of("/discs/a.cue\n/discs/b.cue\n"));
    sink("blanks", fuzz::bytes_of("  relative/path.bin \t \r\r\n"));
}
