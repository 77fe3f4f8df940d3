#pragma once
// Strictly read JSON (ordered) turned into the sorted form the command line
// writes, without printing and parsing it again.
#include "base/strict_json.h"
#include "cli/cmd_error.h"

namespace orvane::cli {

inline SortedJson to_sorted(const json::Json& value) {
  switch (value.type()) {
    case json::Json::value_t::object: {
      SortedJson o = SortedJson::object();
      for (auto it = value.begin(); it != value.end(); ++it) o[it.key()] = to_sorted(it.value());
      return o;
    }
    case json::Json::value_t::array: {
      SortedJson a = SortedJson::array();
      for (const auto& v : value) a.push_back(to_sorted(v));
      return a;
    }
    case json::Json::value_t::string: return value.get_ref<const std::string&>();
    case json::Json::value_t::boolean: return value.get<bool>();
    case json::Json::value_t::number_unsigned: return value.get<std::uint64_t>();
    case json::Json::value_t::number_integer: return value.get<std::int64_t>();
    case json::Json::value_t::number_float: return value.get<double>();
    default: return nullptr;
  }
}

}  // namespace orvane::cli
