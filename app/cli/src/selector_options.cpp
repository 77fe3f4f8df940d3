// Reading the shared selector options.
#include "cli/selector_options.h"

#include <algorithm>

#include "search_index/text.h"

namespace orvane::cli {
namespace {

constexpr std::string_view kWhereHint =
    "write it as '<field><op><value>', e.g. 'length>3', 'name~rain' or 'format in wav,flac' (op: = != < <= > >= ~ in)";
// In parse_paging this is both the default and the ceiling for --limit, but only when `similar_to`
// is false; otherwise the default is 200 and this ceiling is not applied.
constexpr std::uint32_t kSearchLimit = 5000;

CmdError where_error(std::string message) { return CmdError::make("badArgs", std::move(message)).with_hint(std::string(kWhereHint)); }

// Unicode white space at the front of `s`: its length in bytes, or 0.
std::size_t white_at(std::string_view s) {
  if (s.empty()) return 0;
  // A UTF-8 character takes at most 4 bytes, so a short prefix is enough. The cut may split a
  // later character, but only the first code point is looked at.
  auto cps = search_index::decode_utf8(s.substr(0, std::min<std::size_t>(4, s.size())));
  if (cps.empty() || !search_index::is_unicode_whitespace(cps[0])) return 0;
  // Encoding the code point again gives the byte length the callers must remove: 1 for a plain
  // space, 3 for the ideographic space U+3000.
  std::string one;
  search_index::append_utf8(one, cps[0]);
  return one.size();
}

std::string_view trim(std::string_view s) {
  while (std::size_t n = white_at(s)) s.remove_prefix(n);
  while (!s.empty()) {
    // Steps back over continuation bytes (10xxxxxx) to the lead byte, so white_at sees a whole
    // character. For "a" followed by U+3000 (4 bytes), `start` moves from 3 to 1 and 3 bytes are
    // cut.
    std::size_t start = s.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    if (!white_at(s.substr(start))) break;
    s.remove_suffix(s.size() - start);
  }
  return s;
}

std::string_view skip_white(std::string_view s) {
  while (std::size_t n = white_at(s)) s.remove_prefix(n);
  return s;
}

// Splits a comma-separated list whose values may be quoted to hold commas; there is no escape for
// a quote inside quotes. Errors are sentence fragments, because parse_where puts "--where " in
// front and the user's text behind.
Result<std::vector<std::string>, std::string> in_list(std::string_view rest) {
  std::vector<std::string> values;
  rest = trim(rest);
  while (!rest.empty()) {
    rest = skip_white(rest);
    std::string value;
    if (!rest.empty() && rest.front() == '"') {
      auto close = rest.find('"', 1);
      if (close == std::string_view::npos) return unexpected(std::string("has an unclosed quote in the 'in' list"));
      value = std::string(rest.substr(1, close - 1));
      // After a closing quote only white space, a comma or the end may follow, so `"a" b` fails
      // the comma check below.
      rest = skip_white(rest.substr(close + 1));
    } else {
      auto comma = rest.find(',');
      value = std::string(trim(rest.substr(0, comma)));
      // The comma stays in `rest`, so that quoted and bare values both go through the same
      // separator check.
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma);
    }
    if (value.empty()) return unexpected(std::string("has an empty value in the 'in' list"));
    values.push_back(std::move(value));
    if (rest.empty()) break;
    if (rest.front() != ',') return unexpected(std::string("expects a comma between values in the 'in' list"));
    rest.remove_prefix(1);
    // Catches a trailing comma, as in `wav,`. Without this the loop would simply end on the empty
    // rest and accept the list.
    if (trim(rest).empty()) return unexpected(std::string("has an empty value in the 'in' list"));
  }
  return values;
}

// Decides whether a --not value names a range or is a plain reference. A one-letter prefix, such
// as the drive in `c:\kick.wav`, never counts as a range, and neither does an unlisted kind.
bool is_range_reference(std::string_view value) {
  auto colon = value.find(':');
  if (colon == std::string_view::npos || colon < 2) return false;
  std::string_view kind = value.substr(0, colon);
  if (!std::all_of(kind.begin(), kind.end(), [](char c) { return (c >= 'a' && c <= 'z') || c == '-'; })) return false;
  // `scratch:` must stand alone, so `scratch:x` is a plain reference. The kinds below accept
  // whatever follows the colon, even nothing.
  if (kind == "scratch") return colon + 1 == value.size();
  for (auto k : {"dir", "home", "library", "libfolder", "colfolder", "collection", "library-set"})
    if (kind == k) return true;
  return false;
}

}  // namespace

Result<WhereCondition, CmdError> parse_where(std::string_view text) {
  const std::string quoted(text);
  std::string_view s = trim(text);
  // The name ends at the first byte outside a-z, 0-9 and _, so `length>3` needs no spaces. Whether
  // such a field exists is not checked here.
  std::size_t n = 0;
  while (n < s.size() && ((s[n] >= 'a' && s[n] <= 'z') || (s[n] >= '0' && s[n] <= '9') || s[n] == '_')) ++n;
  if (n == 0) return unexpected(where_error("--where has no field name: " + quoted));
  WhereCondition c;
  c.field = std::string(s.substr(0, n));
  std::string_view rest = skip_white(s.substr(n));
  // White space must follow `in`, unlike the symbol operators. Since `s` is already trimmed,
  // something other than white space comes after it, and in_list starts with a value to read.
  if (rest.size() > 2 && rest.substr(0, 2) == "in" && white_at(rest.substr(2))) {
    auto values = in_list(rest.substr(2));
    if (!values) return unexpected(where_error("--where " + values.error() + ": " + quoted));
    c.op = WhereOp::In;
    c.values = std::move(*values);
    return c;
  }
  // Must run before the table lookup, where "=" would match and leave "=3" as the value of
  // `length==3`.
  if (rest.substr(0, 2) == "==") return unexpected(where_error("--where uses = for equality, not ==: " + quoted));
  struct Op {
    std::string_view text;
    WhereOp op;
  };
  // The first match wins, so two-character operators come before their one-character prefixes;
  // with "<" first, `length<=3` would give the value "=3".
  static const Op kOps[] = {{"!=", WhereOp::Ne}, {"<=", WhereOp::Le}, {">=", WhereOp::Ge}, {"=", WhereOp::Eq},
                            {"<", WhereOp::Lt},  {">", WhereOp::Gt},  {"~", WhereOp::Match}};
  const Op* found = nullptr;
  for (const auto& op : kOps)
    if (rest.substr(0, op.text.size()) == op.text) {
      found = &op;
      break;
    }
  if (!found) return unexpected(where_error("--where has no valid operator: " + quoted));
  c.op = found->op;
  std::string_view value = trim(rest.substr(found->text.size()));
  // Quotes come off after trimming, so `" rain "` keeps its inner spaces. The size check leaves a
  // lone quote character as it is, and `""` ends in the error below.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  if (value.empty()) return unexpected(where_error("--where has no value: " + quoted));
  c.values = {std::string(value)};
  return c;
}

// An absent option and one stored with no values both give an empty list, so callers test for
// empty before indexing.
std::vector<std::string> option_values(const FlagMap& options, const std::string& name) {
  auto it = options.find(name);
  return it == options.end() ? std::vector<std::string>{} : it->second;
}

Result<void, CmdError> check_not_value(std::string_view value) {
  std::size_t start = 0;
  while (start < value.size() && (value[start] == ' ' || value[start] == '\t' || value[start] == '\n' || value[start] == '\r'))
    ++start;
  // Only text that opens like a JSON object or array is parsed at all. A file name such as `[old]
  // kick.wav` gets that far, fails to parse and is accepted as a reference.
  if (start == value.size() || (value[start] != '{' && value[start] != '[')) return {};
  // With exceptions turned off, bad JSON comes back as a discarded value instead of being thrown.
  const auto parsed = SortedJson::parse(value.substr(start), nullptr, false);
  if (parsed.is_discarded() || !parsed.is_structured()) return {};
  return unexpected(CmdError::make("badArgs", "--not takes references (paths, ids, ranges), not JSON: " + std::string(value))
                        .with_hint("write conditions with --select, e.g. --select '{\"not\":{\"where\":\"rating>=3\"}}'"));
}

// Builds one "not" condition, using "any" only when both sorts are present: `a.wav` and `dir:x`
// give {"not":{"any":[{"ref":["a.wav"]},{"in":["dir:x"]}]}}.
SortedJson parse_not_refs(const std::vector<std::string>& values) {
  SortedJson refs = SortedJson::array(), ranges = SortedJson::array();
  for (const auto& v : values) (is_range_reference(v) ? ranges : refs).push_back(v);
  if (ranges.empty()) return {{"not", {{"ref", refs}}}};
  if (refs.empty()) return {{"not", {{"in", ranges}}}};
  return {{"not", {{"any", SortedJson::array({{{"ref", refs}}, {{"in", ranges}}})}}}};
}

Result<Strength, CmdError> parse_strength(std::string_view text) {
  if (text == "high") return Strength::High;
  if (text == "medium") return Strength::Medium;
  if (text == "low") return Strength::Low;
  return unexpected(CmdError::make("badArgs", "strength expects high | medium | low, got: " + std::string(text)));
}

Result<std::uint32_t, CmdError> parse_u32_option(std::string_view name, std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  std::uint64_t value = 0;
  // Ten digits reach at most 9999999999, which fits in 64 bits, so the range check below sees the
  // true value. Leading zeros count towards the ten.
  bool ok = !digits.empty() && digits.size() <= 10;
  for (char c : digits) {
    if (c < '0' || c > '9') ok = false;
    else value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  // 4294967296 also has ten digits and passes the length test; it is refused here, before the cast
  // could wrap it to 0.
  if (!ok || value > 4294967295u)
    return unexpected(CmdError::make("badArgs", "--" + std::string(name) + " expects a non-negative integer up to 4294967295, got: " +
                                                    std::string(text)));
  return static_cast<std::uint32_t>(value);
}

Result<Paging, CmdError> parse_paging(const FlagMap& options, bool similar_to) {
  Paging p;
  p.limit = similar_to ? 200 : kSearchLimit;
  auto limit = option_values(options, "limit");
  if (limit.size() > 1) return unexpected(CmdError::make("badArgs", "--limit can be given only once"));
  if (!limit.empty()) {
    auto value = parse_u32_option("limit", limit[0]);
    ORVANE_TRY(value);
    if (*value == 0) return unexpected(CmdError::make("badArgs", "--limit must be 1 or more"));
    if (!similar_to && *value > kSearchLimit)
      return unexpected(CmdError::make("badArgs", "--limit is at most " + std::to_string(kSearchLimit) +
                                                      " (the app's search limit), got " + std::to_string(*value))
                            .with_hint("use --all to stream every item, or page with --cursor <next_cursor>"));
    p.limit = *value;
  }
  auto cursor = option_values(options, "cursor");
  if (!cursor.empty()) {
    if (cursor[0].empty()) return unexpected(CmdError::make("badArgs", "--cursor needs the next_cursor value of the previous page"));
    p.cursor = cursor[0];
  }
  // Only the presence of the option matters; its values are not read.
  p.all = options.count("all") > 0;
  return p;
}

CmdError min_seed_hits_error() { return CmdError::make("badArgs", "--min-seed-hits must be 1 or more"); }

// Keeps the order of first appearance and drops repeats: title, name, title becomes title, name.
// One unknown field refuses the whole list.
Result<std::vector<std::string>, CmdError> parse_q_fields(const std::vector<std::string>& values) {
  static const std::vector<std::string> kFields{"name", "dir", "title", "producer", "description", "genre", "ucs"};
  std::vector<std::string> out;
  for (const auto& v : values) {
    if (std::find(kFields.begin(), kFields.end(), v) == kFields.end())
      return unexpected(CmdError::make("badArgs", "--q-fields expects one of name | dir | title | producer | description | genre | ucs, got: " + v));
    if (std::find(out.begin(), out.end(), v) == out.end()) out.push_back(v);
  }
  return out;
}

}  // namespace orvane::cli
