/*
 * Words the outcome of a smart collection: the same text serves as a warning or, wrapped as a
 * badArgs error, as the reason a change is refused; an outcome without a warning gives no refusal
 * either.
 */
#include "cli_queries/smart_selection.h"

namespace orvane::cli::queries {

std::optional<std::string> smart_selection_warning(std::string_view name, domain::search::SmartOutcomeKind kind) {
  return domain::search::smart_outcome_warning(name, kind);
}

std::optional<CmdError> smart_change_refusal(std::string_view name, domain::search::SmartOutcomeKind kind) {
  auto said = smart_selection_warning(name, kind);
  if (!said) return std::nullopt;
  return CmdError::make("badArgs", std::move(*said))
      .with_hint("nothing was changed: a change never goes through a smart collection it cannot evaluate; repair its "
                 "rules, or leave collection:" + std::string(name) + " out of the selection");
}

}  // namespace orvane::cli::queries
