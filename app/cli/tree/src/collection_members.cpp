// Matched sounds into collection members, and the errors of the member rules.
#include "cli_tree/collection_members.h"

#include <charconv>
#include <set>

#include "cli/select_condition.h"

namespace orvane::cli::tree {

// Turns option texts and matched sounds into the values a collection change is built from, and
// words the errors of the member rules. An option's JSON becomes a SoundQuery here; once it is
// evaluated elsewhere, member_keys_of turns the resulting sound keys into the pairs a collection
// stores. For the option readers an absent option is an empty optional, while a present but
// malformed one is an error. Nothing here reads the database or keeps state.
Result<std::optional<queries::SoundQuery>, CmdError> read_conditions_option(const OptionMap& options,
                                                                            std::string_view option) {
  auto value = first_option_value(options, option);
  if (!value) return std::optional<queries::SoundQuery>{};
  const std::string name(option);
  // Blanks before the JSON (a pasted value, an indented file) are no part of it.
  const std::string text = trim_unicode(*value);
  // The empty test must come first, since front on an empty string is undefined. The message
  // quotes the value as given, untrimmed.
  if (text.empty() || text.front() != '{')
    return unexpected(bad_args_error("--" + name + " takes the conditions as JSON, got: " + *value)
                          .with_hint("write it like --select, e.g. --" + name + " '{\"in\":\"result:<token>\"}' or --" + name +
                                     " '{\"all\":[{\"in\":\"library:SFX\"},{\"q\":\"rain\"}]}'"));
  auto expr = queries::select_expr_from_json_text(text);
  if (!expr) {
    // The parser speaks of --select; here the conditions came with another option.
    CmdError error = expr.error();
    // The search resumes behind the inserted text, so an option whose own name begins with
    // "select" cannot loop forever. For "add", the 8 characters of "--select" become "--add" and
    // the search goes on 5 characters further.
    for (std::size_t at = error.message.find("--select"); at != std::string::npos;
         at = error.message.find("--select", at + name.size() + 2))
      error.message.replace(at, 8, "--" + name);
    return unexpected(std::move(error));
  }
  queries::SoundQuery query;
  query.condition = std::move(*expr);
  query.paging.all = true;
  return std::optional<queries::SoundQuery>{std::move(query)};
}

CmdError scratch_in_collection_error() {
  return CmdError::make("scratchReadOnly", "scratch sounds cannot be put in a collection (as in the app)")
      .with_hint("register the files in a library first, or leave scratch sounds out (e.g. --not scratch:)");
}

// Keeps order and duplicates, and one unusable key refuses the whole list. Library id 0 marks a
// scratch sound and is tested first, to get its own error.
Result<std::vector<ItemKey>, CmdError> member_keys_of(const queries::SoundKeys& keys) {
  std::vector<ItemKey> out;
  out.reserve(keys.size());
  for (const auto& key : keys) {
    if (key.library_id == 0) return unexpected(scratch_in_collection_error());
    // Must precede the cast below, which would turn a library id of -1 into 4294967295.
    if (key.library_id < 0 || key.file_id < 0)
      return unexpected(CmdError::make("badArgs", "the sound " + std::to_string(key.library_id) + ":" +
                                                      std::to_string(key.file_id) +
                                                      " has an id a collection cannot hold (nothing was changed)")
                            .with_hint("leave this sound out of the conditions"));
    out.emplace_back(static_cast<std::uint32_t>(key.library_id), key.file_id);
  }
  return out;
}

// The first occurrence keeps its place: 7:1, 7:2, 7:1 becomes 7:1, 7:2.
std::vector<ItemKey> distinct_keys(const std::vector<ItemKey>& keys) {
  std::set<ItemKey> seen;
  std::vector<ItemKey> out;
  for (const auto& k : keys)
    if (seen.insert(k).second) out.push_back(k);
  return out;
}

CmdError collection_locked_error(std::string_view name) {
  return CmdError::make("locked", "the collection \"" + std::string(name) + "\" is locked, so its items cannot be changed")
      .with_hint("unlock it in the app first (renaming, moving and deleting it still work, as in the app)");
}

CmdError collection_full_error(std::uint64_t left_out) {
  std::string message = "a collection holds at most " + std::to_string(kCollectionCap) + " sounds, so ";
  // Zero means that the number is not known, not that all sounds fitted.
  message += left_out ? std::to_string(left_out) + " of the matched sounds were not added"
                      : "some of the matched sounds were not added";
  return CmdError::make("partial", std::move(message))
      .with_hint("the sounds that fit were added; make another collection for the rest");
}

Result<SortItems, CmdError> parse_sort_items(std::string_view value) {
  std::string key(value);
  bool descending = false;
  // Only a last part of exactly "asc" or "desc" is cut off: "rating:desc" gives the key "rating",
  // descending. In "rating:up" the colon stays, and the whole text is looked up as the key.
  if (auto colon = key.rfind(':'); colon != std::string::npos) {
    const std::string suffix = key.substr(colon + 1);
    if (suffix == "asc" || suffix == "desc") {
      descending = suffix == "desc";
      key.resize(colon);
    }
  }
  const std::string reported = key;
  key = trim_unicode(key);
  if (!parse_item_sort_field(key))
    return unexpected(bad_args_error("--sort-items: unknown key " + reported)
                          .with_hint("one of file_name, folder, format, duration, channels, bit_depth, bit_rate, "
                                     "sample_rate, has_loop, file_size, modified_at, title, artist, description, "
                                     "genre, library, ucs, rating, random; add :desc for descending"));
  return SortItems{std::move(key), descending};
}

Result<std::optional<std::uint64_t>, CmdError> read_take_option(const OptionMap& options) {
  auto value = first_option_value(options, "take");
  if (!value) return std::optional<std::uint64_t>{};
  std::uint64_t n = 0;
  const char* end = value->data() + value->size();
  auto [ptr, ec] = std::from_chars(value->data(), end, n);
  // from_chars takes no leading blank or "+", so both are refused here. It stops at the first
  // character that is no digit, so "12a" is caught by ptr != end, and a number too large for 64
  // bits by ec.
  if (value->empty() || ec != std::errc() || ptr != end || n == 0)
    return unexpected(bad_args_error("--take expects a whole number from 1, got: " + *value));
  return std::optional<std::uint64_t>{n};
}

}  // namespace orvane::cli::tree
