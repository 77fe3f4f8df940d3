#pragma once
// create collection and update collection with the member options: the
// sounds come from conditions, evaluated through the resolver, so the same
// cores serve the command line and a plan's trial.
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "cli/cmd_error.h"
#include "cli_queries/sound_query.h"
#include "cli_tree/collection_members.h"
#include "cli_tree/tree_change.h"
#include "cli_tree/tree_refs.h"

namespace orvane::cli::tree {

struct CreateCollectionArgs {
  std::string name;  // trimmed
  std::optional<std::string> parent;  // the --parent reference; none: the top level
  std::optional<std::uint32_t> position;
  std::optional<queries::SoundQuery> query;  // none: an empty collection
  std::optional<std::uint64_t> take;
};

// A collection's --parent: a collection folder; another kind is wrongKind.
Result<FolderRef, CmdError> resolve_collection_parent(Db& db, std::string_view reference);

// Reads --name, --parent / --top, --position, the sound query and --take, in
// that order; the first problem is the answer. Reads no database.
Result<CreateCollectionArgs, CmdError> read_create_collection_args(const std::vector<std::string>& refs,
                                                                   const OptionMap& options);
// A regular collection filled with the matched sounds (at most 20000: more
// is refused and nothing is created).
Result<TreeChange, CmdError> build_create_collection_change(Db& db, const CreateCollectionArgs& args,
                                                            const ConditionsResolver& resolve, bool dry_run);

struct SmartRulesContext;

// update collection: a smart collection's rules (--smart, through `smart`),
// name, folder and place, and the members (--remove, --keep, --add up to
// 20000 members, --move-item … --to-position, --sort-items random), as one
// change. An add that the cap cuts short is made and answered as partial.
Result<TreeChange, CmdError> update_collection_cmd(Db& db, const std::vector<std::string>& refs, const OptionMap& options,
                                                   const ConditionsResolver& resolve, bool dry_run,
                                                   const SmartRulesContext* smart = nullptr);

}  // namespace orvane::cli::tree
