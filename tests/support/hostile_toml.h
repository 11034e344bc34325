// TOML texts that every reader of TOML files must refuse as syntax errors
// naming their line and column, before the TOML library sees them: deep
// nesting (which overflows the library's stack), a stray byte that is not
// UTF-8 inside a quoted key (which made the library read past its buffer)
// and a file over the size limit. Each reader's tests run them through it.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

struct HostileToml {
    const char* what;
    std::string text;
    std::string refusal;  // found in the reader's message
};

// prefix opens the text (keys the reader needs first); the hostile part
// comes on the line after it.
inline std::vector<HostileToml> hostile_toml_texts(const std::string& prefix = "") {
    const std::string line = std::to_string(1 + std::count(prefix.begin(), prefix.end(), '\n'));
    std::string tables;
    for (int i = 0; i < 65; ++i) tables += "{a = ";
    const std::string big = prefix + "# " + std::string((1u << 20) - prefix.size(), '-') + "\n";
    return {
        {"10,000 nested arrays", prefix + "deep = " + std::string(10000, '[') + std::string(10000, ']') + "\n",
         "line " + line + ", column 72: arrays and inline tables nested more than 64 deep"},
        {"65 nested inline tables", prefix + "t = " + tables + "1" + std::string(65, '}') + "\n",
         "line " + line + ", column 325: arrays and inline tables nested more than 64 deep"},
        {"a stray byte in a quoted key", prefix + "'\x98ga'\x98game", "line " + line + ", column 2: not UTF-8 text (byte 0x98)"},
        {"more than 1 MiB", big,
         "line " + line + ", column " + std::to_string((1u << 20) - prefix.size() + 1) +
             ": more than 1048576 bytes (1 MiB) of TOML"},
    };
}
