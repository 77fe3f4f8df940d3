/*
 * Keeps search settings behind locks, handing out copies, and checks a reported search snapshot
 * before keeping it. A report is parsed as a smart query and its conditions are validated; when
 * both pass, the text goes into the shared snapshot state, where get() reads it.
 */
#include "domain_search/search_settings.h"

#include "domain_search/smart_query.h"

namespace orvane::domain::search {

// A poisoned lock is not an error for these states: the value is plain data.
void McpSearchFieldsState::set(const SearchFieldsDto& fields) {
  *fields_.lock_ignoring_poison() = fields;
}

SearchFieldsDto McpSearchFieldsState::get() { return *fields_.lock_ignoring_poison(); }

void McpHomeScopeState::set(std::optional<std::uint32_t> folder_id,
                            std::optional<std::uint32_t> library_id,
                            std::optional<std::string> dir_path) {
  // A directory path needs a library to lie in, so it is dropped without one, and an empty path
  // counts as none.
  if (!library_id || (dir_path && dir_path->empty())) dir_path.reset();
  *scope_.lock_ignoring_poison() = HomeScope{folder_id, library_id, std::move(dir_path)};
}

HomeScope McpHomeScopeState::snapshot() { return *scope_.lock_ignoring_poison(); }

void SearchSnapshotState::store(std::optional<std::string> json) {
  auto guard = text_.lock();
  if (!guard) return;
  **guard = std::move(json);
}

std::optional<std::string> SearchSnapshotState::get() { return *text_.lock_ignoring_poison(); }

Result<void, std::string> report_search_snapshot(SearchSnapshotState& state,
                                                 std::optional<std::string> json,
                                                 std::int64_t now_ms) {
  if (!json) {
    // Both an absent report and a refused one replace the previous snapshot with nullopt.
    state.store(std::nullopt);
    return {};
  }
  auto query = parse_smart_query(*json);
  if (!query) {
    state.store(std::nullopt);
    return unexpected(std::move(query).error());
  }
  auto valid = validate_smart_query(*query, now_ms);
  if (!valid) {
    state.store(std::nullopt);
    return unexpected(std::move(valid).error());
  }
  // The text is kept as it was reported; the parsed query served for the check alone.
  state.store(std::move(json));
  return {};
}

}  // namespace orvane::domain::search
