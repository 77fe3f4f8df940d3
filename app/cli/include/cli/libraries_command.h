#pragma once
// `get libraries`: the libraries in the order of the library tree, or with
// `--tree` the whole tree with the folders that group them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/reply.h"
#include "database/errors.h"
#include "search_index/tree_listing.h"
#include "shell/app_handle.h"

namespace orvane::cli {

// Siblings of the library tree: the record's "position" first (unsigned),
// then the names in natural order of their lower-cased NFC form.
bool library_tree_less(const search_index::TreeEntry& a, const search_index::TreeEntry& b);

// The listing's items. Folder records carry "kind" "folder", library records
// "kind" "library". `tree`: the top-level records, each folder with its
// "children"; otherwise the library records alone in tree order, without
// "kind". Folders caught in a parent loop, and what they hold, come after the
// rest of the top level.
std::vector<SortedJson> library_listing(const std::vector<search_index::TreeEntry>& folders,
                                        const std::vector<search_index::TreeEntry>& libraries, bool tree);

// Why a library is listed as unavailable: its catalogue cannot be opened now,
// with the database's reason (a full disk named as such).
std::string library_unavailable_reason(const infra::database::DbError& error);

// Each library's entry; one whose catalogue cannot be opened now carries
// "unavailable" with the reason ("files" and "connected" null). The end frame
// carries "total", the number of items.
Result<void, CmdError> get_libraries_command(const shell::AppHandle& app, bool tree, CmdReply& reply);

}  // namespace orvane::cli
