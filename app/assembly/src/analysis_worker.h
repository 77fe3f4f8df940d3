#pragma once
// The background analysis worker's start (registers SimilarityWorkerSignal,
// then starts the thread "analysis-worker").
#include "startup/services.h"

namespace orvane::assembly {

startup::WorkerStart analysis_worker();

}  // namespace orvane::assembly
