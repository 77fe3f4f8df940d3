// A single reply printed from its text: the scan reads the replies the
// program writes, leaves every other line to the general reader, and a reply
// prints the same bytes, lines and status whichever reads it, in every
// format and encoding.
#include <gtest/gtest.h>

#include "buffer_output.h"
#include "cli/client.h"
#include "cli/output.h"
#include "item_frame_scan.h"

namespace orvane::cli {
namespace {

using testing::BufferOutput;

const char* const kGroupedStats =
    R"({"breakdown":{"bit_depth":{"16":2,"24":1,"32f":1},"format":{"wav":4},"length":{"short":1,"unknown":1},)"
    R"("library":{"Bench":4},"rating":{"0":3,"5":1},"sample_rate":{"48000":3,"unknown":1},)"
    R"("tags":{"Top 1/Child 1":2,"雨/屋根":1},"ucs":{"CAT12":1,"unknown":3}},"files":4,)"
    R"("groups":[{"name":"Top 1/Child 1","ref":"tag:#11","stats":{"breakdown":{"format":{"wav":2}},"files":2,)"
    R"("length_s":3.25,"size_bytes":2000}},{"name":"雨/屋根","ref":"tag:#12","stats":{"breakdown":{},"files":1,)"
    R"("length_s":0.1,"size_bytes":1000}}],"length_s":11999580.0,"size_bytes":10199900000,"warnings":[]})";

// Non-ASCII text of every length, and the characters a JSON string escapes.
const char* const kAwkwardTexts =
    R"({"name":"caf)" "\xc3\xa9 \xe9\x9b\xa8 \xf0\x9f\x8c\xa7 \xef\xbf\xbd \xe2\x80\xa8 \x7f \x61\xcc\x88" R"(",)"
    R"("quoted":"q \" b \\ s\nt\tr\rb\bf\f",")" "\xe9\x9b\xa8" R"(":"a key beyond ASCII"})";

// Numbers the writer prints as the scan reads them: integers of up to 18
// digits either side of zero, fractions in their shortest form.
const char* const kNumbers =
    R"({"big":999999999999999999,"fraction":0.1,"least":-999999999999999999,"negative_zero":-0.0,"tiny":0.0001,)"
    R"("whole":3.0,"zero":0})";

std::string reply(std::string_view result) { return R"({"api_version":1,"ok":true,"result":)" + std::string(result) + "}"; }
std::string partial(std::string_view error, std::string_view result) {
  return R"({"api_version":1,"error":)" + std::string(error) + R"(,"ok":false,"result":)" + std::string(result) + "}";
}

TEST(SingleReplyScan, ReadsTheRepliesTheProgramWrites) {
  const CmdError error = CmdError::make("partial", "2 of 3 changed");
  const SortedJson values[] = {SortedJson::parse(kGroupedStats), SortedJson::parse(kAwkwardTexts),
                               SortedJson::parse(kNumbers), SortedJson::object(), SortedJson::array(),
                               SortedJson("ready"), SortedJson(0), SortedJson::parse(R"([{"a":[[],{}]},true,false,null])")};
  for (const auto& value : values) {
    SCOPED_TRACE(dump_compact(value));
    for (const std::string& line : {single_reply_frame(value), reply_frame_with(value, error)}) {
      ScannedReply scanned;
      ASSERT_TRUE(scan_single_reply_into(line, scanned)) << line;
      EXPECT_EQ(scanned.frame, line.substr(0, line.size() - 1));
      EXPECT_EQ(scanned.result, dump_compact(value));
      EXPECT_EQ(scanned.ok, line == single_reply_frame(value));
      if (!scanned.ok) {
        EXPECT_EQ(scanned.error, dump_compact(cmd_error_json(error)));
      }
      EXPECT_EQ(scanned.object, value.is_object());
      std::vector<std::pair<std::string, std::string>> members, want;
      for (const auto& [key, text] : scanned.members) members.emplace_back(key, text);
      if (value.is_object())
        for (auto it = value.begin(); it != value.end(); ++it) want.emplace_back(it.key(), dump_compact(it.value()));
      EXPECT_EQ(members, want);
    }
  }
  ScannedReply null_result;
  const std::string null_line = reply("null") + "\r\n";
  EXPECT_TRUE(scan_single_reply_into(null_line, null_result));
  EXPECT_EQ(null_result.result, "null");
}

TEST(SingleReplyScan, LeavesEveryOtherLineToTheGeneralReader) {
  const std::string lines[] = {
      reply(R"({"name":"caf\u00e9"})"),                      // \u escape
      reply(R"({"path":"a\/b"})"),                           // written without the backslash
      reply(R"({"n":1e3})"),                                 // exponent
      reply(R"({"n":-0})"),                                  // read as 0
      reply(R"({"n":1.50})"),                                // written 1.5
      reply(R"({"n":9223372036854775807})"),                 // more digits than the scan vouches for
      reply(R"({"n":18446744073709551616})"),                // beyond 64 bits: a double
      reply(R"({"b":1,"a":2})"),                             // members out of order
      reply(R"({"a":1,"a":2})"),                             // a member twice
      reply(R"({"groups":[{"k":1,"k":2}]})"),                // twice, deeper
      reply(R"({"p\u0061th":"a"})"),                         // escaped key
      reply(R"({"a": 1})"),                                  // white space
      reply(R"({"a":")" "\x01" R"("})"),                     // a raw control character
      reply(R"({"a":")" "\xff" R"("})"),                     // not UTF-8
      reply(R"({"a":")" "\xed\xa0\x80" R"("})"),             // a surrogate
      reply(std::string(100, '[') + std::string(100, ']')),  // deeper than the scan goes
      reply(R"({"a":1)"),                                    // cut short
      reply("{}") + "x",
      reply("{}") + "}",
      reply(""),
      R"({"api_version":1,"ok":true})",                      // no result
      R"({"api_version":2,"ok":true,"result":{}})",
      R"({"api_version":1,"ok":true,"result":{},"warnings":[]})",
      R"({"api_version":1,"heartbeat":true,"ok":true,"result":{}})",
      R"({"ok":true,"api_version":1,"result":{}})",
      R"( {"api_version":1,"ok":true,"result":{}})",
      R"({"api_version":1,"ok":false,"result":{}})",         // no error
      R"({"api_version":1,"error":{"code":"x","message":"m"},"ok":false})",
      partial(R"({"code":"x","message":"m"})", "null"),      // an error reply, its result null
      partial(R"({"code":"x","code":"y","message":"m"})", "{}"),
      partial(R"({"code":"x","message":"m"})", "{}") + ",",
  };
  for (const auto& line : lines) {
    SCOPED_TRACE(line);
    ScannedReply scanned;
    EXPECT_FALSE(scan_single_reply_into(line, scanned));
  }
}

ParsedCommand command_for(std::string_view verb, std::string_view target, FlagMap client_flags,
                          std::vector<std::string> refs = {}) {
  ParsedCommand c;
  c.spec = find_command(verb, target);
  c.client_flags = std::move(client_flags);
  c.refs = std::move(refs);
  return c;
}

NextLine scripted(std::vector<std::string> lines) {
  auto queue = std::make_shared<std::vector<std::string>>(std::move(lines));
  auto at = std::make_shared<std::size_t>(0);
  return [queue, at]() -> ReplyLine {
    if (*at >= queue->size()) return {ReplyLine::Kind::End, {}};
    return {ReplyLine::Kind::Line, (*queue)[(*at)++]};
  };
}

// What a progress display was asked to do, and how much of the output stood
// then: the line is erased before the reply is printed.
class RecordedProgress final : public ProgressDisplay {
 public:
  explicit RecordedProgress(const BufferOutput& out) : out_(out) {}
  bool show(std::string_view text) override {
    calls.push_back("show " + std::string(text) + " after " + std::to_string(out_.text.size()) + " bytes");
    return true;
  }
  bool erase() override {
    calls.push_back("erase after " + std::to_string(out_.text.size()) + " bytes");
    return true;
  }
  std::vector<std::string> calls;

 private:
  const BufferOutput& out_;
};

struct Printed {
  std::string out;
  CliOutcome outcome;
  std::vector<std::string> progress;
};

Printed print(const ParsedCommand& command, const std::vector<std::string>& lines, bool fail = false,
              bool with_progress = false) {
  BufferOutput out;
  out.fail = fail;
  RecordedProgress progress(out);
  auto outcome = handle_reply(command, scripted(lines), out, with_progress ? &progress : nullptr);
  return {out.text, outcome, progress.calls};
}

// The same line as the general reader alone reads it: one blank inside the
// frame, which changes no value and which the scan never takes.
std::string for_the_general_reader(const std::string& line) {
  EXPECT_EQ(line.front(), '{');
  return "{ " + line.substr(1);
}

void expect_same(const Printed& got, const Printed& whole) {
  EXPECT_EQ(got.out, whole.out);
  EXPECT_EQ(got.outcome.messages, whole.outcome.messages);
  EXPECT_EQ(got.outcome.exit_status, whole.outcome.exit_status);
  EXPECT_EQ(got.progress, whole.progress);
}

// Every reply of the table, for a command answered by one object and for
// list commands whose reply holds their items, in every format and
// encoding, prints what the general reader prints; and the replies the
// program writes are the ones the scan reads.
TEST(SingleReplyHandling, PrintsWhatTheGeneralReaderPrints) {
  const std::string items =
      R"({"capped":true,"count":4,"items":[{"id":"u:1","length_s":7.919,"name":"=1+2, \"x\"","path":"/lib/)"
      "\xe9\x9b\xa8\xe3\x81\xae\xe9\x9f\xb3 \xe3\x80\x9c \xf0\x9f\x8c\xa7.wav" R"(","rating":null,"tags":["Top 1/Child 2","a\tb"]},)"
      R"({"id":"u:2","path":"/lib/line\nbreak\\here.wav","sample_rate":96000},{"id":"scratch:#1","path":null},)"
      R"({"id":"u:3"}],"next_cursor":"c644adb719e84884b10ec9dea489b463.4","summary":{"files":4},)"
      R"("token":"c644adb719e84884b10ec9dea489b463","total":9})";
  const std::string partial_error = R"({"code":"partial","details":{"failed":[1]},"hint":null,"message":"1 of 2 changed"})";
  struct Line {
    const char* name;
    std::string text;
    bool scanned;  // the scan reads the reply (its items may still be left to the general reader)
  };
  const Line lines[] = {
      {"stats with groups", reply(kGroupedStats), true},
      {"a small one", reply("{}"), true},
      {"a text", reply(R"("ready")"), true},
      {"null", reply("null"), true},
      {"non-ASCII text and escapes", reply(kAwkwardTexts), true},
      {"numbers at their limits", reply(kNumbers), true},
      {"integers past what the scan vouches for",
       reply(R"({"least":-9223372036854775808,"most":18446744073709551615,"over":18446744073709551616})"), false},
      {"a \\u escape and a written slash", reply(R"({"name":"caf\u00e9 \u0001","path":"a\/b"})"), false},
      {"members out of order", reply(R"({"files":1,"breakdown":{}})"), false},
      {"items in the reply", reply(items), true},
      {"items that are no objects", reply(R"({"count":3,"items":[{"id":"u:1","path":"/a"},"loose",7]})"), true},
      {"a path that is no string", reply(R"({"count":1,"items":[{"id":"u:1","path":5}]})"), true},
      {"items that are no list", reply(R"({"items":5,"next_cursor":"c"})"), true},
      {"no items", reply(R"({"capped":false,"next_cursor":null})"), true},
      {"an error with a result", partial(partial_error, kGroupedStats), true},
      {"an error without a hint", partial(R"({"code":"notFound","message":"gone"})", R"({"changed":0})"), true},
      {"an error of another shape", partial(R"("boom")", R"([1])"), true},
      {"an error with items", partial(partial_error, items), true},
  };
  struct Command {
    std::string_view verb, target;
    std::vector<std::string> refs;
  };
  const Command commands[] = {{"get", "stats", {}},
                              {"get", "status", {}},
                              {"search", "sounds", {}},
                              {"search", "sounds", {"/lib/input.wav"}},  // adds the input and match columns
                              {"get", "tags", {}},                       // columns from the items
                              {"probe", "files", {}}};                   // read whole, for unreadable files
  const char* const formats[] = {"json", "ndjson", "paths", "ids", "tsv", "csv"};
  const char* const encodings[] = {"utf8-bom", "utf8", "sjis"};
  for (const auto& line : lines) {
    SCOPED_TRACE(line.name);
    ScannedReply scanned;
    EXPECT_EQ(scan_single_reply_into(line.text, scanned), line.scanned);
    for (const auto& c : commands)
      for (const char* format : formats)
        for (const char* encoding : encodings) {
          SCOPED_TRACE(std::string(c.verb) + " " + std::string(c.target) + " --format " + format + " --encoding " + encoding);
          const auto command = command_for(c.verb, c.target, {{"format", {format}}, {"encoding", {encoding}}}, c.refs);
          ASSERT_NE(command.spec, nullptr);
          expect_same(print(command, {line.text}), print(command, {for_the_general_reader(line.text)}));
          // heartbeat progress before the reply, and an output that fails
          const std::vector<std::string> beat{R"({"heartbeat":true,"stage":"counting"})", line.text};
          const std::vector<std::string> beat_whole{beat[0], for_the_general_reader(line.text)};
          expect_same(print(command, beat, false, true), print(command, beat_whole, false, true));
          expect_same(print(command, {line.text}, true), print(command, {for_the_general_reader(line.text)}, true));
        }
  }
  // A reply the scan reads is printed as it came, without its line feed's
  // white space; one for an object command prints so in every format.
  const auto stats = command_for("get", "stats", {{"format", {"csv"}}});
  EXPECT_EQ(print(stats, {reply(kGroupedStats) + "\r\n"}).out, reply(kGroupedStats) + "\n");
}

// A reply that is not strict JSON, or not a frame, is refused as before,
// whatever it holds and however large; the scan takes none of them.
TEST(SingleReplyHandling, BrokenRepliesFailAsBefore) {
  const std::string stats = reply(kGroupedStats);
  const std::string lines[] = {
      stats.substr(0, stats.size() - 1),                                                   // cut short
      stats + "}",                                                                         // one brace too many
      reply(R"({"files":1,"groups":[{"name":"a","name":"b"}]})"),                         // a member twice, deep
      reply(R"({"count":1,"items":[{"id":"u:1","id":"u:2"}]})"),                          // twice, in an item
      reply(R"({"files":1,"files":2})"),
      reply(R"({"a":")" "\xff" R"("})"),                                                  // not UTF-8
      reply(R"({"a":")" "\x01" R"("})"),                                                  // a raw control character
      reply(R"({"n":1e999})"),                                                             // beyond a double
      reply(std::string(600, '[') + std::string(600, ']')),                               // too deep
      R"({"api_version":1,"ok":"yes","result":{}})",                                       // ok no boolean
      R"({"api_version":1,"result":{}})",                                                  // no ok
      R"(["api_version",1])",
  };
  for (const auto& line : lines) {
    SCOPED_TRACE(line.substr(0, 120));
    ScannedReply scanned;
    EXPECT_FALSE(scan_single_reply_into(line, scanned));
    auto classified = parse_reply_frame(line);
    ASSERT_FALSE(classified);
    const CmdError error = CmdError::make("internal", "the running Orvane returned a broken answer (" + classified.error() + ")");
    for (const char* format : {"json", "csv", "ids"})
      for (const auto& [verb, target] : {std::pair{"get", "stats"}, std::pair{"search", "sounds"}}) {
        SCOPED_TRACE(std::string(verb) + " " + target + " --format " + format);
        const auto got = print(command_for(verb, target, {{"format", {format}}}), {line});
        EXPECT_EQ(got.outcome.exit_status, 5);
        EXPECT_EQ(got.outcome.messages, error_lines(error));
        EXPECT_EQ(got.out, std::string_view(format) == "json" ? error_reply_frame(error) : "");
      }
  }
}

}  // namespace
}  // namespace orvane::cli
