#pragma once
// Finding, below a start folder, the folder that holds a catalogue's files:
// the probe built from catalogue rows and the bounded breadth-first search.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "database/db.h"
#include "database/root_matching.h"
#include "domain_transfer/library_io_error.h"

namespace orvane::domain::transfer {

using infra::database::MatchPrecision;
using FileSample = infra::database::SampledFile;

// "exists", "size", "header" exactly. Error: Message "unknown match precision: {}".
[[nodiscard]] Result<MatchPrecision, LibraryIoError> parse_match_precision(std::string_view text);

struct RootProbe {
  std::vector<std::string> dir_paths;
  std::vector<std::string> file_paths;
  std::vector<std::string> anchors;
  std::optional<std::string> root_name;  // NFC, lower-cased
};

struct RootSearchOptions {
  std::filesystem::path start;
  bool depth_limited = true;
  std::uint32_t max_depth = 6;
  std::uint64_t max_dirs = 50'000;
  std::uint64_t extra_after_hit = 1'000;
  bool follow_links = true;
  // The roots of registered libraries (registered_library_roots): a folder
  // that is one, lies inside one or holds one is never proposed, as the Add
  // dialog refuses it, and no folder inside one is searched. Those of the
  // bundle's older copies, which the import replaces, are proposed only when
  // no other folder fits.
  std::vector<std::filesystem::path> taken_roots;
  std::vector<std::filesystem::path> older_copy_roots;
};

// The bounds of a bundle's root search. The standard edition searches the
// user's folder, 6 levels deep, 50,000 folders, links followed. The portable
// edition (`portable_root` set) ignores it and searches the whole storage that
// holds the portable folder: no depth limit, 200,000 folders, links not
// followed. Reads the mount table in the portable edition.
RootSearchOptions root_search_options(const std::filesystem::path& search_root,
                                      const std::optional<std::filesystem::path>& portable_root);

// The options with the registered libraries' roots put in: those of the
// bundle's older copies (list_older_copies by its fingerprint or original
// uuid) apart from the rest. Error: the library list's.
[[nodiscard]] Result<RootSearchOptions, infra::database::DbError> with_registered_roots(
    RootSearchOptions options, infra::database::Db& db, const std::optional<std::string>& fingerprint,
    const std::string& original_uuid);

template <typename T>
std::vector<T> pick_evenly(const std::vector<T>& items, std::size_t n) {
  if (items.empty() || n == 0) return {};
  if (items.size() <= n) return items;
  std::vector<T> out;
  if (n == 1) return {items.front()};
  for (std::size_t k = 0; k < n; ++k) out.push_back(items[k * (items.size() - 1) / (n - 1)]);
  return out;
}

RootProbe build_root_probe(const std::vector<FileSample>& samples, const std::optional<std::string>& root_name);

// (processed folders, capped at 2^32-1) every 200 folders.
using SearchProgress = std::function<void(std::uint32_t)>;

// The best-fitting folder, or none. Error: Cancelled only.
[[nodiscard]] Result<std::optional<std::filesystem::path>, LibraryIoError> search_candidate_roots(
    const RootSearchOptions& options, const RootProbe& probe, const SearchProgress& progress,
    const std::function<bool()>& cancel);

}  // namespace orvane::domain::transfer
