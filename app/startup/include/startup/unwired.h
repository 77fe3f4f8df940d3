#pragma once
// Stand-ins for subsystems not yet part of the build: a catalogue that knows
// no library and was just made, and an index that has no files and rebuilds to
// an empty index. They keep the program starting and serving; every clean-up
// that removes what the catalogue does not know stays off with them.
#include "startup/services.h"

namespace orvane::startup {

std::shared_ptr<DatabaseService> make_unwired_database();
std::shared_ptr<IndexService> make_unwired_index();

}  // namespace orvane::startup
