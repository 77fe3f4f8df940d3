#pragma once
// Pins: light lists made from chosen sounds in one step and later closed,
// outside the collection tree (no folder, colour or rule; ordered among
// themselves). Only the window offers them and no other view follows them,
// so nothing is journalled or told.
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"
#include "database/db.h"
#include "domain_mutation/restore_primitives.h"

namespace orvane::domain::mutation {

// A new pin after every other pin (archived ones too), named as given, with
// `keys` as members in the order given, 1024 apart (a repeat keeps its first
// place and uses up its own), all in one transaction: on an error neither
// the pin nor any member is left. Answers the pin's id; an id past 32 bits
// is refused (its members could not be written). A scratch key (library 0)
// refuses the whole pin.
[[nodiscard]] Result<std::uint32_t, DbError> create_pin(infra::database::Db& db, const std::string& name,
                                                       const std::vector<ItemKey>& keys);

// Deletes the pin and its members; an id that names no pin deletes nothing
// and is no error. Answers whether a pin was closed.
[[nodiscard]] Result<bool, DbError> close_pin(infra::database::Db& db, std::uint32_t pin_id);

}  // namespace orvane::domain::mutation
