// The scratch directory of the fuzz targets.
#include <stdlib.h>
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "fuzz_target.h"

// The sanitizers' own report channel, present in the fuzzing tree only. The
// fuzzer points it at its log when it closes the target's standard error.
extern "C" void __sanitizer_report_error_summary(const char* summary) __attribute__((weak));

namespace fuzz {

namespace {

// Null until scratch_dir first runs. The string is allocated and never deleted, so no static
// destructor can end it before remove_scratch reads it at exit.
std::string* s_dir = nullptr;

void remove_scratch() {
    if (!s_dir) return;
    // With an error_code, remove_all reports a file system error instead of throwing. An exception
    // that left an exit handler would terminate the process.
    std::error_code ec;
    std::filesystem::remove_all(*s_dir, ec);
}

}  // namespace

const std::string& scratch_dir() {
    if (!s_dir) {
        // mkdtemp overwrites the six X characters in place, so tmpl holds the real directory name
        // afterwards.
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

bool has_key_line(const std::string& text, const char* key, const char* blanks, bool fold) {
    const size_t len = std::strlen(key);
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        // This search does not stop at the line's end. On a blank line i lands in a later line or
        // is npos, and i < end then fails.
        size_t i = text.find_first_not_of(blanks, at);
        // Asking for more than len characters leaves room for the "=". For key "mode", "mode=1"
        // has 6 characters against 4 and matches, while "mode2=1" passes here but fails below,
        // where '2' stands instead of "=".
        const bool named = i < end && end - i > len &&
                           (fold ? strncasecmp(&text[i], key, len) : std::strncmp(&text[i], key, len)) == 0;
        if (named) {
            i = text.find_first_not_of(blanks, i + len);
            if (i < end && text[i] == '=') return true;
        }
        at = end + 1;
    }
    return false;
}

namespace {

constexpr int kTomlDepthLimit = 64;
constexpr size_t kTomlSizeLimit = 1 << 20;

// A value nested depth deep: arrays, or arrays and inline tables taking turns.
std::string nested_value(int depth, bool mixed) {
    // close grows from the front, so the brackets pair up inside out. Depth 3 with mixed gives "[{
    // a = [1] }]".
    std::string open, close;
    for (int i = 0; i < depth; ++i) {
        const bool table = mixed && i % 2 == 1;
        open += table ? "{ a = " : "[";
        close.insert(0, table ? " }" : "]");
    }
    return open + "1" + close;
}

}  // namespace

void toml_limit_seeds(const FuzzSeedSink& sink, const std::string& document) {
    // The deep key goes before the document, because after it the key would belong to the
    // document's last table.
    sink("limit_depth.toml", bytes_of("deep = " + nested_value(kTomlDepthLimit, false) + "\n" + document));
    sink("over_depth.toml", bytes_of("deep = " + nested_value(kTomlDepthLimit + 1, true) + "\n" + document));
    std::string big = document + "\n#";
    // Fills big to exactly 1048576 bytes, and the newline below makes it 1048577. The document
    // must be shorter than the limit, or this unsigned count would wrap.
    big.append(kTomlSizeLimit + 1 - big.size() - 1, 'x');
    big += '\n';
    sink("over_size.toml", bytes_of(big));
}

void finding(const char* target, const std::string& what) {
    const std::string line = std::string(target) + ": " + what;
    // The symbol is weak, so its address is null when no sanitizer runtime is linked, and the
    // message then goes to standard error.
    if (__sanitizer_report_error_summary) __sanitizer_report_error_summary(line.c_str());
    else std::fprintf(stderr, "%s\n", line.c_str());
    std::abort();
}

}  // namespace fuzz
