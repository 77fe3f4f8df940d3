#pragma once
// The search index as the start-up sees it: the empty live state and its
// folder as shared state, composing from the saved files, rebuilding from the
// catalogue into a new generation, and saving.
#include <memory>

#include "startup/services.h"

namespace orvane::assembly {

// Needs `Db` registered before its register_state runs (the set-up routine
// registers it first); without it every build reports that the catalogue is
// not available.
std::shared_ptr<startup::IndexService> make_index_service();

}  // namespace orvane::assembly
