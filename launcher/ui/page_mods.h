// The Mods view: the package list with versions and removal, the features
// tab with its enable-all, and the rows that edit one mod option. Every read
// and edit goes through the host's mod provider table; nothing is cached
// between frames except the edit states of the option fields.
#pragma once

#include <string>
#include <vector>

#include "launcher/launcher_model.h"
#include "launcher/launcher_theme.h"
#include "mods/mod_provider.h"

namespace lui {

// ---- Page and shared pieces ----
void draw_mods_view(LauncherModel* m, const LauncherTheme* t);
// The package search: the query, lower-cased, inside name, id, author and
// description joined by spaces; an empty query matches everything.
bool mod_text_matches(const char* query, const VeskarLauncherCModPackage& pkg);
// Puts the provider's error text (or the general failure text) into the
// page's status line.
void mod_note_error(LauncherModel* m);
// Asks for a package file with the picker and installs it.
void mod_install_from_picker(LauncherModel* m);
// The install button with the provider's package extension.
void draw_mod_install_button(LauncherModel* m);
// Removes the selected package's version; the selection moves one up.
void mod_remove_package(LauncherModel* m, const VeskarLauncherCModPackage& pkg);
// PLAY's commit of the mod selection: true when it may go on; a refusal
// leaves the provider's message in the status line.
bool mod_commit_for_play(LauncherModel* m, const char* disc_path);

// The author text cut into plain pieces and linked names.
struct AuthorPiece {
    std::string text;
    std::string url;  // empty: plain text
};
std::vector<AuthorPiece> mod_author_pieces(const char* author, const VeskarLauncherCModAuthorLink* links,
                                           int link_count);
void draw_linkified_mod_author(const char* author, const VeskarLauncherCModAuthorLink* links, int link_count,
                               const LauncherTheme* t);

// ---- Features tab ----
struct ModFeatureListItem {
    int index;
    VeskarLauncherCModFeature feature;
};
bool mod_feature_interface_complete(const VeskarLauncherCModProvider* p);
bool mod_feature_matches(const char* query, const VeskarLauncherCModFeature& f);
bool mod_feature_less(const ModFeatureListItem& a, const ModFeatureListItem& b);
// The visible, filtered and sorted feature rows; also pulls the selection
// back inside the list. *count receives the provider's feature count.
std::vector<ModFeatureListItem> mod_feature_list(LauncherModel* m, int* count);
void set_all_mod_features(LauncherModel* m, bool enable);
void draw_mod_features(LauncherModel* m, const LauncherTheme* t);
void draw_mod_feature_diagnostics(const VeskarLauncherCModProvider* p, const LauncherTheme* t,
                                  const VeskarLauncherCModFeature& f);
// Resource button: folder mode and the file patterns of a resource.
bool mod_resource_folder_mode(const char* format);
std::vector<std::string> mod_resource_patterns(const char* file_patterns);

// ---- Option rows ----
// The integer field's rules: the stored text when it is a whole base-10
// number, else min; a committed value clamped and snapped down onto the
// step grid that starts at min.
long long mod_integer_parse(const char* text, long long min);
long long mod_integer_snap(long long value, long long min, long long max, long long step);
void draw_mod_feature_option(LauncherModel* m, const VeskarLauncherCModFeature& f,
                             const VeskarLauncherCModOption& o);
void draw_mod_package_option(LauncherModel* m, const VeskarLauncherCModPackage& pkg,
                             const VeskarLauncherCModOption& o);
bool draw_mod_integer_option(const VeskarLauncherCModOption& o, char* out, size_t out_size);
bool draw_mod_text_option(const VeskarLauncherCModOption& o, char* out, size_t out_size);

}  // namespace lui
