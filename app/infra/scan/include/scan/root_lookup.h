#pragma once
// From a filesystem path given on the command line to the libraries that hold
// it, with the libraries' roots as the root resolver reports them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "database/errors.h"

namespace orvane::infra::database {
class Db;
}

namespace orvane::infra::scan {

struct LibraryRootMatch {
  std::string uuid;
  std::uint32_t library_id = 0;
  std::string relative_path;  // '/'-separated; empty for the root itself
  bool operator==(const LibraryRootMatch&) const = default;
};

// The path's segments below `root`, joined by '/', or none. Empty segments do
// not count; segments compare byte for byte after NFC (Linux names are
// case-sensitive and a backslash is a name character). An empty root matches
// nothing.
std::optional<std::string> match_path_below_root(std::string_view path, std::string_view root);

// Every library whose root holds `path`, in library order (nested roots give
// several). A path that is the first matching library's root itself gives the
// empty list; other matches at a root are dropped. Errors: the library list's.
// Any thread; reads the resolver's state once.
[[nodiscard]] Result<std::vector<LibraryRootMatch>, database::LibraryError>
resolve_path_to_library_root(database::Db& db, std::string_view path);

}  // namespace orvane::infra::scan
