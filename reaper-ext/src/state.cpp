/*
 * Holds the extension's one process-wide state object and the first-writer-wins publishing of its
 * write-once texts. clear_for_load resets that object field by field, not as one atomic step.
 */
#include "state.h"

#include "kept_for_process.h"


namespace orvane::reaper {

bool WriteOnceText::set(std::string value) {
  // The string is complete before the exchange publishes it. A losing writer's string was never
  // visible to readers, so it can be deleted at once.
  auto* fresh = new std::string(std::move(value));
  const std::string* expected = nullptr;
  if (value_.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel)) {
    keep_for_process(fresh);
    return true;
  }
  delete fresh;
  return false;
}

void ExtensionState::clear_for_load() {
  shutting_down.store(false);
  missing_api_name.clear();
  reaper_version.clear();
  listening_pipe_name.clear();
  test_ops_enabled.store(false);
  api_missing_note.clear();
  reaper_resource_dir.clear();
  log_file_path.clear();
  pipe_status_note.clear();
  hello_cli_path.clear();
  last_request_time.store(0);
}

ExtensionState& extension_state() {
  static auto* state = new ExtensionState();
  return *state;
}

std::string too_old_text(const std::string& missing) {
  return "this REAPER is too old for the Orvane extension (missing " + missing + "); update REAPER";
}

}  // namespace orvane::reaper
