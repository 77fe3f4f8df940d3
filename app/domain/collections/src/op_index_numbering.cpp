/*
 * Hands out numbers to op-index nodes, and to the children of each node in a scope of their own.
 * One entry point starts from nothing and numbers in list order; the other keeps the numbers of
 * keys that are still there, drops those of keys that are gone and numbers only the newcomers.
 * Both rely on a `last` counter that is stored with the numbers and has to survive between calls.
 */
#include "domain_collections/op_index_numbering.h"

#include <limits>
#include <unordered_set>

#include "base/logging.h"

namespace orvane::domain::collections {

namespace {

constexpr std::string_view kLog = "orvane::domain::op_index";
constexpr std::uint32_t kLimit = std::numeric_limits<std::uint32_t>::max();

// Gives each key without a number the next one at this level; at the limit
// the rest stay unnumbered (one warning per level).
template <typename Keys, typename KeyOf>
void number_missing(std::unordered_map<std::string, std::uint32_t>& numbers, std::uint32_t& last,
                    const Keys& keys, KeyOf key_of, std::string_view limit_message) {
  for (const auto& item : keys) {
    const std::string& key = key_of(item);
    if (numbers.count(key)) continue;
    // Tested before the increment, because an unsigned counter at its maximum would wrap to 0 and
    // then repeat numbers already given.
    if (last == kLimit) {
      logging::warn(kLog, "{}", limit_message);
      return;
    }
    numbers.emplace(key, ++last);
  }
}

// The key functions return references into the list being numbered, so no key is copied just to be
// looked up.
const std::string& node_key(const OpIndexNode& node) { return node.key; }
const std::string& same(const std::string& key) { return key; }

constexpr std::string_view kCanonicalLimit =
    "op-index: 正準採番が u32 上限に到達 (以降のノードは未採番)";
constexpr std::string_view kPatchLimit =
    "op-index: 採番が u32 上限に到達 (このノードは付番せず未解決扱い)";

}  // namespace

void assign_canonical_op_index(OpIndexNumbering& numbering, const std::vector<OpIndexNode>& nodes) {
  numbering.numbers.clear();
  numbering.last = 0;
  number_missing(numbering.numbers, numbering.last, nodes, node_key, kCanonicalLimit);
  numbering.child_scopes.clear();
  for (const OpIndexNode& node : nodes) {
    if (node.children.empty()) continue;
    ChildScope& scope = numbering.child_scopes[node.key];
    number_missing(scope.numbers, scope.last, node.children, same, kCanonicalLimit);
  }
}

// Drops vanished keys without lowering `last`, so a freed number is not handed out again: with
// a=1, b=2, c=3, losing c and gaining d gives d=4.
void assign_op_index_numbers(OpIndexNumbering& numbering, const std::vector<OpIndexNode>& nodes) {
  std::unordered_set<std::string> present;
  for (const OpIndexNode& node : nodes) present.insert(node.key);
  std::erase_if(numbering.numbers, [&](const auto& entry) { return !present.count(entry.first); });
  number_missing(numbering.numbers, numbering.last, nodes, node_key, kPatchLimit);
  // Dropping a node's scope discards its counter too, so if the key comes back later its children
  // are numbered in a new scope.
  std::erase_if(numbering.child_scopes,
                [&](const auto& entry) { return !present.count(entry.first); });
  for (const OpIndexNode& node : nodes) {
    if (node.children.empty()) continue;
    ChildScope& scope = numbering.child_scopes[node.key];
    std::unordered_set<std::string> children(node.children.begin(), node.children.end());
    std::erase_if(scope.numbers, [&](const auto& entry) { return !children.count(entry.first); });
    number_missing(scope.numbers, scope.last, node.children, same, kPatchLimit);
  }
}

}  // namespace orvane::domain::collections
