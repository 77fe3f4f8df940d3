#pragma once
// A collection folder stands for everything filed below it: the union of the
// members of every collection and smart collection in its subtree, on the
// loaded search index, with which collections hold each row. Reads only.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.h"
#include "database/db.h"
#include "domain_collections/member_order.h"
#include "domain_search/catalogue_port.h"
#include "domain_search/index_port.h"
#include "domain_search/smart_members.h"

namespace orvane::domain::collections {

using search::RowSet;

// What the union and the tree counts work on: what a smart collection's
// evaluation reads.
using UnionDeps = search::SmartDeps;

struct UnionCollection {
  std::string name;
  std::uint32_t id = 0;
  bool is_smart = false;
  bool resolved = false;  // a smart one only when its rule gave rows
  bool operator==(const UnionCollection&) const = default;
};

struct UnionOrigin {
  std::vector<std::uint32_t> others;  // positions in `collections`
  std::uint32_t first = 0;
  std::uint32_t count = 1;
  bool operator==(const UnionOrigin&) const = default;
};

struct UnionResult {
  RowSet rows;
  std::vector<UnionCollection> collections;
  std::map<std::uint32_t, UnionOrigin> origins;
  std::uint32_t broken_smart = 0;
  bool volatile_ = false;  // a rule uses relative days: never cache
};

// Errors: display texts of the database or index; no partial union.
[[nodiscard]] Result<UnionResult, std::string> collection_union_members(UnionDeps& deps,
                                                                       std::string_view folder_uuid);

// A single smart collection is evaluated by the search domain's one
// evaluation, which the union shares.
using search::evaluate_smart_members;
using search::smart_scope_refs_broken;
using search::SmartOutcome;
using search::SmartOutcomeKind;

// Items of the given lists, each list in its stored order. Chunked so any
// number of ids fits the database's parameter limit.
using ListItems = std::map<std::uint32_t, std::vector<MemberKey>>;
[[nodiscard]] Result<ListItems, std::string> load_list_items_by_ids(
    infra::database::Db& db, const std::vector<std::uint32_t>& list_ids);

}  // namespace orvane::domain::collections
