#pragma once
// The extension's per-user folder for its socket and log: created 0700,
// refused when it is a link, owned by another user or open to others, so no
// other account can plant a file or a link where the extension writes.
#include <string>

namespace orvane::reaper {

struct DirResult {
  std::string path;   // set on success
  std::string error;  // set on failure
};

// $XDG_RUNTIME_DIR/orvane when that is set and absolute, else /tmp/orvane-<uid>.
std::string private_runtime_path();
// The same folder, made and checked.
DirResult private_runtime_dir();
// A folder inside `parent` (which must already be private), made 0700 and
// checked the same way.
DirResult private_subdir(const std::string& parent, const std::string& name);

// "<text> (os error <n>)" for an errno value.
std::string os_error_text(int err);

}  // namespace orvane::reaper
