// The smart collection tools. Every argument is checked before anything is
// written; the UCS tags a rule needs are made in the same undo step as the
// collection or the rule change, and taken back with it when that fails.
#include "smart_tools.h"

#include <set>

#include "base/clock.h"
#include "base/logging.h"
#include "base/result.h"
#include "base/unicode.h"
#include "batch_composed_change.h"
#include "database/collections.h"
#include "domain_change_events/data_changed.h"
#include "domain_collections/collections.h"
#include "domain_mutation/node_steps.h"
#include "domain_mutation/restore_primitives.h"
#include "domain_mutation/tag_paths.h"
#include "domain_mutation/tree_change.h"
#include "domain_search/search_settings.h"
#include "domain_search/text_util.h"
#include "mcp/list_bounds.h"
#include "mcp_support/library_scope.h"
#include "mcp_support/tag_checks.h"
#include "mcp_tools/own_registry.h"
#include "own_node_refusal.h"
#include "search_index/tag_tree_access.h"
#include "parent_folder.h"
#include "search_states.h"
#include "tree_support_organize_host.h"
#include "tree_support_refs.h"
#include "tree_support_snapshot.h"
#include "tree_support_state.h"
#include "name_bound.h"

namespace orvane::mcp_tools {

namespace {

using infra::database::Connection;
using infra::database::DbError;
using mcp::McpError;
namespace mut = domain::mutation;
namespace si = search_index;

constexpr std::string_view kLog = "orvane::mcp::tools";
// The refusals that carry this text echo the name with it: one when the key is found in use
// beforehand, one when the tree change itself is refused as invalid parameters.
constexpr std::string_view kCreationFailed = "smart collection creation failed (name may already exist)";
// Our own failures never blame the caller's name.
constexpr std::string_view kCreationBroke = "failed to create the smart collection";
constexpr std::string_view kUpdateFailed = "failed to update the smart collection";
// Answers an update addressed by collection_id whose recorded uuid or stored row cannot be found;
// an update addressed by index gets its own wording in stored_rule.
constexpr std::string_view kOwnGone =
    "this MCP-created collection/folder no longer exists (it may have been deleted in the app UI)";
// Covers both a home that was never set and one that is set but no longer resolves to any list of
// libraries.
constexpr std::string_view kNoHome =
    "library_scope \"home\" and \"others\" need a home scope, and the user has not set one in the app; nothing "
    "was changed. Ask the user to set a home library or folder, or use \"all\" or scope_index instead";
// Shared by two refusals in resolve_scope_nodes: a reference into the tag or collection tree, and
// a library-tree number whose node is of another kind.
constexpr std::string_view kLibraryTreeOnly =
    "scope_index for smart collections accepts library-tree numbers only                      (libraries, "
    "their subfolders, and organizing folders)";

// Whole seconds scaled to milliseconds, so the last three digits are always zero: 1700 s gives
// 1700000. A clock set before 1970 gives 0 instead of a negative time.
std::int64_t now_ms() { return std::max<std::int64_t>(0, now_unix_secs()) * 1000; }

std::string trimmed(std::string_view text) { return std::string(domain::search::trim_unicode_whitespace(text)); }

// Trims before testing, so "  Rain  " is accepted as "Rain" and a name of blanks alone is refused.
// Callers must go on with the returned name, not the given one, or the duplicate check and the
// stored name would differ.
Result<std::string, McpError> checked_name(const std::string& given) {
  std::string name = trimmed(given);
  if (name.empty()) return unexpected(mcp::invalid_params("collection name must not be empty"));
  ORVANE_TRY(refuse_too_long_name(name));
  return name;
}

// The shared states every smart tool needs.
struct SmartStates {
  // The shared pointers keep these states alive for the whole tool call. The helpers below
  // dereference db, index, history and own directly, whereas the own record and the field setting
  // inside `search` are tested before use.
  shell::AppHandle app;
  std::shared_ptr<infra::database::Db> db;
  std::shared_ptr<si::SearchIndexState> index;
  std::shared_ptr<mut::UndoHistory> history;
  std::shared_ptr<McpOwnRegistry> own;
  SearchStates search;
};

// When tree_tool_states fails, its error goes back as the tool's answer, so no helper runs with a
// partly filled set.
Result<SmartStates, McpError> smart_states(const shell::AppHandle& app) {
  auto shared = tree_tool_states(app);
  ORVANE_TRY(shared);
  return SmartStates{app, std::move(shared->db), std::move(shared->index), std::move(shared->history),
                     std::move(shared->own), search_states(app)};
}

// A rule checked and resolved, with the UCS tags it still has to make.
struct RulePlan {
  // After plan_rule, tag_ids holds just the ids the caller gave. make_ucs_tags appends the UCS
  // leaf ids later, so a rule text built before that step is good for checking and must be built
  // again for storing.
  SmartResolved resolved;
  // Repeated paths are kept here; make_ucs_tags merges them by the leaf id they lead to.
  std::vector<std::string> ucs_paths;  // "UCS/AIR/BLOW", in the given order
};


// An empty optional means no restriction, a list means just those libraries, and an error is a
// refusal. Keep "no restriction" apart from an empty list, since the rule is built from this
// value.
Result<std::optional<std::vector<std::uint32_t>>, McpError> library_ids(SmartStates& s, const SmartAxes& axes) {
  auto scope = mcp_support::parse_library_scope(axes.library_scope);
  ORVANE_TRY(scope);
  // Returns before the home is looked at, so "all" works for a user who has set none.
  if (*scope == mcp_support::LibraryScope::All) return std::optional<std::vector<std::uint32_t>>{};
  const domain::search::HomeScope home = s.search.home_copy();
  // A home equal to a default-constructed one counts as not set.
  if (home == domain::search::HomeScope{}) return unexpected(mcp::invalid_params(std::string(kNoHome)));
  // The result has two layers: the outer error is a failed lookup and becomes an internal error,
  // while an empty inner optional is an answer the user can act on.
  auto ids = mcp_support::library_scope_ids(*s.db, home, *scope);
  if (!ids) return unexpected(mcp::internal_error("failed to resolve the library scope", ids.error()));
  if (!*ids) return unexpected(mcp::invalid_params(std::string(kNoHome)));  // the home has vanished
  return *ids;
}

// The scope's numbers as library-tree nodes; any other node is refused.
Result<std::vector<domain::change_events::OpIndexTarget>, McpError> resolve_scope_nodes(SmartStates& s,
                                                                                       const SmartAxes& axes) {
  namespace ce = domain::change_events;
  // May be absent. That is no error until an entry needs it, so the test sits in the loop, after
  // the tree word has been judged.
  auto state = s.app.state().try_get<ce::OpIndexState>();
  // The first entry that cannot be used refuses the whole scope; a partial list is never returned.
  std::vector<ce::OpIndexTarget> nodes;
  for (const auto& [tree, number] : axes.scope_index) {
    // Case and outer blanks do not matter, so " Library " is read as "library". The refusal for an
    // unknown word still echoes the text as given.
    const std::string name = domain::search::ascii_lowercase(trimmed(tree));
    if (name != "library" && name != "tag" && name != "collection")
      return unexpected(mcp::invalid_params_echo("unknown tree (use \"library\", \"tag\" or \"collection\")", tree));
    // "tag" and "collection" are valid tree words but cannot scope a smart collection, so they get
    // this message and not the one about an unknown tree.
    if (name != "library") return unexpected(mcp::invalid_params(std::string(kLibraryTreeOnly)));
    // Must stay ahead of the resolve call, which dereferences the state.
    if (!state || !op_index_usable(s.app))
      return unexpected(mcp::invalid_params_echo(op_index_error_message(ce::kOpIndexDisabled), number));
    auto node = ce::resolve_op_index_ref(*s.db, *state, ce::OpIndexTree::Library, number);
    if (!node) return unexpected(mcp::invalid_params_echo(op_index_error_message(node.error()), number));
    using Kind = ce::OpIndexTarget::Kind;
    // place_scope_nodes sorts nodes into three lists and treats whatever is neither a library nor
    // an organizing folder as a subfolder, so other kinds have to be stopped here.
    if (node->kind != Kind::Library && node->kind != Kind::Folder && node->kind != Kind::OrganizingFolder)
      return unexpected(mcp::invalid_params(std::string(kLibraryTreeOnly)));
    nodes.push_back(std::move(*node));
  }
  return nodes;
}

// The resolved nodes into the rule's lists, each id once, in the given order.
Result<void, McpError> place_scope_nodes(SmartStates& s, const std::vector<domain::change_events::OpIndexTarget>& nodes,
                                         SmartResolved& out) {
  using Kind = domain::change_events::OpIndexTarget::Kind;
  // Gathered apart from the result so that library_ids stays unset when no whole library was
  // named.
  std::vector<std::uint32_t> libraries;
  for (const auto& node : nodes) {
    // The uuid of a subfolder node is that of the library holding it, which is why libraries and
    // subfolders share the second query.
    const bool folder = node.kind == Kind::OrganizingFolder;
    // A subfolder needs only its library to still exist: it is stored by path.
    const char* sql = folder ? "SELECT id FROM organizing_folders WHERE uuid = ?1" : "SELECT id FROM libraries WHERE uuid = ?1";
    // A missing row comes back as an empty optional and a database failure as an error, so the
    // caller can tell a vanished item from a broken read.
    auto id = infra::database::db::with_core(*s.db, [&](Connection& c) -> Result<std::optional<std::uint32_t>, DbError> {
      ORVANE_TRY_ASSIGN(auto st, c.prepare(sql));
      ORVANE_TRY(st.bind(1, node.uuid));
      ORVANE_TRY_ASSIGN(bool row, st.step());
      if (!row) return std::optional<std::uint32_t>{};
      ORVANE_TRY_ASSIGN(auto value, st.get_i64(0));
      return std::optional<std::uint32_t>(static_cast<std::uint32_t>(value));
    });
    if (!id) return unexpected(mcp::internal_error("failed to resolve the scope", id.error().display()));
    if (!*id) return unexpected(mcp::invalid_params("the referenced item no longer exists; ask the user to check the number"));
    // Keeps the first occurrence and the given order: ids 5, 2, 5 end up as 5, 2. It is generic
    // because the lists hold plain ids in two cases and (uuid, path) pairs in the third.
    auto add_once = [](auto& list, auto value) {
      if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(std::move(value));
    };
    // For a subfolder the id just read served only as proof that its library exists; the uuid and
    // path are what the rule keeps.
    if (node.kind == Kind::Library) add_once(libraries, **id);
    else if (folder) add_once(out.scope_folder_ids, **id);
    else add_once(out.scope_dir_refs, std::pair{node.uuid, node.path});
  }
  // Library 3 given twice plus one subfolder yields library_ids {3} and one directory entry. A
  // subfolder alone leaves library_ids unset, which is a different value from a list with nothing
  // in it.
  if (!libraries.empty()) out.library_ids = std::move(libraries);
  return {};
}

// Everything the rule needs checked, in the order the caller sees refusals,
// before a single tag or row is written.
Result<RulePlan, McpError> plan_rule(SmartStates& s, const SmartAxes& axes) {
  RulePlan plan;
  for (const auto& element : axes.ucs_tags.value_or(std::vector<std::string>{})) {
    std::string t = trimmed(element);
    if (t.empty()) return unexpected(mcp::invalid_params("could not create the tag; please check in the Orvane app"));
    // The prefix is added before the check, so "AIR/BLOW" is tested as "UCS/AIR/BLOW", the same
    // text that make_ucs_tags later hands to the tag creation.
    std::string path = "UCS/" + t;
    // The split names are dropped; only the refusal matters at this point, and no tag is made yet.
    if (auto names = mut::ucs_path_names(mut::split_tag_path(path)); !names) return unexpected(to_mcp_error(names.error()));
    plan.ucs_paths.push_back(std::move(path));
  }
  auto tag_and = parse_smart_tag_mode(axes.tag_mode);
  ORVANE_TRY(tag_and);
  plan.resolved.tag_mode_and = *tag_and;
  const bool by_number = !axes.scope_index.empty();
  // A blank library_scope counts as not given, so scope_index together with " " is accepted.
  if (by_number && !trimmed(axes.library_scope.value_or("")).empty())
    return unexpected(mcp::invalid_params(
        "pass only one of scope_index (specific libraries / subfolders / organizing folders)              or "
        "library_scope (all / home / others), not both"));
  std::vector<domain::change_events::OpIndexTarget> scope_nodes;
  // Numbers are resolved here but sorted into the rule only after the tag ids have been checked,
  // which fixes which refusal comes first. In the other branch the scope word is parsed just for
  // its refusal; library_ids parses it again for its value.
  if (by_number) {
    auto resolved = resolve_scope_nodes(s, axes);
    ORVANE_TRY(resolved);
    scope_nodes = std::move(*resolved);
  } else if (auto scope = mcp_support::parse_library_scope(axes.library_scope); !scope) {
    return unexpected(scope.error());
  }
  plan.resolved.tag_ids = axes.tag_ids.value_or(std::vector<std::uint32_t>{});
  // With no tag ids the search index is not read at all, so an unreadable index cannot refuse a
  // rule that uses none.
  if (!plan.resolved.tag_ids.empty()) {
    // The read access ends with this block, so it is no longer held when make_ucs_tags passes the
    // same index on to create tags.
    auto access = s.index->read();
    if (!access) return unexpected(mcp::internal_error("search failed", access.error()));
    auto usable = si::read_tag_tree(*access, [&](const si::TagIndex& tags) -> Result<void, mcp::McpError> {
      if (!s.search.own) return unexpected(mcp::internal_error("failed to verify tags", "no own-node record"));
      return mcp_support::check_tag_ids_usable(*s.search.own, tags, plan.resolved.tag_ids);
    });
    // The outer result tells whether the tag tree could be read, the inner one whether the ids may
    // be used. The inner refusal is passed on unchanged because it is meant for the caller.
    if (!usable) return unexpected(mcp::internal_error("search failed", usable.error()));
    if (!*usable) return unexpected(usable->error());
  }
  if (by_number) {
    if (auto placed = place_scope_nodes(s, scope_nodes, plan.resolved); !placed) return unexpected(placed.error());
  } else {
    auto ids = library_ids(s, axes);
    ORVANE_TRY(ids);
    plan.resolved.library_ids = std::move(*ids);
  }
  // Taken once at planning time, so the rule that is checked and the rule that is stored use the
  // same field setting even if the user changes it in between. Without the setting the defaults of
  // the type stay.
  if (s.search.fields) plan.resolved.field_setting = s.search.fields->get();
  return plan;
}

// Creates the plan's UCS tags, each as a part of `change`, and adds their ids
// to the rule's tag list.
Result<bool, McpError> make_ucs_tags(SmartStates& s, ComposedChange& change, RulePlan& plan) {
  // On failure the tags made so far stay recorded in `change`; the caller has to roll it back.
  bool created = false;
  std::vector<std::uint32_t> leaves;
  for (const auto& path : plan.ucs_paths) {
    change.begin_part();
    auto made = mut::create_tag_journaled(*s.db, *s.index, *s.history,
                                          [own = s.own](std::uint32_t id) { return own->own_tag_uuid(id); }, path);
    // Closed before the result is looked at, so a failed creation never leaves a part open when
    // the caller rolls back.
    change.end_part();
    if (!made) return unexpected(to_mcp_error(made.error()));
    // True when at least one tag node was made along some path. If all the paths existed already
    // it stays false, and announce then leaves the Tags domain out.
    created = created || !made->created.empty();
    if (std::find(leaves.begin(), leaves.end(), made->leaf_id) == leaves.end()) leaves.push_back(made->leaf_id);
  }
  // Appended after the caller's own ids without repeats: given {4, 9} and leaves {9, 12}, the rule
  // gets {4, 9, 12}.
  for (auto id : leaves) {
    auto& ids = plan.resolved.tag_ids;
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  }
  return created;
}

// With no part made there is nothing to take back and nothing to tell the app. Otherwise the
// change is broadcast even when the rollback fails, since tags were made in the meantime.
void roll_back(const shell::AppHandle& app, ComposedChange& change) {
  if (change.parts_made() == 0) return;
  if (!change.roll_back()) logging::warn(kLog, "smart: 作成済みタグの巻き戻しに失敗 (undo を消去)");
  broadcast_change(app, change.rollback_plan());
}

// Holds name keys, not names as shown, so a lookup has to go through name_key first.
Result<std::set<std::string>, DbError> collection_names_in_use(infra::database::Db& db) {
  return infra::database::db::with_core(db, [](Connection& c) { return domain::collections::collection_name_keys(c); });
}

// A blank folder name is treated like an absent one and gives an empty choice, which create_smart
// takes as no parent folder.
Result<ParentFolderChoice, McpError> resolve_parent(SmartStates& s, const std::optional<std::string>& given) {
  std::string name = trimmed(given.value_or(""));
  if (name.empty()) return ParentFolderChoice{};
  ORVANE_TRY(refuse_too_long_name(name));
  return resolve_parent_folder(*s.db, [&](std::uint32_t id) { return s.own->own_folder_uuid(id); }, name);
}

// One change can create both a folder and a collection, so the record is picked by uuid and not by
// position; records of other kinds are skipped.
std::optional<std::uint32_t> created_id(const std::vector<mut::OpRecord>& records, const std::string& uuid) {
  for (const auto& r : records)
    if (const auto* c = std::get_if<mut::NodeCreate>(&r); c && c->uuid == uuid) return c->id;
  return std::nullopt;
}

// Called after the commit, when the change can no longer be refused. A failed count is therefore
// logged and reported as 0, so a 0 in the reply does not prove that nothing matches.
std::uint32_t match_count(const shell::AppHandle& app, const std::string& uuid) {
  auto n = count_smart_collection_for_read(app, uuid);
  if (!n) logging::warn(kLog, "変更系: スマートコレクションの件数評価に失敗 (0 として返す)");
  return n.value_or(0);
}

void announce(const shell::AppHandle& app, bool tags_made) {
  std::vector<domain::change_events::DataDomain> domains{domain::change_events::DataDomain::Collections};
  if (tags_made) domains.push_back(domain::change_events::DataDomain::Tags);
  domain::change_events::broadcast_data_changed(app, domains);
}

struct Created {
  std::uint32_t id = 0;
  std::uint32_t count = 0;
};

// The creation both create tools share; `plan` (none for a stored text) makes
// its UCS tags in the same undo step.
Result<Created, McpError> create_smart(const shell::AppHandle& app, SmartStates& s, const std::string& name,
                                       const std::optional<std::string>& parent_name, std::optional<RulePlan> plan,
                                       const SmartAxes* axes, std::string rule) {
  auto parent = resolve_parent(s, parent_name);
  ORVANE_TRY(parent);
  // Looked up before any tag is made, so the common case of a taken name is refused without a
  // rollback. The tree change further down can still refuse the name.
  auto in_use = collection_names_in_use(*s.db);
  if (!in_use) {
    logging::record(logging::Level::Warn, kLog, "変更系: コレクション操作に失敗", {{"error", in_use.error().display()}});
    return unexpected(McpError{mcp::kInternalError, std::string(kCreationBroke), std::nullopt});
  }
  if (in_use->count(name_key(name)))
    return unexpected(mcp::invalid_params_echo(std::string(kCreationFailed), name));
  // A reused folder is read again as the creation begins: the window may have
  // removed it since it was chosen.
  std::optional<std::string> parent_uuid;
  if (parent->reuse) {
    auto read = mut::collection_node_uuid(*s.db, false, parent->reuse->first);
    if (!read || !*read) {
      if (!read) {
        logging::record(logging::Level::Warn, kLog, "変更系: コレクション操作に失敗", {{"error", read.error().display()}});
      } else {
        logging::warn(kLog, "変更系: スマートコレクションの親フォルダの uuid が無い");
      }
      return unexpected(McpError{mcp::kInternalError, std::string(kCreationFailed), std::nullopt});
    }
    parent_uuid = std::move(**read);
  }

  // From here to the commit, each early return has to call roll_back first, or tags made for this
  // rule would outlive the failed creation. The checks above return freely because nothing has
  // been written yet.
  ComposedChange change(*s.db, *s.index, *s.history);
  bool tags_made = false;
  // A plan requires `axes` to be set. Without a plan `axes` may be null and `rule` is stored
  // exactly as passed in.
  if (plan) {
    auto made = make_ucs_tags(s, change, *plan);
    if (!made) {
      roll_back(app, change);
      return unexpected(made.error());
    }
    tags_made = *made;
    // Built again because the ids of the UCS tags are known only now. The time is read anew as
    // well, so this build can refuse even though an earlier one passed.
    auto text = build_smart_rule_text(*axes, plan->resolved, now_ms());
    if (!text) {
      roll_back(app, change);
      return unexpected(text.error());
    }
    rule = std::move(*text);
  }
  // Chosen before the row exists, so that the new collection can be found among the change's
  // records afterwards.
  const std::string uuid = domain::collections::new_node_uuid();
  std::string folder_uuid;
  std::vector<mut::TreeStep> steps;
  // The folder step has to come before the collection step, which names the folder's uuid as its
  // parent. Both run in one tree change, so they share its outcome.
  if (parent->create) {
    folder_uuid = domain::collections::new_node_uuid();
    parent_uuid = folder_uuid;
    steps.push_back(mut::node_create_step(*s.db, "collection_folder", folder_uuid, *parent->create, std::nullopt, std::nullopt));
  }
  steps.push_back(mut::node_create_step(*s.db, "collection", uuid, name, parent_uuid, rule));
  change.begin_part();
  auto ran = mut::run_tree_change_journaled(*s.db, *s.history, std::move(steps), kCreationBroke);
  change.end_part();
  if (!ran) {
    logging::record(logging::Level::Warn, kLog, "変更系: スマートコレクション作成に失敗", {{"error", ran.error().debug()}});
    roll_back(app, change);
    McpError e = to_mcp_error(ran.error());
    // An invalid-parameter error from the tree change is replaced by the name message with the
    // name echoed; errors with other codes keep their own text.
    if (e.code == mcp::kInvalidParams) e = mcp::invalid_params_echo(std::string(kCreationFailed), name);
    return unexpected(e);
  }
  change.commit();
  auto id = created_id(*ran, uuid);
  if (!id) return unexpected(mcp::internal_error(kCreationBroke, "the new smart collection has no id"));
  // folder_uuid is set only when this call made the folder, so a reused one is not registered
  // here.
  if (!folder_uuid.empty()) {
    if (auto folder = created_id(*ran, folder_uuid)) s.own->register_own_folder(*folder, folder_uuid, *parent->create);
  }
  // Both marks are needed: update_target first asks whether the id is an own collection and then
  // whether it is an own smart one. They are set after the commit, so a failed creation leaves no
  // entry.
  s.own->register_own_collection(*id, uuid, name);
  s.own->mark_own_smart(*id);
  Created out{*id, match_count(app, uuid)};
  announce(app, tags_made);
  return out;
}

mcp::BodyReply created_reply(const Created& c, const std::string& name, std::string detail) {
  json::Json reply = json::Json::object();
  reply["collectionId"] = c.id;
  reply["name"] = name;
  reply["matchCount"] = c.count;
  return mcp::BodyReply{std::move(reply), std::move(detail)};
}

// The id and uuid travel together so that stored_rule can match on both; by_index also forces a
// full rebuild of the rule.
struct UpdateTarget {
  std::uint32_t id = 0;
  std::string uuid;
  bool by_index = false;
};

Result<UpdateTarget, McpError> update_target(const shell::AppHandle& app, SmartStates& s, const SmartUpdateArgs& args) {
  // The two flags are equal when both arguments are given and when neither is, so one test refuses
  // both cases. After it, exactly one of them can be dereferenced, which smart_update_body relies
  // on for its closing message.
  if (args.collection_id.has_value() == args.index.has_value())
    return unexpected(mcp::invalid_params(
        "pass exactly one of collection_id (MCP-created smart) or index (any smart by its number)"));
  if (args.collection_id) {
    const std::uint32_t id = *args.collection_id;
    // Three refusals from general to specific: an id with no own record, an own collection that is
    // not smart, and an own smart one whose uuid is no longer known.
    if (!s.own->is_own_collection(id))
      return unexpected(refuse_unrecorded_node(
          *s.db, NodeWord::Collection, id,
          "this id was not created by MCP in this app session; ids address only collections/folders created via "
          "orvane_collect. The user's own collections and folders cannot be addressed by name or id, but they CAN "
          "be read and edited by their operation index number (the number shown next to them in the app) through "
          "the tools that take one, such as orvane_collection_organize or orvane_node_reorder"));
    if (!s.own->is_own_smart_collection(id))
      return unexpected(mcp::invalid_params(
          "this collection is not a smart collection; only MCP-created smart collections can be updated"));
    auto uuid = s.own->own_collection_uuid(id);
    if (!uuid) return unexpected(mcp::invalid_params(std::string(kOwnGone)));
    return UpdateTarget{id, *uuid, false};
  }
  if (!op_index_usable(app))
    return unexpected(mcp::invalid_params_echo(op_index_error_message("op-index-disabled"), *args.index));
  // Nodes and their numbers come from the same snapshot as parallel lists, so position i in one
  // belongs to position i in the other.
  auto snapshot = read_collection_tree_snapshot(app, "smart_update");
  ORVANE_TRY(snapshot);
  // Numbers are compared as text after trimming: " 3 " finds "3", but "03" does not.
  const std::string wanted = trimmed(*args.index);
  for (std::size_t i = 0; i < snapshot->nodes.size(); ++i) {
    if (snapshot->numbers[i] != wanted) continue;
    const auto& node = snapshot->nodes[i];
    // The number has already matched, so a node of another kind is refused at once and the search
    // does not go on.
    if (node.kind != TreeNodeKind::Smart)
      return unexpected(mcp::invalid_params_echo(
          "index must point to a smart collection (rules cannot be set on a plain collection)", *args.index));
    return UpdateTarget{node.id, node.uuid, true};
  }
  return unexpected(mcp::invalid_params_echo(op_index_error_message("op-index-not-found"), *args.index));
}

// The stored rule of the target, read by row id and uuid together, so a row
// reused by another collection is never taken for it.
Result<std::string, McpError> stored_rule(SmartStates& s, const UpdateTarget& target) {
  auto read = infra::database::db::with_core(*s.db, [&](Connection& c) -> Result<std::optional<std::string>, DbError> {
    // A NULL rule is read as empty text, which keeps it apart from a missing row; only the latter
    // means the collection is gone.
    ORVANE_TRY_ASSIGN(auto st, c.prepare("SELECT COALESCE(query, '') FROM lists WHERE id = ?1 AND uuid = ?2 AND kind = 'smart'"));
    ORVANE_TRY(st.bind(1, static_cast<std::int64_t>(target.id)));
    ORVANE_TRY(st.bind(2, target.uuid));
    ORVANE_TRY_ASSIGN(bool row, st.step());
    if (!row) return std::optional<std::string>{};
    ORVANE_TRY_ASSIGN(auto text, st.get_text(0));
    return std::optional<std::string>(std::move(text));
  });
  if (!read) {
    logging::record(logging::Level::Warn, kLog, "変更系: smart query の取得に失敗", {{"error", read.error().display()}});
    return unexpected(McpError{mcp::kInternalError, "failed to read the smart collection", std::nullopt});
  }
  if (!*read)
    return unexpected(mcp::invalid_params(target.by_index ? "the referenced smart collection no longer exists"
                                                          : std::string(kOwnGone)));
  return std::move(**read);
}

}  // namespace

// Each list axis within its bound (the rule's own bounds cover its rows).
std::optional<McpError> axes_over_bound(const SmartAxes& a) {
  // Checked in this order, and the first list over its bound decides the message. scope_index is a
  // plain vector, so its size is taken directly, while the others may be absent.
  for (const auto& [field, given] : {std::pair<std::string_view, std::size_t>{"queries", mcp::items_in(a.queries)},
                                     {"ucs_tags", mcp::items_in(a.ucs_tags)},
                                     {"formats", mcp::items_in(a.formats)},
                                     {"channels", mcp::items_in(a.channels)},
                                     {"bit_depths", mcp::items_in(a.bit_depths)},
                                     {"sample_rates", mcp::items_in(a.sample_rates)},
                                     {"tag_ids", mcp::items_in(a.tag_ids)},
                                     {"scope_index", a.scope_index.size()},
                                     {"length_buckets", mcp::items_in(a.length_buckets)}}) {
    if (auto over = mcp::over_list_bound(field, given)) return over;
  }
  return std::nullopt;
}

mcp::BodyOutcome smart_create_body(const shell::AppHandle& app, const SmartCreateArgs& args) {
  // Cheap checks on the arguments come first; the app's states are fetched only once the lists,
  // the name and the removed axis have passed.
  if (auto over = axes_over_bound(args.axes)) return unexpected(std::move(*over));
  auto name = checked_name(args.name);
  ORVANE_TRY(name);
  if (args.axes.ucs_categories) return unexpected(mcp::invalid_params(std::string(kUcsCategoriesRemoved)));
  auto s = smart_states(app);
  ORVANE_TRY(s);
  auto plan = plan_rule(*s, args.axes);
  ORVANE_TRY(plan);
  // The whole rule is checked now, before any tag is made for it.
  if (auto text = build_smart_rule_text(args.axes, plan->resolved, now_ms()); !text) return unexpected(text.error());
  auto created = create_smart(app, *s, *name, args.parent_folder_name, std::move(*plan), &args.axes, {});
  ORVANE_TRY(created);
  return created_reply(*created, *name,
                       "created smart id=" + std::to_string(created->id) + " (" + std::to_string(created->count) +
                           " matches)");
}

mcp::BodyOutcome smart_create_from_search_body(const shell::AppHandle& app, const SmartFromSearchArgs& args) {
  auto name = checked_name(args.name);
  ORVANE_TRY(name);
  auto current = app.state().try_get<domain::search::SearchSnapshotState>();
  // A missing snapshot state and a state without a search both end as no text and share the
  // refusals below.
  std::optional<std::string> text = current ? current->get() : std::nullopt;
  // Without its window no search of the user's can ever be there to save.
  if (!text && app.host().headless())
    return unexpected(mcp::invalid_params(
        "no current search to save: this Orvane runs without its window, so there is no search in the app to save "
        "(searches you ran via orvane_search do NOT count); call orvane_smart_create with the same axes you passed to "
        "orvane_search, which works without the window"));
  if (!text)
    return unexpected(mcp::invalid_params(
        "no current search to save: the user has not run a saveable search in the app yet (searches you ran via "
        "orvane_search do NOT count; ask the user to run a search in Orvane first, or call orvane_smart_create with "
        "the same axes you passed to orvane_search)"));
  // The text was not built by this tool, so it has to pass the same validation as a stored rule
  // before it is saved unchanged.
  if (auto checked = check_smart_rule_text(*text, now_ms()); !checked) return unexpected(checked.error());
  auto s = smart_states(app);
  ORVANE_TRY(s);
  // No plan and no axes: the text is stored as it stands, no UCS tags are made, and the
  // announcement names collections only.
  auto created = create_smart(app, *s, *name, args.parent_folder_name, std::nullopt, nullptr, *text);
  ORVANE_TRY(created);
  return created_reply(*created, *name,
                       "created smart id=" + std::to_string(created->id) + " from current search (" +
                           std::to_string(created->count) + " matches)");
}

mcp::BodyOutcome smart_update_body(const shell::AppHandle& app, const SmartUpdateArgs& args) {
  if (auto over = axes_over_bound(args.axes)) return unexpected(std::move(*over));
  if (args.axes.ucs_categories) return unexpected(mcp::invalid_params(std::string(kUcsCategoriesRemoved)));
  auto s = smart_states(app);
  ORVANE_TRY(s);
  auto target = update_target(app, *s, args);
  ORVANE_TRY(target);
  // A rebuild forms the rule from this call's arguments and the field setting alone, so axes left
  // out are not carried over from the old rule. The patch route keeps the other keys and is open
  // only to targets given by collection_id.
  const bool rebuild = target->by_index || smart_update_rebuilds(args.axes);

  std::optional<RulePlan> plan;
  if (rebuild) {
    auto planned = plan_rule(*s, args.axes);
    ORVANE_TRY(planned);
    if (auto text = build_smart_rule_text(args.axes, planned->resolved, now_ms()); !text) return unexpected(text.error());
    plan = std::move(*planned);
  }
  // Read on both routes and before any tag is made: it proves that the row still exists, feeds the
  // patch, and is what the new text is compared with.
  auto stored = stored_rule(*s, *target);
  ORVANE_TRY(stored);

  ComposedChange change(*s->db, *s->index, *s->history);
  bool tags_made = false;
  std::string next;
  if (plan) {
    auto made = make_ucs_tags(*s, change, *plan);
    if (!made) {
      roll_back(app, change);
      return unexpected(made.error());
    }
    tags_made = *made;
    auto text = build_smart_rule_text(args.axes, plan->resolved, now_ms());
    if (!text) {
      roll_back(app, change);
      return unexpected(text.error());
    }
    next = std::move(*text);
  } else {
    // A refused patch can return without a rollback, because this route has made no part of the
    // change yet.
    auto patched = patch_smart_rule_text(*stored, args.axes, now_ms());
    ORVANE_TRY(patched);
    next = std::move(*patched);
  }
  // Texts are compared byte for byte. When they are equal the rule is not written, yet the matches
  // are still counted and the change is still announced.
  if (next != *stored) {
    std::vector<mut::TreeStep> steps{mut::smart_query_step(*s->db, target->uuid, next)};
    change.begin_part();
    auto ran = mut::run_tree_change_journaled(*s->db, *s->history, std::move(steps), kUpdateFailed);
    change.end_part();
    if (!ran) {
      logging::record(logging::Level::Warn, kLog, "変更系: smart query の更新に失敗", {{"error", ran.error().debug()}});
      roll_back(app, change);
      return unexpected(to_mcp_error(ran.error()));
    }
  }
  change.commit();
  const std::uint32_t count = match_count(app, target->uuid);
  announce(app, tags_made);
  json::Json reply = json::Json::object();
  reply["ok"] = true;
  reply["matchCount"] = count;
  // Repeats whichever reference the caller used, so an update by index 2 reads "smart id=2
  // updated" even though the row id may differ.
  const std::string shown = args.collection_id ? std::to_string(*args.collection_id) : *args.index;
  return mcp::BodyReply{std::move(reply), "smart id=" + shown + " updated (" + std::to_string(count) + " matches)"};
}

}  // namespace orvane::mcp_tools
