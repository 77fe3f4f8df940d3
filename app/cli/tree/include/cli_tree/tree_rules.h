#pragma once
// The rules every command that creates or changes a node of the collection,
// library or tag tree follows: reading --name, --position, --parent and
// --top, comparing names, and the errors these rules give. Nothing here reads
// the database.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "cli/cmd_error.h"
#include "cli/parse_args.h"
#include "database/errors.h"

namespace orvane::cli::tree {

using OptionMap = FlagMap;

// The collection tree or the library tree.
struct TreeSpec {
  std::string_view folder_kind;  // "collection_folder" / "organizing_folder"
  std::string_view item_kind;    // "collection" / "library"
  std::string_view prefix;       // "colfolder" / "libfolder"
  std::string_view top_word;     // "collections" / "libraries"
};
const TreeSpec& collection_tree();
const TreeSpec& library_tree();

// Without Unicode white space at both ends.
std::string trim_unicode(std::string_view text);
// The one key two names are compared by everywhere (base's name_key):
// trimmed, case folded (full Unicode folding) and in NFC, so names that
// differ only in letter case or in normalisation are the same name.
std::string name_key(std::string_view name);

std::optional<std::string> first_option_value(const OptionMap& options, std::string_view name);
bool option_present(const OptionMap& options, std::string_view name);
bool top_flag_set(const OptionMap& options);

// Nothing, the trimmed name, or badArgs for a name that is empty after trimming.
Result<std::optional<std::string>, CmdError> read_name_option(const OptionMap& options);
// The same, refusing a name with "/" (it separates parent and child tags).
Result<std::optional<std::string>, CmdError> read_tag_name_option(const OptionMap& options);
// --name of a collection or collection folder: as read_name_option, within
// the domain's one name limit (at most 256 characters).
Result<std::optional<std::string>, CmdError> read_collection_name_option(const OptionMap& options);
// Nothing, or a position from 1 to 4294967295 (a leading "+" allowed).
Result<std::optional<std::uint32_t>, CmdError> read_position_option(const OptionMap& options, std::string_view name);
// badArgs when both --parent and --top are given.
std::optional<CmdError> check_parent_or_top(const OptionMap& options);
// "collections" or "libraries".
Result<const TreeSpec*, CmdError> tree_from_top_value(std::string_view value);

// One child of a parent, as list_children reads it.
struct SiblingRow {
  std::string uuid;  // "" when the stored uuid is null
  std::uint32_t id = 0;
  std::string name;
};
struct NameClash {
  std::uint32_t id = 0;
  std::string name;
};
std::vector<NameClash> name_clashes(const std::vector<SiblingRow>& siblings, std::string_view name);
// The same, the node with `own_id` never clashing with itself.
std::vector<NameClash> name_clashes_except(const std::vector<SiblingRow>& siblings, std::uint32_t own_id,
                                           std::string_view name);

CmdError bad_args_error(std::string message);
CmdError name_taken_error(std::string_view kind_word, std::string_view name, const std::vector<NameClash>& clashes);
CmdError position_out_of_range_error(std::string_view option, std::uint64_t value, std::uint64_t largest);
CmdError wrong_kind_error(std::string_view what, std::string_view expected, std::string_view kind_word);
CmdError library_subfolder_error(std::string_view reference);
// A file of the data folder found damaged while reading `what`: code
// "damaged", naming the file and what SQLite said. Nothing for another cause.
std::optional<CmdError> damaged_database_error(std::string_view what, std::string_view detail);
// The internal tree error; the reason goes only to the log, unless it is a
// damaged file of the data folder (damaged_database_error).
CmdError tree_read_error(std::string_view reason);
CmdError tree_change_error(const infra::database::DbError& error);

// {"auto_detached","changed","dry_run","failed","matched","renamed","unchanged","undo_available"}.
SortedJson tree_result_json(std::uint64_t matched, std::uint64_t changed, const std::vector<SortedJson>& renamed,
                            bool dry_run);
// Every key of `extra` put into `target` when both are objects.
SortedJson& merge_result_fields(SortedJson& target, const SortedJson& extra);

// A random version-4 uuid, lower case, hyphenated.
std::string new_node_uuid();

}  // namespace orvane::cli::tree
