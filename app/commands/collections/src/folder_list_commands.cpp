// A collection folder as one list (the union of its subtree's collections)
// and the membership test of a sound in any list the front-end shows.
#include "folder_list_commands.h"

#include <algorithm>
#include <chrono>
#include <map>

#include "base/logging.h"
#include "base/result.h"
#include "base/unicode.h"
#include "commands_collections/union_snapshot.h"
#include "database/files.h"
#include "domain_collections/collection_union.h"
#include "domain_collections/node_delete.h"
#include "domain_search/catalogue_db.h"
#include "domain_search/file_row.h"
#include "domain_search/live_index.h"
#include "domain_search/smart_members.h"
#include "domain_search/smart_query.h"
#include "domain_search/sort_keys.h"
#include "domain_search/union_cache.h"
#include "evaluation.h"
#include "scan/library_mutation.h"

namespace orvane::commands::collections {
namespace {

namespace dbs = infra::database;
namespace dc = domain::collections;
namespace ds = domain::search;
namespace ce = domain::change_events;
using dbs::Connection;
using dbs::DbError;
using json::Json;

// Longest page the folder list returns. The membership test of a unified list looks at the same
// number of leading rows, so both must keep using this one constant.
constexpr std::uint32_t kMaxPage = 20000;

// Narrows a count to 32 bits by clamping: 4294967296 becomes 4294967295 instead of wrapping to 0.
std::uint32_t held(std::uint64_t n) { return static_cast<std::uint32_t>(std::min<std::uint64_t>(n, 0xFFFFFFFFull)); }

// An empty optional means the id names no folder; an error means the lookup itself failed.
// folder_union turns the first into a null union.
Result<std::optional<std::string>, std::string> folder_uuid(dbs::Db& db, std::uint32_t folder_id) {
  auto uuid = dbs::db::with_core(db, [&](Connection& c) { return dc::node_uuid_by_id(c, "list_folders", folder_id); });
  if (!uuid) return unexpected(uuid.error().display());
  return *uuid;
}

// The folder's union: the snapshot's when allowed and current, else computed
// (and then kept in the snapshot, and in the count cache unless it depends
// on today's date).
Result<UnionSnapshot::Union, std::string> folder_union(Evaluation& e, UnionSnapshot& snapshot, ds::UnionCache* cache,
                                                       std::uint32_t folder_id, bool reuse, std::uint64_t epoch,
                                                       bool keep) {
  // Read once, before anything is computed, so the lookup and the later store use the same
  // generation. The callers pin the index first, which keeps it from moving on in between.
  const auto generation = e.index->generation();
  if (reuse) {
    if (auto held_union = snapshot.find(folder_id, generation)) return held_union;
  }
  ORVANE_TRY_ASSIGN(auto uuid, folder_uuid(*e.db, folder_id));
  // A null pointer, not an error, reports a folder that does not exist. Callers must test for it
  // before they dereference the union.
  if (!uuid) return UnionSnapshot::Union();
  auto deps = e.deps();
  ORVANE_TRY_ASSIGN(auto computed, dc::collection_union_members(deps, *uuid));
  auto shared = std::make_shared<const dc::UnionResult>(std::move(computed));
  // With `keep` false the result is handed out without touching the snapshot or the count cache,
  // so a mere membership question does not replace the union stored for the list on screen.
  if (!keep) return shared;
  snapshot.store(shared, generation, folder_id);
  if (cache && !shared->volatile_) {
    auto entry = std::make_shared<ds::UnionEntry>();
    entry->rows = shared->rows;
    // Only collections that resolved count as contributing. The folder list applies the same test
    // for its includedCount, so a change here belongs there too.
    entry->contributed_count = static_cast<std::uint32_t>(
        std::count_if(shared->collections.begin(), shared->collections.end(), [](const auto& c) { return c.resolved; }));
    entry->skipped_smart_count = shared->broken_smart;
    cache->insert(folder_id, generation, epoch, entry);
  }
  return shared;
}

// Describes which collections a row came from. Origins store positions in `u.collections`, not
// ids: with first = 2 and others = [5], the name is that of collection 2 and the list holds the
// name of collection 5. A row without an origin still yields an object, with an empty name and a
// count of 0, so the reply keeps one origin for each file.
Json origin_json(const dc::UnionResult& u, std::uint32_t row) {
  Json o = Json::object();
  auto found = u.origins.find(row);
  if (found == u.origins.end()) {
    o["name"] = "";
    o["count"] = 0;
    o["others"] = Json::array();
    return o;
  }
  o["name"] = u.collections.at(found->second.first).name;
  o["count"] = found->second.count;
  Json others = Json::array();
  for (auto position : found->second.others) others.push_back(u.collections.at(position).name);
  o["others"] = std::move(others);
  return o;
}

}  // namespace

// Answers with one page of the folder's union. The steps are: pin the index, refuse a folder that
// is gone, get the union, take out libraries being deleted, sort, cut to the page, then load the
// file records. Sorting comes before the cut, and the total is taken from the uncut set.
Reply collection_folder_list(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto folder_id, ctx.args.required<std::uint32_t>("folderId"));
  ORVANE_TRY_ASSIGN(auto sort_json, ctx.args.optional<Json>("sort"));
  ORVANE_TRY_ASSIGN(auto limit, ctx.args.optional<std::uint32_t>("limit"));
  ORVANE_TRY_ASSIGN(auto reuse, ctx.args.optional<bool>("reuse"));
  ORVANE_TRY_ASSIGN(auto e, evaluation(ctx));
  ORVANE_TRY_ASSIGN(auto cache, ctx.args.state<ds::UnionCache>("cache"));
  ORVANE_TRY_ASSIGN(auto snapshot, ctx.args.state<UnionSnapshot>("snapshot"));
  ORVANE_TRY_ASSIGN(auto epoch, ctx.args.state<ce::DataEpoch>("epoch"));
  std::optional<ds::SortDto> sort;
  // A missing sort and an explicit JSON null both mean the default order; only a value that is
  // present but malformed is an error.
  if (sort_json && !sort_json->is_null()) {
    auto parsed = ds::sort_dto_from_value(*sort_json);
    if (!parsed) return unexpected("invalid args `sort` for command `collection_folder_list`: " + parsed.error());
    sort = *parsed;
  }
  const auto started = std::chrono::steady_clock::now();
  // Pinned before the first read, so the union, the sort, the file keys and the reported
  // indexGeneration all belong to one generation. Row numbers from different generations could not
  // be combined.
  if (auto pinned = e.pin_index(); !pinned) return unexpected(pinned.error());
  // Asked before the snapshot, which may still hold the union of a folder
  // deleted since.
  ORVANE_TRY(refuse_gone_node(*e.db, "collection_folder", folder_id));
  ORVANE_TRY_ASSIGN(auto u, folder_union(e, *snapshot, cache.get(), folder_id, reuse.value_or(false), epoch->value(), true));
  if (!u) return unexpected(domain::mutation::gone_node_text(domain::mutation::node_noun("collection_folder"), folder_id));
  const auto union_done = std::chrono::steady_clock::now();
  // Applied on each request and not stored with the union, because a snapshot may have been taken
  // before a library's deletion began.
  ORVANE_TRY_ASSIGN(auto scope, exclude_pending(e, u->rows));
  // The limit can only lower the page: 50000 or no limit gives 20000, 300 gives 300, and 0 gives
  // an empty list that still carries its total.
  const std::uint32_t page = std::min(limit.value_or(kMaxPage), kMaxPage);
  std::vector<std::uint32_t> rows(scope.begin(), scope.end());
  // Taken only after exclude_pending has returned, since that function needs a caller that holds
  // no lease.
  ORVANE_TRY_ASSIGN(auto lease, e.index->read_lease());
  // This key is no field of the index, so the order has to be worked out here from the union's
  // origins.
  if (sort && sort->key == "__collection") {
    // By the name of the first collection holding the row; the same
    // collection keeps ascending row order in both directions.
    const bool descending = ds::sort_key_from_dto({"filename", sort->direction}).descending;
    // Names are composed to NFC before lower-casing, so two spellings of the same accented name
    // compare equal. A row without an origin gets the empty key and comes first in ascending
    // order, last in descending order.
    auto key_of = [&](std::uint32_t row) {
      auto found = u->origins.find(row);
      return found == u->origins.end() ? std::string() : to_lower(to_nfc(u->collections.at(found->second.first).name));
    };
    // Keys are computed once per row up front, because the comparator runs many times and
    // normalising is costly. As `rows` does not change before the sort, the lookups in the
    // comparator find an entry and add none.
    std::map<std::uint32_t, std::string> keys;
    for (auto row : rows) keys.emplace(row, key_of(row));
    // Stability is what keeps rows of one collection in their earlier order. Rows 3, 7, 9 with
    // names b, a, b become 7, 3, 9 ascending and 3, 9, 7 descending. Reversing an ascending result
    // would give 9, 3, 7 instead.
    std::stable_sort(rows.begin(), rows.end(), [&](std::uint32_t a, std::uint32_t b) {
      return descending ? keys[a] > keys[b] : keys[a] < keys[b];
    });
  } else {
    // Without a sort the default SortOrder applies, the same one the membership test uses for a
    // unified list.
    const auto order = sort ? ds::sort_key_from_dto(*sort) : ds::SortOrder{};
    if (auto sorted = e.index->sort_rows(*lease, rows, order.field, order.descending); !sorted) {
      return unexpected(sorted.error());
    }
  }
  // Cut only after sorting, so the page holds the first rows of the chosen order and not merely
  // the lowest row numbers.
  if (rows.size() > page) rows.resize(page);
  const auto sort_done = std::chrono::steady_clock::now();
  ORVANE_TRY_ASSIGN(auto files, files_of_rows(e, *lease, rows));
  const auto fetch_done = std::chrono::steady_clock::now();
  Json file_list = Json::array(), origins = Json::array();
  // `files` and `origins` are filled in step, so entry i of one belongs to entry i of the other.
  // The origin is looked up by the row kept in the record, not by position, because files_of_rows
  // may have left rows out.
  for (const auto& f : files) {
    file_list.push_back(ds::serialize_file_row(f.file));
    origins.push_back(origin_json(*u, f.row));
  }
  // Rows that lost their file shorten the reply but do not fail it; the gap is only logged. The
  // total below still counts them.
  if (files.size() < rows.size()) {
    logging::record(logging::Level::Warn, "orvane::commands::collections",
                    "統合リスト: 一部 ordinal を解決できなかった (由来は解決できた行にのみ付与)",
                    {{"files", std::to_string(files.size())}, {"ordinals", std::to_string(rows.size())}});
  }
  auto ms = [](auto d) { return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()); };
  const auto now = std::chrono::steady_clock::now();
  // The stages are measured between marks, so union_ms also covers pinning and the check for a
  // gone folder, and sort_ms also covers the removal of pending deletions.
  logging::record(logging::Level::Info, "orvane::collection_union", "collection_folder_list 工程別内訳",
                  {{"reused", reuse.value_or(false) ? "true" : "false"}, {"scope_len", std::to_string(scope.cardinality())},
                   {"returned", std::to_string(files.size())}, {"union_ms", ms(union_done - started)},
                   {"sort_ms", ms(sort_done - union_done)}, {"fetch_ms", ms(fetch_done - sort_done)},
                   {"origins_ms", ms(now - fetch_done)}, {"total_ms", ms(now - started)}});
  Json reply = Json::object();
  reply["files"] = std::move(file_list);
  reply["origins"] = std::move(origins);
  // Counted before the page is cut: a union of 25000 rows reports 25000 while `files` holds at
  // most 20000.
  reply["totalCount"] = held(scope.cardinality());
  reply["includedCount"] = held(static_cast<std::uint64_t>(
      std::count_if(u->collections.begin(), u->collections.end(), [](const auto& c) { return c.resolved; })));
  reply["errorSmartCount"] = u->broken_smart;
  reply["indexGeneration"] = e.index->generation();
  return reply;
}

}  // namespace orvane::commands::collections

namespace orvane::commands::collections {
namespace {

// How many leading rows of a smart collection count as shown when a sound is tested for
// membership.
constexpr std::size_t kSmartSearchRows = 5000;

// The row of one sound in the loaded index, if it has one.
Result<std::optional<std::uint32_t>, std::string> row_of_key(Evaluation& e, std::uint32_t library_id,
                                                             std::uint32_t file_id) {
  // The lease ends with this function, so a caller can go on to among_first, which takes its own.
  ORVANE_TRY_ASSIGN(auto lease, e.index->read_lease());
  const ds::FileKey key{library_id, file_id};
  ORVANE_TRY_ASSIGN(auto rows, e.index->rows_for_keys(*lease, std::span<const ds::FileKey>(&key, 1)));
  // No row comes back in two ways, an empty answer or an empty first entry, and both end up as an
  // empty optional.
  return rows.empty() ? std::nullopt : rows[0];
}

// The first `limit` of `rows` in `order` hold `row`.
Result<bool, std::string> among_first(Evaluation& e, const ds::RowSet& rows, std::uint32_t row, std::size_t limit,
                                      ds::SortOrder order) {
  // The two cheap answers come first. A row outside the set is never listed, and when the whole
  // set fits within the limit the order cannot matter, so no sort is needed.
  if (!rows.contains(row)) return false;
  // This exit also guarantees more than `limit` entries below, which keeps begin() + limit inside
  // the vector.
  if (rows.cardinality() <= limit) return true;
  std::vector<std::uint32_t> ordered(rows.begin(), rows.end());
  ORVANE_TRY_ASSIGN(auto lease, e.index->read_lease());
  if (auto sorted = e.index->sort_rows(*lease, ordered, order.field, order.descending); !sorted) {
    return unexpected(sorted.error());
  }
  // Searches just the first `limit` entries. With a limit of 5000, a row at zero-based position
  // 4999 is found and one at position 5000 is not.
  return std::find(ordered.begin(), ordered.begin() + static_cast<std::ptrdiff_t>(limit), row) !=
         ordered.begin() + static_cast<std::ptrdiff_t>(limit);
}

// A listed key counts only while its sound is still in the catalogue.
Result<bool, std::string> key_listed(Evaluation& e, const std::vector<std::pair<std::uint32_t, std::uint32_t>>& keys,
                                     std::uint32_t library_id, std::uint32_t file_id) {
  // The key list is searched first, so the database is asked about the sound only when it is
  // listed at all.
  if (std::find(keys.begin(), keys.end(), std::make_pair(library_id, file_id)) == keys.end()) return false;
  const ds::FileKey key{library_id, file_id};
  auto rows = ds::fetch_files_by_keys(*e.db, std::span<const ds::FileKey>(&key, 1));
  if (!rows) return unexpected(rows.error().display());
  return !rows->empty();
}

// The (library, file) keys a query on the core database selects, with ?1 = id when given.
Result<std::vector<std::pair<std::uint32_t, std::uint32_t>>, std::string> member_keys(dbs::Db& db, std::string_view sql,
                                                                                       std::optional<std::uint32_t> id) {
  auto keys = dbs::db::with_core(db, [&](Connection& c) -> Result<std::vector<std::pair<std::uint32_t, std::uint32_t>>, DbError> {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    ORVANE_TRY_ASSIGN(auto st, c.prepare(std::string(sql)));
    // A query without a parameter, such as the one for check marks, passes no id and binds
    // nothing.
    if (id) ORVANE_TRY(st.bind(1, static_cast<std::int64_t>(*id)));
    for (;;) {
      // Column 0 must be the library and column 1 the file; the rows are read by position, so a
      // new query has to select them in that order.
      ORVANE_TRY_ASSIGN(bool row, st.step());
      if (!row) break;
      ORVANE_TRY_ASSIGN(auto lib, st.get_u32(0));
      ORVANE_TRY_ASSIGN(auto file, st.get_u32(1));
      out.emplace_back(lib, file);
    }
    return out;
  });
  if (!keys) return unexpected(keys.error().display());
  return *keys;
}

}  // namespace

// Tells whether a sound is in the list described by `list`, whose `kind` picks the path. Plain
// lists, check marks and the history compare stored keys and confirm the sound in the catalogue.
// Smart and unified lists are evaluated on the pinned index and count only the rows that fit in
// the shown part. An unknown kind is an argument error, whereas a sound that is not found is a
// plain false.
Reply collection_contains_file(const CommandContext& ctx) {
  ORVANE_TRY_ASSIGN(auto list, ctx.args.required<Json>("list"));
  ORVANE_TRY_ASSIGN(auto library_id, ctx.args.required<std::uint32_t>("libraryId"));
  ORVANE_TRY_ASSIGN(auto file_id, ctx.args.required<std::uint32_t>("fileId"));
  ORVANE_TRY_ASSIGN(auto e, evaluation(ctx));
  ORVANE_TRY_ASSIGN(auto snapshot, ctx.args.state<UnionSnapshot>("snapshot"));
  if (auto pinned = e.pin_index(); !pinned) return unexpected(pinned.error());
  auto bad = [](const std::string& why) {
    return unexpected("invalid args `list` for command `collection_contains_file`: " + why);
  };
  if (!list.is_object() || !list.contains("kind") || !list["kind"].is_string()) return bad("missing field `kind`");
  const std::string kind = list["kind"];
  // Reads an id only if it is a whole number from 0 to 4294967295. Anything else, such as -1, 1.5
  // or a string, is treated like an absent field. The range test comes before the narrowing, which
  // would otherwise turn 4294967296 into 0.
  auto id_field = [&](const char* key) -> std::optional<std::uint32_t> {
    auto it = list.find(key);
    if (it == list.end() || !it->is_number_integer() || it->get<std::int64_t>() < 0 || it->get<std::uint64_t>() > 0xFFFFFFFFull) {
      return std::nullopt;
    }
    return it->get<std::uint32_t>();
  };
  if (kind == "list" || kind == "check") {
    auto id = id_field("id");
    if (kind == "list" && !id) return bad("missing field `id`");
    // For check marks the id is optional, yet one that is given must still name an existing
    // collection.
    if (id) ORVANE_TRY(refuse_gone_node(*e.db, "collection", *id));
    // Check marks live in their own table, not among the collections' items.
    ORVANE_TRY_ASSIGN(auto keys, kind == "list" ? member_keys(*e.db, "SELECT library_id, file_id FROM list_items WHERE list_id = ?1", id)
                                       : member_keys(*e.db, "SELECT library_id, file_id FROM check_entries", std::nullopt));
    ORVANE_TRY_ASSIGN(auto listed, key_listed(e, keys, library_id, file_id));
    return Json(listed);
  }
  if (kind == "history") {
    auto keys = dbs::load_history_played_keys(*e.db);
    if (!keys) return unexpected(keys.error().display());
    ORVANE_TRY_ASSIGN(auto listed, key_listed(e, *keys, library_id, file_id));
    return Json(listed);
  }
  if (kind == "smart") {
    auto id = id_field("id");
    if (!id) return bad("missing field `id`");
    ORVANE_TRY(refuse_gone_node(*e.db, "collection", *id));
    auto rule = dbs::db::with_core(*e.db, [&](Connection& c) -> Result<std::optional<std::string>, DbError> {
      // The filter on kind means that the id of an ordinary collection finds no row. That case,
      // like a rule stored as NULL, leaves the optional empty and answers false below.
      ORVANE_TRY_ASSIGN(auto st, c.prepare("SELECT query FROM lists WHERE id = ?1 AND kind = 'smart'"));
      ORVANE_TRY(st.bind(1, static_cast<std::int64_t>(*id)));
      ORVANE_TRY_ASSIGN(bool row, st.step());
      if (!row) return std::optional<std::string>();
      ORVANE_TRY_ASSIGN(auto text, st.get_opt_text(0));
      return text;
    });
    if (!rule) return unexpected(rule.error().display());
    if (!*rule) return Json(false);
    auto deps = e.deps();
    ORVANE_TRY_ASSIGN(auto outcome, ds::evaluate_smart_rule(deps, **rule));
    // A rule that cannot be read or names something gone holds no sound.
    if (!outcome.selects()) return Json(false);
    // Libraries being deleted are taken out before the cut to 5000, so their rows do not push
    // others out of the counted part.
    ORVANE_TRY_ASSIGN(auto hits, exclude_pending(e, std::move(outcome.rows)));
    ORVANE_TRY_ASSIGN(auto row, row_of_key(e, library_id, file_id));
    if (!row) return Json(false);
    // The front-end's search sends the rule's first 5000 rows in its own order.
    auto parsed = ds::parse_smart_query(**rule);
    const auto order = parsed && parsed->sort ? ds::sort_key_from_dto(*parsed->sort) : ds::SortOrder{};
    ORVANE_TRY_ASSIGN(auto found, among_first(e, hits, *row, kSmartSearchRows, order));
    return Json(found);
  }
  if (kind == "unified") {
    auto folder = id_field("folderId");
    if (!folder) return bad("missing field `folderId`");
    ORVANE_TRY(refuse_gone_node(*e.db, "collection_folder", *folder));  // before the snapshot, as above
    // Reuses the folder list's union if it is current. Otherwise the union is computed for this
    // answer alone: `keep` is false, so the missing cache and the epoch of 0 are never used.
    ORVANE_TRY_ASSIGN(auto u, folder_union(e, *snapshot, nullptr, *folder, true, 0, false));
    if (!u) return Json(false);
    ORVANE_TRY_ASSIGN(auto scope, exclude_pending(e, u->rows));
    ORVANE_TRY_ASSIGN(auto row, row_of_key(e, library_id, file_id));
    if (!row) return Json(false);
    // Tested in the default order, whatever sort the list may be shown in. In a folder of more
    // than 20000 rows, a sound beyond the first 20000 of that order counts as not contained.
    ORVANE_TRY_ASSIGN(auto found, among_first(e, scope, *row, kMaxPage, ds::SortOrder{}));
    return Json(found);
  }
  return bad("unknown variant `" + kind + "`");
}

}  // namespace orvane::commands::collections
