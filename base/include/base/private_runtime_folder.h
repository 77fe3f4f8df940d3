#pragma once
// Orvane's private runtime folder, one rule for every part that uses it: the
// REAPER extension's pipe, logs and renders, the program's DAW client that
// finds the pipe, and the scratch area that deletes a render it was handed
// (it trusts this folder as it trusts $TMPDIR and $XDG_RUNTIME_DIR, once it is
// this user's alone). $XDG_RUNTIME_DIR/orvane when that is a full path (a
// relative one is ignored, environment_folder.h), else /tmp/orvane-<uid>.
// Header only: the extension links nothing of the program.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "base/environment_folder.h"

namespace orvane {

inline std::string private_runtime_folder(const char* xdg_runtime_dir, unsigned uid) {
  if (names_a_folder(xdg_runtime_dir)) return std::string(xdg_runtime_dir) + "/orvane";
  return "/tmp/orvane-" + std::to_string(uid);
}

inline std::string private_runtime_folder() {
  return private_runtime_folder(std::getenv("XDG_RUNTIME_DIR"), static_cast<unsigned>(::geteuid()));
}

}  // namespace orvane
