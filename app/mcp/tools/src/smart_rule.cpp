// The smart collection rule: built from the search axes, patched in place, and
// checked before anything is written.
#include "smart_rule.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "base/logging.h"
#include "domain_search/smart_query.h"
#include "domain_search/smart_rule_bounds.h"
#include "domain_search/text_util.h"
#include "mcp_support/arg_values.h"
#include "mcp_support/search_query.h"

namespace orvane::mcp_tools {

const std::string_view kUcsCategoriesRemoved =
    "ucs_categories was REMOVED from the smart collection tools: a smart collection now expresses UCS through the "
    "UCS TAG axis instead. Pass ucs_tags with the vocabulary NAMES from orvane_vocab_ucs - \"CATEGORY\" for a "
    "whole category (e.g. \"EXPLOSIONS\") or \"CATEGORY/SubCategory\" for one subcategory (e.g. \"AIR/BLOW\") - "
    "never a cat_id. The tag is created if it does not exist yet. Note a UCS tag only matches files that UCS "
    "auto-tagging has already processed: orvane_tag_stats.ucs_tagged_files shows the coverage and "
    "orvane_ucs_autotag applies it. (orvane_search / orvane_collection_filter / orvane_get_facets still take "
    "ucs_categories - that is the metadata-driven search facet, which is a different axis.)";

namespace {

// Sorted keys: the stored text is the same for the same arguments.
using Sorted = nlohmann::json;
using domain::search::ascii_lowercase;

constexpr std::string_view kLog = "orvane::mcp::tools";
constexpr std::string_view kConditionsNotArray = "conditions must be an array of {field, operator, value}";

std::string trimmed(std::string_view text) { return std::string(domain::search::trim_unicode_whitespace(text)); }

// One code point at `at` (advanced past it); invalid bytes count as one.
char32_t next_code_point(std::string_view s, std::size_t& at) {
  const auto b = static_cast<unsigned char>(s[at]);
  // The lead byte gives the sequence length; a stray continuation byte matches no pattern and
  // counts as one. For E3 80 80 the length is 3 and the value starts at 3, then becomes 0xC0 and
  // finally 0x3000, the ideographic space.
  std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 1;
  // A sequence cut off by the end of the text is read as a single byte, so the loop below never
  // reads past the view.
  if (at + len > s.size()) len = 1;
  char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t i = 1; i < len; ++i) cp = (cp << 6) | (static_cast<unsigned char>(s[at + i]) & 0x3F);
  at += len;
  return cp;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::vector<std::string> split_at_white_space(std::string_view s) {
  std::vector<std::string> pieces;
  std::string piece;
  for (std::size_t at = 0; at < s.size();) {
    const std::size_t from = at;
    if (is_white_space(next_code_point(s, at))) {
      if (!piece.empty()) pieces.push_back(std::move(piece));
      // A moved-from string is valid but its content is unspecified, so it is cleared before the
      // next piece is gathered.
      piece.clear();
    } else {
      piece.append(s.substr(from, at - from));
    }
  }
  if (!piece.empty()) pieces.push_back(std::move(piece));
  return pieces;
}

// Straight and curly double quotes are counted together, so a phrase opened with a curly quote and
// closed with a straight one comes to 2 and passes the parity test in query_text.
std::size_t double_quotes(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t at = 0; at < s.size();) {
    char32_t c = next_code_point(s, at);
    if (c == U'"' || c == 0x201C || c == 0x201D) ++n;
  }
  return n;
}

// Makes the single query string of the rule. Elements of queries are trimmed, blank ones are
// skipped, and the rest are joined with OR: ["rain", " ", "wind"] gives "rain OR wind". With no
// words left the trimmed keyword is used as it stands, and with neither the result is "*", which
// matches all files.
Result<std::string, mcp::McpError> query_text(const SmartAxes& axes) {
  std::vector<std::string> words;
  for (const auto& element : axes.queries.value_or(std::vector<std::string>{})) {
    std::string word = trimmed(element);
    if (word.empty()) continue;
    for (const auto& piece : split_at_white_space(word)) {
      // The comparison is case-sensitive and covers a whole piece, so "or" and "ORBIT" pass while
      // "OR" is refused. Pieces are split without regard to quotes, so an operator standing as its
      // own word inside a phrase is refused too.
      if (piece == "OR" || piece == "AND" || piece == "NOT")
        return unexpected(mcp::invalid_params_echo(
            "queries elements must be plain search words (uppercase OR/AND/NOT operators change meaning when "
            "combined) - use keyword for raw DSL instead",
            word));
    }
    // An open quote would run on into the joined text: the element "rain with a missing close,
    // followed by wind, would pull OR and wind into its phrase.
    if (double_quotes(word) % 2 != 0)
      return unexpected(mcp::invalid_params_echo(
          "queries element has an unbalanced quote - close the phrase quote or drop it", word));
    words.push_back(std::move(word));
  }
  std::string keyword = trimmed(axes.keyword.value_or(""));
  // Tested after trimming, so a blank keyword beside real queries, or blank queries beside a real
  // keyword, is no conflict.
  if (!words.empty() && !keyword.empty())
    return unexpected(mcp::invalid_params("pass only one of queries (OR union) or keyword (raw DSL), not both"));
  if (words.empty()) return keyword.empty() ? std::string("*") : keyword;
  std::string joined;
  for (const auto& w : words) joined += (joined.empty() ? "" : " OR ") + w;
  return joined;
}

std::int64_t duration_ms(double seconds) { return mcp_support::seconds_to_ms(seconds); }

// Expresses the duration limits as one condition row, in milliseconds like the rows a caller
// writes. Both limits give "between" with a numberRange, a minimum alone gives "gte", and a
// maximum alone gives "lte". With neither there is no row at all.
std::optional<Sorted> duration_row(const SmartAxes& axes) {
  if (!axes.min_duration_sec && !axes.max_duration_sec) return std::nullopt;
  Sorted value = Sorted::object();
  Sorted row = Sorted::object();
  row["field"] = "duration";
  if (axes.min_duration_sec && axes.max_duration_sec) {
    row["operator"] = "between";
    value["type"] = "numberRange";
    value["min"] = duration_ms(*axes.min_duration_sec);
    value["max"] = duration_ms(*axes.max_duration_sec);
  } else {
    row["operator"] = axes.min_duration_sec ? "gte" : "lte";
    value["type"] = "number";
    value["value"] = duration_ms(axes.min_duration_sec ? *axes.min_duration_sec : *axes.max_duration_sec);
  }
  row["value"] = std::move(value);
  return row;
}

// The first entry that does not parse ends the whole list with an error. Order and repeats are
// kept, unlike in length_buckets.
Result<std::vector<std::string>, mcp::McpError> bit_depths(const std::vector<std::string>& given) {
  std::vector<std::string> out;
  for (const auto& entry : given) {
    auto depth = mcp_support::parse_bit_depth(entry);
    ORVANE_TRY(depth);
    if (depth->front() == '0')  // zero bits is no depth
      return unexpected(mcp::invalid_params_echo(
          "invalid bit depth (use \"16\", \"24\", \"32\", or \"32f\" for 32-bit float)", entry));
    out.push_back(std::move(*depth));
  }
  return out;
}

Result<std::vector<std::string>, mcp::McpError> length_buckets(const std::vector<std::string>& given) {
  std::vector<std::string> out;
  for (const auto& entry : given) {
    const std::string lower = ascii_lowercase(trimmed(entry));
    // Matching ignores ASCII case, but the stored name is camel case and must be restored: "
    // VeryLong " becomes "verylong" and then "veryLong".
    std::string bucket = lower == "verylong" ? "veryLong" : lower;
    if (bucket != "short" && bucket != "medium" && bucket != "long" && bucket != "veryLong")
      return unexpected(mcp::invalid_params_echo(
          "invalid length bucket (use \"short\", \"medium\", \"long\" or \"veryLong\")", entry));
    if (std::find(out.begin(), out.end(), bucket) == out.end()) out.push_back(std::move(bucket));
  }
  return out;
}

Sorted search_fields(const std::optional<SmartSearchFieldsArg>& given, const domain::search::SearchFieldsDto& setting) {
  // An absent record acts as one with no field set, so each value then comes from the setting. All
  // seven keys are written, which fixes the setting's current values in the rule.
  const SmartSearchFieldsArg g = given.value_or(SmartSearchFieldsArg{});
  Sorted f = Sorted::object();
  f["artist"] = g.artist.value_or(setting.artist);
  f["description"] = g.description.value_or(setting.description);
  f["fileName"] = g.file_name.value_or(setting.file_name);
  f["folderPath"] = g.folder_path.value_or(setting.folder_path);
  f["genre"] = g.genre.value_or(setting.genre);
  f["title"] = g.title.value_or(setting.title);
  f["ucs"] = g.ucs.value_or(setting.ucs);
  return f;
}

// Condition rows as stored: every object's keys sorted.
Result<Sorted, mcp::McpError> given_conditions(const SmartAxes& axes) {
  // An explicit null counts as no rows, not as a wrong type.
  if (!axes.conditions || axes.conditions->is_null()) return Sorted::array();
  if (!axes.conditions->is_array()) return unexpected(mcp::invalid_params(std::string(kConditionsNotArray)));
  // Going through text converts the value into the key-sorted JSON type at every depth, which
  // keeps the stored text the same whatever key order the caller used.
  return Sorted::parse(axes.conditions->dump());
}

}  // namespace

Result<bool, mcp::McpError> parse_smart_tag_mode(const std::optional<std::string>& text) {
  return mcp_support::parse_tag_mode_and(text);
}

// Runs three checks in order: size, parse, then validation at now_ms. Building and patching both
// end here, so a rule text is returned by them only once it has passed. The detailed reasons for a
// parse or validation failure go to the debug log, while the caller gets a general message.
Result<void, mcp::McpError> check_smart_rule_text(const std::string& text, std::int64_t now_ms) {
  // The bound every store of a rule holds, told before anything (a parent folder) is made.
  if (auto too_large = domain::search::smart_rule_too_large(text)) return unexpected(mcp::invalid_params(*too_large));
  auto parsed = domain::search::parse_smart_query(text);
  if (!parsed) {
    logging::record(logging::Level::Debug, kLog, "MCP: smart 条件の parse に失敗 (AI 入力)", {{"reason", parsed.error()}});
    return unexpected(mcp::invalid_params("invalid smart conditions (check field/operator/value shapes)"));
  }
  if (auto valid = domain::search::validate_smart_query(*parsed, now_ms); !valid) {
    logging::record(logging::Level::Debug, kLog, "MCP: smart 条件の変換に失敗 (AI 入力)", {{"reason", valid.error()}});
    return unexpected(
        mcp::invalid_params("invalid smart conditions (unknown field/operator or mismatched value type)"));
  }
  return {};
}

// Builds a complete rule from nothing but its arguments; no earlier rule is read, so an axis left
// out is absent from the result or takes its default. Arguments are checked first and the JSON is
// assembled afterwards. The scope, tag ids and default search fields arrive already resolved.
Result<std::string, mcp::McpError> build_smart_rule_text(const SmartAxes& axes, const SmartResolved& resolved,
                                                         std::int64_t now_ms) {
  auto query = query_text(axes);
  ORVANE_TRY(query);
  auto conditions = given_conditions(axes);
  ORVANE_TRY(conditions);
  auto duration = duration_row(axes);
  // Duration is stored among the condition rows, not in formatFilters, so matchMode applies to it
  // as to any other row.
  if (duration) conditions->push_back(*duration);

  auto formats = mcp_support::parse_formats(axes.formats.value_or(std::vector<std::string>{}));
  ORVANE_TRY(formats);
  auto depths = bit_depths(axes.bit_depths.value_or(std::vector<std::string>{}));
  ORVANE_TRY(depths);
  const std::uint8_t min_rating = axes.min_rating.value_or(0);
  if (min_rating > 5) return unexpected(mcp::invalid_params("min_rating must be 1-5"));
  std::vector<std::uint8_t> ratings;
  // The minimum is spelled out as a list of accepted ratings: 3 gives 3, 4 and 5. For 0 or an
  // absent value the loop starts at 6 and adds nothing, which means no rating filter.
  for (std::uint8_t r = min_rating == 0 ? 6 : min_rating; r <= 5; ++r) ratings.push_back(r);
  auto buckets = length_buckets(axes.length_buckets.value_or(std::vector<std::string>{}));
  ORVANE_TRY(buckets);

  const auto& channels = axes.channels.value_or(std::vector<std::uint8_t>{});
  const auto& rates = axes.sample_rates.value_or(std::vector<std::uint32_t>{});
  const bool rate_other = axes.sample_rate_other.value_or(false);
  // has_loop counts even when false, because asking for files without a loop is a filter. Empty
  // lists and sample_rate_other=false ask for nothing and do not count.
  const bool format_axes = !formats->empty() || !channels.empty() || !depths->empty() || !rates.empty() ||
                           axes.has_loop.has_value() || !ratings.empty() || rate_other || !buckets->empty();
  // Under "any" the appended duration row would turn into one more alternative instead of a limit,
  // and the format filters are meant to narrow the result whatever the rows say.
  if (axes.match_mode && *axes.match_mode == "any" && (format_axes || duration))
    return unexpected(mcp::invalid_params(
        "search axes (formats/channels/bit_depths/sample_rates/has_loop/min_rating/min/max_duration_sec/"
        "ucs_categories/length_buckets/sample_rate_other) are AND filters              and cannot be combined "
        "with match_mode \"any\" - express everything as your own conditions rows instead"));

  Sorted rule = Sorted::object();
  rule["conditions"] = std::move(*conditions);
  // The object is written only when some axis is in use, because patch_smart_rule_text takes its
  // presence as the sign that "any" must be refused. Once written, it holds every key, with null
  // for a hasLoop that was not given.
  if (format_axes) {
    Sorted f = Sorted::object();
    f["bitDepths"] = *depths;
    f["channels"] = channels;
    f["formats"] = *formats;
    f["hasLoop"] = axes.has_loop ? Sorted(*axes.has_loop) : Sorted(nullptr);
    f["lengthBuckets"] = *buckets;
    f["ratings"] = ratings;
    f["sampleRateOther"] = rate_other;
    f["sampleRates"] = rates;
    rule["formatFilters"] = std::move(f);
  }
  // Written whenever it is set, even to an empty list, so that "no libraries" stays distinct from
  // "no library limit". The other scope keys are left out when empty.
  if (resolved.library_ids) rule["libraryIds"] = *resolved.library_ids;
  if (!resolved.scope_dir_refs.empty()) {
    Sorted refs = Sorted::array();
    for (const auto& [library, path] : resolved.scope_dir_refs) refs.push_back(Sorted{{"libraryUuid", library}, {"path", path}});
    rule["scopeDirRefs"] = std::move(refs);
  }
  if (!resolved.scope_folder_ids.empty()) rule["scopeFolderIds"] = resolved.scope_folder_ids;
  rule["matchMode"] = axes.match_mode.value_or("all");
  rule["query"] = std::move(*query);
  rule["searchFields"] = search_fields(axes.search_fields, resolved.field_setting);
  if (!resolved.tag_ids.empty()) {
    rule["tagIds"] = resolved.tag_ids;
    rule["tagMode"] = resolved.tag_mode_and ? "and" : "or";
  }
  rule["version"] = 2;
  std::string text = rule.dump();
  if (auto checked = check_smart_rule_text(text, now_ms); !checked) return unexpected(checked.error());
  return text;
}

// Changes only the query, match mode and conditions of a stored rule and sets its version; the
// other keys keep their values. Other axes in the arguments are not looked at, so
// smart_update_rebuilds has to be false for the update to be complete.
Result<std::string, mcp::McpError> patch_smart_rule_text(const std::string& stored, const SmartAxes& axes,
                                                         std::int64_t now_ms) {
  // The last argument turns off exceptions: text that does not parse yields a discarded value,
  // tested next. The object test must follow, since assigning by key to a number or an array would
  // throw.
  Sorted rule = Sorted::parse(stored, nullptr, false);
  if (rule.is_discarded())
    return unexpected(mcp::internal_error("stored smart query is not valid JSON", "stored rule does not parse"));
  if (!rule.is_object())
    return unexpected(mcp::internal_error("stored smart query is not a JSON object", "stored rule is no object"));
  rule["version"] = 2;
  if (axes.keyword) {
    std::string keyword = trimmed(*axes.keyword);
    // A blank keyword is not ignored: it resets the query to "*", whereas an absent one keeps the
    // stored query.
    rule["query"] = keyword.empty() ? std::string("*") : keyword;
  }
  if (axes.match_mode) {
    if (*axes.match_mode == "any") {
      // Stored rows may contain a duration row that duration_row added from an axis; switching
      // them to "any" would turn that limit into an alternative. Passing conditions replaces all
      // the rows, so nothing of the kind is left.
      if (!axes.conditions || axes.conditions->is_null())
        return unexpected(mcp::invalid_params(
            "changing match_mode to \"any\" on a partial update requires passing conditions too (existing rows "
            "may include AND-filter axes you cannot see)"));
      if (auto it = rule.find("formatFilters"); it != rule.end() && !it->is_null())
        return unexpected(mcp::invalid_params(
            "this smart collection retains format-filter axes; match_mode \"any\" cannot be combined with them - "
            "rebuild with full axis args or keep \"all\""));
    }
    rule["matchMode"] = *axes.match_mode;
  }
  // An empty array removes the stored rows, while null or an absent argument keeps them.
  if (axes.conditions && !axes.conditions->is_null()) {
    auto conditions = given_conditions(axes);
    ORVANE_TRY(conditions);
    rule["conditions"] = std::move(*conditions);
  }
  std::string text = rule.dump();
  // The check covers the merged rule, so parts kept from the stored text must pass as well as the
  // new ones.
  if (auto checked = check_smart_rule_text(text, now_ms); !checked) return unexpected(checked.error());
  return text;
}

}  // namespace orvane::mcp_tools
