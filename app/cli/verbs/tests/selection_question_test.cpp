// The window's selection answer read strictly: both shapes, optional spans,
// and an error that names the record that did not fit.
#include "cli_verbs/selection_question.h"

#include <gtest/gtest.h>

namespace orvane::cli_verbs {
namespace {

// Uses EXPECT because an ASSERT cannot stand in a function that returns a value. Text that does
// not parse is marked as a failure and goes on as null, which the reader refuses.
json::Json parse(const char* text) {
  auto v = json::parse_strict(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : json::Json();
}

// Arrays are read by place: items then rate, and within an item library, file, start, end. So
// `[4,1,null,3.5]` is file 1 of library 4 with no start and an end of 3.5, and a tail that is cut
// short means the same as null.
TEST(SelectionAnswer, ReadsObjectsAndArrays) {
  struct Case {
    const char* name;
    const char* text;
    std::vector<SelectedEntry> items;
    double rate;
  };
  const Case cases[] = {
      {"objects, keys in any order, unknown keys ignored",
       R"({"rate":0.5,"items":[{"fileId":7,"libraryId":2,"startS":1.25,"endS":2,"extra":true},{"libraryId":0,"fileId":12}]})",
       {{2, 7, 1.25, 2.0}, {0, 12, std::nullopt, std::nullopt}},
       0.5},
      {"arrays with a short tail", R"([[[3,9223372036854775807],[4,1,null,3.5]],1])",
       {{3, INT64_MAX, std::nullopt, std::nullopt}, {4, 1, std::nullopt, 3.5}},
       1.0},
      {"nothing selected", R"({"items":[],"rate":1.5})", {}, 1.5},
      {"the largest library id", R"({"items":[[4294967295,-1]],"rate":1})", {{4294967295u, -1, std::nullopt, std::nullopt}}, 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = read_selection_answer(parse(c.text));
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(got->items, c.items);
    // An exact comparison holds here because 0.5, 1 and 1.5 have exact binary forms. A rate such
    // as 0.1 would depend on rounding.
    EXPECT_EQ(got->rate, c.rate);
  }
}

// A fault in the outer object names SelectionAnswer, one inside an item names SelectedEntry. The
// library id must be a whole number from 0 to 4294967295, so 4294967296, -1 and 1.5 are refused,
// while a file id of -1 is accepted above.
TEST(SelectionAnswer, RefusesWrongShapes) {
  struct Case {
    const char* text;
    const char* names;  // the record the error names
  };
  const Case cases[] = {
      {R"(null)", "struct SelectionAnswer"},
      {R"({"items":[]})", "struct SelectionAnswer"},
      {R"({"rate":1})", "struct SelectionAnswer"},
      {R"([[],1,2])", "struct SelectionAnswer"},
      {R"({"items":{},"rate":1})", "struct SelectionAnswer"},
      {R"({"items":[],"rate":"fast"})", "struct SelectionAnswer"},
      {R"({"items":[[1]],"rate":1})", "struct SelectedEntry"},
      {R"({"items":[[1,2,3,4,5]],"rate":1})", "struct SelectedEntry"},
      {R"({"items":[{"libraryId":1}],"rate":1})", "struct SelectedEntry"},
      {R"({"items":[{"libraryId":-1,"fileId":1}],"rate":1})", "struct SelectedEntry"},
      {R"({"items":[{"libraryId":4294967296,"fileId":1}],"rate":1})", "struct SelectedEntry"},
      {R"({"items":[{"libraryId":1.5,"fileId":1}],"rate":1})", "struct SelectedEntry"},
      {R"({"items":[{"libraryId":1,"fileId":"7"}],"rate":1})", "struct SelectedEntry"},
      {R"({"items":[{"libraryId":1,"fileId":7,"startS":"0"}],"rate":1})", "struct SelectedEntry"},
      {R"({"items":["1:7"],"rate":1})", "struct SelectedEntry"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = read_selection_answer(parse(c.text));
    ASSERT_FALSE(got);
    // Looks for the record's name anywhere in the message, which leaves the rest of the wording
    // free to change.
    EXPECT_NE(got.error().find(c.names), std::string::npos) << got.error();
  }
}

}  // namespace
}  // namespace orvane::cli_verbs
