#pragma once
// Portable edition: finding every library's root again after the program's
// drive moved (another mount point, another machine), without writing the
// catalogue. What is found goes to the root resolver and, relative to the
// portable root, to "library-roots.json" for a quick check next time.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "domain_library/root_jobs.h"
#include "domain_library/root_material.h"
#include "domain_library/startup_roots_report.h"

namespace orvane::infra::database {
class Db;
}

namespace orvane::domain::library {

struct StartupMatchOutcome {
  std::vector<StartupRootFailure> failed;
  std::vector<StartupRootWarning> warnings;
  std::uint64_t resolved = 0;
  std::uint64_t from_cache = 0;
  bool cancelled = false;
  // Libraries found elsewhere than where the program last had them (the
  // resolver's entry, else the place the cache named, else the stored root):
  // their cached similar segments belong to the old place.
  std::vector<std::string> relocated;  // uuids
};

StartupRootsReport to_startup_roots_report(const StartupMatchOutcome& outcome);

struct MatchingContext {
  infra::database::Db* db = nullptr;
  std::filesystem::path portable_root;
  std::filesystem::path data_folder;  // where library-roots.json lives
  std::vector<std::string> mount_points;
  MatchProgressSink progress;
  std::uint32_t max_search_dirs = 200000;
};

// All libraries with a stored root, or the one of `only`. Never fails: every
// problem is logged and shows in the outcome. Blocks on the file system.
StartupMatchOutcome run_startup_root_matching(const MatchingContext& context,
                                              std::optional<std::uint32_t> only = std::nullopt);

// The storage search's recogniser of a library root (exposed for tests).
struct CandidateMatcher {
  std::vector<std::string> folders;  // sampled folder prefixes, at most 20
  std::vector<std::string> files;    // sampled file paths, at most 20
  std::vector<std::string> anchors;  // at most 3
  std::string name;                  // the root's folder name, NFC and lower case
};
CandidateMatcher match_startup_candidates(const std::vector<infra::database::SampledFile>& sample,
                                          const std::optional<std::string>& folder_name);

struct SearchOptions {
  std::uint32_t max_folders = 200000;
  std::uint32_t after_first_scored = 1000;
  // The mount table: the search never enters another storage mounted below
  // the start (nor a folder on another device, such as /proc).
  std::vector<std::string> mount_points;
};

// Breadth-first below `start` without following links, on the start's own
// storage. Errors: cancelled (the flag was seen). None when nothing scored.
Result<std::optional<std::filesystem::path>, std::string> search_candidate_roots(
    const std::filesystem::path& start, const CandidateMatcher& matcher, const SearchOptions& options,
    const std::function<void(std::uint32_t visited)>& progress);

}  // namespace orvane::domain::library
