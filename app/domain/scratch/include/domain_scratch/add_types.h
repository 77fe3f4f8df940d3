#pragma once
// What a scratch add takes and gives back: one request per file, the range
// asked for and the range cut, the outcome of one file and the counts of a call.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvane::domain::scratch {

struct ExcerptRange {
  std::uint64_t start_ms = 0;
  std::optional<std::uint64_t> end_ms;
};
struct ClampedRange {
  std::uint64_t start_ms = 0;
  std::uint64_t end_ms = 0;
};

struct ScratchAddRequest {
  std::optional<ExcerptRange> range;
  std::string path;
  std::optional<std::string> name;
  std::optional<std::string> source_app;
  std::optional<std::string> identity_name;
  bool delete_source = false;
  bool delete_source_dir = false;
};

// DiskFull: the data folder's disk had no room for the copy or its row, the
// one cause the user can mend, said as such on every face.
enum class ScratchAbortKind { Io, Db, DiskFull, Other };
std::string_view abort_kind_text(ScratchAbortKind kind);  // "io", "db", "diskFull", "other"

struct ScratchAddOutcome {
  enum class Kind { Added, Updated, Existing, SkippedInLibrary, Failed, FailedInUse, Capped, Aborted };
  Kind kind = Kind::Failed;
  std::uint32_t id = 0;  // Added, Updated, Existing
  std::string message;   // Aborted
  ScratchAbortKind abort_kind = ScratchAbortKind::Other;

  static ScratchAddOutcome of(Kind k, std::uint32_t id = 0) { return {k, id, {}, ScratchAbortKind::Other}; }
  static ScratchAddOutcome aborted(std::string message, ScratchAbortKind kind) {
    return {Kind::Aborted, 0, std::move(message), kind};
  }
  // Added(12), Failed, Aborted("...", Db): the log's form.
  std::string debug() const;
};

// A file the add refused as audio, and why: the reader's words when it
// could not read the header, else the refusal's reason text.
struct RefusedSource {
  std::string path;
  std::string reason;
};
inline constexpr std::size_t kRefusedSourcesKept = 5;

struct ScratchAddCounts {
  std::vector<std::uint32_t> added, updated, existing;
  std::uint32_t skipped_in_library = 0;
  std::uint32_t failed = 0;
  std::uint32_t failed_in_use = 0;
  std::uint32_t range_fallback = 0;
  bool capped = false;
  std::optional<std::string> aborted;
  std::optional<ScratchAbortKind> aborted_kind;
  std::uint32_t source_deleted = 0;
  // Files whose range had no end and were cut at ten minutes from the start.
  std::uint32_t range_capped = 0;
  // The first of the files refused as audio (each also counted in `failed`).
  std::vector<RefusedSource> refused;
};

void add_saturating(std::uint32_t& counter, std::uint64_t by = 1);

}  // namespace orvane::domain::scratch
