/*
 * Checks the two ways a command's answer reaches the page: ascii_json turns JSON text into pure
 * ASCII without parsing it into a value, and Reply passes text or a value to the sink it was built
 * with. Text goes untouched to a text sink and is parsed when there is only a value sink.
 */
#include "shell/reply_script.h"

#include <gtest/gtest.h>

#include <optional>

#include "shell/command_call.h"

namespace orvane::shell {
namespace {

// A body's own writer leaves UTF-8 as it is; the page must get the bytes a
// parsed value's dump would have given it.
TEST(ReplyScript, TextRepliesReachThePageAsTheirParsedValueWould) {
  // The separator literal is split because a hex escape takes in every hex digit that follows:
  // \xA8 and the b after it would be read as one escape.
  const char* texts[] = {
      R"({"files":[{"id":1,"fileName":"ドア.wav"}],"perf":{"sqlMs":1.5},"indexGeneration":3})",
      R"({"name":"café – naïve"})",
      "{\"emoji\":\"\xF0\x9F\x94\x8A bell\"}",           // beyond the BMP: a surrogate pair
      "{\"sep\":\"a\xE2\x80\xA8" "b\xE2\x80\xA9" "c\"}",  // line and paragraph separators
      R"({"ctl":"tab\tline\nquote\"back\\slash\u0001"})",
      R"({"z":1,"a":[true,false,null,-2,0.25],"m":{}})",  // key order kept
      R"("")",
      R"([])",
  };
  for (const char* text : texts) {
    auto value = json::Json::parse(text);
    EXPECT_EQ(ascii_json(text), ascii_json_text(value)) << text;
  }
}

TEST(ReplyScript, ReplacesBytesThatAreNotUtf8) {
  const std::string_view bad[] = {
      "\"\xFF\"",              // never a lead byte
      "\"\xC3\"",              // cut short
      "\"\xC0\xAF\"",          // overlong
      "\"\xED\xA0\x80\"",      // a surrogate
      "\"\xF4\x90\x80\x80\"",  // beyond U+10FFFF
  };
  for (std::string_view text : bad) {
    std::string reply = ascii_json(text);
    EXPECT_NE(reply.find("\\ufffd"), std::string::npos) << reply;
    // unsigned char matters here: a signed char above 0x7F would be negative and pass the
    // comparison.
    for (unsigned char c : reply) EXPECT_LT(c, 0x80) << reply;
  }
  EXPECT_EQ(ascii_json("\"\xFF\""), R"("\ufffd")");
  // Each of the two overlong bytes gets its own replacement.
  EXPECT_EQ(ascii_json("\"\xC0\xAF\""), R"("\ufffd\ufffd")");
}

struct Sent {
  std::optional<std::pair<bool, json::Json>> value;
  std::optional<std::string> text;
};

TEST(Reply, TextGoesToATextSinkUnreadAndIsParsedForAValueSink) {
  Sent both;
  Reply with_text([&](bool ok, json::Json v) { both.value.emplace(ok, std::move(v)); },
                  [&](std::string t) { both.text = std::move(t); });
  with_text.resolve_text(R"({"b":1,"a":2})");
  EXPECT_EQ(both.text, R"({"b":1,"a":2})");
  // With both sinks present, only the text sink is called.
  EXPECT_FALSE(both.value);

  Sent values;
  Reply value_only([&](bool ok, json::Json v) { values.value.emplace(ok, std::move(v)); });
  value_only.resolve_text(R"({"b":1,"a":2})");
  ASSERT_TRUE(values.value);
  EXPECT_TRUE(values.value->first);
  EXPECT_EQ(values.value->second.dump(), R"({"b":1,"a":2})");
}

TEST(Reply, TextThatIsNotJsonRejectsAValueSink) {
  Sent sent;
  Reply reply([&](bool ok, json::Json v) { sent.value.emplace(ok, std::move(v)); });
  // Cut off inside the array, so parsing fails and the sink gets a rejection holding a string.
  reply.resolve_text(R"({"files":[)");
  ASSERT_TRUE(sent.value);
  EXPECT_FALSE(sent.value->first);
  EXPECT_TRUE(sent.value->second.is_string());
}

TEST(Reply, OnlyTheFirstAnswerIsSent) {
  int values = 0;
  int texts = 0;
  Reply reply([&](bool, json::Json) { ++values; }, [&](std::string) { ++texts; });
  // Copies share one answered state, so whichever answers first silences the other.
  Reply copy = reply;
  copy.resolve_text("1");
  reply.resolve(json::Json(2));
  reply.reject(json::Json("late"));
  copy.resolve_text("3");
  EXPECT_EQ(texts, 1);
  EXPECT_EQ(values, 0);
}

}  // namespace
}  // namespace orvane::shell
