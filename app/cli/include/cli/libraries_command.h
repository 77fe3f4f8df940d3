#pragma once
// `get libraries`: the libraries and the folders that group them, flat or as a tree.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/reply.h"
#include "database/errors.h"
#include "shell/app_handle.h"

namespace orvane::cli {

struct LibraryTreeEntry {
  std::string name;
  std::optional<std::uint32_t> parent;
  SortedJson object;
  std::uint32_t id = 0;
  std::uint32_t position = 0;
};

// Position first, then the names in natural order of their lower-cased NFC form.
bool library_tree_less(const LibraryTreeEntry& a, const LibraryTreeEntry& b);

// Folders before libraries at each level, each list in tree order; `nested`
// puts each level in its folder's "children".
std::vector<SortedJson> lay_out_library_tree(std::vector<LibraryTreeEntry> folders, std::vector<LibraryTreeEntry> libraries,
                                             bool nested);

// Why a library is listed as unavailable: its catalogue cannot be opened now,
// with the database's reason (a full disk named as such).
std::string library_unavailable_reason(const infra::database::DbError& error);

// Each library's entry; one whose catalogue cannot be opened now carries
// "unavailable" with the reason ("files" and "connected" null).
Result<void, CmdError> get_libraries_command(const shell::AppHandle& app, bool tree, CmdReply& reply);

}  // namespace orvane::cli
