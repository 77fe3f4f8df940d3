#pragma once
// "library-roots.json": where each library's root was last found, relative to
// a base folder, kept from one portable run to the next.
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "base/durable_file.h"
#include "base/result.h"

namespace orvane::infra::scan {

inline constexpr const char* kRootCacheFileName = "library-roots.json";

struct RootCache {
  std::uint32_t version = 0;  // 1 when valid; 0 after a failed load
  std::map<std::string, std::string> entries;  // uuid -> relative root ('/'-separated)
  bool operator==(const RootCache&) const = default;
};

// This process's temporary file while saving into `folder`.
std::filesystem::path root_cache_temporary_path(const std::filesystem::path& folder);

// The file's exact bytes: two-space indentation, members in key order, no
// trailing newline.
std::string serialize_root_cache(const RootCache& cache);

// Never fails: a missing, unreadable, malformed or other-version file gives the
// empty cache (version 0). Removes temporary files of crashed writers that are
// at least 10 minutes old. `now` defaults to the system clock.
RootCache load_root_cache(const std::filesystem::path& folder);
RootCache load_root_cache(const std::filesystem::path& folder,
                          std::filesystem::file_time_type now);

// Replaces the file through a temporary file in the same folder; on failure the
// old file stays and the temporary file is removed (WARN when it cannot be).
// Entries whose uuid or path is not UTF-8 are left out with a WARN.
[[nodiscard]] Result<void, FileWriteError> save_root_cache(const RootCache& cache,
                                                           const std::filesystem::path& folder);

}  // namespace orvane::infra::scan
