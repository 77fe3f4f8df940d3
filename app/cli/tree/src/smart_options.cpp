// --smart's value and the options that go with it.
#include <algorithm>

#include "cli/select_condition.h"
#include "cli_tree/smart_rules.h"

namespace orvane::cli::tree {
namespace {

// Changes only the bytes A to Z; other bytes, such as those of UTF-8 text, pass through unchanged.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

Result<SmartRulesInput, CmdError> parse_smart_value(std::string_view value) {
  // The value is trimmed before any test, so " search-query: " counts as search-query:.
  const std::string text = trim_unicode(value);
  SmartRulesInput out;
  // The exact lowercase form is the one way to set last_search; rules is then left at its default,
  // and smart_query_from_rules looks at last_search first.
  if (text == "search-query:") {
    out.last_search = true;
    return out;
  }
  // The lowered copy serves only to recognise near misses: "@Search" or "SEARCH-QUERY" gets a hint
  // with the right spelling instead of the general error below. The JSON branch reads the text as
  // it was written.
  const std::string lower = ascii_lower(text);
  if (lower == "@search" || lower == "search-query")
    return unexpected(bad_args_error("--smart does not take " + text)
                          .with_hint("write search-query: (lowercase, with the colon) for the last search run in the app"));
  // Only a JSON object is parsed. An empty value or an array goes on to the last error, which
  // shows both forms.
  if (!text.empty() && text.front() == '{') {
    auto rules = queries::select_expr_from_json_text(text);
    if (!rules) {
      CmdError e = std::move(rules.error());
      // The parser is the one shared with --select, so the option name in its message is changed
      // to the one the user typed.
      e.message = replace_option_label(std::move(e.message), "--smart");
      return unexpected(std::move(e));
    }
    out.rules = std::move(*rules);
    return out;
  }
  return unexpected(bad_args_error("--smart takes the conditions as JSON or search-query:, got: " + text)
                        .with_hint("write it like --select, e.g. --smart '{\"all\":[{\"q\":\"rain\"},{\"where\":\"length>3\"}]}', "
                                   "or --smart search-query:"));
}

// Checks the options that may stand beside --smart and gives back the search fields. An empty list
// means --q-fields was not given, and smart_query_from_rules then takes the fields from the saved
// rule or from the app's setting.
Result<std::vector<std::string>, CmdError> smart_side_options(const OptionMap& options) {
  static const std::vector<std::string> kFields{"name", "dir", "title", "producer", "description", "genre", "ucs"};
  std::vector<std::string> out;
  if (auto it = options.find("q-fields"); it != options.end())
    for (const auto& v : it->second) {
      if (std::find(kFields.begin(), kFields.end(), v) == kFields.end())
        return unexpected(bad_args_error("--q-fields expects one of name | dir | title | producer | description | genre | "
                                         "ucs, got: " + v));
      // Repeats are dropped and the first order is kept: name, title, name gives name, title.
      if (std::find(out.begin(), out.end(), v) == out.end()) out.push_back(v);
    }
  if (option_present(options, "sort"))
    return unexpected(bad_args_error("--sort does not go with --smart: the app's smart collection editor has no order setting")
                          .with_hint("the list of a smart collection is shown in the order set in the app"));
  return out;
}

// Gives the first conflict only: sound references come before the flags, and the flags are tried
// in the order of the list. An empty result means there is no conflict.
std::optional<CmdError> smart_conflict_check(const std::vector<std::string>& refs, const OptionMap& options) {
  if (!refs.empty())
    return bad_args_error("with --smart, write the conditions inside the --smart JSON, not as sound references")
        .with_hint("e.g. --smart '{\"all\":[{\"in\":\"library:Foley\"},{\"q\":\"rain\"}]}'");
  for (const char* flag : {"select", "in", "q", "tag", "not-tag", "tag-mode", "untagged", "where", "not", "not-similar-to",
                           "strength", "similar-to", "min-seed-hits", "take"})
    if (option_present(options, flag))
      return bad_args_error("--smart cannot be combined with --" + std::string(flag))
          .with_hint("write every condition inside the --smart JSON (it takes the same JSON as --select); --q-fields and "
                     "--sort can be given with it");
  return std::nullopt;
}

}  // namespace orvane::cli::tree
