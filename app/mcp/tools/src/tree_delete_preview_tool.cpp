// orvane_collection_delete_preview: the first of the two steps of deleting
// collection-tree nodes. It checks every target without changing anything
// and answers what the deletion would touch with a single-use token bound to
// exactly that set, or only how many targets cannot go and why.
#include <algorithm>
#include <map>
#include <set>

#include "base/logging.h"
#include "base/result.h"
#include "domain_change_events/op_index.h"
#include "mcp_tools/own_registry.h"
#include "node_tools.h"
#include "tree_support_organize_host.h"
#include "tree_support_refs.h"
#include "tree_support_snapshot.h"
#include "tree_support_state.h"
#include "tree_tools_bodies.h"

namespace orvane::mcp_tools {
namespace {

namespace ce = domain::change_events;
using infra::database::Connection;
using infra::database::DbError;

// Applies to one call's operation index numbers, to its collection and folder ids added together,
// or to its tag numbers.
constexpr std::size_t kMaxTargets = 200;
// Counting a smart collection means evaluating its rule, so one preview does this for 20 at most
// and reports the others as unknown.
constexpr std::uint32_t kSmartCountsPerCall = 20;
// Both the ceiling at which sums stop and the value as_u32 gives for a number that does not fit.
constexpr std::uint32_t kU32Max = 0xFFFFFFFFu;

constexpr std::string_view kBothKinds =
    "pass either indexes (operation index numbers) or collection_ids / folder_ids (ids of "
    "collections and folders "
    "you created in this session), not both.";
constexpr std::string_view kTagsAlone =
    "pass tag_indexes on their own: tags are previewed apart from collections and folders.";
constexpr std::string_view kTooMany =
    "at most 200 targets per call. Split the deletion into several preview + delete rounds.";
constexpr std::string_view kNoTarget =
    "pass at least 1 target: indexes (the numbers shown next to collections and folders in the "
    "app) or "
    "collection_ids / folder_ids (ids from orvane_collection_list_own).";
constexpr std::string_view kCouldNotRead =
    "orvane could not read the collection database just now, so this request was rejected instead "
    "of guessed. "
    "Retry once; if it keeps failing, ask the user to do it in the orvane app and to check the app "
    "log.";

// Refusals are per target and are tallied in the reply, unlike an McpError, which ends the whole
// call.
enum class Refusal { Locked, NotFound, AncestorConflict, WrongKind };

// What `count` means depends on the kind: the items of a plain collection, the direct children of
// a folder, and 0 for a smart collection, which is counted later. `folder_id` is set for folders
// alone; `parent` is empty at the top level.
struct Target {
  std::string uuid;
  std::optional<std::uint32_t> folder_id;
  std::optional<std::uint32_t> parent;
  std::uint32_t count = 0;
  TreeNodeKind kind = TreeNodeKind::Collection;
};

using Checked = std::variant<Target, Refusal>;

// Null, negative and too large values all become the maximum instead of wrapping round: 5 stays 5,
// while -1 gives 4294967295.
std::uint32_t as_u32(std::optional<std::int64_t> v) {
  if (!v || *v < 0 || *v > kU32Max) return kU32Max;
  return static_cast<std::uint32_t>(*v);
}
// Null must stay empty here, since as_u32 would turn a top-level node's missing parent into a
// folder id.
std::optional<std::uint32_t> parent_u32(std::optional<std::int64_t> v) {
  if (!v) return std::nullopt;
  return as_u32(v);
}

// The database's own error text goes to the log, while the client gets the fixed wording. A failed
// read ends the preview, so it is not mistaken for a target that does not exist.
mcp::McpError read_failed(const DbError& error) {
  logging::record(logging::Level::Warn, "orvane::domain::mutation::delete",
                  "変更系: 削除判定の DB 読取に失敗 (安全側で拒否)", {{"error", error.display()}});
  return mcp::McpError{mcp::kInternalError, std::string(kCouldNotRead), std::nullopt};
}

// Two layers of failure: the outer error is a failed read and stops the call, the inner Refusal
// concerns this one list. A lock is judged after existence, so an archived list that is locked
// counts as not found.
Result<Checked, mcp::McpError> check_list_deletable(infra::database::Db& db,
                                                    const std::string& uuid) {
  // The lock is needed just to choose between Target and Refusal, so it stays out of Target.
  struct Facts {
    Target target;
    bool locked = false;
  };
  auto facts = infra::database::db::with_core(
      db, [&](Connection& c) -> Result<std::optional<Facts>, DbError> {
        ORVANE_TRY_ASSIGN(
            auto st,
            c.prepare(
                "SELECT kind, locked, parent_folder_id, (SELECT COUNT(*) FROM list_items li "
                "WHERE li.list_id = l.id) FROM lists l WHERE uuid = ?1 AND archived_at IS NULL"));
        ORVANE_TRY(st.bind(1, std::string_view(uuid)));
        ORVANE_TRY_ASSIGN(bool row, st.step());
        // No row means that the uuid is unknown or that the list is archived; the caller cannot
        // tell the two apart.
        if (!row) return std::optional<Facts>{};
        Facts f;
        Target& t = f.target;
        t.uuid = uuid;
        ORVANE_TRY_ASSIGN(auto kind, st.get_text(0));
        ORVANE_TRY_ASSIGN(f.locked, st.get_bool(1));
        ORVANE_TRY_ASSIGN(auto parent, st.get_opt_i64(2));
        ORVANE_TRY_ASSIGN(auto items, st.get_i64(3));
        // Any kind text other than "smart" is handled as a plain collection.
        t.kind = kind == "smart" ? TreeNodeKind::Smart : TreeNodeKind::Collection;
        t.parent = parent_u32(parent);
        // Rows in list_items do not tell what a smart collection holds, so their number is dropped
        // here and deletable_reply evaluates the rule instead.
        t.count = t.kind == TreeNodeKind::Smart ? 0 : as_u32(items);
        return std::optional<Facts>(std::move(f));
      });
  if (!facts) return unexpected(read_failed(facts.error()));
  if (!*facts) return Checked(Refusal::NotFound);
  if ((*facts)->locked) return Checked(Refusal::Locked);
  return Checked(std::move((*facts)->target));
}

// Counts direct children, not deeper ones: a folder with 2 subfolders and 3 collections, one of
// them archived, gives 4. No lock is read, so a folder is not refused as locked here.
Result<Checked, mcp::McpError> check_folder_deletable(infra::database::Db& db,
                                                      const std::string& uuid) {
  auto facts = infra::database::db::with_core(
      db, [&](Connection& c) -> Result<std::optional<Target>, DbError> {
        ORVANE_TRY_ASSIGN(
            auto st,
            c.prepare(
                "SELECT f.id, f.parent_folder_id, (SELECT COUNT(*) FROM list_folders c WHERE "
                "c.parent_folder_id = f.id) + (SELECT COUNT(*) FROM lists l WHERE "
                "l.parent_folder_id = f.id AND l.archived_at IS NULL) FROM list_folders f WHERE "
                "f.uuid = ?1"));
        ORVANE_TRY(st.bind(1, std::string_view(uuid)));
        ORVANE_TRY_ASSIGN(bool row, st.step());
        if (!row) return std::optional<Target>{};
        Target t;
        t.uuid = uuid;
        t.kind = TreeNodeKind::Folder;
        ORVANE_TRY_ASSIGN(auto id, st.get_i64(0));
        ORVANE_TRY_ASSIGN(auto parent, st.get_opt_i64(1));
        ORVANE_TRY_ASSIGN(auto children, st.get_i64(2));
        // refuse_inside_deleted_folders dereferences this for each folder target, so it has to be
        // set before the target is returned.
        t.folder_id = as_u32(id);
        t.parent = parent_u32(parent);
        t.count = as_u32(children);
        return std::optional<Target>(std::move(t));
      });
  if (!facts) return unexpected(read_failed(facts.error()));
  if (!*facts) return Checked(Refusal::NotFound);
  return Checked(std::move(**facts));
}

// Added in 64 bits and then capped, so a total stops at the maximum instead of starting again from
// zero: 4294967290 plus 10 gives 4294967295.
std::uint32_t add_u32(std::uint32_t a, std::uint64_t b) {
  const std::uint64_t sum = static_cast<std::uint64_t>(a) + b;
  return sum > kU32Max ? kU32Max : static_cast<std::uint32_t>(sum);
}

// The targets named by operation index numbers, each checked.
Result<std::vector<Checked>, mcp::McpError> check_numbered_targets(const shell::AppHandle& app,
                                                                  infra::database::Db& db,
                                                                  const std::vector<std::string>& indexes) {
  auto state = app.state().try_get<ce::OpIndexState>();
  if (!state) return unexpected(mcp::invalid_params(std::string(kOpIndexDisabledText)));
  std::vector<Checked> checked;
  for (const auto& number : indexes) {
    auto target = ce::resolve_op_index_ref(db, *state, ce::OpIndexTree::Collection, number);
    if (!target) {
      // A number that leads nowhere is a refusal of that one target, and the others are still
      // checked. Other resolution errors reject the request as a whole.
      if (target.error() == ce::kOpIndexNotFound) {
        checked.emplace_back(Refusal::NotFound);
        continue;
      }
      return unexpected(mcp::invalid_params(op_index_error_message(target.error())));
    }
    using K = ce::OpIndexTarget::Kind;
    // This value stands when the number resolves to a kind that neither branch below handles.
    Result<Checked, mcp::McpError> one = Checked(Refusal::WrongKind);
    if (target->kind == K::Collection || target->kind == K::SmartCollection)
      one = check_list_deletable(db, target->uuid);
    else if (target->kind == K::CollectionFolder)
      one = check_folder_deletable(db, target->uuid);
    ORVANE_TRY(one);
    checked.push_back(std::move(*one));
  }
  return checked;
}

// The targets named by the ids this session created, collections first,
// each checked.
Result<std::vector<Checked>, mcp::McpError> check_own_targets(const shell::AppHandle& app,
                                                             infra::database::Db& db,
                                                             const DeletePreviewArgs& args) {
  // Ids are turned into uuids through the session's registry, and the database is then asked by
  // uuid. An id the registry does not hold is refused as not found without a query, even if a row
  // with that id exists.
  auto own = shared_own_registry(app);
  std::vector<Checked> checked;
  for (auto id : args.collection_ids) {
    auto uuid = own->own_collection_uuid(id);
    if (!uuid) {
      checked.emplace_back(Refusal::NotFound);
      continue;
    }
    ORVANE_TRY_ASSIGN(Checked one, check_list_deletable(db, *uuid));
    checked.push_back(std::move(one));
  }
  for (auto id : args.folder_ids) {
    auto uuid = own->own_folder_uuid(id);
    if (!uuid) {
      checked.emplace_back(Refusal::NotFound);
      continue;
    }
    ORVANE_TRY_ASSIGN(Checked one, check_folder_deletable(db, *uuid));
    checked.push_back(std::move(one));
  }
  return checked;
}

// Of deletable targets with one uuid only the first stays; refusals all stay.
std::vector<Checked> without_repeats(std::vector<Checked> checked) {
  std::set<std::string> seen;
  std::vector<Checked> targets;
  for (auto& c : checked) {
    // The same deletable collection given twice must not be counted or bound to the token twice. A
    // Refusal carries no uuid to compare, so a locked collection given twice counts as two
    // refusals.
    if (auto* t = std::get_if<Target>(&c); t && !seen.insert(t->uuid).second) continue;
    targets.push_back(std::move(c));
  }
  return targets;
}

// Every folder's parent, by folder id.
Result<std::map<std::uint32_t, std::optional<std::uint32_t>>, mcp::McpError> read_folder_parents(
    infra::database::Db& db) {
  auto parents = infra::database::db::with_core(
      db,
      [](Connection& c)
          -> Result<std::map<std::uint32_t, std::optional<std::uint32_t>>, DbError> {
        ORVANE_TRY_ASSIGN(auto st, c.prepare("SELECT id, parent_folder_id FROM list_folders"));
        std::map<std::uint32_t, std::optional<std::uint32_t>> out;
        while (true) {
          ORVANE_TRY_ASSIGN(bool row, st.step());
          if (!row) break;
          ORVANE_TRY_ASSIGN(auto id, st.get_i64(0));
          ORVANE_TRY_ASSIGN(auto parent, st.get_opt_i64(1));
          // A top-level folder is kept with an empty parent, which ends the upward walk there.
          out[as_u32(id)] = parent_u32(parent);
        }
        return out;
      });
  if (!parents) return unexpected(read_failed(parents.error()));
  return std::move(*parents);
}

// A target inside a folder that is deleted too conflicts with it.
Result<void, mcp::McpError> refuse_inside_deleted_folders(infra::database::Db& db,
                                                          std::vector<Checked>& targets) {
  // Collected in full before any target is judged, so the order in which a folder and its contents
  // were given does not matter. A folder that is itself refused below stays in the set and still
  // conflicts with what lies inside it.
  std::set<std::uint32_t> deleted_folders;
  for (const auto& c : targets)
    if (auto* t = std::get_if<Target>(&c); t && t->kind == TreeNodeKind::Folder)
      deleted_folders.insert(*t->folder_id);
  // Without a folder among the targets there can be no conflict, and the read of the folder table
  // is spared.
  if (deleted_folders.empty()) return {};
  ORVANE_TRY_ASSIGN(const auto parents, read_folder_parents(db));
  for (auto& c : targets) {
    auto* t = std::get_if<Target>(&c);
    if (!t || !t->parent) continue;
    // The walk begins at the parent, so a folder does not conflict with itself. With folder 7
    // inside 4 inside 1, a collection in 7 tests 7, 4 and 1, and deleting 1 as well makes it a
    // conflict.
    std::optional<std::uint32_t> at = t->parent;
    // A chain without a loop has no more links than there are folders, so this bound ends the walk
    // even if parent links form a circle. The minimum of 1 keeps the direct parent tested when the
    // table came back empty.
    const std::size_t steps = std::max<std::size_t>(parents.size(), 1);
    for (std::size_t i = 0; i < steps && at; ++i) {
      if (deleted_folders.count(*at)) {
        // This replaces the Target that `t` points into, so `t` must not be used afterwards; the
        // walk stops at once.
        c = Refusal::AncestorConflict;
        break;
      }
      auto up = parents.find(*at);
      if (up == parents.end()) break;
      at = up->second;
    }
  }
  return {};
}

// How many targets cannot go and why, or none when all can.
std::optional<mcp::BodyReply> refusal_reply(const std::vector<Checked>& targets) {
  // One refusal is enough to turn down the whole preview: this reply carries no token, and the
  // deletable targets beside it are not listed.
  std::map<Refusal, std::uint32_t> reasons;
  std::uint32_t refused = 0;
  for (const auto& c : targets)
    if (auto* r = std::get_if<Refusal>(&c)) {
      ++reasons[*r];
      ++refused;
    }
  if (refused == 0) return std::nullopt;
  json::Json reply = json::Json::object();
  reply["ok"] = false;
  reply["not_deletable"] = refused;
  json::Json why = json::Json::object();
  // Indexing the map creates a missing reason with 0, so the four keys are present in each such
  // reply. One locked and two unknown targets give 1, 2, 0 and 0.
  why["locked"] = reasons[Refusal::Locked];
  why["not_found"] = reasons[Refusal::NotFound];
  why["ancestor_conflict"] = reasons[Refusal::AncestorConflict];
  why["wrong_kind"] = reasons[Refusal::WrongKind];
  reply["reasons"] = std::move(why);
  return mcp::BodyReply{std::move(reply), "preview 不可 " + std::to_string(refused) + " 件"};
}

// What deleting the targets (all deletable) would touch, and the token
// bound to exactly them.
mcp::BodyReply deletable_reply(const shell::AppHandle& app, const std::vector<Checked>& targets) {
  std::uint32_t folders = 0, collections = 0, smart = 0, total_items = 0, unknown = 0,
                relocated = 0, evaluated = 0;
  std::vector<domain::organize::TokenTarget> binding;
  for (const auto& c : targets) {
    // Throws if a Refusal is still among the targets, so refusal_reply has to come back empty
    // before this is called.
    const auto& t = std::get<Target>(c);
    // The token is bound to uuid and kind together, in target order, and not to the counts
    // reported beside it.
    binding.push_back({t.uuid, std::string(tree_node_kind_name(t.kind))});
    switch (t.kind) {
      case TreeNodeKind::Folder:
        folders = add_u32(folders, 1);
        // A folder's direct children are reported as relocated and do not enter total_items.
        relocated = add_u32(relocated, t.count);
        break;
      case TreeNodeKind::Collection:
        collections = add_u32(collections, 1);
        total_items = add_u32(total_items, t.count);
        break;
      case TreeNodeKind::Smart:
        smart = add_u32(smart, 1);
        // Failed evaluations use up the allowance too. Of 25 smart collections 20 are evaluated
        // and at least 5 end in items_unknown, so total_items is a lower bound whenever
        // items_unknown is above 0.
        if (evaluated < kSmartCountsPerCall) {
          ++evaluated;
          if (auto n = count_smart_collection_for_read(app, t.uuid))
            total_items = add_u32(total_items, *n);
          else
            unknown = add_u32(unknown, 1);
        } else {
          unknown = add_u32(unknown, 1);
        }
        break;
    }
  }
  // The count check allows 200 targets at most, so the cast loses nothing.
  const auto count = static_cast<std::uint32_t>(targets.size());
  json::Json reply = json::Json::object();
  reply["ok"] = true;
  reply["targets"] = count;
  reply["folders"] = folders;
  reply["collections"] = collections;
  reply["smart"] = smart;
  reply["total_items"] = total_items;
  reply["items_unknown"] = unknown;
  reply["children_relocated"] = relocated;
  // The token is issued after the counting is done, and `binding` is moved into it, so nothing may
  // read `binding` below.
  reply["confirm_token"] = shared_confirm_tokens(app)->issue_new(std::move(binding));
  return mcp::BodyReply{std::move(reply),
                        "preview " + std::to_string(count) + " 件 / deletable / token 発行"};
}

}  // namespace

// Works on the arguments alone, without the database, so a malformed request is turned down before
// any read. Mixed kinds are reported ahead of a wrong number of targets.
Result<void, mcp::McpError> check_delete_preview_counts(const DeletePreviewArgs& args) {
  const std::size_t numbers = args.indexes.size();
  const std::size_t ids = args.collection_ids.size() + args.folder_ids.size();
  if (numbers > 0 && ids > 0) return unexpected(mcp::invalid_params(std::string(kBothKinds)));
  // Tag numbers have their own limit and return here, so the checks below see collections and
  // folders alone.
  if (!args.tag_indexes.empty()) {
    if (numbers > 0 || ids > 0) return unexpected(mcp::invalid_params(std::string(kTagsAlone)));
    if (args.tag_indexes.size() > kMaxTargets) return unexpected(mcp::invalid_params(std::string(kTooMany)));
    return {};
  }
  // One of the two is 0 by now, so the larger is the whole count. Collection and folder ids share
  // the limit: 150 and 60 make 210 and are refused.
  if (std::max(numbers, ids) > kMaxTargets)
    return unexpected(mcp::invalid_params(std::string(kTooMany)));
  if (numbers == 0 && ids == 0) return unexpected(mcp::invalid_params(std::string(kNoTarget)));
  return {};
}

// Runs as a chain in which each step relies on the one before: check each target, drop repeats,
// mark conflicts, then answer with either the refusals or the token. Nothing is deleted on this
// path.
mcp::BodyOutcome delete_preview_body(const shell::AppHandle& app, const DeletePreviewArgs& args) {
  if (auto counts = check_delete_preview_counts(args); !counts) return unexpected(counts.error());
  // Tags leave here, before the checks on operation index numbers and the database that the
  // collection path makes.
  if (!args.tag_indexes.empty()) return tag_delete_preview_body(app, args.tag_indexes);
  const bool by_number = !args.indexes.empty();
  // Just the numbers depend on the operation index; ids created in this session work without it.
  if (by_number && !op_index_usable(app))
    return unexpected(mcp::invalid_params(std::string(kOpIndexDisabledText)));
  ORVANE_TRY_ASSIGN(const auto db, required_db(app));
  ORVANE_TRY_ASSIGN(std::vector<Checked> checked,
                    by_number ? check_numbered_targets(app, *db, args.indexes) : check_own_targets(app, *db, args));
  std::vector<Checked> targets = without_repeats(std::move(checked));
  // Rewrites targets in place as conflicts, so it has to come before refusal_reply, which would
  // otherwise miss them and let a token be issued.
  ORVANE_TRY(refuse_inside_deleted_folders(*db, targets));
  if (auto refused = refusal_reply(targets)) return std::move(*refused);
  return deletable_reply(app, targets);
}

}  // namespace orvane::mcp_tools
