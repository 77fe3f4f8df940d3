/*
 * Carries out the DAW commands and sets up the state that drags into a DAW use. A body reads its
 * arguments first and rejects bad ones with plain text; the work then runs inside guarded(), where
 * failures, thrown ones included, reject with a code and a message. Sending and cancelling meet in
 * one shared job list. Status, install, uninstall and the start-up sweep all take their facts from
 * status_inputs(). The database has to be in the state registry before manage_daw_states() runs,
 * or the sweep is skipped, while the drop link looks it up anew on each use.
 */
#include <exception>

#include "base/logging.h"
#include "base/named_thread.h"

#include "commands_daw/register.h"
#include "commands_settings/desktop.h"
#include "commands_export/register.h"
#include "daw/catalogue.h"
#include "daw/drop_link.h"
#include "daw/install.h"
#include "daw/prefs.h"
#include "daw/send.h"
#include "daw/status.h"
#include "platform/data_paths.h"
#include "database/db.h"
#include "database/paths.h"
#include "domain_scratch/scratch_store.h"

namespace orvane::commands::daw {
namespace {

namespace dw = orvane::daw;
using json::Json;
using Reply = Result<Json, Json>;

// One list for the whole process, so that daw_send_cancel finds the job a blocked daw_send is
// running. It is created on first use and deliberately never destroyed, so a send still running at
// exit cannot touch a dead object.
dw::DawSendJobs& send_jobs() {
  static auto* jobs = new dw::DawSendJobs();
  return *jobs;
}

Json reject(const dw::DawCommandError& e) { return dw::to_json(e); }

// A DAW body that fails unexpectedly still rejects in the DAW shape.
template <typename F>
Reply guarded(F&& body) {
  // A reply the body returns passes through unchanged, refusals included; only exceptions are
  // turned into an Io rejection. The second catch is for thrown values that are not std::exception
  // and so have no text to pass on.
  try {
    return body();
  } catch (const std::exception& e) {
    return unexpected(reject({dw::DawErrorCode::Io, std::string(dw::kTaskFailedPrefix) + e.what()}));
  } catch (...) {
    return unexpected(reject({dw::DawErrorCode::Io, std::string(dw::kTaskFailedPrefix) + "unknown failure"}));
  }
}

Reply daw_send(const CommandContext& ctx) {
  auto raw = ctx.args.required<Json>("req");
  if (!raw) return unexpected(Json(raw.error()));
  auto req = dw::parse_send_request(*raw);
  if (!req) return unexpected(Json("invalid args `req` for command `daw_send`: " + req.error()));
  return guarded([&]() -> Reply {
    auto db = ctx.app.state().try_get<infra::database::Db>();
    // Declared outside the if because deps.sounds is only a raw pointer to it: the object has to
    // live until send_to_daw has returned.
    std::unique_ptr<dw::CatalogueSounds> sounds;
    dw::SendDeps deps;
    deps.jobs = &send_jobs();
    // Without a database the send still goes ahead to send_to_daw, with sounds and prefs left at
    // their defaults.
    if (db) {
      sounds = std::make_unique<dw::CatalogueSounds>(*db, ctx.app.state().try_get<domain::scratch::ScratchStore>(),
                                                     ctx.app.state().try_get<dw::SoundRecords>());
      deps.sounds = sounds.get();
      deps.prefs = dw::load_daw_prefs_or_default(*db);
    }
    // Captures by reference, which holds because the body waits in send_to_daw while ctx and these
    // locals are still alive.
    deps.progress = [&](const Json& record) {
      dw::emit_send_progress([&](const Json& r) { return ctx.app.emit_all("daw-send-progress", r); }, record);
    };
    auto sent = dw::send_to_daw(deps, *req);
    if (!sent) return unexpected(reject(sent.error()));
    return std::move(*sent);
  });
}

// Runs while the daw_send it is aimed at is still blocked, and answers with what the job list
// reports for that id.
Reply daw_send_cancel(const CommandContext& ctx) {
  auto id = ctx.args.required<std::string>("jobId");
  if (!id) return unexpected(Json(id.error()));
  return Json(send_jobs().cancel(*id));
}

Reply daw_load_prefs(const CommandContext& ctx) {
  return guarded([&]() -> Reply {
    auto db = ctx.app.state().try_get<infra::database::Db>();
    if (!db) return unexpected(reject({dw::DawErrorCode::Io, std::string(dw::kNoDbText)}));
    auto loaded = dw::load_daw_prefs(*db);
    if (!loaded) return unexpected(reject({dw::DawErrorCode::Io, "DAW 連携の設定を読めません: " + loaded.error()}));
    // Three outcomes are kept apart: a failed read was rejected above, preferences never stored
    // answer null, and stored ones are returned as they are.
    return *loaded ? std::move(**loaded) : Json(nullptr);
  });
}

Reply daw_save_prefs(const CommandContext& ctx) {
  auto prefs = ctx.args.required<Json>("prefs");
  if (!prefs) return unexpected(Json(prefs.error()));
  // Parsed only to reject a malformed value. What gets saved below is the caller's own JSON, not
  // the parsed result.
  if (auto read = dw::read_daw_prefs(*prefs); !read) {
    return unexpected(Json("invalid args `prefs` for command `daw_save_prefs`: " + read.error()));
  }
  return guarded([&]() -> Reply {
    auto db = ctx.app.state().try_get<infra::database::Db>();
    if (!db) return unexpected(reject({dw::DawErrorCode::Io, std::string(dw::kNoDbText)}));
    if (auto saved = dw::save_daw_prefs(*db, *prefs); !saved) return unexpected(reject(saved.error()));
    return Json(nullptr);
  });
}

dw::StatusInputs status_inputs(infra::database::Db& db) {
  dw::StatusInputs in;
  in.prefs = dw::load_daw_prefs_or_default(db);
  // A launcher that cannot be found is tolerated here, so that the status can still be collected;
  // daw_install_host asks again and rejects.
  if (auto launcher = dw::cli_exe_path()) in.launcher = *launcher;
  in.profile = platform::data_root_override();
  in.built_extension = std::filesystem::path(ORVANE_BUILT_REAPER_EXTENSION);
  return in;
}

Reply daw_install_host(const CommandContext& ctx) {
  auto host_id = ctx.args.required<std::string>("hostId");
  if (!host_id) return unexpected(Json(host_id.error()));
  auto config_dir = ctx.args.optional<std::string>("configDir");
  if (!config_dir) return unexpected(Json(config_dir.error()));
  return guarded([&]() -> Reply {
    auto db = ctx.app.state().try_get<infra::database::Db>();
    if (!db) return unexpected(reject({dw::DawErrorCode::Io, std::string(dw::kNoDbText)}));
    dw::InstallInputs in;
    in.status = status_inputs(*db);
    auto launcher = dw::cli_exe_path();
    if (!launcher) return unexpected(reject({dw::DawErrorCode::Io, launcher.error()}));
    in.status.launcher = *launcher;
    // No ScratchStore is passed, as the catalogue is used here only to list the forbidden folders.
    dw::CatalogueSounds catalogue(*db, nullptr);
    auto roots = catalogue.forbidden_dirs();
    // Without that list the install does not start: install_host would otherwise have to work
    // without knowing the library roots.
    if (!roots) return unexpected(reject(roots.error()));
    in.library_roots = *roots;
    in.config_dir = *config_dir;
    auto done = dw::install_host(*host_id, in);
    if (!done) return unexpected(reject(done.error()));
    // Comes after the install, which is already done by now. A failed save is therefore logged and
    // the reply still reports success.
    if (auto saved = dw::save_daw_prefs(*db, done->prefs); !saved) {
      logging::warn("orvane::daw", "DAW 連携: 使った設定フォルダを保存できません host={} error={}", *host_id,
                    saved.error().message);
    }
    Json reply = Json::object();
    reply["action"] = done->action;
    reply["configDir"] = done->config_dir;
    reply["hostRunning"] = done->host_running;
    return reply;
  });
}

Reply daw_uninstall_host(const CommandContext& ctx) {
  auto host_id = ctx.args.required<std::string>("hostId");
  if (!host_id) return unexpected(Json(host_id.error()));
  return guarded([&]() -> Reply {
    auto db = ctx.app.state().try_get<infra::database::Db>();
    if (!db) return unexpected(reject({dw::DawErrorCode::Io, std::string(dw::kNoDbText)}));
    // Null for an unknown id. A host that is known but not available gets the same refusal.
    const dw::DawHost* host = dw::find_daw_host(*host_id);
    if (!host || !host->available) {
      return unexpected(reject({dw::DawErrorCode::HostNotFound, "連携先の DAW を知らないか、使えません: " + *host_id}));
    }
    const dw::StatusInputs in = status_inputs(*db);
    dw::CatalogueSounds catalogue(*db, nullptr);
    auto roots = catalogue.forbidden_dirs();
    if (!roots) return unexpected(reject(roots.error()));
    auto done = dw::uninstall_host_files(*host, in.prefs, *roots, dw::default_config_dir(*host, in));
    if (!done) return unexpected(reject(done.error()));
    Json reply = Json::object();
    reply["removed"] = done->removed;
    reply["hostRunning"] = done->host_running;
    return reply;
  });
}

Reply daw_status(const CommandContext& ctx) {
  return guarded([&]() -> Reply {
    auto db = ctx.app.state().try_get<infra::database::Db>();
    if (!db) return unexpected(reject({dw::DawErrorCode::Io, std::string(dw::kNoDbText)}));
    return dw::collect_daw_status(status_inputs(*db));
  });
}

// The folder chooser, modal to the calling window; null when the user
// cancels or no chooser can be shown.
Reply daw_pick_folder(const CommandContext& ctx) {
  auto title = ctx.args.required<std::string>("title");
  if (!title) return unexpected(Json(title.error()));
  return guarded([&]() -> Reply {
    auto desktop = ctx.app.state().try_get<settings::Desktop>();
    // A registered Desktop takes precedence, which lets the chooser be replaced. Otherwise the
    // system one is built on the first call and kept for later ones.
    if (!desktop) {
      static const auto system = settings::make_system_desktop();
      desktop = system;
    }
    platform::PickRequest request;
    request.kind = platform::PickKind::Folder;
    request.title = *title;
    request.owner_label = ctx.window_label;
    auto chosen = desktop->pick(request);
    // A failed chooser and a cancelled one both answer null, so the caller cannot tell them apart.
    if (!chosen || chosen->empty()) return Json(nullptr);
    return Json(infra::database::path_to_display_string(chosen->front()));
  });
}

}  // namespace

void manage_daw_states(const shell::AppHandle& app) {
  dw::DropLinkDeps deps;
  // Both callbacks hold a copy of app, since they are called long after this function has
  // returned. They look the database up each time, so one registered later is still found.
  deps.prefs = [app]() -> std::optional<Json> {
    auto db = app.state().try_get<infra::database::Db>();
    if (!db) return std::nullopt;
    return dw::load_daw_prefs_or_default(*db);
  };
  deps.sounds = [app]() -> std::unique_ptr<dw::SoundSource> {
    auto db = app.state().try_get<infra::database::Db>();
    if (!db) return nullptr;
    return std::make_unique<dw::CatalogueSounds>(*db, app.state().try_get<domain::scratch::ScratchStore>(),
                                                 app.state().try_get<dw::SoundRecords>());
  };
  app.state().manage(std::make_shared<export_commands::DawDropLinkState>(
      export_commands::DawDropLinkState{dw::make_ext_drop_link(std::move(deps))}));
  // Old extension files moved aside by an earlier install are deleted once
  // the DAW has let them go.
  auto db = app.state().try_get<infra::database::Db>();
  if (!db) {
    logging::warn("orvane::daw", "DAW 連携: 起動時の古い拡張の片付けを行いません (DB が未初期化)");
    return;
  }
  const dw::StatusInputs in = status_inputs(*db);
  // Dereferenced without a check, so the host table must keep an entry with the id "reaper".
  const dw::DawHost& reaper = *dw::find_daw_host("reaper");
  std::optional<std::filesystem::path> folder;
  // The folder stored in the preferences wins over the default one, so the sweep looks where an
  // earlier install with a chosen folder put its files.
  if (auto configured = dw::configured_host_dir(in.prefs, reaper.id)) {
    folder = std::filesystem::path(*configured);
  } else {
    folder = dw::default_config_dir(reaper, in);
  }
  if (!folder) return;
  const auto plugin = *folder / std::string(reaper.ext_folder) / std::string(reaper.ext_file);
  // The path is captured by value because the detached thread can outlive this function. Running
  // it there keeps file deletion from delaying start-up.
  auto sweep = NamedThread::spawn("orvane-daw-sweep", [plugin] { dw::purge_evacuated_extension(plugin); });
  if (sweep) {
    sweep->detach();
  } else {
    logging::record(logging::Level::Warn, "orvane::daw",
                    "DAW 連携: 起動時の古い拡張の片付けを始められませんでした (設定を開いたときに片付けます)",
                    {{"error", sweep.error().message}});
  }
}

void register_daw_commands(Dispatcher& d) {
  // The two bodies that can wait for long, this one on the extension and daw_pick_folder on the
  // user, pass true; the others keep the default.
  d.set_value_body("daw_send", daw_send, true);
  d.set_value_body("daw_send_cancel", daw_send_cancel);
  d.set_value_body("daw_load_prefs", daw_load_prefs);
  d.set_value_body("daw_save_prefs", daw_save_prefs);
  d.set_value_body("daw_pick_folder", daw_pick_folder, true);
  d.set_value_body("daw_status", daw_status);
  d.set_value_body("daw_install_host", daw_install_host);
  d.set_value_body("daw_uninstall_host", daw_uninstall_host);
}

}  // namespace orvane::commands::daw
