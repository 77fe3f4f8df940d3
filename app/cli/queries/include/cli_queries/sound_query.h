#pragma once
// The one sound query that every verb selecting sounds builds from its
// request: the condition tree, similarity seeds, paging, search fields, sort
// and refresh. Building reads nothing from the databases; it only checks the
// option combinations and parses every reference, range, text and condition.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "cli/cmd_error.h"
#include "cli/parse_args.h"
#include "cli/select_condition.h"
#include "cli/selector_options.h"
#include "cli_queries/refs.h"

namespace orvane::cli::queries {

struct SelectExpr {
  enum class Kind { All, Any, Not, Refs, In, InResult, Query, Tag, Untagged, UntaggedUcs, Where, NotSimilarTo };
  Kind kind = Kind::All;
  std::vector<SelectExpr> children;  // All, Any; Not holds exactly one
  std::vector<SoundRef> refs;        // Refs, NotSimilarTo
  std::vector<RangeRef> ranges;      // In (joined with OR)
  std::string text;                  // InResult: the token; Query: the search text
  std::vector<std::string> tags;     // Tag: tag paths
  bool all_tags = true;              // Tag
  WhereCondition where;              // Where
  Strength strength = Strength::High;
};

struct SoundQuery {
  std::optional<SelectExpr> condition;  // none: every sound in scope
  std::vector<SoundRef> similar_to;
  std::optional<std::uint32_t> min_seed_hits;
  Paging paging;
  std::vector<std::string> q_fields;
  std::optional<SortSpec> sort;
  bool refresh = false;
};

// Checks, in a fixed order, which options may go together, then builds the
// query. The first refusal wins (code badArgs). Pure; any thread.
Result<SoundQuery, CmdError> build_sound_query(const std::vector<std::string>& refs, const FlagMap& flags);

// The one value of an option; none when absent or empty; two values refused.
Result<std::optional<std::string>, CmdError> single_flag_value(const FlagMap& flags, const std::string& name);
Result<std::vector<SoundRef>, CmdError> parse_sound_refs(const std::vector<std::string>& texts);
// One In leaf for the ranges (when any), then one InResult leaf per token.
Result<std::vector<SelectExpr>, CmdError> parse_range_values(const std::vector<std::string>& texts);
Result<std::string, CmdError> parse_search_text(std::string_view text);
// "Parent/Child": outer white space trimmed, every part non-empty.
Result<std::vector<std::string>, CmdError> parse_tag_paths(std::string_view option, const std::vector<std::string>& texts);
// The --select JSON as a tree of parsed references and ranges.
Result<SelectExpr, CmdError> select_expr_from_json_text(std::string_view text);

// True when the tree holds an InResult leaf or a result: reference.
bool query_uses_result_token(const std::optional<SelectExpr>& condition);

}  // namespace orvane::cli::queries
