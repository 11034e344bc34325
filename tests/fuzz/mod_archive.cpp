// Package archives: the input is read as a ZIP archive in memory (central
// directory, then every entry's data through the inflater and the CRC), then
// installed into a scratch mods root. Whatever the outcome, nothing may land
// outside that root, a refusal leaves no staging or version directory behind,
// and an install publishes exactly packages/<id>/<version>. The same bytes
// also go to the inflater directly, the first two giving the expected size.
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "fuzz_target.h"
#include "mods/mod_packages.h"
#include "mods/mod_packages_zip_cpp.h"
#include "runtime/core/hash.h"

namespace fs = std::filesystem;
using namespace QuorvaneV4;

namespace {

// Gives each failed check the same target name, so a report only has to state the broken rule. The
// condition is computed before the call, so its file system queries run whether or not they hold.
void require(bool ok, const char* what) {
    if (!ok) fuzz::finding("mod_archive", what);
}

// Entries of the scratch directory other than the mods root and the input.
bool only_known_entries(const fs::path& scratch) {
    std::error_code ec;
    // Only the top level is listed; what lies inside mods is not examined here. With the
    // error_code overload, a directory that cannot be opened yields an end iterator, so the loop
    // body is skipped.
    for (const auto& e : fs::directory_iterator(scratch, ec)) {
        const std::string name = e.path().filename().string();
        // Both names are spelled out again in check_install; renaming one there without changing
        // this line turns a normal run into a finding.
        if (name != "mods" && name != "input.vellpak") return false;
    }
    return true;
}

// Runs one whole install and judges the disk afterwards. The root is removed at the end so that
// the next input starts without packages; the refusal branch relies on this, since it blames any
// packages directory on the current input.
void check_install(const uint8_t* data, size_t size) {
    const fs::path scratch = fuzz::scratch_dir();
    const fs::path root = scratch / "mods";
    const std::string archive = fuzz::write_scratch("input.vellpak", data, size);
    ModPackageManager store(root);
    std::string id, version, error;
    const bool ok = store.install_archive(archive, &id, &version, &error);
    std::error_code ec;
    // Checked before the outcome is considered, so it binds refused installs too.
    require(only_known_entries(scratch), "an install wrote outside the mods root");
    if (ok) {
        require(fs::is_regular_file(root / "packages" / id / version / "manifest.toml", ec), "no manifest at its place");
        // The manager's table in memory has to agree with the disk; at() throws if the id or
        // version that the installer reported is not registered.
        require(store.packages.at(id).at(version).root == root / "packages" / id / version, "package root");
    } else {
        require(!error.empty(), "a refusal has a message");
        require(!fs::exists(root / "packages", ec), "a refused install left a package");
    }
    // The staging directory itself may remain; only contents in it count as left behind.
    if (fs::exists(root / ".staging", ec)) require(fs::is_empty(root / ".staging", ec), "staging left behind");
    fs::remove_all(root, ec);
}

void check_entries(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    std::vector<modpkg::ZipEntry> entries;
    std::string error;
    if (!modpkg::zip_read_entries(bytes, entries, &error)) return;
    for (const modpkg::ZipEntry& e : entries) {
        if (e.directory) continue;
        std::vector<uint8_t> out;
        // Damaged data may be refused without a finding; the size rule applies only when
        // extraction reports success.
        if (modpkg::zip_entry_data(bytes, e, out, &error))
            require(out.size() == e.uncompressed_size, "entry data of another size");
    }
}

void check_inflate(const uint8_t* data, size_t size) {
    if (size < 2) return;
    // Little-endian, so the range is 0 to 65535: the bytes B8 0B give 184 + 2816 = 3000.
    const uint32_t expected = (uint32_t)data[0] | (uint32_t)data[1] << 8;
    std::vector<uint8_t> out;
    if (modpkg::inflate_exact(data + 2, size - 2, expected, out)) require(out.size() == expected, "inflated size");
    // Applies after a failure too: partial output may remain in out, but never more than was asked
    // for.
    require(out.size() <= expected, "inflater wrote past the expected size");
}

// --- Seeds: archives written here, stored and deflated ---

std::vector<uint8_t> raw_deflate(const std::string& data, int level) {
    z_stream z{};
    // Negative window bits make zlib emit a bare deflate stream without its own header and
    // checksum, which is the form a ZIP entry holds.
    deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // deflateBound covers the worst case, so a single deflate call with Z_FINISH can complete the
    // stream and no output loop is needed. The resize to total_out cuts the unused tail.
    std::vector<uint8_t> out(deflateBound(&z, data.size()) + 16);
    z.next_in = (Bytef*)data.data();
    z.avail_in = (uInt)data.size();
    z.next_out = out.data();
    z.avail_out = (uInt)out.size();
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Builds an archive in two buffers: add appends header, name and payload to bytes and the matching
// directory record to central, and finish joins them. The recorded offsets are right only because
// bytes comes first in the result; anything placed before it would shift them.
struct ZipWriter {
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> central;
    uint16_t count = 0;

    // Low byte first, as ZIP stores its fields: 0x04034B50 over 4 bytes becomes 50 4B 03 04.
    static void put(std::vector<uint8_t>& v, uint32_t value, int n) {
        for (int i = 0; i < n; ++i) v.push_back((uint8_t)(value >> (8 * i)));
    }
    void add(const std::string& name, const std::string& data, bool deflated, int level = 6) {
        const std::vector<uint8_t> payload =
            deflated ? raw_deflate(data, level) : std::vector<uint8_t>(data.begin(), data.end());
        const uint32_t crc = crc32_compute(data.data(), data.size());
        // Taken before the local header is appended, so the directory record points at the
        // header's first byte.
        const uint32_t offset = (uint32_t)bytes.size();
        const uint16_t method = deflated ? 8 : 0;
        put(bytes, 0x04034B50u, 4);
        put(bytes, 20, 2);
        put(bytes, 0, 2);
        put(bytes, method, 2);
        put(bytes, 0, 4);  // time and date
        put(bytes, crc, 4);
        put(bytes, (uint32_t)payload.size(), 4);
        put(bytes, (uint32_t)data.size(), 4);
        put(bytes, (uint32_t)name.size(), 2);
        put(bytes, 0, 2);
        bytes.insert(bytes.end(), name.begin(), name.end());
        bytes.insert(bytes.end(), payload.begin(), payload.end());
        put(central, 0x02014B50u, 4);
        put(central, 20, 2);
        put(central, 20, 2);
        put(central, 0, 2);
        put(central, method, 2);
        put(central, 0, 4);
        put(central, crc, 4);
        put(central, (uint32_t)payload.size(), 4);
        put(central, (uint32_t)data.size(), 4);
        put(central, (uint32_t)name.size(), 2);
        put(central, 0, 2);  // extra
        put(central, 0, 2);  // comment
        put(central, 0, 2);  // disk
        put(central, 0, 2);  // internal attributes
        put(central, 0, 4);  // external attributes
        put(central, offset, 4);
        central.insert(central.end(), name.begin(), name.end());
        ++count;
    }
    std::vector<uint8_t> finish(const std::string& comment = "") {
        std::vector<uint8_t> out = bytes;
        const uint32_t cd_offset = (uint32_t)out.size();
        out.insert(out.end(), central.begin(), central.end());
        put(out, 0x06054B50u, 4);
        put(out, 0, 4);
        // Entries on this disk and entries in total, equal because the archive has a single part.
        put(out, count, 2);
        put(out, count, 2);
        put(out, (uint32_t)central.size(), 4);
        put(out, cd_offset, 4);
        put(out, (uint32_t)comment.size(), 2);
        out.insert(out.end(), comment.begin(), comment.end());
        return out;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    check_entries(data, size);
    check_install(data, size);
    check_inflate(data, size);
    return 0;
}

void fuzz_seeds(const FuzzSeedSink& sink) {
    const std::string manifest =
        "format_version = 5\nid = \"demo.pkg\"\nversion = \"1.0.0\"\nname = \"Demo\"\n"
        "[[target]]\ngame_id = \"*\"\n[[feature]]\nid = \"f\"\nname = \"F\"\n"
        "[[patch]]\nfeature = \"f\"\ntarget = \"main_exe\"\naddress = 4096\nexpected = \"00\"\nreplace = \"01\"\n";
    // Each round adds 16 or 17 characters with a number taken from the current length (0, then 16
    // % 13 = 3, then 32 % 13 = 6), so the text compresses well without being one exact repeat. It
    // ends just past 3000 characters, which fits the two-byte size of the raw stream seed.
    std::string text;
    while (text.size() < 3000) text += "repeated text " + std::to_string(text.size() % 13) + " ";

    ZipWriter deflated;
    deflated.add("manifest.toml", manifest, true, 9);
    deflated.add("data/", "", false);
    deflated.add("data/text.txt", text, true, 1);
    // The explicit length is needed because the data starts with a zero byte; without it the
    // string would be empty.
    deflated.add("data/raw.bin", std::string("\x00\x01\x02\xff", 4), false);
    sink("deflated.vellpak", deflated.finish());

    ZipWriter stored;
    stored.add("manifest.toml", manifest, false);
    stored.add("a\\b.txt", "backslash name", false);
    // The comment puts 9 bytes after the fixed part of the end record, so a reader cannot assume
    // that the record sits at a fixed distance from the end.
    sink("stored_comment.vellpak", stored.finish("a comment"));

    ZipWriter unsafe;
    unsafe.add("manifest.toml", manifest, true);
    unsafe.add("../escape.txt", "x", false);
    sink("unsafe.vellpak", unsafe.finish());

    // Two manifests: which one an unzip tool keeps is anyone's guess.
    ZipWriter twice;
    twice.add("manifest.toml", manifest, false);
    // Differs from the first name as a string but resolves to the same path.
    twice.add("./manifest.toml", manifest, true);
    sink("twice.vellpak", twice.finish());

    ZipWriter no_manifest;
    no_manifest.add("sub/manifest.toml", manifest, true);
    sink("nested.vellpak", no_manifest.finish());

    // For the direct inflater path: the expected size, then a raw stream.
    std::vector<uint8_t> stream = {(uint8_t)(text.size() & 0xFF), (uint8_t)(text.size() >> 8)};
    // Same text as in the archive, without any ZIP framing; check_inflate reads the two size bytes
    // back and passes on the rest.
    const std::vector<uint8_t> body = raw_deflate(text, 6);
    stream.insert(stream.end(), body.begin(), body.end());
    sink("raw_stream.bin", stream);
}
