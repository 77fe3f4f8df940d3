// Start-up clean-ups of the data folder.
#include "startup/data_cleanups.h"

#include <charconv>
#include <limits>

#include "base/logging.h"
#include "base/unicode.h"
#include "platform/file_tree.h"

namespace orvane::startup {
namespace {

// Clears leftovers from the data folder at start-up: plan sandboxes of ended processes, library
// folders the catalogue does not know, and entries in the import staging folder. Sandboxes and
// staging entries are deleted at once. An orphan library takes two steps: it is moved aside with a
// fresh date, and a later start deletes it once that date is old enough. Each pass works from the
// lister it is given, and an entry that cannot be removed or moved is logged and skipped, so one
// failure does not stop the rest.
constexpr std::string_view kDbTarget = "orvane::infra::database";
constexpr std::string_view kImportTarget = "orvane::domain::library_io::import";

// Stays at 4294967295 instead of wrapping to 0, which the callers' "> 0" checks would read as
// nothing done.
void saturating_add(std::uint32_t& n) {
  if (n < std::numeric_limits<std::uint32_t>::max()) ++n;
}

// The creating process's id in "plan-sandbox-<pid>-...", or none.
std::optional<std::uint32_t> sandbox_pid(std::string_view name) {
  // For "plan-sandbox-4121-ab" the rest is "4121-ab", cut at the dash to "4121", so the result is
  // 4121. Without a second dash the whole rest is taken.
  if (name.size() < 13 || !name.starts_with(kPlanSandboxPrefix)) return std::nullopt;
  std::string_view rest = name.substr(kPlanSandboxPrefix.size());
  rest = rest.substr(0, rest.find('-'));
  if (rest.starts_with('+')) rest.remove_prefix(1);
  if (rest.empty()) return std::nullopt;
  std::uint32_t pid = 0;
  auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
  // The number must fill the whole part: "41x" stops early and a value above 32 bits sets ec, and
  // both give none, so the folder is left alone.
  if (ec != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
  return pid;
}

}  // namespace

// Returns how many sandboxes were deleted; a folder that cannot be listed counts as 0. Deletion
// needs a readable id that is neither this process nor one that process_exists reports.
std::uint32_t remove_stale_plan_sandboxes(const fs::path& tmp_dir, pid_t self,
                                          const std::function<bool(pid_t)>& process_exists,
                                          const FolderLister& list) {
  auto listed = list(tmp_dir);
  if (!listed) return 0;
  std::uint32_t removed = 0;
  for (const auto& entry : listed->entries) {
    auto pid = sandbox_pid(entry.filename().native());
    if (!pid || static_cast<pid_t>(*pid) == self) continue;
    if (process_exists(static_cast<pid_t>(*pid))) continue;  // its plan may still run
    if (auto gone = platform::remove_tree(entry); gone) {
      saturating_add(removed);
    } else {
      logging::record(logging::Level::Warn, kDbTarget, "前の計画の写しを消せません (次の起動でまた試す)",
                      {{"dir", entry.string()}, {"error", gone.error()}});
    }
  }
  if (removed > 0) {
    logging::record(logging::Level::Info, kDbTarget, "前のプロセスが残した計画の写しを消した",
                    {{"removed", std::to_string(removed)}});
  }
  return removed;
}

Result<fs::path, std::string> move_aside_dated(const fs::path& path, const fs::path& aside_dir,
                                               fs::file_time_type now) {
  auto to = platform::move_aside(path, aside_dir);
  if (!to) return to;
  // A move keeps the entry's own date; without a new one a long-untouched
  // folder would be deleted at the next start instead of after the keep time.
  std::error_code ec;
  // last_write_time follows links, so dating a link would change its target's date. A failure to
  // set the date is ignored, as the move itself has succeeded.
  if (platform::entry_kind(*to) != platform::EntryKind::Link) fs::last_write_time(*to, now, ec);
  return to;
}

// Deletes entries whose date is at least kAsideKeepTime old and returns the names by outcome,
// leaving the logging to the caller.
AsidePurge remove_aged_aside_entries(const fs::path& aside_dir, fs::file_time_type now,
                                     const FolderLister& list) {
  AsidePurge out;
  auto listed = list(aside_dir);
  if (!listed) return out;
  for (const auto& entry : listed->entries) {
    std::error_code ec;
    const auto dated = fs::last_write_time(entry, ec);
    // In doubt the entry stays: an unreadable date or one in the future keeps it. An age of
    // exactly the keep time is already enough to delete.
    if (ec || dated > now || now - dated < kAsideKeepTime) continue;
    const std::string name = entry.filename().string();
    if (auto gone = platform::remove_tree(entry); gone) {
      out.removed.push_back(name);
    } else {
      out.failed.emplace_back(name, gone.error());
    }
  }
  return out;
}

namespace {

void purge_orphaned_libraries(const fs::path& db_dir, fs::file_time_type now,
                              const FolderLister& list) {
  const auto purge = remove_aged_aside_entries(db_dir / kOrphanedLibs, now, list);
  for (const auto& name : purge.removed) {
    logging::warn(kImportTarget, "孤児ライブラリ (core 未登録) を削除しました: libs/{}", name);
  }
  for (const auto& [name, error] : purge.failed) {
    logging::warn(kImportTarget, "孤児ライブラリの削除に失敗: libs/{} ({})", name, error);
  }
  if (!purge.removed.empty()) {
    logging::warn("orvane", "孤児ライブラリ (core 未登録) を {} 件削除しました", purge.removed.size());
  }
}

}  // namespace

std::uint32_t move_aside_orphan_library_folders(const fs::path& db_dir, StartupCatalogue& catalogue,
                                                fs::file_time_type now, const FolderLister& list) {
  // Comes before the checks below, so aged entries are purged even on a start that moves nothing
  // aside.
  purge_orphaned_libraries(db_dir, now, list);
  // A catalogue created just now has no libraries registered, so every folder under libs would
  // look like an orphan.
  if (catalogue.created_fresh()) {
    logging::info("orvane", "core.db を新しく作ったため孤児ライブラリの掃除を行いません");
    return 0;
  }
  auto count = catalogue.library_count();
  // A failed count is treated like zero: with nothing to compare against, no folder may be judged
  // an orphan.
  if (!count || *count == 0) {
    logging::info("orvane", "core.db にライブラリが無いため孤児ライブラリの掃除を行いません");
    return 0;
  }
  auto listed = list(db_dir / "libs");
  if (!listed) return 0;
  std::vector<fs::path> orphans;
  for (const auto& p : listed->entries) {
    std::string name = p.filename().native();
    // The staging folder lives under libs too, but clear_import_staging handles it. A name that is
    // not valid UTF-8 is left in place and never looked up.
    if (name == kImportStaging || !is_valid_utf8(name)) continue;
    if (platform::entry_kind(p) != platform::EntryKind::Folder) continue;
    auto registered = catalogue.library_uuid_registered(name);
    // A failed lookup counts as registered. Of three folders, one registered, one whose lookup
    // fails and one unknown, only the last is moved.
    if (!registered || *registered) continue;
    orphans.push_back(p);
  }
  std::uint32_t moved = 0;
  for (const auto& p : orphans) {
    std::string name = p.filename().string();
    // This is the folder purge_orphaned_libraries reads, and the date set here starts the keep
    // time.
    auto to = move_aside_dated(p, db_dir / kOrphanedLibs, now);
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

// Deletes what is inside the staging folder, not the folder itself. Age is not checked, so no
// import may be writing there while this runs.
std::uint32_t clear_import_staging(const fs::path& db_dir, const FolderLister& list) {
  auto listed = list(db_dir / "libs" / kImportStaging);
  if (!listed) return 0;
  std::uint32_t removed = 0;
  for (const auto& p : listed->entries) {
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
