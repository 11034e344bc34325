// Services of the mod session that work on image files rather than on the
// plan: image fingerprints, the file holding a disc's bytes, stock range
// checks, and derived disc images built by the external VCDIFF decoder
// (xdelta3) into the cache under the mods root. Internal to the mods module.
#ifndef PSX_MODS_MOD_DISC_IMAGE_CPP_H
#define PSX_MODS_MOD_DISC_IMAGE_CPP_H

#include <cstdint>
#include <filesystem>
#include <string>

#include "mods/mod_plan.h"

namespace QuorvaneV4::moddisc {

// SHA-256 of an image as 64 lowercase hex digits: a CHD over its decoded
// 2352-byte sectors, anything else over the bytes of its data-track file. An
// empty path gives an empty fingerprint.
bool sha256_file(const std::filesystem::path& image, std::string& out, std::string* error);

enum class HashOutcome { done, failed, stopped };

// sha256_file for a disc the start-up waits on: before every read it looks
// at the quit request and, once that is raised, gives up with out empty and
// the reason in error (stopped), so one quit signal ends a start on any
// image. A stopped hash is no fingerprint and must not be kept as one.
HashOutcome sha256_file_until_quit(const std::filesystem::path& image, std::string& out, std::string* error);

// Bytes the fingerprints above have read since the program started: lets a
// caller tell whether a step read an image at all.
uint64_t image_bytes_hashed();

// A disc fingerprint of this many bytes or more takes a second or longer.
constexpr uint64_t kSlowFingerprintBytes = 128ull << 20;

// Before the start-up waits on a long fingerprint of disc (at least
// kSlowFingerprintBytes to hash), one line on standard output says so, as
// its other long waits do; a smaller disc is hashed without a word.
void announce_disc_fingerprint(const std::filesystem::path& disc);

// The file that holds the bytes of a disc: the first FILE of a cue sheet,
// else the path itself. Empty, with the message in error, on failure.
std::filesystem::path raw_image_path(const std::filesystem::path& disc, std::string& error);

// Whether the stock bytes an overlay replaces have its expected_sha256.
bool check_stock_overlay(const std::filesystem::path& disc, const ModResolution::Overlay& overlay, std::string& error);

// Compares every disc write's guard with the image that will be mounted;
// false at the first that differs, with its sector and offset in it.
bool check_disc_write_guards(const std::filesystem::path& image, const ModResolution& plan, uint32_t& lba,
                             uint64_t& offset);

// Builds, or reuses from the cache, the derived image of a plan. effective
// is what to mount: the image, or beside it a cue sheet that keeps the other
// tracks of a cue-sheet disc.
bool derived_disc_image(const std::filesystem::path& mods_root, const std::filesystem::path& disc,
                        const std::string& fingerprint, const ModResolution::DerivedDisc& derived,
                        std::filesystem::path& effective, std::string& error);

// Runs the decoder as a child process, argv only: -f -n -d -s source patch
// output (a path that begins with '-' passed as ./path), with a time limit,
// and no file it writes growing past output_bound bytes. On failure the
// message is in error; the caller removes the output.
bool run_xdelta_decode(const std::filesystem::path& decoder, const std::filesystem::path& source,
                       const std::filesystem::path& patch, const std::filesystem::path& output, uint64_t output_bound,
                       std::string& error);

// The decoder's time limit in seconds (tests shorten it); returns the old one.
int set_decoder_time_limit(int seconds);

// At most this many derived images stay in the cache.
constexpr int kCachedImages = 4;

}  // namespace QuorvaneV4::moddisc

#endif
