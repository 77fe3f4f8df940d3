#pragma once
// The scratch analysis thread ("scratch-analysis"), started right after the
// library analysis worker; it registers ScratchAnalysisSignal first.
#include "shell/app_handle.h"
#include "startup/services.h"

namespace orvane::assembly {

startup::WorkerStart scratch_analysis_worker();

}  // namespace orvane::assembly
