#include "domain_transfer/collection_import.h"

#include <set>

#include "base/clock.h"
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

}  // namespace

Result<CollectionImportCounts, LibraryIoError> run_collection_import(
    const CollectionImportEnv& env, const CollectionImportRequest& request) {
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

Result<ColMatchResult, LibraryIoError> run_collection_match(infra::database::Db& db,
                                                            const std::filesystem::path& ovcol,
                                                            MatchPrecision precision,
                                                            const std::function<bool()>& cancel) {
  auto tree = read_ovcol_file(ovcol);
  ORVANE_TRY(tree);
  if (cancelled(cancel)) return unexpected(LibraryIoError::cancelled());
  auto index = build_match_index(db, collect_match_keys(*tree));
  if (!index) return unexpected(LibraryIoError(index.error()));
  if (cancelled(cancel)) return unexpected(LibraryIoError::cancelled());
  ColMatchResult result;
  result.preview = build_match_preview(*tree, *index, precision);
  result.importable = any_importable(result.preview);
  return result;
}

}  // namespace orvane::domain::transfer
