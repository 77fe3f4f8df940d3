#pragma once
// Short numbers for tree nodes, so people and assistants can name a node
// without its uuid. A canonical numbering counts 1, 2, 3 ... in list order;
// a patch keeps every number that is still valid and gives new nodes fresh
// ones, never reusing a number until the next canonical numbering. Children
// are numbered in a scope of their parent. The caller holds the state's lock.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace orvane::domain::collections {

struct OpIndexNode {
  std::string key;
  std::vector<std::string> children;  // child keys, in order
};

struct ChildScope {
  std::unordered_map<std::string, std::uint32_t> numbers;
  std::uint32_t last = 0;
};

struct OpIndexNumbering {
  std::unordered_map<std::string, std::uint32_t> numbers;
  std::uint32_t last = 0;
  std::unordered_map<std::string, ChildScope> child_scopes;
};

void assign_canonical_op_index(OpIndexNumbering& numbering, const std::vector<OpIndexNode>& nodes);
void assign_op_index_numbers(OpIndexNumbering& numbering, const std::vector<OpIndexNode>& nodes);

}  // namespace orvane::domain::collections
