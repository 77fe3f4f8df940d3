#pragma once
// The folder lookup of the command line over the search index's scope index.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/poisonable_mutex.h"
#include "base/result.h"
#include "scan/root_lookup.h"
#include "search_index/scope_index.h"

namespace orvane::infra::scan {

// Reads the scope index under its own mutex (the part mutex of the live index).
class ScopeIndexFolders final : public LibraryFolderIndex {
 public:
  explicit ScopeIndexFolders(PoisonableMutex<search_index::ScopeIndex>& index) : index_(index) {}
  Result<std::optional<std::string>, std::string> find_folder(
      std::uint32_t library_id, std::string_view relative_path) override;

 private:
  PoisonableMutex<search_index::ScopeIndex>& index_;
};

}  // namespace orvane::infra::scan
