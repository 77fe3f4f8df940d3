#pragma once
// Tag paths ("Foley/Steps", "UCS/AIR/BLOW") turned into tags: the tags that
// exist are found, the missing ones created under them in one transaction.
// UCS paths follow the built-in vocabulary and reuse whatever tags exist;
// other paths may only build on tags the assistant itself created in this run.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/result.h"
#include "database/db.h"
#include "domain_mutation/mut_error.h"
#include "domain_mutation/op_record.h"
#include "domain_mutation/undo_history.h"
#include "search_index/state.h"

namespace orvane::domain::mutation {

// `text` without Unicode white space at either end.
std::string trim_white_space(std::string_view text);
// The segments between "/", trimmed of Unicode white space; empty ones kept.
std::vector<std::string> split_tag_path(std::string_view path);
// At most 8 levels of at most 256 characters. A path with an empty segment passes
// here (creating it reports that).
[[nodiscard]] Result<void, MutError> validate_tag_path_limits(std::string_view path);
// The same limits for a tag named `name` made under tag `parent` (none: the
// top level), its depth counted from the catalogue: every road that names a
// single tag (a create under a parent, a rename) checks it here.
[[nodiscard]] Result<void, MutError> validate_new_tag_limits(infra::database::Db& db,
                                                             std::optional<std::int64_t> parent,
                                                             std::string_view name);
// The depth limit for tag `tag_id` and every tag below it moved under
// `new_parent` (none: the top level); the move of every face checks it here.
// A move into the tag's own subtree passes (the move refuses it as a cycle).
[[nodiscard]] Result<void, MutError> validate_tag_move_limits(infra::database::Db& db, std::int64_t tag_id,
                                                              std::optional<std::int64_t> new_parent);

// The tag names a UCS path stands for, written as the vocabulary writes them
// ("ucs/air/blow" and "UCS/air - blow" are both UCS, AIR, BLOW). Errors:
// Invalid, logged with the reason.
[[nodiscard]] Result<std::vector<std::string>, MutError> ucs_path_names(const std::vector<std::string>& segments);
bool is_ucs_path(const std::vector<std::string>& segments);

// A UCS tag path from a file's metadata ("UCS", category[, subcategory]) with
// the names the vocabulary knows written its way ("air", "blow" -> AIR,
// BLOW), so files tagged by different tools meet under one tag; names it does
// not know stay as they are.
std::vector<std::string> canonical_ucs_tag_path(std::vector<std::string> path);

struct CreatedTag {
  std::string name;
  std::string uuid;
  std::optional<std::uint32_t> parent_id;
  std::uint32_t id = 0;
};

struct CreatedPath {
  std::vector<CreatedTag> created;  // root-most first
  std::uint32_t leaf_id = 0;
  bool ucs = false;
};

// The uuid recorded for a tag the assistant created in this run, if any.
using OwnTagLookup = std::function<std::optional<std::string>(std::uint32_t tag_id)>;
// Receives the NodeCreate records of the tags about to be created, before any
// row is written (the journal writes them; a failure stops the creation).
using TagPredictionHook = std::function<Result<void, MutError>(const std::vector<OpRecord>&)>;

[[nodiscard]] Result<CreatedPath, MutError> create_tag_path(infra::database::Db& db, const OwnTagLookup& own_tag_uuid,
                                                            std::string_view path, const TagPredictionHook& hook);

// Adds created tags to the live tag index.
[[nodiscard]] Result<void, MutError> create_tag_in_index(search_index::SearchIndexState& index,
                                                         const std::vector<CreatedTag>& created);

struct TagCreateOutcome {
  std::uint32_t leaf_id = 0;
  std::vector<CreatedTag> created;  // the caller records these as the assistant's own unless `ucs`
  bool ucs = false;
};
// The assistant's tag creation as one undo step: the predicted NodeCreate
// records are journalled before any row is written, completed with the real
// ids and made the undo step; when the live index cannot take the new tags
// they are deleted again. A path that exists completely changes nothing.
[[nodiscard]] Result<TagCreateOutcome, MutError> create_tag_journaled(infra::database::Db& db,
                                                                      search_index::SearchIndexState& index,
                                                                      UndoHistory& history,
                                                                      const OwnTagLookup& own_tag_uuid,
                                                                      std::string_view path);

// True for the UCS root and the categories and subcategories of the
// vocabulary below it.
bool is_official_ucs_tag(const std::unordered_map<std::uint32_t, search_index::TagNode>& tags, std::uint32_t tag_id);

}  // namespace orvane::domain::mutation
