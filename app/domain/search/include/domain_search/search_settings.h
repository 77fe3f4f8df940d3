#pragma once
// Settings of the app window mirrored for the MCP tools and the command line:
// the search-field switches, the home scope, and the search the window shows
// (as smart-query text). Memory only; each behind its own lock.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/poisonable_mutex.h"
#include "base/result.h"
#include "domain_search/search_request.h"

namespace orvane::domain::search {

class McpSearchFieldsState {
 public:
  void set(const SearchFieldsDto& fields);
  SearchFieldsDto get();

 private:
  PoisonableMutex<SearchFieldsDto> fields_;
};

struct HomeScope {
  std::optional<std::uint32_t> folder_id;
  std::optional<std::uint32_t> library_id;
  std::optional<std::string> dir_path;
  bool operator==(const HomeScope&) const = default;
};

class McpHomeScopeState {
 public:
  // The directory is kept only with a library id and when not empty.
  void set(std::optional<std::uint32_t> folder_id, std::optional<std::uint32_t> library_id,
           std::optional<std::string> dir_path);
  HomeScope snapshot();

 private:
  PoisonableMutex<HomeScope> scope_;
};

class SearchSnapshotState {
 public:
  // Stores the text (or clears it with nothing). A poisoned lock keeps the old text.
  void store(std::optional<std::string> json);
  std::optional<std::string> get();

 private:
  PoisonableMutex<std::optional<std::string>> text_;
};

// report_search_snapshot: null/absent clears; otherwise the text must parse as a
// smart query and validate at `now_ms`, else the state is cleared and the
// parser's or validator's message returned. The stored text is the one received.
Result<void, std::string> report_search_snapshot(SearchSnapshotState& state,
                                                 std::optional<std::string> json,
                                                 std::int64_t now_ms);

}  // namespace orvane::domain::search
