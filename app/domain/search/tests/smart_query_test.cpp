// Reading, checking and compiling smart-collection rules.
#include <gtest/gtest.h>

#include "domain_search/smart_query.h"

namespace orvane::domain::search {
namespace {

// Shared by the errors about the JSON text and its shape. An unsupported version has its own
// message without this prefix.
constexpr std::string_view kBadJson = "smart query JSON が不正です: ";

TEST(SmartQueryFormat, ReadsMinimalAndFullRules) {
  // White space around the object is accepted. Missing conditions become an empty list, while
  // library_ids and match_mode stay unset, so absent can be told from given.
  auto minimal = parse_smart_query(R"(  {"version":2,"query":""}  )");
  ASSERT_TRUE(minimal) << minimal.error();
  EXPECT_TRUE(minimal->conditions.empty());
  EXPECT_FALSE(minimal->library_ids);
  EXPECT_FALSE(minimal->match_mode);

  // Version 1 is read as well as 2, and an extra key such as "x" on a condition doesn't stop the
  // reading.
  auto full = parse_smart_query(R"({"version":1,"query":"  rain ","libraryId":7,
      "scopeFolderIds":[1,2],"tagIds":[3],"tagMode":"AND","matchMode":"any","traceId":"x","limit":4,
      "sort":{"key":"title","direction":"desc"},"searchFields":{"title":false},
      "formatFilters":{"ratings":[5]},
      "conditions":[{"field":"size","operator":"gt","value":{"value":5,"type":"number"},"x":1},
                    {"field":"modifiedAt","operator":"gte","value":{"type":"relativeDays","value":0}}]})");
  ASSERT_TRUE(full) << full.error();
  // The query keeps its spaces: reading doesn't trim it.
  EXPECT_EQ(full->query, "  rain ");
  EXPECT_EQ(full->library_id, 7u);
  EXPECT_EQ(full->scope_folder_ids, (std::vector<std::uint32_t>{1, 2}));
  ASSERT_EQ(full->conditions.size(), 2u);
  // This row gives "value" before "type", so the reader can't rely on meeting the type first.
  EXPECT_EQ(full->conditions[0].value.type, SmartValueType::Number);
  EXPECT_EQ(full->conditions[0].value.value, 5);
  EXPECT_EQ(full->conditions[1].value.type, SmartValueType::RelativeDays);
  ASSERT_TRUE(full->sort);
  EXPECT_EQ(full->sort->key, "title");
}

TEST(SmartQueryFormat, RefusesWithTheJsonOrVersionMessage) {
  struct Case {
    const char* name;
    const char* text;
    std::string want;  // exact text, or the JSON prefix only when empty after the prefix
  };
  // A missing version is a JSON error, while 3 or 0 is read and then refused with the version
  // message. Types are strict: 2.0 is refused for an i64 although it is whole, and a repeated key
  // is an error instead of the last one winning.
  const Case cases[] = {
      {"not json", "{nope", std::string(kBadJson)},
      {"not an object", "[]", std::string(kBadJson) + "invalid type: sequence, expected struct SmartQuery"},
      {"no version", R"({"query":""})", std::string(kBadJson) + "missing field `version`"},
      {"no query", R"({"version":2})", std::string(kBadJson) + "missing field `query`"},
      {"conditions null", R"({"version":2,"query":"","conditions":null})",
       std::string(kBadJson) + "invalid type: null, expected a sequence"},
      {"negative library", R"({"version":2,"query":"","libraryId":-1})",
       std::string(kBadJson) + "invalid value: integer `-1`, expected u32"},
      {"fractional tag", R"({"version":2,"query":"","tagIds":[1.5]})",
       std::string(kBadJson) + "invalid type: floating point `1.5`, expected u32"},
      {"duplicate key", R"({"version":2,"query":"","query":"x"})",
       std::string(kBadJson) + "duplicate field `query`"},
      {"trailing text", R"({"version":2,"query":""} x)", std::string(kBadJson)},
      {"unknown value type", R"({"version":2,"query":"","conditions":[
           {"field":"size","operator":"gt","value":{"type":"text","value":1}}]})",
       std::string(kBadJson) +
           "unknown variant `text`, expected one of `number`, `numberList`, `numberRange`, "
           "`stringList`, `boolean`, `date`, `dateRange`, `relativeDays`"},
      {"negative relative days", R"({"version":2,"query":"","conditions":[
           {"field":"modifiedAt","operator":"gt","value":{"type":"relativeDays","value":-1}}]})",
       std::string(kBadJson) + "invalid value: integer `-1`, expected u32"},
      {"number 2.0", R"({"version":2,"query":"","conditions":[
           {"field":"size","operator":"gt","value":{"type":"number","value":2.0}}]})",
       std::string(kBadJson) + "invalid type: floating point `2.0`, expected i64"},
      {"row without operator", R"({"version":2,"query":"","conditions":[
           {"field":"size","value":{"type":"number","value":2}}]})",
       std::string(kBadJson) + "missing field `operator`"},
      {"range without max", R"({"version":2,"query":"","conditions":[
           {"field":"size","operator":"between","value":{"type":"numberRange","min":2}}]})",
       std::string(kBadJson) + "missing field `max`"},
      {"version 3", R"({"version":3,"query":""})", "smart query の version が未対応です: 3"},
      {"version 0", R"({"version":0,"query":""})", "smart query の version が未対応です: 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = parse_smart_query(c.text);
    ASSERT_FALSE(got);
    // Where want is the bare prefix, the wording after it is left open. The test asks only that
    // something follows, so the message still explains itself.
    if (c.want == kBadJson) {
      EXPECT_EQ(got.error().rfind(kBadJson, 0), 0u) << got.error();
      EXPECT_GT(got.error().size(), kBadJson.size());
    } else {
      EXPECT_EQ(got.error(), c.want);
    }
  }
}

// One rule text with the given rows and match mode.
SmartQuery rule(std::string_view rows, std::string_view match_mode = "") {
  // The object is left open here. Each later part starts with its own comma, and the last one
  // closes the array and the object.
  std::string text = R"({"version":2,"query":"")";
  // With no match mode given the key is left out altogether, so the parsed rule has it unset and
  // not blank.
  if (!match_mode.empty()) text += R"(,"matchMode":")" + std::string(match_mode) + "\"";
  text += R"(,"conditions":[)" + std::string(rows) + "]}";
  auto q = parse_smart_query(text);
  EXPECT_TRUE(q) << q.error();
  return q ? *q : SmartQuery{};
}

// value goes in as raw JSON, so callers pass a complete object with its type. Field and operator
// are quoted but not escaped, so they must be plain words.
std::string row(std::string_view field, std::string_view op, std::string_view value) {
  return R"({"field":")" + std::string(field) + R"(","operator":")" + std::string(op) +
         R"(","value":)" + std::string(value) + "}";
}

TEST(SmartQueryValidation, MessagesForEveryRefusal) {
  struct Case {
    const char* name;
    std::string rows;
    const char* match_mode;
    const char* want;
  };
  const char* num5 = R"({"type":"number","value":5})";
  // Several cases pin the order of checks. Rows stop at the first bad one, so "colour" is reported
  // and "x" never reached. An unknown operator is reported before a wrong value type, and an
  // unknown file type before a bad operator: "mp9" with gt names mp9, "mp3" with gt names gt. File
  // type names aren't trimmed, so " wav" is unknown.
  const Case cases[] = {
      {"match mode word", row("size", "gt", num5), "both", "未知の matchMode です: both"},
      {"match mode capitals", row("size", "gt", num5), "ALL", "未知の matchMode です: ALL"},
      {"unknown field stops at first bad row",
       row("size", "gt", num5) + "," + row("colour", "eq", num5) + "," + row("x", "y", num5), "",
       "未知の条件フィールドです: colour"},
      {"operator before value", row("sampleRate", "like", R"({"type":"boolean","value":true})"), "",
       "未知の条件演算子です: like"},
      {"date value on numeric", row("duration", "eq", R"({"type":"date","value":1})"), "",
       "条件値の型が演算子/フィールドと整合しません"},
      {"number on date", row("modifiedAt", "eq", num5), "",
       "条件値の型が演算子/フィールドと整合しません"},
      {"in on date", row("modifiedAt", "in", R"({"type":"numberList","value":[1]})"), "",
       "in / notIn の値は numberList が必要です"},
      {"in empty", row("rating", "in", R"({"type":"numberList","value":[]})"), "",
       "in / notIn の値が空です (全件一致 / 全件不一致に化けるため拒否)"},
      {"between wrong type", row("duration", "between", R"({"type":"dateRange","min":1,"max":2})"),
       "", "between の値は numberRange / dateRange が必要です"},
      {"date range reversed",
       row("modifiedAt", "between", R"({"type":"dateRange","min":2000,"max":1999})"), "",
       "between の範囲が逆転しています (min > max)"},
      {"hasLoop value", row("hasLoop", "eq", num5), "", "hasLoop の値は boolean が必要です"},
      {"hasLoop op", row("hasLoop", "gt", R"({"type":"boolean","value":true})"), "",
       "hasLoop で使えない演算子です: gt"},
      {"fileType value", row("fileType", "in", num5), "", "fileType の値は stringList が必要です"},
      {"fileType empty", row("fileType", "in", R"({"type":"stringList","value":[]})"), "",
       "fileType の値が空です (全件一致 / 全件不一致に化けるため拒否)"},
      {"fileType blank name", row("fileType", "in", R"({"type":"stringList","value":[" wav"]})"),
       "", "未知のファイル種別です:  wav"},
      {"fileType name before op", row("fileType", "gt", R"({"type":"stringList","value":["mp9"]})"),
       "", "未知のファイル種別です: mp9"},
      {"fileType op", row("fileType", "gt", R"({"type":"stringList","value":["mp3"]})"), "",
       "fileType で使えない演算子です: gt"},
      {"untagged op", row("untagged", "neq", R"({"type":"stringList","value":["all"]})"), "",
       "untagged で使えない演算子です: neq"},
      {"untagged value", row("untagged", "eq", num5), "", "untagged の値は stringList が必要です"},
      {"untagged capitals", row("untagged", "eq", R"({"type":"stringList","value":["UCS"]})"), "",
       "untagged の値は \"all\" / \"ucs\" の 1 要素が必要です"},
      {"untagged two", row("untagged", "eq", R"({"type":"stringList","value":["all","ucs"]})"), "",
       "untagged の値は \"all\" / \"ucs\" の 1 要素が必要です"},
      {"ucs value", row("ucsCategory", "eq", num5), "", "ucsCategory の値は stringList が必要です"},
      {"ucs empty", row("ucsCategory", "eq", R"({"type":"stringList","value":[]})"), "",
       "ucsCategory の値が空です"},
      {"ucs op", row("ucsCategory", "lt", R"({"type":"stringList","value":["a"]})"), "",
       "ucsCategory で使えない演算子です: lt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // rule has already parsed the text, so the refusal comes from validation. None of these
    // messages depends on the time, so 0 will do.
    auto got = validate_smart_query(rule(c.rows, c.match_mode), 0);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), c.want);
  }
}

// "both" is refused as soon as there is a row, as the case "match mode word" shows. Without rows
// there is nothing to combine, so it is passed over.
TEST(SmartQueryValidation, NoRowsIgnoresTheMatchMode) {
  auto q = parse_smart_query(R"({"version":2,"query":"","matchMode":"both"})");
  ASSERT_TRUE(q);
  auto got = validate_smart_query(*q, 0);
  ASSERT_TRUE(got) << got.error();
  // Success holding an empty optional: the rule is valid but has no conditions to apply. Callers
  // must check both levels before reading the rows.
  EXPECT_FALSE(got->has_value());
}

TEST(SmartQueryValidation, CompilesOperandsAgainstTheTimeOfEvaluation) {
  // Ends in 123 ms so that the cases also show the remainder being dropped: operands are in whole
  // seconds, here 1'700'000'000.
  const std::int64_t now_ms = 1'700'000'000'123;
  struct Case {
    const char* name;
    std::string row;
    SmartCondition want;
  };
  // Builds the expected numeric condition. Operands that an operator doesn't use stay 0 or empty,
  // and they count in the comparison, so the compiler must leave them that way too.
  auto numeric = [](SmartField f, SmartOpKind k, std::int64_t a, std::int64_t b = 0,
                    std::vector<std::int64_t> list = {}) {
    return SmartCondition(NumericCondition{f, SmartOp{k, a, b, std::move(list)}});
  };
  // Seven days back is 1'700'000'000 - 604'800 = 1'699'395'200. Date ranges are floored before the
  // order check, so 1999 to 1500 ms becomes 1 to 1 and passes, while 2000 to 1999 becomes 2 to 1
  // and is refused. Durations aren't converted: 5000 stays 5000. "neq false" on hasLoop compiles
  // to the same condition as "eq true".
  const Case cases[] = {
      {"relative days", row("modifiedAt", "gte", R"({"type":"relativeDays","value":7})"),
       numeric(SmartField::ModifiedAt, SmartOpKind::Gte, 1'700'000'000 - 7 * 86400)},
      {"relative zero is now", row("scannedAt", "lt", R"({"type":"relativeDays","value":0})"),
       numeric(SmartField::ScannedAt, SmartOpKind::Lt, 1'700'000'000)},
      {"negative ms floors", row("modifiedAt", "lt", R"({"type":"date","value":-1})"),
       numeric(SmartField::ModifiedAt, SmartOpKind::Lt, -1)},
      {"1999 ms", row("modifiedAt", "lt", R"({"type":"date","value":1999})"),
       numeric(SmartField::ModifiedAt, SmartOpKind::Lt, 1)},
      {"date range equal after flooring",
       row("modifiedAt", "between", R"({"type":"dateRange","min":1999,"max":1500})"),
       numeric(SmartField::ModifiedAt, SmartOpKind::Between, 1, 1)},
      {"equal number range", row("duration", "between", R"({"type":"numberRange","min":5000,"max":5000})"),
       numeric(SmartField::Duration, SmartOpKind::Between, 5000, 5000)},
      {"notIn kept as listed", row("rating", "notIn", R"({"type":"numberList","value":[0,0,3]})"),
       numeric(SmartField::Rating, SmartOpKind::NotIn, 0, 0, {0, 0, 3})},
      {"file types", row("fileType", "in", R"({"type":"stringList","value":["WAV","Aiff"]})"),
       SmartCondition(FileTypeCondition{false, {0, 1}})},
      {"file type neq", row("fileType", "neq", R"({"type":"stringList","value":["mp3"]})"),
       SmartCondition(FileTypeCondition{true, {2}})},
      {"untagged ucs", row("untagged", "eq", R"({"type":"stringList","value":["ucs"]})"),
       SmartCondition(UntaggedCondition{true})},
      {"hasLoop neq false", row("hasLoop", "neq", R"({"type":"boolean","value":false})"),
       SmartCondition(HasLoopCondition{true})},
      {"ucs trimmed and lowered", row("ucsCategory", "notIn", "{\"type\":\"stringList\",\"value\":[\" Ambience\xE3\x80\x80\"]}"),
       SmartCondition(UcsCategoryCondition{true, {"ambience"}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = validate_smart_query(rule(c.row, "any"), now_ms);
    ASSERT_TRUE(got) << got.error();
    // Checked before the double dereference below, which would be undefined on an empty optional.
    ASSERT_TRUE(got->has_value());
    EXPECT_TRUE((*got)->match_any);
    ASSERT_EQ((*got)->rows.size(), 1u);
    EXPECT_EQ((*got)->rows[0], c.want);
  }
}

// The same parsed rule is compiled twice. At day 1 the limit is 86'400 - 86'400 = 0 seconds, at
// day 2 it is 86'400. A compiled rule therefore goes stale and must be rebuilt for each
// evaluation.
TEST(SmartQueryValidation, RelativeDaysAgeBetweenEvaluations) {
  SmartQuery q = rule(row("modifiedAt", "gte", R"({"type":"relativeDays","value":1})"));
  auto day1 = validate_smart_query(q, 86'400'000);
  auto day2 = validate_smart_query(q, 2 * 86'400'000);
  ASSERT_TRUE(day1 && day2);
  EXPECT_NE((*day1)->rows[0], (*day2)->rows[0]);
}

// Integer division in C++ rounds toward zero, so -1 / 1000 would give 0 and put a moment before
// 1970 in the wrong second. Flooring gives -1, and -1001 gives -2.
TEST(SmartQueryValidation, FloorDivisionTowardNegativeInfinity) {
  EXPECT_EQ(floor_ms_to_secs(-1), -1);
  EXPECT_EQ(floor_ms_to_secs(-1000), -1);
  EXPECT_EQ(floor_ms_to_secs(-1001), -2);
  EXPECT_EQ(floor_ms_to_secs(999), 0);
  EXPECT_EQ(floor_ms_to_secs(1000), 1);
}

}  // namespace
}  // namespace orvane::domain::search
