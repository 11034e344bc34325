// The two halves of plan resolution and what they share. Internal to the
// mods module.
#ifndef PSX_MODS_MOD_RESOLVE_CPP_H
#define PSX_MODS_MOD_RESOLVE_CPP_H

#include <map>
#include <string>
#include <vector>

#include "mods/mod_plan.h"

namespace QuorvaneV4::modplan {

// The packages taking part, by id, each at its chosen version.
using Participants = std::map<std::string, const ModPackage*>;

const ModSelection& empty_selection();
const ModSelection& stored_or_empty(const std::map<std::string, ModSelection>& selections, const std::string& id);

// Eligibility: the chosen version of every installed package that has an
// enabled feature and a target matching the image.
Participants choose_participants(const ModPackageManager& store, const std::string& game_id,
                                 const std::string& exe_sha256, const std::string& disc_sha256,
                                 std::vector<std::string>& errors);
// Dependencies, conflicts, constraints, stored values and resolvers of every
// participant, then plan.packages in dependency order.
void check_and_order(const ModPackageManager& store, const Participants& participants, ModResolution& plan);
// Writes, overlays, derived discs, plugins and resources of plan.packages,
// checked against each other.
void build_entries(const ModPackageManager& store, const Participants& participants, ModResolution& plan);

// The bytes of an option value plus an addend in an encoding; false when the
// value is not a canonical integer or the sum does not fit. The typed MIPS
// pair gives the upper half first, then the lower half.
bool encode_value(const std::string& value, int64_t addend, ModValueEncoding encoding, std::vector<uint8_t>& out);

}  // namespace QuorvaneV4::modplan

#endif
