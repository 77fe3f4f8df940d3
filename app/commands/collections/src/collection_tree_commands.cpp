// Reading and editing the collection tree: the tree and a list's sounds,
// creating, moving, sorting, deleting, clearing, renaming, colouring and
// locking collections and collection folders.
#include "collection_tree_commands.h"

#include <chrono>
#include <deque>
#include <set>

#include "base/logging.h"
#include "base/result.h"
#include "database/collections.h"
#include "domain_change_events/collection_revisions.h"
#include "domain_collections/collections.h"
#include "domain_mutation/collection_clearing.h"
#include "domain_mutation/collection_lock.h"
#include "domain_mutation/node_color.h"
#include "domain_mutation/node_create.h"
#include "domain_mutation/node_delete.h"
#include "domain_mutation/node_gone.h"
#include "domain_mutation/node_move.h"
#include "domain_mutation/node_rename.h"
#include "domain_mutation/node_sort.h"
#include "domain_search/catalogue_db.h"
#include "domain_search/file_row.h"
#include "domain_tags/node_color.h"
#include "member_commands.h"

namespace orvane::commands::collections {
namespace {

namespace dbs = infra::database;
namespace dc = domain::collections;
namespace mut = domain::mutation;
using dbs::Connection;
using dbs::DbError;
using json::Json;

// Checked against the distinct sounds of a request, not the raw length of its key list.
constexpr std::size_t kMaxItemsPerCollection = 20000;


// Anything outside 32 bits becomes 0 instead of wrapping: -1 and 4294967296 both give 0. Sort
// orders and item counts of the tree go through it too, so a negative sort order is written as 0.
std::uint32_t id_u32(std::int64_t id) { return id >= 0 && id <= 0xFFFFFFFFll ? static_cast<std::uint32_t>(id) : 0; }

// A collection or folder made by the one creation of every face; the window
// journals nothing and replies with the new id.
Reply create_tree_node(dbs::Db& db, const char* kind, const std::string& name, std::optional<std::uint32_t> parent,
                       std::vector<std::pair<std::uint32_t, std::int64_t>> members = {}) {
  // The window's ids are 32 bits and the database's 64, hence the widening. An absent parent stays
  // absent and is not turned into folder 0.
  const std::optional<std::int64_t> p = parent ? std::optional<std::int64_t>(*parent) : std::nullopt;
  auto created = mut::create_node(
      db, nullptr, {kind, dc::new_node_uuid(), name, p, std::nullopt, std::nullopt, std::move(members)},
      mut::Journalling::none());
  if (!created) {
    // Gone is taken to speak of the parent folder, as the node itself does not exist yet. So the
    // text uses the folder noun and the parent's id even when a collection was being made.
    if (created.error().stage == mut::NodeCreateStage::Gone) {
      return unexpected(mut::gone_node_text(mut::node_noun("collection_folder"), *parent));
    }
    return unexpected(created.error().reason);
  }
  // The id is read without a test, so this line relies on a successful creation having filled it
  // in.
  return Json(*created->record.id);
}

}  // namespace

// ---- reads -------------------------------------------------------------------

namespace {

// A text as a JSON string, bytes that are not UTF-8 replaced.
void append_json_text(std::string& out, std::string_view text) {
  // The default error handler of dump throws on bytes that are not UTF-8, and one damaged name
  // would then cost the whole reply. Quotes, backslashes and control characters are escaped here
  // too, so no caller may add its own quotes.
  out += Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}
void append_optional_text(std::string& out, const std::optional<std::string>& text) {
  if (text) append_json_text(out, *text);
  else out += "null";
}
// Keeps a missing parent apart from any id by writing null. Unlike id_u32 it takes the low 32 bits
// of a value and does not turn an outsider into 0.
void append_optional_u32(std::string& out, std::optional<std::int64_t> v) {
  out += v ? std::to_string(static_cast<std::uint32_t>(*v)) : std::string("null");
}

}  // namespace

namespace {

// `first` only decides the leading comma. Name and colour must go through the text helpers, as
// they are the fields that can hold characters JSON has to escape; the numbers are written as they
// are.
void append_folder(std::string& out, bool first, std::int64_t id, std::string_view name, std::optional<std::int64_t> parent,
                   const std::optional<std::string>& color, std::int64_t sort_order) {
  out += first ? "{\"id\":" : ",{\"id\":";
  out += std::to_string(id_u32(id));
  out += ",\"name\":";
  append_json_text(out, name);
  out += ",\"parentFolderId\":";
  append_optional_u32(out, parent);
  out += ",\"color\":";
  append_optional_text(out, color);
  out += ",\"sortOrder\":";
  out += std::to_string(id_u32(sort_order));
  out += '}';
}

// The order of the columns is a contract with append_folders, which reads them by index 0 to 4.
// The text ends without a condition, so a caller may add WHERE or ORDER BY.
constexpr std::string_view kFolderColumns = "SELECT id, name, parent_folder_id, color, sort_order FROM list_folders";
// Read by index 0 to 9 in append_lists, so a new column belongs at the end or the indexes must
// move with it. The condition is already open: callers narrow it with AND, not WHERE. The filter
// on kind keeps every other kind of list out of the tree.
constexpr std::string_view kListColumns =
    "SELECT l.id, l.uuid, l.kind, l.name, l.parent_folder_id, l.color, l.sort_order, "
    "(SELECT COUNT(*) FROM list_items i WHERE i.list_id = l.id), l.locked, l.query FROM lists l "
    "WHERE l.kind IN ('collection', 'smart')";

// The folders the statement yields, each as its object; false when it yielded none.
Result<bool, DbError> append_folders(dbs::Statement& st, std::string& out, bool first) {
  // Two flags with different readers: `first` is this call's own copy and rules the commas between
  // its rows, while `any` tells the caller whether something was written, so that it can carry its
  // own `first` on to the next call.
  bool any = false;
  for (;; first = false) {
    // A failure here or in a column read can leave half an array in `out`. The text is then of no
    // use, and get_collection_tree returns the error in its place.
    ORVANE_TRY_ASSIGN(bool row, st.step());
    if (!row) return any;
    ORVANE_TRY_ASSIGN(auto id, st.get_i64(0));
    ORVANE_TRY_ASSIGN(auto name, st.get_text(1));
    ORVANE_TRY_ASSIGN(auto parent, st.get_opt_i64(2));
    ORVANE_TRY_ASSIGN(auto color, st.get_opt_text(3));
    ORVANE_TRY_ASSIGN(auto order, st.get_i64(4));
    append_folder(out, first, id, name, parent, color, order);
    any = true;
  }
}

// The collections the statement (of kListColumns) yields, as above.
Result<bool, DbError> append_lists(dbs::Statement& st, std::string& out, bool first) {
  bool any = false;
  for (;; first = false) {
    ORVANE_TRY_ASSIGN(bool row, st.step());
    if (!row) return any;
    ORVANE_TRY_ASSIGN(auto id, st.get_i64(0));
    ORVANE_TRY_ASSIGN(auto uuid, st.get_text(1));
    ORVANE_TRY_ASSIGN(auto kind, st.get_text(2));
    ORVANE_TRY_ASSIGN(auto name, st.get_text(3));
    ORVANE_TRY_ASSIGN(auto parent, st.get_opt_i64(4));
    ORVANE_TRY_ASSIGN(auto color, st.get_opt_text(5));
    ORVANE_TRY_ASSIGN(auto order, st.get_i64(6));
    ORVANE_TRY_ASSIGN(auto items, st.get_i64(7));
    ORVANE_TRY_ASSIGN(auto locked, st.get_i64(8));
    ORVANE_TRY_ASSIGN(auto query, st.get_opt_text(9));
    // Decides two fields below. A smart collection is sent with its query and an item count of 0,
    // whatever rows list_items holds for it; a plain collection is sent with its real count and a
    // null query, even if the column has a text.
    const bool smart = kind == "smart";
    out += first ? "{\"id\":" : ",{\"id\":";
    out += std::to_string(id_u32(id));
    out += ",\"uuid\":";
    append_json_text(out, uuid);
    out += ",\"kind\":";
    append_json_text(out, kind);
    out += ",\"name\":";
    append_json_text(out, name);
    out += ",\"parentFolderId\":";
    append_optional_u32(out, parent);
    out += ",\"color\":";
    append_optional_text(out, color);
    out += ",\"sortOrder\":";
    out += std::to_string(id_u32(order));
    out += ",\"itemCount\":";
    out += std::to_string(id_u32(smart ? 0 : items));
    // The column is an integer, and any value but 0 counts as locked.
    out += locked != 0 ? ",\"locked\":true" : ",\"locked\":false";
    out += ",\"query\":";
    if (smart) append_optional_text(out, query);
    else out += "null";
    out += '}';
    any = true;
  }
}

// Writes only the inside of the array, such as 4,9,12, and nothing for an empty list. The caller
// has written the opening bracket and closes it.
void append_ids(std::string& out, const std::vector<std::uint32_t>& ids) {
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i) out += ',';
    out += std::to_string(ids[i]);
  }
}

// The whole tree, in the order the window nests it.
Result<void, DbError> append_whole_tree(Connection& c, std::string& out) {
  // Opens with a comma because the caller has already written the revision into the same object.
  // append_changed_nodes starts the same way, so either can follow.
  out += ",\"folders\":[";
  ORVANE_TRY_ASSIGN(auto folders, c.prepare(std::string(kFolderColumns) + " ORDER BY sort_order, name"));
  ORVANE_TRY(append_folders(folders, out, true));
  out += "],\"collections\":[";
  ORVANE_TRY_ASSIGN(auto lists, c.prepare(std::string(kListColumns) + " ORDER BY l.sort_order, l.name"));
  ORVANE_TRY(append_lists(lists, out, true));
  out += ']';
  return {};
}

// The nodes named, as they are now; those no longer there as removed.
Result<void, DbError> append_changed_nodes(Connection& c, const dbs::CollectionTouches& changed, std::string& out) {
  // Gathered aside because the removed ids have arrays of their own after the nodes, while the
  // search finds both sorts mixed.
  std::vector<std::uint32_t> removed_folders, removed_lists;
  out += ",\"folders\":[";
  ORVANE_TRY_ASSIGN(auto folder, c.prepare(std::string(kFolderColumns) + " WHERE id = ?1"));
  bool first = true;
  for (auto id : changed.folders) {
    // One statement serves every id. The turn before has stepped it to its end, so it has to be
    // reset before a new id is bound and it is run again.
    folder.reset();
    ORVANE_TRY(folder.bind(1, static_cast<std::int64_t>(id)));
    ORVANE_TRY_ASSIGN(bool found, append_folders(folder, out, first));
    // `first` falls only when a node was really written. With folder 7 gone and folder 9 there, 7
    // goes to the removed ids and 9 is still written without a leading comma; clearing the flag on
    // every turn would give [,{...}].
    if (found) first = false;
    else removed_folders.push_back(id);
  }
  out += "],\"collections\":[";
  // The filter on kind holds here as well, so an id whose row is neither a collection nor a smart
  // one ends among the removed, just like an id with no row.
  ORVANE_TRY_ASSIGN(auto list, c.prepare(std::string(kListColumns) + " AND l.id = ?1"));
  // A new array begins, so the flag left over from the folders must be set again.
  first = true;
  for (auto id : changed.collections) {
    list.reset();
    ORVANE_TRY(list.bind(1, static_cast<std::int64_t>(id)));
    ORVANE_TRY_ASSIGN(bool found, append_lists(list, out, first));
    if (found) first = false;
    else removed_lists.push_back(id);
  }
  out += "],\"removedFolders\":[";
  append_ids(out, removed_folders);
  out += "],\"removedCollections\":[";
  append_ids(out, removed_lists);
  out += ']';
  return {};
}

}  // namespace

// Written as its text as the rows are read: at 100,000 collections a document
// of the tree would be 100,000 objects of small allocations, spread over the
// workers' heaps, for a reply that is only passed on. With `since` (the
// revision the window holds) only the nodes changed after it, when the
// revisions can say which; the revision is taken before the rows are read,
// so a change read early is only read again with its own revision.
Result<std::string, std::string> get_collection_tree(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto db, ctx.args.state<dbs::Db>("db"));
  ORVANE_TRY_ASSIGN(auto since, ctx.args.optional<std::uint64_t>("since"));
  // The revisions may not be registered. `now` then keeps its default and no difference is asked
  // for, even if the window sent `since`.
  const auto revisions = ctx.app.state().try_get<domain::change_events::CollectionRevisions>();
  domain::change_events::CollectionRevisions::Since now;
  // An empty `changed` means the whole tree is sent. That is so without `since`, and also when the
  // revisions cannot name the nodes changed after it.
  if (revisions) now = since ? revisions->since(*since) : domain::change_events::CollectionRevisions::Since{revisions->revision(), {}};
  std::string out = "{\"revision\":" + std::to_string(now.revision);
  // Only the call with *since can have filled `changed`, so `since` holds a value here. A window
  // at 10 asking at 12 gets "revision":12,"since":10 and then the changed and removed nodes; a
  // reply without "since" is a whole tree and replaces what the window has.
  if (now.changed) out += ",\"since\":" + std::to_string(*since);
  // All rows are read on one connection within one call. The lambda appends to `out` by reference,
  // so the text written so far may only be returned if the call succeeded.
  auto written = dbs::db::with_core(*db, [&](Connection& c) -> Result<void, DbError> {
    return now.changed ? append_changed_nodes(c, *now.changed, out) : append_whole_tree(c, out);
  });
  if (!written) return unexpected(written.error().display());
  out += '}';
  return out;
}

// Works in two steps, the member keys in stored order and then the file rows for those keys. The
// reply carries the rows together with a fingerprint of the keys, so the two may differ in length.
Reply collection_list(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto list_id, ctx.args.required<std::uint32_t>("listId"));
  ORVANE_TRY_ASSIGN(auto db, ctx.args.state<dbs::Db>("db"));
  ORVANE_TRY(refuse_gone_node(*db, "collection", list_id));  // an empty list would pass for a list emptied
  const auto started = std::chrono::steady_clock::now();
  auto keys = dbs::db::with_core(*db, [&](Connection& c) -> Result<std::vector<domain::search::FileKey>, DbError> {
    std::vector<domain::search::FileKey> out;
    // Members that share a position are ordered by added_at and then file_id. The fingerprint
    // below is taken over this order, so a change to the sorting also changes what a later reorder
    // is compared with.
    ORVANE_TRY_ASSIGN(auto st, c.prepare(
        "SELECT library_id, file_id FROM list_items WHERE list_id = ?1 ORDER BY position, added_at, file_id"));
    ORVANE_TRY(st.bind(1, static_cast<std::int64_t>(list_id)));
    for (;;) {
      ORVANE_TRY_ASSIGN(bool row, st.step());
      if (!row) break;
      ORVANE_TRY_ASSIGN(auto lib, st.get_i64(0));
      ORVANE_TRY_ASSIGN(auto file, st.get_i64(1));
      out.push_back({static_cast<std::uint32_t>(lib), file});
    }
    return out;
  });
  if (!keys) return unexpected(keys.error().display());
  const auto keys_done = std::chrono::steady_clock::now();
  // The fingerprint covers every stored member, those whose files are gone
  // too: it is the order a later order change is checked against, so a list
  // with missing members can still be reordered.
  std::vector<ListKey> stored;
  stored.reserve(keys->size());
  for (const auto& k : *keys) stored.push_back({k.library_id, k.file_id});
  // Takes the Db itself, so it is called after with_core has returned and not from inside its
  // lambda.
  auto rows = domain::search::fetch_files_by_keys(*db, *keys);
  if (!rows) return unexpected(rows.error().display());
  Json files = Json::array();
  for (const auto& row : *rows) files.push_back(domain::search::serialize_file_row(row));
  Json out = Json::object();
  out["files"] = std::move(files);
  out["orderHash"] = order_fingerprint(stored);
  // The level is asked first so that the strings for the record are built only when it is wanted.
  // keys_ms covers the member query; resolve_ms covers the fingerprint's keys, the file rows and
  // the building of the reply.
  if (logging::enabled(logging::Level::Info, "orvane::coll_perf")) {
    auto ms = [](auto d) { return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()); };
    logging::record(logging::Level::Info, "orvane::coll_perf", "collection_list 工程別",
                    {{"list_id", std::to_string(list_id)}, {"count", std::to_string(keys->size())},
                     {"keys_ms", ms(keys_done - started)}, {"resolve_ms", ms(std::chrono::steady_clock::now() - keys_done)}});
  }
  return out;
}

// ---- creation ----------------------------------------------------------------

Reply create_collection(const CommandContext& ctx) {
  // The arguments are read before the shared frame is entered, here and in the other changing
  // commands, so a malformed call is refused without taking the write gate and without an
  // announcement.
  ORVANE_TRY_ASSIGN(auto name, ctx.args.required<std::string>("name"));
  ORVANE_TRY_ASSIGN(auto parent, ctx.args.optional<std::uint32_t>("parentFolderId"));
  return changing_collection_command(ctx, [&](dbs::Db& db) -> Reply {
    return create_tree_node(db, "collection", name, parent);
  });
}

Reply create_collection_folder(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto name, ctx.args.required<std::string>("name"));
  ORVANE_TRY_ASSIGN(auto parent, ctx.args.optional<std::uint32_t>("parentFolderId"));
  return changing_collection_command(ctx, [&](dbs::Db& db) -> Reply {
    // Differs from create_collection only in this kind. The reply is again the new node's id.
    return create_tree_node(db, "collection_folder", name, parent);
  });
}

Reply create_collection_with_items(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto name, ctx.args.required<std::string>("name"));
  ORVANE_TRY_ASSIGN(auto parent, ctx.args.optional<std::uint32_t>("parentFolderId"));
  ORVANE_TRY_ASSIGN(auto keys, read_list_keys(ctx.args, "keys"));
  // One scratch sound refuses the whole request; the others are not added without it. The test
  // needs only the keys, so it comes before the gate is taken.
  if (any_scratch_key(keys)) return unexpected(std::string(kScratchRefused));
  return changing_collection_command(ctx, [&](dbs::Db& db) -> Reply {
    // Counts each library and file pair once, so 20001 keys with one pair repeated make 20000 and
    // pass, while 20001 different pairs are refused. The set is used for the count alone.
    const std::size_t distinct = std::set<ListKey>(keys.begin(), keys.end()).size();
    if (distinct > kMaxItemsPerCollection) {
      return unexpected("コレクションに入れられるのは " + grouped(kMaxItemsPerCollection) + " 件までです (指定 " +
                        grouped(distinct) + " 件)");
    }
    std::vector<std::pair<std::uint32_t, std::int64_t>> members;
    members.reserve(keys.size());
    // The members go on in the order of the request, duplicates included; the sorted set above
    // would have lost that order.
    for (const auto& k : keys) members.emplace_back(k.library_id, k.file_id);
    // Node and members are handed over in one call, so this command has no step of its own between
    // an empty collection and a filled one.
    return create_tree_node(db, "collection", name, parent, std::move(members));
  });
}

// ---- moving and sorting ------------------------------------------------------

Reply move_collection_node(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto kind, ctx.args.required<std::string>("kind"));
  ORVANE_TRY_ASSIGN(auto id, ctx.args.required<std::uint32_t>("id"));
  ORVANE_TRY_ASSIGN(auto parent, ctx.args.optional<std::uint32_t>("newParentFolderId"));
  ORVANE_TRY_ASSIGN(auto index, ctx.args.required<std::uint32_t>("newIndex"));
  return changing_collection_command(ctx, [&](dbs::Db& db) -> Reply {
    // An unknown kind is found only inside the frame. Returning the error is enough, since the
    // frame announces only a reply that succeeded.
    ORVANE_TRY_ASSIGN(auto table, node_table(kind));
    // Without newParentFolderId the request carries no parent at all, which is not the same as
    // folder 0.
    const std::optional<std::int64_t> p = parent ? std::optional<std::int64_t>(*parent) : std::nullopt;
    // The one move of every face; the window journals nothing.
    auto moved = mut::move_node(db, nullptr,
                                {table == NodeTable::Lists ? "collection" : "collection_folder", id, "", p, std::nullopt, index},
                                mut::Journalling::none());
    if (!moved) return unexpected(moved.error().reason);  // a stale id in every face's words
    // A move can change the node's name. The window gets the new name in that case and null when
    // the name stayed, so null here is a success and not a missing answer.
    return moved->renamed ? Json(moved->name) : Json(nullptr);
  });
}

Reply sort_collection_children(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto folder, ctx.args.optional<std::uint32_t>("folderId"));
  // This frame announces nothing itself. The announcer has to reach the domain call through the
  // request, or the windows would not hear of the new order.
  return announced_collection_command(ctx, [&](dbs::Db& db, mut::ChangeAnnouncer& announcer) -> Reply {
    // The one sort of every face; the window journals nothing, and a folder
    // that is gone has nothing to sort.
    if (folder) ORVANE_TRY(refuse_gone_node(db, "collection_folder", *folder));
    mut::ChildrenSortRequest request;
    request.tree = "collection";
    // parent_id stays unset when the window names no folder, and the check for a gone folder is
    // skipped with it, as there is no id to look up.
    if (folder) request.parent_id = std::int64_t{*folder};
    // Points at an object that lives in the frame's stack, so the request must not outlive this
    // call.
    request.announcer = &announcer;
    auto sorted = mut::sort_children(db, nullptr, request, mut::Journalling::none());
    if (!sorted) return unexpected(sorted.error().reason);
    return Json(nullptr);
  });
}

// ---- deletion ----------------------------------------------------------------

namespace {

// The one deletion of every face; the window journals nothing and its
// command announces the change itself.
Result<mut::NodeDeleteOutcome, mut::NodeDeleteFailure> delete_unjournalled(dbs::Db& db, mut::NodeDeleteRequest request) {
  return mut::delete_node(db, nullptr, std::move(request), mut::Journalling::none());
}

// The kind is the domain's word, "collection" or "collection_folder", because node_noun chooses
// the noun of the message from it. Failures of the other stages keep the reason they came with.
Reply delete_reply_error(const mut::NodeDeleteFailure& failure, std::string_view kind, std::uint32_t id) {
  // An unknown id is an error, not a no-op.
  if (failure.stage == mut::NodeDeleteStage::Gone) return unexpected(mut::gone_node_text(mut::node_noun(kind), id));
  return unexpected(failure.reason);
}

}  // namespace

Reply delete_collection(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto id, ctx.args.required<std::uint32_t>("id"));
  return changing_collection_command(ctx, [&](dbs::Db& db) -> Reply {
    mut::NodeDeleteRequest request;
    request.kind = "collection";
    request.id = id;
    auto deleted = delete_unjournalled(db, std::move(request));
    // The id is passed again because the request has been moved from by now.
    if (!deleted) return delete_reply_error(deleted.error(), "collection", id);
    return Json(nullptr);
  });
}

Reply delete_collection_folder(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto id, ctx.args.required<std::uint32_t>("id"));
  return changing_collection_command(ctx, [&](dbs::Db& db) -> Reply {
    mut::NodeDeleteRequest request;
    request.kind = "collection_folder";
    request.id = id;
    auto deleted = delete_unjournalled(db, std::move(request));
    if (!deleted) return delete_reply_error(deleted.error(), "collection_folder", id);
    // The reply is an array on every success, empty when `numbered` holds nothing, so the window
    // can go through it without a test for null.
    Json names = Json::array();
    for (const auto& child : deleted->numbered) names.push_back(child.name);
    return names;
  });
}

Reply delete_collection_folder_recursive(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto id, ctx.args.required<std::uint32_t>("id"));
  // Required and not defaulted: the window has to say each time whether locked collections may go
  // too, and a call that leaves it out is refused before anything is deleted.
  ORVANE_TRY_ASSIGN(auto allow_locked, ctx.args.required<bool>("allowLocked"));
  return changing_collection_command(ctx, [&](dbs::Db& db) -> Reply {
    mut::NodeDeleteRequest request;
    request.kind = "collection_folder";
    request.id = id;
    // This flag sets the command apart from delete_collection_folder, which sends the same kind
    // and id without it.
    request.subtree = true;
    request.allow_locked = allow_locked;
    auto deleted = delete_unjournalled(db, std::move(request));
    if (!deleted) return delete_reply_error(deleted.error(), "collection_folder", id);
    Json r = Json::object();
    // The three values are passed on as the deletion reports them. `preserved` lets the window
    // tell a complete deletion from one that left something behind.
    r["folders"] = deleted->folders;
    r["collections"] = deleted->collections;
    r["preserved"] = deleted->preserved;
    return r;
  });
}

Reply clear_collections(const CommandContext& ctx) {
  // There is no id and so no check for a gone node. The announcer goes straight in as an argument
  // here, not inside a request.
  return announced_collection_command(ctx, [&](dbs::Db& db, mut::ChangeAnnouncer& announcer) -> Reply {
    auto cleared = mut::clear_collection_tree(db, &announcer);
    if (!cleared) return unexpected(cleared.error().display());
    return Json(nullptr);
  });
}

// ---- names, colours, locks ---------------------------------------------------

Reply rename_collection_node(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto kind, ctx.args.required<std::string>("kind"));
  ORVANE_TRY_ASSIGN(auto id, ctx.args.required<std::uint32_t>("id"));
  ORVANE_TRY_ASSIGN(auto name, ctx.args.required<std::string>("name"));
  return changing_collection_command(ctx, [&](dbs::Db& db) -> Reply {
    ORVANE_TRY_ASSIGN(auto table, node_table(kind));
    const bool list = table == NodeTable::Lists;
    const char* node_kind = list ? "collection" : "collection_folder";
    // The rename request needs the node's present uuid and name, which the window does not send.
    // The result has three outcomes: an error of the read, no such node, or the node's record.
    auto current = mut::read_node_name(db, node_kind, id);
    if (!current) return unexpected(current.error().display());
    if (!*current) return unexpected(mut::gone_node_text(mut::node_noun(node_kind), id));
    // The one rename of every face, which refuses a taken name under the lock it writes under.
    auto renamed = mut::rename_node(
        db, nullptr, {list ? "collection" : "collection_folder", id, (*current)->uuid, (*current)->name, name},
        mut::Journalling::none());
    if (renamed) return Json(nullptr);
    // Tested again although the node was found above: the read and the rename are separate calls,
    // and the node can disappear between them.
    if (renamed.error().stage == mut::NodeRenameStage::Gone) return unexpected(mut::gone_node_text(mut::node_noun(node_kind), id));
    // The clash is worded here because the message depends on the kind, collection or folder. It
    // quotes the name asked for, not the present one.
    if (renamed.error().stage == mut::NodeRenameStage::Clash) {
      return unexpected((list ? "同名のコレクションが既にあります: " : "同名のフォルダが既にあります: ") + name);
    }
    return unexpected(renamed.error().reason);
  });
}

Reply set_collection_node_color(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto kind, ctx.args.required<std::string>("kind"));
  ORVANE_TRY_ASSIGN(auto id, ctx.args.required<std::uint32_t>("id"));
  // A missing colour is a valid request: it skips the check of the colour and is handed on as
  // empty.
  ORVANE_TRY_ASSIGN(auto color, ctx.args.optional<std::string>("color"));
  return announced_collection_command(ctx, [&](dbs::Db& db, mut::ChangeAnnouncer& announcer) -> Reply {
    // A bad colour is reported before a bad kind.
    if (color && !domain::tags::is_node_color(*color)) return unexpected(domain::tags::bad_color_text(*color));
    // The window's word is turned into the domain's before the check below, as refuse_gone_node
    // and set_node_color both take "collection_folder" for a folder.
    ORVANE_TRY_ASSIGN(auto table, node_table(kind));
    const char* node_kind = table == NodeTable::Lists ? "collection" : "collection_folder";
    // Comes before the write so that a stale id is answered in the common words for a gone node
    // and the colour is not touched.
    ORVANE_TRY(refuse_gone_node(db, node_kind, id));
    auto coloured = mut::set_node_color(db, nullptr, {node_kind, id, color, &announcer});
    if (!coloured) return unexpected(coloured.error().reason);
    return Json(nullptr);
  });
}

Reply set_collection_locked(const CommandContext& ctx) {
  // The argument is called listId here, as in collection_list, while the other commands on a node
  // read id. No kind is read, as this command is for collections alone.
  ORVANE_TRY_ASSIGN(auto id, ctx.args.required<std::uint32_t>("listId"));
  ORVANE_TRY_ASSIGN(auto locked, ctx.args.required<bool>("locked"));
  return announced_collection_command(ctx, [&](dbs::Db& db, mut::ChangeAnnouncer& announcer) -> Reply {
    ORVANE_TRY(refuse_gone_node(db, "collection", id));  // a system list is there, and no collection
    // `locked` is the state wanted and not a toggle, so a repeated call asks for the same state
    // again.
    auto set = mut::set_collection_lock(db, {id, locked, &announcer});
    if (!set) return unexpected(set.error().reason);
    return Json(nullptr);
  });
}

}  // namespace orvane::commands::collections
