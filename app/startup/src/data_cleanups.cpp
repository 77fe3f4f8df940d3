// Start-up clean-ups of the data folder.
#include "startup/data_cleanups.h"

#include <charconv>
#include <limits>

#include "base/logging.h"
#include "base/unicode.h"
#include "platform/file_tree.h"

namespace orvane::startup {
namespace {

constexpr std::string_view kDbTarget = "orvane::infra::database";
constexpr std::string_view kImportTarget = "orvane::domain::library_io::import";

void saturating_add(std::uint32_t& n) {
  if (n < std::numeric_limits<std::uint32_t>::max()) ++n;
}

// The creating process's id in "plan-sandbox-<pid>-...", or none.
std::optional<std::uint32_t> sandbox_pid(std::string_view name) {
  if (name.size() < 13 || !name.starts_with(kPlanSandboxPrefix)) return std::nullopt;
  std::string_view rest = name.substr(kPlanSandboxPrefix.size());
  rest = rest.substr(0, rest.find('-'));
  if (rest.starts_with('+')) rest.remove_prefix(1);
  if (rest.empty()) return std::nullopt;
  std::uint32_t pid = 0;
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
  if (ec != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
  return pid;
}

}  // namespace

std::uint32_t remove_stale_plan_sandboxes(const fs::path& tmp_dir, pid_t self,
                                          const std::function<bool(pid_t)>& process_exists) {
  std::error_code ec;
  fs::directory_iterator it(tmp_dir, ec);
  if (ec) return 0;
  std::uint32_t removed = 0;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    auto pid = sandbox_pid(it->path().filename().native());
    if (!pid || static_cast<pid_t>(*pid) == self) continue;
    if (process_exists(static_cast<pid_t>(*pid))) continue;  // its plan may still run
    if (auto gone = platform::remove_tree(it->path()); gone) {
      saturating_add(removed);
    } else {
      logging::record(logging::Level::Warn, kDbTarget, "前の計画の写しを消せません (次の起動でまた試す)",
                      {{"dir", it->path().string()}, {"error", gone.error()}});
    }
  }
  if (removed > 0) {
    logging::record(logging::Level::Info, kDbTarget, "前のプロセスが残した計画の写しを消した",
                    {{"removed", std::to_string(removed)}});
  }
  return removed;
}

std::uint32_t move_aside_orphan_library_folders(const fs::path& db_dir, StartupCatalogue& catalogue) {
  if (catalogue.created_fresh()) {
    logging::info("orvane", "core.db を新しく作ったため孤児ライブラリの掃除を行いません");
    return 0;
  }
  auto count = catalogue.library_count();
  if (!count || *count == 0) {
    logging::info("orvane", "core.db にライブラリが無いため孤児ライブラリの掃除を行いません");
    return 0;
  }
  fs::path libs = db_dir / "libs";
  std::error_code ec;
  fs::directory_iterator it(libs, ec);
  if (ec) return 0;
  std::vector<fs::path> orphans;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const fs::path& p = it->path();
    std::string name = p.filename().native();
    if (name == kImportStaging || !is_valid_utf8(name)) continue;
    if (platform::entry_kind(p) != platform::EntryKind::Folder) continue;
    auto registered = catalogue.library_uuid_registered(name);
    if (!registered || *registered) continue;
    orphans.push_back(p);
  }
  std::uint32_t moved = 0;
  for (const auto& p : orphans) {
    std::string name = p.filename().string();
    auto to = platform::move_aside(p, db_dir / kOrphanedLibs);
    if (to) {
      saturating_add(moved);
      logging::warn(kImportTarget, "孤児ライブラリ (core 未登録) を退避しました: libs/{} -> {}", name,
                    to->string());
    } else {
      logging::warn(kImportTarget, "孤児ライブラリの退避に失敗: libs/{} ({})", name, to.error());
    }
  }
  if (moved > 0) logging::warn("orvane", "孤児ライブラリ (core 未登録) を {} 件退避しました", moved);
  return moved;
}

std::uint32_t clear_import_staging(const fs::path& db_dir) {
  fs::path staging = db_dir / "libs" / kImportStaging;
  std::error_code ec;
  fs::directory_iterator it(staging, ec);
  if (ec) return 0;
  std::vector<fs::path> entries;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    entries.push_back(it->path());
  }
  std::uint32_t removed = 0;
  for (const auto& p : entries) {
    std::string name = p.filename().string();
    if (auto gone = platform::remove_tree(p); gone) {
      saturating_add(removed);
      logging::warn(kImportTarget, "前回 import の staging 残骸を削除しました: staging/{}", name);
    } else {
      logging::warn(kImportTarget, "staging 残骸の削除に失敗: staging/{} ({})", name, gone.error());
    }
  }
  if (removed > 0) logging::warn("orvane", "import staging 残骸を {} 件削除しました", removed);
  return removed;
}

}  // namespace orvane::startup
