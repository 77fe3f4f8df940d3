#pragma once
// The --select JSON: a tree of conditions ({"all"|"any"|"not": …} and leaves),
// checked and read into SelectCondition. References, ranges and tag paths stay
// texts here; the sound evaluation resolves them.
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "cli/cmd_error.h"
#include "cli/selector_options.h"

namespace orvane::cli {

struct SelectCondition {
  enum class Kind { All, Any, Not, Refs, Scopes, ResultSet, Text, Tags, Untagged, UntaggedUcs, Where, NotSimilarTo };
  Kind kind = Kind::All;
  std::vector<SelectCondition> children;  // All, Any; Not holds one
  std::vector<std::string> items;         // Refs, Scopes, Tags, NotSimilarTo seeds; ResultSet and Text hold one
  bool match_all = true;                  // Tags
  WhereCondition where;                   // Where
  Strength strength = Strength::High;     // NotSimilarTo
};

// JSON given on the command line or in a file, read as "last key wins"; or the
// reader's message, with the token where it stopped quoted by whole characters.
Result<SortedJson, std::string> read_given_json(std::string_view text);

// The document read by JSON text: byte-order marks dropped, then the tree.
Result<SelectCondition, CmdError> parse_select_argument(std::string_view text);
Result<SelectCondition, CmdError> parse_select_json(const SortedJson& value, unsigned depth = 0);
// "--select" in a message becomes `label` (for options that reuse the grammar).
std::string replace_option_label(std::string message, std::string_view label);

struct SortSpec {
  std::string field;
  bool descending = false;
};
Result<SortSpec, CmdError> parse_sort(std::string_view text);
bool has_refresh_flag(const FlagMap& flags);
// The code of a collection-item sort key ("rating" 17, "random" 255), or none.
std::optional<std::uint8_t> parse_item_sort_field(std::string_view text);

}  // namespace orvane::cli
