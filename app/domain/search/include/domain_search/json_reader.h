#pragma once
// Strict reading of JSON that comes from outside (front-end, command line, MCP,
// stored smart rules): a key given twice is refused, integers refuse fractions
// and exponents, and every refusal carries the reader's description ("missing
// field `query`", "invalid type: null, expected a string", ...), which the
// callers quote to the user.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace orvane::domain::search {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

struct StrictJsonError {
  // The member of the outermost object inside which the fault lies, so an
  // argument error can name its argument; empty when the fault is not inside one.
  std::string top_level_key;
  std::string message;
};

// Parses `text` as one JSON value (white space around it allowed). Refuses
// syntax errors and duplicate keys at any depth. Any thread, no shared state.
Result<Json, StrictJsonError> parse_strict_json(std::string_view text);

// The reader's description of a value of the wrong kind: "null", "boolean `true`",
// "integer `-1`", "floating point `5.0`", "string \"x\"", "sequence", "map".
std::string describe_json_value(const Json& value);

// "invalid type: <description>, expected <expected>".
std::string invalid_type(const Json& value, std::string_view expected);
// "missing field `<key>`".
std::string missing_field(std::string_view key);

// Scalar readers; `expected` texts follow the reader's names (u8, u32, u64, i64,
// a boolean, a string).
Result<std::uint8_t, std::string> read_u8(const Json& value);
Result<std::uint32_t, std::string> read_u32(const Json& value);
Result<std::uint64_t, std::string> read_u64(const Json& value);
Result<std::int64_t, std::string> read_i64(const Json& value);
Result<bool, std::string> read_bool(const Json& value);
Result<std::string, std::string> read_string(const Json& value);

Result<std::vector<std::uint8_t>, std::string> read_u8_list(const Json& value);
Result<std::vector<std::uint32_t>, std::string> read_u32_list(const Json& value);
Result<std::vector<std::int64_t>, std::string> read_i64_list(const Json& value);
Result<std::vector<std::string>, std::string> read_string_list(const Json& value);

// A member of an object: nullptr when absent. `object` must be an object.
const Json* find_member(const Json& object, std::string_view key);

// An optional member: absent or null gives nothing; otherwise `read` decides.
template <typename Reader>
auto read_optional_member(const Json& object, std::string_view key, Reader read)
    -> Result<std::optional<typename decltype(read(object))::value_type>, std::string> {
  using T = typename decltype(read(object))::value_type;
  const Json* member = find_member(object, key);
  if (member == nullptr || member->is_null()) return std::optional<T>{};
  auto value = read(*member);
  if (!value) return unexpected(std::move(value).error());
  return std::optional<T>(std::move(*value));
}

// A required member: absent gives "missing field"; null is read (and refused) by `read`.
template <typename Reader>
auto read_required_member(const Json& object, std::string_view key, Reader read)
    -> decltype(read(object)) {
  const Json* member = find_member(object, key);
  if (member == nullptr) return unexpected(missing_field(key));
  return read(*member);
}

// A list member whose absence means empty but whose null is an error.
template <typename Reader>
auto read_list_member(const Json& object, std::string_view key, Reader read)
    -> decltype(read(object)) {
  const Json* member = find_member(object, key);
  if (member == nullptr) return typename decltype(read(object))::value_type{};
  return read(*member);
}

}  // namespace orvane::domain::search
