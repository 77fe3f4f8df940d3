#pragma once
// Turning a library bundle into a new library of this computer: unpack and
// check it in a private staging folder, find the folder of its audio files,
// keep the rows whose files are there, move the folder into place and
// register the library in one transaction. Nothing outside the staging
// folder changes until every check has passed; a later failure is rolled
// back.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "database/root_matching.h"
#include "domain_transfer/bundle_manifest.h"
#include "domain_transfer/library_io_error.h"
#include "domain_transfer/library_replacement.h"
#include "domain_transfer/root_search.h"

namespace orvane::infra::database {
class Db;
class WriteGate;
class Connection;
}  // namespace orvane::infra::database
namespace orvane::infra::scan {
class ScanCoordinator;
}

namespace orvane::domain::transfer {

struct BundleMatchResult {
  std::vector<std::int64_t> matched_ids;
  std::vector<std::int64_t> missing_ids;
  std::vector<std::string> examples;
  std::optional<std::filesystem::path> root;
  std::uint32_t total = 0, matched = 0, missing = 0;
};

enum class MatchPhase { Searching, Matching };
// (phase, processed, total): searching reports examined folders with total
// 0; matching reports checked files every 50 and after the last.
using MatchProgress = std::function<void(MatchPhase, std::uint32_t, std::uint32_t)>;

// Reads every row of `files` (id order), finds the root below the start
// folder and checks each row there. Errors: Db, Cancelled.
[[nodiscard]] Result<BundleMatchResult, LibraryIoError> match_bundle_files(
    infra::database::Connection& meta, const RootSearchOptions& options, MatchPrecision precision,
    const std::optional<std::string>& hint, const std::function<bool()>& cancel,
    const infra::database::AudioProbe& probe = {}, const MatchProgress& progress = {});

// The root match of the import dialog: the bundle's catalogue alone is
// unpacked into a private folder, checked like an import's, and matched.
// Errors: Io, Zip, Message, Db, Cancelled.
[[nodiscard]] Result<BundleMatchResult, LibraryIoError> run_match_ovlib_root(
    infra::database::Db& db, const std::filesystem::path& bundle, const RootSearchOptions& options,
    MatchPrecision precision, const std::function<bool()>& cancel, const MatchProgress& progress);

// Deletes the staged rows that are not kept (files, metadata, tags,
// waveforms, audio features). Errors: Db.
[[nodiscard]] Result<void, LibraryIoError> prune_staged_bundle(const std::filesystem::path& staging,
                                                              const std::vector<std::int64_t>& kept,
                                                              bool waveform_included);

// The text without Unicode white space at either end (ASCII spaces and
// controls, NBSP, the U+2000 spaces, ideographic space, ...).
std::string trim_unicode_space(std::string_view text);

// The refusal of a search location that is no folder: not there, or there
// but something else (a file).
std::string search_start_refusal(const std::filesystem::path& start);

struct ImportRequest {
  std::filesystem::path bundle;
  std::string display_name;  // as given; trimmed here
  RootSearchOptions search;
  MatchPrecision precision = MatchPrecision::Size;
  bool exclude_missing = false;
  infra::database::AudioProbe probe;  // for the header precision; may be empty
  // The registered libraries the user agreed this import may replace. The
  // bundle names its older copies only through its own manifest, which
  // anyone can write: an older copy not among these refuses the import.
  std::vector<std::uint32_t> confirmed_replacements;
};

struct ImportOutcome {
  std::uint32_t library_id = 0;  // 0 when held back
  std::uint32_t file_count = 0;
  std::uint32_t total_in_ovlib = 0;
  std::vector<std::string> held_busy;  // busy older copies of a held import
  ReplaceOutcome replace;
};

// The refusal of an import whose older copies are not all confirmed.
std::string unconfirmed_replacement_text(const std::vector<OlderCopy>& unconfirmed);

struct ImportContext {
  infra::database::Db* db = nullptr;
  infra::database::WriteGate* gate = nullptr;  // optional
  infra::scan::ScanCoordinator* coordinator = nullptr;
  std::function<bool()> cancel;
  std::function<std::int64_t()> now_secs;  // default: the system clock
  // Test hook: called with the name of each step as it starts ("moved",
  // "registered", ...); a step named here can be made to fail by throwing.
  std::function<void(std::string_view)> step;
};

// The whole import job: the argument checks that need no unpacking, the
// commit marker, the staging folder, the procedure, the marker's last stage.
// Errors: the rejection text the front-end shows.
[[nodiscard]] Result<ImportOutcome, std::string> run_library_import(const ImportContext& context,
                                                                    const ImportRequest& request);

}  // namespace orvane::domain::transfer
