// The end of a clip drag: the reason, the clean-up, the DAW hand-over.
#include "domain_export/drag_endings.h"

#include "base/logging.h"
#include "domain_export/drag_clip.h"

namespace orvane::domain::export_files {

namespace {

std::string_view result_name(DragResult r) {
  switch (r) {
    case DragResult::Dropped:
      return "Dropped";
    case DragResult::NotTaken:
      return "NotTaken";
    case DragResult::Cancelled:
      return "Cancelled";
  }
  // Reached only by a value outside the enum; the name is used for the log.
  return "?";
}

std::string_view prep_end_name(PrepEnd e) {
  switch (e) {
    case PrepEnd::Released:
      return "Released";
    case PrepEnd::Escaped:
      return "Escaped";
    case PrepEnd::Failed:
      return "Failed";
  }
  return "?";
}

}  // namespace

// Decides from the notes alone and changes nothing. The order of the tests matters: a cancel comes
// first, then our own window, then the DAW, and the general rule for a receiver that took the clip
// comes last.
EndDecision decide_drag_end(const DropNotes& notes, DragResult result, bool to_daw) {
  // A cancelled drag does not count as a drop on ourselves, wherever the pointer was. Without a
  // recorded drop target this is false as well.
  const bool on_self = result != DragResult::Cancelled && notes.drop_target &&
                       notes.drop_target->over_self;
  if (result == DragResult::Cancelled) {
    // Once the real path was served, a receiver may still be reading the file, so it cannot go at
    // once.
    if (notes.path_served) {
      return {CleanupMode::KeepForMinutes,
              "キャンセル (ドラッグ中に実パスを渡していた。しばらく残してから消す)"};
    }
    return {CleanupMode::DeleteNow, "キャンセル"};
  }
  // If the path was read after the drop, somebody uses the file although the drop was over our own
  // window. It then falls through to the rules that retain it.
  if (on_self && !notes.path_read_after_drop) {
    return {CleanupMode::DeleteNow, "orvane 自身の上へ落とした"};
  }
  if (to_daw && notes.path_served) {
    return {CleanupMode::Retain, "DAW へ渡した (置き直しの後で消す)"};
  }
  // A program that took the clip may use it where it lies (a DAW that does not
  // copy its media): nothing tells us it is done with it, so it stays.
  if (result == DragResult::Dropped || notes.path_read_after_drop) {
    // NotTaken also ends up here if the path was read after the drop: the read outweighs the
    // reported result.
    return {CleanupMode::Retain, "受け手が受け取った (コピー完了の通知なし)"};
  }
  return {CleanupMode::DeleteAfterGrace, "受け付けない場所で離した (効果なし)"};
}

EndDecision classify_drag_end(const std::shared_ptr<ClipDragState>& state, DragResult result,
                              bool to_daw, std::shared_ptr<CleanupWaits> waits,
                              const CleanupTimes& times) {
  EndDecision decision;
  // The decision is made inside the update, so it rests on the same notes that it marks.
  state->update_notes([&](DropNotes& n) {
    n.drag_finished = true;
    decision = decide_drag_end(n, result, to_daw);
    // Retain leaves cleanup_started unset, and hand_over_to_daw depends on that: it refuses a clip
    // whose clean-up has begun.
    if (decision.mode != CleanupMode::Retain) n.cleanup_started = true;
  });
  logging::info(kClipDragLog, "部分 D&D: ドラッグ終了 {} → {} ({})", result_name(result),
                cleanup_mode_name(decision.mode), decision.reason);
  start_clip_cleanup(state, decision.mode, std::move(waits), times);
  return decision;
}

// For a drag that ends before the clip was offered to a receiver. The clip is deleted at once in
// each case; only the reported outcome differs.
ClipDragOutcome end_during_preparation(const std::shared_ptr<ClipDragState>& state, PrepEnd end,
                                       bool over_self, std::shared_ptr<CleanupWaits> waits,
                                       const CleanupTimes& times) {
  // Being over our own window matters for a release only. With Escape or a failure it is ignored.
  const bool self = end == PrepEnd::Released && over_self;
  const std::string_view reason = end == PrepEnd::Failed    ? "準備中に生成が失敗した"
                                  : end == PrepEnd::Escaped ? "準備中の Esc (取り消し)"
                                  : self                    ? "準備中に orvane の上で離した"
                                              : "準備中に離した (受け手へは渡していない)";
  // The notes are marked before the clean-up starts, so a later hand-over sees that the file is
  // going away.
  state->update_notes([](DropNotes& n) {
    n.drag_finished = true;
    n.cleanup_started = true;
  });
  logging::info(kClipDragLog, "部分 D&D: 準備中に終了 {} (自分の窓の上={}) → {} ({})",
                prep_end_name(end), self, cleanup_mode_name(CleanupMode::DeleteNow), reason);
  start_clip_cleanup(state, CleanupMode::DeleteNow, std::move(waits), times);

  const ClipGenState gen = state->generation();
  std::optional<std::string> failure;
  if (gen.kind == ClipGenState::Kind::Failed) failure = gen.message;
  ClipDragOutcome out;
  // Failed reports an error in each case, with a fixed text if the state holds no failure. Escape
  // and a release over our own window leave the outcome empty. A release elsewhere reports the
  // failure if there is one, otherwise not_ready.
  if (end == PrepEnd::Failed) {
    out.error = failure ? *failure : std::string("切り出しを作れませんでした");
  } else if (end == PrepEnd::Released && !self) {
    if (failure) {
      out.error = failure;
    } else {
      out.not_ready = true;
    }
  }
  return out;
}

// Returns nothing if the receiver never got the real path, if the clean-up has started or if no
// paths were published.
std::optional<DawDrop> hand_over_to_daw(ClipDragState& state, HandedClips& handed,
                                        const std::string& arm) {
  const DropNotes notes = state.notes();
  if (!notes.path_served || notes.cleanup_started) {
    logging::info(kClipDragLog,
                  "部分 D&D: DAW に落としたが置き直しを頼みません (実パスを渡した={} "
                  "後始末を開始済み={})",
                  notes.path_served, notes.cleanup_started);
    return std::nullopt;
  }
  auto paths = state.paths();
  if (!paths) return std::nullopt;
  // Recorded before the drop is returned, so the clip is already noted when the caller gets the
  // arm.
  handed.record(*paths);
  DawDrop drop;
  drop.arm = arm;
  drop.clip_path = paths->final_path.string();
  // Takes the name after the last separator: "/tmp/a/clip.wav" is cut at index 6 and gives
  // "clip.wav". A path without a separator is used whole.
  const auto cut = drop.clip_path->find_last_of("/\\");
  drop.files.push_back(cut == std::string::npos ? *drop.clip_path
                                                : drop.clip_path->substr(cut + 1));
  return drop;
}

ClipDragOutcome drag_outcome(std::optional<DawDrop> daw_drop) {
  ClipDragOutcome out;
  // Stays true without a DAW hand-over, which tells this outcome from those of
  // end_during_preparation.
  out.dragged = true;
  out.daw_drop = std::move(daw_drop);
  return out;
}

}  // namespace orvane::domain::export_files
