#pragma once
// What the search service reads of the catalogue databases, in its own terms.
// The adapter over the database layer implements it; tests use fakes. Every
// call blocks and takes the connection locks it needs one at a time.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "domain_search/file_row.h"
#include "domain_search/index_port.h"

namespace orvane::domain::search {

// What the catalogue holds for some libraries' rows, as a value to compare:
// equal marks mean nothing a result row shows of them has changed between.
using CatalogueMark = std::vector<std::int64_t>;

class CataloguePort {
 public:
  virtual ~CataloguePort() = default;

  // Rows of the keys in key order, each file once; a library that cannot be read
  // is skipped with a warning. Error: the database error's display text.
  virtual Result<std::vector<FileRow>, std::string> fetch_files_by_keys(
      std::span<const FileKey> keys) = 0;

  // The mark of these libraries' files and of the libraries' own rows, changed
  // by any write to them, from this process or another. Error: the display text.
  virtual Result<CatalogueMark, std::string> rows_mark(
      std::span<const std::uint32_t> library_ids) = 0;

  // Members of the active library set, ascending; nothing when no set is active.
  // Error: "library set not found" or the database error's display text.
  virtual Result<std::optional<std::vector<std::uint32_t>>, std::string>
  library_set_member_ids() = 0;

  // Libraries below an organising folder (its subtree, cycles ending the walk);
  // nothing when the folder does not exist. Error: the display text.
  virtual Result<std::optional<std::vector<std::uint32_t>>, std::string>
  organizing_folder_scope_ids(std::uint32_t folder_id) = 0;

  // A library's id by uuid and back; nothing when there is no such library.
  virtual Result<std::optional<std::uint32_t>, std::string> library_id_for_uuid(const std::string& uuid) = 0;
  virtual Result<std::optional<std::string>, std::string> library_uuid_for_id(std::uint32_t id) = 0;
};

}  // namespace orvane::domain::search
