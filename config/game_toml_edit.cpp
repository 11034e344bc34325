// Line-preserving edit of a [controller] boolean in game.toml.
#include "config/game_toml_edit.h"

#include <cerrno>
#include <string>
#include <vector>

#include "config/config_files_cpp.h"

namespace QuorvaneV4 {
namespace {

// Sets one key in the [controller] section by working on the file as a list of lines, so that
// comments and the order of the other entries survive. upsert_game_toml_controller_bool reads and
// splits the text, finds the section and lets edit_section replace or insert the entry, then joins
// the lines again. Without such a section it appends one to the original text. Both paths end in
// an atomic write.
size_t first_non_blank(const std::string& line) { return line.find_first_not_of(" \t"); }

bool starts_section(const std::string& line) {
    const size_t at = first_non_blank(line);
    return at != std::string::npos && line[at] == '[';
}

// The text between the first '[' and the first ']' of a header line.
std::string section_name(const std::string& line) {
    const size_t open = line.find('[');
    const size_t close = line.find(']');
    if (open == std::string::npos || close == std::string::npos || close <= open + 1) return {};
    return line.substr(open + 1, close - open - 1);
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        // Without this a blank line ending in \r\n would hold a \r, which first_non_blank counts
        // as content.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        // A final newline adds no empty line: "a\nb\n" gives two lines. The caller puts that
        // newline back.
        start = end + 1;
    }
    return lines;
}

// The key as the first thing on the line, followed by " =" or "=".
bool sets_key(const std::string& line, const std::string& key) {
    const size_t at = first_non_blank(line);
    if (at == std::string::npos || line[at] == '#') return false;
    if (line.compare(at, key.size(), key) != 0) return false;
    const std::string rest = line.substr(at + key.size());
    return rest.rfind(" =", 0) == 0 || rest.rfind("=", 0) == 0;
}

void edit_section(std::vector<std::string>& lines, size_t header, const std::string& key, const std::string& entry) {
    size_t end = header + 1;
    while (end < lines.size() && !starts_section(lines[end])) ++end;
    for (size_t i = header + 1; i < end; ++i)
        if (sets_key(lines[i], key)) {
            lines[i] = entry;
            return;
        }
    // Tracks the last line with content, so a new entry goes above the blank lines that separate
    // this section from the next. In an empty section it lands right below the header.
    size_t after = header;
    for (size_t i = header + 1; i < end; ++i)
        if (first_non_blank(lines[i]) != std::string::npos) after = i;
    lines.insert(lines.begin() + (long)after + 1, entry);
}

}  // namespace

bool upsert_game_toml_controller_bool(const std::filesystem::path& path, const char* key, bool value,
                                      std::string* error) {
    if (!key || !*key) return false;
    std::string text;
    // Created when missing; a file that is there but cannot be read (or is
    // not a regular file) is never replaced by one holding this key alone.
    if (!read_file_bytes(path, text, error)) {
        if (errno != ENOENT) return false;
        text.clear();
        if (error) error->clear();
    }
    const std::string entry = std::string(key) + " = " + (value ? "true" : "false");

    std::vector<std::string> lines = split_lines(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        // The name has to match exactly: [controller.pad] does not, and [[controller]] gives
        // "[controller". The first matching section is the one edited.
        if (!starts_section(lines[i]) || section_name(lines[i]) != "controller") continue;
        edit_section(lines, i, key, entry);
        std::string out;
        for (size_t k = 0; k < lines.size(); ++k) out += (k ? "\n" : "") + lines[k];
        if (!text.empty() && text.back() == '\n') out += '\n';
        return write_file_atomically(path, out, error);
    }
    // Closes an unfinished last line first, so that the new header cannot end up on it.
    if (!text.empty() && text.back() != '\n') text += '\n';
    text += "\n[controller]\n" + entry + "\n";
    return write_file_atomically(path, text, error);
}

}  // namespace QuorvaneV4
