// The clip of a clip drag, written on its own thread.
#include "domain_export/drag_clip.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "base/logging.h"
#include "domain_export/clip_folder.h"
#include "domain_export/clip_plan.h"
#include "domain_export/clip_write.h"

namespace orvane::domain::export_files {

// All steps sit in one lambda, so success, failure and cancellation meet below and state.finish is
// called in one place. An early return in the lambda must not skip it, because waiters depend on
// it.
void create_drag_clip(const ClipDragRequest& request, const std::filesystem::path& folder,
                      const GuardRoots& roots, ClipDragState& state) {
  // Taken before the guard is built, so prep_ms covers the guard, the folder and the plan, but not
  // the writing.
  const auto started = std::chrono::steady_clock::now();
  const ExportGuard guard = build_guard_from_roots(roots);
  auto made = [&]() -> Result<ClipGenState, ClipExportError> {
    if (auto ok = ensure_clip_folder(folder, guard); !ok) return unexpected(ok.error());
    auto plan = plan_clip(
        ClipRequest{request.path, request.start_frame, request.end_frame, request.speed}, folder,
        temp_clip_name());
    ORVANE_TRY(plan);
    const double prep_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
            .count();
    // Published before writing, so a clean-up that starts meanwhile knows
    // the temporary file too.
    state.set_paths(ClipPaths{plan->destination, plan->destination.string() + ".part"});
    // A cancel that came during the preparation stops here, before write_clip is called.
    if (state.cancelled()) return ClipGenState{ClipGenState::Kind::Cancelled, {}};
    auto outcome = write_clip(*plan, guard, state.cancel_flag(), [&state](double fraction) {
      const double f = std::clamp(fraction, 0.0, 1.0);
      // A full fraction gives 9999, one short of the 10000 that ProgressPusher takes as done, so
      // writing alone cannot announce the end. A fraction of 0.5 gives 4999.5, rounded to 5000.
      state.set_progress(static_cast<std::uint32_t>(std::lround(f * 9999.0)));
    });
    ORVANE_TRY(outcome);
    logging::info(kClipDragLog, "部分 D&D: 切り出しを書き出しました {} (検査+ヘッダ解析 {:.1f}ms)",
                  clip_summary_text(*outcome, *plan), prep_ms);
    return ClipGenState{ClipGenState::Kind::Ready, {}};
  }();
  ClipGenState final;
  if (made) {
    final = std::move(*made);
  } else if (made.error().kind == ClipExportError::Kind::Cancelled) {
    // A cancel during writing arrives as an error. It becomes the same state as the early cancel
    // above and is not logged as a failure.
    final = ClipGenState{ClipGenState::Kind::Cancelled, {}};
  } else {
    const std::string text = made.error().display();
    logging::warn(kClipDragLog, "部分 D&D: 切り出しを作れませんでした: {}", text);
    // The text travels with the state; end_during_preparation hands it on as the error of the
    // drag.
    final = ClipGenState{ClipGenState::Kind::Failed, text};
  }
  state.finish(std::move(final));  // also wakes the waiters
}

}  // namespace orvane::domain::export_files
