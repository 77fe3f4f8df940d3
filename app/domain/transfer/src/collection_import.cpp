#include "domain_transfer/collection_import.h"

#include <set>
#include <unordered_map>

#include "base/clock.h"
#include "base/heap_release.h"
#include "database/db.h"
#include "database/write_gate.h"

namespace orvane::domain::transfer {
namespace {

bool cancelled(const std::function<bool()>& cancel) { return cancel && cancel(); }

bool any_importable(const MatchPreview& preview) {
  for (const auto& node : preview.nodes) {
    if (has_importable(node)) return true;
  }
  return false;
}

Result<CollectionImportCounts, LibraryIoError> import_collection_file(const CollectionImportEnv& env,
                                                                      const CollectionImportRequest& request) {
  std::optional<SharedGateGuard> hold;
  if (env.gate) hold.emplace(env.gate->fair_gate());
  auto read =
      read_ovcol_file(request.ovcol);  // the limits hold for the whole file, whatever is selected
  ORVANE_TRY(read);
  ColTree tree = std::move(*read);
  if (cancelled(env.cancel)) return unexpected(LibraryIoError::cancelled());
  if (request.selected_uuids) {
    std::set<std::string> selected(request.selected_uuids->begin(), request.selected_uuids->end());
    tree = select_col_tree(tree, selected);
  }
  if (tree.folders.empty() && tree.collections.empty()) return CollectionImportCounts{};

  auto index = build_match_index(*env.db, collect_match_keys(tree));
  if (!index) return unexpected(LibraryIoError(index.error()));
  if (cancelled(env.cancel)) return unexpected(LibraryIoError::cancelled());
  if (!any_importable(build_match_preview(tree, *index, request.options.precision))) {
    return unexpected(LibraryIoError::message(std::string(kNothingImportableText)));
  }
  if (cancelled(env.cancel)) return unexpected(LibraryIoError::cancelled());

  const std::int64_t now = env.now_secs ? env.now_secs() : now_unix_secs();
  auto counts = import_collection_tree(*env.db, request.options, *index, now, tree);
  if (!counts) return unexpected(LibraryIoError(counts.error()));
  return std::move(*counts);
}

}  // namespace

Result<CollectionImportCounts, LibraryIoError> run_collection_import(
    const CollectionImportEnv& env, const CollectionImportRequest& request) {
  auto counts = import_collection_file(env, request);
  // The tree and the match index of a file at the limits are gone by now, but
  // their pages stay with the allocator: given back, however the import ended.
  release_free_heap();
  return counts;
}

namespace {

Result<ColMatchResult, LibraryIoError> match_collection_file(infra::database::Db& db,
                                                             const std::filesystem::path& ovcol,
                                                             MatchPrecision precision,
                                                             const std::function<bool()>& cancel) {
  // Two readings that let the members go by, so that the preview costs what
  // it shows: the first learns the names the members use, the second counts
  // each collection's matches.
  MatchKeyHashes keys;
  ColTreeVisit learn{[&keys](ColItem&& member) { keys.add(member.file_name); }, {}};
  auto shape = read_ovcol_file(ovcol, learn);
  ORVANE_TRY(shape);
  if (cancelled(cancel)) return unexpected(LibraryIoError::cancelled());
  keys.seal();
  auto index = build_match_index(db, keys);
  if (!index) return unexpected(LibraryIoError(index.error()));
  keys = MatchKeyHashes{};
  if (cancelled(cancel)) return unexpected(LibraryIoError::cancelled());

  MemberTally tally(*index, precision);
  std::unordered_map<std::string, MemberCounts> counts;
  bool uuid_repeated = false;
  ColTreeVisit count{[&tally](ColItem&& member) { tally.add(member); },
                     [&](const ColCollection& c) { uuid_repeated |= !counts.emplace(c.uuid, tally.finish()).second; }};
  auto counted = read_ovcol_file(ovcol, count);
  ORVANE_TRY(counted);
  if (cancelled(cancel)) return unexpected(LibraryIoError::cancelled());
  ColMatchResult result;
  if (uuid_repeated) {
    // Collections that share a uuid cannot be told apart by it: counted from the members kept.
    auto tree = read_ovcol_file(ovcol);
    ORVANE_TRY(tree);
    result.preview = build_match_preview(*tree, *index, precision);
  } else {
    result.preview = build_match_preview(*counted, [&counts](const ColCollection& c) { return counts.at(c.uuid); });
  }
  result.importable = any_importable(result.preview);
  return result;
}

}  // namespace

Result<ColMatchResult, LibraryIoError> run_collection_match(infra::database::Db& db,
                                                            const std::filesystem::path& ovcol,
                                                            MatchPrecision precision,
                                                            const std::function<bool()>& cancel) {
  auto result = match_collection_file(db, ovcol, precision, cancel);
  // The window stays open long after: what the readings took goes back now.
  release_free_heap();
  return result;
}

}  // namespace orvane::domain::transfer
