// Package manifests: the input is read as manifest.toml from a package
// directory that also holds a payload and a patch file, so that overlay and
// derived-disc entries reach the hashing and file checks. A manifest that is
// accepted must be as bounded as the reader promises.
#include <cstdio>
#include <cstdlib>

#include "fuzz_target.h"
#include "mods/mod_packages.h"
#include "mods/mod_packages_rules_cpp.h"

using namespace QuorvaneV4;

namespace {

// These two texts are the exact contents of o.bin and p.vcdiff. The seeds compute their digests
// from them and check_accepted compares overlay sizes with the payload's 21 bytes, so an edit here
// makes manifests saved earlier with the old digests stop matching the files.
const std::string kPayload = "overlay payload bytes";
const std::string kPatch = "vcdiff patch bytes";

// For the rules in check_accepted, what names the property that an accepted manifest lacks; the
// prefix supplies the rest of the sentence.
void require(bool ok, const char* what) {
    if (!ok) fuzz::finding("mod_manifest", std::string("accepted manifest breaks: ") + what);
}

void package_files_once() {
    // The initialiser of a function-local static runs once per process, so the files are written
    // for the first input and reused after that. This works because later inputs rewrite only
    // manifest.toml in the scratch directory.
    static const bool done = [] {
        fuzz::write_scratch("o.bin", reinterpret_cast<const uint8_t*>(kPayload.data()), kPayload.size());
        fuzz::write_scratch("p.vcdiff", reinterpret_cast<const uint8_t*>(kPatch.data()), kPatch.size());
        return true;
    }();
    (void)done;
}

// Restates the reader's limits independently, from the parsed package alone, so that a limit
// dropped in the reader shows up here instead of later when a patch is applied.
void check_accepted(const ModPackage& p) {
    require(p.format_version >= 1 && p.format_version <= 5, "format_version");
    require(modpkg::valid_identifier(p.id) && modpkg::valid_version_text(p.version), "id or version");
    require(!p.targets.empty() && !p.features.empty(), "targets and features");
    for (const ModPatch& patch : p.patches) {
        // A guard needs at least one byte; the range checks below measure the patch by the guard's
        // length, not by the replacement's.
        require(!patch.expected.empty(), "empty guard");
        // Each negated empty() counts as 0 or 1, so the sum is the number of forms in use. A patch
        // with both replace and fields gives 2, one with none gives 0, and both are findings.
        const int forms = !patch.replace.empty() + !patch.replace_from_option.empty() + !patch.fields.empty();
        require(forms == 1, "one patch form");
        // The end is exclusive: a 4-byte guard at 0xFFFFFFFC ends exactly at 2^32 and passes,
        // while a fifth byte would fail.
        if (patch.target == ModPatchTarget::main_exe)
            require(patch.address + patch.expected.size() <= (1ull << 32), "executable patch inside guest space");
        else {
            // Targets other than main_exe and disc_raw are measured in 2048-byte sectors. The seed
            // with offset 2046 and a 2-byte guard reaches 2046 + 2 = 2048 and just fits; a third
            // byte would cross into the next sector.
            const uint64_t sector = patch.target == ModPatchTarget::disc_raw ? 2352 : 2048;
            require(patch.address % sector + patch.expected.size() <= sector, "disc patch inside one sector");
        }
        // The sign is tested first because a negative offset cast to uint64_t would become a huge
        // value. Only the field's first byte is compared with the guard here, not its end.
        for (const ModPatchField& f : patch.fields)
            require(f.offset >= 0 && (uint64_t)f.offset < patch.expected.size(), "field inside guard");
    }
    for (const ModOverlay& o : p.overlays) require(o.size == kPayload.size(), "overlay size is the payload's");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Has to come before the read, since a manifest may name o.bin or p.vcdiff and the reader
    // looks for them beside manifest.toml.
    package_files_once();
    const std::string path = fuzz::write_scratch("manifest.toml", data, size);
    ModPackage package;
    std::string error;
    // Both outcomes carry a duty: acceptance is held to the limits above, and a refusal has to
    // explain itself.
    if (ModPackageManager::read_manifest(path, package, &error)) check_accepted(package);
    else require(!error.empty(), "a refusal has a message");
    return 0;
}

void fuzz_seeds(const FuzzSeedSink& sink) {
    // Computed from the same constants that are written to disk, so the digests in the seeds
    // follow any change of those texts.
    const std::string payload_sha = modpkg::fingerprint_text(kPayload);
    const std::string patch_sha = modpkg::fingerprint_text(kPatch);
    // Shared start of the larger seeds. It has no target, because each seed adds its own.
    const std::string head = "format_version = 5\nid = \"demo.pkg\"\nversion = \"1.2.3-rc.1\"\nname = \"Demo\"\n"
                             "author = \"Ann\"\nsource_url = \"https://example.org\"\nconflicts = [\"other\"]\n"
                             "[[author_link]]\nname = \"site\"\nurl = \"https://example.org/a\"\n";
    // Covers the three patch forms: a literal replace, a value taken from an option, and a list of
    // fields. There is no feature table here, so if this is accepted, the feature that
    // check_accepted demands has to come from the reader. In the last patch the guard is 5 bytes,
    // and the u32le field at offset 1 fills bytes 1 to 4 exactly.
    sink("legacy_patches.toml",
         fuzz::bytes_of(head +
                        "[[target]]\ngame_id = \"*\"\nexe_sha256 = \"\"\n"
                        "[[dependency]]\nid = \"base\"\nversion = \"^1.0.0\"\n"
                        "[[option]]\nid = \"n\"\nlabel = \"N\"\ntype = \"integer\"\nmin = 0\nmax = 100\nstep = 5\ndefault = 10\n"
                        "[[option]]\nid = \"on\"\nlabel = \"On\"\ntype = \"boolean\"\ndefault = \"true\"\n"
                        "[[option]]\nid = \"c\"\nlabel = \"C\"\ntype = \"choice\"\ndefault = \"a\"\n"
                        "[[option.choice]]\nvalue = \"a\"\nlabel = \"A\"\n"
                        "[[patch]]\ntarget = \"main_exe\"\naddress = 0x80010000\nexpected = \"00 00 00 00\"\nreplace = \"01_02_03_04\"\n"
                        "when = { on = \"true\" }\n"
                        "[[patch]]\ntarget = \"disc_user\"\noffset = 2046\nexpected = \"0000\"\n"
                        "replace_from = { option = \"n\", encoding = \"u16le\", addend = 3 }\n"
                        "[[patch]]\ntarget = \"main_exe\"\naddress = 4096\nexpected = \"3412083c78560835\"\n"
                        "replace_from = { option = \"n\", encoding = \"mips_lui_ori_u32\", omit_when_default = true }\n"
                        "[[patch]]\ntarget = \"disc\"\noffset = 100\nexpected = \"0000000000\"\norder = 9\n"
                        "fields = [{ offset = 0, replace = \"ff\" }, { offset = 1, option = \"n\", encoding = \"u32le\" }]\n"
                        "when_integer = { option = \"n\", op = \"ge\", value = 20 }\n"
                        "[[derived_disc]]\npatch = \"p.vcdiff\"\npatch_sha256 = \"" +
                        patch_sha + "\"\noutput_size = 1000\noutput_sha256 = \"" + patch_sha + "\"\nwhen_option = \"c\"\nwhen_value = \"a\"\n"));
    // Covers what the previous seed leaves out: features, resources, constraints, an overlay and a
    // plugin, with no patches. The defaults lo = -1 and hi = 2 already satisfy the nondecreasing
    // order, and offset 2352 is the start of the second raw sector.
    sink("features.toml",
         fuzz::bytes_of(head + "resolver = \"builtin:x\"\n" +
                        "[[target]]\ngame_id = \"game\"\ndisc_sha256 = \"" + payload_sha + "\"\n"
                        "[[feature]]\nid = \"a\"\nname = \"A\"\ndefault_enabled = true\n"
                        "[[feature]]\nid = \"b\"\nname = \"B\"\ngroup = \"Extra\"\nhidden = true\n"
                        "[[option]]\nfeature = \"a\"\nid = \"lo\"\nlabel = \"Lo\"\ntype = \"integer\"\nmin = -5\nmax = 5\ndefault = -1\n"
                        "[[option]]\nfeature = \"a\"\nid = \"hi\"\nlabel = \"Hi\"\ntype = \"integer\"\nmin = -5\nmax = 5\ndefault = 2\n"
                        "[[option]]\nfeature = \"b\"\nid = \"mode\"\nlabel = \"Mode\"\ntype = \"boolean\"\n"
                        "[[option]]\nfeature = \"b\"\nid = \"sub\"\nlabel = \"Sub\"\ntype = \"boolean\"\ndisabled_by = \"mode\"\n"
                        "[[resource]]\nfeature = \"b\"\nid = \"art\"\nlabel = \"Art\"\nformat = \"folder\"\nrequired = true\n"
                        "[[constraint]]\nfeature = \"a\"\nkind = \"ordered_integer\"\ndirection = \"nondecreasing\"\noptions = [\"lo\", \"hi\"]\n"
                        "[[constraint]]\nfeature = \"a\"\nkind = \"requires_feature\"\nrequires_feature = \"b\"\n"
                        "requires_option = \"mode\"\nrequires_value = \"true\"\n"
                        "[[overlay]]\nfeature = \"a\"\ntarget = \"disc_raw\"\noffset = 2352\nfile = \"o.bin\"\nsha256 = \"" +
                        payload_sha + "\"\nwhen_feature = { package = \"other\", feature = \"x\", enabled = false }\n"
                        "[[plugin]]\nfeature = \"b\"\nid = \"fast-cd\"\nwhen_option = \"mode\"\nwhen_value = \"true\"\n"));
    sink("refused.toml", fuzz::bytes_of("format_version = 2\nid = \"x\"\nversion = \"1.0\"\nname = \"x\"\n[[target]]\ngame_id = \"*\"\n"));
    // The array is never closed, so this fails as TOML before any manifest field can be judged.
    sink("broken.toml", fuzz::bytes_of("format_version = [\n"));
    fuzz::toml_limit_seeds(sink, head + "[[target]]\ngame_id = \"*\"\n");
}
