// collections.json of a collection file: the streaming reader must take any
// bytes, refuse what is not a tree within its limits, and give back a tree
// that survives the program's own writing and reading unchanged (what it
// writes, it reads).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "domain_transfer/collection_file.h"
#include "fuzz_support.h"

namespace dt = orvane::domain::transfer;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Small limits, so inputs that libFuzzer can reach in a few seconds cross
  // them; the depth limit stays the real one.
  const dt::ColTreeLimits limits{dt::kMaxColDepth, 200, 400};
  auto tree = dt::parse_col_tree_for_tests(orvane::fuzz::as_text(data, size), limits);
  if (!tree) return 0;
  if (!dt::check_col_tree_limits(*tree, limits)) std::abort();  // the reader let a limit through
  auto written = dt::serialize_col_tree(*tree);
  if (!written) std::abort();  // a tree it read, it must be able to write
  auto again = dt::parse_col_tree_for_tests(*written, limits);
  if (!again || !(*again == *tree)) std::abort();
  std::set<std::string> some;
  for (const auto& c : tree->collections) some.insert(c.uuid);
  if (!tree->folders.empty()) some.insert(tree->folders.front().uuid);
  (void)dt::select_col_tree(*tree, some);
  return 0;
}
