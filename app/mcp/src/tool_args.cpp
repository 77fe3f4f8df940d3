// Typed reads of tool arguments with serde-like messages.
#include "mcp/tool_args.h"

namespace orvane::mcp {
namespace {

std::string kind_of(const json::Json& v) {
  if (v.is_null()) return "null";
  if (v.is_boolean()) return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
  if (v.is_number_integer()) return "integer `" + v.dump() + "`";
  if (v.is_number_float()) return "floating point `" + v.dump() + "`";
  if (v.is_string()) return "string " + v.dump();
  if (v.is_array()) return "a sequence";
  return "a map";
}

std::string invalid_type(const json::Json& v, std::string_view expected) {
  return "invalid type: " + kind_of(v) + ", expected " + std::string(expected);
}

template <typename T>
Result<std::optional<T>, std::string> optional_unsigned(const json::Json* v, std::uint64_t max,
                                                        std::string_view expected) {
  if (!v || v->is_null()) return std::optional<T>{};
  if (v->is_number_unsigned()) {
    auto n = v->get<std::uint64_t>();
    if (n > max) return unexpected("invalid value: integer `" + v->dump() + "`, expected " + std::string(expected));
    return std::optional<T>(static_cast<T>(n));
  }
  if (v->is_number_integer())
    return unexpected("invalid value: integer `" + v->dump() + "`, expected " + std::string(expected));
  return unexpected(invalid_type(*v, expected));
}

}  // namespace

ArgReader::ArgReader(const json::Json* args) : args_(args) {
  if (args_ && args_->is_null()) args_ = nullptr;
  if (args_ && !args_->is_object()) shape_error_ = invalid_type(*args_, "a map");
}

const json::Json* ArgReader::find(std::string_view name) const {
  if (!args_ || !args_->is_object()) return nullptr;
  auto it = args_->find(std::string(name));
  return it == args_->end() ? nullptr : &*it;
}

Result<std::string, std::string> ArgReader::text(std::string_view name) const {
  const json::Json* v = find(name);
  if (!v) return unexpected("missing field `" + std::string(name) + "`");
  if (!v->is_string()) return unexpected(invalid_type(*v, "a string"));
  return v->get<std::string>();
}

Result<std::optional<std::string>, std::string> ArgReader::optional_text(std::string_view name) const {
  const json::Json* v = find(name);
  if (!v || v->is_null()) return std::optional<std::string>{};
  if (!v->is_string()) return unexpected(invalid_type(*v, "a string"));
  return std::optional<std::string>(v->get<std::string>());
}

Result<std::optional<bool>, std::string> ArgReader::optional_bool(std::string_view name) const {
  const json::Json* v = find(name);
  if (!v || v->is_null()) return std::optional<bool>{};
  if (!v->is_boolean()) return unexpected(invalid_type(*v, "a boolean"));
  return std::optional<bool>(v->get<bool>());
}

Result<std::optional<std::uint8_t>, std::string> ArgReader::optional_u8(std::string_view name) const {
  return optional_unsigned<std::uint8_t>(find(name), 255, "u8");
}

Result<std::optional<std::uint32_t>, std::string> ArgReader::optional_u32(std::string_view name) const {
  return optional_unsigned<std::uint32_t>(find(name), 0xFFFFFFFFull, "u32");
}

}  // namespace orvane::mcp
