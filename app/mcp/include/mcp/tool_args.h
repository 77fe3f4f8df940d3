#pragma once
// Decoding a tool's `arguments` object into typed fields. Keys the record does
// not name are ignored; the first problem becomes the call's -32602 error
// "failed to deserialize parameters: …".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/strict_json.h"

namespace orvane::mcp {

inline constexpr std::string_view kDecodeFailurePrefix = "failed to deserialize parameters: ";

class ArgReader {
 public:
  // `args` may be null (no arguments sent), which reads as {}.
  explicit ArgReader(const json::Json* args);

  // Fails with "missing field `name`" when absent, or the type problem.
  Result<std::string, std::string> text(std::string_view name) const;
  // Absent or null: no value.
  Result<std::optional<std::string>, std::string> optional_text(std::string_view name) const;
  Result<std::optional<bool>, std::string> optional_bool(std::string_view name) const;
  // Integers in range only: fractions and out-of-range values fail.
  Result<std::optional<std::uint8_t>, std::string> optional_u8(std::string_view name) const;
  Result<std::optional<std::uint32_t>, std::string> optional_u32(std::string_view name) const;

  // False when `arguments` was given but is not an object.
  const std::optional<std::string>& shape_error() const { return shape_error_; }

 private:
  const json::Json* find(std::string_view name) const;
  const json::Json* args_;
  std::optional<std::string> shape_error_;
};

}  // namespace orvane::mcp
