#pragma once
// A folder named by an environment variable ($XDG_RUNTIME_DIR, $XDG_DATA_HOME,
// $XDG_CONFIG_HOME, $LOCALAPPDATA), one rule for every part that reads one:
// only a full path counts. XDG's base directories call a relative one invalid,
// to be ignored; taken, it would be read against each process's own working
// folder, so the program, its command line and the REAPER extension would each
// look somewhere else. Header only: the extension links nothing of the program.
#include <cstdlib>

namespace orvane {

inline bool names_a_folder(const char* value) { return value != nullptr && value[0] == '/'; }

// The variable's value when it is a full path, else nullptr (unset, empty or relative).
inline const char* folder_variable(const char* name) {
  const char* value = std::getenv(name);
  return names_a_folder(value) ? value : nullptr;
}

}  // namespace orvane
