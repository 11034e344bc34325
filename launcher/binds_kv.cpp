// The INI key writer the hotkeys, the SNES pad order and the NES store share,
// and the SNES pad order kept in [GamepadMap] of the hotkey file.
#include <cstdio>
#include <cstring>

#include "launcher/binding_stores.h"
#include "launcher/binds_ini_cpp.h"

namespace {

// Sets one key in one section of an INI file and keeps each player's SNES pad order as a
// comma-separated value of such a key. launcher_ini_kv_write reads the whole file, edits its list
// of lines and writes the list back. The order writer joins its tokens and saves through it, and
// the order reader parses the same value over a set of defaults. Nothing is cached: every read and
// write goes to the file, so a read sees what the last successful write left.
constexpr size_t kLineMax = 767;
constexpr size_t kHeaderMax = 95;

bool is_header(const std::string& line) {
    const std::string t = binds::ltrim_blanks(line);
    return !t.empty() && t[0] == '[';
}

// Call this only for a line that is_header accepts, because substr(1) throws on an empty string.
// "[Map] x" gives "Map"; without a closing bracket the rest of the line is the name.
std::string header_name(const std::string& line) {
    const std::string t = binds::ltrim_blanks(line);
    const size_t close = t.find(']');
    return t.substr(1, close == std::string::npos ? std::string::npos : close - 1);
}

// key, optional blanks and tabs, '=' at the start of line (after blanks,
// and after one '#' with blanks when commented is allowed).
bool line_sets_key(const std::string& line, const std::string& key, bool commented) {
    std::string t = binds::ltrim_blanks(line);
    if (commented && !t.empty() && t[0] == '#') t = binds::ltrim_blanks(t.substr(1));
    if (t.size() < key.size() || !binds::ieq(t.substr(0, key.size()), key)) return false;
    // The '=' must come right after the key and its blanks, so "Controls" does not match
    // "ControlsP2 = A", where the rest starts with "P".
    const std::string rest = binds::ltrim_blanks(t.substr(key.size()));
    return !rest.empty() && rest[0] == '=';
}

bool blank(const std::string& line) { return line.find_first_not_of(" \t") == std::string::npos; }

// These stand in the order of the file's value, not in the order of the rows on screen;
// kSnesUiToGamepadConfig translates between the two.
const char* const kSnesDefaults[SNES_PAD_TOKENS] = {"DpadUp", "DpadDown", "DpadLeft", "DpadRight", "Back", "Start",
                                                    "B",      "A",        "Y",        "X",         "Lb",   "Rb"};
// The order position shown on each SNES row (Up, Down, Left, Right, A, B,
// X, Y, L, R, Start, Select).
const int kSnesUiToGamepadConfig[SNES_PAD_TOKENS] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};

}  // namespace

// Returns 1 once the file is saved, and 0 for a null path, section or key or a failed write. A
// null value is written as an empty one.
extern "C" int launcher_ini_kv_write(const char* path, const char* section, const char* key, const char* value) {
    if (!path || !section || !key) return 0;
    std::string text;
    binds::read_whole(path, &text);
    // Empty lines are kept so that the layout survives the rewrite. Carriage returns before line
    // feeds are gone after the split, so a CRLF file comes back with plain line feeds.
    std::vector<std::string> lines = binds::split_lines(text, true);
    const std::string entry = binds::cut(std::string(key) + " = " + (value ? value : ""), kLineMax);
    const std::string sec = section;

    // The size of the list stands for "section not found". If the name occurs twice, the first
    // section is used.
    size_t head = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
        if (is_header(lines[i]) && binds::ieq(header_name(lines[i]), sec)) {
            head = i;
            break;
        }
    }
    if (head == lines.size()) {
        // A blank line sets the new section apart, unless the file is empty or already ends with
        // one.
        if (!lines.empty() && !lines.back().empty()) lines.push_back("");
        lines.push_back(binds::cut("[" + sec + "]", kHeaderMax + 2));
        lines.push_back(entry);
        return binds::write_lines(path, lines) ? 1 : 0;
    }
    // The section ends at the next header or the end of the file, so the same key in another
    // section is not touched.
    size_t end = head + 1;
    while (end < lines.size() && !is_header(lines[end])) ++end;
    for (size_t i = head + 1; i < end; ++i) {
        // A commented entry such as "# Controls = A" is replaced in place by the live one. The
        // first match is taken and later ones stay; the order reader also stops at its first live
        // match, so it sees the new entry.
        if (line_sets_key(lines[i], key, true)) {
            lines[i] = entry;
            return binds::write_lines(path, lines) ? 1 : 0;
        }
    }
    // The entry goes after the last line with content, which keeps the blank lines before the next
    // header. With the header at 0, a key at 1, a blank at 2 and the next header at 3, it is
    // inserted at 2. In an empty section it lands right below the header.
    size_t after = head;
    for (size_t i = head + 1; i < end; ++i)
        if (!blank(lines[i])) after = i;
    lines.insert(lines.begin() + (long)after + 1, entry);
    return binds::write_lines(path, lines) ? 1 : 0;
}

namespace {

std::string hotkey_file(const char* path) { return path && path[0] ? path : "config.ini"; }

void copy_token(char* out, const std::string& s, size_t size) { std::snprintf(out, size, "%s", s.c_str()); }

}  // namespace

extern "C" void snes_gamepad_read_config_order(const char* hotkey_path, i32 player,
                                               char tokens[SNES_PAD_TOKENS][48]) {
    // The defaults go in first, so an unreadable file, a missing key or a short list leaves them
    // in every position not read.
    for (int i = 0; i < SNES_PAD_TOKENS; ++i) copy_token(tokens[i], kSnesDefaults[i], 48);
    std::string text;
    if (!binds::read_whole(hotkey_file(hotkey_path), &text)) return;
    const std::string wanted = player == 1 ? "ControlsP2" : "Controls";
    bool in_map = false;
    for (const std::string& raw : binds::split_lines(text, false)) {
        const std::string line = binds::rtrim(binds::ltrim_blanks(raw));
        // A line of blanks alone gets past split_lines and becomes empty only after the trimming,
        // so it must be caught before line[0] is tested.
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            in_map = binds::ieq(header_name(line), "GamepadMap");
            continue;
        }
        const size_t eq = line.find('=');
        if (!in_map || eq == std::string::npos) continue;
        if (!binds::ieq(binds::rtrim(line.substr(0, eq)), wanted)) continue;
        std::string value = line.substr(eq + 1);
        value = value.substr(0, value.find('#'));
        int pos = 0;
        size_t start = 0;
        // An empty entry overwrites its default: in "A,,B" position 1 becomes "", which
        // snes_gamepad_label shows as "(unbound)". Entries beyond the last position are ignored.
        while (pos < SNES_PAD_TOKENS && start <= value.size()) {
            size_t comma = value.find(',', start);
            if (comma == std::string::npos) comma = value.size();
            copy_token(tokens[pos++], binds::cut(binds::rtrim(binds::ltrim_blanks(value.substr(start, comma - start))), 47),
                       48);
            start = comma + 1;
        }
        return;
    }
}

extern "C" int snes_gamepad_write_config_order(const char* hotkey_path, i32 player,
                                               char tokens[SNES_PAD_TOKENS][48]) {
    std::string joined;
    for (int i = 0; i < SNES_PAD_TOKENS; ++i) joined += (i ? ", " : "") + std::string(tokens[i]);
    return launcher_ini_kv_write(hotkey_file(hotkey_path).c_str(), "GamepadMap", player ? "ControlsP2" : "Controls",
                                 binds::cut(joined, 767).c_str());
}

extern "C" void snes_gamepad_read_controls(const char* hotkey_path, i32 player, char rows[SNES_PAD_TOKENS][48]) {
    char order[SNES_PAD_TOKENS][48];
    snes_gamepad_read_config_order(hotkey_path, player, order);
    // With the defaults, row 4 (A) takes position 6, "B", and row 10 (Start) takes position 5,
    // "Start".
    for (int r = 0; r < SNES_PAD_TOKENS; ++r) std::memcpy(rows[r], order[kSnesUiToGamepadConfig[r]], 48);
}

extern "C" void snes_gamepad_label(const char* token, char label[32]) {
    static const char* const kNames[][2] = {
        {"DpadUp", "D-Pad Up"}, {"DpadDown", "D-Pad Down"}, {"DpadLeft", "D-Pad Left"}, {"DpadRight", "D-Pad Right"},
        {"Back", "Back"},       {"Guide", "Guide"},         {"Start", "Start"},          {"L1", "L1"},
        {"Lb", "L1"},           {"R1", "R1"},               {"Rb", "R1"},                {"L2", "L2"},
        {"R2", "R2"},           {"L3", "L3"},               {"R3", "R3"},
    };
    const std::string t = token ? token : "";
    if (t.empty()) return copy_token(label, "(unbound)", 32);
    for (const auto& n : kNames)
        if (binds::ieq(t, n[0])) return copy_token(label, n[1], 32);
    // A token without a row in the table is shown as it stands, cut to 31 characters.
    copy_token(label, t, 32);
}

extern "C" int snes_gamepad_reset_player(const char* hotkey_path, i32 player) {
    char tokens[SNES_PAD_TOKENS][48];
    for (int i = 0; i < SNES_PAD_TOKENS; ++i) copy_token(tokens[i], kSnesDefaults[i], 48);
    return snes_gamepad_write_config_order(hotkey_path, player, tokens);
}

// The position in the pad order that each SNES row shows.
extern "C" int snes_gamepad_ui_position(int row) {
    // Row 11 (Select) gives 4. Any row outside the table gives -1, which must be tested before it
    // is used as an index.
    return row >= 0 && row < SNES_PAD_TOKENS ? kSnesUiToGamepadConfig[row] : -1;
}
