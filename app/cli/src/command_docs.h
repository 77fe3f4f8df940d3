#pragma once
// What help and describe show of each command beyond its options: the fields
// of its result and a few command lines that work as written.
#include <string>
#include <string_view>
#include <vector>

namespace orvane::cli {

struct ResultField {
  std::string name;
  std::string type;  // string, integer, number, boolean, array or object
  std::string description;
};

// The fields of the command's result (of each item for a list), the change
// summary first for changing commands; empty for help and describe.
std::vector<ResultField> result_fields(std::string_view words);
// Example command lines, each one that runs as written.
std::vector<std::string_view> command_examples(std::string_view words);

}  // namespace orvane::cli
