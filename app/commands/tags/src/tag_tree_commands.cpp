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
#include "domain_mutation/node_create.h"
#include "domain_mutation/node_rename.h"
#include "domain_search/text_util.h"
#include "domain_tags/smart_rule_tags.h"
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

std::string missing_tag(std::int64_t id) { return "tag が存在しません: " + std::to_string(id); }

// Runs `patch` on the tag index under the rebuild guard (shared) and its lock.
template <typename F>
Result<void, std::string> patch_tag_index(si::SearchIndexState& index, F&& patch) {
  return si::edit_tag_tree(index, std::forward<F>(patch));
}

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

Json names_of(const std::vector<domain::tags::TagRename>& renames) {
  Json out = Json::array();
  for (const auto& [_, name] : renames) out.push_back(name);
  return out;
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
                                  {"tag", domain::collections::new_node_uuid(), name, parent_id, std::nullopt, std::nullopt},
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
  // The window's own checks; the name is written by the one rename of every face.
  auto current = dbs::db::with_core(*s.db, [&](Connection& c) -> Result<std::pair<std::string, std::string>, DbError> {
    ORVANE_TRY_ASSIGN(auto parent, parent_of(c, id));
    if (!parent) return unexpected(DbError::other(missing_tag(id)));
    ORVANE_TRY(refuse_sibling_clash(c, *parent, name, id));
    ORVANE_TRY_ASSIGN(auto st, c.prepare_cached("SELECT COALESCE(uuid, ''), name FROM tags WHERE id = ?1"));
    ORVANE_TRY(st.bind(1, static_cast<std::int64_t>(id)));
    ORVANE_TRY_ASSIGN(bool row, st.step());
    if (!row) return unexpected(DbError::other(missing_tag(id)));
    ORVANE_TRY_ASSIGN(auto uuid, st.get_text(0));
    ORVANE_TRY_ASSIGN(auto old_name, st.get_text(1));
    return std::pair{std::move(uuid), std::move(old_name)};
  });
  if (!current) return unexpected(current.error().display());
  auto renamed = mut::rename_node(*s.db, s.index.get(), {"tag", id, current->first, current->second, name},
                                  mut::Journalling::none());
  if (!renamed) {
    if (renamed.error().stage == mut::NodeRenameStage::Gone) return unexpected(missing_tag(id));
    return unexpected(renamed.error().reason);
  }
  ce::broadcast_data_changed(ctx.app, {ce::DataDomain::Tags});
  return Json(nullptr);
}

Reply delete_tag(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto id, ctx.args.required<std::uint32_t>("id"));
  ORVANE_TRY_ASSIGN(auto s, edit_states(ctx));
  logging::Span span("delete_tag", {{"id", std::to_string(id)}});
  auto job = run_job("タグ削除", [&]() -> Result<Json, std::string> {
    auto shared = s.gate->shared();
    ORVANE_TRY_ASSIGN(auto rebuild, s.index->lock_rebuild());
    auto renames = domain::tags::remove_tag_keep_children(*s.db, id);
    if (!renames) return unexpected(renames.error().display());
    auto patched = patch_tag_index(*s.index, [&](si::TagIndex& tags) {
      tags.remove_tags(id);
      for (const auto& [child, name] : *renames) tags.rename_tag(static_cast<std::uint32_t>(child), name);
      tags.rebuild_subtree_cache();
    });
    ORVANE_TRY(patched);
    return names_of(*renames);
  });
  ORVANE_TRY(job);
  ce::broadcast_data_changed(ctx.app, {ce::DataDomain::Tags});
  return *job;
}

Reply delete_tags(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto ids, ctx.args.required<std::vector<std::uint32_t>>("ids"));
  ORVANE_TRY_ASSIGN(auto s, edit_states(ctx));
  logging::Span span("delete_tags", {{"ids", Json(ids).dump()}});
  auto job = run_job("複数タグ削除", [&]() -> Result<Json, std::string> {
    auto shared = s.gate->shared();
    ORVANE_TRY_ASSIGN(auto rebuild, s.index->lock_rebuild());
    std::vector<domain::tags::TagRename> renames;
    std::vector<std::int64_t> sorted(ids.begin(), ids.end());
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    if (!sorted.empty()) {
      auto done = dbs::db::with_core_mut(*s.db, [&](Connection& c) -> Result<void, DbError> {
        ORVANE_TRY_ASSIGN(auto tx, c.begin());
        std::set<std::optional<std::int64_t>> touched;
        for (auto id : sorted) {
          ORVANE_TRY_ASSIGN(auto parent, parent_of(c, id));
          if (!parent) continue;  // names no tag: passed over
          ORVANE_TRY_ASSIGN(auto moved, domain::tags::move_children_up(c, id, *parent));
          renames.insert(renames.end(), moved.begin(), moved.end());
          touched.insert(*parent);
        }
        for (const auto& parent : touched) ORVANE_TRY(domain::tags::renumber_tag_siblings(c, parent));
        ORVANE_TRY(domain::tags::drop_tags_from_smart_rules(c, sorted));
        // A child that moved up and was deleted itself is not reported.
        std::erase_if(renames, [&](const auto& r) { return std::binary_search(sorted.begin(), sorted.end(), r.first); });
        ORVANE_TRY(tx.commit());
        return {};
      });
      if (!done) return unexpected(done.error().display());
      domain::tags::clean_orphan_file_tags(*s.db, sorted);
    }
    auto patched = patch_tag_index(*s.index, [&](si::TagIndex& tags) {
      for (auto id : ids) tags.remove_tags(id);
      for (const auto& [child, name] : renames) tags.rename_tag(static_cast<std::uint32_t>(child), name);
      tags.rebuild_subtree_cache();
    });
    ORVANE_TRY(patched);
    return names_of(renames);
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
