#pragma once
// Planning one organize call: every op checked in order against the shadow
// tree as earlier ops leave it and turned into steps; the first refused op
// ends planning and nothing is written. Deletion tokens are checked (not
// spent) once all ops are planned.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/result.h"
#include "domain_organize/confirm_tokens.h"
#include "domain_organize/organize_codes.h"
#include "domain_organize/organize_host.h"
#include "domain_organize/organize_ops.h"
#include "domain_organize/shadow_tree.h"
#include "domain_search/smart_members.h"
#include "domain_search/unread_libraries.h"

namespace orvane::domain::organize {

inline constexpr std::size_t kMaxCollectionItems = 20000;
inline constexpr std::size_t kMaxNameChars = 200;

struct RenameAction { std::string applied_name; NodeKey target; NodeClass kind; };
struct MoveAction {
  NodeKey target;
  std::optional<std::string> applied_name;  // only when the move changes the name
  std::optional<NodeKey> new_parent;
  std::int32_t position = -1;  // 0-based slot among same-class siblings; -1: last
  NodeClass kind;
};
struct CreateAction { std::string applied_name; std::optional<NodeKey> parent; std::size_t op_index; bool is_collection; };
struct DeleteAction { NodeKey target; NodeClass kind; };
struct SortChildrenAction { std::optional<NodeKey> parent; std::uint32_t child_count; bool descending; };
struct AddItemsAction { std::vector<ItemKey> added; NodeKey target; std::uint32_t matched; std::uint32_t skipped_duplicates; };
// `left_alone`: the warnings for the members of libraries whose catalogue
// cannot be read, which the op never judged.
struct RemoveItemsAction {
  std::vector<ItemKey> removed;
  NodeKey target;
  std::uint32_t matched;
  std::vector<std::string> left_alone{};
};
struct SortItemsAction { std::vector<ItemKey> items; NodeKey target; ItemSortKey key; bool descending; };
struct SortScratchAction { ItemSortKey key; bool descending; };
// The rule as it will be stored, less its UCS tag selection: the UCS tags an
// op names are created (when missing) by the step itself, journalled with the
// call, and only then written into the rule.
struct SmartUpdateAction {
  std::string old_query;
  Json new_rule;
  std::optional<std::vector<std::string>> ucs_entries;  // given: replace the UCS selection
  NodeKey target;
};

using OrganizeAction = std::variant<RenameAction, MoveAction, CreateAction, DeleteAction, SortChildrenAction,
                                    AddItemsAction, RemoveItemsAction, SortItemsAction, SortScratchAction,
                                    SmartUpdateAction>;

struct OrganizeStep {
  OrganizeAction action;
  std::size_t op_index = 0;
  bool first_of_op = true;
};

struct OrganizePlan {
  std::vector<OrganizeStep> steps;
  std::vector<TokenConfirmation> confirmations;  // one per token, in order of first use
};

// Which items of a collection match an op's filter (conditions and UCS tags),
// and what a stored smart collection selects now. Codes: evaluation_unavailable,
// invalid_arguments, ucs_tag_unknown (not_found for a smart collection gone).
class ItemFilterEvaluator {
 public:
  virtual ~ItemFilterEvaluator() = default;
  // The members of `candidates` that match, in any order.
  virtual Result<std::vector<ItemKey>, OrganizeErrorCode> matching(const std::vector<ItemKey>& candidates,
                                                                   const ItemFilter& filter) = 0;
  // What the smart collection's saved rule selects now, passed through `filter`.
  virtual Result<std::vector<ItemKey>, OrganizeErrorCode> smart_items(std::int32_t list_id,
                                                                      const ItemFilter& filter) = 0;
  // The stored rule text of the smart collection, none when no smart
  // collection has that id.
  virtual Result<std::optional<std::string>, OrganizeErrorCode> saved_rule(std::int32_t list_id) = 0;
  // The libraries whose catalogue cannot be read now: their members are
  // neither matched nor unmatched, so no remove or keep judges them.
  virtual std::vector<search::UnreadLibrary> unreadable_libraries() { return {}; }
  // Why the last smart_items that answered evaluation_unavailable did: its
  // rule names something gone or cannot be read. None: another cause.
  virtual std::optional<search::SmartOutcomeKind> unselecting_rule() const { return std::nullopt; }
  // The filter's UCS tag entries of the vocabulary that no sound of the
  // libraries carries (their tag made or not): a keep by them keeps nothing
  // of what it names, and says so. Code: evaluation_unavailable.
  virtual Result<std::vector<std::string>, OrganizeErrorCode> ucs_tags_on_no_sound(const ItemFilter&) {
    return std::vector<std::string>{};
  }
  // The entry outside the UCS vocabulary that made the last evaluation
  // answer ucs_tag_unknown; none: another cause.
  virtual std::optional<std::string> unknown_ucs_tag() const { return std::nullopt; }
};

// Plans `ops` on `tree` (changed in place). `numbers` maps the numbered
// references the call used to the stored nodes they name.
Result<OrganizePlan, OrganizeRejection> plan_organize(OrganizeHost& host, ItemFilterEvaluator& evaluator,
                                                      ShadowTree& tree, const RefNumberMap& numbers,
                                                      const std::vector<OrganizeOp>& ops);

}  // namespace orvane::domain::organize
