#pragma once
// Tags sounds UCS / category / subcategory from the UCS value the scanner
// found in their metadata, across libraries, as one journalled change whose
// attachments can be undone (the tags it creates stay).
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "database/db.h"
#include "domain_mutation/mut_error.h"
#include "domain_mutation/undo_history.h"
#include "search_index/state.h"

namespace orvane::domain::mutation {

// `Unrecorded` is the window's run: no journal, and the undo step is left as
// it was (the window's other changes do not journal either).
enum class UcsJournalMode : std::uint8_t { AlwaysRecord = 0, RecordIfChanged = 1, NoJournal = 2, Unrecorded = 3 };

// Scans and exports claim their library; a claimed library is skipped.
struct LibraryClaims {
  std::function<bool(std::uint32_t library_id)> claim;  // false: busy
  std::function<void(std::uint32_t library_id)> release;
};

struct UcsAutotagOutcome {
  std::vector<std::pair<std::uint32_t, std::string>> failed_libraries;
  // Those of them another program kept from being written (a file of the
  // data folder it held past the wait): their reason names the file.
  std::vector<std::uint32_t> held_libraries;
  std::uint32_t library_count = 0;
  std::uint32_t tagged_files = 0;
  std::uint32_t created_tags = 0;
  std::uint32_t new_attachments = 0;
  std::uint32_t failed_count = 0;
  bool cancelled = false;
  bool undo_available = false;
};

// Busy: a scan or export claimed the library; Held: another program held a
// file of the data folder past the wait.
enum class UcsLibraryFailure : std::uint8_t { None = 0, Busy, Unreadable, Unwritable, Held };

// One library's end, in processing order; a library the run never reached
// (cancelled before it) gets none.
struct UcsLibraryReport {
  std::size_t index = 0;  // position in the given ids
  std::uint32_t library_id = 0;
  std::uint32_t tagged_files = 0;  // files whose value gave a path, tagged before or not
  std::uint32_t created_tags = 0;
  std::uint32_t new_attachments = 0;
  UcsLibraryFailure failure = UcsLibraryFailure::None;
  std::string detail;  // the underlying error's text, for a failure other than Busy
};

// Rows read so far of the library being tagged, every one counted whether or
// not its value gave a path.
struct UcsRowProgress {
  std::size_t index = 0;
  std::uint32_t library_id = 0;
  std::uint64_t processed = 0;
  std::uint64_t total = 0;
};

// What a caller that shows progress is told; either may be empty. Rows are
// reported at most about a hundred times per library, and always at its last.
struct UcsAutotagReporting {
  std::function<void(const UcsRowProgress&)> rows;
  std::function<void(const UcsLibraryReport&)> library_done;
};

struct UcsAutotagContext {
  infra::database::Db& db;
  search_index::SearchIndexState& index;
  UndoHistory& history;
  LibraryClaims claims;
  std::function<bool()> cancelled;
  UcsAutotagReporting reporting = {};
};

// Tag names are the value's own spelling ("Water - Rain" gives UCS, Water,
// Rain): files are tagged as their metadata writes them, by every face; a
// tag the sibling name rule holds for the same name (a top-level "ucs",
// "water" beside "Water") is found, not made again.
// A run that attaches nothing never replaces the undo step, whatever the mode.
[[nodiscard]] Result<UcsAutotagOutcome, MutError> run_ucs_autotag(UcsAutotagContext& context,
                                                                  const std::vector<std::uint32_t>& library_ids,
                                                                  UcsJournalMode mode);

// (files with a usable UCS value, all files) of a library.
[[nodiscard]] Result<std::pair<std::uint32_t, std::uint32_t>, infra::database::DbError> count_ucs_files(
    infra::database::Db& db, std::uint32_t library_id);

// The library's (file id, UCS value) rows that carry a usable value, as the
// auto-tagging reads them.
using UcsValues = std::vector<std::pair<std::int64_t, std::string>>;
[[nodiscard]] Result<UcsValues, infra::database::DbError> read_usable_ucs_values(infra::database::Db& db,
                                                                                  const std::string& library_uuid);

}  // namespace orvane::domain::mutation
