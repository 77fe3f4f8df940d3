// orvane_similar: one seed, the scope's population, the similarity search,
// and a snapshot handle over the hits in score order.
#include "similar_tool.h"

#include "domain_similarity/seed_search.h"
#include "mcp_support/arg_values.h"
#include "mcp_support/handle_check.h"
#include "mcp_support/query_evaluation.h"
#include "mcp_support/similarity_support.h"
#include "schema_fields.h"
#include "scratch_seeds.h"
#include "search_states.h"

namespace orvane::mcp_tools {

using mcp::McpError;
using namespace mcp_support;

// Describes any combination of seed arguments, valid or not: scratch_index 3 alone gives
// "scratch#3", and handle "h" with index 4 gives "h#4". similar_body puts the label in its detail
// only after check_seed_form has passed, so the ambiguous, partial and "none" forms do not occur
// there.
std::string similar_seed_label(const SimilarArgs& a) {
  if (a.scratch_index) {
    // Either half of the handle form next to scratch_index is enough to make the seed ambiguous.
    if (a.result_handle || a.index) return "ambiguous(scratch#" + std::to_string(*a.scratch_index) + "+handle)";
    return "scratch#" + std::to_string(*a.scratch_index);
  }
  if (a.result_handle && a.index) return *a.result_handle + "#" + std::to_string(*a.index);
  if (a.index) return "partial(index=" + std::to_string(*a.index) + ",no-handle)";
  if (a.result_handle) return "partial(handle=" + *a.result_handle + ",no-index)";
  return "none";
}

namespace {

constexpr std::string_view kSeedResolution = "similar seed resolution failed";

// Accepts exactly two shapes: scratch_index alone, or result_handle together with index. It looks
// only at which fields are present; whether the values name a sound is settled later, when the
// seed is resolved.
Result<void, McpError> check_seed_form(const SimilarArgs& a) {
  if (a.scratch_index && (a.result_handle || a.index)) {
    return unexpected(mcp::invalid_params(
        "seed is ambiguous: pass either result_handle + index (a sound already in a previous result) or "
        "scratch_index (a sound in the user's scratch sounds (temporary copies kept outside the library)), never "
        "both in one call"));
  }
  if (a.scratch_index) return {};
  // True when exactly one of the pair is present.
  if (a.result_handle.has_value() != a.index.has_value()) {
    return unexpected(mcp::invalid_params(
        "result_handle and index go together: pass both to seed from a previous result, or pass scratch_index "
        "instead"));
  }
  // Past the previous test both are present or both absent, so looking at the handle alone is
  // enough to find that no seed was given.
  if (!a.result_handle) {
    return unexpected(mcp::invalid_params(
        "no seed given: pass result_handle + index to seed from a previous result, or scratch_index to seed from "
        "the user's scratch sounds (temporary copies kept outside the library)"));
  }
  return {};
}

// The seed of a handle: the sound at `position` of its current result.
Result<FileKey, McpError> handle_seed(HandleContext& ctx, const std::string& handle, std::uint32_t position) {
  // The position is applied to the keys this check returns, not to a list remembered from the
  // earlier call.
  auto checked = revalidate_result_handle(ctx, handle);
  ORVANE_TRY(checked);
  // Positions count from 0 here, unlike scratch numbers: a result of five keys accepts 0 to 4, and
  // an empty result refuses every position.
  if (position >= checked->keys.size()) {
    return unexpected(mcp::invalid_params("seed index is out of range for this result handle"));
  }
  // The key still names a file only while the index holds it.
  FileKey key = checked->keys[position];
  // Looks up just this one key. A failed lookup is an internal error, while a successful lookup
  // with no rows means the sound has left the index and is answered as a bad argument.
  auto rows = mcp_support::rows_for_keys(ctx.index, std::vector<FileKey>{key});
  if (!rows) return unexpected(mcp::internal_error(kSeedResolution, rows.error()));
  if (rows->empty()) return unexpected(mcp::invalid_params("seed is no longer present in the index"));
  return key;
}

}  // namespace

// Runs in stages, each of which can end the call with its own error: check the arguments, fetch
// the states, resolve the seed, resolve the population, search, then aggregate the hits into a
// reply with a handle.
mcp::BodyOutcome similar_body(const shell::AppHandle& app, mcp::McpHandler& handler, const SimilarArgs& args) {
  const std::string label = similar_seed_label(args);
  // The seed form and the scope are checked before any state is fetched, so a malformed call gets
  // its argument error even while the catalogue or index is not ready.
  if (auto form = check_seed_form(args); !form) return unexpected(form.error());
  auto scope = parse_library_scope(args.library_scope);
  ORVANE_TRY(scope);
  SearchStates states = search_states(app);
  // The similarity state is tested on its own, beside ready(), because it is dereferenced for the
  // search below.
  if (!states.ready() || !states.similarity) {
    return unexpected(mcp::internal_error("similar search failed", "catalogue, index or similarity state missing"));
  }
  FileKey seed{};
  // A scratch seed comes from the scratch state and needs no index, so it is resolved before read
  // access is taken. A handle seed has to wait for that access, as its key is checked against the
  // index.
  if (args.scratch_index) {
    auto seeds = resolve_scratch_seeds(states.scratch.get(), {*args.scratch_index});
    ORVANE_TRY(seeds);
    // Only one number was passed in, so the first entry is the seed.
    seed = seeds->front();
  }
  // The same access is used for the handle check, the scope population and the final aggregation,
  // so all three work on one view of the index.
  auto access = states.index->read();
  if (!access) return unexpected(mcp::internal_error(kSeedResolution, access.error()));
  HandleContext ctx = states.handle_context(*access);
  if (!args.scratch_index) {
    // Both optionals can be dereferenced here: check_seed_form has already refused a call that has
    // neither scratch_index nor the complete pair.
    auto found = handle_seed(ctx, *args.result_handle, *args.index);
    ORVANE_TRY(found);
    seed = *found;
  }
  auto population = resolve_similar_scope(*states.db, *access, ctx.home, *scope);
  ORVANE_TRY(population);
  std::vector<domain::similarity::SimilarHit> hits;
  // An empty population skips the search and still gets a normal reply, built over no hits. The
  // test matters because the key pointer below is null for every kind but Keys: without it, an
  // empty scope would reach the search looking just like one that has no key list.
  if (population->kind != Population::Kind::Empty) {
    // Points into population, which must stay alive and unchanged until the search returns.
    const domain::similarity::KeySet* keys =
        population->kind == Population::Kind::Keys ? &population->keys : nullptr;
    // The limit is passed on as received; this body applies neither a default nor a cap.
    auto found = domain::similarity::find_similar_by_seed(*states.db, *states.similarity, states.scratch_seeds.get(),
                                                         seed.library_id, seed.file_id, args.limit, keys);
    // Whether the audio model is present goes into the error mapping together with the search
    // error, so the answer can take both into account.
    if (!found) return unexpected(check_seed_embedding(found.error(), handler.deps().audio_model_present()));
    hits = std::move(*found);
  }
  // The handle store is passed in along with the hits, because the reply carries a new handle over
  // them in the order the search returned.
  auto reply = aggregate_similar_results(*states.db, *access, *states.handles, hits);
  ORVANE_TRY(reply);
  // Filled in afterwards because it depends on the handler, namely its data folder and whether the
  // rules were already loaded, which the aggregation does not receive.
  reply->rules_reminder = rules_reminder_text(handler.deps().data_folder, handler.rules_loaded());
  // Travels beside the JSON reply, not inside it; for example "seed=scratch#3 total=12".
  std::string detail = "seed=" + label + " total=" + std::to_string(reply->total_count);
  return mcp::BodyReply{search_reply_json(*reply), std::move(detail)};
}

// Registered as the description of orvane_similar, so callers rely on its wording. It repeats
// facts held elsewhere: index counts from 0 as in handle_seed, scratch_index from 1, and the
// default of 200 and maximum of 5000 also appear in the argument table below. Change them
// together.
const std::string_view kSimilarDescription =
    "Find sounds similar to one seed sound. If you have not loaded the user rules in this session, call "
    "orvane_rules_get first and apply them when composing searches.\n"
    "THE SEED CAN COME FROM TWO PLACES, and you pass exactly one of them. (1) A sound already in a previous "
    "result: result_handle + index (0-based position within that result). (2) A sound in the user's SCRATCH: "
    "scratch_index, the number shown in the # column of the Scratch tab (1-based; orvane_library_stats describes "
    "what scratch sounds are and reports how many there are).\n"
    "Requests like \"find things like the one I just made\" mean scratch_index, not a search: ask the user to "
    "read the number off the # column, or use 1 when exactly one sound was just added. The numbering follows the "
    "list's order and changes when it is reordered, so take it fresh each time. The same numbers name scratch "
    "sounds in orvane_search's exclude_similar_to.scratch_index (seed here, exclude there, in one search).\n"
    "Scratch sounds cannot be added or removed by you (the user does that through the app or its command line); "
    "they can be reordered (orvane_collection_reorder) and sorted (orvane_collection_organize's sort_items), both "
    "with system_collection: \"scratch\". scratch_count of orvane_library_stats tells whether there are any (0 = "
    "none, and scratch_index fails until one is added). Never pass both seed forms in one call.\n"
    "Optional limit (default 200, max 5000; a similarity threshold also applies). limit also caps what later "
    "narrowing can reach: if narrowing this handle lands on 0 hits, re-run with a higher limit (up to 5000) "
    "before saying nothing exists; if THIS call returns 0 while library_scope is set, the scoped population held "
    "nothing similar enough and raising limit will not help — widen the scope or pick another seed.\n"
    "library_scope: \"all\" (default), \"home\" = the user's home library setting in the app, \"others\" = "
    "everything outside it; every scope is bounded by the user's active library set, which the user can switch "
    "at any moment, so results may differ between calls.\n"
    "Returns an opaque result_handle, total_count and the same aggregate summary as orvane_search. The seed is "
    "never part of the result; a scratch sound is only a starting point, so results are always library files.\n"
    "Errors if the seed's embedding is not ready yet or the seed no longer exists — for a freshly added scratch "
    "sound the analysis may still be running, so wait a moment and call again rather than telling the user it "
    "cannot be used.\n"
    "Like orvane_search, this changes nothing on the user's screen; pass the handle to orvane_collect for the "
    "user to audition the sounds. Handles are intentionally opaque for confidentiality; reason over aggregate "
    "counts, and use orvane_collect when the user needs to see and audition the actual files.";

// Ties each JSON argument name to its SimilarArgs member; add_search_tools takes both the schema
// and the decoder from it, so a new argument needs a row here as well as a field. Every row is
// optional, which is why the choice between the two seed forms has to be enforced by
// check_seed_form.
const ArgTable<SimilarArgs>& similar_args() {
  using A = SimilarArgs;
  // Built once, on the first call, and kept for the life of the program, so returning a reference
  // is valid.
  static const auto table =
      ArgTable<A>("SimilarArgs",
                  "`orvane_similar` の入力。\n\nシードの指定は 2 経路の**排他**: ライブラリ内の音は `result_handle` + `index`、\n"
                  "スクラッチは `scratch_index` (1 始まり)。スクラッチは検索索引に載らないので\nordinal を持てず、結果ハンドルでは"
                  "原理的に指せない — だからここだけ別経路になる。")
          .opt("result_handle", &A::result_handle,
               "シードを含む結果ハンドル (`orvane_search` 等が返した result_handle)。\n`scratch_index` を使うときは省略する。")
          .opt("index", &A::index,
               "結果内でシードにする **0 始まりの位置** (「この結果の n 番目に似た音」)。\n`result_handle` と対で使う。")
          .opt("scratch_index", &A::scratch_index,
               "スクラッチの **# 列の番号** (1 始まり。スクラッチタブに表示されている値そのもの)。\n指定すると "
               "`result_handle` / `index` の代わりにスクラッチをシードにする。")
          .opt("limit", &A::limit, "上位何件まで返すか (省略時 200、上限 5000)。スコア閾値も併用する。")
          .opt("library_scope", &A::library_scope,
               "ライブラリ範囲: \"all\" (既定) / \"home\" (アプリのホームライブラリ設定) / \"others\" (それ以外)。");
  return table;
}

}  // namespace orvane::mcp_tools
