// Names, places and the shared errors of the tree verbs.
#include "cli_tree/tree_rules.h"

#include <uuid/uuid.h>

#include <algorithm>

#include "base/logging.h"
#include "base/unicode.h"
#include "cli_tree/tree_change.h"
#include "database/held_database.h"
#include "domain_mutation/mut_error.h"
#include "domain_mutation/node_name_limit.h"
#include "search_index/text.h"

namespace orvane::cli::tree {
namespace {

constexpr std::string_view kLog = "orvane::cli";

}  // namespace

// Returns the same object on each call, initialised on first use. Callers may keep its address,
// and resolve_parent_folder_same_tree relies on that identity, so this must not return by value.
const TreeSpec& collection_tree() {
  static const TreeSpec spec{"collection_folder", "collection", "colfolder", "collections"};
  return spec;
}

const TreeSpec& library_tree() {
  static const TreeSpec spec{"organizing_folder", "library", "libfolder", "libraries"};
  return spec;
}

std::string trim_unicode(std::string_view text) { return search_index::trim_unicode_space(text); }

// The qualified call reaches the function in the outer namespace; without the qualifier this
// function would call itself.
std::string name_key(std::string_view name) { return orvane::name_key(name); }

// When an option is repeated the first value counts. An option with an empty value list is treated
// as not given.
std::optional<std::string> first_option_value(const OptionMap& options, std::string_view name) {
  auto it = options.find(std::string(name));
  if (it == options.end() || it->second.empty()) return std::nullopt;
  return it->second.front();
}

// Tells whether a value exists, not what it is: an empty string still counts as present.
bool option_present(const OptionMap& options, std::string_view name) { return first_option_value(options, name).has_value(); }

// Only the exact text "true" counts. A value such as "collections" gives false here and is read by
// tree_from_top_value.
bool top_flag_set(const OptionMap& options) { return first_option_value(options, "top") == "true"; }

// Three outcomes: an empty optional when --name was not given, the trimmed name, or an error when
// only space was given. Callers can thus tell "not given" from "blank".
Result<std::optional<std::string>, CmdError> read_name_option(const OptionMap& options) {
  auto value = first_option_value(options, "name");
  if (!value) return std::optional<std::string>{};
  std::string name = trim_unicode(*value);
  if (name.empty()) return unexpected(bad_args_error("--name needs a name (not empty)"));
  return std::optional<std::string>(std::move(name));
}

Result<std::optional<std::string>, CmdError> read_collection_name_option(const OptionMap& options) {
  auto name = read_name_option(options);
  // Passes on both an error and a name that was not given, so the length check below can
  // dereference twice.
  if (!name || !*name) return name;
  if (auto limit = domain::mutation::validate_node_name_length(**name); !limit)
    return unexpected(mut_error_to_cmd_error(limit.error()));
  return name;
}

// resolve_tag splits a path at every "/", so a tag with a slash in its name could not be reached
// by path.
Result<std::optional<std::string>, CmdError> read_tag_name_option(const OptionMap& options) {
  auto name = read_name_option(options);
  if (!name || !*name) return name;
  if ((*name)->find('/') != std::string::npos)
    return unexpected(bad_args_error("a tag name cannot contain \"/\": " + **name)
                          .with_hint("\"/\" separates parent and child; create the parent first and pass it with --parent tag:\u2026"));
  return name;
}

Result<std::optional<std::uint32_t>, CmdError> read_position_option(const OptionMap& options, std::string_view name) {
  auto value = first_option_value(options, name);
  if (!value) return std::optional<std::uint32_t>{};
  std::string_view digits = *value;
  // One plus sign is accepted, so "+5" is 5; in "++5" the second sign fails the digit test.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  std::uint64_t n = 0;
  // Ten digits are enough for 4294967295. Longer input still runs through the loop and may wrap n,
  // but unsigned wrapping is defined and ok is already false. Leading zeros count, so eleven
  // digits are refused whatever their value.
  bool ok = !digits.empty() && digits.size() <= 10;
  for (char c : digits) {
    if (c < '0' || c > '9') {
      ok = false;
      break;
    }
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  // This checks only that the position is at least 1 and fits 32 bits. Whether it fits a
  // particular list is a separate matter, with position_out_of_range_error as its message.
  if (!ok || n == 0 || n > 4294967295ULL)
    return unexpected(bad_args_error("--" + std::string(name) + " expects a position from 1 (1 = first), got: " + *value));
  return std::optional<std::uint32_t>(static_cast<std::uint32_t>(n));
}

// An empty result means the options are acceptable; a value is the error to report. Giving neither
// option is fine, and --top counts as given whatever its value.
std::optional<CmdError> check_parent_or_top(const OptionMap& options) {
  if (option_present(options, "parent") && option_present(options, "top"))
    return bad_args_error("give either --parent or --top, not both")
        .with_hint("--top puts it at the top level; --parent puts it inside a folder");
  return std::nullopt;
}

Result<const TreeSpec*, CmdError> tree_from_top_value(std::string_view value) {
  if (value == "collections") return &collection_tree();
  if (value == "libraries") return &library_tree();
  return unexpected(bad_args_error("--top takes collections or libraries, got: " + std::string(value)));
}

std::vector<NameClash> name_clashes(const std::vector<SiblingRow>& siblings, std::string_view name) {
  return name_clashes_except(siblings, 0, name);
}

// own_id is the node being renamed, left out so that it cannot clash with itself: changing "kick"
// to "Kick" is allowed if no other sibling has that key. 0 leaves nobody out, which is how
// name_clashes uses it for a new name.
std::vector<NameClash> name_clashes_except(const std::vector<SiblingRow>& siblings, std::uint32_t own_id,
                                           std::string_view name) {
  const std::string key = name_key(name);
  std::vector<NameClash> out;
  for (const auto& s : siblings)
    if ((own_id == 0 || s.id != own_id) && name_key(s.name) == key) out.push_back({s.id, s.name});
  return out;
}

CmdError bad_args_error(std::string message) { return CmdError::make("badArgs", std::move(message)); }

// Lists every clashing sibling under details.candidates with its id and stored name, which may
// differ in case from the name asked for.
CmdError name_taken_error(std::string_view kind_word, std::string_view name, const std::vector<NameClash>& clashes) {
  SortedJson candidates = SortedJson::array();
  for (const auto& c : clashes) candidates.push_back({{"kind", kind_word}, {"id", c.id}, {"name", c.name}});
  CmdError e = CmdError::make("nameTaken", "a " + std::string(kind_word) + " named \"" + std::string(name) + "\" already exists")
                   .with_hint("choose another name, or rename the existing one first (names are compared ignoring case, as in the app)");
  e.details = SortedJson{{"candidates", std::move(candidates)}};
  return e;
}

// largest is inclusive and appears in the message as the upper end of the range.
CmdError position_out_of_range_error(std::string_view option, std::uint64_t value, std::uint64_t largest) {
  return bad_args_error("--" + std::string(option) + " " + std::to_string(value) + " is out of range: it can be 1 to " +
                        std::to_string(largest));
}

CmdError wrong_kind_error(std::string_view what, std::string_view expected, std::string_view kind_word) {
  return CmdError::make("wrongKind", std::string(what) + " takes " + std::string(expected) + ", got a " +
                                         std::string(kind_word) + " reference");
}

CmdError library_subfolder_error(std::string_view reference) {
  return bad_args_error(std::string(reference) +
                        ": a library's subfolder is a real folder on disk; Orvane never renames, moves or deletes it")
      .with_hint("only libfolder: (library folders made in the app) can be changed");
}

// Returns an error only when the detail text points to a damaged file; an empty result lets the
// caller go on to other explanations.
std::optional<CmdError> damaged_database_error(std::string_view what, std::string_view detail) {
  auto file = infra::database::damaged_file_in(detail);
  if (!file) return std::nullopt;
  return CmdError::make("damaged", *file + " in Orvane's data folder is damaged, so " + std::string(what) +
                                       " could not be read (" + std::string(detail) + ")")
      .with_hint("quit Orvane and put the file back from a backup of the data folder");
}

// The reason is logged first, whichever error follows. Then damage is tested, then a busy file,
// and what remains becomes a general internal error that leaves the reason to the log. Both tests
// read the reason's text, so callers should pass the underlying message on unchanged.
CmdError tree_read_error(std::string_view reason) {
  logging::warn(kLog, "CLI: 木の変更の内部の失敗 error={}", reason);
  if (auto damaged = damaged_database_error("the tree", reason)) return *damaged;
  // Another program holding a file is said as every change says it, so the
  // command waits for it as a change does (a deletion's preview writes core.db).
  if (auto busy = domain::mutation::mut_busy_error(reason)) return mut_error_to_cmd_error(*busy);
  return CmdError::make("internal", "internal error while reading the tree").with_hint("see the app's log for the reason");
}

// Uses the displayed text so that database failures go through the same damaged and busy tests as
// other read errors.
CmdError tree_change_error(const infra::database::DbError& error) { return tree_read_error(error.display()); }

SortedJson tree_result_json(std::uint64_t matched, std::uint64_t changed, const std::vector<SortedJson>& renamed,
                            bool dry_run) {
  SortedJson o = SortedJson::object();
  o["auto_detached"] = 0;
  o["changed"] = changed;
  o["dry_run"] = dry_run;
  o["failed"] = SortedJson::array();
  o["matched"] = matched;
  o["renamed"] = SortedJson(renamed);
  // Both counts are unsigned, so a plain subtraction could wrap. 5 matched and 3 changed give 2; 2
  // matched and 3 changed give 0.
  o["unchanged"] = matched >= changed ? matched - changed : 0;
  o["undo_available"] = false;
  // With no renames the field is set to an explicit empty array, so a reader of the result finds a
  // list in either case.
  if (renamed.empty()) o["renamed"] = SortedJson::array();
  return o;
}

// Fields of extra replace fields of the same name, and nested objects are replaced whole, not
// merged. If either side is not an object, target stays as it was. The result is target itself,
// not a copy.
SortedJson& merge_result_fields(SortedJson& target, const SortedJson& extra) {
  if (!target.is_object() || !extra.is_object()) return target;
  for (auto it = extra.begin(); it != extra.end(); ++it) target[it.key()] = it.value();
  return target;
}

std::string new_node_uuid() {
  uuid_t raw;
  uuid_generate_random(raw);
  // A uuid in text form has 36 characters, and uuid_unparse_lower also writes a terminating NUL.
  char text[37];
  uuid_unparse_lower(raw, text);
  return text;
}

}  // namespace orvane::cli::tree
