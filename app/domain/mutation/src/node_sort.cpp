/*
 * Renumbers the children of one parent by name and writes the places that differ. A read first
 * builds a plan of rows with their old and new places, and both paths then write from that plan. A
 * plain sort writes, reloads the tag definitions when the tree is "tag", and announces the tree. A
 * step of a larger change records the places in the caller's journal before it writes them, and
 * neither touches the index nor announces.
 */
#include "domain_mutation/node_sort.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/logging.h"
#include "base/result.h"
#include "domain_collections/collections.h"
#include "domain_mutation/index_updates.h"
#include "domain_mutation/node_kinds.h"
#include "domain_mutation/tree_change.h"
#include "node_rows.h"
#include "search_index/text.h"

namespace orvane::domain::mutation {

using infra::database::Connection;
namespace db = infra::database::db;

namespace {

constexpr std::string_view kLog = "orvane::domain::mutation::node";

ChildrenSortFailure failed(ChildrenSortStage stage, std::string reason, bool partial = false) {
  return ChildrenSortFailure{stage, std::move(reason), partial};
}

// One child whose place the sort changes, named by id (and uuid, which an
// old tag may lack).
struct Planned {
  std::string table;
  std::int64_t id = 0;
  std::string uuid;
  // Places count from 0; `before` is the stored number, kept so that the sort can be taken back.
  std::int64_t before = 0, after = 0;
};

struct Plan {
  // Empty for the top level, and also for a parent whose row has no uuid.
  std::optional<std::string> parent_uuid;
  std::vector<Planned> rows;
};

// Two levels of optional: the outer one is empty when no row has the id, the inner one when the
// row has no uuid. plan_sort takes the first alone as a parent that is gone.
Result<std::optional<std::optional<std::string>>, DbError> uuid_by_id(Connection& c, std::string_view table,
                                                                      std::int64_t id) {
  ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT uuid FROM " + std::string(table) + " WHERE id = ?1"));
  ORVANE_TRY(stmt.bind(1, id));
  ORVANE_TRY_ASSIGN(bool row, stmt.step());
  if (!row) return std::optional<std::optional<std::string>>();
  ORVANE_TRY_ASSIGN(auto uuid, stmt.get_opt_text(0));
  return std::optional<std::optional<std::string>>(std::move(uuid));
}

// The places the sort gives; none when the parent is gone.
Result<std::optional<Plan>, DbError> plan_sort(Db& database, const TreeTables& tables, const ChildrenSortRequest& r) {
  return db::with_core(database, [&](Connection& c) -> Result<std::optional<Plan>, DbError> {
    Plan plan;
    std::optional<std::int64_t> parent = r.parent_id;
    // The uuid wins over the id when both are given, and the id is read again from the row. With
    // neither, `parent` stays empty and the top level is sorted.
    if (r.parent_uuid) {
      ORVANE_TRY_ASSIGN(parent, node_id_by_uuid(c, tables.parent_table, *r.parent_uuid));
      if (!parent) return std::optional<Plan>();
      plan.parent_uuid = r.parent_uuid;
    } else if (parent) {
      ORVANE_TRY_ASSIGN(auto uuid, uuid_by_id(c, tables.parent_table, *parent));
      if (!uuid) return std::optional<Plan>();
      plan.parent_uuid = *uuid;
    }
    // Each child table is numbered on its own from 0, so rows of two tables under one parent can
    // both have place 0.
    for (const TreeChildTable& t : tables.children) {
      // IS also matches a NULL parent, which = would not, so an empty `parent` selects the top
      // level.
      ORVANE_TRY_ASSIGN(auto stmt, c.prepare("SELECT id, COALESCE(uuid, ''), " + std::string(t.name_column) +
                                             ", sort_order FROM " + std::string(t.table) + " WHERE " +
                                             std::string(t.parent_column) + " IS ?1" + std::string(t.sibling_filter)));
      ORVANE_TRY(stmt.bind(1, parent));
      struct Child {
        std::int64_t id;
        std::string uuid, key;
        std::int64_t sort_order;
      };
      std::vector<Child> children;
      for (;;) {
        ORVANE_TRY_ASSIGN(bool row, stmt.step());
        if (!row) break;
        Child child;
        ORVANE_TRY_ASSIGN(child.id, stmt.get_i64(0));
        ORVANE_TRY_ASSIGN(child.uuid, stmt.get_text(1));
        ORVANE_TRY_ASSIGN(auto name, stmt.get_text(2));
        child.key = search_index::normalize_text(name);
        ORVANE_TRY_ASSIGN(child.sort_order, stmt.get_i64(3));
        children.push_back(std::move(child));
      }
      // Names with equal keys are ordered by id, which gives the same order on each run, as
      // std::sort does not promise to keep equal items in sequence.
      std::sort(children.begin(), children.end(), [](const Child& a, const Child& b) {
        auto order = search_index::natural_cmp(a.key, b.key);
        return order != 0 ? order < 0 : a.id < b.id;
      });
      // Reversing the finished order turns the ties round too: ids 3 and 8 with equal keys come as
      // 8, 3.
      if (r.descending) std::reverse(children.begin(), children.end());
      for (std::size_t i = 0; i < children.size(); ++i) {
        const auto number = static_cast<std::int64_t>(i);
        // Rows already in place are left out. Sorted children with stored places 0, 2, 1 leave the
        // first alone and plan 2 to 1 and 1 to 2.
        if (children[i].sort_order != number) {
          plan.rows.push_back({std::string(t.table), children[i].id, children[i].uuid, children[i].sort_order, number});
        }
      }
    }
    return std::optional<Plan>(std::move(plan));
  });
}

// Writes each planned row's `after` (or `before`) by id, in one transaction.
Result<void, DbError> write_places(Db& database, const std::vector<Planned>& rows, bool back) {
  return db::with_core_mut(database, [&](Connection& c) -> Result<void, DbError> {
    // All rows or none: a partly written order could give two siblings the same place.
    ORVANE_TRY_ASSIGN(auto tx, c.begin());
    for (const Planned& row : rows) {
      ORVANE_TRY_ASSIGN(auto stmt, c.prepare_cached("UPDATE " + row.table + " SET sort_order = ?2 WHERE id = ?1"));
      ORVANE_TRY(stmt.bind(1, row.id));
      ORVANE_TRY(stmt.bind(2, back ? row.before : row.after));
      ORVANE_TRY(stmt.execute());
    }
    ORVANE_TRY(tx.commit());
    return {};
  });
}

// A record names each child by uuid: a child that never had one (a tag
// older than uuids) is given one now. Only ever fills an empty uuid.
Result<void, DbError> give_missing_uuids(Db& database, std::vector<Planned>& rows) {
  return db::with_core_mut(database, [&](Connection& c) -> Result<void, DbError> {
    for (Planned& row : rows) {
      if (!row.uuid.empty()) continue;
      std::string uuid = collections::new_node_uuid();
      ORVANE_TRY_ASSIGN(auto stmt, c.prepare("UPDATE " + row.table +
                                             " SET uuid = ?2 WHERE id = ?1 AND COALESCE(uuid, '') = ''"));
      ORVANE_TRY(stmt.bind(1, row.id));
      ORVANE_TRY(stmt.bind(2, std::string_view(uuid)));
      ORVANE_TRY(stmt.execute());
      // The plan gets the uuid too, since sort_step builds its record from the plan.
      row.uuid = std::move(uuid);
    }
    return {};
  });
}

void announce(const ChildrenSortRequest& r, search_index::SearchIndexState* index) {
  // Without an index the broadcast plan is given generation 0; without an announcer nothing is
  // sent.
  if (r.announcer) r.announcer->announce(tree_broadcast_plan(index ? index->generation() : 0, r.tree));
}

Result<ChildrenSortOutcome, ChildrenSortFailure> sort_unjournalled(Db& database, search_index::SearchIndexState* index,
                                                                   const ChildrenSortRequest& r, const Plan& plan) {
  if (auto written = write_places(database, plan.rows, false); !written) {
    return unexpected(failed(ChildrenSortStage::Write, written.error().display()));
  }
  if (r.tree == "tag" && index && !plan.rows.empty()) {
    if (auto followed = refresh_index_tag_definitions(database, *index); !followed) {
      // The places go back, and the failure returned is the index one whether or not that works.
      if (auto back = write_places(database, plan.rows, true); !back) {
        logging::record(logging::Level::Warn, kLog, "変更系: 索引追従の失敗後に並び順を戻せなかった",
                        {{"error", back.error().display()}});
      }
      return unexpected(failed(ChildrenSortStage::Index, followed.error()));
    }
  }
  // Announced even when no row changed.
  announce(r, index);
  return ChildrenSortOutcome{std::nullopt, !plan.rows.empty()};
}

Result<ChildrenSortOutcome, ChildrenSortFailure> sort_step(Db& database, const ChildrenSortRequest& r, Plan plan,
                                                           JournalSession& session, std::uint32_t seq) {
  // The record is an empty TagChanges, and nothing is journalled or written.
  if (plan.rows.empty()) return ChildrenSortOutcome{OpRecord{TagChanges{}}, false};  // already in order
  // Must come before the record is built, as the record names rows by uuid and not by id.
  if (auto given = give_missing_uuids(database, plan.rows); !given) {
    return unexpected(failed(ChildrenSortStage::Write, given.error().display()));
  }
  OpRecord record;
  // The collection tree splits its rows by table into folders and collections; the other trees
  // keep the table name in each row.
  if (r.tree == "collection") {
    ChildrenOrder order{plan.parent_uuid, {}, {}};
    for (const Planned& row : plan.rows) {
      (row.table == "list_folders" ? order.folders : order.collections).emplace_back(row.uuid, row.before, row.after);
    }
    record = std::move(order);
  } else {
    SiblingOrder order{r.tree, plan.parent_uuid, {}};
    for (const Planned& row : plan.rows) order.rows.emplace_back(row.table, row.uuid, row.before, row.after);
    record = std::move(order);
  }
  if (auto put = journal_put_op(database, session, seq, record); !put) {
    return unexpected(failed(ChildrenSortStage::Journal, "journal record failed: " + put.error().display()));
  }
  // The step is committed before the places are written, the reverse of rename_step; up to here a
  // failure leaves sort_order untouched.
  if (auto committed = commit_tree_step(database, session, seq, record); !committed) {
    return unexpected(failed(ChildrenSortStage::Journal, committed.error()));
  }
  if (auto written = write_places(database, plan.rows, false); !written) {
    // The record is already committed, so the old places are restored from it; if that fails too,
    // the failure is marked partial.
    auto back = compensate_tree_record(database, record);
    if (!back) {
      return unexpected(failed(ChildrenSortStage::Write,
                               written.error().display() + "; self-compensate failed: " + back.error(), true));
    }
    return unexpected(failed(ChildrenSortStage::Write, written.error().display()));
  }
  return ChildrenSortOutcome{std::move(record), true};
}

}  // namespace

Result<ChildrenSortOutcome, ChildrenSortFailure> sort_children(Db& database, search_index::SearchIndexState* index,
                                                               const ChildrenSortRequest& request,
                                                               const Journalling& journalling) {
  const auto tables = tree_tables(request.tree);
  if (!tables) return unexpected(failed(ChildrenSortStage::Write, "unknown tree: " + request.tree));
  // Refused before any read; a step and an unjournalled sort go on.
  if (journalling.mode == ChangeJournal::OwnChange) {
    return unexpected(failed(ChildrenSortStage::Write, "a sort is journalled as a step of a tree change"));
  }
  auto plan = plan_sort(database, *tables, request);
  if (!plan) return unexpected(failed(ChildrenSortStage::Write, plan.error().display()));
  // For a step a missing parent is a failure, unlike the plain sort below.
  if (!*plan && journalling.mode == ChangeJournal::Step) {
    return unexpected(failed(ChildrenSortStage::Gone, "the parent no longer exists"));
  }
  if (!*plan) {
    // The window's sort of a parent removed meanwhile: nothing to sort, which
    // is no failure, and the tree is still told so it shows the parent gone.
    announce(request, index);
    return ChildrenSortOutcome{std::nullopt, false};
  }
  if (journalling.mode == ChangeJournal::Step) {
    return sort_step(database, request, std::move(**plan), *journalling.session, journalling.seq);
  }
  return sort_unjournalled(database, index, request, **plan);
}

}  // namespace orvane::domain::mutation
