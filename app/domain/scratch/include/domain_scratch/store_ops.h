#pragma once
// The changing operations of the scratch store. Each takes the connection lock
// only for its statements or transaction, never during file work.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "domain_scratch/add_types.h"
#include "domain_scratch/scratch_store.h"

namespace orvane::domain::scratch {

struct RegisterArgs {
  std::string file_name;
  std::string source_path_text;  // empty for a file promise
  std::string source_key;
  std::optional<std::int64_t> source_mtime, source_size;
  std::optional<std::string> source_app;
  std::int64_t sort_order = 0;
  std::int64_t size_bytes = 0;
  std::optional<ClampedRange> range;
};

// How a failed statement of the store stops an add: DiskFull when the data
// folder's disk had no room, Db for any other SQLite error.
ScratchAbortKind db_abort_kind(const DbError& error);

// Inserts the row, writes the copy and reads it back. A failed copy removes
// the row and the folder again. Result: the new id, or Existing/Failed/Aborted
// or the copy's outcome. Called under the mutation lock.
[[nodiscard]] Result<std::uint32_t, ScratchAddOutcome> register_scratch_item(ScratchStore& store,
                                                                             const std::filesystem::path& source,
                                                                             const RegisterArgs& args);
// Re-reads the copy: size, time, format and loop columns (NULL when the copy
// is not readable audio).
[[nodiscard]] Result<void, DbError> refresh_scratch_item(ScratchStore& store, std::uint32_t id,
                                                         const std::string& file_name);
// Deletes rows (unknown and repeated ids are harmless), then their folders.
[[nodiscard]] Result<std::uint32_t, DbError> delete_scratch_items(ScratchStore& store,
                                                                  const std::vector<std::uint32_t>& ids);
// Dense order: the given ids first in the given order, then the rest as before.
[[nodiscard]] Result<void, DbError> reorder_scratch_items(ScratchStore& store, const std::vector<std::uint32_t>& ids);
// Removes every item and its folder. The ids that were removed.
[[nodiscard]] Result<std::vector<std::uint32_t>, DbError> clear_scratch_items(ScratchStore& store);

}  // namespace orvane::domain::scratch
