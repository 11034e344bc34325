// One row that shows and edits a mod option: a checkbox, a choice list, a
// 64-bit number field with step buttons or a text field. The row edits a
// copy of the stored value text and hands a changed text to the provider,
// which validates and stores it; a refusal lands in the Mods page's status.
#include <imgui.h>
#include <imgui_internal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "launcher/ui/page_mods.h"

namespace lui {

namespace {

constexpr float kControlX = 260, kControlW = 230;
constexpr size_t kValueSize = 128;

// The number field's state, kept per field for the whole run: the value
// being edited and the stored text it was last taken from, so that the
// field follows outside changes and keeps the player's edit meanwhile.
struct ModIntegerEditState {
    long long value = 0;
    std::string synced;
    bool seen = false;
};
std::unordered_map<ImGuiID, ModIntegerEditState> s_edits;

// The text field being typed into and its buffer (one at a time).
char s_edit[kValueSize];
ImGuiID s_owner = 0;

void copy_text(char* out, size_t size, const char* s) {
    if (size == 0) return;
    std::snprintf(out, size, "%s", s ? s : "");
}

void control_at_column() {
    ImGui::SameLine(kControlX);
    ImGui::SetNextItemWidth(kControlW);
}

void description_tooltip(const VeskarLauncherCModOption& o) {
    if (o.description[0] && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", o.description);
}

// Reads choice `index` of the option into *out; false when there is none.
using ChoiceGetter = bool (*)(const void* ctx, const char* option, int index, VeskarLauncherCModChoice* out);

bool draw_choice(const VeskarLauncherCModOption& o, char* value, ChoiceGetter get, const void* ctx) {
    std::string preview = value;
    VeskarLauncherCModChoice c;
    for (int i = 0; get && i < o.choice_count; ++i) {
        c = VeskarLauncherCModChoice{};
        if (!get(ctx, o.id, i, &c) || std::strcmp(c.value, value) != 0) continue;
        preview = c.label[0] ? c.label : c.value;
        break;
    }
    ImGui::TextUnformatted(o.label);
    control_at_column();
    bool changed = false;
    if (ImGui::BeginCombo("##choice", preview.c_str())) {
        for (int i = 0; get && i < o.choice_count; ++i) {
            c = VeskarLauncherCModChoice{};
            if (!get(ctx, o.id, i, &c)) continue;
            const bool selected = std::strcmp(c.value, value) == 0;
            ImGui::PushID(i);
            if (ImGui::Selectable(c.label, selected)) {
                copy_text(value, kValueSize, c.value);
                changed = true;
            }
            if (selected) ImGui::SetItemDefaultFocus();
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    description_tooltip(o);
    return changed;
}

// The row shared by package and feature options. Returns true with the new
// text in value when the player changed it (never while disabled).
bool draw_option_row(const VeskarLauncherCModOption& o, bool disabled, char* value, ChoiceGetter get,
                     const void* ctx) {
    copy_text(value, kValueSize, o.value);
    ImGui::PushID(o.id);
    if (disabled) ImGui::BeginDisabled();
    bool changed = false;
    switch (o.type) {
        case 0: {
            bool ticked = std::strcmp(value, "true") == 0;
            if (ImGui::Checkbox(o.label, &ticked)) {
                copy_text(value, kValueSize, ticked ? "true" : "false");
                changed = true;
            }
            description_tooltip(o);
            break;
        }
        case 1: changed = draw_choice(o, value, get, ctx); break;
        case 3:
            changed = draw_mod_text_option(o, value, kValueSize);
            description_tooltip(o);
            break;
        default:
            changed = draw_mod_integer_option(o, value, kValueSize);
            description_tooltip(o);
            break;
    }
    if (disabled) ImGui::EndDisabled();
    ImGui::PopID();
    return changed && !disabled;
}

struct FeatureCtx {
    const VeskarLauncherCModProvider* p;
    const VeskarLauncherCModFeature* f;
};
struct PackageCtx {
    const VeskarLauncherCModProvider* p;
    const VeskarLauncherCModPackage* pkg;
};

bool feature_choice(const void* ctx, const char* option, int index, VeskarLauncherCModChoice* out) {
    const auto* c = static_cast<const FeatureCtx*>(ctx);
    return c->p->feature_choice_get &&
           c->p->feature_choice_get(c->p->user, c->f->package_id, c->f->id, option, index, out) != 0;
}

bool package_choice(const void* ctx, const char* option, int index, VeskarLauncherCModChoice* out) {
    const auto* c = static_cast<const PackageCtx*>(ctx);
    return c->p->choice_get && c->p->choice_get(c->p->user, c->pkg->id, option, index, out) != 0;
}

}  // namespace

long long mod_integer_parse(const char* text, long long min) {
    if (!text) return min;
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0') return min;
    return v;
}

long long mod_integer_snap(long long value, long long min, long long max, long long step) {
    if (max < min) max = min;
    if (step < 2) step = 1;
    const long long v = value < min ? min : value > max ? max : value;
    // The distance from min can exceed the 64-bit range (min far below 0).
    const __int128 off = static_cast<__int128>(v) - min;
    return static_cast<long long>(v - static_cast<long long>(off % step));
}

bool draw_mod_integer_option(const VeskarLauncherCModOption& o, char* out, size_t out_size) {
    ImGui::TextUnformatted(o.label);
    control_at_column();
    const ImGuiID key = ImGui::GetID("##integer");
    ModIntegerEditState& st = s_edits[key];
    if (!st.seen || st.synced != o.value) {
        long long lo = o.min, hi = o.max < o.min ? o.min : o.max;
        const long long parsed = mod_integer_parse(o.value, o.min);
        st.value = parsed < lo ? lo : parsed > hi ? hi : parsed;
        st.synced = o.value;
        st.seen = true;
    }
    const long long step = o.step >= 2 ? o.step : 1;
    // The text part of the field sits in the field's own identifier scope.
    ImGui::PushID("##integer");
    const ImGuiID text_id = ImGui::GetID("");
    ImGui::PopID();
    long long v = st.value;
    const bool changed = ImGui::InputScalar("##integer", ImGuiDataType_S64, &v, &step, &step, "%lld");
    const bool typing = ImGui::GetActiveID() == text_id;
    st.value = v;
    const bool commit = ImGui::IsItemDeactivatedAfterEdit() || (changed && !typing);
    if (!commit) return false;
    st.value = mod_integer_snap(st.value, o.min, o.max, o.step);
    std::snprintf(out, out_size, "%lld", st.value);
    st.synced = out;
    return true;
}

bool draw_mod_text_option(const VeskarLauncherCModOption& o, char* out, size_t out_size) {
    ImGui::TextUnformatted(o.label);
    control_at_column();
    const ImGuiID id = ImGui::GetID("##text");
    if (s_owner != id) copy_text(s_edit, sizeof s_edit, o.value);
    ImGui::InputText("##text", s_edit, sizeof s_edit);
    if (ImGui::IsItemActivated()) s_owner = id;
    bool wrote = false;
    if (ImGui::IsItemDeactivatedAfterEdit()) {
        copy_text(out, out_size, s_edit);
        wrote = true;
    }
    if (ImGui::IsItemDeactivated() && s_owner == id) s_owner = 0;
    return wrote;
}

void draw_mod_feature_option(LauncherModel* m, const VeskarLauncherCModFeature& f,
                             const VeskarLauncherCModOption& o) {
    const VeskarLauncherCModProvider* p = m->mod_provider;
    if (!p || !p->feature_set_option) return;
    const FeatureCtx ctx{p, &f};
    char value[kValueSize];
    if (!draw_option_row(o, o.disabled != 0, value, feature_choice, &ctx)) return;
    if (!p->feature_set_option(p->user, f.package_id, f.id, o.id, value)) mod_note_error(m);
}

void draw_mod_package_option(LauncherModel* m, const VeskarLauncherCModPackage& pkg,
                             const VeskarLauncherCModOption& o) {
    const VeskarLauncherCModProvider* p = m->mod_provider;
    if (!p) return;
    const PackageCtx ctx{p, &pkg};
    char value[kValueSize];
    if (!draw_option_row(o, false, value, package_choice, &ctx)) return;
    if (!p->set_option || !p->set_option(p->user, pkg.id, o.id, value)) mod_note_error(m);
}

}  // namespace lui
