#pragma once
// JSON nested exactly `levels` deep, for tests of a reader's nesting bound:
// arrays only, or objects and arrays in turn (an object first), the innermost
// level holding a value of its own.
#include <cstddef>
#include <string>

namespace orvane::testing {

inline std::string nested_json(std::size_t levels, bool objects) {
  std::string open, close;
  for (std::size_t i = 0; i < levels; ++i) {
    const bool object = objects && (i % 2 == 0);
    open += object ? R"({"k":)" : "[";
    close.insert(0, object ? "}" : "]");
  }
  return open + (!open.empty() && open.back() == ':' ? "0" : "") + close;
}

}  // namespace orvane::testing
