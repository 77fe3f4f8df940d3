// Smart-rule fields of collection plan ops.
#include "plan_smart_fields.h"

namespace orvane::cli::plans {

// Turns an op's "smart" and "q_fields" into option texts, stopping with badArgs at the first field
// of the wrong type, when `flags` may already hold the values read before it.
Result<void, CmdError> put_smart_fields(const PlanOp& op, tree::OptionMap& flags, bool required) {
  auto bad = [](std::string message) { return CmdError::make("badArgs", std::move(message)); };
  auto smart = op.fields.find("smart");
  if (smart == op.fields.end()) {
    if (required) return unexpected(bad("needs \"smart\" (the rules as the JSON --select takes)"));
    return {};
  }
  // An object is written back to JSON text, since options hold text; a string passes through
  // unchanged and its content is not checked here.
  if (smart->is_object()) flags["smart"].push_back(smart->dump());
  else if (smart->is_string()) flags["smart"].push_back(smart->get<std::string>());
  else return unexpected(bad("\"smart\" takes the rules as the JSON --select takes, or \"search-query:\""));
  if (auto q_fields = op.fields.find("q_fields"); q_fields != op.fields.end()) {
    if (!q_fields->is_array()) return unexpected(bad("\"q_fields\" takes an array of field names"));
    for (const auto& field : *q_fields) {
      if (!field.is_string()) return unexpected(bad("\"q_fields\" takes an array of field names"));
      flags["q-fields"].push_back(field.get<std::string>());
    }
  }
  return {};
}

}  // namespace orvane::cli::plans
