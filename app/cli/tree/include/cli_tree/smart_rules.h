#pragma once
// Smart collections from the command line: the value of --smart and the
// options around it, and the conversion of the rules (the --select JSON, or
// the window's last search) into the stored rule text, in the shape the
// window's rule editor saves and limited to what it can hold. Reads the core
// database and the search index; writes nothing (the verb stores the text).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "cli/cmd_error.h"
#include "cli_queries/result_tokens.h"
#include "cli_queries/smart_selection.h"
#include "cli_queries/sound_query.h"
#include "cli_tree/tree_rules.h"
#include "database/db.h"
#include "domain_search/search_request.h"
#include "domain_search/search_settings.h"
#include "search_index/state.h"

namespace orvane::cli::tree {

using infra::database::Db;

// The value of --smart: the rules as --select writes them, or search-query:
// (the last search run in the window; for a creation only).
struct SmartRulesInput {
  bool last_search = false;
  queries::SelectExpr rules;
};

// Trimmed; "search-query:" exactly, or JSON beginning with "{" (the --select
// grammar, its refusals naming --smart). badArgs otherwise.
Result<SmartRulesInput, CmdError> parse_smart_value(std::string_view value);
// The --q-fields names, each once in the order first given; --sort refused.
Result<std::vector<std::string>, CmdError> smart_side_options(const OptionMap& options);
// Sound references, then the first condition flag that would compete with
// the rules, are refused beside --smart.
std::optional<CmdError> smart_conflict_check(const std::vector<std::string>& refs, const OptionMap& options);

// What the conversion reads: the handles, what the window last told the
// program, and the command's clock.
struct SmartRulesContext {
  Db* db = nullptr;
  search_index::SearchIndexState* index = nullptr;
  std::optional<std::string> last_search;  // the window's last search request, as JSON text
  domain::search::HomeScope home;
  domain::search::SearchFieldsDto search_fields;  // the search bar's switches
  std::int64_t now_seconds = 0;
};

struct SmartRulesText {
  std::string query;                   // the stored rule: compact JSON, keys in byte order
  SortedJson fixed = SortedJson::array();  // [{"ref","saved_as"}] for library-set ranges
};

// `saved_query` is present for an update (its text may be empty or not JSON).
// Errors: the --where refusals, notSavable (every rule the editor cannot hold,
// in details.not_savable), the range and tag refusals, notFound for a gone
// home:, internal, badArgs when the program's own check refuses the result.
Result<SmartRulesText, CmdError> smart_query_from_rules(const SmartRulesContext& context, const SmartRulesInput& rules,
                                                        const std::vector<std::string>& q_fields,
                                                        const std::optional<std::string>& saved_query);

// The format filters of a saved search as conditions, and what no condition
// expresses (none when nothing is left). A value that is not an object gives
// neither.
struct FormatFilterRules {
  SortedJson conditions = SortedJson::array();
  std::optional<SortedJson> residual;
};
FormatFilterRules rules_from_format_filters(const SortedJson& filters);

// The number of sounds the rule matches now, as the window counts a smart
// collection; none (with a warning in the log) when it cannot be counted,
// its rule cannot be read or it names something gone.
// Takes the index's rebuild guard shared while it runs.
std::optional<std::uint64_t> smart_rules_sound_count(Db& db, search_index::SearchIndexState& index,
                                                     const std::string& query, std::int64_t now_seconds);

// The sounds the rule selects now, in the index's order, by the one
// evaluation of every face: none for a rule that cannot be read or names
// something gone (its kind says which). Errors: the index's or database's text.
Result<queries::SmartSelection, std::string> smart_rule_sound_keys(Db& db, search_index::SearchIndexState& index,
                                                             const std::string& query, std::int64_t now_seconds);

// Sets the reply's "files" to the count, or to null with a warning that the
// sounds could not be counted.
void set_smart_files(SortedJson& reply, const std::optional<std::uint64_t>& count);

}  // namespace orvane::cli::tree
