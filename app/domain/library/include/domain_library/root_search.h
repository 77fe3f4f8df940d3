#pragma once
// Looking for moved libraries below a folder the user picked: a
// breadth-first walk that judges each folder by each library's matching
// material, and adopts the one sure candidate of a library at once.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/strict_json.h"
#include "domain_library/root_jobs.h"
#include "domain_library/root_rebind.h"

namespace orvane::infra::database {
class Db;
}

namespace orvane::domain::library {

inline constexpr std::uint32_t kMaxSearchDirs = 200000;
inline constexpr std::uint32_t kSearchProgressEvery = 200;

struct RootCandidate {
  std::string path;
  bool full = false;
  bool name_matches = false;
  std::vector<std::string> missing;
};

struct RootSearchRow {
  std::uint32_t library_id = 0;
  std::vector<RootCandidate> candidates;
  std::optional<RebindOutcome> rebind;
  std::optional<std::string> error;
};

struct RootSearchReply {
  std::vector<RootSearchRow> rows;
  bool cancelled = false;
  bool incomplete = false;
};

json::Json root_search_reply_json(const RootSearchReply& reply);

struct RootSearchContext {
  infra::database::Db* db = nullptr;
  MatchProgressSink progress;
  // Adopts a sure candidate (rebind and what follows it); its refusals are outcomes.
  std::function<Result<RebindOutcome, std::string>(std::uint32_t library_id, const std::string& root)> adopt;
  std::uint32_t max_dirs = kMaxSearchDirs;
};

// Errors: "フォルダを開けません: {}", the library list's text.
Result<RootSearchReply, std::string> find_library_roots(const RootSearchContext& context, const std::string& parent,
                                                        const std::vector<std::uint32_t>& library_ids);

}  // namespace orvane::domain::library
