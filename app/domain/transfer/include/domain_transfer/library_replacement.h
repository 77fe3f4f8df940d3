#pragma once
// The replacement of older copies of a library by the copy an import has
// just registered: collection members, checked entries and history move to
// the new library's files, the new library joins the older copies' library
// sets and smart-collection scopes and takes the first one's place in the
// library tree, tags, ratings and folder colours are carried into the new
// catalogue, and the older copy's rows go with a replacement record. One
// transaction per older copy; one can fail while the others are replaced.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "database/errors.h"

namespace orvane::infra::database {
class Db;
}

namespace orvane::domain::transfer {

struct OlderCopy {
  std::uint32_t library_id = 0;
  std::string display_name;
  bool operator==(const OlderCopy&) const = default;
};

// Registered libraries with the bundle's content fingerprint (when it has
// one) or its original uuid, ascending by id.
[[nodiscard]] Result<std::vector<OlderCopy>, infra::database::DbError> list_older_copies(
    infra::database::Db& db, const std::optional<std::string>& fingerprint,
    const std::string& original_uuid);

struct ReplaceOutcome {
  std::vector<std::string> replace_failed;
  std::vector<std::string> replaced_uuids;
  std::vector<std::uint32_t> replaced_ids;
  std::optional<std::string> replaced_name;
  std::optional<std::string> replace_error;
  std::uint32_t carried_items = 0;
  std::uint32_t dropped_items = 0;
  std::uint32_t dropped_items_old_missing = 0;
  std::uint32_t smart_repointed = 0;
  std::uint32_t tags_carried = 0;
  std::uint32_t ratings_kept = 0;
  bool replace_check_failed = false;
};

// Never fails: what went wrong is in the outcome and the log. The caller
// holds the write gate, the import's commit lock and a scan claim on every
// older copy; it removes the folders of `replaced_uuids` afterwards.
ReplaceOutcome replace_library_on_import(
    infra::database::Db& db,
    const Result<std::vector<OlderCopy>, infra::database::DbError>& listing, std::uint32_t new_id,
    const std::string& new_uuid);

}  // namespace orvane::domain::transfer
