// Reading --select JSON and the sort options.
#include "cli/select_condition.h"

#include <algorithm>
#include <array>

#include "base/strict_json.h"
#include "text_lines.h"

namespace orvane::cli {
namespace {

using Kind = SelectCondition::Kind;
// Turns the --select JSON into a tree of SelectCondition nodes and reads the sort options. The
// text is checked for depth and parsed, then parse_select_json walks it and calls itself for
// groups and for negated objects. Each object holds one condition, which becomes a leaf, a group
// or a Not node with one child. The first error ends the walk, and its message shows the offending
// JSON in many cases.
constexpr unsigned kMaxDepth = 32;

CmdError select_error(const std::string& text) {
  return CmdError::make("badArgs", "--select: " + text)
      .with_hint("use {\"all\":[\u2026]}, {\"any\":[\u2026]}, {\"not\":\u2026} and leaves like {\"ref\":\u2026}, {\"in\":\u2026}, "
                 "{\"q\":\u2026}, {\"tag\":\u2026}, {\"tags\":[\u2026],\"mode\":\"any\"}, {\"not_tag\":\u2026}, {\"untagged\":true} or "
                 "{\"untagged\":\"ucs\"}, {\"where\":\u2026}, {\"not_similar_to\":\u2026,\"strength\":\"medium\"}");
}

Result<std::string, CmdError> read_string(const std::string& key, const SortedJson& v) {
  if (!v.is_string()) return unexpected(select_error("\"" + key + "\" takes a string, got: " + dump_compact(v)));
  return v.get<std::string>();
}

Result<std::vector<std::string>, CmdError> read_string_list(const std::string& key, const SortedJson& v) {
  // A lone string is read as a list of one, so {"ref":"a"} and {"ref":["a"]} mean the same. An
  // empty array is refused.
  if (v.is_string()) return std::vector<std::string>{v.get<std::string>()};
  if (!v.is_array() || v.empty())
    return unexpected(select_error("\"" + key + "\" takes a string or a non-empty array of strings, got: " + dump_compact(v)));
  std::vector<std::string> out;
  for (const auto& e : v) {
    auto s = read_string(key, e);
    ORVANE_TRY(s);
    out.push_back(std::move(*s));
  }
  return out;
}

std::vector<std::string> trimmed_tags(std::vector<std::string> tags) {
  for (auto& t : tags) t = trim_white(t);
  return tags;
}

SelectCondition leaf(Kind kind, std::vector<std::string> items = {}) {
  SelectCondition c;
  c.kind = kind;
  c.items = std::move(items);
  return c;
}

SelectCondition negate(SelectCondition inner) {
  SelectCondition c;
  c.kind = Kind::Not;
  c.children.push_back(std::move(inner));
  return c;
}

// The tree parse_not_refs gives, as conditions.
SelectCondition exclusion(const SortedJson& node) {
  // The node under "not" is either one leaf with "ref" or "in", or an "any" array of such leaves.
  // A single leaf is negated directly, and several are gathered in an Any group first.
  const auto& inner = node["not"];
  auto from = [](const SortedJson& n) {
    if (n.contains("ref")) return leaf(Kind::Refs, n["ref"].get<std::vector<std::string>>());
    return leaf(Kind::Scopes, n["in"].get<std::vector<std::string>>());
  };
  if (!inner.contains("any")) return negate(from(inner));
  SelectCondition any;
  any.kind = Kind::Any;
  for (const auto& n : inner["any"]) any.children.push_back(from(n));
  return negate(std::move(any));
}

}  // namespace

Result<SelectCondition, CmdError> parse_select_json(const SortedJson& value, unsigned depth) {
  // The outermost condition has depth 0, so depth 32 is still read and 33 is refused. The bound
  // keeps the recursion short.
  if (depth > kMaxDepth) return unexpected(select_error("nested deeper than 32 levels"));
  if (!value.is_object()) return unexpected(select_error("each condition must be a JSON object, got: " + dump_compact(value)));
  static constexpr std::array<std::string_view, 12> kKeys{"all", "any", "not", "ref", "in", "q", "tag", "tags",
                                                           "not_tag", "untagged", "where", "not_similar_to"};
  // Known keys are collected first, so that two conditions in one object can be reported by name
  // instead of one being dropped.
  std::vector<std::string> present;
  for (auto k : kKeys)
    if (value.contains(std::string(k))) present.emplace_back(k);
  if (present.empty()) return unexpected(select_error("no known condition in " + dump_compact(value)));
  if (present.size() > 1) {
    std::string joined;
    for (const auto& k : present) joined += (joined.empty() ? "" : ", ") + k;
    return unexpected(select_error("one condition per object (" + joined + " found); combine them with \"all\" or \"any\""));
  }
  const std::string key = present[0];
  // Only two conditions take a second key: "tags" with "mode" and "not_similar_to" with
  // "strength".
  const std::string companion = key == "tags" ? "mode" : key == "not_similar_to" ? "strength" : "";
  for (auto it = value.begin(); it != value.end(); ++it)
    if (it.key() != key && it.key() != companion)
      return unexpected(select_error("unexpected key \"" + it.key() + "\" next to \"" + key + "\""));
  const SortedJson& v = value[key];

  if (key == "q") {
    auto text = read_string(key, v);
    ORVANE_TRY(text);
    // Trimmed before the test, so an expression of white space alone is refused too.
    std::string q = trim_white(*text);
    if (q.empty()) return unexpected(CmdError::make("badArgs", "--q needs a search expression"));
    return leaf(Kind::Text, {q});
  }
  if (key == "in") {
    auto items = read_string_list(key, v);
    ORVANE_TRY(items);
    // Entries starting with "result:" become one ResultSet leaf each, and the rest share one
    // Scopes leaf. For one scope and one result set the tree is All with Scopes first and
    // ResultSet second.
    SelectCondition all;
    all.kind = Kind::All;
    SelectCondition scopes = leaf(Kind::Scopes);
    for (const auto& item : *items) {
      if (item.rfind("result:", 0) == 0) all.children.push_back(leaf(Kind::ResultSet, {item}));
      else scopes.items.push_back(item);
    }
    // Put in front whatever its place in the input, so the scopes come before the result sets.
    if (!scopes.items.empty()) all.children.insert(all.children.begin(), std::move(scopes));
    // A group of one child is replaced by the child itself.
    if (all.children.size() == 1) return std::move(all.children[0]);
    return all;
  }
  if (key == "ref") {
    auto items = read_string_list(key, v);
    ORVANE_TRY(items);
    return leaf(Kind::Refs, std::move(*items));
  }
  if (key == "tag") {
    auto tag = read_string(key, v);
    ORVANE_TRY(tag);
    return leaf(Kind::Tags, {trim_white(*tag)});
  }
  if (key == "tags") {
    // Without a mode, the condition asks for all the tags; only "any" relaxes this.
    bool match_all = true;
    if (value.contains("mode")) {
      const auto& mode = value["mode"];
      // Compared as JSON values, so a number or null as mode also ends in the error.
      if (mode == "any") match_all = false;
      else if (mode != "all") return unexpected(select_error("\"mode\" must be \"all\" or \"any\", got: " + dump_compact(mode)));
    }
    auto tags = read_string_list(key, v);
    ORVANE_TRY(tags);
    auto c = leaf(Kind::Tags, trimmed_tags(std::move(*tags)));
    c.match_all = match_all;
    return c;
  }
  if (key == "not_tag") {
    auto tags = read_string_list(key, v);
    ORVANE_TRY(tags);
    auto c = leaf(Kind::Tags, trimmed_tags(std::move(*tags)));
    // Matching any listed tag and then negating leaves out items with at least one of them. With
    // match_all set, only items having every listed tag would be left out.
    c.match_all = false;
    return negate(std::move(c));
  }
  if (key == "untagged") {
    // The boolean true and the string "all" mean the same; false is not accepted.
    if (v == true || v == "all") return leaf(Kind::Untagged);
    if (v == "ucs") return leaf(Kind::UntaggedUcs);
    return unexpected(select_error("\"untagged\" takes true (no tags at all) or \"ucs\" (no UCS tags), got: " + dump_compact(v)));
  }
  if (key == "where") {
    auto text = read_string(key, v);
    ORVANE_TRY(text);
    auto where = parse_where(*text);
    ORVANE_TRY(where);
    auto c = leaf(Kind::Where);
    c.where = std::move(*where);
    return c;
  }
  if (key == "not_similar_to") {
    // High applies when no strength is given.
    Strength strength = Strength::High;
    if (value.contains("strength")) {
      const auto& s = value["strength"];
      if (!s.is_string()) return unexpected(select_error("\"strength\" must be a string, got: " + dump_compact(s)));
      auto parsed = parse_strength(s.get<std::string>());
      ORVANE_TRY(parsed);
      strength = *parsed;
    }
    auto seeds = read_string_list(key, v);
    ORVANE_TRY(seeds);
    auto c = leaf(Kind::NotSimilarTo, std::move(*seeds));
    c.strength = strength;
    return c;
  }
  if (key == "all" || key == "any") {
    if (!v.is_array()) return unexpected(select_error("\"" + key + "\" takes an array"));
    // An empty group is refused, so no meaning has to be chosen for a group without conditions.
    if (v.empty()) return unexpected(select_error("\"" + key + "\" needs at least one condition"));
    SelectCondition group;
    group.kind = key == "all" ? Kind::All : Kind::Any;
    for (const auto& child : v) {
      // One level deeper for each child, which is what the depth bound counts.
      auto parsed = parse_select_json(child, depth + 1);
      ORVANE_TRY(parsed);
      group.children.push_back(std::move(*parsed));
    }
    return group;
  }
  // not: a condition, or references to leave out
  if (v.is_object()) {
    // An object is a full condition and is parsed like any other; a string or an array of strings
    // is taken as references below.
    auto inner = parse_select_json(v, depth + 1);
    ORVANE_TRY(inner);
    return negate(std::move(*inner));
  }
  auto refs = read_string_list(key, v);
  ORVANE_TRY(refs);
  return exclusion(parse_not_refs(*refs));
}

// Drops byte order marks at the start before parsing. The nesting check must come before the
// parser, because it works on the text without building the tree.
Result<SelectCondition, CmdError> parse_select_argument(std::string_view text) {
  while (text.rfind("\xEF\xBB\xBF", 0) == 0) text.remove_prefix(3);
  // The reading below recurses on the tree; past the program's own bound it is not walked.
  if (json::nests_deeper_than(text, json::kMaxStrictNesting))
    return unexpected(CmdError::make("badArgs", "--select is not valid JSON (" + json::too_deep_text() + ")"));
  auto value = read_given_json(text);
  if (!value) return unexpected(CmdError::make("badArgs", "--select is not valid JSON (" + value.error() + ")"));
  return parse_select_json(*value, 0);
}

// Reports failures as text without an option name, so the caller can put its own words around it.
Result<SortedJson, std::string> read_given_json(std::string_view text) {
  try {
    return SortedJson::parse(text);
  } catch (const SortedJson::parse_error& e) {
    // The error's byte position may lie at or past the end of the text, so it is tested before the
    // rest is cut out for the message. This handler has to stand before the general one, which
    // would catch the same exception without the position.
    return unexpected(json::parse_error_text(e.what(), e.byte < text.size() ? text.substr(e.byte) : std::string_view()));
  } catch (const std::exception& e) {
    return unexpected(json::parse_error_text(e.what()));
  }
}

std::string replace_option_label(std::string message, std::string_view label) {
  // Only the first "--select" is replaced; 8 is its length. A message without it is returned
  // unchanged.
  if (auto at = message.find("--select"); at != std::string::npos) message.replace(at, 8, label);
  return message;
}

Result<SortSpec, CmdError> parse_sort(std::string_view text) {
  SortSpec spec;
  auto colon = text.find(':');
  // Without a colon the position is npos, and the whole text is the field. "title:desc" gives the
  // field title, descending.
  std::string_view field = text.substr(0, colon);
  if (colon != std::string_view::npos) {
    std::string_view direction = text.substr(colon + 1);
    // Everything after the first colon is the direction, so "title:desc:asc" is refused, as is a
    // colon with nothing after it.
    if (direction != "asc" && direction != "desc")
      return unexpected(CmdError::make("badArgs", "--sort direction must be asc or desc, got: " + std::string(direction)));
    spec.descending = direction == "desc";
  }
  // Checks only the form: lowercase letters, digits and underscores. Whether such a field exists
  // is not decided here.
  bool ok = !field.empty() && std::all_of(field.begin(), field.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
  });
  if (!ok) return unexpected(CmdError::make("badArgs", "--sort expects <field>[:asc|:desc], got: " + std::string(text)));
  spec.field = std::string(field);
  return spec;
}

// The flag's presence is enough; its value is not read.
bool has_refresh_flag(const FlagMap& flags) { return flags.count("refresh") > 0; }

std::optional<std::uint8_t> parse_item_sort_field(std::string_view text) {
  // The codes are written out one by one and are not positions in this table: 7 is not used, and
  // random has 255.
  static const std::pair<std::string_view, std::uint8_t> kFields[] = {
      {"file_name", 0},   {"title", 1},    {"artist", 2},      {"duration", 3},  {"file_size", 4},
      {"modified_at", 5}, {"sample_rate", 6}, {"format", 8},   {"bit_rate", 9},  {"channels", 10},
      {"bit_depth", 11},  {"library", 12}, {"has_loop", 13},   {"description", 14}, {"genre", 15},
      {"ucs", 16},        {"rating", 17},  {"folder", 18},     {"random", 255}};
  const std::string name = trim_white(text);
  for (const auto& [n, code] : kFields)
    if (n == name) return code;
  return std::nullopt;
}

}  // namespace orvane::cli
