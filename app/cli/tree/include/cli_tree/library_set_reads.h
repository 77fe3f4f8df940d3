#pragma once
// Readers of library sets (named subsets of the libraries, at most one of
// them active) shared by the command line's verbs. Nothing here writes.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"
#include "cli/cmd_error.h"
#include "database/db.h"
#include "domain_mutation/op_record.h"

namespace orvane::cli::tree {

using infra::database::Db;

struct LibrarySetRow {
  std::int32_t id = 0;
  std::string uuid;
  std::string name;
  std::vector<std::int32_t> library_ids;  // ascending
  std::int64_t sort_order = 0;
};

struct LibrarySetDuplicateName {
  std::string name;
};
struct LibrarySetEmptyName {};
struct LibrarySetNotFound {};
using LibrarySetError = std::variant<infra::database::DbError, LibrarySetDuplicateName, LibrarySetEmptyName, LibrarySetNotFound>;

std::string library_set_error_text(const LibrarySetError& error);
// "internal error: {}".
CmdError library_set_error_to_cmd(LibrarySetError error);

// Every set with its members, by sort order, then id.
Result<std::vector<LibrarySetRow>, LibrarySetError> load_library_sets(Db& db);
// The active set's uuid; none when no set is active.
Result<std::optional<std::string>, LibrarySetError> read_active_library_set(Db& db);
// The set as the undo journal keeps it (members as library uuids, ascending);
// none when no set has this uuid.
Result<std::optional<domain::mutation::LibrarySetSnap>, std::string> library_set_by_uuid(Db& db, const std::string& uuid);

}  // namespace orvane::cli::tree
