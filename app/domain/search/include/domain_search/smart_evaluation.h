#pragma once
// Evaluating a smart collection's stored rule on the search index, with the
// organising folders of its scope widened into libraries.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"
#include "domain_search/catalogue_port.h"
#include "domain_search/index_port.h"
#include "domain_search/smart_query.h"

namespace orvane::domain::search {

struct SmartQueryRun {
  RowSet hits;
  std::vector<std::uint32_t> library_ids;  // libraryId, then libraryIds as expanded
  std::vector<std::uint32_t> folder_ids;   // scopeFolderIds
  std::vector<std::uint32_t> tag_ids;
  std::vector<std::uint32_t> dir_ids;      // scopeDirId, then scopeDirIds
  bool dir_refs_missing = false;           // a named folder (scopeDirRefs) is gone
};

// The rule could not be read or was refused by validation.
struct SmartQueryBroken {};

using SmartQueryOutcome = std::variant<SmartQueryRun, SmartQueryBroken, std::string>;

std::vector<std::uint32_t> join_single_and_list_ids(const std::optional<std::uint32_t>& single,
                                                    const std::optional<std::vector<std::uint32_t>>& list);
std::vector<std::uint32_t> list_ids_or_empty(const std::optional<std::vector<std::uint32_t>>& list);

// Widens libraryIds by the libraries under each scopeFolderIds folder (no
// duplicates added). Lenient: a failing folder is logged and adds nothing.
// Strict: "organizing folder scope lookup failed: " + the error, query unchanged.
Result<void, std::string> expand_organizing_folder_scopes(SmartQuery& query, CataloguePort& catalogue,
                                                          bool strict);

// Replaces the numbered folder scope by the named one (scopeDirRefs), when the
// rule has one: a folder that no longer exists drops out, and the answer is
// false. Errors: display texts.
Result<bool, std::string> resolve_scope_dir_refs(SmartQuery& query, SearchIndexPort& index,
                                                 CataloguePort& catalogue);

// The rule text with scopeDirRefs added for its scopeDirId(s), so that a rebuild
// of the index, which renumbers folders, cannot move it to other folders.
// Writers of stored rules call it before storing. Other keys are kept.
Result<std::string, std::string> pin_scope_dirs(std::string_view text, SearchIndexPort& index,
                                                CataloguePort& catalogue);

// Parses, validates at `now_ms`, expands the scope and runs the rule on the
// index with no exclusions of libraries being deleted. Blocking.
SmartQueryOutcome run_smart_query(SearchIndexPort& index, CataloguePort& catalogue,
                                  std::string_view text, bool strict, std::int64_t now_ms);

}  // namespace orvane::domain::search
