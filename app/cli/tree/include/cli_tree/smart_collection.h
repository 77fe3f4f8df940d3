#pragma once
// The collection verbs with --smart: create collection makes a smart
// collection from the rules; update collection replaces a smart collection's
// rules. Both read only; the change runs as one undo step like every tree change.
#include <string>
#include <vector>

#include "base/result.h"
#include "cli/cmd_error.h"
#include "cli_tree/collection_verbs.h"
#include "cli_tree/list_rows.h"
#include "cli_tree/smart_rules.h"
#include "cli_tree/tree_change.h"

namespace orvane::cli::tree {

// The options in this order: references and competing condition flags,
// --name, --parent / --top, --position, --smart, --q-fields and --sort, the
// folder, the name over every collection, the rules, the place. The reply's
// "files" is counted now for a dry run, else once the collection exists.
Result<TreeChange, CmdError> create_smart_collection_cmd(Db& db, const std::vector<std::string>& refs,
                                                         const OptionMap& options, const SmartRulesContext& context,
                                                         bool dry_run);

struct SmartRulesChange {
  std::string query;
  SortedJson fixed = SortedJson::array();
  bool changed = false;  // the new rule differs from the saved one as JSON
};
// The new rule of the smart collection `row`; a regular collection is wrongKind.
Result<SmartRulesChange, CmdError> plan_smart_rules(const ListRow& row, const OptionMap& options,
                                                    const SmartRulesContext* context);

}  // namespace orvane::cli::tree
