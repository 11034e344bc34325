// Registries of trusted plugins, built-in resolvers and function-entry
// plugins. A refused registration never creates an entry and never replaces
// an earlier callback.
#include "mods/mod_registry.h"

#include <map>

#include "mods/mod_packages_rules_cpp.h"
#include "runtime/core/mod_hooks.h"

namespace QuorvaneV4 {

namespace {

// Holds three function-local static containers behind accessors: one entry per plugin id with an
// activation and a vblank slot, a map of resolvers, and a list of function-entry plugins. Both
// plugin kinds go through register_slot and invoke_slot, which pick the slot by pointer to member.
// The extern "C" functions wrap this for C callers and give 1 or 0. A lookup sees just what was
// registered before it.
struct RegisteredPlugin {
    PsxModPluginCallback activation = nullptr;
    PsxModPluginCallback vblank = nullptr;
};

std::map<std::string, RegisteredPlugin>& registered_plugins() {
    static std::map<std::string, RegisteredPlugin> plugins;
    return plugins;
}

std::map<std::string, ModBuiltinResolver>& builtin_resolvers() {
    static std::map<std::string, ModBuiltinResolver> resolvers;
    return resolvers;
}

std::vector<FunctionEntryPlugin>& entry_plugins() {
    static std::vector<FunctionEntryPlugin> plugins;
    return plugins;
}

// Fills one callback slot of the entry for id; the slot must be free.
bool register_slot(const std::string& id, PsxModPluginCallback callback, PsxModPluginCallback RegisteredPlugin::*slot) {
    // Tested before operator[] below, which would otherwise leave an empty entry behind for a
    // refused id.
    if (!modpkg::valid_identifier(id) || !callback) return false;
    // One id may fill both slots: activation and then vblank under the same id both succeed, while
    // a second activation is refused.
    RegisteredPlugin& entry = registered_plugins()[id];
    if (entry.*slot) return false;
    entry.*slot = callback;
    return true;
}

void invoke_slot(const std::string& id, PsxModPluginCallback RegisteredPlugin::*slot) {
    const auto& plugins = registered_plugins();
    const auto it = plugins.find(id);
    // An unknown id or an empty slot does nothing, so a caller may invoke a plugin that has only
    // the other callback.
    if (it != plugins.end() && it->second.*slot) (it->second.*slot)();
}

}  // namespace

bool mod_register_builtin_resolver(const std::string& id, ModBuiltinResolver resolver) {
    if (!modpkg::valid_identifier(id) || !resolver) return false;
    return builtin_resolvers().emplace(id, std::move(resolver)).second;
}

void mod_clear_builtin_resolvers_for_tests() { builtin_resolvers().clear(); }

const ModBuiltinResolver* mod_find_builtin_resolver(const std::string& id) {
    const auto& resolvers = builtin_resolvers();
    const auto it = resolvers.find(id);
    // Points into the map. Later insertions do not move map nodes, so the pointer holds until the
    // registry is cleared.
    return it == resolvers.end() ? nullptr : &it->second;
}

bool mod_register_activation_plugin(const std::string& id, PsxModPluginCallback callback) {
    return register_slot(id, callback, &RegisteredPlugin::activation);
}

bool mod_register_vblank_plugin(const std::string& id, PsxModPluginCallback callback) {
    return register_slot(id, callback, &RegisteredPlugin::vblank);
}

bool mod_plugin_registered(const std::string& id) {
    const auto& plugins = registered_plugins();
    const auto it = plugins.find(id);
    return it != plugins.end() && (it->second.activation || it->second.vblank);
}

void mod_invoke_activation_plugin(const std::string& id) { invoke_slot(id, &RegisteredPlugin::activation); }

void mod_invoke_vblank_plugin(const std::string& id) { invoke_slot(id, &RegisteredPlugin::vblank); }

void mod_clear_plugins_for_tests() { registered_plugins().clear(); }

const std::vector<FunctionEntryPlugin>& function_entry_plugins() { return entry_plugins(); }

}  // namespace QuorvaneV4

using namespace QuorvaneV4;

extern "C" int psx_mod_register_activation_plugin(const char* id, PsxModPluginCallback callback) {
    // The null test must come first: building a std::string from a null pointer is undefined.
    return id && mod_register_activation_plugin(id, callback) ? 1 : 0;
}

extern "C" int psx_mod_register_vblank_plugin(const char* id, PsxModPluginCallback callback) {
    return id && mod_register_vblank_plugin(id, callback) ? 1 : 0;
}

extern "C" int psx_mod_register_function_entry_plugin(const char* name, u32 address,
                                                      PsxModFunctionEntryCallback callback) {
    if (!name || !*name || address == 0 || !callback) return 0;
    std::vector<FunctionEntryPlugin>& plugins = entry_plugins();
    // Only the same name at the same address is a duplicate; one name may be bound to several
    // addresses, and one address to several names.
    for (const FunctionEntryPlugin& p : plugins)
        if (p.name == name && p.address == address) return 0;
    plugins.push_back({name, address, callback});
    // Raised after the push, so the entry is already listed when the flag is set; a refused call
    // leaves the flag alone.
    g_psx_mod_armed = 1;  // the interpreter's entry hook now has work
    return 1;
}
