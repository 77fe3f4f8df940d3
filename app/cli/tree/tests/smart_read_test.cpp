// Stored smart rules read back as --select JSON: what can be written, and
// every rule that cannot with its reason.
#include <gtest/gtest.h>

#include "cli_tree/smart_read.h"
#include "mutation_fixture.h"
#include "search_index/tag_tree_access.h"
#include "zone_scope.h"

namespace orvane::cli::tree {
namespace {

namespace mut = domain::mutation;
using infra::database::testing::core_exec;

// Saved rule texts are passed to read_smart_rules, and the answer is compared with the JSON a user
// could give to --select. The result has two sides: select holds the rules when they can be
// expressed, and not_expressed lists a rule with its reason when they cannot. In the table one
// rule of the second kind is enough to make select null. Expected texts are parsed with this
// helper, so the comparison is between JSON values and spacing does not matter.
SortedJson j(const std::string& text) { return SortedJson::parse(text); }

class SmartRead : public mut::testing::MutationTest {
 protected:
  void SetUp() override {
    MutationTest::SetUp();
    // Tag 3 is put into the index's tag tree, so a rule with tag id 3 can be written as the path
    // "A/A1". Id 9 is not added and serves as the tag that is gone.
    search_index::TagNode node;
    node.id = 3;
    node.name = "A1";
    node.path = "A/A1";
    ASSERT_TRUE(
        search_index::edit_tag_tree(index, [&](search_index::TagIndex& tags) { tags.insert_tag(std::move(node)); }));
  }
  // Throws instead of asserting, because a fatal gtest assertion cannot be used in a function that
  // returns a value. The exception fails the running test and carries the error text.
  SmartRulesReadBack read(const std::optional<std::string>& saved) {
    auto out = read_smart_rules(db(), index, saved);
    if (!out) throw std::runtime_error(out.error().message);
    return std::move(*out);
  }
};

TEST_F(SmartRead, RulesAsTheCommandLineWritesThem) {
  // Days begin and end by time zone. In UTC 1769903999999 is the last millisecond of 2026-01-31,
  // so "lte" can be written as the bare date; in another zone that moment would not end a day. The
  // object has to live as long as the reads below.
  testing::ZoneScope zone("UTC");
  // An entry that gives no not_expressed text expects an empty list, meaning that the whole rule
  // could be written.
  struct Case {
    std::string saved;
    std::string select;  // "null" with entries
    std::string not_expressed = "[]";
  };
  const std::string broken = "the saved rules cannot be read (the smart collection is broken; fix it in the app)";
  const std::string gone = "it points at something that no longer exists (the smart collection's references are broken; fix it in the app)";
  const std::string filter = "a format filter kept from a saved search (32-bit float, other sample rates, or length "
                             "ranges that are not next to each other) cannot be written in --where";
  // The value is inserted as raw JSON, so callers pass a complete object and not a quoted string.
  auto cond = [](const std::string& field, const std::string& op, const std::string& value) {
    return R"({"version":2,"query":"*","conditions":[{"field":")" + field + R"(","operator":")" + op + R"(","value":)" +
           value + "}]}";
  };
  // The query "*" stays in the result when it is the sole content, as in the second case. Beside
  // filters or conditions it is left out.
  auto filters = [](const std::string& f) { return R"({"version":2,"query":"*","formatFilters":)" + f + "}"; };
  // Neighbouring length ranges join: medium and long give 1 to 59.999 seconds, while short and
  // long leave a gap and are refused. Durations are saved in milliseconds, so 1500 to 3000 becomes
  // 1.5 to 3. An operator without a direct form is rewritten: notIn turns into one != per value
  // inside an "all", and "hasLoop neq true" into loop=false. A list with libraries 1 and 99 is
  // refused as a whole because 99 is gone, although 1 exists.
  const Case cases[] = {
      {"old", "null", R"([{"rule":"the saved rules","reason":")" + broken + R"("}])"},
      {R"({"version":2,"query":"*"})", R"({"all":[{"q":"*"}]})"},
      {R"({"version":2,"query":" rain ","tagIds":[3],"tagMode":"AND"})", R"({"all":[{"q":"rain"},{"tags":["A/A1"],"mode":"all"}]})"},
      {R"({"version":2,"query":"*","libraryIds":[1,99]})", "null", R"([{"rule":"library #99","reason":")" + gone + R"("}])"},
      {R"({"version":2,"query":"*","libraryIds":[]})", "null",
       R"x([{"rule":"the range","reason":"an empty range (it matches nothing)"}])x"},
      {R"({"version":2,"query":"*","tagIds":[9]})", "null", R"([{"rule":"tag #9","reason":")" + gone + R"("}])"},
      {filters(R"({"lengthBuckets":["medium","long"]})"), R"({"all":[{"all":[{"where":"length_s>=1"},{"where":"length_s<=59.999"}]}]})"},
      {filters(R"({"lengthBuckets":["short"]})"), R"({"all":[{"all":[{"where":"length_s>=0.001"},{"where":"length_s<=0.999"}]}]})"},
      {filters(R"({"lengthBuckets":["veryLong"]})"), R"({"all":[{"where":"length_s>=60"}]})"},
      {filters(R"({"lengthBuckets":["short","long"]})"), "null", R"([{"rule":"formatFilters lengthBuckets","reason":")" + filter + R"("}])"},
      {filters(R"({"bitDepths":["24","32f"]})"), "null", R"([{"rule":"formatFilters bitDepths","reason":")" + filter + R"("}])"},
      {filters(R"({"channels":[2],"formats":[0,3]})"), R"({"all":[{"where":"format in wav,flac"},{"where":"channels in 2"}]})"},
      {cond("duration", "between", R"({"type":"numberRange","min":1500,"max":3000})"),
       R"({"all":[{"all":[{"where":"length_s>=1.5"},{"where":"length_s<=3"}]}]})"},
      {cond("modifiedAt", "eq", R"({"type":"date","value":1769860800000})"), R"({"all":[{"where":"modified_at=2026-01-31T12:00:00Z"}]})"},
      {cond("modifiedAt", "lte", R"({"type":"date","value":1769903999999})"), R"({"all":[{"where":"modified_at<=2026-01-31"}]})"},
      {cond("modifiedAt", "lte", R"({"type":"date","value":1769860800000})"), R"({"all":[{"where":"modified_at<=2026-01-31T12:00:00Z"}]})"},
      {cond("size", "in", R"({"type":"numberList","value":[1,2]})"), R"({"all":[{"where":"size_bytes in 1,2"}]})"},
      {cond("sampleRate", "notIn", R"({"type":"numberList","value":[44100,48000]})"),
       R"({"all":[{"all":[{"where":"sample_rate!=44100"},{"where":"sample_rate!=48000"}]}]})"},
      {cond("hasLoop", "neq", R"({"type":"boolean","value":true})"), R"({"all":[{"where":"loop=false"}]})"},
      {cond("untagged", "eq", R"({"type":"stringList","value":["ucs"]})"), R"({"all":[{"untagged":"ucs"}]})"},
      {cond("modifiedAt", "gte", R"({"type":"relativeDays","value":0})"), "null",
       R"([{"rule":"modifiedAt gte","reason":")" + broken + R"("}])"},
      {cond("bitRate", "gte", R"({"type":"number","value":320})"), "null",
       R"([{"rule":"bitRate gte","reason":"a rule made through MCP that the app's rule editor does not have"}])"},
      {R"({"version":2,"query":"*","matchMode":"OR"})", "null", R"([{"rule":"matchMode OR","reason":")" + broken + R"("}])"},
      {R"({"version":2,"query":"*","matchMode":"any","conditions":[{"field":"rating","operator":"eq","value":{"type":"number","value":1}}]})",
       R"({"all":[{"any":[{"where":"rating=1"}]}]})"},
  };
  for (const auto& c : cases) {
    // A failed read throws and ends the test, whereas a wrong answer lets the loop go on, with the
    // saved text naming the case.
    auto out = read(c.saved);
    EXPECT_EQ(out.select, j(c.select)) << c.saved;
    EXPECT_EQ(out.not_expressed, j(c.not_expressed)) << c.saved;
  }
  // No saved rule at all is not an error: select is simply null.
  EXPECT_EQ(read(std::nullopt).select, nullptr);
  // A rule without searchFields reads back as these six fields; the folder path, "dir", is not
  // among them.
  EXPECT_EQ(read(R"({"version":2,"query":"*"})").q_fields,
            (std::vector<std::string>{"name", "title", "producer", "description", "genre", "ucs"}));
  // When searchFields is present, the fields set to true are what counts: folderPath becomes "dir"
  // and title stays. The saved key duration is written as length_s, and the direction is accepted
  // in capitals.
  auto fields = read(R"({"version":2,"query":"*","searchFields":{"fileName":false,"folderPath":true,"title":true,)"
                     R"("artist":false,"description":false,"genre":false,"ucs":false},"sort":{"key":"duration","direction":"DESC"}})");
  EXPECT_EQ(fields.q_fields, (std::vector<std::string>{"dir", "title"}));
  EXPECT_EQ(fields.sort, "length_s:desc");
  // An unknown sort key does not fail the read. The sort stays empty, and a warning names the key
  // so that the user learns the order was left out.
  auto order = read(R"({"version":2,"query":"*","sort":{"key":"nosuch","direction":"asc"}})");
  EXPECT_FALSE(order.sort);
  EXPECT_EQ(order.warnings, (std::vector<std::string>{
                                "the saved order (nosuch) cannot be written as --sort; the list is shown in that order in the app"}));
}

}  // namespace
}  // namespace orvane::cli::tree
