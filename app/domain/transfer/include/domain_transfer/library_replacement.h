#pragma once
// The replacement of older copies of a library by the copy an import has
// just registered: collection members, checked entries and history move to
// the new library's files, the new library joins the older copies' library
// sets and smart-collection scopes and takes the first one's place in the
// library tree, tags, ratings and folder colours are carried into the new
// catalogue, and the older copy's rows go with a replacement record. One
// transaction per older copy; one can fail while the others are replaced.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "database/connection.h"
#include "database/errors.h"
#include "domain_transfer/carry_over.h"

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

// Tags, ratings and colours of one older copy written into the new
// catalogue before the commit section, so that the section only has to check
// that the old catalogue has not changed since (its data version).
struct PreAppliedCarry {
  std::uint32_t old_library_id = 0;
  std::size_t order = 0;
  bool with_ratings_and_colours = false;
  bool old_meta_present = false;
  std::optional<infra::database::Connection> old_db;  // held open while the carry lives
  std::int64_t old_data_version = 0;
  UserDataSnapshot snapshot;
  CarryOutcome outcome;
};

// "PRAGMA data_version" of the connection.
[[nodiscard]] Result<std::int64_t, infra::database::DbError> read_data_version(
    infra::database::Connection& c);

// The carries of the listed older copies into the new library's catalogue,
// ratings and colours from the first only. Never fails: on any failure what
// was written is taken back and the list is empty.
std::vector<PreAppliedCarry> pre_apply_carries(infra::database::Db& db, const std::string& new_uuid,
                                               const std::vector<std::uint32_t>& old_ids);

// Takes the carries back, the last applied first; failures are logged.
void undo_pre_applied_carries(const std::filesystem::path& new_meta,
                              std::vector<PreAppliedCarry> carries);

// Never fails: what went wrong is in the outcome and the log. The caller
// holds the write gate, the import's commit lock and a scan claim on every
// older copy; it removes the folders of `replaced_uuids` afterwards. Carries
// made for another listing, or for an old catalogue changed since, are taken
// back and made again inside the copy's transaction.
ReplaceOutcome replace_library_on_import(
    infra::database::Db& db,
    const Result<std::vector<OlderCopy>, infra::database::DbError>& listing, std::uint32_t new_id,
    const std::string& new_uuid, std::vector<PreAppliedCarry> carries = {});

}  // namespace orvane::domain::transfer
