#pragma once
// The compiled condition rows of a smart-collection rule, good for one
// evaluation (relative dates are resolved against the time of compilation).
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace orvane::domain::search {

enum class SmartField : std::uint8_t {
  SampleRate,
  BitDepth,
  BitRate,
  Channels,
  FileType,
  HasLoop,
  Rating,
  Duration,
  Size,
  ModifiedAt,
  ScannedAt,
  Untagged,
  UcsCategory,
};

enum class SmartOpKind : std::uint8_t { Eq, Neq, Lt, Gt, Lte, Gte, Between, In, NotIn };

// For date fields every operand is whole seconds since 1970.
struct SmartOp {
  SmartOpKind kind = SmartOpKind::Eq;
  std::int64_t a = 0;               // the operand, or the minimum of Between
  std::int64_t b = 0;               // the maximum of Between
  std::vector<std::int64_t> list;   // In / NotIn
  bool operator==(const SmartOp&) const = default;
};

struct NumericCondition {  // numeric and date fields
  SmartField field;
  SmartOp op;
  bool operator==(const NumericCondition&) const = default;
};
struct FileTypeCondition {
  bool exclude = false;  // NotIn
  std::vector<std::uint8_t> codes;
  bool operator==(const FileTypeCondition&) const = default;
};
struct HasLoopCondition {
  bool wanted = false;
  bool operator==(const HasLoopCondition&) const = default;
};
struct UntaggedCondition {
  bool ucs_only = false;  // "ucs": no tag of the UCS branch; "all": no tag at all
  bool operator==(const UntaggedCondition&) const = default;
};
struct UcsCategoryCondition {
  bool exclude = false;
  std::vector<std::string> names;  // trimmed, lower-cased
  bool operator==(const UcsCategoryCondition&) const = default;
};

using SmartCondition = std::variant<NumericCondition, FileTypeCondition, HasLoopCondition,
                                    UntaggedCondition, UcsCategoryCondition>;

struct SmartConditionSet {
  std::vector<SmartCondition> rows;
  bool match_any = false;
  bool operator==(const SmartConditionSet&) const = default;
};

}  // namespace orvane::domain::search
