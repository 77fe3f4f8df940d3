#pragma once
// The sounds of one smart collection, the one evaluation every face uses: its
// rule run on the loaded index, then its scope checked for a library,
// organizing folder, tag or folder that no longer exists. A rule that cannot
// be read, and one whose references are gone, select nothing: a rule that
// names a deleted tag would otherwise match every sound. Reads only.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "database/db.h"
#include "domain_search/catalogue_port.h"
#include "domain_search/index_port.h"
#include "domain_search/smart_evaluation.h"

namespace orvane::domain::search {

// What an evaluation reads. `now_ms` dates relative-day rules.
struct SmartDeps {
  infra::database::Db& db;
  SearchIndexPort& index;
  CataloguePort& catalogue;
  std::function<std::int64_t()> now_ms;
};

enum class SmartOutcomeKind { Rows, RefsBroken, Broken, NotFound };
struct SmartOutcome {
  SmartOutcomeKind kind = SmartOutcomeKind::NotFound;
  RowSet rows;  // Rows only; libraries being deleted are not left out
  bool selects() const { return kind == SmartOutcomeKind::Rows; }
};

// A rule's text, stored or a draft: Rows, RefsBroken or Broken. Errors: the
// display texts of the database or index.
[[nodiscard]] Result<SmartOutcome, std::string> evaluate_smart_rule(SmartDeps& deps, std::string_view rule);
// The stored rule of the smart collection with this uuid (or list id);
// NotFound when there is none or its rule is null.
[[nodiscard]] Result<SmartOutcome, std::string> evaluate_smart_members(SmartDeps& deps, std::string_view uuid);
[[nodiscard]] Result<SmartOutcome, std::string> evaluate_smart_list(SmartDeps& deps, std::uint32_t list_id);

// True as soon as a library, organizing folder, tag or directory the rule's
// scope used no longer exists, or a folder it names no longer does. A failed
// check counts as present.
bool smart_scope_refs_broken(SmartDeps& deps, const SmartQueryRun& run);

}  // namespace orvane::domain::search
