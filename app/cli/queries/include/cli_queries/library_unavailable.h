#pragma once
// Why a library's sounds cannot be read now, in the command line's English:
// each kind of damage worded from what is wrong with the one file that holds
// it, a full disk named as such.
#include <cstdint>
#include <string>
#include <string_view>

#include "database/errors.h"

namespace orvane::cli::queries {

// "its catalogue is damaged: <meta.db>: <what is wrong>", "its catalogue
// cannot be opened: the disk of the data folder is full (…)", "its catalogue
// cannot be opened (…)".
std::string library_unavailable_reason(const infra::database::DbError& error);

// "could not read library #<id><doing>" and, when the read met a damaged
// catalogue, ", as its catalogue is damaged: <meta.db>: <what is wrong>": a
// library found damaged while the command ran is said to be so, as one known
// before.
std::string could_not_read_library(std::uint32_t id, const infra::database::DbError& error, std::string_view doing = {});

}  // namespace orvane::cli::queries
