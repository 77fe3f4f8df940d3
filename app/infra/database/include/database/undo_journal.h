#pragma once
// Reading back the recorded operations of the undo journal (undo.db): the one
// read of the rows, which the journal store decodes into records.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "database/db.h"
#include "database/errors.h"

namespace orvane::infra::database {

struct JournalOpRow {
  std::uint32_t seq = 0;
  std::string payload;
  std::optional<std::string> undo_payload;
  std::optional<std::string> redo_payload;
};

// Every journal_ops row in seq order; the first row that cannot be read fails
// the whole read (a seq outside 32 bits is an out-of-range failure). Errors: Sqlite.
[[nodiscard]] Result<std::vector<JournalOpRow>, DbError> load_journal_ops(Db& db);

}  // namespace orvane::infra::database
