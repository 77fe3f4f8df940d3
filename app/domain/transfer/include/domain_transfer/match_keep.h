#pragma once
// What a root match of the import dialog keeps of a bundle, in memory for the
// life of the process: the rows an import would keep, with fingerprints of
// what the new library would be, so that the drop prediction can tell the
// user before an import how many collection members it would lose. Bounded
// to 4096 records and, beyond the 16 newest, to 500,000 rows.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "database/connection.h"
#include "domain_transfer/bundle_manifest.h"
#include "domain_transfer/library_io_error.h"

namespace orvane::domain::transfer {

struct KeptRow {
  std::string relative_path;
  std::uint32_t id = 0;
  bool not_found = false;
};

struct MatchKeep {
  std::filesystem::path bundle_path;
  std::string original_uuid;
  std::string fingerprint_all;      // matched and missing rows
  std::string fingerprint_present;  // matched rows only
  std::optional<std::string> manifest_fingerprint;
  std::optional<std::vector<KeptRow>> kept_rows;  // none once trimmed
  std::uint64_t bundle_size = 0;
  std::uint64_t seq = 0;
  std::filesystem::file_time_type bundle_modified{};
};

inline constexpr std::size_t kMaxMatchKeeps = 4096;
inline constexpr std::size_t kMatchKeepsWithRows = 16;
inline constexpr std::uint64_t kMatchKeepRowBudget = 500000;

// Builds the record on `scratch_meta`, a private copy of the bundle's
// catalogue (its unkept rows are deleted), and stores it. Errors: Io, Db.
[[nodiscard]] Result<void, LibraryIoError> make_match_keep(
    const std::filesystem::path& bundle, infra::database::Connection& scratch_meta,
    const Manifest& manifest, const std::vector<std::int64_t>& matched_ids,
    const std::vector<std::int64_t>& missing_ids);
void store_match_keep(MatchKeep keep);
void drop_match_keep(const std::filesystem::path& bundle);
// A copy of the record of `bundle`, rows left out; none when there is none.
std::optional<MatchKeep> find_match_keep_fields(const std::filesystem::path& bundle);

// The in-memory `files (id, relative_path)` of what an import of the bundle
// would keep, built once into `slot` from the record of (`bundle`, `seq`).
// Errors: Message "照合の控え (残る音の一覧) がありません", Db.
[[nodiscard]] Result<infra::database::Connection*, LibraryIoError> build_matching_db(
    std::optional<infra::database::Connection>& slot, const std::filesystem::path& bundle,
    std::uint64_t seq, bool exclude_missing);

}  // namespace orvane::domain::transfer
