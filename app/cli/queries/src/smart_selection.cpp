#include "cli_queries/smart_selection.h"

namespace orvane::cli::queries {

std::optional<std::string> smart_selection_warning(std::string_view name, domain::search::SmartOutcomeKind kind) {
  using Kind = domain::search::SmartOutcomeKind;
  if (kind != Kind::RefsBroken && kind != Kind::Broken) return std::nullopt;
  return "collection:" + std::string(name) + ": " +
         (kind == Kind::RefsBroken ? kSmartMissingReference : kSmartUnreadableConditions);
}

}  // namespace orvane::cli::queries
