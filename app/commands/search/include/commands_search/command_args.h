#pragma once
// Taking a command's arguments the way the dispatcher does: by camelCase key,
// in parameter order, the first failure stopping the call with the window
// shell's texts.
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "domain_search/json_reader.h"
#include "domain_search/search_request.h"

namespace orvane::commands::search {

using domain::search::Json;
using domain::search::OrderedJson;

// "state not managed for field `{field}` on command `{command}`. You must call
// `.manage()` before using this command".
std::string state_not_managed(std::string_view field, std::string_view command);

// A required argument: absent (or null when the reader refuses null) fails with
// "invalid args `{key}` for command `{command}`: command {command} missing required key {key}".
template <typename Reader>
auto required_arg(const Json& args, std::string_view command, std::string_view key, Reader read)
    -> Result<typename decltype(read(args))::value_type, std::string> {
  using domain::search::find_member;
  using domain::search::invalid_args;
  const Json* member = args.is_object() ? find_member(args, key) : nullptr;
  if (member == nullptr) {
    return unexpected(invalid_args(
        key, command, std::string("command ") + std::string(command) + " missing required key " +
                          std::string(key)));
  }
  auto value = read(*member);
  if (!value) return unexpected(invalid_args(key, command, value.error()));
  return std::move(*value);
}

// An optional argument: absent or null is nothing.
template <typename Reader>
auto optional_arg(const Json& args, std::string_view command, std::string_view key, Reader read)
    -> Result<std::optional<typename decltype(read(args))::value_type>, std::string> {
  using T = typename decltype(read(args))::value_type;
  using domain::search::find_member;
  const Json* member = args.is_object() ? find_member(args, key) : nullptr;
  if (member == nullptr || member->is_null()) return std::optional<T>{};
  auto value = read(*member);
  if (!value) return unexpected(domain::search::invalid_args(key, command, value.error()));
  return std::optional<T>(std::move(*value));
}

}  // namespace orvane::commands::search
