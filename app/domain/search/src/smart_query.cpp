// Reading the smart-collection rule text.
#include "domain_search/smart_query.h"

#include <fmt/format.h>

#include <array>

namespace orvane::domain::search {
namespace {

// The refusal text in read_value spells out the same names and its switch handles the same types,
// so all three must change together.
constexpr std::array<std::pair<const char*, SmartValueType>, 8> kValueTypes = {{
    {"number", SmartValueType::Number},
    {"numberList", SmartValueType::NumberList},
    {"numberRange", SmartValueType::NumberRange},
    {"stringList", SmartValueType::StringList},
    {"boolean", SmartValueType::Boolean},
    {"date", SmartValueType::Date},
    {"dateRange", SmartValueType::DateRange},
    {"relativeDays", SmartValueType::RelativeDays},
}};

// Stores the first refusal; later reads become no-ops.
struct Reader {
  // Held by reference, so a Reader must not outlive the JSON it reads.
  const Json& object;
  // Empty means nothing has been refused yet. Callers make all their reads and test this once
  // before using the results.
  std::string error;

  // On a refusal out keeps its old value, so it means nothing until error has been checked.
  template <typename T, typename Read>
  void required(std::string_view key, T& out, Read read) {
    if (!error.empty()) return;
    auto v = read_required_member(object, key, read);
    if (!v) {
      error = std::move(v).error();
      return;
    }
    out = std::move(*v);
  }
  // Here out is itself optional, which lets later code tell a member that was left out from an
  // empty list.
  template <typename T, typename Read>
  void optional(std::string_view key, std::optional<T>& out, Read read) {
    if (!error.empty()) return;
    auto v = read_optional_member(object, key, read);
    if (!v) {
      error = std::move(v).error();
      return;
    }
    out = std::move(*v);
  }
};

// The type member is read first because it decides which other members are needed and which fields
// of the result are filled. The remaining fields keep their defaults, so users of a SmartValueDto
// must look at its type before reading a field.
Result<SmartValueDto, std::string> read_value(const Json& json) {
  if (!json.is_object()) return unexpected(invalid_type(json, "internally tagged enum SmartValueDto"));
  const Json* type_member = find_member(json, "type");
  if (type_member == nullptr) return unexpected(missing_field("type"));
  auto type_name = read_string(*type_member);
  if (!type_name) return unexpected(std::move(type_name).error());
  SmartValueDto out;
  bool known = false;
  for (const auto& [name, type] : kValueTypes) {
    if (*type_name == name) {
      out.type = type;
      known = true;
    }
  }
  if (!known) {
    return unexpected(fmt::format(
        "unknown variant `{}`, expected one of `number`, `numberList`, `numberRange`, "
        "`stringList`, `boolean`, `date`, `dateRange`, `relativeDays`",
        *type_name));
  }
  // Reads from the same object as the type. A range therefore has its bounds beside the type, as
  // in {"type": "numberRange", "min": 1, "max": 5}, and has no value member.
  Reader r{json, {}};
  switch (out.type) {
    case SmartValueType::Number:
    // A date is kept in milliseconds here; validation turns it into seconds.
    case SmartValueType::Date:
      r.required("value", out.value, read_i64);
      break;
    case SmartValueType::NumberList:
      r.required("value", out.numbers, read_i64_list);
      break;
    case SmartValueType::NumberRange:
    case SmartValueType::DateRange:
      r.required("min", out.min, read_i64);
      r.required("max", out.max, read_i64);
      break;
    case SmartValueType::StringList:
      r.required("value", out.strings, read_string_list);
      break;
    case SmartValueType::Boolean:
      r.required("value", out.flag, read_bool);
      break;
    case SmartValueType::RelativeDays: {
      // Read as an unsigned 32-bit number and then widened, so a negative day count is refused.
      // The limit also keeps the later product with 86400 far inside 64 bits: 4294967295 days come
      // to about 3.7e14 seconds.
      std::uint32_t days = 0;
      r.required("value", days, read_u32);
      out.value = days;
      break;
    }
  }
  if (!r.error.empty()) return unexpected(std::move(r.error));
  return out;
}

// Field and operator are taken as plain strings. Whether they are known, and whether they fit the
// value's type, is decided in validate_smart_condition.
Result<SmartConditionDto, std::string> read_condition(const Json& json) {
  if (!json.is_object()) return unexpected(invalid_type(json, "struct SmartConditionDto"));
  SmartConditionDto out;
  Reader r{json, {}};
  r.required("field", out.field, read_string);
  r.required("operator", out.op, read_string);
  r.required("value", out.value, read_value);
  if (!r.error.empty()) return unexpected(std::move(r.error));
  return out;
}

// Keeps the order of the rows; one bad row refuses the whole list, so a rule is not run with part
// of its conditions.
Result<std::vector<SmartConditionDto>, std::string> read_conditions(const Json& json) {
  if (!json.is_array()) return unexpected(invalid_type(json, "a sequence"));
  std::vector<SmartConditionDto> out;
  for (const Json& element : json) {
    auto row = read_condition(element);
    if (!row) return unexpected(std::move(row).error());
    out.push_back(std::move(*row));
  }
  return out;
}

// Both members are required. The uuid and path are not looked up here; resolve_scope_dir_refs does
// that when the rule is run.
Result<std::vector<ScopeDirRef>, std::string> read_dir_refs(const Json& json) {
  if (!json.is_array()) return unexpected(invalid_type(json, "a sequence"));
  std::vector<ScopeDirRef> out;
  for (const Json& element : json) {
    if (!element.is_object()) return unexpected(invalid_type(element, "struct ScopeDirRef"));
    ScopeDirRef ref;
    Reader r{element, {}};
    r.required("libraryUuid", ref.library_uuid, read_string);
    r.required("path", ref.path, read_string);
    if (!r.error.empty()) return unexpected(std::move(r.error));
    out.push_back(std::move(ref));
  }
  return out;
}

// The order of the reads decides which refusal is reported when several members are wrong: with a
// bad version and a bad query, the message is about the version.
Result<SmartQuery, std::string> read_query(const Json& json) {
  if (!json.is_object()) return unexpected(invalid_type(json, "struct SmartQuery"));
  SmartQuery out;
  Reader r{json, {}};
  r.required("version", out.version, read_u32);
  r.required("query", out.query, read_string);
  r.optional("libraryId", out.library_id, read_u32);
  r.optional("libraryIds", out.library_ids, read_u32_list);
  r.optional("scopeDirId", out.scope_dir_id, read_u32);
  r.optional("scopeDirIds", out.scope_dir_ids, read_u32_list);
  r.optional("scopeFolderIds", out.scope_folder_ids, read_u32_list);
  r.optional("scopeDirRefs", out.scope_dir_refs, read_dir_refs);
  r.optional("tagIds", out.tag_ids, read_u32_list);
  r.optional("tagMode", out.tag_mode, read_string);
  r.optional("formatFilters", out.format_filters, parse_format_filters);
  r.optional("searchFields", out.search_fields, search_fields_from_value);
  r.optional("sort", out.sort, sort_dto_from_value);
  r.optional("matchMode", out.match_mode, read_string);
  // Skipped after an earlier refusal, because a bad condition returns its own error directly and
  // would hide the first one.
  if (r.error.empty()) {
    // Absent means no rows, but null is refused: a rule must not lose its rows silently.
    if (const Json* rows = find_member(json, "conditions")) {
      auto conditions = read_conditions(*rows);
      if (!conditions) return unexpected(std::move(conditions).error());
      out.conditions = std::move(*conditions);
    }
  }
  if (!r.error.empty()) return unexpected(std::move(r.error));
  return out;
}

}  // namespace

// Malformed JSON and wrongly shaped members share one message prefix. The version is checked last,
// so a rule of version 3 with a badly typed member is reported as bad JSON and not as an
// unsupported version.
Result<SmartQuery, std::string> parse_smart_query(std::string_view text) {
  constexpr std::string_view kBadJson = "smart query JSON が不正です: ";
  auto json = parse_strict_json(text);
  if (!json) return unexpected(std::string(kBadJson) + json.error().message);
  auto query = read_query(*json);
  if (!query) return unexpected(std::string(kBadJson) + query.error());
  // Both accepted versions are read by the same code, and the number stays in the result.
  if (query->version != 1 && query->version != 2) {
    return unexpected(fmt::format("smart query の version が未対応です: {}", query->version));
  }
  return query;
}

}  // namespace orvane::domain::search
