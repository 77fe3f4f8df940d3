// The index refresh after outside UCS auto-tagging.
#include "domain_change_events/autotag_rebuild.h"

#include <atomic>

#include "base/logging.h"
#include "domain_change_events/data_changed.h"
#include "domain_library/scan_job.h"

namespace orvane::domain::change_events {
namespace {

constexpr std::string_view kLog = "orvane::commands::ucs_autotag";

// Set by a failed rebuild so the next call rebuilds even when it changed nothing.
std::atomic<bool> carry_over{false};

}  // namespace

bool rebuild_index_after_autotag(const shell::AppHandle& app, std::uint32_t created_tags, std::uint32_t attached) {
  bool failed = false;
  if (created_tags != 0 || attached != 0 || carry_over.load()) {
    auto port = app.state().try_get<domain::library::ScanIndexPort>();
    auto rebuilt = port ? port->rebuild_and_swap() : Result<void, std::string>(unexpected(std::string("index not managed")));
    if (!rebuilt) {
      logging::record(logging::Level::Error, kLog, "UCS 自動タグ付け (MCP / CLI): 索引 rebuild に失敗 (持ち越しフラグを設定)",
                      {{"error", rebuilt.error()}});
      carry_over = true;
      failed = true;
    } else {
      carry_over = false;
      if (auto saved = port->save_all_libraries(); !saved) {
        logging::record(logging::Level::Warn, kLog, "UCS 自動タグ付け (MCP / CLI): per-library save に失敗",
                        {{"error", saved.error()}});
      }
    }
  }
  broadcast_data_changed(app, {DataDomain::Tags});  // advances the epoch too
  return failed;
}

}  // namespace orvane::domain::change_events
