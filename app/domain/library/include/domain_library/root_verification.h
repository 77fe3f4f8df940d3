#pragma once
// The installed edition's check of every library's location: the root
// folder exists, and a sample of the folders and files the catalogue knows is
// still below it. Changes only the root presence marks.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/strict_json.h"
#include "domain_library/root_jobs.h"

namespace orvane::infra::database {
class Db;
}
namespace orvane::infra::scan {
class RootPresence;
}

namespace orvane::domain::library {

enum class VerdictState { Ok, RootMissing, FilesMissing, Unverified };

struct LocationVerdict {
  std::uint32_t library_id = 0;
  VerdictState state = VerdictState::Unverified;
  std::vector<std::string> missing;
};

struct VerificationReport {
  std::vector<LocationVerdict> verdicts;
  bool cancelled = false;
};

// {"verdicts": [{"libraryId", "state", "missing"}...], "cancelled"}.
json::Json verification_report_json(const VerificationReport& report);

inline constexpr std::chrono::milliseconds kCheckPointTimeout{3000};

// One check point: the root (no name), a top folder or a sampled file.
struct CheckPoint {
  std::optional<std::string> name;  // none: the root itself
  bool is_file = false;
};

// Checks `points` below `root` on a thread of its own ("verify-root-timed"),
// waiting at most `timeout` for each answer. A root whose earlier check has
// not answered yet is not checked again (unverified): threads on a dead share
// never pile up.
LocationVerdict timed_check(std::uint32_t library_id, const std::string& root, const std::vector<CheckPoint>& points,
                            std::chrono::milliseconds timeout = kCheckPointTimeout);

// The job: every library with a root, by id, until the cancel flag is seen.
// Errors: "アプリの終了処理中のため確認できません" (no presence state), the library
// list's database text.
Result<VerificationReport, std::string> verify_library_locations(infra::database::Db& db,
                                                                 infra::scan::RootPresence* presence,
                                                                 const MatchProgressSink& progress);

}  // namespace orvane::domain::library
