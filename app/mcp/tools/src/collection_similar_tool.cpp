// orvane_collection_similar: the seed source, the seeds, a search per seed
// and the merged ranking stored as a snapshot handle.
#include "collection_similar_tool.h"

#include <algorithm>

#include "domain_search/text_util.h"
#include "domain_similarity/seed_search.h"
#include "mcp/tool_routes.h"
#include "mcp_support/arg_values.h"
#include "mcp_support/similarity_support.h"
#include "mcp_tools/own_registry.h"
#include "own_node_refusal.h"
#include "arg_table.h"
#include "schema_fields.h"
#include "scope_index_refs.h"
#include "scratch_seeds.h"
#include "condition_axes.h"
#include "search_states.h"
#include "similar_seeds.h"
#include "tree_support_organize_host.h"
#include "tree_support_refs.h"

namespace orvane::mcp_tools {

using mcp::McpError;
using namespace mcp_support;
namespace dsim = domain::similarity;
namespace ce = domain::change_events;

namespace {

// Each member is optional because leaving an argument out differs from passing a low or empty
// value: limit omitted means 200 while limit 0 means an empty ranking, and min_rating 0 still
// counts as a passed condition.
struct CollectionSimilarArgs {
  std::optional<std::uint32_t> collection_id;
  std::optional<std::string> collection_index;
  std::optional<std::string> system_collection;
  // Positions count from 1 in display order, and the order given is kept when they are copied into
  // the seed request.
  std::optional<std::vector<std::uint32_t>> positions;
  // Seed conditions, each present once passed (an empty array included).
  std::optional<std::vector<std::string>> queries, ucs_categories, formats, bit_depths;
  std::optional<std::vector<std::uint8_t>> channels;
  std::optional<std::vector<std::uint32_t>> sample_rates;
  std::optional<bool> has_loop;
  std::optional<double> min_duration_sec, max_duration_sec;
  std::optional<std::uint8_t> min_rating;
  std::optional<std::uint32_t> limit;
  std::optional<std::string> library_scope;
  std::optional<std::uint32_t> min_seed_hits;
};

// Both the route's decoder and the published schema come from this one table, so a new argument
// needs a member in the struct and one row here.
const ArgTable<CollectionSimilarArgs>& collection_similar_args() {
  using A = CollectionSimilarArgs;
  // Built on the first call and kept until the program ends, which is what makes returning a
  // reference valid.
  static const auto table = ArgTable<A>(
      "CollectionSimilarArgs",
      "`orvane_collection_similar` の入力。シード元はちょうど 1 つ: collection_id / collection_index / system_collection。"
      "シードの選び方は positions / 条件軸 (orvane_collection_filter と同じ軸) / どちらもなし (= 全アイテム) の 3 通りで、"
      "positions と条件軸の併用は静的エラー。")
       .opt("collection_id", &A::collection_id, "シード元: この実行中に MCP が作ったコレクションの id。")
       .opt("collection_index", &A::collection_index, "シード元: コレクションツリーの操作インデックス番号 (コレクションかスマートコレクション。フォルダは `wrong_kind`)。")
       .opt("system_collection", &A::system_collection, "シード元: \"scratch\" (スクラッチタブ) / \"check\" / \"history\"。")
       .opt("positions", &A::positions, "シードにする表示位置 (1 始まり、指定順)。省略 = 全アイテム。")
       .opt("queries", &A::queries, "シード条件: キーワード (OR)。")
       .opt("ucs_categories", &A::ucs_categories, "シード条件: UCS カテゴリ名またはサブカテゴリの cat_id。")
       .opt("formats", &A::formats, "シード条件: ファイル形式。")
       .opt("channels", &A::channels, "シード条件: チャンネル数。")
       .opt("bit_depths", &A::bit_depths, "シード条件: ビット深度 \"16\"/\"24\"/\"32\"/\"32f\"。")
       .opt("sample_rates", &A::sample_rates, "シード条件: サンプルレート (Hz)。")
       .opt("has_loop", &A::has_loop, "シード条件: ループポイントの有無。")
       .opt("min_duration_sec", &A::min_duration_sec, "シード条件: 最短の長さ (秒)。")
       .opt("max_duration_sec", &A::max_duration_sec, "シード条件: 最長の長さ (秒)。")
       .opt("min_rating", &A::min_rating, "シード条件: 最低レーティング (0-5)。")
       .opt("limit", &A::limit, "統合ランキングの件数 (省略 200、上限 5000、0 は空)。シードごとの走査の深さ (200) は変わらない。")
       .opt("library_scope", &A::library_scope, "**結果側の走査母集団** (シードの選択には使わない): \"all\" (既定) / \"home\" / \"others\"。")
       .opt("min_seed_hits", &A::min_seed_hits, "この数以上のシードで見つかった候補だけ残す (既定 1、0 は 1)。");
  return table;
}

// Tests presence, not value: has_loop=false and an empty formats array both count as passed.
// limit, library_scope and min_seed_hits are left out because they shape the result and not the
// choice of seeds. A new seed condition must be added here too, or passing it alone would seed
// with every item.
bool any_condition_passed(const CollectionSimilarArgs& a) {
  return a.queries || a.ucs_categories || a.formats || a.channels || a.bit_depths || a.sample_rates || a.has_loop ||
         a.min_duration_sec || a.max_duration_sec || a.min_rating;
}

// The seed conditions read the way the search tool reads its own.
Result<McpSearchQuery, McpError> seed_conditions(const CollectionSimilarArgs& a, const SearchStates& states) {
  McpSearchQuery q;
  if (a.queries) q.queries = *a.queries;
  // Fills the axes not copied by hand here, among them the durations, which arrive in seconds and
  // are held in the query as milliseconds. A value it rejects ends the call with its error.
  if (auto axes = read_condition_axes(a, q); !axes) return unexpected(axes.error());
  q.has_loop = a.has_loop;
  q.min_rating = a.min_rating;
  // The stored field choice is copied first and file_name is switched on afterwards. In the other
  // order the copy would overwrite the flag, and keywords might not be matched against file names.
  if (states.fields) q.fields = states.fields->get();
  q.fields.file_name = true;
  return q;
}

// The counterpart of any_condition_passed, applied to the query after it has been read. With
// queries=[] the first test says conditions were passed and this one says nothing is left to
// filter by, so body refuses the call instead of letting an empty filter stand for the whole
// collection.
bool conditions_empty(const McpSearchQuery& q) {
  return !has_text_term(q) && q.ucs_values.empty() && q.formats.empty() && q.channels.empty() &&
         q.bit_depths.empty() && q.sample_rates.empty() && !q.has_loop && !q.min_length_ms && !q.max_length_ms &&
         !q.min_rating;
}

// An absent text and a blank one both become the empty string, so a collection_index of spaces is
// counted as not given.
std::string trimmed(const std::optional<std::string>& text) {
  return text ? std::string(domain::search::trim_unicode_whitespace(*text)) : std::string();
}

// Has three outcomes: a database error, an empty optional when no live list has this uuid, and the
// list's id. The caller reports the first as an internal error and the second as an index that was
// not found.
Result<std::optional<std::uint32_t>, infra::database::DbError> live_list_id(infra::database::Db& db,
                                                                          const std::string& uuid) {
  return infra::database::db::with_core(
      db, [&](infra::database::Connection& c) -> Result<std::optional<std::uint32_t>, infra::database::DbError> {
        // Archived lists are filtered out in the query, so a number that still points at one ends
        // up as not found.
        auto stmt = c.prepare("SELECT id FROM lists WHERE uuid = ?1 AND archived_at IS NULL");
        if (!stmt) return unexpected(infra::database::DbError(stmt.error()));
        if (auto b = stmt->bind(1, std::string_view(uuid)); !b) return unexpected(infra::database::DbError(b.error()));
        auto row = stmt->step();
        if (!row) return unexpected(infra::database::DbError(row.error()));
        // A step that succeeds without a row is an ordinary miss, kept apart from the failed step
        // handled just above.
        if (!*row) return std::optional<std::uint32_t>();
        auto id = stmt->get_i64(0);
        // The range test has to come before the cast: 4294967296 would otherwise become 0 and name
        // a different list. An id that can't be read or doesn't fit is treated as no list.
        if (!id || *id < 0 || *id > 0xFFFFFFFFll) return std::optional<std::uint32_t>();
        return std::optional<std::uint32_t>(static_cast<std::uint32_t>(*id));
      });
}

// Which source the arguments name; its members are read only once the
// selection has been checked.
Result<SeedSource, McpError> resolve_source(const shell::AppHandle& app, SearchStates& states,
                                            const CollectionSimilarArgs& a) {
  SeedSource s;
  // The branches take the first source they find, so a second one would be ignored silently. body
  // therefore counts the sources before calling this, and the last branch relies on a non-blank
  // collection_index being the one that is left.
  if (a.system_collection) {
    auto which = system_collection_from_name(*a.system_collection);
    if (!which) return unexpected(mcp::invalid_params_echo(std::string(kSystemCollectionNames), *a.system_collection));
    s.kind = SeedSource::Kind::System;
    s.system = *which;
    return s;
  }
  if (a.collection_id) {
    auto registry = shared_own_registry(app);
    // The registry, not the database, decides whether an id may be used: an existing collection
    // that it doesn't record is refused here.
    auto uuid = registry->own_collection_uuid(*a.collection_id);
    if (!uuid) {
      return unexpected(refuse_unrecorded_node(
          *states.db, NodeWord::Collection, *a.collection_id,
          "this id was not created by MCP in this app session; ids address only collections/folders created via "
          "orvane_collect. The user's own collections and folders cannot be addressed by name or id, but they CAN "
          "be read and edited by their operation index number (the number shown next to them in the app) through "
          "the tools that take one, such as orvane_collection_organize or orvane_node_reorder"));
    }
    s.kind = SeedSource::Kind::OwnCollection;
    s.list_id = *a.collection_id;
    // The smart flag matters later, when body refuses positions for a smart collection.
    s.smart = registry->is_own_smart_collection(*a.collection_id);
    s.uuid = std::move(*uuid);
    return s;
  }
  const std::string number = trimmed(a.collection_index);
  // Checked before the number is resolved, so a disabled index is reported as such and not as a
  // bad number.
  if (!op_index_usable(app)) return unexpected(mcp::invalid_params(std::string(kOpIndexDisabledText)));
  // One reference goes in and the first target is read back, so the error check must stay between
  // this call and front().
  auto targets = resolve_scope_index_refs(app, {{"collection", number}});
  ORVANE_TRY(targets);
  const auto& t = targets->front();
  using K = ce::OpIndexTarget::Kind;
  // Folders are tested before the general kind check below. That check would refuse them as well,
  // but with a message saying the number is not in the collection tree, which is untrue of a
  // folder.
  if (t.kind == K::CollectionFolder) {
    return unexpected(mcp::invalid_params(
        "collection-wrong-kind: that number points at an organizing FOLDER, but collection_index needs a collection "
        "or a smart collection (a folder holds collections, not files)."));
  }
  if (t.kind != K::Collection && t.kind != K::SmartCollection) {
    return unexpected(mcp::invalid_params(
        "collection-wrong-kind: that number is not a node of the collection tree; collection_index takes the number "
        "of a collection or a smart collection."));
  }
  // The index resolves to a uuid, while the seed source also carries a numeric list id, hence this
  // second lookup. It can come back empty although the number resolved, for instance when the list
  // is archived.
  auto id = live_list_id(*states.db, t.uuid);
  if (!id) return unexpected(mcp::internal_error("collection similar failed", id.error().display()));
  if (!*id) return unexpected(mcp::invalid_params(op_index_error_message(ce::kOpIndexNotFound)));
  s.kind = SeedSource::Kind::NumberedCollection;
  s.list_id = **id;
  s.smart = t.kind == K::SmartCollection;
  s.uuid = t.uuid;
  return s;
}

// The general answer when no seed could be searched. It is used when the seeds failed for
// different reasons, when an embedding may still arrive, or when the shared reason is
// kSeedMissing.
constexpr std::string_view kNoEmbeddings =
    "none of the seeds have an audio embedding available. They may still be computing, or these files may not be "
    "analyzable at all - the server cannot tell which, and the app has no screen that reports it. Retrying "
    "immediately will NOT help, and do not promise a time estimate. Files added in the same library batch are "
    "likely all in the same state - do not retry seed by seed. Instead run ONE control experiment yourself: "
    "orvane_search a different part of the library (library_scope \"home\" or \"others\", or a scope_index node the "
    "user gave you), then call orvane_similar on an item from that result. If it succeeds, the problem is limited "
    "to this collection's material - seed the expansion from the library that answered. If it fails there too, "
    "embeddings are unavailable everywhere for now; say exactly that and fall back to keyword/UCS-based searching";

// Runs in three stages: the arguments are checked and turned into a SeedRequest, the seeds are
// resolved and searched one by one, and the lists are merged and stored under a handle.
// Contradictory arguments are refused before any seed is resolved, and each failure returns at
// once without a partial reply.
mcp::BodyOutcome body(const shell::AppHandle& app, mcp::McpHandler& handler, const CollectionSimilarArgs& a) {
  const std::string number = trimmed(a.collection_index);
  // Used just for the detail text at the end. A collection_id of 12 gives "12" and a
  // collection_index of "7" gives "index:7"; the dash stands in when no source was passed.
  std::string target = a.collection_id ? std::to_string(*a.collection_id)
                       : a.system_collection ? "system:" + parse_system_collection(a.system_collection)
                                             : "index:" + a.collection_index.value_or("-");
  // The index is counted by its trimmed text and the other two by presence. A collection_id with a
  // collection_index of " " therefore counts as one source and goes ahead.
  const int sources = int(a.collection_id.has_value()) + int(a.system_collection.has_value()) + int(!number.empty());
  if (sources > 1) {
    return unexpected(mcp::invalid_params(
        "pass exactly one seed source: collection_id (a collection you created in this session), collection_index "
        "(the operation index number of a collection the user points at), or system_collection (\"scratch\" = the "
        "Scratch tab, \"check\" = Checked, \"history\" = Play history)"));
  }
  if (sources == 0) {
    return unexpected(mcp::invalid_params(
        "pass collection_id (a collection you created in this session, see orvane_collection_list_own), "
        "collection_index (the operation index number of a collection the user points at), or system_collection (a "
        "whole system collection: \"scratch\" = the Scratch tab, \"check\" = Checked, \"history\" = Play history)."));
  }
  SearchStates states = search_states(app);
  // similarity is tested apart from ready() because the search loop dereferences it for each seed.
  if (!states.ready() || !states.similarity) {
    return unexpected(mcp::internal_error("collection similar failed", "catalogue, index or similarity state missing"));
  }
  auto source = resolve_source(app, states, a);
  ORVANE_TRY(source);
  SeedRequest request;
  request.source = std::move(*source);
  // Conditions are looked at first so that passing both kinds is refused whichever is empty. If
  // neither is passed, the request keeps its default mode, which stands for every item.
  if (any_condition_passed(a)) {
    if (a.positions) {
      return unexpected(mcp::invalid_params(
          "pass either positions or filter conditions, not both (seed selection must be unambiguous)"));
    }
    request.mode = SeedMode::Conditions;
  } else if (a.positions) {
    // An empty array is an error and not a request for all items, which is expressed by leaving
    // positions out.
    if (a.positions->empty()) return unexpected(mcp::invalid_params("positions must not be empty"));
    request.mode = SeedMode::Positions;
    request.positions = *a.positions;
  }
  auto scope = parse_library_scope(a.library_scope);
  ORVANE_TRY(scope);
  // Values above 5000 are lowered to it without an error, and 0 is kept. This cuts the merged
  // ranking and is not handed to the searches of the single seeds.
  const std::size_t limit = a.limit ? std::min<std::uint32_t>(*a.limit, 5000) : 200;
  // Zero is raised to 1, since a candidate is found by at least one seed anyway.
  const std::uint32_t min_hits = a.min_seed_hits ? std::max<std::uint32_t>(*a.min_seed_hits, 1) : 1;
  // Copied once and used both for choosing seeds and for limiting the searched population, so the
  // two agree even if the setting changes during the call.
  request.home = states.home_copy();
  auto conditions = seed_conditions(a, states);
  ORVANE_TRY(conditions);
  // The mode was set from what was passed, so this can be judged only once the conditions have
  // been read.
  if (request.mode == SeedMode::Conditions && conditions_empty(*conditions)) {
    return unexpected(mcp::invalid_params(
        "filter conditions are empty; pass at least one condition, or omit conditions to seed with every item"));
  }
  request.conditions = std::move(*conditions);
  // This check and the next need both the resolved source and the mode, so they come after both
  // are known and before the seeds are read.
  if (request.source.smart && request.mode == SeedMode::Positions) {
    return unexpected(mcp::invalid_params(
        "smart collections have no stable item positions; use filter conditions or omit positions to seed with "
        "every matching item"));
  }
  if (request.source.kind == SeedSource::Kind::System && request.source.system == SystemCollection::Scratch &&
      request.mode == SeedMode::Conditions) {
    return unexpected(mcp::invalid_params(
        "scratch sounds cannot be narrowed by filter conditions (they are deliberately kept out of the search index, "
        "so queries, UCS, format, duration and rating do not apply to them). Pass positions to name them by the # "
        "column of the Scratch tab, or omit both to seed with every scratch sound"));
  }
  auto selection = resolve_similar_seeds(app, states, request);
  ORVANE_TRY(selection);
  const std::vector<FileKey>& seeds = selection->seeds;
  const MemberSet& members = selection->members;
  if (seeds.empty()) {
    return unexpected(
        mcp::invalid_params("no seed items (the collection is empty, or no items matched the seed conditions)"));
  }
  // Each seed costs a search of its own, so the count is limited before the loop. Exactly 100
  // seeds pass and 101 are refused.
  if (seeds.size() > 100) {
    return unexpected(mcp::invalid_params("too many seeds (max 100); narrow the seed set with positions or filter conditions"));
  }
  // This access is used again when the results are aggregated, so it has to live until after the
  // loop.
  auto access = states.index->read();
  if (!access) return unexpected(mcp::internal_error("similar scope resolution failed", access.error()));
  auto population = resolve_similar_scope(*states.db, *access, request.home, *scope);
  ORVANE_TRY(population);
  // Holds one list for each seed that was searched, even if nothing was found for it. A pass of
  // the loop adds a list, counts a skip or returns, so after the loop the lists and the skips add
  // up to the number of seeds.
  std::vector<std::vector<dsim::SimilarHit>> lists;
  std::uint32_t skipped = 0;
  std::string last_skip;  // the reason of the seeds skipped, when they all share it
  bool reasons_differ = false;
  for (const auto& seed : seeds) {
    // An empty population gives each seed an empty list instead of a skip. The seeds then count as
    // used and the call ends with zero results, not with the message about missing embeddings.
    if (population->kind == Population::Kind::Empty) {
      lists.emplace_back();
      continue;
    }
    // The pointer refers into population, which outlives the loop. It is null when the population
    // is not a list of keys, so no key filter is passed.
    const dsim::KeySet* keys = population->kind == Population::Kind::Keys ? &population->keys : nullptr;
    auto hits = dsim::find_similar_by_seed(*states.db, *states.similarity, states.scratch_seeds.get(), seed.library_id,
                                           seed.file_id, std::nullopt, keys);
    if (!hits) {
      // A failure that concerns one seed leaves the others running; any other error ends the whole
      // call.
      if (is_seed_failure(hits.error())) {
        // Compared before last_skip is overwritten. The test on skipped keeps the first failure
        // from being compared with the initial empty text; reasons A, A, B set the flag at the
        // third seed.
        if (skipped > 0 && hits.error() != last_skip) reasons_differ = true;
        last_skip = hits.error();
        ++skipped;
        continue;
      }
      return unexpected(check_seed_embedding(hits.error(), handler.deps().audio_model_present()));
    }
    lists.push_back(std::move(*hits));
  }
  // Reached with no lists only if every seed was skipped, because empty results are stored as
  // lists too.
  if (lists.empty()) {
    // Seeds that all failed for one reason that no wait cures are told that reason.
    const bool waiting = last_skip == dsim::kSeedNotReady && handler.deps().audio_model_present();
    if (!reasons_differ && !waiting && last_skip != dsim::kSeedMissing && !last_skip.empty())
      return unexpected(check_seed_embedding(last_skip, handler.deps().audio_model_present()));
    return unexpected(mcp::invalid_params(std::string(kNoEmbeddings)));
  }
  // The members are passed so that sounds already in the collection stay out of the ranking. The
  // histogram describes the hits before min_hits and limit cut them, which lets the caller see
  // what a stricter value would leave.
  RankedHits ranked = rank_seed_hits(lists, members, min_hits, limit);
  // Stores the ranking and returns the handle, count and summary that the reply is built from; the
  // hits themselves are not put into the reply.
  auto stored = aggregate_similar_results(*states.db, *access, *states.handles, ranked.hits);
  ORVANE_TRY(stored);
  json::Json reply = json::Json::object();
  reply["result_handle"] = format_handle(stored->handle);
  reply["total_count"] = stored->total_count;
  reply["capped"] = false;
  reply["summary"] = summary_json(stored->summary);
  // The key is present only when there is a reminder to give, so a client must not expect it in
  // each reply.
  if (auto reminder = rules_reminder_text(handler.deps().data_folder, handler.rules_loaded())) {
    reply["rules_reminder"] = *reminder;
  }
  // With 10 seeds of which 2 are skipped, the three counts read 10, 8 and 2.
  reply["seeds_requested"] = seeds.size();
  reply["seeds_used"] = lists.size();
  reply["seeds_skipped"] = skipped;
  json::Json histogram = json::Json::array();
  // Each entry pairs a number of seeds with the number of files found by that many: seed_hits 3
  // and files 12 means that 12 files appeared in the lists of 3 seeds.
  for (const auto& [hits, files] : ranked.histogram) histogram.push_back({{"seed_hits", hits}, {"files", files}});
  reply["seed_hits_histogram"] = std::move(histogram);
  // For the counts above, a collection_id of 12 and 57 results, this gives "collection=12
  // seeds=8/10 (skipped=2) total=57".
  std::string detail = "collection=" + target + " seeds=" + std::to_string(lists.size()) + "/" +
                       std::to_string(seeds.size()) + " (skipped=" + std::to_string(skipped) +
                       ") total=" + std::to_string(stored->total_count);
  return mcp::BodyReply{std::move(reply), std::move(detail)};
}

}  // namespace

mcp::ToolRoute collection_similar_route(const shell::AppHandle& app) {
  return mcp::decoding_route<CollectionSimilarArgs>(
      "orvane_collection_similar", mcp::ToolClass::Reading, collection_similar_args().decoder(),
      [app](mcp::McpHandler& h, const CollectionSimilarArgs& a) { return body(app, h, a); });
}

// The numbers in this text (200 by default, at most 5000, at most 100 seeds) repeat limits that
// are written out in body and in the argument table. Changing one means changing all of them, or
// clients will plan their calls by the wrong limits.
const std::string_view kCollectionSimilarDescription =
    "Multi-seed similarity search: use the items of a collection as seeds and discover NEW similar sounds by "
    "aggregating each seed's top-200 similar list — candidates that appear in more seeds' lists rank higher "
    "(seed_hits), ties broken by average score. If you have not loaded the user rules in this session, call "
    "orvane_rules_get first.\n"
    "Name the collection with EXACTLY ONE of: collection_id (a collection created since the app started, from "
    "orvane_collection_list_own), collection_index (the number of ANY collection or smart collection; needs "
    "op_index_enabled; an organizing folder's number is refused with wrong_kind) or system_collection: \"scratch\" "
    "(positions are the # column; filter conditions are refused because those sounds stay outside the search "
    "index), \"check\" or \"history\" (positions follow each tab's display order, most recent first, and filter "
    "conditions are accepted); these three have no operation-index number.\n"
    "Typical loop: collect roughly with searches, let the user curate and rate the collection in the app, then "
    "expand from the curated set with this tool.\n"
    "Seed selection, pick ONE: positions (1-based display positions; not for smart collections), or filter "
    "conditions (the axes of orvane_collection_filter except library_scope, e.g. min_rating=4 to seed from the "
    "user's favourites; ucs_categories takes a category name or a cat_id, as in orvane_search), or omit both to "
    "use every item; passing both is an error. Max 100 seeds.\n"
    "Items already in the collection are always excluded from the result (this tool finds new material).\n"
    "min_seed_hits (default 1) keeps only candidates found via at least that many seeds; seed_hits_histogram in "
    "the response shows the FULL distribution before min_seed_hits and limit are applied, so inspect it and "
    "re-run with a higher min_seed_hits for a tighter, higher-precision set.\n"
    "Optional limit (default 200, max 5000) and library_scope (\"all\"/\"home\"/\"others\") restrict the searched "
    "population (not the seeds). limit trims only the final ranking (each seed's scan depth is fixed), so raise it "
    "when a later narrowing of the handle comes back empty; if THIS call returns 0, lower min_seed_hits, widen the "
    "seed set or drop library_scope instead.\n"
    "Seeds whose audio embedding is not ready yet are skipped and counted in seeds_skipped.\n"
    "Returns an opaque result_handle plus aggregates only (no file names are ever exchanged); feed the handle to "
    "orvane_collection_add_items or orvane_collect to save the findings. Nothing on the user's screen changes. "
    "Handles are intentionally opaque for confidentiality; reason over aggregate counts.";

// Made from the table that also supplies the decoder, so the published arguments match the ones
// that are read.
std::shared_ptr<const json::Json> collection_similar_args_schema() { return collection_similar_args().schema(); }

}  // namespace orvane::mcp_tools
