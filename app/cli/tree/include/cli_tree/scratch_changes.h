#pragma once
// update collection scratch: without --add: one change of the Scratch tab's
// list: a move (--move-item scratch:#<n> --to-position <p>), a sort
// (--sort-items) or a removal (--remove <conditions>, with --yes). The change
// is a TreeChange of a scratch kind: its apply step reorders or removes
// through the scratch store, outside the undo journal. A plan's sort_items
// and remove_matching on scratch: are this same command. Copying a file in
// (scratch: --add <path>) is its own command on the same verb; what it
// shares with this one is the refusal of the options it does not take.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "cli/cmd_error.h"
#include "cli_queries/evaluation.h"
#include "cli_tree/collection_members.h"
#include "cli_tree/tree_change.h"

namespace orvane::cli::tree {

// The Scratch tab's items in list order; empty function: no Scratch tab.
using ScratchListSource = queries::ScratchSource;

bool names_scratch(const std::vector<std::string>& refs);

// badArgs for the first option that scratch: --add <path> does not combine with.
std::optional<CmdError> check_scratch_add_alone(const OptionMap& options);

Result<TreeChange, CmdError> update_scratch_cmd(Db& db, const OptionMap& options, const ScratchListSource& list,
                                                const ConditionsResolver& resolve, bool dry_run);

// The items' ids in the order of the key (stable; items without a value
// last either way; `random` asks the database).
Result<std::vector<std::uint32_t>, CmdError> sort_scratch_items(Db& db, const std::vector<queries::ScratchSound>& items,
                                                                const SortItems& by);

}  // namespace orvane::cli::tree
