// The Scratch tab's change notice.
#include "domain_change_events/scratch_changed.h"

#include "base/logging.h"
#include "domain_scratch/scratch_store.h"
#include "domain_similarity/lamp_counts.h"
#include "domain_similarity/progress_event.h"

namespace orvane::domain::change_events {

// Sends up to two events after a Scratch edit: the item count first, then a progress event with
// the number of failed analyses. Both numbers are read from the store during the call, so callers
// finish their change first and call this last. Nothing is returned: a failed count or send is
// logged as a warning, while a missing store ends the call silently.
void notify_scratch_changed(const shell::AppHandle& app) {
  namespace ds = domain::scratch;
  auto store = app.state().try_get<ds::ScratchStore>();
  if (!store) return;
  auto count = ds::count_scratch_items(*store);
  if (!count) {
    logging::record(logging::Level::Warn, ds::kLog, "スクラッチ件数の取得に失敗しました (通知をスキップ)",
                    {{"error", count.error().display()}});
    return;
  }
  json::Json payload = json::Json::object();
  payload["count"] = *count;
  // A failed send is logged and the function goes on, so the lamp is still updated.
  if (auto sent = app.emit_all("scratch-changed", payload); !sent) {
    logging::record(logging::Level::Warn, ds::kLog, "scratch-changed の通知に失敗しました", {{"error", sent.error()}});
  }
  // The scratch entry's red lamp follows the items whose analysis failed.
  auto failed = ds::count_failed_scratch_items(*store);
  if (!failed) {
    logging::record(logging::Level::Warn, ds::kLog, "解析失敗件数の取得に失敗 (ランプは更新しない)",
                    {{"error", failed.error().display()}});
    return;
  }
  namespace sim = domain::similarity;
  sim::ProgressPayload lamp;
  // Library 0 stands for Scratch, as it does in the similarity index.
  lamp.library_id = 0;
  lamp.failed = *failed;
  lamp.lamp_only = true;
  if (auto sent = app.emit_all(sim::kProgressEvent, sim::ledgered_progress_json(sim::process_lamp_book().ledger(), lamp));
      !sent) {
    logging::record(logging::Level::Warn, ds::kLog, "赤ランプ更新イベントの emit に失敗",
                    {{"error", sent.error()}});
  }
}

}  // namespace orvane::domain::change_events
