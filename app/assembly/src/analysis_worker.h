#pragma once
// The background analysis worker's start (registers SimilarityWorkerSignal,
// then starts the thread "analysis-worker").
#include <cstdint>

#include "shell/state_registry.h"
#include "startup/services.h"

namespace orvane::assembly {

startup::WorkerStart analysis_worker();

// The analysis governor on the registered states (governor, playback
// activity, scan coordinator), as the worker's threads ask it before each file.
std::uint32_t registered_analysis_governor(const shell::StateRegistry& registry);

}  // namespace orvane::assembly
