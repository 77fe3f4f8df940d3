#pragma once
// The progress records of one scan request, sent as JSON objects on the
// request's own channel until it ends with done, error or cancelled.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/strict_json.h"

namespace orvane::domain::library {

enum class ScanPhase : std::uint8_t {
  Queued,
  Scanning,
  Analyzing,
  Rebuilding,
  Embedding,
  Done,
  Error,
  Cancelled
};

std::string_view scan_phase_name(ScanPhase phase);

struct ScanProgress {
  std::uint32_t library_id = 0;
  ScanPhase phase = ScanPhase::Queued;
  std::uint64_t processed = 0;  // held at 4294967295 when sent
  std::uint64_t total = 0;
  std::optional<std::string> current_file;
  std::optional<std::string> error;
  // Audio files the scan left out because their names are not valid UTF-8
  // (the catalogue holds paths as UTF-8 text); the record that ends the
  // scan says so, with a few of them, so the user can rename them.
  std::uint32_t invalid_name_count = 0;
  std::vector<std::string> invalid_names;  // relative paths, U+FFFD for the bytes that are not UTF-8
  // Audio files the readers refused (a WAV of µ-law or ADPCM, a damaged
  // header): how many, and a few of them with the reader's words.
  std::uint32_t refused_count = 0;
  std::vector<std::pair<std::string, std::string>> refused;  // relative path, reason
  // A scan that stopped short of removing files it did not find (most of
  // the library, or a copy of another identity in its folder lacking some):
  // how many would leave of how many registered, so the window can ask with
  // the count and confirm. None when a confirmation could not remove them
  // either (the folder holds none of the library's files).
  std::uint32_t held_removals = 0;
  std::uint32_t registered_files = 0;
};

// {"libraryId", "phase", "processed", "total", "currentFile", "error"} in that
// order; then, only when names were left out, "invalidNameCount" and
// "invalidNames"; only when files were refused, "refusedCount" and "refused"
// ([{"path", "reason"}]); only when removals are held, "heldRemovals" and
// "registeredFiles".
json::Json scan_progress_json(const ScanProgress& record);

// The request's channel. Returns false when the record could not be delivered
// (the page that asked went away). Any thread.
using ProgressChannel = std::function<bool(const json::Json& record)>;

// Sends the record; a failed send is logged and otherwise ignored. Never fails.
void scan_progress_payload(const ProgressChannel& channel, ScanProgress record);

// A record with only the library and the phase (0 / 0, no file, no error).
ScanProgress phase_record(std::uint32_t library_id, ScanPhase phase);

}  // namespace orvane::domain::library
