#include "state.h"


namespace orvane::reaper {

bool WriteOnceText::set(std::string value) {
  auto* fresh = new std::string(std::move(value));
  const std::string* expected = nullptr;
  if (value_.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel)) return true;
  delete fresh;
  return false;
}

ExtensionState& extension_state() {
  static auto* state = new ExtensionState();
  return *state;
}

std::string too_old_text(const std::string& missing) {
  return "this REAPER is too old for the Orvane extension (missing " + missing + "); update REAPER";
}

}  // namespace orvane::reaper
