// What every fuzz target here provides besides LLVMFuzzerTestOneInput: its
// seed corpus, made in code (small hand-made inputs and blocks written by
// the devices themselves), so that nothing binary needs to live in the tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// Receives one seed: a file name (unique within the target) and its bytes.
using FuzzSeedSink = std::function<void(const std::string& name, const std::vector<uint8_t>& bytes)>;

// Defined by each target: hands every seed to sink.
void fuzz_seeds(const FuzzSeedSink& sink);

namespace fuzz {

inline std::vector<uint8_t> bytes_of(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// A private directory for the files a target must hand to a reader by path,
// made on first use and removed at exit.
const std::string& scratch_dir();
// Writes bytes to name inside scratch_dir() and returns the file's path.
std::string write_scratch(const std::string& name, const uint8_t* data, size_t size);

// Whether a line of text (lines end at '\n'), after any of the characters in
// blanks, starts with key (in any case when fold), then any of blanks and
// "=": the line that can have set key in a "key = value" file.
bool has_key_line(const std::string& text, const char* key, const char* blanks, bool fold);

// Seeds at the limits every TOML reader checks, built on a document the
// target accepts: values nested 64 deep (the most allowed) and 65 deep
// (arrays and inline tables mixed), and the document grown one byte past
// 1 MiB by a comment.
void toml_limit_seeds(const FuzzSeedSink& sink, const std::string& document);

// Stops the process on a broken rule (a finding), naming the target and the
// rule. The message reaches the fuzzer's log even when the fuzzer closed the
// target's standard error.
[[noreturn]] void finding(const char* target, const std::string& what);

}  // namespace fuzz
