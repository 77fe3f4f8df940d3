#pragma once
// The JSON Schema that the organize tool publishes for its arguments: what
// assistants read about every key of an op, so its wording is fixed.
#include "base/strict_json.h"

namespace orvane::domain::organize {

// {"type": "object", "description", "required": ["ops"], "properties": {"ops"},
//  "definitions": {"OrganizeOpArgs", "SearchFieldsPatch"}}.
json::Json organize_args_schema();

}  // namespace orvane::domain::organize
