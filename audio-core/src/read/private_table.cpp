/*
 * A per-thread pointer, null until set, decides whether a warning is logged at once or queued.
 */
#include "read/private_table.h"

#include "base/logging.h"

namespace orvane::audio_core {
namespace {
thread_local PrivateTableNotes* t_notes = nullptr;
}  // namespace

PrivateTableNotes* private_table_notes() { return t_notes; }

void set_private_table_notes(PrivateTableNotes* notes) { t_notes = notes; }

void warn_or_defer(std::string_view target, std::string message) {
  if (t_notes) {
    // Only a view of target is kept, so its characters must outlive the notes.
    t_notes->warnings.push_back({target, std::move(message)});
    return;
  }
  logging::warn(target, "{}", message);
}

}  // namespace orvane::audio_core
