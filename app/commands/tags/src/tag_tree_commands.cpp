// Editing and reading the tag tree: create_tag, rename_tag, delete_tag,
// delete_tags, get_tag_tree. Each edit holds the write gate shared and the
// index's rebuild lock, so no rebuild lands between the database change and
// the in-place patch of the tag index.
#include "tag_tree_commands.h"

#include <algorithm>
#include <chrono>
#include <set>

#include "base/logging.h"
#include "base/result.h"
#include "database/write_gate.h"
#include "domain_collections/collections.h"
#include "domain_change_events/program_announcer.h"
#include "domain_mutation/node_create.h"
#include "domain_mutation/node_delete.h"
#include "domain_mutation/node_gone.h"
#include "domain_mutation/node_rename.h"
#include "domain_mutation/tag_batch_delete.h"
#include "domain_mutation/tag_paths.h"
#include "domain_search/text_util.h"
#include "domain_tags/tag_tree.h"
#include "scan/library_mutation.h"
#include "search_index/state.h"
#include "search_index/tag_tree_access.h"

namespace orvane::commands::tags {
namespace {

namespace dbs = infra::database;
namespace ce = domain::change_events;
namespace si = search_index;
namespace mut = domain::mutation;
using dbs::Connection;
using dbs::DbError;
using json::Json;

constexpr std::string_view kLog = "orvane::commands::tags";

// The name rule of every tag edit: trimmed of Unicode white space, not empty,
// no "/" (the tag index joins names into paths with it).
Result<std::string, std::string> tag_name(std::string_view raw) {
  std::string name(domain::search::trim_unicode_whitespace(raw));
  if (name.empty()) return unexpected(std::string("タグ名が空です"));
  if (name.find('/') != std::string::npos) return unexpected(std::string("タグ名にスラッシュ (/) は使えません"));
  return name;
}

// Sibling names clash ignoring case (one Unicode case fold), the rule every
// tree of the program follows; the table's own constraint is byte-exact.
Result<void, DbError> refuse_sibling_clash(Connection& c, std::optional<std::int64_t> parent,
                                           std::string_view name, std::int64_t self) {
  ORVANE_TRY_ASSIGN(auto free_name, domain::tags::unique_tag_sibling_name(c, parent, self, name));
  if (free_name != name) {
    return unexpected(DbError::rejected(dbs::RejectReason::NameTaken,
                                        "同名のタグが既にあります: " + std::string(name)));
  }
  return {};
}

Result<std::optional<std::optional<std::int64_t>>, DbError> parent_of(Connection& c, std::int64_t id) {
  ORVANE_TRY_ASSIGN(auto st, c.prepare_cached("SELECT parent_id FROM tags WHERE id = ?1"));
  ORVANE_TRY(st.bind(1, id));
  ORVANE_TRY_ASSIGN(bool row, st.step());
  if (!row) return std::optional<std::optional<std::int64_t>>();
  ORVANE_TRY_ASSIGN(auto parent, st.get_opt_i64(0));
  return std::optional<std::optional<std::int64_t>>(parent);
}

// A tag deleted since the window read its id, in every face's words.
std::string missing_tag(std::int64_t id) { return mut::gone_node_text("tag", static_cast<std::uint32_t>(id)); }

struct EditStates {
  std::shared_ptr<dbs::Db> db;
  std::shared_ptr<dbs::WriteGate> gate;
  std::shared_ptr<si::SearchIndexState> index;
};

Result<EditStates, std::string> edit_states(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto db, ctx.args.state<dbs::Db>("db"));
  ORVANE_TRY_ASSIGN(auto gate, ctx.args.state<dbs::WriteGate>("gate"));
  ORVANE_TRY_ASSIGN(auto index, ctx.args.state<si::SearchIndexState>("indexState"));
  return EditStates{db, gate, index};
}

Json names_of(const std::vector<mut::NumberedChild>& numbered) {
  Json out = Json::array();
  for (const auto& child : numbered) out.push_back(child.name);
  return out;
}

// One tag deleted by the one deletion of every face, unjournalled, its
// children moving up; `announcer` (if any) is told once it is gone.
Result<mut::NodeDeleteOutcome, std::string> delete_one_tag(dbs::Db& db, si::SearchIndexState& index,
                                                           std::uint32_t id, mut::ChangeAnnouncer* announcer) {
  mut::NodeDeleteRequest request;
  request.kind = "tag";
  request.id = id;
  request.announcer = announcer;
  auto deleted = mut::delete_node(db, &index, std::move(request), mut::Journalling::none());
  if (!deleted) {
    if (deleted.error().stage == mut::NodeDeleteStage::Gone) return unexpected(missing_tag(id));
    return unexpected(deleted.error().reason);
  }
  return std::move(*deleted);
}

}  // namespace

Reply create_tag(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto raw_name, ctx.args.required<std::string>("name"));
  ORVANE_TRY_ASSIGN(auto parent, ctx.args.optional<std::uint32_t>("parentId"));
  ORVANE_TRY_ASSIGN(auto s, edit_states(ctx));
  logging::Span span("create_tag", {{"name", raw_name}, {"parent_id", parent ? std::to_string(*parent) : "None"}});
  auto shared = s.gate->shared();
  ORVANE_TRY_ASSIGN(auto rebuild, s.index->lock_rebuild());
  ORVANE_TRY_ASSIGN(auto name, tag_name(raw_name));
  const std::optional<std::int64_t> parent_id = parent ? std::optional<std::int64_t>(*parent) : std::nullopt;
  if (auto limits = mut::validate_new_tag_limits(*s.db, parent_id, name); !limits)
    return unexpected(std::string(limits.error().message));
  // The window's own checks; the tag is made by the one creation of every face.
  auto free = dbs::db::with_core(*s.db, [&](Connection& c) -> Result<void, DbError> {
    if (parent_id) {
      ORVANE_TRY_ASSIGN(auto up, parent_of(c, *parent_id));
      if (!up) return unexpected(DbError::other(missing_tag(*parent_id)));
    }
    return refuse_sibling_clash(c, parent_id, name, -1);  // -1: no tag has it
  });
  if (!free) return unexpected(free.error().display());
  auto created = mut::create_node(*s.db, s.index.get(),
                                  {"tag", domain::collections::new_node_uuid(), name, parent_id, std::nullopt, std::nullopt, {}},
                                  mut::Journalling::none());
  if (!created) {
    const auto& text = created.error().reason;
    if (text.find("UNIQUE") != std::string::npos) return unexpected("同名のタグが既にあります: " + name);
    if (created.error().stage == mut::NodeCreateStage::Gone) return unexpected(missing_tag(*parent_id));
    return unexpected(text);
  }
  const auto id = *created->record.id;
  ce::broadcast_data_changed(ctx.app, {ce::DataDomain::Tags});
  Json reply = Json::object();
  reply["id"] = id;
  reply["name"] = name;
  reply["parentId"] = parent ? Json(*parent) : Json(nullptr);
  reply["color"] = nullptr;
  return reply;
}

Reply rename_tag(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto id, ctx.args.required<std::uint32_t>("id"));
  ORVANE_TRY_ASSIGN(auto raw_name, ctx.args.required<std::string>("name"));
  ORVANE_TRY_ASSIGN(auto s, edit_states(ctx));
  logging::Span span("rename_tag", {{"id", std::to_string(id)}, {"name", raw_name}});
  auto shared = s.gate->shared();
  ORVANE_TRY_ASSIGN(auto rebuild, s.index->lock_rebuild());
  ORVANE_TRY_ASSIGN(auto name, tag_name(raw_name));
  if (auto limits = mut::validate_tag_path_limits(name); !limits) return unexpected(std::string(limits.error().message));
  // The one rename of every face, refusing a sibling's name (the tag name
  // rule: letter case aside) under the lock it writes under.
  auto current = dbs::db::with_core(*s.db, [&](Connection& c) -> Result<std::pair<std::string, std::string>, DbError> {
    ORVANE_TRY_ASSIGN(auto st, c.prepare_cached("SELECT COALESCE(uuid, ''), name FROM tags WHERE id = ?1"));
    ORVANE_TRY(st.bind(1, static_cast<std::int64_t>(id)));
    ORVANE_TRY_ASSIGN(bool row, st.step());
    if (!row) return unexpected(DbError::other(missing_tag(id)));
    ORVANE_TRY_ASSIGN(auto uuid, st.get_text(0));
    ORVANE_TRY_ASSIGN(auto old_name, st.get_text(1));
    return std::pair{std::move(uuid), std::move(old_name)};
  });
  if (!current) return unexpected(current.error().display());
  auto renamed = mut::rename_node(*s.db, s.index.get(),
                                  {"tag", id, current->first, current->second, name}, mut::Journalling::none());
  if (!renamed) {
    const auto& failure = renamed.error();
    if (failure.stage == mut::NodeRenameStage::Gone) return unexpected(missing_tag(id));
    if (failure.stage == mut::NodeRenameStage::Clash ||
        (failure.stage == mut::NodeRenameStage::Write && failure.reason.find("UNIQUE") != std::string::npos)) {
      return unexpected("同名のタグが既にあります: " + name);
    }
    return unexpected(failure.reason);
  }
  ce::broadcast_data_changed(ctx.app, {ce::DataDomain::Tags});
  return Json(nullptr);
}

Reply delete_tag(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto id, ctx.args.required<std::uint32_t>("id"));
  ORVANE_TRY_ASSIGN(auto s, edit_states(ctx));
  logging::Span span("delete_tag", {{"id", std::to_string(id)}});
  ce::ProgramAnnouncer announcer(ctx.app);
  return run_job("タグ削除", [&]() -> Result<Json, std::string> {
    auto shared = s.gate->shared();
    ORVANE_TRY_ASSIGN(auto rebuild, s.index->lock_rebuild());
    // The one deletion of every face; the window journals nothing.
    ORVANE_TRY_ASSIGN(auto deleted, delete_one_tag(*s.db, *s.index, id, &announcer));
    return names_of(deleted.numbered);
  });
}

Reply delete_tags(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto ids, ctx.args.required<std::vector<std::uint32_t>>("ids"));
  ORVANE_TRY_ASSIGN(auto s, edit_states(ctx));
  logging::Span span("delete_tags", {{"ids", Json(ids).dump()}});
  auto job = run_job("複数タグ削除", [&]() -> Result<Json, std::string> {
    auto shared = s.gate->shared();
    ORVANE_TRY_ASSIGN(auto rebuild, s.index->lock_rebuild());
    // A tag the window still shows but another face deleted is named, and
    // none of the batch goes: the user chose these tags together.
    for (const auto id : ids) ORVANE_TRY(mut::refuse_gone_node(*s.db, "tag", id));
    // One transaction for the whole batch: a failure on any tag leaves all of them.
    auto numbered = mut::delete_tags_together(*s.db, *s.index, ids);
    if (!numbered) return unexpected(numbered.error().reason);
    return names_of(*numbered);
  });
  ORVANE_TRY(job);
  ce::broadcast_data_changed(ctx.app, {ce::DataDomain::Tags});
  return *job;
}

Reply get_tag_tree(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto index, ctx.args.state<si::SearchIndexState>("indexState"));
  ORVANE_TRY_ASSIGN(auto pending, ctx.args.state<infra::scan::PendingDeletions>("pending"));
  logging::Span span("get_tag_tree");
  const auto deleting = pending->snapshot();
  auto access = index->read();
  ORVANE_TRY(access);
  auto roots = si::read_rows_and_tag_tree(*access, [&](const si::ColumnStore& store, const si::TagIndex& t) {
    // Rows of libraries being deleted count nowhere.
    si::RowSet excluded;
    if (!deleting.empty()) {
      const std::set<std::int32_t> gone(deleting.begin(), deleting.end());
      const auto& libs = store.library_id;
      for (std::uint32_t r = 0; r < libs.size(); ++r)
        if (gone.count(libs[r])) excluded.add(r);
    }
    auto count = [&](si::RowSet rows) {
      rows -= excluded;
      return static_cast<std::uint32_t>(std::min<std::uint64_t>(rows.cardinality(), 0xFFFFFFFFull));
    };
    std::set<std::uint32_t> visited;  // a damaged tree with a cycle still ends
    std::function<Json(std::uint32_t)> node_json = [&](std::uint32_t id) -> Json {
      const auto* node = t.node(id);
      Json n = Json::object();
      n["id"] = id;
      n["name"] = node->name;
      n["color"] = node->color ? Json(*node->color) : Json(nullptr);
      n["fileCount"] = count(t.files_with_tag(id));
      n["deepFileCount"] = count(t.files_with_tag_deep(id));
      Json children = Json::array();
      for (auto child : node->children)
        if (t.node(child) && visited.insert(child).second) children.push_back(node_json(child));
      n["children"] = std::move(children);
      return n;
    };
    Json out = Json::array();
    for (auto id : t.root_tag_ids)
      if (t.node(id) && visited.insert(id).second) out.push_back(node_json(id));
    return out;
  });
  ORVANE_TRY(roots);
  return std::move(*roots);
}

}  // namespace orvane::commands::tags
