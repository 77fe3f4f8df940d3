#pragma once
// The stored rule of a smart collection built from the assistant's search
// axes, the partial patch of a rule, and the check every rule text passes
// before it is written. Pure: the caller resolves scopes and tags first.
#include <cstdint>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/strict_json.h"
#include "domain_search/search_request.h"
#include "mcp/tool_frame.h"

namespace orvane::mcp_tools {

// The seven search-field switches as given; absent ones come from the setting.
struct SmartSearchFieldsArg {
  std::optional<bool> file_name, folder_path, title, artist, description, genre, ucs;
};

// The search axes the create and update tools share, as decoded.
struct SmartAxes {
  std::optional<std::vector<std::string>> queries;
  std::optional<std::string> keyword;
  std::optional<std::vector<std::string>> ucs_tags;
  bool ucs_categories = false;  // given (even empty): always refused
  std::optional<std::vector<std::string>> formats;
  std::optional<std::vector<std::uint8_t>> channels;
  std::optional<std::vector<std::string>> bit_depths;
  std::optional<std::vector<std::uint32_t>> sample_rates;
  std::optional<bool> has_loop;
  std::optional<double> min_duration_sec;
  std::optional<double> max_duration_sec;
  std::optional<std::uint8_t> min_rating;
  std::optional<std::vector<std::uint32_t>> tag_ids;
  std::optional<std::string> tag_mode;
  std::optional<std::string> library_scope;
  std::optional<std::string> match_mode;
  std::optional<json::Json> conditions;  // any value; a list's rows were read as declared, the build checks the rest
  std::vector<std::pair<std::string, std::string>> scope_index;  // (tree, index) as given
  std::optional<SmartSearchFieldsArg> search_fields;
  std::optional<std::vector<std::string>> length_buckets;
  std::optional<bool> sample_rate_other;
};

extern const std::string_view kUcsCategoriesRemoved;

// What the tool resolved before the pure build.
struct SmartResolved {
  std::vector<std::uint32_t> tag_ids;                  // given ids, then the UCS tags' ids
  bool tag_mode_and = false;
  std::optional<std::vector<std::uint32_t>> library_ids;  // none: every library
  // Library subfolders by library and path, which a rebuild of the search
  // index does not renumber; organizing folders by id.
  std::vector<std::pair<std::string, std::string>> scope_dir_refs;
  std::vector<std::uint32_t> scope_folder_ids;
  domain::search::SearchFieldsDto field_setting;
};

// "invalid tag_mode (use "and" or "or")" with the trimmed text.
Result<bool, mcp::McpError> parse_smart_tag_mode(const std::optional<std::string>& text);

// The rule text: compact, every object's keys in byte order, so the same
// arguments always give the same text. Checked against `now_ms`.
Result<std::string, mcp::McpError> build_smart_rule_text(const SmartAxes& axes, const SmartResolved& resolved,
                                                         std::int64_t now_ms);

// A stored rule with only the query words, the match mode and the condition
// rows replaced; every other key kept.
Result<std::string, mcp::McpError> patch_smart_rule_text(const std::string& stored, const SmartAxes& axes,
                                                         std::int64_t now_ms);

// Parses and validates a complete rule text as stored.
Result<void, mcp::McpError> check_smart_rule_text(const std::string& text, std::int64_t now_ms);

}  // namespace orvane::mcp_tools
