#pragma once
// Orvane's private runtime folder, one rule for every part that uses it: the
// REAPER extension's pipe, logs and renders, the program's DAW client that
// finds the pipe, and the scratch area that deletes a render it was handed
// (it trusts this folder as it trusts $TMPDIR and $XDG_RUNTIME_DIR, once it is
// this user's alone). $XDG_RUNTIME_DIR/orvane when that is an absolute path,
// else /tmp/orvane-<uid>. Header only: the extension links nothing of the
// program.
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace orvane {

inline std::string private_runtime_folder(const char* xdg_runtime_dir, unsigned uid) {
  if (xdg_runtime_dir != nullptr && xdg_runtime_dir[0] == '/') return std::string(xdg_runtime_dir) + "/orvane";
  return "/tmp/orvane-" + std::to_string(uid);
}

inline std::string private_runtime_folder() {
  return private_runtime_folder(std::getenv("XDG_RUNTIME_DIR"), static_cast<unsigned>(::geteuid()));
}

}  // namespace orvane
