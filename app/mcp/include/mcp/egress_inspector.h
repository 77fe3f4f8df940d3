#pragma once
// The egress inspector: an alarm on every line the MCP server writes to a
// client. Lines that look as if they carried a file name, a path, bulk data or
// an instruction-like phrase are logged and recorded in the activity log; the
// line itself is never changed, delayed or dropped.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mcp/monitor.h"

namespace orvane::mcp {

inline constexpr std::size_t kEgressCanaryMax = 64;
inline constexpr std::size_t kEgressExcerptChars = 120;
inline constexpr std::size_t kEgressLineMaxBytes = std::size_t{1} << 20;

enum class FindingKind : std::uint8_t { Canary = 0, Path = 1, Bulk = 2, Injection = 3, DisclosedCanary = 4, DisclosedLabel = 5 };

struct EgressFinding {
  std::string detail;
  FindingKind kind;
  bool operator==(const EgressFinding&) const = default;
};

// What the scan looks for besides its fixed patterns: lower-case stems of real
// file names, and the libraries' root folders (lower-case, without a trailing "/").
struct EgressMarkers {
  std::vector<std::string> canaries;
  std::vector<std::string> library_roots;
};

// The findings of one line, in a fixed order. Pure.
std::vector<EgressFinding> inspector_scan_frame(std::string_view text, const EgressMarkers& markers);
// Whether the line's path-like text is all inside `labels` (lower-case): the
// line read without them holds no absolute path. Pure.
bool paths_only_in_labels(std::string_view text, const std::vector<std::string>& labels);

// Lower-case stems of at least 6 characters, distinct, at most 64, each
// library giving at most 64 / (number of libraries) (at least 1).
// `names_of(i, limit)` reads up to `limit` file names of library i, or fails.
std::vector<std::string> sample_canaries(std::size_t libraries,
                                         const std::function<std::optional<std::vector<std::string>>(
                                             std::size_t library, std::size_t limit)>& names_of);

class EgressInspector {
 public:
  // `tree_disclosed` tells whether collection names may be disclosed; it is
  // asked only when a line matched a canary or a path. `disclosed_labels`
  // gives the names of collections and folders that look like a path
  // ("/Doors/Wood"), lower-case; it is asked only when a line matched a path
  // while they are disclosed, so a user's label is not taken for a leak.
  EgressInspector(std::shared_ptr<McpMonitor> monitor, std::function<bool()> tree_disclosed = {},
                  std::function<std::vector<std::string>()> disclosed_labels = {});

  void set_markers(EgressMarkers markers);
  EgressMarkers markers() const;
  // Inspects one written line: logs and records each finding.
  void inspect(std::string_view line);
  // Scans four fixed frames; records the verdict in the monitor and the activity log.
  bool self_test();

 private:
  std::shared_ptr<McpMonitor> monitor_;
  std::function<bool()> tree_disclosed_;
  std::function<std::vector<std::string>()> disclosed_labels_;
  mutable std::mutex mutex_;
  EgressMarkers markers_;
};

}  // namespace orvane::mcp
