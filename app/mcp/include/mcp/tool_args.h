#pragma once
// Decoding a tool's `arguments` object into typed fields. Keys the record does
// not name are ignored; the first problem becomes the call's -32602 error
// "failed to deserialize parameters: …".
// A string of the wrong type is quoted by its head (`quoted_value`), and when
// it is cut the text names the field it was sent in.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/strict_json.h"

namespace orvane::mcp {

inline constexpr std::string_view kDecodeFailurePrefix = "failed to deserialize parameters: ";

// For a schema that says `additionalProperties: false`: the decoder's text
// for the first key of `arguments` the schema does not declare ("unknown
// field `x`, expected one of `a`, `b`"), in the arguments' own order; nested
// records (lists of them, records under $defs) are checked where their own
// schema is closed too; under anyOf/oneOf only the branches the value may be
// count (its type admitted, its `const` tags matched), and one that takes
// every key clears it. None for an open schema, absent arguments or
// arguments that are no object.
std::optional<std::string> undeclared_field(const json::Json& schema, const json::Json* arguments);

// While alive, collects every field name a decoder on this thread looks up:
// lets a test hold the names a decoder reads against those its schema lists.
class FieldReadLog {
 public:
  FieldReadLog();
  ~FieldReadLog();
  FieldReadLog(const FieldReadLog&) = delete;
  FieldReadLog& operator=(const FieldReadLog&) = delete;
  const std::set<std::string>& names() const { return names_; }
  // Records `name` in the log alive on this thread, if any.
  static void note(std::string_view name);
  // While alive, lookups are not recorded: for readers over a value the
  // decoder wrapped itself, whose key is none of the arguments'.
  class Paused {
   public:
    Paused();
    ~Paused();
    Paused(const Paused&) = delete;
    Paused& operator=(const Paused&) = delete;

   private:
    FieldReadLog* paused_;
  };

 private:
  FieldReadLog* previous_;
  std::set<std::string> names_;
};

class ArgReader {
 public:
  // `args` may be null (no arguments sent), which reads as {}.
  explicit ArgReader(const json::Json* args);

  // Fails with "missing field `name`" when absent or null, or the type problem.
  Result<std::string, std::string> text(std::string_view name) const;
  // Absent or null: no value.
  Result<std::optional<std::string>, std::string> optional_text(std::string_view name) const;
  Result<std::optional<bool>, std::string> optional_bool(std::string_view name) const;
  // Integers in range only: fractions and out-of-range values fail.
  Result<std::optional<std::uint8_t>, std::string> optional_u8(std::string_view name) const;
  Result<std::optional<std::uint32_t>, std::string> optional_u32(std::string_view name) const;

  Result<std::optional<std::int64_t>, std::string> optional_i64(std::string_view name) const;
  // Any JSON number (integers included).
  Result<std::optional<double>, std::string> optional_number(std::string_view name) const;
  // Lists: every entry of the declared type; the first bad entry fails.
  Result<std::optional<std::vector<std::string>>, std::string> optional_text_list(std::string_view name) const;
  Result<std::optional<std::vector<std::uint8_t>>, std::string> optional_u8_list(std::string_view name) const;
  Result<std::optional<std::vector<std::uint32_t>>, std::string> optional_u32_list(std::string_view name) const;
  Result<std::optional<std::vector<std::int64_t>>, std::string> optional_i64_list(std::string_view name) const;
  // A nested record: an object, read with its own ArgReader (none when absent
  // or null). A list of values in declaration order is the caller's to map.
  Result<std::optional<ArgReader>, std::string> optional_record(std::string_view name) const;
  // A list of nested records.
  Result<std::optional<std::vector<ArgReader>>, std::string> optional_record_list(std::string_view name) const;
  // Any JSON value, taken as given (none when absent or null).
  std::optional<json::Json> optional_any(std::string_view name) const;
  // Whether the key is present (null included).
  bool has(std::string_view name) const { return find(name) != nullptr; }

  // False when `arguments` was given but is not an object.
  const std::optional<std::string>& shape_error() const { return shape_error_; }

 private:
  const json::Json* find(std::string_view name) const;
  const json::Json* args_;
  std::optional<std::string> shape_error_;
};

}  // namespace orvane::mcp
