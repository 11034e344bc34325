// Value rules of the mod package store: identifiers, hashes, semantic
// versions, hex bytes, canonical integers, safe relative names, the capped
// file read, option values, conditions, ordered-integer constraints and the
// value encodings with their range and instruction-guard rules.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <stdexcept>

#include "mods/mod_packages_rules_cpp.h"
#include "runtime/core/file_read.h"
#include "runtime/core/hash.h"

namespace fs = std::filesystem;

namespace QuorvaneV4::modpkg {

// Holds the small checks and conversions that the manifest reader builds on, from text forms to
// instruction bytes. Most are pure functions that answer with a flag or a null pointer, leaving
// the error text to the caller; the condition reader throws instead, and the file read and the
// constraint check can fill in a message. They lean on one another: conditions are validated
// through option values, those through canonical integers and the step rule. Pointers returned by
// the lookups refer to the caller's own vectors.
bool valid_identifier(std::string_view text) {
    if (text.empty() || text.size() > kMaxIdentifier) return false;
    if (text.front() == '.' || text.back() == '.') return false;
    for (const char c : text) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

// Uppercase digits are refused so that a hash has one spelling and can be compared as text with
// the output of fingerprint_text.
bool valid_hash_text(std::string_view text) {
    if (text.size() != 64) return false;
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

namespace {

// One core component: one or more ASCII digits whose value fits int64.
bool parse_component(std::string_view text, int64_t& out) {
    if (text.empty()) return false;
    // from_chars would accept a leading minus, so signs are ruled out here. Leading zeros pass:
    // "007" gives 7.
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    const auto res = std::from_chars(text.data(), text.data() + text.size(), out);
    return res.ec == std::errc() && res.ptr == text.data() + text.size();
}

}  // namespace

// Every early return leaves valid false and the three numbers unset, though prerelease may already
// be filled, so callers must look at valid first.
SemanticVersion parse_semver(std::string_view text) {
    SemanticVersion v;
    std::string_view core = text;
    // The first hyphen splits the text and later ones belong to the prerelease: "1.2.3-rc-1" gives
    // "1.2.3" and "rc-1".
    const size_t hyphen = text.find('-');
    if (hyphen != std::string_view::npos) {
        core = text.substr(0, hyphen);
        v.prerelease = std::string(text.substr(hyphen + 1));
    }
    int64_t parts[3] = {0, 0, 0};
    size_t start = 0;
    for (int i = 0; i < 3; ++i) {
        const size_t dot = core.find('.', start);
        const bool last = i == 2;
        if (last != (dot == std::string_view::npos)) return v;
        const size_t end = last ? core.size() : dot;
        if (!parse_component(core.substr(start, end - start), parts[i])) return v;
        start = end + 1;
    }
    v.major = parts[0];
    v.minor = parts[1];
    v.patch = parts[2];
    v.valid = true;
    return v;
}

bool valid_version_text(std::string_view text) {
    const SemanticVersion v = parse_semver(text);
    if (!v.valid) return false;
    // An empty prerelease passes, as all_of holds for an empty range. A plus sign is refused here,
    // and in the core it already fails as a non-digit.
    return std::all_of(v.prerelease.begin(), v.prerelease.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
               c == '-';
    });
}

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A fixed set, so the result does not depend on the locale as isspace would.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

// Separators are dropped before pairing and may stand anywhere: "3C_02 8001" gives four bytes. An
// odd digit count leaves out untouched, but a bad digit leaves the bytes decoded before it, so out
// is meaningful on success alone.
bool parse_hex_bytes(std::string_view text, std::vector<uint8_t>& out) {
    std::string digits;
    digits.reserve(text.size());
    for (const char c : text)
        if (c != '_' && !is_blank(c)) digits.push_back(c);
    if (digits.size() % 2 != 0) return false;
    out.clear();
    for (size_t i = 0; i < digits.size(); i += 2) {
        const int hi = hex_digit(digits[i]);
        const int lo = hex_digit(digits[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out.push_back((uint8_t)(hi << 4 | lo));
    }
    return true;
}

bool parse_canonical_int64(std::string_view text, int64_t& out) {
    if (text.empty()) return false;
    int64_t v = 0;
    const auto res = std::from_chars(text.data(), text.data() + text.size(), v);
    if (res.ec != std::errc() || res.ptr != text.data() + text.size()) return false;
    // Printing the number back and comparing rejects second spellings such as "007" and "-0". out
    // is written after this test, so a failure leaves it alone.
    if (std::to_string(v) != text) return false;
    out = v;
    return true;
}

// Works on the text without touching the file system: "a/./b/../c" becomes "a/c".
std::string normalise_relative_name(std::string_view name) {
    return fs::path(std::string(name)).lexically_normal().generic_string();
}

bool safe_archive_name(std::string_view name) {
    if (name.empty() || name.size() > kMaxRelativeName) return false;
    if (name[0] == '/' || name[0] == '\\') return false;
    const char c0 = name[0];
    // Refuses a drive prefix such as "C:", which is an ordinary name on some systems and a root on
    // others.
    if (name.size() >= 2 && ((c0 >= 'a' && c0 <= 'z') || (c0 >= 'A' && c0 <= 'Z')) && name[1] == ':')
        return false;
    // A NUL would cut the name short where the system sees it, and control
    // bytes make names that no message can show.
    for (const char c : name)
        if ((unsigned char)c < 0x20 || c == 0x7F) return false;
    // Normalising first lets harmless detours through and exposes real ones: "a/../b" becomes "b"
    // and passes, "a/../../b" becomes "../b" and fails. A trailing slash leaves an empty last
    // part, which is refused too.
    const fs::path normal = fs::path(std::string(name)).lexically_normal();
    for (const fs::path& part : normal) {
        const std::string s = part.string();
        if (s.empty() || s == "." || s == "..") return false;
    }
    return true;
}

bool read_file(const fs::path& path, std::vector<uint8_t>& out, std::string* error) {
    auto fail = [&](const std::string& message) {
        if (error) *error = message;
        return false;
    };
    const int fd = psx_file_open_regular(path.c_str());
    // errno is read straight after the open, before another call can change it.
    if (fd < 0) return fail(errno == ENOENT ? "cannot open " + path.native() : "cannot read " + path.native());
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return fail("cannot read " + path.native());
    }
    // Tested before the buffer is allocated, so an oversized file costs no memory.
    if ((uint64_t)st.st_size > kFileCap) {
        ::close(fd);
        return fail("archive is too large");
    }
    // The size is fixed here. An empty file skips the loop and succeeds with no bytes, and data
    // appended after this point is not read.
    out.assign((size_t)st.st_size, 0);
    size_t done = 0;
    while (done < out.size()) {
        const ssize_t got = ::read(fd, out.data() + done, out.size() - done);
        if (got < 0 && errno == EINTR) continue;
        // Zero means the file became shorter than the size taken above; accepting it would leave
        // zero bytes at the end of out.
        if (got <= 0) {
            ::close(fd);
            return fail("cannot read " + path.native());
        }
        done += (size_t)got;
    }
    ::close(fd);
    return true;
}

std::string fingerprint_text(std::string_view bytes) {
    u8 digest[PSX_SHA256_DIGEST_SIZE];
    psx_sha256_compute(bytes.data(), bytes.size(), digest);
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * PSX_SHA256_DIGEST_SIZE);
    // High half first, so the byte 0x3C becomes "3c" and the whole digest 64 characters.
    for (const u8 b : digest) {
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 15]);
    }
    return out;
}

std::string fingerprint_text(const std::vector<uint8_t>& bytes) {
    return fingerprint_text(std::string_view((const char*)bytes.data(), bytes.size()));
}

// The first match wins if an id occurs twice. The pointer is good until package.features changes.
const ModFeature* find_feature(const ModPackage& package, std::string_view feature) {
    for (const ModFeature& f : package.features)
        if (f.id == feature) return &f;
    return nullptr;
}

const ModOption* find_option_in(const std::vector<ModOption>& options, std::string_view feature,
                                std::string_view option) {
    for (const ModOption& o : options)
        if (o.feature == feature && o.id == option) return &o;
    return nullptr;
}

const ModOption* find_option(const ModPackage& package, std::string_view feature, std::string_view option) {
    return find_option_in(package.options, feature, option);
}

bool on_step(const ModOption& option, int64_t value) {
    // A step below 1 is refused before it can become a zero divisor. The upper bound is not looked
    // at; valid_option_value and the when_integer reader test it themselves.
    if (option.step < 1 || value < option.min) return false;
    // value >= min, so the difference is exact as an unsigned number.
    const uint64_t diff = (uint64_t)value - (uint64_t)option.min;
    // With min -5 and step 10, the value 15 gives 20 % 10 = 0 and is on the step.
    return diff % (uint64_t)option.step == 0;
}

bool valid_option_value(const ModOption& option, std::string_view value) {
    switch (option.type) {
    case ModOptionType::boolean:
        return value == "true" || value == "false";
    case ModOptionType::choice:
        return std::any_of(option.choices.begin(), option.choices.end(),
                           [&](const ModChoice& c) { return c.value == value; });
    case ModOptionType::integer: {
        int64_t v = 0;
        // Parsing comes first, since v is still 0 until it succeeds.
        return parse_canonical_int64(value, v) && v <= option.max && on_step(option, v);
    }
    }
    return false;
}

// Merges the when_option/when_value pair and the when table into one set, then validates the
// result, so both notations obey the same rules.
void read_conditions(const toml::value& table, const std::vector<ModOption>& options, const std::string& feature,
                     ModConditions& conditions, const std::string& context) {
    const auto& tab = table.as_table();
    auto optional_text = [&](const char* key) -> std::string {
        const auto it = tab.find(key);
        return it == tab.end() ? std::string() : it->second.as_string().str;
    };
    const std::string when_option = optional_text("when_option");
    const std::string when_value = optional_text("when_value");
    // An empty string counts as absent, so a pair with one empty half is refused as incomplete.
    if (when_option.empty() != when_value.empty())
        throw std::runtime_error(context + " condition requires both when_option and when_value");
    if (!when_option.empty()) conditions[when_option] = when_value;

    const auto when = tab.find("when");
    if (when != tab.end()) {
        // Sorted so that which conflict is reported first does not depend on the order in which
        // the table yields its keys.
        std::map<std::string, std::string> sorted;
        for (const auto& [key, value] : when->second.as_table()) sorted[key] = value.as_string().str;
        for (const auto& [key, value] : sorted) {
            const auto prior = conditions.find(key);
            // Naming an option in both notations is accepted as long as the values agree.
            if (prior != conditions.end() && prior->second != value)
                throw std::runtime_error(context + " has conflicting conditions for " + key);
            conditions[key] = value;
        }
    }
    for (const auto& [key, value] : conditions) {
        const ModOption* option = find_option_in(options, feature, key);
        if (!option) throw std::runtime_error(context + " references unknown option");
        if (!valid_option_value(*option, value))
            throw std::runtime_error(context + " condition has invalid option value");
    }
}

bool constraint_satisfied(const ModPackage& package, const ModConstraint& constraint, const OptionLookup& lookup,
                          std::string* error) {
    // Another kind counts as not satisfied, and error is left as it was.
    if (constraint.kind != ModConstraintKind::ordered_integer) return false;
    auto label = [&](const std::string& id) {
        const ModOption* o = find_option(package, constraint.feature, id);
        return o ? o->label : id;
    };
    const bool up = constraint.direction == ModOrderDirection::nondecreasing;
    // Comparing neighbours is enough, because the ordering carries over along the list. A list of
    // fewer than two options is satisfied.
    for (size_t i = 1; i < constraint.options.size(); ++i) {
        const std::string& prev_id = constraint.options[i - 1];
        const std::string& cur_id = constraint.options[i];
        int64_t prev = 0;
        int64_t cur = 0;
        if (!parse_canonical_int64(lookup(prev_id), prev) || !parse_canonical_int64(lookup(cur_id), cur)) {
            if (error) *error = "constraint references a non-integer value";
            return false;
        }
        // Equal neighbours pass in both directions. For nondecreasing, 3, 3, 5 passes and 3, 5, 4
        // fails at the last pair.
        if (up ? cur < prev : prev < cur) {
            if (error)
                *error = label(prev_id) +
                         (up ? " must be less than or equal to " : " must be greater than or equal to ") +
                         label(cur_id);
            return false;
        }
    }
    return true;
}

// Names match exactly, including case. An unknown name leaves out unchanged.
bool parse_value_encoding(std::string_view text, ModValueEncoding& out) {
    static const std::pair<const char*, ModValueEncoding> kNames[] = {
        {"u8", ModValueEncoding::u8},
        {"u16le", ModValueEncoding::u16le},
        {"u32le", ModValueEncoding::u32le},
        {"mips_lui_ori_u32", ModValueEncoding::mips_lui_ori_u32},
    };
    for (const auto& [name, value] : kNames)
        if (text == name) {
            out = value;
            return true;
        }
    return false;
}

bool parse_integer_predicate_op(std::string_view text, ModIntegerPredicateOp& out) {
    static const std::pair<const char*, ModIntegerPredicateOp> kNames[] = {
        {"eq", ModIntegerPredicateOp::eq}, {"ne", ModIntegerPredicateOp::ne}, {"lt", ModIntegerPredicateOp::lt},
        {"le", ModIntegerPredicateOp::le}, {"gt", ModIntegerPredicateOp::gt}, {"ge", ModIntegerPredicateOp::ge},
    };
    for (const auto& [name, value] : kNames)
        if (text == name) {
            out = value;
            return true;
        }
    return false;
}

uint64_t encoding_width(ModValueEncoding encoding) {
    switch (encoding) {
    case ModValueEncoding::u8: return 1;
    case ModValueEncoding::u16le: return 2;
    case ModValueEncoding::u32le: return 4;
    // The value has 32 bits, but it is spread over two 4-byte instructions and the guard must
    // cover both.
    case ModValueEncoding::mips_lui_ori_u32: return 8;
    }
    return 0;
}

uint64_t encoding_max(ModValueEncoding encoding) {
    switch (encoding) {
    case ModValueEncoding::u8: return 0xFFu;
    case ModValueEncoding::u16le: return 0xFFFFu;
    case ModValueEncoding::u32le:
    // LUI supplies the upper 16 bits and ORI, which zero-extends its immediate, the lower 16, so
    // the pair reaches the full 32-bit range.
    case ModValueEncoding::mips_lui_ori_u32: return 0xFFFFFFFFu;
    }
    return 0;
}

bool encoded_range_fits(int64_t min, int64_t max, int64_t addend, ModValueEncoding encoding) {
    int64_t lo = 0;
    int64_t hi = 0;
    // The sums are checked for int64 overflow before being compared, since a wrapped sum could
    // look as if it fits.
    if (__builtin_add_overflow(min, addend, &lo) || __builtin_add_overflow(max, addend, &hi)) return false;
    // A negative hi turns into a huge unsigned number and fails as well. For u8, -5..5 with addend
    // 5 gives 0..10 and fits, while 0..255 with addend 1 reaches 256 and does not.
    return lo >= 0 && (uint64_t)hi <= encoding_max(encoding);
}

// Reads eight bytes from b, so callers must prove that many are there. The bytes 34 12 02 3C 78 56
// 42 34 pass: LUI loads 0x1234 into register 2 and ORI adds 0x5678 to the same register.
bool linked_lui_ori_pair(const uint8_t* b) {
    // Assembled byte by byte, so neither the host's byte order nor the alignment of b matters.
    const uint32_t lui = (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
    const uint32_t ori = (uint32_t)b[4] | (uint32_t)b[5] << 8 | (uint32_t)b[6] << 16 | (uint32_t)b[7] << 24;
    const uint32_t reg = (lui >> 16) & 0xFFu;  // rs = 0 and rt = R in the third byte
    // Register 0 is excluded because MIPS discards writes to it. A third byte above 31 means that
    // the rs bits are not zero.
    if ((lui >> 24) != 0x3Cu || reg < 1 || reg > 31) return false;
    if ((ori >> 26) != 0x0Du) return false;  // ORI: top byte 0x34..0x37
    // ORI must read and write the register LUI loaded; otherwise the two immediates would not form
    // one value.
    return ((ori >> 21) & 31u) == reg && ((ori >> 16) & 31u) == reg;
}

}  // namespace QuorvaneV4::modpkg
