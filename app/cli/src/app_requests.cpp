// The program's command-line service on the shared socket listener.
#include "cli/app_requests.h"

#include <unistd.h>

#include <cerrno>

#include "base/system_error_text.h"
#include "cli/ready_errors.h"
#include "cli_verbs/collection_listing.h"
#include "cli_verbs/screen_verbs.h"
#include "cli_verbs/library_set_listing.h"
#include "cli_verbs/listing_errors.h"
#include "cli_verbs/show_file.h"
#include "cli_verbs/tag_listing.h"
#include "cli_verbs/ucs_listing.h"
#include "cli_verbs/window_state.h"

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>

#include "cli/change_runner.h"
#include "cli/hold_words.h"
#include "cli/libraries_command.h"
#include "cli/probe_command.h"
#include "cli_verbs/reader_words.h"
#include "cli/query_commands.h"
#include "cli/verb_errors.h"
#include "query_services.h"
#include "query_similarity.h"
#include "cli/removal_confirm.h"
#include "cli/server.h"
#include "cli/sound_update_commands.h"
#include "cli/status_command.h"
#include "cli/tree_commands.h"
#include "cli/undo_command.h"
#include "daw/errors.h"
#include "database/collection_touches.h"
#include "database/held_database.h"
#include "database/libraries.h"
#include "database/ucs_catalog.h"
#include "database/write_gate.h"
#include "domain_change_events/data_changed.h"
#include "domain_change_events/mutation_state.h"
#include "domain_mutation/undo_history.h"
#include "domain_scratch/scratch_copy.h"
#include "domain_search/union_cache.h"
#include "platform/data_paths.h"
#include "scan/library_mutation.h"
#include "scratch_cli/register.h"
#include "search_index/state.h"
#include "startup/flags.h"
#include "watch/held_libraries.h"

namespace orvane::cli {
namespace {

class ProgramCliRequests final : public startup::CliRequestHandler {
 public:
  ProgramCliRequests(std::string version, LaunchRequestHandler launch, ApiHandler api)
      : version_(std::move(version)), launch_(std::move(launch)), api_(std::move(api)) {}

  // Every connection is taken whole; this line form is never reached.
  std::vector<std::string> handle(const shell::AppHandle&, const std::string&) override {
    return {error_reply_frame(CmdError::make("internal", "the command-line service takes whole connections"))};
  }

  bool take_connection(const shell::AppHandle& app, platform::SocketConnection& connection) override {
    std::call_once(once_, [&] {
      auto handler = std::make_shared<RequestHandler>();
      register_program_commands(*handler, app, version_);
      ServeContext context;
      context.commands = handler;
      context.api = api_;
      context.launch = launch_;
      // Kept until the process ends: connection threads may still be
      // serving while the program exits, and exit must not wait for them.
      server_ = new ConnectionServer(std::move(context));
    });
    server_->serve(std::move(connection));
    return true;
  }

 private:
  std::string version_;
  LaunchRequestHandler launch_;
  ApiHandler api_;
  std::once_flag once_;
  ConnectionServer* server_ = nullptr;
};

}  // namespace

namespace {

// The held-removal confirmation's view of the program: the libraries, the
// watcher's holds and the watcher's channel.
RemovalConfirmSteps removal_confirm_steps(const shell::AppHandle& app) {
  RemovalConfirmSteps steps;
  auto db = app.state().try_get<infra::database::Db>();
  auto held = app.state().try_get<infra::watch::HeldLibraries>();
  if (!db || !held) return steps;
  steps.libraries = [db]() -> Result<std::vector<LibraryName>, CmdError> {
    auto list = infra::database::load_library_list(*db);
    if (!list)
      return unexpected(
          CmdError::make("internal", "could not read the libraries: " + list.error().display()));
    std::vector<LibraryName> out;
    for (const auto& e : list->entries) out.push_back({e.id, e.uuid, e.display_name});
    return out;
  };
  steps.held = [held] { return hold_reasons(*held); };
  steps.confirm = [app](std::uint32_t id, bool dry_run) -> std::optional<infra::watch::RemovalConfirmation> {
    auto channel = app.state().try_get<infra::watch::WatcherChannel>();
    if (!channel) return std::nullopt;
    auto promise = std::make_shared<std::promise<infra::watch::RemovalConfirmation>>();
    auto answer = promise->get_future();
    if (!channel->send(infra::watch::ConfirmRemovals{id, dry_run, std::move(promise)})) return std::nullopt;
    // The comparison may take a while on a large library; a watcher that has
    // stopped never answers, so the wait ends with the program.
    while (answer.wait_for(std::chrono::milliseconds(500)) != std::future_status::ready)
      if (startup::app_exiting()) return std::nullopt;
    try {
      return answer.get();
    } catch (const std::future_error&) {
      return std::nullopt;  // dropped with the watcher's channel at exit
    }
  };
  return steps;
}

}  // namespace

namespace {

// The records as list items and an end frame that carries their total.
Result<void, CmdError> write_items_with_total(Result<std::vector<SortedJson>, CmdError> records, CmdReply& reply) {
  if (!records) return unexpected(std::move(records.error()));
  reply.start_list();
  for (const auto& record : *records)
    if (auto pushed = reply.push_list_item(record); !pushed) return pushed;
  reply.send_end_meta({{"total", records->size()}});
  return {};
}

// A nested listing one of whose top-level entries is more than a frame
// carries: the flat listing has the same entries in the same order, each its
// own item that names its path and parent.
constexpr std::string_view kFlatListingHint =
    "leave out --tree: every entry then comes as its own item, in the same order, with its path and parent";

CmdError index_not_ready_error() {
  return CmdError::make("notReady", "the search index is not ready yet")
      .with_hint("wait until the app has finished loading, then retry");
}

}  // namespace

// The program's state as the changing-command runner sees it; what is not
// there yet (no undo history before the journal is open) is left out.
ChangeEnvironment change_environment(const shell::AppHandle& app) {
  ChangeEnvironment env;
  env.gate = app.state().try_get<infra::database::WriteGate>().get();
  env.history = app.state().try_get<domain::mutation::UndoHistory>().get();
  env.index_generation = [app]() -> std::uint64_t {
    auto index = app.state().try_get<search_index::SearchIndexState>();
    return index ? index->generation() : 0;
  };
  env.shutting_down = [] { return startup::app_exiting(); };
  env.queries_ready = [app] {
    return startup::startup_index_ready() && app.state().try_get<infra::database::Db>() &&
           app.state().try_get<search_index::SearchIndexState>();
  };
  if (!app.host().headless()) env.ask_selection = [app] { return ask_window_selection(app); };
  if (auto root = platform::data_root_in_effect()) env.logs_folder = *root / "logs";
  // The window shows that the command line is changing the data. The count
  // lives with the runner, so it is released even when the change throws.
  auto running = std::make_shared<std::optional<domain::change_events::MutationStateGuard>>();
  env.mutation_state = [app, running](bool entering) {
    if (entering)
      running->emplace(domain::change_events::enter_mutation_state(app, domain::change_events::MutationSource::Cli));
    else
      running->reset();
  };
  return env;
}

namespace {

// A failure that met a damaged database file of the data folder names that
// file, whichever command met it: the one answer every face gives a damage.
CmdError damage_named(CmdError error) {
  if (error.code != "internal") return error;
  std::optional<std::string> file = infra::database::damaged_catalogue_in(error.message);
  if (!file) file = infra::database::damaged_file_in(error.message);
  if (!file) return error;
  const std::string what = file->starts_with("libs/") ? "the library's catalogue (" + *file + " in Orvane's data folder)"
                                                      : *file + " in Orvane's data folder";
  return CmdError::make("damaged", what + " is damaged (SQLite cannot read part of it), so the command could not be carried out")
      .with_hint("quit Orvane and put the file back from a backup of the data folder");
}

}  // namespace

void register_program_commands(RequestHandler& handler, const shell::AppHandle& app, std::string version) {
  handler.set_error_words(damage_named);
  handler.add_read_only("get", "status", [app, version](const CmdRequest&, CmdReply& reply) {
    return get_status_command(app, version, reply);
  });
  handler.add_read_only("probe", "files", probe_files_command);
  handler.add_read_only("get", "libraries", [app](const CmdRequest& request, CmdReply& reply) {
    return get_libraries_command(app, request.flags.count("tree") > 0, reply);
  });
  handler.add_read_only("get", "tags", [app](const CmdRequest& request, CmdReply& reply) -> Result<void, CmdError> {
    auto index = app.state().try_get<search_index::SearchIndexState>();
    auto pending = app.state().try_get<infra::scan::PendingDeletions>();
    if (!index || !pending) return unexpected(cli_verbs::app_not_started_reply());
    // The tags live in the search index, empty until the catalogue is read.
    if (!startup::startup_index_ready()) return unexpected(index_not_ready_error());
    // Waits while the catalogue is being cleared.
    auto gate = app.state().try_get<infra::database::WriteGate>();
    std::optional<SharedGateGuard> shared;
    if (gate) shared.emplace(gate->fair_gate());
    const bool nested = request.flags.count("tree") > 0;
    auto records = cli_verbs::tag_listing(*index, pending->snapshot(), nested);
    shared.reset();
    if (nested) reply.set_item_too_large_hint(std::string(kFlatListingHint));
    return write_items_with_total(std::move(records), reply);
  });
  handler.add_read_only("get", "library-sets", [app](const CmdRequest&, CmdReply& reply) -> Result<void, CmdError> {
    auto db = cli_verbs::require_db(app);
    if (!db) return unexpected(std::move(db.error()));
    auto gate = app.state().try_get<infra::database::WriteGate>();
    std::optional<SharedGateGuard> shared;
    if (gate) shared.emplace(gate->fair_gate());
    auto records = cli_verbs::library_set_listing(**db);
    shared.reset();
    return write_items_with_total(std::move(records), reply);
  });
  handler.add_read_only("get", "ucs", [app](const CmdRequest&, CmdReply& reply) -> Result<void, CmdError> {
    auto db = cli_verbs::require_db(app);
    if (!db) return unexpected(std::move(db.error()));
    auto gate = app.state().try_get<infra::database::WriteGate>();
    std::optional<SharedGateGuard> shared;
    if (gate) shared.emplace(gate->fair_gate());
    auto records = cli_verbs::ucs_listing(**db, infra::database::embedded_ucs_catalog());
    shared.reset();
    return write_items_with_total(std::move(records), reply);
  });
  handler.add_read_only("get", "collections", [app](const CmdRequest& request, CmdReply& reply) -> Result<void, CmdError> {
    if (auto refused = cli_verbs::collection_options_error(request.flags)) return unexpected(std::move(*refused));
    auto db = app.state().try_get<infra::database::Db>();
    auto index = app.state().try_get<search_index::SearchIndexState>();
    auto pending = app.state().try_get<infra::scan::PendingDeletions>();
    if (!startup::startup_index_ready() || !db || !index || !pending) return unexpected(index_not_ready_error());
    if (auto smart = request.flags.find("smart"); smart != request.flags.end() && !smart->second.empty()) {
      auto rules = cli_verbs::smart_rules_reply(*db, *index, smart->second.front());
      if (!rules) return unexpected(std::move(rules.error()));
      return reply.send_single_reply(*rules);
    }
    // The window's folder unions are filled on the way when it keeps them.
    auto cache = app.state().try_get<domain::search::UnionCache>();
    auto epoch = app.state().try_get<domain::change_events::DataEpoch>();
    if (!cache || !epoch) cache = std::make_shared<domain::search::UnionCache>();
    const bool nested = request.flags.count("tree") > 0;
    auto records =
        cli_verbs::collection_listing(*db, *index, pending->snapshot(), *cache, epoch ? epoch->value() : 0, nested);
    if (nested) reply.set_item_too_large_hint(std::string(kFlatListingHint));
    return write_items_with_total(std::move(records), reply);
  });
  register_query_commands(handler, app);
  // The window acts as its keys do and reports what it did.
  for (auto [verb, target] : {std::pair{"play", "toggle"}, std::pair{"play", "stop"}, std::pair{"show", "next"},
                              std::pair{"show", "previous"}, std::pair{"show", "app"}}) {
    handler.add_read_only(verb, target, [app, kind = cli_verbs::player_question(verb, target)](const CmdRequest&,
                                                                                              CmdReply& reply) {
      auto result = cli_verbs::player_answer(app, kind, [](const cli_verbs::FailedPlay& failed) {
        return CmdError::make("unreadable", "could not play " + failed.path + ": " + play_failure_reason(failed.kind, failed.message));
      });
      if (!result) return Result<void, CmdError>(unexpected(std::move(result.error())));
      return reply.send_single_reply(*result);
    });
  }
  // A file handed to the window as a launch request; answered before the window acts.
  using ShowVerb = Result<SortedJson, CmdError> (*)(const CmdRequest&, const cli_verbs::ShowFileSources&);
  for (const auto& verb : {std::pair<const char*, ShowVerb>{"sound", cli_verbs::show_sound_command},
                            std::pair<const char*, ShowVerb>{"similar", cli_verbs::show_similar_command}}) {
    const ShowVerb run = verb.second;
    handler.add_read_only("show", verb.first, [app, run](const CmdRequest& request, CmdReply& reply) {
      cli_verbs::ShowFileSources sources;
      sources.db = app.state().try_get<infra::database::Db>().get();
      sources.not_ready = app_not_ready_error;
      sources.file_access = file_access_error;
      // The file is analysed as soon as it is in, so it must decode here.
      sources.audio_unfit = probe_unfit_reason;
      sources.scan_refusal = scan_refusal_reason;
      auto db = app.state().try_get<infra::database::Db>();
      auto similarity = app.state().try_get<domain::similarity::SimilarityState>();
      if (db && similarity)
        sources.seed_problem = [source = program_similarity_source(db, similarity, app.state().try_get<domain::scratch::ScratchStore>())](const queries::SoundKey& key, bool ask_model) {
          return queries::seed_refusal(*source, key, ask_model);
        };
      if (auto scratch = app.state().try_get<domain::scratch::ScratchStore>()) {
        sources.scratch_room = [scratch](std::uintmax_t bytes) { return domain::scratch::scratch_disk_has_room(*scratch, bytes); };
        // Where the copy goes, and where its record is kept.
        sources.scratch_unwritable = [scratch]() -> std::optional<std::string> {
          for (const auto& folder : {scratch->root() / "files", scratch->root()})
            if (::access(folder.c_str(), W_OK) != 0) return folder.string() + ": " + system_error_text(errno);
          return std::nullopt;
        };
      }
      sources.window = !app.host().headless();
      sources.submit = [](scratch_cli::ScratchCliRequest r) { scratch_cli::launch_delivery()->submit(std::move(r)); };
      auto result = run(request, sources);
      if (!result) return Result<void, CmdError>(unexpected(std::move(result.error())));
      return reply.send_single_reply(*result);
    });
  }
  // What the window shows, completed with the catalogue rows and the engine.
  using WindowVerb = Result<void, CmdError> (*)(const shell::AppHandle&, const cli_verbs::WindowStateSources&,
                                                queries::QueryReply&);
  for (const auto& verb : {std::pair<const char*, WindowVerb>{"selection", cli_verbs::get_selection_command},
                            std::pair<const char*, WindowVerb>{"playing", cli_verbs::get_playing_command}}) {
    const WindowVerb run = verb.second;
    handler.add_read_only("get", verb.first, [app, run](const CmdRequest&, CmdReply& reply) {
      cli_verbs::WindowStateSources sources;
      sources.db = app.state().try_get<infra::database::Db>().get();
      sources.scratch = scratch_source(app);
      sources.engine = app.state().try_get<infra::audio::AudioEngine>();
      sources.not_ready = app_not_ready_error;
      ConnectionReply out(reply);
      return run(app, sources, out);
    });
  }
  // Read anew for every change: the states appear while the program starts.
  handler.set_change_path([app](const CommandSpec&, const CmdRequest& request, CmdReply& reply) {
    infra::database::CollectionTouchScope touches;  // the nodes the change writes are named when it is told
    ChangeRunner runner(change_environment(app));
    for (auto direction : {domain::mutation::UndoDirection::Undo, domain::mutation::UndoDirection::Redo})
      runner.add(undo_redo_descriptor(direction, [app] { return program_undo_states(app); }));
    runner.add(update_library_descriptor(app, update_library_descriptor([app] { return removal_confirm_steps(app); })));
    for (auto& descriptor : tree_verb_descriptors(app)) runner.add(std::move(descriptor));
    for (auto& descriptor : sound_update_descriptors(app)) runner.add(std::move(descriptor));
    return runner.run(request, reply);
  });
}

std::shared_ptr<startup::CliRequestHandler> make_cli_requests(std::string version,
                                                              std::function<void(std::string_view)> launch,
                                                              ApiHandler api) {
  return std::make_shared<ProgramCliRequests>(std::move(version), std::move(launch), std::move(api));
}

ApiHandler retired_daw_api() {
  return [](const std::string& method, const SortedJson&) -> Result<SortedJson, ApiFailure> {
    auto refused = daw::reject_deprecated_daw_api(method);
    return unexpected(ApiFailure{std::move(refused.code), std::move(refused.message)});
  };
}

}  // namespace orvane::cli
