// --select JSON: the condition tree and every refusal, and the sort readers.
#include "cli/select_condition.h"

#include <gtest/gtest.h>

namespace orvane::cli {
namespace {

using Kind = SelectCondition::Kind;

// Each input must fail with code badArgs and the paired message. The table also fixes which fault
// is named when there are several: with "zeta" and "alpha" both beside "tag", the message names
// "alpha", though "zeta" comes first in the text.
TEST(SelectJson, Refusals) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"q":5})", "--select: \"q\" takes a string, got: 5"},
      {R"({"q":"   "})", "--q needs a search expression"},
      {R"({"all":[]})", "--select: \"all\" needs at least one condition"},
      {R"({"any":{"q":"a"}})", "--select: \"any\" takes an array"},
      {R"({"q":"a","tag":"b"})", "--select: one condition per object (q, tag found); combine them with \"all\" or \"any\""},
      {R"({"tag":"x","zeta":1,"alpha":2})", "--select: unexpected key \"alpha\" next to \"tag\""},
      {R"({"tags":["a","b"],"mode":"ANY"})", "--select: \"mode\" must be \"all\" or \"any\", got: \"ANY\""},
      {R"({"tags":[]})", "--select: \"tags\" takes a string or a non-empty array of strings, got: []"},
      {R"({"untagged":false})", "--select: \"untagged\" takes true (no tags at all) or \"ucs\" (no UCS tags), got: false"},
      {R"({"not_similar_to":"x","strength":2})", "--select: \"strength\" must be a string, got: 2"},
      {R"({"not_similar_to":"x","strength":"HIGH"})", "strength expects high | medium | low, got: HIGH"},
      {R"({"foo":1})", "--select: no known condition in {\"foo\":1}"},
      {R"([{"q":"a"}])", "--select: each condition must be a JSON object, got: [{\"q\":\"a\"}]"},
      {R"({"where":"Length>3"})", "--where has no field name: Length>3"},
      {"{nope", "--select is not valid JSON ("},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    auto got = parse_select_argument(text);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().code, "badArgs");
    // rfind from position 0 can match only at the start, so the expected text is a prefix. The
    // "{nope" case relies on this: it stops at the opening bracket and leaves the detail after it
    // unpinned.
    EXPECT_EQ(got.error().message.rfind(message, 0), 0u) << got.error().message;
  }
  EXPECT_EQ(parse_select_argument(R"({"q":5})").error().hint->size(), 255u);
}

TEST(SelectJson, Trees) {
  // Two byte order marks in a row are skipped before the JSON, and the spaces around the q text
  // are trimmed.
  auto all = parse_select_argument("\xEF\xBB\xBF\xEF\xBB\xBF{\"all\":[{\"q\":\"  rain  \"}]}");
  ASSERT_TRUE(all);
  EXPECT_EQ(all->kind, Kind::All);
  ASSERT_EQ(all->children.size(), 1u) << "one child is not unwrapped";
  EXPECT_EQ(all->children[0].items, std::vector<std::string>{"rain"});

  // Scopes and result sets become separate children under All. The library and the collection
  // share the first child in their given order, and the result set follows, although it stood
  // between them in the input.
  auto in = parse_select_argument(R"({"in":["library:A","result:T","collection:B"]})");
  ASSERT_EQ(in->kind, Kind::All);
  EXPECT_EQ(in->children[0].kind, Kind::Scopes);
  EXPECT_EQ(in->children[0].items, (std::vector<std::string>{"library:A", "collection:B"}));
  EXPECT_EQ(in->children[1].kind, Kind::ResultSet);
  EXPECT_EQ(parse_select_argument(R"({"in":"library:A"})")->kind, Kind::Scopes);

  // With match_all false the child matches either tag, so negating it rules out sounds that carry
  // a or b, not just those with both.
  auto not_tag = parse_select_argument(R"({"not_tag":["a","b"]})");
  EXPECT_EQ(not_tag->kind, Kind::Not);
  EXPECT_FALSE(not_tag->children[0].match_all);
  EXPECT_EQ(parse_select_argument(R"({"untagged":"all"})")->kind, Kind::Untagged);
  // Under "not", a bare string is read as a scope, while an object is read as a condition of its
  // own.
  EXPECT_EQ(parse_select_argument(R"({"not":"library:A"})")->children[0].kind, Kind::Scopes);
  EXPECT_EQ(parse_select_argument(R"({"not":{"q":"x"}})")->children[0].kind, Kind::Text);
  EXPECT_EQ(parse_select_argument(R"({"not_similar_to":"scratch:#1"})")->strength, Strength::High);

  // Builds `objects` nested objects: objects - 1 "not" wrappers around one "q" leaf. The outermost
  // counts as level 0, so 33 objects reach level 32 and pass, while 34 go one too deep.
  auto nested = [](int objects) {
    std::string text;
    for (int i = 1; i < objects; ++i) text += "{\"not\":";
    text += "{\"q\":\"x\"}";
    for (int i = 1; i < objects; ++i) text += "}";
    return parse_select_argument(text);
  };
  EXPECT_TRUE(nested(33));
  ASSERT_FALSE(nested(34));
  EXPECT_EQ(nested(34).error().message, "--select: nested deeper than 32 levels");
}

TEST(SortOptions, Readers) {
  EXPECT_TRUE(parse_sort("length:desc")->descending);
  EXPECT_FALSE(parse_sort("bpm_2")->descending);
  // The split is at the first colon, so "a:b:c" gives the direction "b:c". An empty direction
  // after a colon is refused, not taken as ascending.
  const std::pair<std::string, std::string> errors[] = {
      {"length:DESC", "--sort direction must be asc or desc, got: DESC"},
      {"a:b:c", "--sort direction must be asc or desc, got: b:c"},
      {"title:", "--sort direction must be asc or desc, got: "},
      {":asc", "--sort expects <field>[:asc|:desc], got: :asc"},
      {"file-name", "--sort expects <field>[:asc|:desc], got: file-name"},
  };
  for (const auto& [text, message] : errors) EXPECT_EQ(parse_sort(text).error().message, message) << text;
  // Surrounding spaces are ignored but case is not, so "Rating" is refused below.
  EXPECT_EQ(parse_item_sort_field(" rating "), 17);
  EXPECT_EQ(parse_item_sort_field("random"), 255);
  EXPECT_FALSE(parse_item_sort_field("Rating"));
  // Just the leading label is swapped; the same text later in the message stays.
  EXPECT_EQ(replace_option_label("--select: nested deeper than 32 levels --select", "--smart"),
            "--smart: nested deeper than 32 levels --select");
}

}  // namespace
}  // namespace orvane::cli
