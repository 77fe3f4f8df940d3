#pragma once
// The sounds of one smart collection, the one evaluation every face uses: its
// rule run on the loaded index, then its scope checked for a library,
// organizing folder, tag or folder that no longer exists. A rule that cannot
// be read, and one whose references are gone, select nothing: a rule that
// names a deleted tag would otherwise match every sound. Reads only.
#include <cstdint>
#include <functional>
#include <optional>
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

// What every face says of a smart collection that selects nothing of its own
// fault: its rule names something gone, or cannot be read.
inline constexpr const char* kSmartMissingReference =
    "Something this smart collection refers to (a library, folder or tag) may be missing, so its sounds were not "
    "counted. It can be repaired with \"Edit Rules...\" in the app.";
inline constexpr const char* kSmartUnreadableConditions =
    "The conditions of this smart collection could not be read (they may be broken), so its sounds were not "
    "counted. They can be repaired with \"Edit Rules...\" in the app.";
// "collection:<name>: " and the sentence of its kind; none for one that selects.
std::optional<std::string> smart_outcome_warning(std::string_view name, SmartOutcomeKind kind);

// True as soon as a library, organizing folder, tag or directory the rule's
// scope used no longer exists, or a folder it names no longer does. A failed
// check counts as present.
bool smart_scope_refs_broken(SmartDeps& deps, const SmartQueryRun& run);

}  // namespace orvane::domain::search
