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

enum class UcsJournalMode : std::uint8_t { AlwaysRecord = 0, RecordIfChanged = 1, NoJournal = 2 };

// Scans and exports claim their library; a claimed library is skipped.
struct LibraryClaims {
  std::function<bool(std::uint32_t library_id)> claim;  // false: busy
  std::function<void(std::uint32_t library_id)> release;
};

struct UcsAutotagOutcome {
  std::vector<std::pair<std::uint32_t, std::string>> failed_libraries;
  std::uint32_t library_count = 0;
  std::uint32_t tagged_files = 0;
  std::uint32_t created_tags = 0;
  std::uint32_t new_attachments = 0;
  std::uint32_t failed_count = 0;
  bool cancelled = false;
  bool undo_available = false;
};

struct UcsAutotagContext {
  infra::database::Db& db;
  search_index::SearchIndexState& index;
  UndoHistory& history;
  LibraryClaims claims;
  std::function<bool()> cancelled;
};

// A run that attaches nothing never replaces the undo step, whatever the mode.
[[nodiscard]] Result<UcsAutotagOutcome, MutError> run_ucs_autotag(UcsAutotagContext& context,
                                                                  const std::vector<std::uint32_t>& library_ids,
                                                                  UcsJournalMode mode);

// (files with a usable UCS value, all files) of a library.
[[nodiscard]] Result<std::pair<std::uint32_t, std::uint32_t>, infra::database::DbError> count_ucs_files(
    infra::database::Db& db, std::uint32_t library_id);

}  // namespace orvane::domain::mutation
