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
    if (!rom_patch_apply_explained(src.data(), src.size(), patch, size, &out, &len, why, sizeof why)) {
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

void bps_number(std::string& out, uint64_t v) {
    for (;;) {
        const uint8_t low = v & 0x7F;
        v >>= 7;
        if (v == 0) {
            out += (char)(0x80 | low);
            return;
        }
        out += (char)low;
        --v;
    }
}

// A BPS patch from its action bytes; the checksums are left for the target
// to fill in, except the image's own, which the fuzzer cannot mend.
std::vector<uint8_t> bps(uint64_t target_size, const std::string& actions, uint32_t target_crc) {
    std::string p = "BPS1";
    bps_number(p, kSourceBytes);
    bps_number(p, target_size);
    bps_number(p, 0);
    p += actions;
    p += std::string(4, '\0');
    for (int i = 0; i < 4; ++i) p += (char)(target_crc >> (8 * i));
    p += std::string(4, '\0');
    std::vector<uint8_t> v = fuzz::bytes_of(p);
    return bps_with_checksums(v.data(), v.size());
}

std::string action(uint64_t kind, uint64_t length) {
    std::string a;
    bps_number(a, ((length - 1) << 2) | kind);
    return a;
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
    sink("ips", fuzz::bytes_of(std::string("PATCH") +
                               std::string("\x00\x00\x10\x00\x02"
                                           "ab",
                                           7) +
                               std::string("\x00\x01\x00\x00\x00\x00\x08\x2a", 8) + "EOF"));
    sink("ips32", fuzz::bytes_of(std::string("IPS32") +
                                 std::string("\x00\x00\x00\x20\x00\x01"
                                             "z",
                                             7) +
                                 std::string("\x00\x00\x01\x10\x00\x00\x00\x04\x2d", 9) + "EEOF"));
    // Source read, target read, source copy and target copy: the whole
    // source back out, then four bytes that repeat.
    std::vector<uint8_t> image = source();
    std::string actions = action(0, 16) + action(1, 2) + "xy";
    image[16] = 'x';
    image[17] = 'y';
    actions += action(2, 8);
    bps_number(actions, 2 * 18);  // source offset +18
    for (size_t i = 18; i < 26; ++i) image[i] = source()[i];
    actions += action(3, kSourceBytes - 26);
    bps_number(actions, 2 * 16);  // target offset +16: repeats from byte 16
    for (size_t i = 26; i < kSourceBytes; ++i) image[i] = image[i - 10];
    sink("bps", bps(kSourceBytes, actions, tessui_crc32_compute(image.data(), image.size())));
}
