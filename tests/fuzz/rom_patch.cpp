// ROM patches (IPS, IPS32, BPS) as the launcher applies them before a game
// starts: the input is the patch, applied to a fixed small image. A BPS
// patch also runs with its two input checksums made right, so that the
// fuzzer reaches the actions behind them. A refusal must say why and leave
// the outputs untouched; an accepted patch must give a bounded image.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz_target.h"
#include "launcher/launcher_files.h"
#include "launcher/launcher_rom_patch.h"
#include "tests/launcher/bps_builder.h"

namespace {

constexpr char kTarget[] = "rom_patch";

constexpr size_t kSourceBytes = 256;

const std::vector<uint8_t>& source() {
    static const std::vector<uint8_t> s = [] {
        std::vector<uint8_t> v(kSourceBytes);
        for (size_t i = 0; i < v.size(); ++i) v[i] = (uint8_t)(i * 7 + 3);
        return v;
    }();
    return s;
}

void apply_checked(const std::vector<uint8_t>& src, const uint8_t* patch, size_t size) {
    u8* const sentinel = reinterpret_cast<u8*>(0x1);
    u8* out = sentinel;
    size_t len = 12345;
    char why[160] = "";
    if (!rom_patch_apply(src.data(), src.size(), patch, size, &out, &len, why, sizeof why)) {
        if (out != sentinel || len != 12345) fuzz::finding(kTarget, "a refused patch changed the outputs");
        if (!why[0]) fuzz::finding(kTarget, "a refusal without a reason");
        return;
    }
    if (len > ROM_PATCH_MAX_IMAGE_BYTES) fuzz::finding(kTarget, "an image over the size limit");
    if (ips_detect_format(patch, size) != 3 && len < src.size())
        fuzz::finding(kTarget, "an IPS patch shortened the image");
    std::free(out);
}

void put_le32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = (uint8_t)(v >> (8 * i));
}

// The patch with the source's checksum and its own checksum set right.
std::vector<uint8_t> bps_with_checksums(const uint8_t* data, size_t size) {
    std::vector<uint8_t> p(data, data + size);
    put_le32(p.data() + size - 12, tessui_crc32_compute(source().data(), source().size()));
    put_le32(p.data() + size - 4, tessui_crc32_compute(p.data(), size - 4));
    return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    apply_checked(source(), data, size);
    apply_checked({}, data, size);
    if (ips_detect_format(data, size) == 3 && size > 18) {
        const std::vector<uint8_t> mended = bps_with_checksums(data, size);
        apply_checked(source(), mended.data(), mended.size());
    }
    return 0;
}

void fuzz_seeds(const FuzzSeedSink& sink) {
    // A record at 0x10 and a run of eight '*' at 0x100 (past the image's end).
    sink("ips", fuzz::bytes_of(std::string("PATCH\x00\x00\x10\x00\x02" "ab" "\x00\x01\x00\x00\x00\x00\x08*EOF", 23)));
    sink("ips32",
         fuzz::bytes_of(std::string("IPS32\x00\x00\x00\x20\x00\x01" "z" "\x00\x00\x01\x10\x00\x00\x00\x04-EEOF", 25)));
    // Source read, target read, source copy and target copy: bytes 0-15 from
    // the source, "xy", 18-25 from the source, then the rest repeats the
    // image from byte 16 on.
    const std::string src(source().begin(), source().end());
    std::string image = src.substr(0, 16) + "xy" + src.substr(18, 8);
    while (image.size() < kSourceBytes) image += image[image.size() - 10];
    const std::string bps = bps_build::Bps(kSourceBytes, kSourceBytes)
                                .source_read(16)
                                .target_read("xy")
                                .copy(2, 8, 18)
                                .copy(3, kSourceBytes - 26, 16)
                                .finish(src, image);
    u8* out = nullptr;
    size_t len = 0;
    if (!bps_apply(source().data(), kSourceBytes, reinterpret_cast<const u8*>(bps.data()), bps.size(), &out, &len) ||
        std::string(reinterpret_cast<char*>(out), len) != image)
        fuzz::finding(kTarget, "the BPS seed does not make its image");
    std::free(out);
    sink("bps", fuzz::bytes_of(bps));
}
