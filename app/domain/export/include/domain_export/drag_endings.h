#pragma once
// How a clip drag ended and what becomes of its clip. The window's drag source
// reports one of three endings: the drop was taken by a target, nothing took
// it, or the user cancelled; whether it landed on our own window is in the
// drop notes. The decision is made once per drag, on the drag worker.
#include <memory>
#include <optional>
#include <string>

#include "domain_export/clip_cleanup.h"
#include "domain_export/clip_drag_state.h"

namespace orvane::domain::export_files {

enum class DragResult {
  Dropped,    // a target accepted the drop
  NotTaken,   // released where nothing accepts files
  Cancelled,  // Esc, or the drag was broken off
};

struct EndDecision {
  CleanupMode mode = CleanupMode::DeleteNow;
  std::string reason;
};

// The rule, from the notes at the end: a cancelled drag or one on our own
// window deletes at once unless the real path was already handed to
// another program; a drop another program took, or a path it read, keeps the
// clip for minutes; a clip for a DAW's re-placement is retained.
EndDecision decide_drag_end(const DropNotes& notes, DragResult result, bool to_daw);

// Marks the drag finished, decides, logs and starts the clean-up.
EndDecision classify_drag_end(const std::shared_ptr<ClipDragState>& state, DragResult result,
                              bool to_daw, std::shared_ptr<CleanupWaits> waits,
                              const CleanupTimes& times = {});

// A clip drag that never began a real drag: the clip is deleted at once.
// `over_self`: released over one of our windows (only asked for Released).
ClipDragOutcome end_during_preparation(const std::shared_ptr<ClipDragState>& state, PrepEnd end,
                                       bool over_self, std::shared_ptr<CleanupWaits> waits,
                                       const CleanupTimes& times = {});

// Records the clip for the DAW's re-placement; none when its path was never
// handed out, a clean-up was already decided, or it has no paths.
std::optional<DawDrop> hand_over_to_daw(ClipDragState& state, HandedClips& handed,
                                        const std::string& arm);

// The reply of a drag that ran.
ClipDragOutcome drag_outcome(std::optional<DawDrop> daw_drop);

}  // namespace orvane::domain::export_files
