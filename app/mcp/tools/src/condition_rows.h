#pragma once
// The condition rows of a smart collection ({field, operator, value}, the
// value tagged by `type`) as the assistant's changing tools take them: a
// typed schema whose records are closed, and a reader that holds the rows to
// it before anything runs. The stored rule format is not touched: it still
// skips keys it does not know; only these tools' arguments are held to the
// declared keys, so a typo cannot pass as a row that runs.
#include <string>
#include <vector>

#include "base/result.h"
#include "base/strict_json.h"
#include "schema_fields.h"

namespace orvane::mcp_tools {

// The records the rows are published with, for a root schema's $defs.
const std::vector<schema::Record>& condition_row_records();

// The schema of a `conditions` argument: any value (the rule build answers a
// value that is no list with its own text), and when a list, rows.
schema::Node condition_rows_schema();

// Checks `rows`, when a list, as condition rows: every key declared, every
// value of its declared JSON type, `type` one of the value kinds. The
// argument reader's text of the first fault. Field and operator names and
// whether a value suits them are left to the rule check.
Result<void, std::string> check_condition_rows(const json::Json& rows);

}  // namespace orvane::mcp_tools
