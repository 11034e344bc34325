// The process-wide registries of code compiled into the program that mod
// packages may name: trusted plugins (activation and vblank callbacks),
// built-in resolvers, and function-entry plugins bound to guest addresses.
// Each registry is created on first use, so registration from the static
// constructors of other files is safe in any order. Main thread only.
#ifndef PSX_MODS_MOD_REGISTRY_H
#define PSX_MODS_MOD_REGISTRY_H

#ifdef __cplusplus

#include <cstdint>
#include <string>
#include <vector>

#include "mods/mod_plan.h"
#include "mods/mod_plugin_api.h"

namespace QuorvaneV4 {

struct FunctionEntryPlugin {
    std::string name;
    uint32_t address = 0;  // compared exactly, not masked
    PsxModFunctionEntryCallback callback = nullptr;
};

bool mod_register_builtin_resolver(const std::string& id, ModBuiltinResolver resolver);
void mod_clear_builtin_resolvers_for_tests();
// The resolver registered under id, or null.
const ModBuiltinResolver* mod_find_builtin_resolver(const std::string& id);

bool mod_register_activation_plugin(const std::string& id, PsxModPluginCallback callback);
bool mod_register_vblank_plugin(const std::string& id, PsxModPluginCallback callback);
// True when id has at least one callback.
bool mod_plugin_registered(const std::string& id);
void mod_invoke_activation_plugin(const std::string& id);
void mod_invoke_vblank_plugin(const std::string& id);
void mod_clear_plugins_for_tests();

// The function-entry plugins in registration order.
const std::vector<FunctionEntryPlugin>& function_entry_plugins();

}  // namespace QuorvaneV4

#endif  // __cplusplus

#endif
