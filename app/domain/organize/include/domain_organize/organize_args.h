#pragma once
// The arguments of one organize call as they arrive: `ops`, each an op record
// of 28 keys of which only `op` is required. The reader checks JSON types
// only; what each key means for each kind is the op parse's and the
// planner's. Refusals carry the JSON reader's texts.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "domain_search/json_reader.h"

namespace orvane::domain::organize {

using Json = search::Json;

// Per search field: absent keeps the smart collection's switch, a bool sets it.
struct SearchFieldsPatch {
  std::optional<bool> file_name;
  std::optional<bool> folder_path;
  std::optional<bool> title;
  std::optional<bool> artist;
  std::optional<bool> description;
  std::optional<bool> genre;
  std::optional<bool> ucs;
  bool any_given() const;
  bool operator==(const SearchFieldsPatch&) const = default;
};

// Absent and JSON null both read as "not given".
struct OrganizeOpArgs {
  std::string op;
  std::optional<std::string> target;
  std::optional<std::string> system_collection;
  std::optional<std::string> new_name;
  std::optional<std::string> new_parent;
  std::optional<std::uint32_t> position;
  std::optional<std::string> ref;
  std::optional<std::string> name;
  std::optional<std::string> parent;
  std::optional<std::string> confirm_token;
  std::optional<std::string> order;
  std::optional<std::string> source;
  std::optional<std::vector<std::string>> sources;
  std::optional<bool> delete_sources;
  std::optional<Json> conditions;  // any JSON value, kept as given
  std::optional<std::string> match_mode;
  std::optional<std::vector<std::string>> ucs_tags;
  std::optional<std::string> ucs_tag_mode;
  std::optional<std::string> by;
  std::optional<std::string> keyword;
  std::optional<std::vector<std::string>> formats;
  std::optional<std::vector<std::uint8_t>> channels;
  std::optional<std::vector<std::string>> bit_depths;
  std::optional<std::vector<std::uint32_t>> sample_rates;
  std::optional<bool> has_loop;
  std::optional<std::vector<std::string>> length_buckets;
  std::optional<std::vector<std::uint8_t>> ratings;
  std::optional<SearchFieldsPatch> search_fields;
  bool operator==(const OrganizeOpArgs&) const = default;
};

struct OrganizeArgs {
  std::vector<OrganizeOpArgs> ops;
};

// One op: an object (or the record's array form, values in key order).
// Unknown keys are ignored; a missing `op`, a value of the wrong JSON type or
// an integer outside its width is refused with the reader's text.
Result<OrganizeOpArgs, std::string> deserialize_organize_op_args(const Json& value);
Result<std::optional<SearchFieldsPatch>, std::string> deserialize_search_fields_patch(const Json& value);
// {"ops": [...]}; stops at the first op that does not read.
Result<OrganizeArgs, std::string> deserialize_organize_args(const Json& value);
// The same from JSON text, where a key given twice is refused too.
Result<OrganizeArgs, std::string> parse_organize_args(std::string_view text);

enum class SystemCollectionKind : std::uint8_t { Scratch, Check, History };

// "scratch", "check", "history" after trimming Unicode white space, ASCII case
// ignored; anything else is none.
std::optional<SystemCollectionKind> system_collection_from_name(std::string_view name);

}  // namespace orvane::domain::organize
