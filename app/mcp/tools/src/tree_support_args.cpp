// Argument readers of the tree tools.
#include "tree_support_args.h"

#include <type_traits>

#include "domain_search/text_util.h"

namespace orvane::mcp_tools {

Result<bool, std::string> bool_with_default(const json::Json* arguments, std::string_view name,
                                            bool fallback) {
  if (!arguments || !arguments->is_object()) return fallback;
  auto it = arguments->find(std::string(name));
  if (it == arguments->end()) return fallback;
  if (it->is_boolean()) return it->get<bool>();
  // The same words ArgReader uses for a value of the wrong type.
  json::Json probe = json::Json::object();
  probe[std::string(name)] = *it;
  mcp::ArgReader reader(&probe);
  auto read = reader.optional_bool(name);
  if (!read) return unexpected(read.error());
  return unexpected(std::string("invalid type: null, expected a boolean"));
}

namespace {

template <typename T, typename Read>
Result<std::optional<std::vector<T>>, std::string> optional_list(const json::Json* arguments,
                                                                 std::string_view name, Read read) {
  if (!arguments || !arguments->is_object()) return std::optional<std::vector<T>>{};
  auto it = arguments->find(std::string(name));
  if (it == arguments->end() || it->is_null()) return std::optional<std::vector<T>>{};
  if (!it->is_array()) {
    json::Json probe = json::Json::object();
    probe["v"] = *it;
    mcp::FieldReadLog::Paused unlogged;
    auto typed = mcp::ArgReader(&probe).optional_bool("v");  // only for the type's words
    std::string words = typed ? std::string() : typed.error();
    auto at = words.find(", expected");
    return unexpected(
        (at == std::string::npos ? std::string("invalid type") : words.substr(0, at)) +
        ", expected a sequence");
  }
  std::vector<T> out;
  for (const auto& element : *it) {
    json::Json probe = json::Json::object();
    probe["v"] = element;
    if (element.is_null())
      return unexpected(std::string("invalid type: null, expected ") +
                        (std::is_same_v<T, std::string> ? "a string" : "u32"));
    mcp::FieldReadLog::Paused unlogged;
    auto value = read(mcp::ArgReader(&probe));
    if (!value) return unexpected(value.error());
    out.push_back(std::move(**value));
  }
  return std::optional<std::vector<T>>(std::move(out));
}

}  // namespace

Result<std::optional<std::vector<std::string>>, std::string> optional_text_list(
    const json::Json* arguments, std::string_view name) {
  return optional_list<std::string>(arguments, name,
                                    [](const mcp::ArgReader& r) { return r.optional_text("v"); });
}

Result<std::optional<std::vector<std::uint32_t>>, std::string> optional_u32_list(
    const json::Json* arguments, std::string_view name) {
  return optional_list<std::uint32_t>(arguments, name,
                                      [](const mcp::ArgReader& r) { return r.optional_u32("v"); });
}

mcp::McpError decode_failure(std::string_view problem) {
  return mcp::invalid_params(std::string(mcp::kDecodeFailurePrefix) + std::string(problem));
}

std::string trim_text(std::string_view text) {
  return std::string(domain::search::trim_unicode_whitespace(text));
}

}  // namespace orvane::mcp_tools
