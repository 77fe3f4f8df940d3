#pragma once
// A --where condition turned into a ready test before anything is read: the
// field's class, a text matcher (folded texts), a format, flag or UCS test, or
// a value test over numbers and dates. Every refusal is returned at once.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "cli/cmd_error.h"
#include "cli/selector_options.h"
#include "search_index/query.h"

namespace orvane::cli::queries {

// The test of one signed 64-bit value (the search index's comparison).
using ValueTest = search_index::CompareOp;

// Number members: the index of the number fields, in this order.
enum class NumberMember : std::uint8_t {
  SizeBytes, ModifiedAt, SampleRate, BitDepth, Channels, BitRate, Length, Rating, ScannedAt
};
enum class FlagMember : std::uint8_t { Float, Loop, Checked, InPlayHistory };

struct WhereField {
  enum class Class { FileText, LibraryText, MetadataText, Number, Flag, Format, Ucs };
  Class cls = Class::FileText;
  std::string name;    // the canonical field name (length is length_s)
  std::string source;  // FileText: column; LibraryText: "name"/"uuid"; MetadataText: metadata key
  NumberMember number = NumberMember::SizeBytes;
  FlagMember flag = FlagMember::Float;
};

Result<WhereField, CmdError> lookup_where_field(std::string_view name);

// The field lookup and the test of its kind, as a query builds them; nothing
// is read. The first refusal is the answer.
Result<void, CmdError> check_where_condition(const WhereCondition& condition, std::int64_t now);

// One value of a number, length or date field in its stored unit (lengths in
// milliseconds, dates in seconds since 1970); badArgs "--where {}: not a valid
// value: {}" with the field's form as hint.
Result<std::int64_t, CmdError> parse_where_number(std::string_view field, NumberMember member, std::string_view text);
// "now-<n>d" (blanks around it dropped) with n from 1 to 36500; none otherwise.
std::optional<std::int64_t> relative_days_of(std::string_view text);

// Full lower-case mapping, then NFC.
std::string fold_for_compare(std::string_view text);

struct TextMatcher {
  WhereOp op = WhereOp::Eq;
  std::vector<std::string> values;  // folded
};
Result<TextMatcher, CmdError> build_text_matcher(const WhereCondition& condition);
bool text_matches(const TextMatcher& matcher, std::string_view text);

Result<ValueTest, CmdError> build_format_test(const WhereCondition& condition);
std::optional<bool> parse_bool_word(std::string_view text);
// The expected flag value: the value is read before the operator is checked.
Result<bool, CmdError> bool_condition_value(const WhereCondition& condition);
Result<bool, CmdError> ucs_value_matches(const WhereCondition& condition, std::string_view stored);
CmdError operator_not_supported(std::string_view field, WhereOp op, std::string_view allowed);
std::string_view where_op_text(WhereOp op);

// Numbers in their stored units (bytes, Hz, ms, seconds since 1970). Dates
// without a zone, and dates alone, are local time; a date alone is the whole
// local day (a short or long day around a clock change included). `now` is
// the command's clock in seconds since 1970, for now-<n>d.
Result<ValueTest, CmdError> build_value_test(const WhereCondition& condition, NumberMember member, std::int64_t now);

struct WhereDate {
  std::int64_t seconds = 0;
  bool date_alone = false;
  std::int64_t day_end = 0;  // date alone: the last second of that local day
};
Result<WhereDate, CmdError> parse_where_date(std::string_view field, NumberMember member, std::string_view text,
                                             std::int64_t now);

std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day);
// Local minus UTC at `t`, from the system's time zone rules; 0 when unknown.
std::int64_t local_utc_offset(std::int64_t t);
// The UTC instant of a local wall-clock time given as seconds since 1970 "as if UTC".
std::int64_t local_wall_to_utc(std::int64_t wall);

}  // namespace orvane::cli::queries
