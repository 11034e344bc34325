// What the setup host reads from outside: the recompiler tool's output
// lines (progress objects and plain lines, read back from a child program),
// a toolchain pack's version file and game.toml's disc list. Every input
// ends in a result or an error text; nothing else may happen.
#include "fuzz_target.h"
#include "launcher/codegen_host_cpp.h"

namespace {
void progress(void*, const char*, float) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string out = fuzz::write_scratch("tool_output.txt", data, size);
    char err[512];
    qvh::run_cli_posix({"cat", out}, progress, nullptr, err, sizeof err, "fuzz");
    fuzz::write_scratch("brinmoor-toolchain.json", data, size);
    qvh::read_pack_version(fuzz::scratch_dir());
    const std::string toml = fuzz::write_scratch("game.toml", data, size);
    qvh::read_disc_list(toml, fuzz::scratch_dir());
    return 0;
}

void fuzz_seeds(const FuzzSeedSink& sink) {
    sink("progress.txt",
         fuzz::bytes_of("{\"event\":\"phase\",\"phase\":\"compile\",\"pct\":0.5}\n{\"event\": \"log\", \"message\": "
                        "\"a \\\"b\\\"\"}\n{\"event\":\"result\",\"toolchain_bin\":\"/nonexistent/bin\"}\n"
                        "Error: plain\r\n{not json\n{\"event\":\"error\",\"message\":\"x\",\"pct\":\"y\"}\n"));
    sink("version.json", fuzz::bytes_of("{\"version\": \"1.2/beta\", \"other\": [1, 2]}"));
    sink("discs.toml", fuzz::bytes_of("[game] # g\ndiscs = [\n \"a.cue\", # one\n \"/b.cue\"\n]\n"));
}
