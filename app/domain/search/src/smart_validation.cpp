// Checking and compiling the condition rows of a smart-collection rule. A row
// that would silently match everything or nothing is refused with a message.
#include <fmt/format.h>

#include <array>
#include <string_view>

#include "base/unicode.h"
#include "domain_search/smart_query.h"
#include "domain_search/text_util.h"

namespace orvane::domain::search {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

// A field added here without a case of its own in validate_smart_condition falls into the default
// branch and is compiled as a number.
constexpr std::array<std::pair<std::string_view, SmartField>, 13> kFields = {{
    {"sampleRate", SmartField::SampleRate},
    {"bitDepth", SmartField::BitDepth},
    {"bitRate", SmartField::BitRate},
    {"channels", SmartField::Channels},
    {"fileType", SmartField::FileType},
    {"hasLoop", SmartField::HasLoop},
    {"rating", SmartField::Rating},
    {"duration", SmartField::Duration},
    {"size", SmartField::Size},
    {"modifiedAt", SmartField::ModifiedAt},
    {"scannedAt", SmartField::ScannedAt},
    {"untagged", SmartField::Untagged},
    {"ucsCategory", SmartField::UcsCategory},
}};

// Operators that compare with one value. in, notIn and between need a list or a range and are
// handled apart.
constexpr std::array<std::pair<std::string_view, SmartOpKind>, 6> kScalarOps = {{
    {"eq", SmartOpKind::Eq},
    {"neq", SmartOpKind::Neq},
    {"lt", SmartOpKind::Lt},
    {"gt", SmartOpKind::Gt},
    {"lte", SmartOpKind::Lte},
    {"gte", SmartOpKind::Gte},
}};

// These fields are compared in whole seconds and take date values instead of plain numbers.
bool is_date_field(SmartField f) { return f == SmartField::ModifiedAt || f == SmartField::ScannedAt; }

// Compiles one numeric or date row. In the result a holds the compared value or the lower bound, b
// the upper bound of between, and the list the numbers of in and notIn. The value's type must
// match both the operator and the kind of field, so a plain number against a date field is
// refused.
Result<SmartOp, std::string> validate_condition_value(const SmartConditionDto& row, bool date,
                                                      std::int64_t now_ms) {
  const std::int64_t now_secs = floor_ms_to_secs(now_ms);
  const SmartValueDto& v = row.value;
  for (const auto& [name, kind] : kScalarOps) {
    if (row.op != name) continue;
    SmartOp op{kind, 0, 0, {}};
    if (v.type == SmartValueType::Number && !date) {
      op.a = v.value;
    } else if (v.type == SmartValueType::Date && date) {
      op.a = floor_ms_to_secs(v.value);
    } else if (v.type == SmartValueType::RelativeDays && date) {
      // Counts back from now: at 1700000000 seconds, 7 days give 1700000000 - 604800 = 1699395200.
      op.a = now_secs - v.value * kSecondsPerDay;
    } else {
      return unexpected(std::string("条件値の型が演算子/フィールドと整合しません"));
    }
    return op;
  }
  if (row.op == "in" || row.op == "notIn") {
    // Date fields have no list form, so in and notIn are refused for them whatever the value.
    if (date || v.type != SmartValueType::NumberList) {
      return unexpected(std::string("in / notIn の値は numberList が必要です"));
    }
    if (v.numbers.empty()) {
      return unexpected(std::string("in / notIn の値が空です (全件一致 / 全件不一致に化けるため拒否)"));
    }
    return SmartOp{row.op == "in" ? SmartOpKind::In : SmartOpKind::NotIn, 0, 0, v.numbers};
  }
  if (row.op == "between") {
    SmartOp op{SmartOpKind::Between, 0, 0, {}};
    if (!date && v.type == SmartValueType::NumberRange) {
      op.a = v.min;
      op.b = v.max;
    } else if (date && v.type == SmartValueType::DateRange) {
      // Both bounds are floored before they are compared. 5100 ms to 5900 ms becomes 5 to 5, which
      // passes, as equal bounds are allowed.
      op.a = floor_ms_to_secs(v.min);
      op.b = floor_ms_to_secs(v.max);
    } else {
      return unexpected(std::string("between の値は numberRange / dateRange が必要です"));
    }
    if (op.b < op.a) return unexpected(std::string("between の範囲が逆転しています (min > max)"));
    return op;
  }
  return unexpected(fmt::format("未知の条件演算子です: {}", row.op));
}

// eq / in include, neq / notIn exclude; anything else is refused by the caller.
std::optional<bool> list_op_excludes(std::string_view op) {
  if (op == "eq" || op == "in") return false;
  if (op == "neq" || op == "notIn") return true;
  return std::nullopt;
}

// The value is checked before the operator, so a row with an unknown type name and a bad operator
// is refused for the name.
Result<SmartCondition, std::string> validate_file_type(const SmartConditionDto& row) {
  if (row.value.type != SmartValueType::StringList) {
    return unexpected(std::string("fileType の値は stringList が必要です"));
  }
  if (row.value.strings.empty()) {
    return unexpected(std::string("fileType の値が空です (全件一致 / 全件不一致に化けるため拒否)"));
  }
  FileTypeCondition c;
  for (const std::string& name : row.value.strings) {
    auto code = file_type_from_name(name);
    if (!code) return unexpected(std::move(code).error());
    // Codes may repeat: aif and aiff both give 1.
    c.codes.push_back(*code);
  }
  auto exclude = list_op_excludes(row.op);
  if (!exclude) return unexpected(fmt::format("fileType で使えない演算子です: {}", row.op));
  c.exclude = *exclude;
  return SmartCondition(std::move(c));
}

// Takes eq alone, with exactly one element that is compared case-sensitively, so "UCS" is refused.
Result<SmartCondition, std::string> validate_untagged(const SmartConditionDto& row) {
  if (row.op != "eq") return unexpected(fmt::format("untagged で使えない演算子です: {}", row.op));
  if (row.value.type != SmartValueType::StringList) {
    return unexpected(std::string("untagged の値は stringList が必要です"));
  }
  const auto& list = row.value.strings;
  if (list.size() != 1 || (list[0] != "all" && list[0] != "ucs")) {
    return unexpected(std::string("untagged の値は \"all\" / \"ucs\" の 1 要素が必要です"));
  }
  // The flag is true for "ucs" and false for "all".
  return SmartCondition(UntaggedCondition{list[0] == "ucs"});
}

Result<SmartCondition, std::string> validate_ucs_category(const SmartConditionDto& row) {
  if (row.value.type != SmartValueType::StringList) {
    return unexpected(std::string("ucsCategory の値は stringList が必要です"));
  }
  if (row.value.strings.empty()) return unexpected(std::string("ucsCategory の値が空です"));
  UcsCategoryCondition c;
  for (const std::string& name : row.value.strings) {
    // Trimmed and lowercased, so " Ambience " is stored as "ambience". The name is not checked
    // against a list of known categories here.
    c.names.push_back(to_lower(trim_unicode_whitespace(name)));
  }
  auto exclude = list_op_excludes(row.op);
  if (!exclude) return unexpected(fmt::format("ucsCategory で使えない演算子です: {}", row.op));
  c.exclude = *exclude;
  return SmartCondition(std::move(c));
}

}  // namespace

// Rounds down, also below zero, where integer division would round towards zero. -1500 / 1000
// gives -1 with a remainder, so the result is lowered to -2; -2000 has no remainder and stays -2.
std::int64_t floor_ms_to_secs(std::int64_t ms) {
  std::int64_t q = ms / 1000;
  if (ms % 1000 != 0 && ms < 0) --q;
  return q;
}

// Case does not matter: "AIFF" gives 1. The refusal quotes the name as it was written.
Result<std::uint8_t, std::string> file_type_from_name(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::uint8_t>, 8> kTypes = {{
      {"wav", 0}, {"aif", 1}, {"aiff", 1}, {"mp3", 2}, {"flac", 3}, {"aac", 4}, {"ogg", 5}, {"m4a", 6},
  }};
  std::string lower = to_lower(name);
  for (const auto& [type, code] : kTypes) {
    if (lower == type) return code;
  }
  return unexpected(fmt::format("未知のファイル種別です: {}", name));
}

// Compiles one row by its field. Four fields have forms of their own; the others share the numeric
// path. The first thing found wrong refuses the row.
Result<SmartCondition, std::string> validate_smart_condition(const SmartConditionDto& row,
                                                             std::int64_t now_ms) {
  const SmartField* field = nullptr;
  for (const auto& entry : kFields) {
    if (row.field == entry.first) field = &entry.second;
  }
  if (field == nullptr) return unexpected(fmt::format("未知の条件フィールドです: {}", row.field));
  switch (*field) {
    case SmartField::HasLoop: {
      if (row.value.type != SmartValueType::Boolean) {
        return unexpected(std::string("hasLoop の値は boolean が必要です"));
      }
      if (row.op == "eq") return SmartCondition(HasLoopCondition{row.value.flag});
      // neq is folded into the flag, so the compiled condition needs no operator: neq true becomes
      // the same as eq false.
      if (row.op == "neq") return SmartCondition(HasLoopCondition{!row.value.flag});
      return unexpected(fmt::format("hasLoop で使えない演算子です: {}", row.op));
    }
    case SmartField::FileType:
      return validate_file_type(row);
    case SmartField::Untagged:
      return validate_untagged(row);
    case SmartField::UcsCategory:
      return validate_ucs_category(row);
    default: {
      auto op = validate_condition_value(row, is_date_field(*field), now_ms);
      if (!op) return unexpected(std::move(op).error());
      return SmartCondition(NumericCondition{*field, std::move(*op)});
    }
  }
}

// A rule without rows gives nullopt instead of an empty set, and its match mode is then not looked
// at. Otherwise a single refused row refuses the whole rule, since dropping it would change what
// the rule matches.
Result<std::optional<SmartConditionSet>, std::string> validate_smart_query(const SmartQuery& query,
                                                                           std::int64_t now_ms) {
  if (query.conditions.empty()) return std::optional<SmartConditionSet>{};
  SmartConditionSet set;
  // An absent mode means the same as "all".
  if (query.match_mode && *query.match_mode != "all") {
    if (*query.match_mode != "any") {
      return unexpected(fmt::format("未知の matchMode です: {}", *query.match_mode));
    }
    set.match_any = true;
  }
  for (const SmartConditionDto& row : query.conditions) {
    // Every row gets the same now_ms, so relative dates in one rule count from the same moment.
    auto compiled = validate_smart_condition(row, now_ms);
    if (!compiled) return unexpected(std::move(compiled).error());
    set.rows.push_back(std::move(*compiled));
  }
  return std::optional<SmartConditionSet>(std::move(set));
}

}  // namespace orvane::domain::search
