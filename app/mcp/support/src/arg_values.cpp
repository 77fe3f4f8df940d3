// Parsers of the shared enumerated argument values.
#include "mcp_support/arg_values.h"

#include <unordered_set>

#include "domain_search/text_util.h"
#include "domain_tags/ucs.h"
#include "search_index/column_store.h"

namespace orvane::mcp_support {
namespace {

using domain::search::ascii_lowercase;

// Turns the free text of tool arguments into enum values, format codes and normalised strings. The
// parsers trim Unicode whitespace and ignore ASCII case. Optional arguments fall back to a default
// when absent or blank, while a blank list entry is refused, and a list fails at its first bad
// entry. The UCS functions refuse nothing: a value they do not know is passed on or reported back.
std::string trimmed(std::string_view text) { return std::string(domain::search::trim_unicode_whitespace(text)); }

// Absent or blank after trimming: none; otherwise the trimmed text.
std::optional<std::string> given(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string t = trimmed(*text);
  if (t.empty()) return std::nullopt;
  return t;
}

// The second argument is shown back to the client: the mode and scope parsers pass the trimmed
// text, the format and bit depth parsers the entry as it came.
mcp::McpError refused(std::string message, std::string input) {
  return mcp::invalid_params_echo(std::move(message), std::move(input));
}

}  // namespace

// True means "and". Absent or blank gives "or".
Result<bool, mcp::McpError> parse_tag_mode_and(const std::optional<std::string>& text) {
  auto t = given(text);
  if (!t) return false;
  std::string lower = ascii_lowercase(*t);
  if (lower == "and") return true;
  if (lower == "or") return false;
  return unexpected(refused("invalid tag_mode (use \"and\" or \"or\")", *t));
}

Result<LibraryScope, mcp::McpError> parse_library_scope(const std::optional<std::string>& text) {
  auto t = given(text);
  if (!t) return LibraryScope::All;
  std::string lower = ascii_lowercase(*t);
  if (lower == "all") return LibraryScope::All;
  if (lower == "home") return LibraryScope::Home;
  if (lower == "others") return LibraryScope::Others;
  return unexpected(refused("invalid library_scope (use \"all\", \"home\", or \"others\")", *t));
}

// All leading dots are dropped, so "..WAV" is read as "wav". An entry of dots alone leaves nothing
// and is refused.
Result<std::uint8_t, mcp::McpError> parse_format(const std::string& entry) {
  std::string t = trimmed(entry);
  std::size_t dots = t.find_first_not_of('.');
  std::string rest = dots == std::string::npos ? std::string() : ascii_lowercase(std::string_view(t).substr(dots));
  // The unknown code doubles as the failure mark, so it is never returned as a valid format.
  std::uint8_t code = rest.empty() ? search_index::kUnknownFormat : search_index::format_code_from_ext(rest);
  if (code == search_index::kUnknownFormat) {
    return unexpected(refused("unsupported format (supported: wav, aiff, aif, mp3, flac, aac, ogg, m4a)", entry));
  }
  return code;
}

// Order and duplicates are kept.
Result<std::vector<std::uint8_t>, mcp::McpError> parse_formats(const std::vector<std::string>& entries) {
  std::vector<std::uint8_t> out;
  for (const auto& e : entries) {
    auto code = parse_format(e);
    ORVANE_TRY(code);
    out.push_back(*code);
  }
  return out;
}

// Gives one spelling per depth, so that equal depths compare equal as strings: " +024 " becomes
// "24" and "32F" becomes "32f".
Result<std::string, mcp::McpError> parse_bit_depth(const std::string& entry) {
  auto fail = [&] {
    return unexpected(refused("invalid bit depth (use \"16\", \"24\", \"32\", or \"32f\" for 32-bit float)", entry));
  };
  std::string t = ascii_lowercase(trimmed(entry));
  if (t.empty()) return fail();
  bool is_float = false;
  // Takes off a single f. "f" alone then has no digits left, and "32ff" still holds a letter, so
  // both fail below.
  if (t.back() == 'f') {
    is_float = true;
    t.pop_back();
  }
  std::string_view digits = t;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return fail();
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return fail();
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Tested after each digit, so the 64-bit value never gets beyond ten times the 32-bit maximum
    // plus 9 and cannot wrap, however long the entry is.
    if (value > 0xFFFFFFFFull) return fail();
  }
  return std::to_string(value) + (is_float ? "f" : "");
}

Result<std::vector<std::string>, mcp::McpError> parse_bit_depths(const std::vector<std::string>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) {
    auto depth = parse_bit_depth(e);
    ORVANE_TRY(depth);
    out.push_back(std::move(*depth));
  }
  return out;
}

// The output matches the input in length and order. A category name is tried first and kept as
// typed. Only then is the value looked up as a subcategory and rewritten to "category -
// subcategory".
std::vector<std::string> normalize_ucs_categories(const std::vector<std::string>& values) {
  std::vector<std::string> out;
  out.reserve(values.size());
  for (const auto& v : values) {
    if (domain::tags::ucs_category_name(trimmed(v))) {
      out.push_back(v);
      continue;
    }
    if (auto sub = domain::tags::ucs_lookup(trimmed(v))) {
      out.push_back(sub->first + " - " + sub->second);
      continue;
    }
    out.push_back(v);
  }
  return out;
}

// Uses the same two lookups as normalize_ucs_categories, so it names just the values which that
// function passes through for want of a match.
std::vector<std::string> ucs_categories_outside_vocabulary(const std::vector<std::string>& values) {
  std::vector<std::string> out;
  for (const auto& v : values)
    if (!domain::tags::ucs_category_name(trimmed(v)) && !domain::tags::ucs_lookup(trimmed(v))) out.push_back(v);
  return out;
}

}  // namespace orvane::mcp_support
