#pragma once
// A trigram index over the folders' relative paths; values are directory ids.
#include <cstdint>
#include <string>
#include <unordered_map>

#include "search_index/row_set.h"
#include "search_index/scope_index.h"
#include "search_index/trigram_index.h"

namespace orvane::search_index {

struct FolderNameIndex {
  std::unordered_map<std::uint32_t, std::string> paths;  // as stored, not normalized
  std::unordered_map<Trigram, RowSet> trigrams;
};

FolderNameIndex build_folder_name_index(const ScopeIndex& scope);

}  // namespace orvane::search_index
