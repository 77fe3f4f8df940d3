#pragma once
// Inside the smart-rule conversion: the search-query: branch and the check
// every built rule passes.
#include <optional>
#include <string>
#include <vector>

#include "cli_tree/smart_rules.h"

namespace orvane::cli::tree {

// Milliseconds since 1970 of the command's clock; 0 before 1970.
std::int64_t now_ms_of(std::int64_t seconds);

// The program's own parse and validation of the rule, as when it evaluates a
// smart collection; the compact text (folders pinned by library and path).
Result<std::string, CmdError> check_built_query(const SmartRulesContext& context, const SortedJson& rule);

// The window's last search as the stored rule.
Result<SmartRulesText, CmdError> smart_query_from_last_search(const SmartRulesContext& context,
                                                              const std::vector<std::string>& q_fields,
                                                              const std::optional<std::string>& saved_query);

}  // namespace orvane::cli::tree
