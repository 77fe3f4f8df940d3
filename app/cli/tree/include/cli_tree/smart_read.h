#pragma once
// A smart collection's stored rule read back in the command line's own
// language: `select` is the JSON --select takes (so it can be given again to
// update collection --smart), with --q-fields names and a --sort text. A rule
// that cannot be written so is listed in `not_expressed`, and `select` is
// then null: a partial rule set is never offered as if it were complete.
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "cli/cmd_error.h"
#include "database/db.h"
#include "search_index/state.h"

namespace orvane::cli::tree {

struct SmartRulesReadBack {
  SortedJson select;  // {"all":[…]} or null
  std::vector<std::string> q_fields;
  std::optional<std::string> sort;
  SortedJson not_expressed = SortedJson::array();  // [{"rule","reason"}]
  std::vector<std::string> warnings;
};

// `saved`: the collection's stored rule; none when the row has none. Errors:
// the library list or the organising folders cannot be read, or an index
// table cannot be locked (internal, with the reason). Blocks.
Result<SmartRulesReadBack, CmdError> read_smart_rules(infra::database::Db& db, search_index::SearchIndexState& index,
                                                      const std::optional<std::string>& saved);

}  // namespace orvane::cli::tree
