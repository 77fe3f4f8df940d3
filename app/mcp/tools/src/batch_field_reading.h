#pragma once
// Reading many optional fields one after another: the first failure stops the
// chain and keeps the reader's text.
#include <string>
#include <utility>

#include "base/result.h"

namespace orvane::mcp_tools {

template <typename T>
bool take_field(Result<T, std::string>&& value, T& into, std::string& error) {
  if (!value) {
    error = value.error();
    return false;
  }
  into = std::move(*value);
  return true;
}

}  // namespace orvane::mcp_tools
