#pragma once
// What the probe leaves to another thread when it runs on a thread whose
// descriptor table is its own (the probe pool's workers): such a thread may
// not write through a descriptor the rest of the process opened (the log
// file's), nor load a library that may keep one open for the others (the
// decoder's). The pool does these on its caller's thread.
#include <string>
#include <string_view>
#include <vector>

namespace orvane::audio_core {

struct DeferredWarning {
  std::string_view target;
  std::string message;
};

struct PrivateTableNotes {
  std::vector<DeferredWarning> warnings;  // to be logged, in order
  bool needs_decoder = false;             // to be probed again on a shared-table thread
};

// The calling thread's notes; null on a thread that shares the process's table.
PrivateTableNotes* private_table_notes();
// Marks the calling thread (non-null) or unmarks it (null).
void set_private_table_notes(PrivateTableNotes* notes);

// Logs a warning of the probe now, or leaves it in the thread's notes.
void warn_or_defer(std::string_view target, std::string message);

}  // namespace orvane::audio_core
