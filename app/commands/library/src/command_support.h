#pragma once
// What the library command bodies share: the reply type, argument and state
// look-ups that return their error unchanged, and the change broadcast.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "database/db.h"
#include "database/write_gate.h"
#include "dispatcher/dispatcher.h"
#include "domain_library/root_jobs.h"

namespace orvane::commands::library {

using Reply = Result<json::Json, std::string>;

struct Body {
  std::string_view name;
  Reply (*run)(const CommandContext&);
};

// "data-changed" with {"domains": [...]} to every window; a failure is logged.
void broadcast_data_changed(const shell::AppHandle& app, const std::vector<std::string>& domains);

// The background analysis looks again now: sounds whose root came back, or
// came in, need not wait for its next round.
void wake_analysis(const shell::AppHandle& app);

// A handle that does not keep the registry and the window host alive: for
// what is itself kept in the registry (a state, a worker's stop step), so no
// ownership cycle keeps the registry from being freed at exit. Valid while
// `app` is.
shell::AppHandle non_owning(const shell::AppHandle& app);

// Null for a success, else the error.
Reply null_reply(Result<void, std::string> result);

// An argument holding an array of library ids (unsigned 32-bit).
Result<std::vector<std::uint32_t>, std::string> library_ids_arg(const CommandContext& ctx, std::string_view key);

// Runs a change of the library tree under the write gate's shared side;
// `change(Db&)` gives the reply. The windows get "data-changed" with
// "libraries" when it succeeded.
template <typename Change>
Reply changing_libraries(const CommandContext& ctx, Change&& change) {
  ORVANE_TRY_ASSIGN(auto db, ctx.args.state<infra::database::Db>("db"));
  ORVANE_TRY_ASSIGN(auto gate, ctx.args.state<infra::database::WriteGate>("gate"));
  auto hold = gate->shared();
  Reply reply = change(*db);
  if (reply) broadcast_data_changed(ctx.app, {"libraries"});
  return reply;
}

// Progress of a root job to the main window ("portable-match-progress"); a
// failed emission is ignored.
std::function<void(const domain::library::MatchProgress&)> main_window_progress(const shell::AppHandle& app);

// The bodies of each command group.
std::span<const Body> library_set_bodies();
std::span<const Body> library_settings_bodies();
std::span<const Body> root_check_bodies();
std::span<const Body> organizing_folder_bodies();
std::span<const Body> rebind_bodies();
std::span<const Body> root_job_bodies();
std::span<const Body> matching_bodies();
std::span<const Body> waveform_bodies();

}  // namespace orvane::commands::library
