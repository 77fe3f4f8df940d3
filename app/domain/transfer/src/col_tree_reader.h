#pragma once
// collections.json read straight into the tree, record by record, from
// whatever pulls its bytes: what the file holds beyond the tree's fields is
// passed over and kept nowhere, and the tree limits are refused as records
// open. See collection_file.h for the bounds.
#include <functional>
#include <optional>
#include <string>

#include "base/result.h"
#include "domain_transfer/collection_file.h"
#include "domain_transfer/library_io_error.h"

namespace orvane::domain::transfer {

// What stopped a read: the file's own error (parse text, to be wrapped by the
// caller), or a limit or a read failure, told as they are.
struct TreeReadError {
  std::string parse;
  std::optional<LibraryIoError> as_is;
};

// Up to `size` bytes of the document into `data`; 0 at its end.
using TreePull = std::function<Result<std::size_t, LibraryIoError>(char* data, std::size_t size)>;

// With `visit` (collection_file.h), the tree comes back with no members in its collections.
[[nodiscard]] Result<ColTree, TreeReadError> read_col_tree(const TreePull& pull, const ColTreeLimits& limits,
                                                           const ColTreeVisit* visit = nullptr);

}  // namespace orvane::domain::transfer
