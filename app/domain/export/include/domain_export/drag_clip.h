#pragma once
// Writing the clip of one clip drag: the body of the thread "clip-export". The
// folder is checked and created under the guard, the clip planned and written
// with the drag's cancel flag, and every result reported through the shared
// ClipDragState (paths before writing, progress, then exactly one final state
// and a wake of its waiters).
#include <filesystem>

#include "domain_export/clip_drag_state.h"
#include "domain_export/export_guard.h"

namespace orvane::domain::export_files {

inline constexpr std::string_view kClipDragLog = "orvane::commands::clip_drag::windows_impl";

void create_drag_clip(const ClipDragRequest& request, const std::filesystem::path& folder,
                      const GuardRoots& roots, ClipDragState& state);

}  // namespace orvane::domain::export_files
