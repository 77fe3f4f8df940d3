// Folder lookup in the scope index: the exact path first, then the same folder
// written in another letter case or normalisation form.
#include "scan/scope_folders.h"

#include "search_index/live_reads.h"

namespace orvane::infra::scan {

Result<std::optional<std::string>, std::string> ScopeIndexFolders::find_folder(
    std::uint32_t library_id, std::string_view relative_path) {
  return search_index::stored_folder_path(index_, library_id, relative_path);
}

}  // namespace orvane::infra::scan
