// Machine binding, self-repair and the start-up check of the AI integration.
#include "portable_binding.h"

#include <unistd.h>

#include <fstream>
#include <mutex>

#include "base/logging.h"
#include "base/result.h"
#include "bridge_copy.h"
#include "client_registration.h"
#include "database/db.h"
#include "domain_change_events/op_index.h"
#include "startup/flags.h"

namespace orvane::commands::mcp {
namespace {

namespace fs = std::filesystem;
namespace dbs = infra::database;

// Ties the portable edition's AI switch to one machine and user through a row in app_config, and
// keeps the installed bridge copy in step with the client registrations. portable_ai_startup_check
// drives the rest: it compares the stored identifier with the current one, then either turns the
// switch off or fills in a missing identifier and calls self_repair_bridge. Pruning of dead
// registrations follows, and the removal of an unused copy comes last because it depends on what
// the pruning left. Failures there are logged or put into the window's notice, not returned, so
// start-up goes on.
constexpr std::string_view kLog = "orvane::commands::ai_portable";
constexpr std::string_view kMachineKey = "portable_ai_machine_id";

// Guards g_id_files, which tests may replace. id_files() returns a copy, so the lock is not held
// while the files are read.
std::mutex g_mutex;
std::optional<std::vector<fs::path>> g_id_files;

std::vector<fs::path> id_files() {
  std::lock_guard lock(g_mutex);
  if (g_id_files) return *g_id_files;
  return {"/etc/machine-id", "/var/lib/dbus/machine-id"};
}

// The end also loses NUL bytes, which isspace does not count as space. The casts are needed
// because isspace is undefined for negative char values.
std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\0' || std::isspace(static_cast<unsigned char>(text.back())))) text.pop_back();
  std::size_t first = 0;
  while (first < text.size() && std::isspace(static_cast<unsigned char>(text[first]))) ++first;
  return text.substr(first);
}

Result<void, std::string> put(dbs::Db& db, std::string_view key, std::string_view value) {
  auto saved = dbs::db::with_core_mut(db, [&](dbs::Connection& c) -> Result<void, dbs::DbError> {
    // REPLACE acts on a uniqueness conflict, so overwriting an older value relies on `key` being
    // unique in app_config.
    ORVANE_TRY_ASSIGN(auto st, c.prepare_cached("INSERT OR REPLACE INTO app_config (key, value) VALUES (?1, ?2)"));
    ORVANE_TRY(st.bind(1, key));
    ORVANE_TRY(st.bind(2, value));
    ORVANE_TRY(st.execute());
    return {};
  });
  if (!saved) return unexpected(saved.error().display());
  return {};
}

}  // namespace

// A file that cannot be opened or is too long passes the turn to the next one, but a readable file
// that is empty after trimming ends the search without an identifier.
std::optional<std::string> machine_identifier_from(const std::vector<fs::path>& files, unsigned uid) {
  for (const fs::path& file : files) {
    std::ifstream in(file);
    if (!in) continue;
    std::string id;
    // With NUL as the delimiter this reads across line ends. A file holding "4f2a\n" and uid 1000
    // give "4f2a/1000".
    std::getline(in, id, '\0');
    if (id.size() > 256) continue;  // not a machine id
    id = trimmed(std::move(id));
    if (id.empty()) return std::nullopt;
    return id + "/" + std::to_string(uid);
  }
  logging::warn(kLog, "ポータブル AI 連携: MachineGuid を読めませんでした (環境判定をスキップ)");
  return std::nullopt;
}

std::optional<std::string> machine_identifier() { return machine_identifier_from(id_files(), ::geteuid()); }

// An empty list still counts as an override: no file is tried and there is no identifier.
void set_machine_id_files_for_tests(std::vector<fs::path> files) {
  std::lock_guard lock(g_mutex);
  g_id_files = std::move(files);
}

// No row and a NULL value both mean that nothing is bound. A failed read stays a separate error,
// because the start-up check treats it as a changed environment.
Result<std::optional<std::string>, std::string> load_bound_machine_id(dbs::Db& db) {
  auto read = dbs::db::with_core(db, [](dbs::Connection& c) -> Result<std::optional<std::string>, dbs::DbError> {
    ORVANE_TRY_ASSIGN(auto st, c.prepare_cached("SELECT value FROM app_config WHERE key = ?1"));
    ORVANE_TRY(st.bind(1, kMachineKey));
    ORVANE_TRY_ASSIGN(bool row, st.step());
    if (!row) return std::optional<std::string>();
    ORVANE_TRY_ASSIGN(auto value, st.get_opt_text(0));
    return value;
  });
  if (!read) return unexpected(read.error().display());
  return *read;
}

Result<void, std::string> bind_machine_id(dbs::Db& db) {
  auto id = machine_identifier();
  if (!id) return {};
  return put(db, kMachineKey, *id);
}

// With the row gone the next start counts as unchanged and, if the switch is on, binds to the
// machine it then runs on.
void forget_machine_id(dbs::Db& db) {
  auto removed = dbs::db::with_core_mut(db, [](dbs::Connection& c) -> Result<void, dbs::DbError> {
    ORVANE_TRY_ASSIGN(auto st, c.prepare_cached("DELETE FROM app_config WHERE key = ?1"));
    ORVANE_TRY(st.bind(1, kMachineKey));
    ORVANE_TRY(st.execute());
    return {};
  });
  if (!removed)
    logging::record(logging::Level::Warn, std::string(kLog), "ポータブル AI 連携: マシン識別子の削除に失敗",
                    {{"error", removed.error().display()}});
}

Result<void, std::string> store_ai_integration_enabled(dbs::Db& db, bool on) {
  return put(db, "ai_integration_enabled", on ? "1" : "0");
}

std::string_view repair_outcome_name(RepairOutcome outcome) {
  switch (outcome) {
    case RepairOutcome::NotApplicable: return "NotApplicable";
    case RepairOutcome::Healthy: return "Healthy";
    case RepairOutcome::Restored: return "Restored";
    case RepairOutcome::Failed: return "Failed";
    case RepairOutcome::Cleared: return "Cleared";
  }
  // Reached only by a value outside the enumerators; the switch has no default, so compilers can
  // warn when a new one is not handled.
  return "NotApplicable";
}

RepairOutcome self_repair_bridge() {
  if (!portable_edition() || test_profile_in_effect()) return RepairOutcome::NotApplicable;
  auto home = bridge_home();
  if (!home) return RepairOutcome::NotApplicable;
  auto beside = bridge_exe_path();
  if (!beside) {
    logging::warn(kLog, "ポータブル AI 連携の自己修復: 同梱ブリッジのパスを解決できませんでした: {}", beside.error());
    return RepairOutcome::Failed;
  }
  RegistrationState state = bridge_registration_state();
  // With no registration left the copy serves no client, so it is removed instead of repaired.
  if (state.absent_everywhere) {
    if (auto removed = remove_os_side_bridge(*home); !removed) {
      logging::warn(kLog, "ポータブル AI 連携の自己修復: 登録なしのコピーを削除できませんでした: {}", removed.error());
      return RepairOutcome::Failed;
    }
    return RepairOutcome::Cleared;
  }
  // The two flags are not opposites: when both are false the copy is neither removed nor renewed.
  if (!state.registered_somewhere) return RepairOutcome::NotApplicable;
  fs::path copy = *home / std::string(kBridgeFileName);
  // Content decides, so a copy that differs from the bundled bridge in any way is installed again.
  if (same_file_content(copy, *beside)) return RepairOutcome::Healthy;
  if (auto installed = install_os_side_bridge(*beside, *home); !installed) {
    logging::warn(kLog, "ポータブル AI 連携の自己修復: ブリッジを置き直せませんでした: {}", installed.error());
    return RepairOutcome::Failed;
  }
  logging::warn(kLog, "ポータブル AI 連携の自己修復: OS 側のブリッジを同梱版へ置き直しました");
  return RepairOutcome::Restored;
}

void portable_ai_startup_check(dbs::Db& db) {
  startup::PortableAiNotice notice;
  const bool portable = portable_edition();
  // Machine binding.
  if (portable) {
    // Without a current identifier there is nothing to compare, so the switch, the binding and the
    // bridge copy are left alone in this block.
    if (auto current = machine_identifier()) {
      auto stored = load_bound_machine_id(db);
      // A failed read counts as changed, so doubt turns the integration off. Nothing stored counts
      // as unchanged. A stored "a1/1000" against a current "a1/1001" is a change, as the user
      // differs.
      bool changed = false;
      if (!stored) {
        logging::record(logging::Level::Warn, std::string(kLog),
                        "ポータブル AI 連携: 保存済みマシン識別子を読めないため OFF に倒します", {{"error", stored.error()}});
        changed = true;
      } else {
        changed = stored->has_value() && **stored != *current;
      }
      const bool on = domain::change_events::ai_integration_enabled_value(db);
      // A change matters only while the switch is on. The old identifier stays stored, so a return
      // to the first machine matches again, though the switch remains off.
      if (changed && on) {
        if (auto off = store_ai_integration_enabled(db, false); off) {
          logging::warn(kLog, "ポータブル AI 連携: 起動環境が変わったため AI 連携を OFF にしました");
          notice.disabled = true;
        } else {
          logging::record(logging::Level::Error, std::string(kLog), "ポータブル AI 連携: 環境変化による OFF 化に失敗",
                          {{"error", off.error()}});
          notice.failed = true;
        }
      } else if (!changed && on) {
        // Looks for a switch that is on with nothing bound and binds it to this machine. An error
        // here or in the saving is only logged, and the repair below still runs.
        auto again = load_bound_machine_id(db);
        if (!again) {
          logging::record(logging::Level::Warn, std::string(kLog),
                          "ポータブル AI 連携: 埋め合わせ判定で識別子を読めませんでした", {{"error", again.error()}});
        } else if (!*again) {
          if (auto bound = bind_machine_id(db); bound)
            logging::info(kLog, "ポータブル AI 連携: ON なのに未保存だったマシン識別子を現在の環境へ束縛しました");
          else
            logging::record(logging::Level::Warn, std::string(kLog), "ポータブル AI 連携: 識別子の埋め合わせ保存に失敗",
                            {{"error", bound.error()}});
        }
        RepairOutcome outcome = self_repair_bridge();
        logging::record(logging::Level::Debug, std::string(kLog), "ポータブル AI 連携: 起動時の自己修復",
                        {{"outcome", std::string(repair_outcome_name(outcome))}});
      }
    }
  }
  // Registrations whose bridge is gone, in both editions.
  if (!test_profile_in_effect()) prune_dead_registrations();
  // A copy no client refers to any more.
  if (portable && !test_profile_in_effect()) {
    // Asks for the registration state again, since the pruning above may have removed the last
    // one. This also covers starts where the switch is off or the machine has no identifier.
    if (auto home = bridge_home(); home && bridge_registration_state().absent_everywhere) {
      std::error_code ec;
      // Noted before the removal, so that a start with nothing to clear away does not log a
      // deletion.
      bool existed = fs::exists(*home, ec);
      if (auto removed = remove_os_side_bridge(*home); !removed)
        logging::warn(kLog, "ポータブル AI 連携: 登録なしの残骸コピーを削除できませんでした: {}", removed.error());
      else if (existed)
        logging::record(logging::Level::Info, std::string(kLog), "ポータブル AI 連携: 登録なしの残骸コピーを削除しました",
                        {{"path", home->string()}});
    }
  }
  // An uneventful start leaves no notice, so the window has nothing to show.
  if (notice.disabled || notice.failed) startup::leave_portable_ai_notice(notice);
}

}  // namespace orvane::commands::mcp
