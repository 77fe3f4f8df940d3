// orvane_collect: result handles become new fixed collections, optionally in
// a folder, as one journalled change and so one undo step.
#include <set>
#include <unordered_set>

#include "base/logging.h"
#include "base/unicode.h"
#include "database/collections.h"
#include "domain_change_events/data_changed.h"
#include "domain_collections/collections.h"
#include "domain_mutation/node_steps.h"
#include "domain_mutation/tree_change.h"
#include "domain_organize/mcp_error_map.h"
#include "domain_search/text_util.h"
#include "mcp/list_bounds.h"
#include "mcp_support/handle_check.h"
#include "mcp_support/selection_order.h"
#include "parent_folder.h"
#include "scope_index_refs.h"
#include "search_states.h"
#include "search_tool.h"
#include "target_files.h"
#include "name_bound.h"

namespace orvane::mcp_tools {

using infra::database::Connection;
using infra::database::DbError;
using mcp::McpError;
using namespace mcp_support;

namespace {

// Shared by three failures: a name already taken, a list of names that could not be read, and a
// tree change that failed.
constexpr std::string_view kCreationFailed = "collection creation failed (name may already exist)";
// Counts distinct sounds of one collection, not of the whole call: 20000 pass, 20001 are refused.
constexpr std::size_t kMaxItems = 20000;

// The text promises that nothing was created, so it may only be returned before the tree change
// runs.
constexpr std::string_view kOpIndexDisabled =
    "op-index-disabled: the operation index (the numbers shown next to libraries, tags and collections in the "
    "app) is off, so no collection can be addressed by number right now. Ask the user to turn the operation "
    "index on in the AI integration settings (describe it as the setting that shows numbers next to the tree "
    "items); MCP cannot change it, and switching it off and on re-assigns the numbers. parent_folder_index "
    "needs it, so nothing was created; you can instead create the collections at the top level or under "
    "parent_folder_name.";

// Treats blank text as not given: " Kicks " becomes "Kicks" and "   " becomes no value. A blank
// folder number sent along with a folder name is therefore not taken as giving both.
std::optional<std::string> given(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string t(domain::search::trim_unicode_whitespace(*text));
  if (t.empty()) return std::nullopt;
  return t;
}

McpError from_mut(const domain::mutation::MutError& e) {
  auto m = domain::organize::mut_error_to_mcp(e);
  return McpError{m.code, m.message, m.data};
}

// The names come back as keys, so a new name has to go through name_key before it is compared with
// them.
Result<std::set<std::string>, DbError> collection_names_in_use(infra::database::Db& db) {
  return infra::database::db::with_core(db, [](Connection& c) { return domain::collections::collection_name_keys(c); });
}

// One collection worked out in full before anything is written. The sounds keep their order and
// may repeat, while distinct counts each once. The uuid stays empty until collect_body has
// accepted the name, and later finds the new collection's id in the change's records.
struct PlannedCollection {
  std::string name;
  std::vector<SelectedFile> sounds;
  std::uint32_t distinct = 0;
  std::string uuid;
  std::vector<std::string> warnings;  // libraries of the handle left out
};

// Reads and checks only, so a refusal here leaves nothing to undo. The name is tested before the
// handle, and the trimmed form is the one that gets stored.
Result<PlannedCollection, McpError> plan_collection(SearchStates& states, const CollectSpec& spec) {
  PlannedCollection plan;
  plan.name = std::string(domain::search::trim_unicode_whitespace(spec.name));
  if (plan.name.empty()) return unexpected(mcp::invalid_params("collection name must not be empty"));
  ORVANE_TRY(refuse_too_long_name(plan.name));
  // Stays false when the handle does not parse or is not found. No error is raised for that here;
  // the handle is checked by revalidate_result_handle below.
  bool snapshot = false;
  if (auto id = parse_handle(spec.from_handle)) {
    if (auto entry = states.handles->lookup(*id)) snapshot = entry->kind == HandleKind::Snapshot;
  }
  {
    // The handle context is built on this read access, so both stay alive until the sounds have
    // been ordered.
    auto access = states.index->read();
    if (!access) return unexpected(mcp::internal_error("failed to resolve collection items", access.error()));
    HandleContext ctx = states.handle_context(*access);
    auto checked = revalidate_result_handle(ctx, spec.from_handle);
    ORVANE_TRY(checked);
    std::vector<FileKey> keys = std::move(checked->keys);
    for (const auto& library : checked->left_out)
      plan.warnings.push_back(domain::search::left_out_warning_for_assistant(library));
    // With take_top the choice is made from the handle's whole population where there is one, not
    // just from the keys the handle check gave. Without a population those keys stay in use.
    if (spec.take_top) {
      auto population = resolve_selection_population(ctx, spec.from_handle);
      ORVANE_TRY(population);
      if (*population) keys = std::move(**population);
    }
    plan.sounds.reserve(keys.size());
    for (const auto& k : keys) {
      plan.sounds.emplace_back(k.library_id, k.file_id);
    }
    // The ordering depends on whether the handle is a snapshot, which is why its kind was looked
    // up first.
    auto ordered = order_selection(*states.db, plan.sounds, Selection{spec.take_top, spec.order_by, spec.order}, snapshot);
    ORVANE_TRY(ordered);
  }
  // The count comes after the ordering step, so take_top bears on the limit, as the refusal
  // advises. Sounds (1,7), (1,7) and (2,7) count as 2.
  std::set<SelectedFile> distinct(plan.sounds.begin(), plan.sounds.end());
  if (distinct.size() > kMaxItems) {
    return unexpected(mcp::invalid_params_echo("collection item limit is 20000; reduce take_top or split into multiple collections",
                                               plan.name + " (" + std::to_string(distinct.size()) + " unique items)"));
  }
  // The limit test above keeps the count at 20000 or less, so the narrowing loses nothing.
  plan.distinct = static_cast<std::uint32_t>(distinct.size());
  return plan;
}

// Finds the id by uuid and not by place, because folder, collection and item steps all leave
// records in one list. Without a matching create record the result is empty.
std::optional<std::uint32_t> created_id(const std::vector<domain::mutation::OpRecord>& records, const std::string& uuid) {
  for (const auto& r : records) {
    if (const auto* c = std::get_if<domain::mutation::NodeCreate>(&r); c && c->uuid == uuid) return c->id;
  }
  return std::nullopt;
}

}  // namespace

mcp::BodyOutcome collect_body(const shell::AppHandle& app, mcp::McpHandler& handler, const CollectArgs& args) {
  // The length of the list is tested before any handle or name is looked up.
  if (auto over = mcp::over_list_bound("collections", args.collections.size(), mcp::kMaxCollectSpecs))
    return unexpected(std::move(*over));
  SearchStates states = search_states(app);
  if (!states.ready() || !states.history) {
    return unexpected(mcp::internal_error("failed to resolve collection items", "catalogue, index or journal not available"));
  }
  auto folder_name = given(args.parent_folder_name);
  auto folder_index = given(args.parent_folder_index);
  if (folder_name && folder_index) {
    return unexpected(mcp::invalid_params(
        "give either parent_folder_name or parent_folder_index, not both: parent_folder_index puts the new "
        "collections inside an EXISTING folder the user points at by number, parent_folder_name groups them "
        "under a folder you create. Nothing was created."));
  }
  // A folder the user points at by number: any existing collection folder,
  // and the reply names no folder id (it is not one the assistant made).
  std::optional<std::string> numbered_parent;
  if (folder_index) {
    // Tested before the number is resolved, so the user hears that numbers are switched off and
    // not that this one is unknown.
    if (!handler.deps().op_index_enabled()) return unexpected(mcp::invalid_params(std::string(kOpIndexDisabled)));
    auto uuid = resolve_collection_folder_number(app, *folder_index, "failed to resolve parent folder");
    ORVANE_TRY(uuid);
    numbered_parent = std::move(*uuid);
  }
  ParentFolderChoice parent;
  if (folder_name) {
    ORVANE_TRY(refuse_too_long_name(*folder_name));
    // A copy of the assistant's own folders, searched by the callback below. It gives the uuid for
    // an id in that list and nothing for other folders, which is how resolve_parent_folder can
    // tell them apart.
    const auto own = states.own->own_folders();
    auto choice = resolve_parent_folder(*states.db, [&](std::uint32_t id) -> std::optional<std::string> {
      for (const auto& o : own) {
        if (o.id == id) return o.uuid;
      }
      return std::nullopt;
    }, *folder_name);
    ORVANE_TRY(choice);
    parent = std::move(*choice);
  }

  // Every spec is planned before a step is built, so a bad third spec ends the call without the
  // first two having been created.
  std::vector<PlannedCollection> plans;
  for (const auto& spec : args.collections) {
    auto plan = plan_collection(states, spec);
    ORVANE_TRY(plan);
    plans.push_back(std::move(*plan));
  }

  auto in_use = collection_names_in_use(*states.db);
  if (!in_use) return unexpected(from_mut(domain::mutation::mut_internal_error(kCreationFailed, in_use.error())));
  for (auto& plan : plans) {
    // Each accepted name joins the set, so one insert catches both a clash with an existing
    // collection and two specs of this call with the same name key.
    if (!in_use->insert(name_key(plan.name)).second) {
      logging::record(logging::Level::Warn, "orvane::mcp::tools", "変更系: コレクション作成に失敗 (名前が既にある / 上限超え)",
                      logging::Fields{{"kind", "Conflict"}});
      return unexpected(mcp::invalid_params_echo(std::string(kCreationFailed), plan.name));
    }
    plan.uuid = domain::collections::new_node_uuid();
  }

  // At most one of the branches below applies, since name and number together were refused above.
  // When none does, this stays empty and the collections go to the top level.
  std::optional<std::string> parent_uuid;
  std::string new_folder_uuid;
  std::vector<domain::mutation::TreeStep> steps;
  if (numbered_parent) {
    parent_uuid = numbered_parent;
  } else if (parent.reuse) {
    parent_uuid = parent.reuse->second;
  } else if (parent.create && !plans.empty()) {
    new_folder_uuid = domain::collections::new_node_uuid();
    parent_uuid = new_folder_uuid;
    // The folder's step has to come before the collections, which name its uuid as their parent.
    // An empty list of specs makes no folder.
    steps.push_back(domain::mutation::node_create_step(*states.db, "collection_folder", new_folder_uuid, *parent.create,
                                                       std::nullopt, std::nullopt));
  }
  for (const auto& plan : plans) {
    steps.push_back(domain::mutation::node_create_step(*states.db, "collection", plan.uuid, plan.name, parent_uuid,
                                                       std::nullopt));
    // An empty result still makes a collection, just without an items step. A new folder with two
    // collections, one of them empty, takes 1 + 2 + 1 = 4 steps.
    if (!plan.sounds.empty()) {
      steps.push_back(domain::mutation::add_items_step(*states.db, plan.uuid, plan.sounds));
    }
  }

  std::vector<domain::mutation::OpRecord> records;
  if (!steps.empty()) {
    // All steps go in as one change, so folder, collections and items are undone together.
    auto ran = domain::mutation::run_tree_change_journaled(*states.db, *states.history, std::move(steps), kCreationFailed);
    if (!ran) return unexpected(from_mut(ran.error()));
    records = std::move(*ran);
  }

  // The ids come from the inserts themselves: a committed change always answers success.
  json::Json reply = json::Json::object();
  json::Json created = json::Json::array();
  // Set for a folder chosen by name, whether reused or new, and left empty for one given by
  // number.
  std::optional<std::uint32_t> folder_id;
  if (parent.reuse) folder_id = parent.reuse->first;
  if (!new_folder_uuid.empty()) {
    if (auto id = created_id(records, new_folder_uuid)) {
      // Registered only after the change has run, so a failed one leaves no folder listed as the
      // assistant's own.
      states.own->register_own_folder(OwnNode{*id, new_folder_uuid, *parent.create});
      folder_id = *id;
    }
  }
  std::string detail = "created: ";
  for (std::size_t i = 0; i < plans.size(); ++i) {
    const auto& plan = plans[i];
    auto id = created_id(records, plan.uuid);
    if (!id) continue;
    states.own->register_own_collection(OwnNode{*id, plan.uuid, plan.name});
    // The cleaned name is for the reply and the detail text; the collection itself and the
    // own-collection entry keep the planned name.
    std::string shown = domain::organize::sanitize_display_name(plan.name);
    json::Json entry = json::Json::object();
    entry["collection_id"] = *id;
    entry["name"] = shown;
    entry["item_count"] = plan.distinct;
    created.push_back(std::move(entry));
    if (i) detail += ", ";
    // Two collections give a text such as "created: Kicks(12), Snares(0)", with distinct sounds as
    // the numbers.
    detail += shown + "(" + std::to_string(plan.distinct) + ")";
  }
  reply["created"] = std::move(created);
  // Collections made from the same handle can carry the same warning, so each text is listed once,
  // and the field is left out when there are none.
  json::Json warnings = json::Json::array();
  for (const auto& plan : plans)
    for (const auto& w : plan.warnings)
      if (std::find(warnings.begin(), warnings.end(), w) == warnings.end()) warnings.push_back(w);
  if (!warnings.empty()) reply["warnings"] = std::move(warnings);
  if (folder_id && folder_name && !plans.empty()) reply["folder_id"] = *folder_id;
  // A call without specs has changed nothing, so no event is sent for it.
  if (!plans.empty()) {
    domain::change_events::broadcast_data_changed(app, {domain::change_events::DataDomain::Collections});
  }
  return mcp::BodyReply{std::move(reply), std::move(detail)};
}

}  // namespace orvane::mcp_tools
