#pragma once
// The per-file scratch add: check, probe, range, duplicate detection by
// source key, register or update with the copy, and the fenced source
// deletion. Holds the store's mutation lock for the whole run.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/result.h"
#include "domain_export/export_guard.h"
#include "domain_scratch/add_types.h"
#include "domain_scratch/scratch_store.h"

namespace orvane::domain::scratch {

inline constexpr std::uint32_t kMaxScratchItems = 5000;
inline constexpr std::uint64_t kMaxExcerptMs = 600000;

struct AddContext {
  std::set<std::size_t> in_library;      // request indexes a library already holds
  std::vector<std::string> library_roots;  // non-empty current roots
  std::optional<export_files::ExportGuard> guard;  // none: no source is deleted
  std::vector<std::filesystem::path> os_temps;     // the user's own temporary folders
};

// Errors: the DbError of the first reads (count, source keys, next order).
// Single files never fail the call; they are counted. Blocks.
[[nodiscard]] Result<ScratchAddCounts, DbError> add_scratch_items(ScratchStore& store,
                                                                  const std::vector<ScratchAddRequest>& requests,
                                                                  const AddContext& context);

// The range actually cut from a file of `duration_ms`, or none (whole file).
// `fallback` is set when the range asked for could not be used; `too_long` when
// an open end was cut at ten minutes.
struct RangeDecision {
  std::optional<ClampedRange> cut;
  bool fallback = false;
  bool too_long = false;
};
RangeDecision decide_range(const ExcerptRange& asked, std::optional<std::uint64_t> duration_ms);

}  // namespace orvane::domain::scratch
