// Choosing a game file, BIOS image, toolchain archive or disc of a set: the
// desktop's dialog when there is one, else the launcher's own browser.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "launcher/launcher_entry.h"
#include "runtime/core/env_switch.h"
#include "launcher/launcher_file_picker.h"
#include "launcher/ui/launcher_ui_cpp.h"

namespace lui {

// Gets one file path from the user and hands it to the model according to the kind of pick.
// request_file_picker tries the desktop dialog first and, if that gives no answer, fills
// g_rom_picker and leaves it open; the screens then draw it frame by frame until a file is
// accepted or the pick is cancelled. Both ways end in picker_deliver. The folder, selection,
// patterns and message live in g_rom_picker between frames, so a request resets it before setting
// anything.
BuiltinRomPicker g_rom_picker;
// Disc index that the next kPickDiscSlot delivery fills; -1 means none. It has to be set before
// the pick is delivered, and delivery clears it.
int g_disc_slot_target = -1;

namespace fs = std::filesystem;

namespace {

char g_pick_buf[512];

const char* tr(const char* s) { return launcher_i18n_text(s); }

// Unset, empty, "0", "false" and "FALSE" leave the desktop dialog in use. The comparison is exact,
// so "False" forces the built-in browser.
bool builtin_forced() {
    const char* v = psx_env_text(ENV_TESSUI_BUILTIN_FILE_PICKER);
    return v && v[0] && std::strcmp(v, "0") != 0 && std::strcmp(v, "false") != 0 && std::strcmp(v, "FALSE") != 0;
}

// stat follows links, so a link to a regular file passes; null and empty paths fail.
bool is_regular(const char* path) {
    struct stat st;
    return path && path[0] && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}
bool is_dir(const std::string& path) {
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// "/a/b" gives "/a", "/a" gives "/", and "/" gives itself, so going up stops at the root. A name
// without a slash gives an empty string, which callers treat as no parent.
std::string parent_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return "";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string cwd() {
    char buf[1024];
    return getcwd(buf, sizeof buf) ? buf : ".";
}

std::string lower(std::string s) {
    // The cast to unsigned char is needed because tolower is undefined for the negative values a
    // plain char can hold.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string base_name(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

template <size_t N>
void copy(char (&dst)[N], const char* src) {
    // N comes from the array itself, so a long path is cut to fit and the result is always
    // terminated; null clears it. src must not point into dst, as snprintf does not allow overlap.
    std::snprintf(dst, N, "%s", src ? src : "");
}

const char* default_title(int kind) {
    return kind == kPickBios ? "Select BIOS file" : kind == kPickToolchain ? "Select toolchain zip" : "Select game file";
}

const char* use_error(int kind) {
    if (kind == kPickBios) return "Select an existing BIOS image (.bin / .rom).";
    if (kind == kPickToolchain) return "Select an existing toolchain .zip archive.";
    return "Select an existing file matching this game's file types.";
}

// Drops the selection with the old folder, so a file from there cannot be confirmed by mistake.
// The folder is not checked here; draw_listing reports one that cannot be opened.
void go_to(const std::string& dir) {
    copy(g_rom_picker.directory, dir.c_str());
    g_rom_picker.selected[0] = 0;
    g_rom_picker.error[0] = 0;
}

void close_browser(bool close_popup) {
    g_rom_picker.open = false;
    // ImGui allows this call only inside a popup, so a browser drawn within a page has to pass
    // false.
    if (close_popup) ImGui::CloseCurrentPopup();
}

}  // namespace

void picker_deliver(LauncherModel* m, int kind, const char* path) {
    if (!m) return;
    switch (kind) {
        case kPickBios: launcher_model_request_bios_path(m, path); break;
        case kPickToolchain:
            copy(m->toolchain_zip_path, path);
            m->error_text[0] = 0;
            break;
        case kPickDiscSlot:
            if (g_disc_slot_target >= 0) launcher_model_set_disc_path(m, g_disc_slot_target, path);
            // Cleared even if no slot was set, so a later pick cannot land in an old slot.
            g_disc_slot_target = -1;
            break;
        // Catches the game pick and any kind without a case of its own.
        default: launcher_model_set_rom(m, path); break;
    }
}

// Compares only the file name, ignoring case, and knows three pattern forms: match all, "*" plus
// an ending, and a full name. Other wildcards are taken literally. For "/g/DISC.BIN" and "*.bin",
// the name "disc.bin" has 8 characters and the ending 4, so the comparison starts at position 4
// and matches.
bool builtin_picker_matches(const char* path) {
    if (g_rom_picker.patterns.empty()) return true;
    const std::string name = lower(base_name(path ? path : ""));
    for (const std::string& raw : g_rom_picker.patterns) {
        const std::string p = lower(raw);
        // "*.*" also accepts names without a dot.
        if (p.empty() || p == "*" || p == "*.*") return true;
        if (p.size() >= 2 && p[0] == '*') {
            const std::string tail = p.substr(1);
            if (name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0)
                return true;
        } else if (name == p) {
            return true;
        }
    }
    return false;
}

void picker_choose_start(const LauncherModel* m, int kind) {
    std::string start;
    auto try_file = [&](const char* path) {
        // Only the first hit is kept, so the order of the calls below is the order of preference.
        if (start.empty() && is_regular(path)) start = path;
    };
    if (kind == kPickBios && m) try_file(m->settings.bios_path);
    if (kind == kPickToolchain && m) try_file(m->toolchain_zip_path);
    if (kind == kPickGame) {
        if (m) try_file(launcher_model_rom_path(m));
        try_file(psx_env_text(ENV_VESKAR_DISC_HINT));
    }
    // Without a remembered file, the folder holding the AppImage comes next, then the home folder,
    // then the working directory.
    if (start.empty()) {
        if (const char* app = psx_env_text(ENV_VESKAR_APPIMAGE_PATH); app && app[0]) {
            const std::string dir = parent_of(app);
            if (is_dir(dir)) start = dir;
        }
    }
    if (start.empty()) {
        const char* home = std::getenv("HOME");  // the user's home folder, not a switch
        start = home ? home : cwd();
    }
    std::string dir = start;
    // A remembered file sets both the selection and the folder shown; a folder sets just the
    // latter.
    if (is_regular(start.c_str())) {
        copy(g_rom_picker.selected, start.c_str());
        dir = parent_of(start);
    }
    // Also covers a bare file name: parent_of("game.bin") is empty, and the working directory is
    // where that file was found.
    if (!is_dir(dir)) dir = cwd();
    copy(g_rom_picker.directory, dir.c_str());
    g_rom_picker.focus_request = true;
}

void request_file_picker(LauncherModel* m, int kind, const char* title, const char* const* patterns, int count,
                         const char* description, bool embedded) {
    if (!builtin_forced() && launcher_native_file_picker_available()) {
        const int r = launcher_try_pick_file(title, patterns, count, description, g_pick_buf, sizeof g_pick_buf);
        // 0 ends the request with nothing delivered and 1 means g_pick_buf holds a path. Any other
        // result falls through to the built-in browser.
        if (r == 0) return;
        if (r == 1) {
            g_rom_picker.kind = kind;
            picker_deliver(m, kind, g_pick_buf);
            return;
        }
    }
    // Removes patterns, messages and selection left by an earlier request; patterns are appended
    // below and would otherwise pile up.
    g_rom_picker = BuiltinRomPicker{};
    g_rom_picker.open = true;
    g_rom_picker.embedded = embedded;
    g_rom_picker.kind = kind;
    copy(g_rom_picker.title, title && title[0] ? title : default_title(kind));
    // Empty patterns are skipped because builtin_picker_matches would let one match every file. If
    // none remain, all files are listed.
    for (int i = 0; patterns && i < count; ++i)
        if (patterns[i] && patterns[i][0]) g_rom_picker.patterns.emplace_back(patterns[i]);
    if (description) g_rom_picker.description = description;
    picker_choose_start(m, kind);
}

// opened tells a folder that could not be read from one that is merely empty, as both return an
// empty list.
std::vector<PickerEntry> picker_list(const char* directory, bool* opened) {
    std::vector<PickerEntry> out;
    std::error_code ec;
    fs::directory_iterator it(directory, fs::directory_options::skip_permission_denied, ec);
    *opened = !ec;
    if (ec) return out;
    // The error-code form of increment is used so that a read error ends the listing early instead
    // of throwing.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::error_code sec;
        const fs::file_status st = it->status(sec);  // follows links
        // One entry whose status cannot be read is left out without ending the listing.
        if (sec) continue;
        const std::string path = it->path().string();
        if (fs::is_directory(st))
            out.push_back({path, true});
        else if (builtin_picker_matches(path.c_str()))
            out.push_back({path, false});
    }
    // Folders come first, then names in order without regard to case.
    std::sort(out.begin(), out.end(), [](const PickerEntry& a, const PickerEntry& b) {
        if (a.folder != b.folder) return a.folder;
        return lower(base_name(a.path)) < lower(base_name(b.path));
    });
    return out;
}

namespace {

void draw_listing(BuiltinRomPicker& r) {
    bool opened = false;
    // The folder is read again on each frame, so a changed directory or new files show up without
    // a refresh step.
    const std::vector<PickerEntry> entries = picker_list(r.directory, &opened);
    // A message already set is kept, so this one does not replace a more specific one.
    if (!opened && !r.error[0]) copy(r.error, tr("Unable to open this folder."));
    if (begin_child("##builtin_picker_entries", ImVec2(-FLT_MIN, 300), true)) {
        for (const PickerEntry& e : entries) {
            // ImGui shows the text before "##" but builds the item's id from the whole label, so
            // the full path keeps entries apart.
            const std::string label =
                (e.folder ? std::string(tr("[Folder] ")) : std::string()) + base_name(e.path) + "##" + e.path;
            const bool chosen = !e.folder && e.path == r.selected;
            if (!ImGui::Selectable(label.c_str(), chosen)) continue;
            if (e.folder) {
                go_to(e.path);
                break;  // the listing belongs to the old folder
            }
            copy(r.selected, e.path.c_str());
            r.error[0] = 0;
        }
    }
    // Needed whatever begin_child returned, and also after the break above.
    ImGui::EndChild();
}

}  // namespace

void draw_builtin_rom_picker_contents(LauncherModel* m, const LauncherTheme* t, bool close_popup) {
    BuiltinRomPicker& r = g_rom_picker;
    ImGui::TextColored(col(t, kAccent), "%s", r.title);
    ImGui::TextColored(col(t, kTextDim), "%s", tr("Built-in browser (no desktop file-picker service required)"));
    // The translated text is used as the format string, so each translation must keep exactly one
    // %s.
    if (!r.description.empty()) ImGui::TextColored(col(t, kTextDim), tr("Showing: %s"), r.description.c_str());
    ImGui::Dummy(ImVec2(0, 6));
    ImGui::TextUnformatted(tr("Folder"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(500);
    // The field edits r.directory itself, which draw_listing reads, so Enter does not open the
    // folder; it checks it and sets or clears the message.
    if (ImGui::InputText("##builtin_picker_directory", r.directory, sizeof r.directory,
                         ImGuiInputTextFlags_EnterReturnsTrue)) {
        if (is_dir(r.directory))
            r.error[0] = 0;
        else
            copy(r.error, tr("That folder does not exist or cannot be opened."));
    }
    if (ImGui::Button(tr("Up"), ImVec2(82, 30))) {
        const std::string up = parent_of(r.directory);
        if (!up.empty()) go_to(up);
    }
    ImGui::SameLine();
    if (ImGui::Button(tr("Home"), ImVec2(82, 30))) {
        if (const char* home = std::getenv("HOME")) go_to(home);  // the user's home, not a switch
    }
    draw_listing(r);
    ImGui::TextUnformatted(tr("File"));
    ImGui::SameLine();
    // The focus call applies to the next widget, so it has to come before the input field. The
    // request is cleared at once, or the field would take the keyboard back every frame.
    if (r.focus_request) {
        ImGui::SetKeyboardFocusHere();
        r.focus_request = false;
    }
    ImGui::SetNextItemWidth(-FLT_MIN);
    ImGui::InputText("##builtin_picker_selected", r.selected, sizeof r.selected);
    if (r.error[0]) ImGui::TextColored(col(t, kWarn), "%s", r.error);
    ImGui::Dummy(ImVec2(0, 6));
    if (ImGui::Button(tr("Use selected file"), ImVec2(180, 34))) {
        // The path may have been typed by hand, so it is checked for both existence and file type
        // here, not just in the listing. On failure the browser stays open with a message.
        if (is_regular(r.selected) && builtin_picker_matches(r.selected)) {
            // A separate copy keeps the path intact whatever the delivery does to the picker's
            // state.
            const std::string chosen = r.selected;
            picker_deliver(m, r.kind, chosen.c_str());
            close_browser(close_popup);
        } else {
            copy(r.error, tr(use_error(r.kind)));
        }
    }
    ImGui::SameLine();
    if (ImGui::Button(tr("Cancel"), ImVec2(110, 34))) close_browser(close_popup);
}

}  // namespace lui
