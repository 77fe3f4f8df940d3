// The query verbs over the program's shared state.
#include "cli/query_commands.h"

#include "query_services.h"

#include <chrono>

#include "cli_queries/export_metadata.h"
#include "cli_queries/search_sounds.h"
#include "cli_queries/sound_stats.h"
#include "cli_verbs/export_files.h"
#include "cli_verbs/export_library.h"
#include "cli_verbs/selection_question.h"
#include "database/write_gate.h"
#include "domain_scratch/scratch_store.h"
#include "domain_similarity/similarity_state.h"
#include "domain_similarity/worker_signal.h"
#include "query_similarity.h"
#include "scan/library_mutation.h"
#include "search_index/state.h"
#include "startup/flags.h"

namespace orvane::cli {
namespace {

namespace q = queries;

// The scratch list with each item's metadata, in list order.
Result<std::vector<q::ScratchSound>, CmdError> scratch_sounds(domain::scratch::ScratchStore& store) {
  // One load brings both the items and a metadata map keyed by item id, so the loop below makes no
  // further metadata reads. A failed load keeps its own code and message.
  auto loaded = domain::scratch::load_scratch_items_with_metadata(&store);
  if (!loaded) return unexpected(CmdError::make(loaded.error().code, loaded.error().message));
  auto& [items, metadata] = *loaded;
  std::vector<q::ScratchSound> out;
  for (auto& item : items) {
    q::ScratchSound s;
    s.id = item.id;
    s.file_name = item.file_name;
    // An item for which no copy path can be formed is still listed, with its path left at the
    // default.
    if (auto path = domain::scratch::scratch_copy_path(store.root(), item.id, item.file_name)) s.path = path->string();
    s.size_bytes = static_cast<std::int64_t>(item.size_bytes);
    s.modified_at = item.modified_at;
    s.format_type = item.format_type;
    s.sample_rate = item.sample_rate;
    s.bit_depth = item.bit_depth;
    s.channels = item.channels;
    s.bit_rate = item.bit_rate;
    s.duration_ms = item.duration_ms;
    s.is_float = item.is_float;
    // Both ends must be present: an item with just one loop point counts as having no loop.
    s.has_loop = item.loop_start_sample && item.loop_end_sample;
    // The map belongs to this call's own result, so the entry is moved out instead of copied. An
    // item without an entry keeps default metadata.
    if (auto m = metadata.find(item.id); m != metadata.end()) s.metadata = std::move(m->second);
    out.push_back(std::move(s));
  }
  return out;
}

// One code covers an unset start-up flag, a missing database and a missing index, so a caller can
// retry without telling them apart.
CmdError not_ready() {
  return CmdError::make("notReady", "the search index is not ready yet")
      .with_hint("wait until the app has finished loading, then retry");
}

}  // namespace

// The closure shares ownership of the store and loads the list on each call, so it sees items
// added after it was made. Without a store the returned source is empty and must be tested before
// it is called.
q::ScratchSource scratch_source(const shell::AppHandle& app) {
  auto scratch = app.state().try_get<domain::scratch::ScratchStore>();
  if (!scratch) return {};
  return [scratch] { return scratch_sounds(*scratch); };
}

// Read anew for every command: the states appear while the program starts.
PrefetchedSelection ask_window_selection(const shell::AppHandle& app) {
  // The returned value holds either the keys or the error, so a failed ask can be wrapped and
  // handed to prefetched_selection just like a successful one.
  auto keys = cli_verbs::ask_screen_selection(app);
  if (!keys) return unexpected(std::move(keys.error()));
  std::vector<WindowSelectionKey> out;
  out.reserve(keys->size());
  for (const auto& k : *keys) out.push_back({k.library_id, k.file_id});
  return out;
}

// Nothing is looked up here: both closures query the registry when they are called. They hold app
// by value but reply as a bare pointer, so the environment must not be used after the reply is
// gone.
q::QueryEnvironment query_environment(const shell::AppHandle& app, CmdReply* reply, ChangeSelection change) {
  q::QueryEnvironment env;
  env.services = [app, reply, carried = std::move(change)]() -> Result<q::QueryServices, CmdError> {
    const auto& state = app.state();
    auto db = state.try_get<infra::database::Db>();
    auto index = state.try_get<search_index::SearchIndexState>();
    // Registration alone is not enough; the start-up flag has to be set as well before a query may
    // run.
    if (!startup::startup_index_ready() || !db || !index) return unexpected(not_ready());
    q::QueryServices s;
    // The registry keeps every state for the program's life.
    s.db = db.get();
    s.index = index.get();
    s.tokens = &q::result_token_store();
    if (auto pending = state.try_get<infra::scan::PendingDeletions>())
      s.pending_deletions = [pending] { return pending->snapshot(); };
    s.scratch = scratch_source(app);
    if (auto home = state.try_get<domain::search::McpHomeScopeState>())
      s.home = [home]() -> std::optional<domain::search::HomeScope> { return home->snapshot(); };
    if (auto similarity = state.try_get<domain::similarity::SimilarityState>())
      s.similarity = program_similarity_source(db, similarity, state.try_get<domain::scratch::ScratchStore>());
    // A program without a window has no selection to ask for: selection: is
    // refused at once as unusable here, not as "not ready yet".
    if (!app.host().headless()) {
      // The outer optional marks a changing command. When it is set, the carried pointer is used
      // even if it is null and the window is not asked, so a change acts on the selection its
      // request brought. Otherwise the window is asked when s.selection is called.
      if (carried)
        s.selection = [fetched = *carried] { return q::prefetched_selection(fetched); };
      else
        s.selection = [app] { return q::prefetched_selection(std::make_shared<const PrefetchedSelection>(ask_window_selection(app))); };
    }
    if (auto fields = state.try_get<domain::search::McpSearchFieldsState>()) {
      // One get() supplies all seven switches, so they come from the same reading. The list below
      // is positional and must follow the member order of search_fields.
      auto f = fields->get();
      s.search_fields = {f.file_name, f.folder_path, f.title, f.artist, f.description, f.genre, f.ucs};
    }
    // Both clocks are read once per services() call, so later comparisons within a long command
    // use one fixed moment.
    s.now_seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    s.now = q::TokenClock::now();
    if (reply) s.stopped = [reply] { return reply->sink().reader_gone(); };
    return s;
  };
  // This works without services(): while no index is registered it answers 0 instead of an error.
  env.index_generation = [app]() -> std::uint64_t {
    auto index = app.state().try_get<search_index::SearchIndexState>();
    return index ? index->generation() : 0;
  };
  return env;
}

void register_query_commands(RequestHandler& handler, const shell::AppHandle& app) {
  using Verb = Result<void, CmdError> (*)(const q::QueryEnvironment&, const CmdRequest&, q::QueryReply&);
  // The helper may capture by reference because it is used only inside this function. The handler
  // it registers is kept for later requests, so that one copies app and run.
  auto add = [&](std::string_view verb, std::string_view target, Verb run) {
    handler.add_read_only(verb, target, [app, run](const CmdRequest& request, CmdReply& reply) {
      auto env = query_environment(app, &reply);
      // This shared pointer stays in scope until run returns, which keeps the bare pointer in env
      // valid. It is null when no gate is registered.
      auto gate = app.state().try_get<infra::database::WriteGate>();
      env.gate = gate.get();
      ConnectionReply out(reply);
      return run(env, request, out);
    });
  };
  add("search", "sounds", q::search_sounds_command);
  add("get", "stats", q::get_stats_command);
  add("export", "metadata", q::export_metadata_command);
  add("export", "files", cli_verbs::export_files_command);
  // export library needs the catalogue and the scan coordinator, not the search index.
  handler.add_read_only("export", "library", [app](const CmdRequest& request, CmdReply& reply) {
    const auto& state = app.state();
    cli_verbs::LibraryExportEnvironment env;
    env.db = state.try_get<infra::database::Db>();
    env.coordinator = state.try_get<infra::scan::ScanCoordinator>();
    // Without a registered worker signal the callback stays unset; with one, calling it wakes the
    // analysis worker.
    if (auto signal = state.try_get<domain::similarity::SimilarityWorkerSignal>()) env.signal_analysis = [signal] { signal->wake(); };
    ConnectionReply out(reply);
    return cli_verbs::export_library_command(env, request, out);
  });
}

}  // namespace orvane::cli
