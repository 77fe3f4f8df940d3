// The AI-integration switch, its state and forgetting the user's rules.
#include "base/logging.h"
#include "base/result.h"
#include "commands_mcp/register.h"
#include "database/db.h"
#include "database/write_gate.h"
#include "domain_change_events/op_index.h"
#include "domain_mutation/undo_history.h"
#include "domain_organize/confirm_tokens.h"
#include "mcp/ai_rules.h"
#include "mcp/ai_rules_change.h"
#include "mcp/control.h"
#include "platform/data_paths.h"
#include "client_registration.h"
#include "portable_binding.h"

namespace orvane::commands::mcp {
namespace {

namespace dbs = infra::database;
namespace ce = domain::change_events;
using orvane::mcp::McpControl;

using Reply = Result<json::Json, std::string>;

// Carries out the front end's commands for the AI-integration switch, its state and the user's
// rules text. Switching stores the flag first, because the later steps read it back from the
// database and not from the argument; then old confirm tokens are dropped, serving starts or
// stops, and the operation index is brought into line. put_config commits after its last pair, so
// an error midway returns before anything is committed. The rules commands work on the data root
// folder and touch neither the switch nor the index.
Result<void, std::string> put_config(dbs::Db& db, std::initializer_list<std::pair<std::string_view, bool>> values) {
  auto saved = dbs::db::with_core_mut(db, [&](dbs::Connection& c) -> Result<void, dbs::DbError> {
    ORVANE_TRY_ASSIGN(auto tx, c.begin());
    for (const auto& [key, on] : values) {
      ORVANE_TRY_ASSIGN(auto st, c.prepare_cached("INSERT OR REPLACE INTO app_config (key, value) VALUES (?1, ?2)"));
      ORVANE_TRY(st.bind(1, key));
      ORVANE_TRY(st.bind(2, std::string_view(on ? "1" : "0")));
      ORVANE_TRY(st.execute());
    }
    ORVANE_TRY(tx.commit());
    return {};
  });
  if (!saved) return unexpected(saved.error().display());
  return {};
}

// The operation index follows the master switch: off also turns its two
// settings off and forgets the shared undo step of assistants and the command line.
void reapply_to_op_index(const shell::AppHandle& app, dbs::Db& db) {
  auto state = app.state().try_get<ce::OpIndexState>();
  // Without a managed index state there is nothing to align: no setting is written, no undo step
  // is dropped and no event is sent.
  if (!state) return;
  bool on = ce::ai_integration_enabled_value(db);
  if (!on) {
    // The flag in memory follows only a successful write. When the write fails it keeps its value,
    // yet the index contents are still emptied below because that depends on the master switch.
    if (auto saved = put_config(db, {{"mcp_tree_disclosure_enabled", false}, {"mcp_op_index_enabled", false}}); saved)
      state->enabled = false;
    else
      logging::record(logging::Level::Warn, "orvane::commands::op_index",
                      "op-index: マスタ連動 OFF の KV 書込に失敗 (raw は維持)", {{"error", saved.error()}});
  }
  // Both switches must be on for a rebuild. With the master on and the index setting off, control
  // falls through to the reset, which empties the index but keeps the undo step.
  if (state->enabled.load() && on) {
    json::Json snapshot;
    {
      // The snapshot is taken while the index is locked, and the block ends before the event goes
      // out, so the lock is not held during the emit.
      auto inner = state->inner.lock();
      // A failed rebuild returns without an event, so the front end is not sent a snapshot of it.
      if (!inner || !ce::rebuild_op_index(db, **inner)) return;
      snapshot = ce::op_index_snapshot(&**inner, true, ce::read_collection_ops_settings(db));
    }
    ce::emit_op_index_changed(app, snapshot);
    return;
  }
  // Assigning a fresh value drops all earlier index contents at once; the lock lasts only for this
  // statement.
  if (auto inner = state->inner.lock()) **inner = ce::OpIndexInner{};
  if (!on) {
    if (auto undo = app.state().try_get<domain::mutation::UndoHistory>()) {
      auto gate = app.state().try_get<dbs::WriteGate>();
      // The write gate is held around the clear so that it waits its turn behind writers using the
      // same gate. Without a managed gate the history is cleared directly.
      if (gate) gate->fair_gate().lock();
      undo->clear();
      if (gate) gate->fair_gate().unlock();
    }
  }
  // The null index stands for "no contents"; the settings are read again here, so the event shows
  // what is stored after the writes above.
  ce::emit_op_index_changed(app, ce::op_index_snapshot(nullptr, state->enabled.load(), ce::read_collection_ops_settings(db)));
}

Reply set_ai_integration_enabled(const CommandContext& ctx) {
  auto enabled = ctx.args.required<bool>("enabled");
  ORVANE_TRY(enabled);
  auto db = ctx.args.state<dbs::Db>("db");
  ORVANE_TRY(db);
  auto control = ctx.args.state<McpControl>("control");
  ORVANE_TRY(control);
  if (auto stored = put_config(**db, {{"ai_integration_enabled", *enabled}}); !stored) return unexpected(stored.error());
  // A delete preview confirmed under the other setting must be shown again.
  if (auto tokens = ctx.app.state().try_get<domain::organize::ConfirmTokenStore>()) tokens->clear();
  if (*enabled) {
    if (portable_edition()) {
      // Switching on binds the integration to this machine and user; a failure
      // only costs the check at the next start.
      if (auto bound = bind_machine_id(**db); !bound)
        logging::record(logging::Level::Warn, "orvane::commands::ai_integration",
                        "ポータブル AI 連携: ON 時のマシン識別子の保存に失敗 (連携は継続)", {{"error", bound.error()}});
      // The repair runs before serving starts, and its outcome is only logged: whatever it is, the
      // start below is still attempted.
      RepairOutcome outcome = self_repair_bridge();
      logging::record(logging::Level::Debug, "orvane::commands::ai_integration", "ポータブル AI 連携: ON 時の自己修復",
                      {{"outcome", std::string(repair_outcome_name(outcome))}});
    }
    if (auto started = (*control)->start(); !started) return unexpected(started.error());
  } else {
    (*control)->stop();
  }
  // Comes after the start or stop and reads the stored switch, so the value saved at the top of
  // this command decides what happens to the index.
  reapply_to_op_index(ctx.app, **db);
  return json::Json(nullptr);
}

Reply get_ai_integration_state(const CommandContext& ctx) {
  auto db = ctx.args.state<dbs::Db>("db");
  ORVANE_TRY(db);
  // Stays false when no McpControl is managed, so the state can be asked for even where serving
  // was never set up.
  bool connected = false;
  if (auto control = ctx.app.state().try_get<McpControl>())
    connected = control->deps().monitor->with([](orvane::mcp::MonitorState& s) { return s.live_connections != 0; });
  json::Json reply = json::Json::object();
  reply["enabled"] = ce::ai_integration_enabled_value(**db);
  reply["connected"] = connected;
  return reply;
}

Reply clear_ai_rules(const CommandContext&) {
  auto folder = platform::data_root_in_effect();
  ORVANE_TRY(folder);
  std::error_code ec;
  // Removing a file that is not there sets no error, so clearing the rules twice succeeds; only a
  // real failure such as a denied delete is reported.
  std::filesystem::remove(*folder / std::string(orvane::mcp::kAiRulesFileName), ec);
  if (ec) return unexpected("ルールファイルの削除に失敗: " + ec.message());
  // Nothing is left to revert to once the user cleared the rules.
  if (auto kept = orvane::mcp::keep_assistant_rules_change(*folder); !kept)
    return unexpected(kept.error());
  return json::Json(nullptr);
}

// Keeps "no file" apart from "a file without text": the first becomes null, the second stays a
// string.
json::Json text_or_null(const std::optional<std::string>& text) {
  return text ? json::Json(*text) : json::Json(nullptr);
}

// null, or {"previous", "current"}: the rules before an assistant's edit and
// now, each null when there was (is) no file.
Reply get_ai_rules_change(const CommandContext&) {
  auto folder = platform::data_root_in_effect();
  ORVANE_TRY(folder);
  auto change = orvane::mcp::read_assistant_rules_change(*folder);
  ORVANE_TRY(change);
  // Two layers: the Result has been checked for a read error above, and the optional inside it is
  // empty when there is no pending change, which is a normal answer and not an error.
  if (!*change) return json::Json(nullptr);
  json::Json reply = json::Json::object();
  reply["previous"] = text_or_null((*change)->previous);
  reply["current"] = text_or_null((*change)->current);
  return reply;
}

// {"revert": true} puts the user's text back; false keeps the assistant's.
Reply resolve_ai_rules_change(const CommandContext& ctx) {
  auto revert = ctx.args.required<bool>("revert");
  ORVANE_TRY(revert);
  auto folder = platform::data_root_in_effect();
  ORVANE_TRY(folder);
  auto done = *revert ? orvane::mcp::revert_assistant_rules_change(*folder)
                      : orvane::mcp::keep_assistant_rules_change(*folder);
  // A failure returns here, so the log line below is written only for a revert that succeeded.
  ORVANE_TRY(done);
  if (*revert)
    logging::info("orvane::commands::ai_integration",
                  "AI が変更したユーザールールを元に戻しました");
  return json::Json(nullptr);
}

}  // namespace

// Defined in ai_setup_commands.cpp and declared here because the public header offers only
// register_mcp_commands, which calls it to add the client set-up commands.
void register_ai_setup_commands(Dispatcher& d);

void register_mcp_commands(Dispatcher& d) {
  d.set_body("set_ai_integration_enabled", &set_ai_integration_enabled);
  d.set_body("get_ai_integration_state", &get_ai_integration_state);
  d.set_body("clear_ai_rules", &clear_ai_rules);
  d.set_body("get_ai_rules_change", &get_ai_rules_change);
  d.set_body("resolve_ai_rules_change", &resolve_ai_rules_change);
  register_ai_setup_commands(d);
}

}  // namespace orvane::commands::mcp
