#pragma once
// The single rules of a smart collection as the window's rule editor holds
// them: a --where leaf or an untagged leaf becomes one condition {field,
// operator, value}; a small group of --where rules on one field becomes one
// range or exclusion condition; what the editor cannot hold becomes a problem
// record, the rule written back as --select JSON with the reason. Pure: no
// state, no locks (the date reader reads the clock and the local time zone).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cmd_error.h"
#include "cli_queries/sound_query.h"

namespace orvane::cli::tree {

// One rule turned into a condition, or refused with a problem record.
struct RuleOutcome {
  SortedJson value;      // the condition, or {"condition","reason"}
  bool problem = false;
};

// library:#12, library:Foley, dir:<path>, scratch:, home: ...
std::string range_text(const queries::RangeRef& range);
// The expression as --select writes it.
SortedJson select_to_json(const queries::SelectExpr& expr);

SortedJson condition_json(std::string_view field, std::string_view op, SortedJson value);
SortedJson problem_json(const queries::SelectExpr& expr, std::string reason);

// A where or untagged leaf; any other leaf is refused as not joinable by OR.
// `now` (seconds since 1970) dates now-<n>d.
RuleOutcome leaf_to_condition(const queries::SelectExpr& leaf, std::int64_t now);
// The members of one nested {"all":…}: one merged condition or problem, or
// none when the group is not one field's range or exclusion (the caller then
// converts the members one by one).
std::optional<RuleOutcome> merge_where_group(const std::vector<queries::SelectExpr>& members, std::int64_t now);

// The format's stored name ("aif" is "aiff"), lower-casing first; none for
// anything else.
std::optional<std::string> smart_format_name(std::string_view text);

}  // namespace orvane::cli::tree
