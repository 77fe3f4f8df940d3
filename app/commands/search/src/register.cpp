// The dispatcher bodies of the search commands.
#include "commands_search/register.h"

#include "commands_search/search_commands.h"
#include "database/db.h"
#include "dispatcher/command_table.h"
#include "domain_search/catalogue_db.h"
#include "domain_search/live_index.h"
#include "domain_search/union_cache.h"
#include "scan/library_mutation.h"
#include "scan/scan_coordinator.h"
#include "search_index/state.h"

namespace orvane::commands::search {

using namespace domain::search;

// Each state starts out default-constructed and is shared by all later calls, which look it up by
// type in assemble(). LastSearchStore has to be here for any search to run: without it assemble()
// builds no SearchService.
void manage_search_states(shell::StateRegistry& registry) {
  registry.manage(std::make_shared<McpSearchFieldsState>());
  registry.manage(std::make_shared<McpHomeScopeState>());
  registry.manage(std::make_shared<SearchSnapshotState>());
  registry.manage(std::make_shared<LastAppCopiedFiles>());
  registry.manage(std::make_shared<UnionCache>());
  registry.manage(std::make_shared<LastSearchStore>());
}

namespace {

// The call's arguments as the bodies read them: every key of the command's
// table entry that the call holds, null included.
Json arguments_of(const CommandContext& ctx, std::string_view name) {
  // Only keys named in the command's table entry are copied, so an extra key in the call never
  // reaches the body. A name without an entry gives an empty object.
  Json out = Json::object();
  const auto* spec = find_command(name);
  if (spec == nullptr) return out;
  for (std::string_view key : spec->keys) {
    auto value = ctx.args.optional<json::Json>(key);
    // Both the read and the optional inside it must hold something; otherwise the key is left out
    // and the body sees it as missing.
    if (value && *value) out[std::string(key)] = Json(**value);
  }
  return out;
}

// What one call works with; lives for the call.
struct CallStates {
  std::shared_ptr<infra::database::Db> db;
  std::shared_ptr<search_index::SearchIndexState> index_state;
  std::shared_ptr<infra::scan::PendingDeletions> pending;
  std::shared_ptr<infra::scan::ScanCoordinator> coordinator;
  std::shared_ptr<LastSearchStore> last;
  std::shared_ptr<McpSearchFieldsState> fields;
  std::shared_ptr<McpHomeScopeState> home;
  std::shared_ptr<SearchSnapshotState> snapshot;
  std::shared_ptr<LastAppCopiedFiles> copied;
  std::shared_ptr<ClipboardFileReader> clipboard;
  std::shared_ptr<ScratchMetadataReader> scratch;
  std::optional<LiveIndex> index;
  std::optional<DbCatalogue> catalogue;
  std::optional<SearchService> service;
  // Kept in the struct because states.clipboard may point at it.
  HeadlessClipboardReader headless;
  SearchCommandStates states;
};

// Fills `c` in place. Afterwards c.states points into `c` itself (index, service, headless
// reader), so `c` must not be copied or moved once this has run.
void assemble(CallStates& c, const CommandContext& ctx) {
  const auto& reg = ctx.app.state();
  c.db = reg.try_get<infra::database::Db>();
  c.index_state = reg.try_get<search_index::SearchIndexState>();
  c.pending = reg.try_get<infra::scan::PendingDeletions>();
  c.coordinator = reg.try_get<infra::scan::ScanCoordinator>();
  c.last = reg.try_get<LastSearchStore>();
  c.fields = reg.try_get<McpSearchFieldsState>();
  c.home = reg.try_get<McpHomeScopeState>();
  c.snapshot = reg.try_get<SearchSnapshotState>();
  c.copied = reg.try_get<LastAppCopiedFiles>();
  c.clipboard = reg.try_get<ClipboardFileReader>();
  c.scratch = reg.try_get<ScratchMetadataReader>();

  SearchCommandStates& s = c.states;
  // A state that is not registered leaves a null pointer here; the bodies test for it and answer
  // with an error.
  s.db = c.db.get();
  s.mcp_search_fields = c.fields.get();
  s.mcp_home_scope = c.home.get();
  s.search_snapshot = c.snapshot.get();
  s.last_app_copied = c.copied.get();
  s.clipboard = c.clipboard ? c.clipboard.get() : &c.headless;
  s.scratch = c.scratch.get();
  s.now_ms = [] {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::system_clock::now().time_since_epoch())
                  .count();
    // A clock set before 1970 would give a negative time; it becomes 0.
    return std::max<std::int64_t>(ms, 0);
  };
  std::shared_ptr<infra::scan::PendingDeletions> pending = c.pending;
  // Holds its own shared pointer, so it doesn't depend on `c`. With no PendingDeletions
  // registered, the list is empty.
  auto snapshot = [pending] { return pending ? pending->snapshot() : std::vector<std::uint32_t>{}; };
  s.pending_deletions = snapshot;
  // Without a coordinator the function stays unset, which get_index_status has to allow for.
  if (c.coordinator) {
    auto coordinator = c.coordinator;
    s.coordinator_busy = [coordinator] { return coordinator->coordinator_busy(); };
  }
  if (c.index_state) {
    c.index.emplace(*c.index_state);
    s.index = &*c.index;
  }
  // A search needs all four. If one is missing, s.search stays null and the search commands answer
  // "state not managed" instead of running on part of the data.
  if (c.db && c.index && c.pending && c.last) {
    c.catalogue.emplace(*c.db);
    c.service.emplace(*c.index, *c.catalogue, snapshot, *c.last);
    s.search = &*c.service;
  }
  // Copied, not referenced: the sink made below may be called after `ctx` is gone.
  auto app = ctx.app;
  std::string window = ctx.window_label;
  s.open_progress = [app, window](const Json& channel) -> Result<ProgressSink, std::string> {
    // Only null is refused here; any other value is taken as the channel id and sent back with
    // each record. Channel 7 gives {"channel":7,"payload":{...}}.
    if (channel.is_null()) return unexpected(invalid_type(channel, "a channel"));
    json::Json id = json::Json(channel);
    return ProgressSink([app, window, id](const OrderedJson& record) {
      json::Json payload = json::Json::object();
      payload["channel"] = id;
      payload["payload"] = record;
      (void)app.emit_to(window, "orvane://progress", payload);  // undeliverable: dropped
    });
  };
}

}  // namespace

void register_search_commands(commands::Dispatcher& dispatcher) {
  for (const CommandSpec& spec : search_command_specs()) {
    auto run = spec.run;
    // The name refers to the static command table, so the body can keep the view for as long as it
    // is registered.
    std::string_view name = spec.name;
    // The replies are written as text already (thousands of rows): passed on
    // as they are, not parsed into a document to be written out again.
    dispatcher.set_text_body(name, [run, name](const CommandContext& ctx) -> Result<std::string, std::string> {
      // Built anew for each call, so a state registered later is still found, and concurrent calls
      // share only what the registry holds.
      CallStates call;
      assemble(call, ctx);
      Json args = arguments_of(ctx, name);
      auto reply = run(args, call.states);
      if (!reply) return unexpected(std::move(reply).error());
      return std::move(reply->json);
    });
  }
}

}  // namespace orvane::commands::search
