#pragma once
// Typed tree references (collection:, colfolder:, libfolder:, library:,
// library-set:, tag:, scratch:) resolved against the core database: an item
// by "#<id>" or by its name with the command-line queries' name resolution
// (exact, then composed, then case-folded; enclosing folders may be named,
// "Ep01/Kick"), a tag by "#<id>" or by its path.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "cli/cmd_error.h"
#include "cli_tree/tree_rules.h"
#include "database/db.h"

namespace orvane::cli::tree {

using infra::database::Db;

enum class RefKind { Collection, ColFolder, LibFolder, Library, LibrarySet, Tag, Scratch };
std::string_view kind_word(RefKind kind);
// The table's kind text of a node kind ("collection_folder", "tag", ...).
std::string_view node_kind_of(RefKind kind);

struct TreeNodeRef {
  RefKind kind = RefKind::Scratch;
  std::uint32_t id = 0;
  std::string uuid;
  std::string name;
  std::string path;  // tags: the names from the top down, joined by "/"
  bool smart = false;
};

// Reads the node the reference names; creates nothing.
Result<TreeNodeRef, CmdError> resolve_tree_ref(Db& db, std::string_view reference);

struct FolderRef {
  const TreeSpec* tree = nullptr;
  std::uint32_t id = 0;
  std::string uuid;
  std::string name;
};
// A colfolder: or libfolder: reference; another kind is wrongKind for `what`.
Result<FolderRef, CmdError> resolve_folder_ref(Db& db, std::string_view reference, std::string_view what);
// --parent of a folder that stays in `tree`.
Result<FolderRef, CmdError> resolve_parent_folder_same_tree(Db& db, std::string_view reference, const TreeSpec& tree);
// --parent of a tag command.
Result<TreeNodeRef, CmdError> resolve_parent_tag(Db& db, std::string_view reference);

}  // namespace orvane::cli::tree
