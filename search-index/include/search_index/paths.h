#pragma once
// Display paths built from stored pieces: a row's full folder path.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "search_index/column_store.h"
#include "search_index/scope_index.h"
#include "search_index/sorted_lists.h"

namespace orvane::search_index {

// Library path + "/" + the row's folder path; either part alone when the other is
// missing; empty when neither is known. Backslashes are name characters on
// Linux and are kept.
std::string row_folder_path(std::uint32_t row, const ColumnStore& store, const ScopeIndex& scope,
                            const LibraryPaths& library_paths);

}  // namespace orvane::search_index
