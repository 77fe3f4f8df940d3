/*
 * Reduces journal records to the parts of the app that have to be refreshed. mutation_effects
 * visits the records and collects rating changes and flags for tags, collections, libraries and
 * watching; the plan builders turn those into a broadcast plan tied to an index generation. Flags
 * are only ever set while collecting, so the order of the records matters just for the list of
 * ratings.
 */
#include "domain_mutation/mutation_effects.h"

#include <string_view>

namespace orvane::domain::mutation {

namespace {

// Joins several lambdas into one visitor; the using declaration puts their call operators into one
// overload set, without which the call would be ambiguous.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Moves and renames name a node kind; organizing folders and libraries belong
// to the library tree, every other non-tag kind to the collection tree.
void touch_node_kind(MutationEffects& e, std::string_view kind) {
  if (kind == "tag") {
    e.tags = true;
  } else if (kind == "organizing_folder" || kind == "library") {
    e.libraries = true;
  } else {
    e.collections = true;
  }
}

}  // namespace

MutationEffects mutation_effects(const std::vector<OpRecord>& records) {
  MutationEffects e;
  for (const OpRecord& record : records) {
    // There is no catch-all arm, so a new OpRecord alternative will not compile until its effect
    // is decided here.
    std::visit(Overloaded{
                   [&](const TagChanges&) { e.tags = true; },
                   [&](const Ratings& r) { e.ratings.insert(e.ratings.end(), r.changes.begin(), r.changes.end()); },
                   [&](const CollectionAdd&) { e.collections = true; },
                   [&](const CollectionRemove&) { e.collections = true; },
                   [&](const SmartQueryUpdate&) { e.collections = true; },
                   [&](const ItemOrder&) { e.collections = true; },
                   [&](const ChildrenOrder&) { e.collections = true; },
                   [&](const WatchSet&) { e.libraries = e.watch = true; },
                   [&](const NodeDelete& d) {
                     // Unlike the outer visit, this one has a generic arm: every tombstone other
                     // than the two named counts for the collection tree, a newly added type
                     // included.
                     std::visit(Overloaded{
                                    [&](const TagTombstone&) { e.tags = true; },
                                    [&](const OrganizingFolderTombstone&) { e.libraries = true; },
                                    [&](const auto&) { e.collections = true; },
                                },
                                d.tombstone);
                   },
                   [&](const NodeMove& m) { touch_node_kind(e, m.kind); },
                   [&](const NodeRename& r) { touch_node_kind(e, r.kind); },
                   [&](const NodeCreate& c) {
                     // A created library is a collection-tree entry of the plan runner.
                     if (c.kind == "tag") {
                       e.tags = true;
                     } else if (c.kind == "organizing_folder") {
                       e.libraries = true;
                     } else {
                       e.collections = true;
                     }
                   },
                   [&](const SiblingOrder& s) {
                     if (s.tree == "tag") {
                       e.tags = true;
                     } else if (s.tree == "library") {
                       e.libraries = true;
                     } else {
                       e.collections = true;
                     }
                   },
                   [&](const LibrarySet&) { e.libraries = true; },
               },
               record);
  }
  return e;
}

MutationBroadcastPlan broadcast_plan_from_effects(std::uint64_t index_generation, const MutationEffects& effects,
                                                  bool use_old) {
  MutationBroadcastPlan plan;
  for (const RatingChange& c : effects.ratings) {
    // A change from 2 to 5 files the item under 5, or under 2 when use_old is set, which is the
    // value that holds once the change is reversed.
    plan.ratings_by_value[use_old ? c.old_rating : c.new_rating].emplace_back(c.library_id, c.file_id);
  }
  plan.index_generation = index_generation;
  plan.tags = effects.tags;
  plan.collections = effects.collections;
  plan.libraries = effects.libraries;
  plan.watch = effects.watch;
  return plan;
}

MutationBroadcastPlan mutation_broadcast_plan(std::uint64_t index_generation, const std::vector<OpRecord>& records) {
  return broadcast_plan_from_effects(index_generation, mutation_effects(records), false);
}

MutationBroadcastPlan tree_broadcast_plan(std::uint64_t index_generation, std::string_view tree) {
  MutationBroadcastPlan plan;
  plan.index_generation = index_generation;
  // The name must match exactly: other text, such as the node kind organizing_folder, sets none of
  // the three flags.
  plan.tags = tree == "tag";
  plan.libraries = tree == "library";
  plan.collections = tree == "collection";
  return plan;
}

}  // namespace orvane::domain::mutation
