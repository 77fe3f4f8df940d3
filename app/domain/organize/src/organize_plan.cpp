/*
 * Checks a list of organize ops against an in-memory tree and turns them into a plan of actions,
 * or into a refusal naming the op at fault. Ops are planned in order: each handler resolves its
 * references, validates, edits the tree so that later ops see the outcome, and appends its
 * actions. Confirm tokens are gathered along the way and checked after the last op, since one
 * token may cover targets of several ops. The first refusal ends planning and leaves the tree with
 * the edits made so far, so a tree serves one planning run.
 */
#include "domain_organize/organize_plan.h"

#include <algorithm>
#include <limits>
#include <map>
#include <unordered_map>
#include <utility>

#include "base/clock.h"
#include "domain_mutation/tag_paths.h"
#include "domain_organize/smart_axes.h"
#include "domain_search/smart_query.h"
#include "domain_search/smart_rule_bounds.h"
#include "domain_search/text_util.h"

namespace orvane::domain::organize {

namespace {

using search::trim_unicode_whitespace;
using Code = OrganizeErrorCode;

// Clamps instead of wrapping: a size above 4294967295 is reported as 4294967295, where a bare cast
// would keep the low 32 bits and could report a tiny count.
std::uint32_t capped(std::size_t n) {
  return static_cast<std::uint32_t>(std::min<std::size_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

// One planner serves one call. Labels, token tallies and the plan build up in members over the
// ops, and run moves the plan out at the end, so an instance must not be run twice. The
// constructor arguments are kept as references and must outlive it.
class Planner {
 public:
  Planner(OrganizeHost& host, ItemFilterEvaluator& evaluator, ShadowTree& tree, const RefNumberMap& numbers)
      : host_(host), evaluator_(evaluator), tree_(tree), numbers_(numbers) {}

  Result<OrganizePlan, OrganizeRejection> run(const std::vector<OrganizeOp>& ops) {
    for (std::size_t i = 0; i < ops.size(); ++i) {
      // Set before the handler runs, because a create uses it as the key of its new node and
      // note_token records it as the first op of a token.
      op_index_ = i;
      std::vector<OrganizeAction> actions;
      // The type held in the variant picks the plan overload, so a new op type needs an overload
      // of its own.
      auto planned = std::visit([&](const auto& op) { return plan(op, actions); }, ops[i]);
      // Any hint a handler left behind travels with the refusal; exchange empties the member at
      // the same time.
      if (!planned) return unexpected(OrganizeRejection{i, planned.error(), std::exchange(hint_, std::nullopt)});
      // Only the first action of an op is flagged. A merge that deletes two sources yields three
      // steps with the same op index, flagged true, false, false, and whoever reports per op can
      // read the flagged one alone.
      for (std::size_t a = 0; a < actions.size(); ++a) plan_.steps.push_back({std::move(actions[a]), i, a == 0});
    }
    // Walks the tokens in order of first use, so with several bad tokens the refusal is the same
    // on each run. It blames the first op that used the token: if ops 2 and 5 share one that does
    // not match, op 2 is named.
    for (const std::string& token : tokens_in_order_) {
      const Tally& tally = token_targets_.at(token);
      if (!host_.check_confirm_token(token, tally.targets)) {
        return unexpected(OrganizeRejection{tally.first_op, Code::TokenMismatch});
      }
      plan_.confirmations.push_back({token, tally.targets});
    }
    // The plan is a member, which a return does not move by itself; without the move the whole
    // plan would be copied.
    return std::move(plan_);
  }

 private:
  using Step = Result<void, Code>;

  // Two namespaces of references. Text starting with "$" is looked up without that sign among the
  // labels of creates already planned, so a label used before its create is InvalidRef. Other text
  // must be in the numbers resolved beforehand, otherwise it is NotFound. Finding a key does not
  // prove that the node is still live; callers ask the tree for that.
  Result<NodeKey, Code> resolve(const std::string& reference) const {
    std::string_view text = trim_unicode_whitespace(reference);
    if (!text.empty() && text.front() == '$') {
      auto found = labels_.find(std::string(text.substr(1)));
      if (found == labels_.end()) return unexpected(Code::InvalidRef);
      return found->second;
    }
    auto found = numbers_.find(std::string(text));
    if (found == numbers_.end()) return unexpected(Code::NotFound);
    return found->second;
  }

  // A live node by reference, or the code.
  Result<ShadowNode*, Code> live_node(const std::string& reference) {
    auto key = resolve(reference);
    ORVANE_TRY(key);
    ShadowNode* node = tree_.live(*key);
    if (node == nullptr) return unexpected(Code::NotFound);
    return node;
  }

  // A folder as parent: none is the top level.
  Result<std::optional<NodeKey>, Code> parent_folder(const std::optional<std::string>& reference) {
    if (!reference) return std::optional<NodeKey>{};
    auto node = live_node(*reference);
    ORVANE_TRY(node);
    if ((*node)->kind != NodeClass::Folder) return unexpected(Code::WrongKind);
    return std::optional<NodeKey>((*node)->key);
  }

  // Length is counted in Unicode scalar values after trimming, not in bytes: a name of three kana
  // counts as 3 although UTF-8 needs 9 bytes. The trimmed text is returned as a copy, because the
  // view points into the argument.
  static Result<std::string, Code> checked_name(const std::string& name) {
    std::string_view trimmed = trim_unicode_whitespace(name);
    if (trimmed.empty() || search::count_scalar_values(trimmed) > kMaxNameChars) {
      return unexpected(Code::InvalidName);
    }
    return std::string(trimmed);
  }

  // Files a node under the token that is to confirm its deletion. The node must be a stored one:
  // std::get throws for a node created in this call, which is why both callers refuse
  // created_in_batch first.
  void note_token(const std::string& token, const ShadowNode& node) {
    // try_emplace leaves an existing tally alone, so first_op stays at the earliest op while
    // targets keep growing.
    auto [it, first] = token_targets_.try_emplace(token, Tally{op_index_, {}});
    if (first) tokens_in_order_.push_back(token);
    it->second.targets.push_back(TokenTarget{std::get<StoredNode>(node.key).uuid, std::string(token_kind_text(node.kind))});
  }

  Step plan(const RenameOp& op, std::vector<OrganizeAction>& out) {
    auto node = live_node(op.target);
    ORVANE_TRY(node);
    ShadowNode& target = **node;
    if (target.locked) return unexpected(Code::Locked);
    auto name = checked_name(op.new_name);
    ORVANE_TRY(name);
    std::string applied =
        unique_node_name(tree_, *name, target.kind != NodeClass::Folder, target.parent, target.key);
    // The tree gets its copy before the string is moved into the action. Later ops of the call
    // then work with the new name, for example when they look for a free one beside it.
    target.name = applied;
    out.push_back(RenameAction{std::move(applied), target.key, target.kind});
    return {};
  }

  Step plan(const MoveOp& op, std::vector<OrganizeAction>& out) {
    auto node = live_node(op.target);
    ORVANE_TRY(node);
    ShadowNode& target = **node;
    auto destination = parent_folder(op.new_parent);
    ORVANE_TRY(destination);
    if (*destination) {
      // Walk up from the new parent: meeting the target means a cycle.
      std::optional<NodeKey> at = *destination;
      // The step limit ends the walk even if the parents in the tree already form a loop that does
      // not contain the target. Moving a folder into itself is caught on the first pass, since the
      // walk starts at the new parent.
      for (std::size_t steps = 0; at && steps <= tree_.size(); ++steps) {
        if (*at == target.key) return unexpected(Code::Cycle);
        const ShadowNode* up = tree_.find(*at);
        if (up == nullptr) break;
        at = up->parent;
      }
    }
    const bool is_folder = target.kind == NodeClass::Folder;
    // Positions are counted among siblings of the same class: folders on one side, collections and
    // smart collections together on the other. The target is left out, so it may go one past the
    // others. With three collections in the parent, the moved one included, same_class is 2 and
    // positions 1 to 3 are accepted.
    std::size_t same_class = 0;
    for (const NodeKey& key : tree_.children_of(*destination)) {
      const ShadowNode* sibling = tree_.find(key);
      if (key != target.key && (sibling->kind == NodeClass::Folder) == is_folder) ++same_class;
    }
    // Ops count positions from 1 and the action from 0, so position 3 becomes 2. The value -1
    // stays when the op gives no position.
    std::int32_t position = -1;
    if (op.position) {
      if (*op.position < 1 || *op.position > same_class + 1) return unexpected(Code::PositionOutOfRange);
      position = static_cast<std::int32_t>(*op.position - 1);
    }
    // Only a folder is renamed to fit its new parent; a collection or smart collection keeps its
    // name. The action carries a name just when it differs from the old one.
    std::string name = is_folder ? unique_node_name(tree_, target.name, false, *destination, target.key) : target.name;
    std::optional<std::string> applied;
    if (name != target.name) applied = name;
    target.parent = *destination;
    target.name = std::move(name);
    out.push_back(MoveAction{target.key, std::move(applied), *destination, position, target.kind});
    return {};
  }

  Step plan(const CreateOp& op, std::vector<OrganizeAction>& out) {
    std::optional<NodeKey> parent_key;
    if (op.parent) {
      // Only the lookup happens here; whether the parent is live and a folder is checked after the
      // name. The order decides which code wins: an unknown label with a blank name gives
      // InvalidRef, but a parent deleted earlier in the call with a blank name gives InvalidName.
      auto key = resolve(*op.parent);
      ORVANE_TRY(key);
      parent_key = *key;
    }
    auto name = checked_name(op.name);
    ORVANE_TRY(name);
    if (parent_key) {
      const ShadowNode* parent = tree_.live(*parent_key);
      if (parent == nullptr) return unexpected(Code::NotFound);
      if (parent->kind != NodeClass::Folder) return unexpected(Code::WrongKind);
    }
    std::string applied = unique_node_name(tree_, *name, op.is_collection, parent_key, std::nullopt);
    // The new node has no uuid yet, so the index of its op stands in as its key. An op creates at
    // most one node, which keeps the key unique within the call, and the action carries the same
    // index.
    NodeKey key = CreatedNode{op_index_};
    ShadowNode node;
    node.key = key;
    node.name = applied;
    node.parent = parent_key;
    node.created_in_batch = true;
    node.kind = op.is_collection ? NodeClass::Collection : NodeClass::Folder;
    tree_.insert(std::move(node));
    // A later create with the same ref takes the label over: references planned after it lead to
    // the newer node, while actions already planned keep the key they resolved.
    labels_.insert_or_assign(std::string(trim_unicode_whitespace(op.ref)), key);
    out.push_back(CreateAction{std::move(applied), parent_key, op_index_, op.is_collection});
    return {};
  }

  Step plan(const DeleteOp& op, std::vector<OrganizeAction>& out) {
    auto node = live_node(op.target);
    ORVANE_TRY(node);
    ShadowNode& target = **node;
    // No preview can have covered a node that does not exist yet.
    if (target.created_in_batch) return unexpected(Code::TokenRequired);
    if (target.locked) return unexpected(Code::Locked);
    // The token is only noted here; run checks it once the targets of all ops are known. Taking
    // the node out of the tree lets later ops on it fail with NotFound.
    note_token(op.confirm_token, target);
    tree_.delete_node(target.key);
    out.push_back(DeleteAction{target.key, target.kind});
    return {};
  }

  Step plan(const SortChildrenOp& op, std::vector<OrganizeAction>& out) {
    auto parent = parent_folder(op.parent);
    ORVANE_TRY(parent);
    // The count is that of the tree as planned so far, so children created or moved in by earlier
    // ops are included. Without a parent the top level is meant.
    out.push_back(SortChildrenAction{*parent, capped(tree_.children_of(*parent).size()), op.descending});
    return {};
  }

  // The plain, unlocked collection that items are written to.
  Result<ShadowNode*, Code> item_target(const NodeKey& key) {
    ShadowNode* node = tree_.live(key);
    if (node == nullptr) return unexpected(Code::NotFound);
    if (node->kind != NodeClass::Collection) return unexpected(Code::WrongKind);
    if (node->locked) return unexpected(Code::Locked);
    return node;
  }

  Result<ShadowNode*, Code> item_target(const std::string& reference) {
    auto key = resolve(reference);
    ORVANE_TRY(key);
    return item_target(*key);
  }

  // Picks items from a smart collection through the evaluator, by database id, and from a plain
  // collection out of the tree, so items added or removed by earlier ops count. A folder is
  // refused. On some failures it also leaves a hint for the refusal.
  Result<std::vector<ItemKey>, Code> select_items(const NodeKey& source_key, const ItemFilter* filter) {
    const ShadowNode* source = tree_.live(source_key);
    if (source == nullptr) return unexpected(Code::NotFound);
    if (source->kind == NodeClass::Folder) return unexpected(Code::WrongKind);
    const ItemFilter none;
    if (source->kind == NodeClass::Smart) {
      if (!source->db_id) return unexpected(Code::NotFound);
      auto items = evaluator_.smart_items(*source->db_id, filter ? *filter : none);
      // A rule that names something gone or cannot be read says so, as
      // every other face does.
      if (!items && items.error() == Code::EvaluationUnavailable)
        if (auto kind = evaluator_.unselecting_rule())
          if (auto said = search::smart_outcome_warning(source->name, *kind)) hint_ = std::move(*said);
      return items;
    }
    // No filter and a filter without any criterion both mean all items, not none.
    if (filter == nullptr || !filter->selects_something()) return source->items;
    auto matched = evaluator_.matching(source->items, *filter);
    // The hint has to be set before the error is passed on in the next statement, which leaves the
    // method.
    if (!matched && matched.error() == Code::UcsTagUnknown)
      if (auto entry = evaluator_.unknown_ucs_tag())
        hint_ = "\"" + *entry + "\" is not a UCS category of the vocabulary: nothing was changed; write \"CATEGORY\" or "
                "\"CATEGORY/SubCategory\" with the names orvane_vocab_ucs lists (never a cat_id)";
    ORVANE_TRY(matched);
    // The evaluator's answer is used as a set only. Walking the source again keeps the
    // collection's own order, whatever order the matches came in.
    const std::unordered_set<ItemKey, ItemKeyHash> set(matched->begin(), matched->end());
    std::vector<ItemKey> out;
    for (const ItemKey& item : source->items) {
      if (set.count(item)) out.push_back(item);
    }
    return out;
  }

  // Appends the offered items the target lacks, unless it would then hold
  // more than the limit (checked on the set before anything changes).
  Result<std::vector<ItemKey>, Code> add_items(ShadowNode& target, const std::vector<ItemKey>& offered) {
    // Works out the additions first and changes the target last, so a refusal leaves it untouched.
    // If the target holds A and B and is offered B, C, C, D, then C and D are added: B is already
    // there and fresh drops the second C.
    std::vector<ItemKey> added;
    std::unordered_set<ItemKey, ItemKeyHash> fresh;
    for (const ItemKey& item : offered) {
      if (!target.item_set.count(item) && fresh.insert(item).second) added.push_back(item);
    }
    // A target that ends up with exactly the limit is accepted.
    if (target.item_set.size() + added.size() > kMaxCollectionItems) return unexpected(Code::TooManyItems);
    // item_set answers membership and items holds the order. Both have to change together, because
    // the duplicate and limit checks read the set while selection reads the list.
    target.item_set.insert(added.begin(), added.end());
    target.items.insert(target.items.end(), added.begin(), added.end());
    return added;
  }

  // Takes the items out of both the ordered list and the set; the remaining ones keep their order.
  // The temporary set spares a search through the gone list for each member.
  static void remove_items(ShadowNode& target, const std::vector<ItemKey>& gone) {
    const std::unordered_set<ItemKey, ItemKeyHash> set(gone.begin(), gone.end());
    std::erase_if(target.items, [&](const ItemKey& item) { return set.count(item) > 0; });
    for (const ItemKey& item : gone) target.item_set.erase(item);
  }

  // Copies items from a plain or smart source into a collection; the source keeps its own. The
  // target is checked before the source is evaluated, so a locked target is refused without
  // running the filter.
  Step plan(const TransferOp& op, std::vector<OrganizeAction>& out) {
    auto source_key = resolve(op.source);
    ORVANE_TRY(source_key);
    auto target_key = resolve(op.target);
    ORVANE_TRY(target_key);
    auto target = item_target(*target_key);
    ORVANE_TRY(target);
    auto selected = select_items(*source_key, &op.filter);
    ORVANE_TRY(selected);
    auto added = add_items(**target, *selected);
    ORVANE_TRY(added);
    const std::uint32_t matched = capped(selected->size());
    // Cannot go below zero, since added is a subset of selected. With 4 items matched and 2 of
    // them already in the target, 2 are skipped.
    const std::uint32_t skipped = matched - capped(added->size());
    out.push_back(AddItemsAction{std::move(*added), (*target)->key, matched, skipped});
    return {};
  }

  // Gathers all sources into one list, so a merge makes a single add action however many sources
  // it has. Two sources of 10 and 5 items that share 2, merged into an empty target, give matched
  // 15, added 13 and skipped 2.
  Step plan(const MergeOp& op, std::vector<OrganizeAction>& out) {
    auto target = item_target(op.target);
    ORVANE_TRY(target);
    std::vector<ItemKey> offered;
    std::vector<NodeKey> sources;
    for (const std::string& reference : op.sources) {
      auto key = resolve(reference);
      ORVANE_TRY(key);
      auto items = select_items(*key, nullptr);
      ORVANE_TRY(items);
      offered.insert(offered.end(), items->begin(), items->end());
      sources.push_back(*key);
    }
    auto added = add_items(**target, offered);
    ORVANE_TRY(added);
    const std::uint32_t matched = capped(offered.size());
    const std::uint32_t skipped = matched - capped(added->size());
    // The add has to come before the deletes: it is then the flagged action of the op, the one
    // that carries the counts, and the items are in the target before their sources go.
    out.push_back(AddItemsAction{std::move(*added), (*target)->key, matched, skipped});
    if (!op.delete_sources) return {};
    // The token matters only when sources are to be deleted; a blank one counts as missing.
    if (!op.confirm_token || trim_unicode_whitespace(*op.confirm_token).empty()) return unexpected(Code::TokenRequired);
    // Checks every source before the first is deleted, so no deletion is planned ahead of a
    // refusal for a new or locked source. A locked source can still be merged from as long as it
    // is not to be deleted.
    std::vector<ShadowNode*> doomed;
    for (const NodeKey& key : sources) {
      ShadowNode* source = tree_.live(key);
      if (source == nullptr) return unexpected(Code::NotFound);
      if (source->created_in_batch) return unexpected(Code::TokenRequired);
      if (source->locked) return unexpected(Code::Locked);
      doomed.push_back(source);
    }
    for (ShadowNode* source : doomed) note_token(*op.confirm_token, *source);
    for (ShadowNode* source : doomed) {
      // A source listed twice is gone the second time.
      if (source->deleted) return unexpected(Code::NotFound);
      tree_.delete_node(source->key);
      out.push_back(DeleteAction{source->key, source->kind});
    }
    return {};
  }

  // The libraries of the target's members whose catalogue cannot be read,
  // with the warning for each.
  struct LeftAlone {
    std::unordered_set<std::uint32_t> libraries;
    std::vector<std::string> warnings;
  };
  // Must run before items are taken out of the target, because it counts the members it still
  // holds. Libraries without a member there give no warning, and the insert result drops a library
  // listed twice.
  LeftAlone left_alone(const ShadowNode& target) {
    LeftAlone out;
    for (const auto& library : evaluator_.unreadable_libraries()) {
      const auto held = std::count_if(target.items.begin(), target.items.end(),
                                      [&](const ItemKey& item) { return static_cast<std::uint32_t>(item.library_id) == library.id; });
      if (held == 0 || !out.libraries.insert(library.id).second) continue;
      out.warnings.push_back(search::unread_library_warning_for_assistant(static_cast<std::size_t>(held)));
    }
    return out;
  }

  // What the filter holds no sound of, said as every face says it: each
  // UCS tag of the vocabulary that no sound carries, and a filter that
  // matches no item of the target (`action`: what that did).
  Result<std::vector<std::string>, Code> empty_parts(const ItemFilter& filter, bool matched_none, std::string_view action) {
    auto unmatched = evaluator_.ucs_tags_on_no_sound(filter);
    ORVANE_TRY(unmatched);
    for (std::string& entry : *unmatched) entry = "the UCS tag " + entry + " holds no sound";
    if (matched_none) unmatched->push_back("the filter matches no item of the collection, so " + std::string(action));
    return unmatched;
  }

  // Removes what the filter matches, except items of libraries that cannot be read; those stay in
  // the collection and are named in a warning.
  Step plan(const RemoveMatchingOp& op, std::vector<OrganizeAction>& out) {
    auto target = item_target(op.target);
    ORVANE_TRY(target);
    auto matched = select_items((*target)->key, &op.filter);
    ORVANE_TRY(matched);
    // Asked while matched is still the filter's full answer. After the erase below, an empty list
    // could also mean that all matches lay in unreadable libraries, and the message would be
    // wrong.
    auto said = empty_parts(op.filter, matched->empty(), "nothing was removed");
    ORVANE_TRY(said);
    auto unread = left_alone(**target);
    unread.warnings.insert(unread.warnings.end(), said->begin(), said->end());
    // From here on matched is the list to remove. With 5 matches, 2 of them in an unreadable
    // library, 3 are removed and the action reports 3 as matched.
    std::erase_if(*matched, [&](const ItemKey& item) { return unread.libraries.count(static_cast<std::uint32_t>(item.library_id)) > 0; });
    remove_items(**target, *matched);
    // Read before the list is moved into the action; afterwards its size could not be relied on.
    const std::uint32_t count = capped(matched->size());
    out.push_back(RemoveItemsAction{std::move(*matched), (*target)->key, count, std::move(unread.warnings)});
    return {};
  }

  Step plan(const KeepMatchingOp& op, std::vector<OrganizeAction>& out) {
    auto target = item_target(op.target);
    ORVANE_TRY(target);
    auto matched = select_items((*target)->key, &op.filter);
    ORVANE_TRY(matched);
    // A keep by what holds no sound (a UCS tag on no sound, conditions no item
    // meets) is the empty set it is: it keeps nothing, and says so. One
    // outside the vocabulary was refused by the evaluation.
    auto said = empty_parts(op.filter, matched->empty(), "keep_matching removed every item it could judge");
    ORVANE_TRY(said);
    auto unread = left_alone(**target);
    unread.warnings.insert(unread.warnings.end(), said->begin(), said->end());
    const std::unordered_set<ItemKey, ItemKeyHash> kept(matched->begin(), matched->end());
    // An item goes only if the filter did not match it and its library could be read. Of 10 items
    // with 4 matches and 1 unmatched item in an unreadable library, 5 are removed.
    std::vector<ItemKey> gone;
    for (const ItemKey& item : (*target)->items) {
      if (!kept.count(item) && !unread.libraries.count(static_cast<std::uint32_t>(item.library_id))) gone.push_back(item);
    }
    remove_items(**target, gone);
    // Here matched counts what the filter kept, 4 in that example, whereas the removing op reports
    // the number it takes out.
    out.push_back(RemoveItemsAction{std::move(gone), (*target)->key, capped(matched->size()), std::move(unread.warnings)});
    return {};
  }

  Step plan(const SortItemsOp& op, std::vector<OrganizeAction>& out) {
    auto target = item_target(op.target);
    ORVANE_TRY(target);
    // The action takes the planned items, earlier adds and removals of the call included. The list
    // in the tree keeps its order.
    out.push_back(SortItemsAction{(*target)->items, (*target)->key, op.key, op.descending});
    return {};
  }

  Step plan(const SortScratchOp& op, std::vector<OrganizeAction>& out) {
    out.push_back(SortScratchAction{op.key, op.descending});
    return {};
  }

  // Patches the saved rule rather than building a new one: keyword, match mode, conditions, format
  // axes and search fields are each replaced only if the op gives them. The result is then checked
  // as a whole. The action holds both the saved text and the new rule.
  Step plan(const SmartUpdateOp& op, std::vector<OrganizeAction>& out) {
    auto key = resolve(op.target);
    ORVANE_TRY(key);
    ShadowNode* target = tree_.live(*key);
    if (target == nullptr) return unexpected(Code::NotFound);
    if (target->kind != NodeClass::Smart) return unexpected(Code::WrongKind);
    if (target->locked) return unexpected(Code::Locked);
    if (!target->db_id) return unexpected(Code::NotFound);
    // Two levels of absence: a failed read is EvaluationUnavailable, while a successful read
    // without a rule is WrongKind.
    auto saved = evaluator_.saved_rule(*target->db_id);
    if (!saved) return unexpected(Code::EvaluationUnavailable);
    if (!*saved) return unexpected(Code::WrongKind);
    if (op.ucs_tags) {
      // Checked now, created by the step: a refused call creates no tag.
      for (const std::string& entry : *op.ucs_tags) {
        std::string_view trimmed = trim_unicode_whitespace(entry);
        if (trimmed.empty()) return unexpected(Code::InvalidArguments);
        // Entries are written without the root, so it is put in front before checking.
        // "CATEGORY/SubCategory" becomes three segments and passes the depth test; one more level
        // makes four and is refused.
        const std::string path = "UCS/" + std::string(trimmed);
        if (!mutation::validate_tag_path_limits(path)) return unexpected(Code::InvalidArguments);
        const auto segments = mutation::split_tag_path(path);
        if (segments.size() > 3 || !mutation::ucs_path_names(segments)) return unexpected(Code::InvalidArguments);
      }
    }
    // The typed form is used to judge the rule; the edits below go to the raw JSON, so members
    // this method does not touch stay as they were saved.
    auto parsed = search::parse_smart_query(**saved);
    if (!parsed) return unexpected(Code::EvaluationUnavailable);
    if (parsed->format_filters) {
      const search::FormatFiltersDto& f = *parsed->format_filters;
      const bool any = !f.formats.empty() || !f.channels.empty() || !f.bit_depths.empty() || !f.sample_rates.empty() ||
                       f.sample_rate_other || !f.ratings.empty() || f.has_loop || !f.length_buckets.empty();
      // The mode the rule will have afterwards counts: the op's, else the saved one, else "all". A
      // saved "any" that the op turns into "all" is therefore judged as "all".
      const std::string_view mode = op.match_mode        ? std::string_view(*op.match_mode)
                                    : parsed->match_mode ? std::string_view(*parsed->match_mode)
                                                         : std::string_view("all");
      // Older filters are AND-ed with the rows; under "any" they would turn
      // into alternatives, and some cannot be written as rows at all. Such
      // rules are replaced as a whole, never rewritten in part.
      if (any && (mode == "any" || has_residual_format_filters(f)))
        return unexpected(Code::SmartPartialUnsupported);
    }
    // The last argument switches exceptions off; bad text comes back as a discarded value, which
    // the next line tests.
    Json rule = Json::parse(**saved, nullptr, false);
    if (rule.is_discarded() || !rule.is_object()) return unexpected(Code::EvaluationUnavailable);
    rule["version"] = 2;
    if (op.keyword) rule["query"] = *op.keyword;
    if (op.match_mode) {
      if (*op.match_mode != "all" && *op.match_mode != "any") return unexpected(Code::InvalidArguments);
      rule["matchMode"] = *op.match_mode;
    }
    Json conditions = Json::array();
    // Conditions given by the op replace the saved rows as a whole. Without them the saved array
    // is the starting point, or an empty one if the rule has none.
    if (op.conditions) {
      if (!op.conditions->is_array()) return unexpected(Code::InvalidArguments);
      conditions = *op.conditions;
    } else if (auto found = rule.find("conditions"); found != rule.end() && found->is_array()) {
      conditions = *found;
    }
    if (parsed->format_filters) {
      // The older filters become rows of their own, so the op's axes below
      // can replace them like any other row.
      auto legacy = saved_format_axes(*parsed->format_filters);
      if (!legacy) return unexpected(Code::EvaluationUnavailable);
      auto rows = format_axes_to_conditions(*legacy);
      if (!rows) return unexpected(Code::EvaluationUnavailable);
      for (AxisCondition& axis : *rows) {
        if (axis.row) conditions.push_back(std::move(*axis.row));
      }
      // Removed once its content is in the rows, otherwise the same filters would apply twice and
      // outlive a later change to the rows.
      rule.erase("formatFilters");
    }
    auto axes = format_axes_to_conditions(FormatAxes{op.formats, op.channels, op.bit_depths, op.sample_rates,
                                                     op.has_loop, op.length_buckets, op.ratings});
    if (!axes) return unexpected(Code::SmartPartialUnsupported);
    // Each axis drops the rows for its field and then appends its own row, if it has one; an axis
    // without a row just clears the field. Rows on fields a, b, a with a new row for a become b
    // and the new a. This also replaces a row for that field from the op's own conditions. Entries
    // without a string field are carried along for the final check.
    for (const AxisCondition& axis : *axes) {
      Json kept = Json::array();
      for (const Json& row : conditions) {
        const auto field = row.is_object() ? row.find("field") : row.end();
        if (row.is_object() && field != row.end() && field->is_string() && *field == axis.field) continue;
        kept.push_back(row);
      }
      if (axis.row) kept.push_back(*axis.row);
      conditions = std::move(kept);
    }
    rule["conditions"] = std::move(conditions);
    if (op.search_fields && op.search_fields->any_given()) {
      const SearchFieldsPatch& patch = *op.search_fields;
      const search::SearchFieldsDto saved_fields = parsed->search_fields.value_or(search::SearchFieldsDto{});
      // Writes the complete object each time: a value from the patch, else the saved one, else the
      // default. A patch that gives only the title leaves the other six as saved.
      rule["searchFields"] = Json{{"fileName", patch.file_name.value_or(saved_fields.file_name)},
                                  {"folderPath", patch.folder_path.value_or(saved_fields.folder_path)},
                                  {"title", patch.title.value_or(saved_fields.title)},
                                  {"artist", patch.artist.value_or(saved_fields.artist)},
                                  {"description", patch.description.value_or(saved_fields.description)},
                                  {"genre", patch.genre.value_or(saved_fields.genre)},
                                  {"ucs", patch.ucs.value_or(saved_fields.ucs)}};
    }
    const std::string rule_text = rule.dump();
    // Refused while the plan is checked, before any op is applied.
    if (auto too_large = search::smart_rule_too_large(rule_text)) {
      hint_ = std::move(*too_large);
      return unexpected(Code::InvalidArguments);
    }
    // The op's conditions came in as raw JSON and were only tested for being an array. Parsing the
    // finished text again puts them through the same reader as a saved rule.
    auto reread = search::parse_smart_query(rule_text);
    if (!reread) return unexpected(Code::InvalidArguments);
    // The validator gets the time in milliseconds; a clock before 1970 is held at 0.
    if (!search::validate_smart_query(*reread, std::max<std::int64_t>(0, now_unix_secs()) * 1000)) {
      return unexpected(Code::InvalidArguments);
    }
    out.push_back(SmartUpdateAction{**saved, std::move(rule), op.ucs_tags, target->key});
    return {};
  }

  // What one token has to cover, and the op to blame if it does not match.
  struct Tally {
    std::size_t first_op = 0;
    std::vector<TokenTarget> targets;
  };

  OrganizeHost& host_;
  ItemFilterEvaluator& evaluator_;
  ShadowTree& tree_;
  const RefNumberMap& numbers_;
  // Index of the op being planned; run sets it and the handlers read it.
  std::size_t op_index_ = 0;
  // The words of a refusal that says more than its code, for the reply.
  std::optional<std::string> hint_;
  std::unordered_map<std::string, NodeKey> labels_;
  std::unordered_map<std::string, Tally> token_targets_;
  // Order of first use, which the unordered map beside it cannot give.
  std::vector<std::string> tokens_in_order_;
  OrganizePlan plan_;
};

}  // namespace

// Edits the given tree in place, so it should reflect the stored state on entry and shows the
// planned state after success.
Result<OrganizePlan, OrganizeRejection> plan_organize(OrganizeHost& host, ItemFilterEvaluator& evaluator,
                                                      ShadowTree& tree, const RefNumberMap& numbers,
                                                      const std::vector<OrganizeOp>& ops) {
  return Planner(host, evaluator, tree, numbers).run(ops);
}

}  // namespace orvane::domain::organize
