/*
 * Carries out one planned action of an organize batch and can take it back. `apply` picks the
 * branch for the action and turns node keys into uuids; most branches then hand engine steps to
 * `run`, which numbers them from the batch-wide `shared_.next_seq` and keeps their records in
 * `records_`. Undo walks `records_` backwards, so that list must hold just what still stands in
 * the database. `shared_` also carries the uuids of created nodes from one step to later ones, so
 * steps have to be applied in plan order. The Scratch sort goes through the host instead and
 * leaves no record.
 */
#include "organize_steps.h"

#include <uuid/uuid.h>

#include <algorithm>
#include <limits>
#include <set>

#include "base/logging.h"
#include "base/result.h"
#include "database/collections.h"
#include "domain_mutation/node_steps.h"
#include "domain_mutation/restore_primitives.h"
#include "domain_mutation/tag_paths.h"
#include "domain_mutation/tree_change.h"
#include "domain_mutation/tree_restore.h"
#include "domain_organize/item_sort.h"
#include "domain_organize/smart_axes.h"
#include "domain_search/text_util.h"
#include "domain_organize/scratch_order.h"
#include "search_index/live_reads.h"
#include "search_index/patches.h"
#include "search_index/text.h"

namespace orvane::domain::organize {

namespace {

using mutation::OpRecord;
using mutation::StepFailure;
using mutation::TreeStep;

// `partial` tells the caller that taking back also failed, so some of the step's writes may still
// be in the database.
StepFailure failure(std::string message, bool partial = false) { return StepFailure{std::move(message), {}, partial}; }

// Any class other than `Folder` is handed to the engine as "collection".
std::string node_kind_text(NodeClass kind) { return kind == NodeClass::Folder ? "collection_folder" : "collection"; }

std::string new_uuid() {
  uuid_t raw;
  uuid_generate_random(raw);
  // 36 characters of uuid text plus the terminating NUL that `uuid_unparse_lower` writes.
  char text[37];
  uuid_unparse_lower(raw, text);
  return text;
}

// Converts the planner's keys to the engine's own key type, keeping their order; the library id is
// narrowed to 32 bits.
std::vector<mutation::ItemKey> engine_keys(const std::vector<ItemKey>& keys) {
  std::vector<mutation::ItemKey> out;
  out.reserve(keys.size());
  for (const ItemKey& k : keys) {
    out.emplace_back(static_cast<std::uint32_t>(k.library_id), k.file_id);
  }
  return out;
}

// A live collection or smart collection, by uuid.
Result<std::uint32_t, std::string> collection_row(mutation::Db& db, const std::string& uuid) {
  // Two levels are unwrapped here: the result is an error when the lookup failed, and the optional
  // inside is empty when no row bears the uuid.
  auto found = infra::database::list_id_by_uuid(db, uuid);
  ORVANE_TRY(found);
  if (!*found) return unexpected(std::string("collection no longer exists"));
  return **found;
}

// Whether the collection bearing `uuid` is locked now: the window locks a
// collection without the write gate, so a lock set after planning is read again
// before the delete runs.
Result<bool, std::string> locked_now(mutation::Db& db, const std::string& uuid) {
  namespace dbs = infra::database;
  auto locked = dbs::db::with_core(db, [&](dbs::Connection& c) -> Result<bool, dbs::DbError> {
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT locked FROM lists WHERE uuid = ?1"));
    ORVANE_TRY(stmt.bind(1, std::string_view(uuid)));
    ORVANE_TRY_ASSIGN(bool row, stmt.step());
    // A missing row reads as "not locked", so this check alone does not tell that the collection
    // is gone.
    if (!row) return false;
    ORVANE_TRY_ASSIGN(bool is_locked, stmt.get_bool(0));
    return is_locked;
  });
  if (!locked) return unexpected(locked.error().display());
  return *locked;
}

constexpr std::string_view kLog = "orvane::domain::mutation::organize";

// The name of a collection or folder now; none when it is gone or unreadable.
std::optional<std::string> node_name(mutation::Db& db, NodeClass kind, const std::string& uuid) {
  namespace dbs = infra::database;
  // SQL parameters cannot stand for a table name, so it is joined into the text from these two
  // fixed strings; the uuid is still bound.
  const std::string table = kind == NodeClass::Folder ? "list_folders" : "lists";
  auto name = dbs::db::with_core(db, [&](dbs::Connection& c) -> Result<std::optional<std::string>, dbs::DbError> {
    ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT name FROM " + table + " WHERE uuid = ?1"));
    ORVANE_TRY(stmt.bind(1, std::string_view(uuid)));
    ORVANE_TRY_ASSIGN(bool row, stmt.step());
    if (!row) return std::optional<std::string>();
    ORVANE_TRY_ASSIGN(auto text, stmt.get_text(0));
    return std::optional<std::string>(std::move(text));
  });
  // A failed query and a missing row both end as `nullopt`. The move code uses the name for a log
  // check only, so it just skips that check.
  return name ? *name : std::nullopt;
}

// How many of the children a sort wrote hold the order it gave them now.
Result<std::size_t, std::string> children_holding_order(mutation::Db& db, const mutation::ChildrenOrder& order) {
  namespace dbs = infra::database;
  const std::pair<const char*, const std::vector<mutation::OrderChange>*> tables[] = {
      {"list_folders", &order.folders}, {"lists", &order.collections}};
  auto held = dbs::db::with_core(db, [&](dbs::Connection& c) -> Result<std::size_t, dbs::DbError> {
    std::size_t n = 0;
    for (const auto& [table, rows] : tables) {
      ORVANE_TRY_ASSIGN(auto stmt,
                        c.prepare(std::string("SELECT 1 FROM ") + table + " WHERE uuid = ?1 AND sort_order = ?2"));
      // Only a row that matches both uuid and new position counts. A child deleted since the
      // write, or one still at its old position, is left out and makes the total fall short.
      for (const auto& [uuid, before, after] : *rows) {
        // One prepared statement serves all rows of a table, so it must be reset before new values
        // are bound.
        stmt.reset();
        ORVANE_TRY(stmt.bind(1, std::string_view(uuid)));
        ORVANE_TRY(stmt.bind(2, after));
        ORVANE_TRY_ASSIGN(bool row, stmt.step());
        if (row) ++n;
      }
    }
    return n;
  });
  if (!held) return unexpected(held.error().display());
  return *held;
}

// Compares membership and ignores order. The `left.size()` test rejects duplicates: with a = {1,
// 1, 2} and b = {1, 2, 2} the lengths and the sets agree, but the set has 2 entries against 3
// keys, so the answer is false.
bool same_members(const std::vector<mutation::ItemKey>& a, const std::vector<mutation::ItemKey>& b) {
  const std::set<mutation::ItemKey> left(a.begin(), a.end());
  return a.size() == b.size() && left.size() == a.size() && left == std::set<mutation::ItemKey>(b.begin(), b.end());
}

}  // namespace

// A node made earlier in the same batch is known only by the index of the op that made it. Its
// uuid appears in `shared_.created` once that create has been applied, so asking sooner fails.
Result<std::string, StepFailure> OrganizeBatchStep::uuid_of(const NodeKey& key) const {
  if (const auto* stored = std::get_if<StoredNode>(&key)) return stored->uuid;
  auto found = shared_.created.find(std::get<CreatedNode>(key).op_index);
  if (found == shared_.created.end()) return unexpected(failure("created node is not available yet"));
  return found->second.uuid;
}

// Runs the engine's steps under the batch's next numbers; when one fails,
// the ones before it in this step are taken back first.
Result<void, StepFailure> OrganizeBatchStep::run(std::vector<TreeStep> steps) {
  for (TreeStep& step : steps) {
    const std::uint32_t seq = shared_.next_seq;
    // The counter stops at the largest value instead of wrapping to 0, where it would run into
    // numbers already given out.
    if (shared_.next_seq < std::numeric_limits<std::uint32_t>::max()) ++shared_.next_seq;
    // The number is noted before the step runs, so `seqs_` also lists the number of a step that
    // fails.
    seqs_.push_back(seq);
    auto record = step(shared_.session, seq);
    if (!record) {
      StepFailure out = std::move(record.error());
      // Newest first, since a later step may build on an earlier one. The loop goes on after a
      // failed take-back and adds each error to the message. It covers everything in `records_`,
      // so records from before this call are undone as well; `apply_smart_update` sets its tag
      // records aside for that reason.
      for (auto it = records_.rbegin(); it != records_.rend(); ++it) {
        if (auto back = mutation::compensate_tree_record(shared_.db, *it, mutation::StepVoice::Organize); !back) {
          out.message += "; self-compensate failed: " + back.error();
          out.partial = true;
        }
      }
      // After a partial failure the records stay, as some of them still describe changes in the
      // database.
      if (!out.partial) records_.clear();
      return unexpected(std::move(out));
    }
    records_.push_back(std::move(*record));
  }
  return {};
}

Result<void, StepFailure> OrganizeBatchStep::apply_scratch_sort(const SortScratchAction& action) {
  if (shared_.host == nullptr) return unexpected(failure("the Scratch tab is unavailable in this app session"));
  // The host supplies the items with the values for the chosen key, the order is computed in
  // memory, and the full id list is then written in one call. A failure before that write leaves
  // the order as it was.
  auto items = shared_.host->read_scratch_items(static_cast<std::uint8_t>(action.key));
  if (!items) return unexpected(failure(items.error()));
  const std::vector<std::uint64_t> ids = scratch_sort_order(*items, action.descending);
  if (auto written = shared_.host->write_scratch_order(ids); !written) return unexpected(failure(written.error()));
  scratch_count_ = static_cast<std::uint32_t>(std::min<std::size_t>(ids.size(), std::numeric_limits<std::uint32_t>::max()));
  shared_.scratch_sorted = true;  // the order's writer has told the windows
  return {};
}

// Stops at the first record that cannot be taken back, unlike the loop in `run`. It leaves
// `records_` filled; a caller that goes on using the step has to clear the list itself.
Result<void, std::string> OrganizeBatchStep::take_back_all() {
  for (auto it = records_.rbegin(); it != records_.rend(); ++it) {
    if (auto back = mutation::compensate_tree_record(shared_.db, *it, mutation::StepVoice::Organize); !back) return back;
    // A tag taken back leaves the live tag index too.
    const auto* made = std::get_if<mutation::NodeCreate>(&*it);
    // Only records that carry an id can be matched to an index entry. The result is dropped, so a
    // failed removal from the index does not stop the undo of the remaining records.
    if (made && made->kind == "tag" && made->id && shared_.index != nullptr) {
      (void)search_index::remove_tag(*shared_.index, *made->id);
    }
  }
  return {};
}

// Returns the id of the tag at the end of the path, creating the missing levels. Surrounding
// whitespace is trimmed first, so " CATEGORY/SubCategory " becomes "UCS/CATEGORY/SubCategory".
Result<std::uint32_t, StepFailure> OrganizeBatchStep::ensure_ucs_tag(const std::string& entry) {
  const std::string path = "UCS/" + std::string(search::trim_unicode_whitespace(entry));
  std::vector<std::pair<std::uint32_t, OpRecord>> predicted;
  // The hook puts each predicted record into the journal under its own batch number and remembers
  // the pair, because the same number is needed again for the commit below. It captures locals by
  // reference, so it must not outlive this call.
  mutation::TagPredictionHook journal = [&](const std::vector<OpRecord>& records) -> Result<void, mutation::MutError> {
    for (const OpRecord& record : records) {
      const std::uint32_t seq = shared_.next_seq;
      if (shared_.next_seq < std::numeric_limits<std::uint32_t>::max()) ++shared_.next_seq;
      seqs_.push_back(seq);
      if (auto put = mutation::journal_put_op(shared_.db, shared_.session, seq, record); !put) {
        return unexpected(mutation::MutError{mutation::MutErrorKind::Internal, "journal record failed", std::nullopt});
      }
      predicted.emplace_back(seq, record);
    }
    return {};
  };
  auto created = mutation::create_tag_path(
      shared_.db, [](std::uint32_t) { return std::optional<std::string>(); }, path, journal);
  if (!created) return unexpected(failure(std::string(created.error().message)));
  // The whole path existed already: there is nothing to index, commit or take back.
  if (created->created.empty()) return created->leaf_id;
  shared_.tags_created = true;
  // Into the live tag index through the access the call holds.
  if (shared_.index != nullptr) {
    std::vector<search_index::NewTag> made;
    made.reserve(created->created.size());
    for (const mutation::CreatedTag& t : created->created) made.push_back({t.id, t.name, t.parent_id});
    if (auto inserted = search_index::insert_new_tags(*shared_.index, made); !inserted)
      return unexpected(failure(inserted.error()));
  }
  for (std::size_t i = 0; i < predicted.size(); ++i) {
    OpRecord record = predicted[i].second;
    // Predictions and created tags are paired by position, so both lists must run in the same
    // order. The real id is filled in here because `take_back_all` needs it to drop the tag from
    // the live index.
    if (auto* made = std::get_if<mutation::NodeCreate>(&record); made && i < created->created.size()) {
      made->id = created->created[i].id;
    }
    // Stored before the commit, so that a failed commit still leaves the tag in `records_` for the
    // caller to take back.
    records_.push_back(record);
    if (auto committed = mutation::commit_tree_step(shared_.db, shared_.session, predicted[i].first, record);
        !committed) {
      return unexpected(failure(committed.error()));
    }
  }
  return created->leaf_id;
}

// The order is made from the members the plan saw. A collection that holds
// anything else now is refused: sorting it would file the newcomers at the
// end without the assistant ever having seen them.
Result<void, StepFailure> OrganizeBatchStep::apply_item_sort(const SortItemsAction& action) {
  mutation::Db& db = shared_.db;
  auto uuid = uuid_of(action.target);
  ORVANE_TRY(uuid);
  Result<std::vector<mutation::ItemKey>, std::string> order;
  // A key with an index field is sorted through the search index; a key without one gets a
  // shuffle, which needs no index.
  if (auto field = index_field(action.key)) {
    if (shared_.index == nullptr) return unexpected(failure("the search index is unavailable"));
    order = keys_by_field(*shared_.index, action.items, *field, action.descending);
  } else {
    order = mutation::shuffle_item_keys(db, engine_keys(action.items));
  }
  if (!order) return unexpected(failure(order.error()));
  auto id = collection_row(db, *uuid);
  if (!id) return unexpected(failure(id.error()));
  auto members = mutation::list_item_keys(db, *id);
  if (!members) return unexpected(failure(members.error().display()));
  // This also catches a sort that dropped or repeated a key, since the computed order is compared
  // with the live members, not with the plan.
  if (!same_members(*members, *order)) {
    return unexpected(failure("コレクションの内容と一致しないため並べ替えを中止しました"));
  }
  if (auto done = run({mutation::item_order_step(db, *uuid, *order)}); !done) return done;
  // Points into `records_`, so the list must not be cleared or grown until the last use of
  // `written` below.
  const auto* written = records_.empty() ? nullptr : std::get_if<mutation::ItemOrder>(&records_.back());
  if (written == nullptr) return {};  // already in that order
  // Read back what the step wrote; it files members it was not given after
  // the others, so a member added in between shows up here too.
  auto after = mutation::list_item_keys(db, *id);
  std::string message;
  if (!after) {
    message = after.error().display();
  } else if (!same_members(*after, *order) || mutation::item_order_hash(*after) != written->new_hash) {
    // Equal membership says nothing about sequence, so the hash of the order read back is compared
    // with the one the step recorded.
    message = "item order: applied order differs from the recorded one";
  } else {
    return {};
  }
  if (auto back = mutation::compensate_tree_record(db, *written, mutation::StepVoice::Organize); !back) {
    return unexpected(failure(after ? "item order mismatch; rollback failed: " + back.error()
                                    : message + "; self-compensate failed: " + back.error(),
                              true));
  }
  records_.clear();
  return unexpected(failure(message));
}

// A sort that left some children without the order it wrote (a row that did
// not take the write) is taken back and fails: the folder keeps one order.
Result<void, StepFailure> OrganizeBatchStep::check_children_order() {
  const auto* written = records_.empty() ? nullptr : std::get_if<mutation::ChildrenOrder>(&records_.back());
  if (written == nullptr) return {};  // already in order
  // With 2 folders and 3 collections written, 5 rows must hold their new position. If only 4 do,
  // the sort is undone and the failure reads "children order: applied 4/5".
  const std::size_t expected = written->folders.size() + written->collections.size();
  auto held = children_holding_order(shared_.db, *written);
  // A failed count is handled like a short one: the order cannot be confirmed, so it is restored
  // too.
  if (held && *held == expected) return {};
  const std::string message =
      held ? "children order: applied " + std::to_string(*held) + "/" + std::to_string(expected) : held.error();
  // Back only where the sort's order still stands; a row that kept its own needs nothing.
  if (auto back = mutation::restore_children_order(shared_.db, written->parent_uuid, written->folders,
                                                   written->collections, false, true);
      !back) {
    return unexpected(failure("children order mismatch; rollback failed: " + back.error(), true));
  }
  records_.clear();
  return unexpected(failure(message));
}

Result<void, StepFailure> OrganizeBatchStep::apply_smart_update(const SmartUpdateAction& action) {
  auto uuid = uuid_of(action.target);
  ORVANE_TRY(uuid);
  // Checked before any tag is made, so a collection that is gone does not cause tag creation.
  if (auto id = collection_row(shared_.db, *uuid); !id) return unexpected(failure(id.error()));
  // Works on a copy, because the tag selection is rewritten below and the planned action is const.
  Json rule = action.new_rule;
  // Takes back the tags made so far and then reports the original failure. If that fails as well,
  // `records_` is kept and the failure is marked partial.
  auto undo_own = [&](StepFailure out) -> Result<void, StepFailure> {
    if (auto back = take_back_all(); !back) {
      out.message += "; self-compensate failed: " + back.error();
      out.partial = true;
    } else {
      records_.clear();
    }
    return unexpected(std::move(out));
  };
  // An absent list leaves the tag selection of the planned rule untouched. A present but empty
  // list still goes through the replacement, with no ids, which clears the UCS tags.
  if (action.ucs_entries) {
    std::vector<std::uint32_t> ids;
    for (const std::string& entry : *action.ucs_entries) {
      auto id = ensure_ucs_tag(entry);
      if (!id) return undo_own(id.error());
      // Two entries can lead to the same tag, for instance when they differ only in outer spaces,
      // so each id is kept once.
      if (std::find(ids.begin(), ids.end(), *id) == ids.end()) ids.push_back(*id);
    }
    if (shared_.index == nullptr) return undo_own(failure("the search index is unavailable"));
    // Must follow the loop above: tags created there are already in the live index, so the tree
    // read here includes them.
    auto read = search_index::read_tag_tree(
        *shared_.index, [&](const search_index::TagIndex& tags) { replace_ucs_tag_selection(rule, tags.tags, ids); });
    if (!read) return undo_own(failure(read.error()));
  }
  std::vector<mutation::TreeStep> steps;
  steps.push_back(mutation::smart_query_step(shared_.db, *uuid, rule.dump()));
  // run() takes back only what it wrote; the tags made here go after it.
  std::vector<OpRecord> tag_records = std::move(records_);
  records_.clear();
  auto done = run(std::move(steps));
  std::vector<OpRecord> written = std::move(records_);
  records_ = std::move(tag_records);
  if (!done) {
    // The failed query write could not be fully undone. Its records go back in after the tag
    // records, so that a later `compensate` walks them in the right reverse order, and the tags
    // are not taken back here.
    if (done.error().partial) {
      records_.insert(records_.end(), written.begin(), written.end());
      return unexpected(done.error());
    }
    return undo_own(done.error());
  }
  records_.insert(records_.end(), written.begin(), written.end());
  return {};
}

// The returned record is the last one written, while a step may have made several. The full list
// stays in `records_`, and an empty `TagChanges` stands for an action that recorded nothing.
Result<OpRecord, StepFailure> OrganizeBatchStep::apply() {
  mutation::Db& db = shared_.db;
  Result<void, StepFailure> done;
  if (const auto* a = std::get_if<RenameAction>(&step_.action)) {
    auto uuid = uuid_of(a->target);
    ORVANE_TRY(uuid);
    done = run({mutation::node_rename_step(db, node_kind_text(a->kind), *uuid, a->applied_name)});
  } else if (const auto* a = std::get_if<MoveAction>(&step_.action)) {
    auto uuid = uuid_of(a->target);
    ORVANE_TRY(uuid);
    std::optional<std::string> parent;
    if (a->new_parent) {
      auto p = uuid_of(*a->new_parent);
      ORVANE_TRY(p);
      parent = *p;
    }
    // Past the last sibling means "at the end".
    const std::uint32_t index =
        a->position < 0 ? std::numeric_limits<std::uint32_t>::max() : static_cast<std::uint32_t>(a->position);
    // The name has to be read before the move, as the move itself may change it.
    const auto before = node_name(db, a->kind, *uuid);
    done = run(mutation::node_move_steps(db, node_kind_text(a->kind), *uuid, parent, index));
    // The plan names every rename a move needs; one it did not foresee means
    // the tree changed under the call, and the reply's names may be off.
    if (done && before) {
      const auto after = node_name(db, a->kind, *uuid);
      // With no planned rename the old name is expected. If "Rain" comes back as "Rain (2)" and
      // the plan named no change, a warning is logged, but the move still counts as done.
      if (after && *after != a->applied_name.value_or(*before)) {
        logging::record(logging::Level::Warn, kLog, "organize move: shadow の予測外で自動リネームが発火した",
                        {{"uuid", *uuid}, {"name", *after}});
      }
    }
  } else if (const auto* a = std::get_if<CreateAction>(&step_.action)) {
    std::optional<std::string> parent;
    if (a->parent) {
      auto p = uuid_of(*a->parent);
      ORVANE_TRY(p);
      parent = *p;
    }
    // The uuid is chosen here and not by the engine, so it can be published for later ops as soon
    // as the step succeeds.
    const std::string uuid = new_uuid();
    done = run({mutation::node_create_step(db, a->is_collection ? "collection" : "collection_folder", uuid,
                                           a->applied_name, parent, std::nullopt)});
    if (done) {
      const auto* made = std::get_if<mutation::NodeCreate>(&records_.back());
      // Makes the node reachable for `uuid_of`. It is set only after success, so an op that refers
      // to a failed create finds nothing. A record without an id is stored as 0.
      shared_.created[a->op_index] = CreatedRow{made && made->id ? *made->id : 0, uuid};
    }
  } else if (const auto* a = std::get_if<DeleteAction>(&step_.action)) {
    auto uuid = uuid_of(a->target);
    ORVANE_TRY(uuid);
    if (a->kind != NodeClass::Folder) {
      auto locked = locked_now(db, *uuid);
      if (!locked) return unexpected(failure(locked.error()));
      if (*locked) return unexpected(failure("collection is locked"));
    }
    done = run(mutation::node_delete_steps(db, node_kind_text(a->kind), *uuid));
  } else if (const auto* a = std::get_if<SortChildrenAction>(&step_.action)) {
    std::optional<std::string> parent;
    if (a->parent) {
      auto p = uuid_of(*a->parent);
      ORVANE_TRY(p);
      parent = *p;
    }
    done = run({mutation::children_order_step(db, "collection", parent, a->descending)});
    // Success of the engine step is not enough here; the rows are counted again before the sort is
    // accepted.
    if (done) done = check_children_order();
  } else if (const auto* a = std::get_if<AddItemsAction>(&step_.action)) {
    auto uuid = uuid_of(a->target);
    ORVANE_TRY(uuid);
    // Shared with the engine step, which fills it while running. The step can succeed and still
    // report that the limit was passed, so the report has to be read after `run`.
    auto report = std::make_shared<mutation::AddOutcome>();
    done = run({mutation::add_items_step(db, *uuid, engine_keys(a->added), report)});
    if (done && report->limit_exceeded) {
      // The app added members since planning: take the partial add back.
      std::string message = "collection item limit exceeded";
      bool partial = false;
      for (auto it = records_.rbegin(); it != records_.rend(); ++it) {
        if (auto back = mutation::compensate_tree_record(db, *it, mutation::StepVoice::Organize); !back) {
          message = "limit exceeded; self-compensate failed: " + back.error();
          partial = true;
        }
      }
      if (!partial) records_.clear();
      return unexpected(failure(message, partial));
    }
  } else if (const auto* a = std::get_if<RemoveItemsAction>(&step_.action)) {
    auto uuid = uuid_of(a->target);
    ORVANE_TRY(uuid);
    done = run({mutation::remove_items_step(db, *uuid, engine_keys(a->removed))});
  } else if (const auto* a = std::get_if<SortItemsAction>(&step_.action)) {
    done = apply_item_sort(*a);
  } else if (const auto* a = std::get_if<SmartUpdateAction>(&step_.action)) {
    done = apply_smart_update(*a);
  } else if (const auto* a = std::get_if<SortScratchAction>(&step_.action)) {
    done = apply_scratch_sort(*a);
    ORVANE_TRY(done);
    // The Scratch order lives outside the journal: nothing recorded.
    return OpRecord{mutation::TagChanges{}};
  }
  ORVANE_TRY(done);
  if (records_.empty()) return OpRecord{mutation::TagChanges{}};
  return records_.back();
}

// The record passed in is ignored: it is only the last one, and undoing it alone would leave the
// earlier writes of a step with several records.
Result<void, std::string> OrganizeBatchStep::compensate(const OpRecord&) {
  // The Scratch order is kept outside the journal and has nothing to go back
  // to: the batch reports this step among the ones it could not take back.
  if (std::holds_alternative<SortScratchAction>(step_.action)) {
    return unexpected(std::string("unexpected op record in organize compensation"));
  }
  return take_back_all();
}

}  // namespace orvane::domain::organize
