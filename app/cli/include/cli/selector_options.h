#pragma once
// The options that commands selecting sounds share: --where, --not,
// --strength, --q-fields, paging and --min-seed-hits, read into checked values.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "cli/cmd_error.h"
#include "cli/parse_args.h"

namespace orvane::cli {

enum class WhereOp { Eq, Ne, Lt, Le, Gt, Ge, Match, In };

struct WhereCondition {
  std::string field;
  WhereOp op = WhereOp::Eq;
  std::vector<std::string> values;  // one value, or the list of `in`
};

enum class Strength { High, Medium, Low };

struct Paging {
  std::uint32_t limit = 5000;
  std::optional<std::string> cursor;
  bool all = false;
};

Result<WhereCondition, CmdError> parse_where(std::string_view text);
std::vector<std::string> option_values(const FlagMap& options, const std::string& name);
// {"not":{"ref":[...]}}, {"not":{"in":[...]}} or {"not":{"any":[{"ref":[...]},{"in":[...]}]}}:
// range references (dir:, home:, library:, libfolder:, colfolder:, collection:,
// library-set:, scratch:) go to "in", every other reference to "ref".
SortedJson parse_not_refs(const std::vector<std::string>& values);
// --not takes references only: a value that is JSON (a condition tree meant
// for --select) is refused with the way to write it, never read as a path.
Result<void, CmdError> check_not_value(std::string_view value);
Result<Strength, CmdError> parse_strength(std::string_view text);
Result<std::uint32_t, CmdError> parse_u32_option(std::string_view name, std::string_view text);
Result<Paging, CmdError> parse_paging(const FlagMap& options, bool similar_to);
CmdError min_seed_hits_error();
Result<std::vector<std::string>, CmdError> parse_q_fields(const std::vector<std::string>& values);

}  // namespace orvane::cli
