#pragma once
// The process's peak resident memory (VmHWM), and a fresh start of it.
#include <fstream>
#include <string>

namespace orvane::bench {

inline long vm_hwm_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// Starts a new peak-memory window (VmHWM falls back to the current RSS).
inline void reset_hwm() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace orvane::bench
