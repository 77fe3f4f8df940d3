#pragma once
// Records a crash in the log before the previous crash handling runs: an
// uncaught exception (std::terminate) and the fatal signals. Each handler logs
// one ERROR event, target orvane::logging, "PANIC: {}" with field `location`,
// then hands over to the handler that was installed before it.
#include <string>

namespace orvane::startup {

void install_panic_hook();

// The text recorded for the exception being handled now ("不明な panic" when it
// carries no text). For tests.
std::string current_panic_text();

}  // namespace orvane::startup
