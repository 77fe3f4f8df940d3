/*
 * Connects the similarity commands to the dispatcher and places the states they share in the
 * registry. The states are registered once during set-up; each command that needs them looks them
 * up afresh when it runs and hands them on as plain pointers. A request goes from JSON to a
 * checked record, then to the function that does the work, whose JSON text is parsed back into the
 * reply. Failures travel the same way as error texts.
 */
#include "commands_similarity/register.h"

#include <optional>

#include "commands_similarity/similarity_commands.h"
#include "domain_scratch/similarity_seeds.h"
#include "domain_similarity/governor.h"
#include "domain_similarity/lamp_counts.h"
#include "domain_similarity/pending_analysis.h"
#include "infra_models/embedding_pool.h"
#include "scan/library_mutation.h"

namespace orvane::commands::similarity {
namespace {

// The argument as the readers take it; absent and null both as null.
Json argument(const CommandContext& ctx, std::string_view key) {
  // Two layers are unwrapped, and an empty one at either level ends as null, so the request's own
  // reader decides whether null is acceptable.
  auto value = ctx.args.optional<json::Json>(key);
  if (value && *value) return Json(**value);
  return Json();
}

std::string invalid_args(std::string_view key, std::string_view command,
                         const std::string& reason) {
  return domain::search::invalid_args(key, command, reason);
}

// Keeps the states alive for one call: the shared pointers own them while deps holds only plain
// pointers. An object of this type must outlive the work that uses its deps, and must not be
// copied or moved, because deps.scratch points into the object itself.
struct CallStates {
  std::shared_ptr<infra::database::Db> db;
  std::shared_ptr<search_index::SearchIndexState> index;
  std::shared_ptr<infra::scan::PendingDeletions> pending;
  std::shared_ptr<domain::similarity::SimilarityState> similarity;
  std::shared_ptr<domain::similarity::SemanticState> semantic;
  std::optional<domain::scratch::ScratchStoreSeeds> scratch;
  // model_roots is left unset here, which stands for the running program's own folders.
  SimilarityCommandDeps deps;

  explicit CallStates(const CommandContext& ctx) {
    const auto& reg = ctx.app.state();
    // A state that is not registered gives a null pointer, which is passed on in deps as it is.
    db = reg.try_get<infra::database::Db>();
    index = reg.try_get<search_index::SearchIndexState>();
    pending = reg.try_get<infra::scan::PendingDeletions>();
    similarity = reg.try_get<domain::similarity::SimilarityState>();
    semantic = reg.try_get<domain::similarity::SemanticState>();
    deps.db = db.get();
    deps.semantic = semantic.get();
    deps.index = index.get();
    deps.similarity = similarity.get();
    if (auto store = reg.try_get<domain::scratch::ScratchStore>()) {
      scratch.emplace(std::move(store));
      deps.scratch = &*scratch;
    }
    // The lambda holds its own share of the state and takes the snapshot when it is called, so a
    // deletion that begins after this object was built is still seen. Without the state the list
    // is empty and no library is left out.
    auto p = pending;
    deps.pending_deletions = [p] { return p ? p->snapshot() : std::vector<std::uint32_t>{}; };
  }
};

}  // namespace

void manage_similarity_states(shell::StateRegistry& registry) {
  // Each state is added only if absent, so a second call, or a state registered earlier, keeps the
  // existing one.
  if (!registry.try_get<domain::similarity::GovernorState>()) {
    const auto idle = infra::models::clap_pool_size();
    registry.manage(
        std::make_shared<domain::similarity::GovernorState>(static_cast<std::uint32_t>(idle)));
  }
  if (!registry.try_get<domain::similarity::SemanticState>()) {
    registry.manage(std::make_shared<domain::similarity::SemanticState>());
  }
  // Only the similarity index depends on the Db. The two states above are registered before this
  // check and stay even when there is none. With the Db in "data/db_v5", the index goes to
  // "data/similarity".
  auto db = registry.try_get<infra::database::Db>();
  if (!db || registry.try_get<domain::similarity::SimilarityState>()) return;
  // The Db lives in "db_v5" inside the data folder; segments beside it.
  registry.manage(std::make_shared<domain::similarity::SimilarityState>(
      db->data_dir().parent_path() / "similarity"));
}

void register_similarity_commands(commands::Dispatcher& dispatcher) {
  dispatcher.set_body(
      "list_pending_analysis", [](const CommandContext& ctx) -> Result<json::Json, std::string> {
        CallStates call(ctx);
        // Only the Db is required; the similarity state may be null and is passed on as such.
        if (!call.db) return unexpected(std::string("list_pending_analysis: state not managed"));
        auto pending = domain::similarity::list_pending_analysis(
            *call.db, call.similarity.get(), domain::similarity::process_absent_checker());
        if (!pending) return unexpected(std::move(pending).error());
        json::Json out = json::Json::array();
        for (const auto& p : *pending) {
          json::Json entry = json::Json::object();
          entry["libraryId"] = p.library_id;
          entry["total"] = p.total;
          entry["absent"] = p.absent;
          entry["needsRescan"] = p.needs_rescan;
          out.push_back(std::move(entry));
        }
        return out;
      });
  // The newest analysis records sent so far, for a page that listens only now.
  dispatcher.set_body("list_analysis_records", [](const CommandContext&) -> Result<json::Json, std::string> {
    // Reads a book kept for the whole process, not the registry, so this works without a Db or any
    // registered state.
    json::Json out = json::Json::array();
    for (const auto& record : domain::similarity::process_lamp_book().ledger().records()) {
      out.push_back(domain::similarity::progress_json(record));
    }
    return out;
  });
  // The first search loads the whole similarity index (seconds for a large
  // catalogue): it waits on a thread of its own, not on a shared worker.
  dispatcher.set_waiting_body(
      "search_similar", [](const CommandContext& ctx) -> Result<json::Json, std::string> {
        // Read before the states are looked up, so a malformed request gets its argument error
        // whatever is registered.
        auto request = parse_similar_search_request(argument(ctx, "req"));
        if (!request) return unexpected(invalid_args("req", "search_similar", request.error()));
        CallStates call(ctx);
        auto reply = run_search_similar(*request, call.deps);
        if (!reply) return unexpected(std::move(reply).error());
        // The search returns JSON as text while a command body must return a value, hence the
        // parsing; a text that does not parse becomes this command's error.
        return json::parse_strict(*reply);
      });
  // Translation and the text model load and run here, on a blocking thread
  // (never a shared worker); the model sessions keep their own thread caps.
  dispatcher.set_waiting_body(
      "search_semantic", [](const CommandContext& ctx) -> Result<json::Json, std::string> {
        auto request = parse_semantic_search_request(argument(ctx, "req"));
        if (!request) return unexpected(invalid_args("req", "search_semantic", request.error()));
        CallStates call(ctx);
        auto reply = run_search_semantic(*request, call.deps);
        if (!reply) return unexpected(std::move(reply).error());
        return json::parse_strict(*reply);
      });
  dispatcher.set_body(
      "similar_facets_for_keys", [](const CommandContext& ctx) -> Result<json::Json, std::string> {
        // The lists are read one after the other, so when both are malformed the error names
        // "keysForLibraryCounts".
        auto library_keys = parse_facet_key_list(argument(ctx, "keysForLibraryCounts"));
        if (!library_keys) {
          return unexpected(invalid_args("keysForLibraryCounts", "similar_facets_for_keys",
                                         library_keys.error()));
        }
        auto tag_keys = parse_facet_key_list(argument(ctx, "keysForTagCounts"));
        if (!tag_keys)
          return unexpected(
              invalid_args("keysForTagCounts", "similar_facets_for_keys", tag_keys.error()));
        CallStates call(ctx);
        auto reply = run_similar_facets_for_keys(*library_keys, *tag_keys, call.deps);
        if (!reply) return unexpected(std::move(reply).error());
        return json::parse_strict(*reply);
      });
}

}  // namespace orvane::commands::similarity
