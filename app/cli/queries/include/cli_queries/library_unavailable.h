#pragma once
// Why a library's sounds cannot be read now, in the command line's English:
// each kind of damage worded from what is wrong with the one file that holds
// it, a full disk named as such.
#include <string>

#include "database/errors.h"

namespace orvane::cli::queries {

// "its catalogue is damaged: <meta.db>: <what is wrong>", "its catalogue
// cannot be opened: the disk of the data folder is full (…)", "its catalogue
// cannot be opened (…)".
std::string library_unavailable_reason(const infra::database::DbError& error);

}  // namespace orvane::cli::queries
