// The client's reading of reply frames: classification, list checks, exit
// statuses, request splitting, and a whole exchange with a live server.
#include "cli/client.h"

#include <gtest/gtest.h>

#include <future>

#include "base/strict_json.h"
#include "buffer_output.h"
#include "cli/cli_inputs.h"

#include "test_server.h"

namespace orvane::cli {
namespace {

using namespace std::chrono_literals;

using testing::BufferOutput;

// Puts the flags only in client_flags and leaves refs and flags empty, so a test about what is
// sent to the program fills those in itself. The result of find_command is stored unchecked: give
// it a verb and target that exist.
ParsedCommand command_for(std::string_view verb, std::string_view target, FlagMap client_flags = {}) {
  ParsedCommand c;
  c.spec = find_command(verb, target);
  c.client_flags = std::move(client_flags);
  return c;
}

// Feeds `lines` one by one, then the end of the stream.
NextLine scripted(std::vector<ReplyLine> lines) {
  // The queue and the position live on the heap because the returned closure outlives this call.
  // Copies of the closure share both, so a line handed out through one copy is not handed out
  // again through another.
  auto queue = std::make_shared<std::vector<ReplyLine>>(std::move(lines));
  auto at = std::make_shared<std::size_t>(0);
  return [queue, at]() -> ReplyLine {
    // Once the queue is used up, every further call gives End again. An empty script therefore
    // stands for a connection that closed without an answer.
    if (*at >= queue->size()) return {ReplyLine::Kind::End, {}};
    return (*queue)[(*at)++];
  };
}

// The text goes in without a line feed, as the cases below write their frames.
ReplyLine L(std::string text) { return {ReplyLine::Kind::Line, std::move(text)}; }

// What one command printed, next to its exit status and messages, so that a test can check that a
// text went to the one and not to the other.
struct Handled {
  std::string out;
  CliOutcome outcome;
};

// Runs handle_reply on scripted lines with no server or socket, so broken and cut-off replies can
// be given exactly. Each call starts with an empty output, and its text is copied into the result
// before the buffer goes.
Handled handle(const ParsedCommand& cmd, std::vector<ReplyLine> lines) {
  BufferOutput out;
  auto outcome = handle_reply(cmd, scripted(std::move(lines)), out, nullptr);
  return {out.text, outcome};
}

TEST(ReplyFrames, Classification) {
  struct Case {
    std::string line;
    std::optional<ReplyFrame::Kind> kind;
    std::string error;
  };
  // A kind of nullopt means the parse must fail, with an error that starts with `error`. Near
  // pairs show what decides: heartbeat counts by its value, so false with an ok is a plain reply;
  // a seq of 0 without items is a frame that lacks them, while a seq of 1.5 is no known frame at
  // all; a member given twice is refused as not JSON.
  const Case cases[] = {
      {R"j({"heartbeat":true,"api_version":1})j", ReplyFrame::Kind::Heartbeat, ""},
      {R"j({"heartbeat":false,"api_version":1,"ok":true})j", ReplyFrame::Kind::Reply, ""},
      {R"j({"api_version":1,"ok":false,"error":"x","result":{"a":1}})j", ReplyFrame::Kind::ErrorWithResult, ""},
      {R"j({"api_version":1})j", std::nullopt, "single reply without ok"},
      {R"j({"seq":0,"items":[]})j", ReplyFrame::Kind::Items, ""},
      {R"j({"seq":0})j", std::nullopt, "frame without items"},
      {R"j({"seq":1.5})j", std::nullopt, "unknown reply frame"},
      {R"j({"seq":-1,"error":{"code":"a","message":"b"}})j", ReplyFrame::Kind::ErrorFrame, ""},
      {R"j({"end":true})j", std::nullopt, "end without count"},
      {R"j({"end":true,"count":2,"next_cursor":"n"})j", ReplyFrame::Kind::End, ""},
      {R"j([1,2])j", std::nullopt, "unknown reply frame"},
      {R"j({"a":1,"a":2})j", std::nullopt, "not JSON"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // The line feed is added here and left out in the calls after the loop, so the parser has to
    // take a line in both forms.
    auto f = parse_reply_frame(c.line + "\n");
    if (c.kind) {
      ASSERT_TRUE(f) << f.error();
      EXPECT_EQ(f->kind, *c.kind);
    } else {
      ASSERT_FALSE(f);
      // A search that may match only at position 0 is a prefix test: whatever detail follows the
      // expected words is left open.
      EXPECT_EQ(f.error().rfind(c.error, 0), 0u) << f.error();
    }
  }
  auto end = parse_reply_frame(R"j({"end":true,"count":2,"next_cursor":"n"})j");
  // `end` and `count` have been taken out of the rest; only the other members of the end line stay
  // in it.
  EXPECT_EQ(end->rest, SortedJson({{"next_cursor", "n"}}));
  // An error that is not an object still becomes one: its code is internal and its message is the
  // JSON text of the value. The string boom thus keeps its quotation marks, and with no error
  // member at all the message is null.
  auto odd = parse_reply_frame(R"j({"api_version":1,"ok":false,"error":"boom"})j");
  EXPECT_EQ(odd->error->code, "internal");
  EXPECT_EQ(odd->error->message, "\"boom\"");
  auto missing = parse_reply_frame(R"j({"api_version":1,"ok":false})j");
  EXPECT_EQ(missing->error->message, "null");
}

TEST(ReplyHandling, OutcomesOfEachReply) {
  // The ndjson format prints one item per line, which the check of the printed text after the loop
  // relies on.
  auto tags = command_for("get", "tags", {{"format", {"ndjson"}}});
  auto status = command_for("get", "status");
  auto probe = command_for("probe", "files");
  auto update = command_for("update", "sounds", {{"rating", {"3"}}});
  // `cmd` points at one of the commands above, which outlive the table. `messages` is compared
  // whole, so a case fails on an extra line or a changed order as well as on wrong words.
  struct Case {
    std::string name;
    const ParsedCommand* cmd;
    std::vector<ReplyLine> lines;
    int status;
    std::vector<std::string> messages;
  };
  // The exit status follows the error: 2 for badArgs, 4 for a file that cannot be read as audio, 5
  // for the others here, codes the client does not know included. Items count as received only
  // from accepted frames: in the out-of-order case seq 0 brings one item, seq 2 comes where 1 was
  // due, and the message says 1 item, not 2.
  const Case cases[] = {
      {"list in order", &tags,
       {L(R"j({"heartbeat":true})j"), L(R"j({"seq":0,"items":[1]})j"), L(R"j({"seq":1,"items":[2]})j"), L(R"j({"count":2,"end":true})j")},
       0, {}},
      {"out of order", &tags, {L(R"j({"seq":0,"items":[1]})j"), L(R"j({"seq":2,"items":[2]})j")}, 5,
       {"frames arrived out of order (expected 1, got 2) (internal)", "1 items were received before the error"}},
      {"count mismatch", &tags, {L(R"j({"seq":0,"items":[1,2]})j"), L(R"j({"count":3,"end":true})j")}, 5,
       {"received 2 items but the list says 3 (internal)", "2 items were received before the error"}},
      {"broken error in the end", &tags, {L(R"j({"count":0,"end":true,"error":7})j")}, 5,
       {"broken error in the end of the list: 7 (internal)"}},
      {"error frame", &tags, {L(R"j({"seq":0,"items":[1]})j"), L(R"j({"error":{"code":"badArgs","message":"m","hint":"h"}})j")}, 2,
       {"m (badArgs)", "hint: h", "1 items were received before the error"}},
      {"single reply inside a list", &tags, {L(R"j({"seq":0,"items":[1]})j"), L(R"j({"api_version":1,"ok":true})j")}, 5,
       {"unexpected single reply inside a list (internal)", "1 items were received before the error"}},
      {"list cut short", &tags, {L(R"j({"seq":0,"items":[1]})j")}, 5,
       {"the connection closed before the end of the list (internal)", "1 items were received before the error"}},
      {"no answer", &status, {}, 5, {"the running Orvane closed the connection without an answer (internal)"}},
      {"no answer to a change", &update, {}, 5,
       {"the running Orvane closed the connection without an answer (internal)",
        "hint: the answer was lost after the change was sent, so the change may have been made: see whether it was "
        "with orvane search sounds with the same selection (orvane undo --dry-run names the last change that can "
        "still be undone) before running it again"}},
      {"broken answer", &status, {L("[1]")}, 5,
       {"the running Orvane returned a broken answer (unknown reply frame) (internal)"}},
      {"transport error", &status, {{ReplyLine::Kind::Error, "the reply was cut off (10 bytes received)"}}, 5,
       {"the reply was cut off (10 bytes received) (internal)"}},
      {"error reply", &status, {L(R"j({"api_version":1,"ok":false,"error":{"code":"notReady","message":"wait","hint":null}})j")}, 5,
       {"wait (notReady)"}},
      {"unknown code", &status, {L(R"j({"api_version":1,"ok":false,"error":{"code":"libraryBusy","message":"m"}})j")}, 5, {"m (libraryBusy)"}},
      {"unreadable probe", &probe,
       {L(R"j({"seq":0,"items":[{"path":"/a","readable":false},{"path":"/b","readable":true}]})j"), L(R"j({"count":2,"end":true})j")},
       4, {"Orvane cannot read this file as audio (unknown reason): /a (unreadable)"}},
  };
  // The cases are independent: each goes through its own call of handle, with a fresh output and a
  // fresh script.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = handle(*c.cmd, c.lines);
    EXPECT_EQ(got.outcome.exit_status, c.status);
    EXPECT_EQ(got.outcome.messages, c.messages);
  }
  // The first case once more, now for its printed text: the heartbeat leaves no trace, and the end
  // of the list is a line of its own after the items.
  auto printed = handle(tags, cases[0].lines);
  EXPECT_EQ(printed.out, "1\n2\n{\"count\":2,\"end\":true}\n");
  // The members arrive as ok, api_version, result and, inside the result, b before a. The output
  // has them sorted at both levels, so it does not depend on the order the program wrote them in.
  auto single = handle(status, {L(R"j({"ok":true,"api_version":1,"result":{"b":1,"a":2}})j")});
  EXPECT_EQ(single.out, "{\"api_version\":1,\"ok\":true,\"result\":{\"a\":2,\"b\":1}}\n");
  // a list command answered by one reply that holds the items
  auto folded = handle(command_for("get", "tags", {{"format", {"paths"}}}),
                       {L(R"j({"api_version":1,"ok":true,"result":{"items":[{"path":"/x"}],"count":1,"next_cursor":"c"}})j")});
  // Only the path is printed. The cursor goes to the messages instead, so a script that reads the
  // paths does not take it for one of them.
  EXPECT_EQ(folded.out, "/x\n");
  EXPECT_EQ(folded.outcome.messages, std::vector<std::string>{"more items are available; continue with: --cursor c"});
}

// The default json gathers the frames' items as text: the reply it prints is
// byte for byte the one built from the parsed items, for frames the scan
// vouches for and for those it leaves to the general reader (escapes,
// exponents, white space, members out of order).
TEST(ReplyHandling, JsonListsPrintWhatTheParsedItemsWould) {
  // The frames hold 3, 2, 1 and 4 items. The count of 10 in the end line below must stay their
  // sum, or the client reports a mismatch instead of printing the list.
  const std::vector<std::string> frames = {
      R"j({"seq":0,"items":[{"id":"a","path":"/x/caf\u00e9.wav"},{"n":1e3},{"b":1,"a":2}]})j",
      R"j({"seq":1,"items":[{"id":"b","name":"rain \"heavy\"","size":12},{"path":"\/odd"}]})j",
      R"j({"seq":2, "items": [ {"id":"c"} ]})j",
      R"j({"seq":3,"items":[{"id":"d","path":"/x/bad\ufffd\ufffd.wav","tags":["A","B"]},"bare",7,null]})j",
  };
  SortedJson items = SortedJson::array();
  std::vector<ReplyLine> lines;
  for (const auto& f : frames) {
    // The parsed frame needs a name: looping straight over the items of a temporary would leave
    // the loop with a reference into a destroyed value.
    const SortedJson frame = SortedJson::parse(f);
    for (const auto& item : frame["items"]) items.push_back(item);
    lines.push_back(L(f));
  }
  lines.push_back(L(R"j({"count":10,"end":true,"next_cursor":"c9"})j"));
  auto got = handle(command_for("search", "sounds"), lines);
  EXPECT_EQ(got.outcome.exit_status, 0) << ::testing::PrintToString(got.outcome.messages);
  // The expected reply is one object: the items of the four frames joined, the count and cursor of
  // the end line, and api_version and ok added. The `end` member belongs to the framing and is not
  // printed.
  const SortedJson whole = {{"api_version", 1}, {"count", 10}, {"items", items}, {"next_cursor", "c9"}, {"ok", true}};
  EXPECT_EQ(got.out, dump_compact(whole) + "\n");
}

// Tables take their rows from the frames' item texts where the scan vouches
// for a frame and from the parsed items where it does not: the lines are
// those the parsed items give, in order, for a sound listing's fixed columns
// and for a list whose columns come from its items.
TEST(ReplyHandling, TableListsPrintWhatTheParsedItemsWould) {
  // The cells try what a table has to treat with care: a leading equals sign, a comma, quotation
  // marks, a tab, a list of tags, a null and members in another order. The last two items are not
  // objects. The frames hold 3, 2 and 3 items, the 8 of the end line below.
  const std::vector<std::string> frames = {
      R"j({"seq":0,"items":[{"id":"a","name":"=x, y","path":"/x/caf\u00e9.wav"},{"length_s":1e3},{"name":"b","id":"c"}]})j",
      R"j({"seq":1,"items":[{"id":"b","name":"rain \"heavy\"\tnow","tags":["A","=B"]},{"length_s":2.5,"path":"/y"}]})j",
      R"j({"seq":2,"items":[{"id":"d","path":"/x/雨.wav","rating":null},"bare",7]})j",
  };
  struct Case {
    const char* name;
    std::string_view verb, target;
    FlagMap flags;
  };
  // Both ways of choosing columns are run with both separators. The last case also changes the
  // encoding, so the texts with accents and the Japanese character pass through the conversion on
  // both roads.
  const Case cases[] = {
      {"sound listing, tsv", "search", "sounds", {{"format", {"tsv"}}}},
      {"sound listing, csv", "search", "sounds", {{"format", {"csv"}}}},
      {"columns from the items, tsv", "get", "tags", {{"format", {"tsv"}}}},
      {"columns from the items, csv in Shift_JIS", "get", "tags", {{"format", {"csv"}}, {"encoding", {"sjis"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto cmd = command_for(c.verb, c.target, c.flags);
    std::vector<ReplyLine> lines;
    BufferOutput want;
    // The expected text comes from the same ListOutput, fed the parsed items directly. The test
    // thus compares two roads to one printer and does not fix the table's layout, which may change
    // without breaking it.
    ListOutput list(cmd, want);
    for (const auto& f : frames) {
      const SortedJson frame = SortedJson::parse(f);
      for (const auto& item : frame["items"]) ASSERT_TRUE(list.add(item));
      lines.push_back(L(f));
    }
    lines.push_back(L(R"j({"count":8,"end":true})j"));
    // Finished with an empty object, because the end line given to the client holds nothing
    // besides its count and end.
    list.finish(SortedJson::object());
    auto got = handle(cmd, lines);
    EXPECT_EQ(got.outcome.exit_status, 0) << ::testing::PrintToString(got.outcome.messages);
    EXPECT_EQ(got.out, want.text);
  }
}

// Sizes are in millions of bytes, to one decimal: 5242880 is shown as 5.2, where units of 1048576
// would give 5.0. With no stage and 0 bytes only the word working is left, and an item's name goes
// in front of the stage.
TEST(ReplyHandling, ProgressLineText) {
  EXPECT_EQ(progress_text(SortedJson::parse(R"j({"heartbeat":true,"stage":"compressing","bytes":1500000})j")),
            "orvane: compressing 1.5 MB");
  EXPECT_EQ(progress_text(SortedJson::parse(R"j({"heartbeat":true,"bytes":0})j")), "orvane: working");
  EXPECT_EQ(progress_text(SortedJson::parse(R"j({"heartbeat":true,"item":"Foley","stage":"s","bytes":1048576,"total":5242880})j")),
            "orvane: Foley: s 1.0 / 5.2 MB");
}

// Both line endings split the error text into messages, and the final line feed adds no empty one.
// When the output cannot be written, a run that had succeeded with 0 ends with 5, and the write
// failure takes the place of the messages it had.
TEST(ClientRun, FinishSplitsMessagesAndReportsWriteFailures) {
  BufferOutput out;
  EXPECT_EQ(finish_client_run(0, "", "a\r\nb\n", false, out).messages, (std::vector<std::string>{"a", "b"}));
  out.fail = true;
  auto failed = finish_client_run(0, "x", "dropped", false, out);
  EXPECT_EQ(failed.exit_status, 5);
  EXPECT_EQ(failed.messages, std::vector<std::string>{"could not write the output: Broken pipe"});
}

// Continuation lines are written straight, not through the JSON writer, and
// must still be its very bytes, awkward references included.
TEST(RequestLines, ContinuationLinesAreWhatTheJsonWriterWrites) {
  // Two of the strings are given with their length. The last but one needs it: built from the
  // literal alone, it would end at the zero byte after four characters and never test that byte.
  const std::vector<std::string> refs{"/lib/plain.wav", "q \" b \\ s", "\b\t\n\f\r", std::string("\x01\x1f\x7f", 3),
                                      "caf\xc3\xa9 \xe9\x9b\xa8", "not \xff UTF-8", std::string("nul \0 inside", 12), ""};
  for (bool more : {true, false}) {
    // The members are set in the order in which they are expected on the line, refs before more.
    json::Json line = json::Json::object();
    line["refs"] = refs;
    line["more"] = more;
    // The replace handler is needed for the reference that is not UTF-8: by default the JSON
    // writer throws on such bytes. So refs_line_json has to put the same replacement character in
    // their place.
    EXPECT_EQ(refs_line_json(refs, more), line.dump(-1, ' ', false, json::Json::error_handler_t::replace) + "\n");
  }
  EXPECT_EQ(refs_line_json({}, false), "{\"refs\":[],\"more\":false}\n");
  // The program reads them back, the client's form without building it and
  // any other form through the general reader, with the same answers.
  const std::vector<std::string> valid(refs.begin(), refs.begin() + 5);
  // Only the first five references are read back; the sixth is not UTF-8 and was changed in
  // writing, so it could not compare equal. The second line holds the same five with the members
  // swapped and the accented and Japanese characters as escapes, a form the client does not write.
  for (const std::string& line : {refs_line_json(valid, true), std::string(R"({"more":true,"refs":["/lib/plain.wav","q \" b \\ s",)"
                                                                           R"("\b\t\n\f\r","\u0001\u001f\u007f","caf\u00e9 \u96e8"]})")}) {
    SCOPED_TRACE(line);
    // The client's line ends with a line feed and the handwritten one does not. It is cut off only
    // where present, so the parser gets both without it.
    auto read = parse_refs_line(line.substr(0, line.size() - (line.back() == '\n' ? 1 : 0)));
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->refs, valid);
    EXPECT_TRUE(read->more);
  }
  // Each line has a single fault: a number for more, a comma after the last reference, a number as
  // a reference.
  for (const char* bad : {R"({"refs":["a"],"more":1})", R"({"refs":["a",],"more":true})", R"({"refs":[5],"more":true})"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parse_refs_line(bad));
  }
}

// The numbers in this test are tied to the exact bytes of the opening and continuation lines. A
// member added to either one, or a renamed one, shifts them all.
TEST(RequestLines, SplitOnlyWhenTheLineIsTooLong) {
  CmdRequest r;
  r.verb = "search";
  r.target = "sounds";
  auto one = build_request_lines(r);
  ASSERT_TRUE(one);
  EXPECT_EQ(*one, std::vector<std::string>{"{\"kind\":\"cmd\",\"v\":1,\"verb\":\"search\",\"target\":\"sounds\",\"refs\":[],\"flags\":{}}\n"});
  // exactly 65,536 bytes with the line feed: one line; one byte more: split
  std::size_t base = one->front().size() + 2;  // the two quotation marks of one reference
  // The line without references is 76 bytes, line feed included, so base is 78 and the reference
  // is 65536 - 78 = 65458 bytes long. The line then comes to the limit exactly.
  r.refs = {std::string(kRequestLineLimit - base, 'a')};
  EXPECT_EQ(build_request_lines(r)->size(), 1u);
  // Alone, the long reference makes a continuation line of 9 + 65507 + 16 = 65532 bytes, which
  // fits. With a and b in front, 8 more bytes would make 65540, over the limit.
  r.refs = {"a", "b", std::string(65505, 'c')};  // cannot share a continuation line with a and b
  auto split = build_request_lines(r);
  ASSERT_TRUE(split);
  // Once the request is split, the opening line carries no references at all, only the mark that
  // more follow. The short ones then share the second line, and the long one gets the third.
  ASSERT_EQ(split->size(), 3u);
  EXPECT_NE((*split)[0].find("\"refs\":[],\"flags\":{},\"more\":true}"), std::string::npos);
  EXPECT_EQ((*split)[1], "{\"refs\":[\"a\",\"b\"],\"more\":true}\n");
  EXPECT_EQ((*split)[2].rfind("{\"refs\":[\"ccc", 0), 0u);
  for (const auto& line : *split) EXPECT_LE(line.size(), kRequestLineLimit);
  // options alone over one line: refused before anything is sent
  CmdRequest big;
  big.verb = "search";
  big.target = "sounds";
  // Only references can move to continuation lines. Options have to fit on the opening line, so a
  // single value of 70000 bytes cannot be sent in any way.
  big.flags["q"] = {std::string(70000, 'q')};
  auto too_big = build_request_lines(big);
  ASSERT_FALSE(too_big);
  EXPECT_EQ(too_big.error().message.rfind("the request is too large (", 0), 0u);
  EXPECT_NE(too_big.error().message.find(" bytes without references, the limit is 65536); pass fewer options per call"),
            std::string::npos);
  // one reference that fits a line alone, and one that does not
  r.refs = {std::string(65509, 'x')};
  // A continuation line spends 25 bytes on everything but its references, which leaves 65536 - 25
  // = 65511. Here 65509 characters and two quotation marks fill that exactly.
  EXPECT_TRUE(build_request_lines(r));
  // One character fewer than 65511 would suggest, but the quotation mark at the end is written as
  // two bytes: 65508 + 2 + 2 = 65512, one too many. The limit is on the written form, not on the
  // reference's own length.
  r.refs = {std::string(65508, 'x') + "\""};  // the escape counts
  auto too_long = build_request_lines(r);
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error().message, "one reference is too long (65512 bytes, one line can hold 65511 bytes)");
}

TEST(ClientRun, ManyReferencesReachTheProgramInOrder) {
  auto h = std::make_shared<RequestHandler>();
  // The handler sends back each reference as an item's id, so the printed ids show both the
  // content and the order in which the references arrived.
  h->add_read_only("search", "sounds", [](const CmdRequest& r, CmdReply& reply) -> Result<void, CmdError> {
    for (const auto& ref : r.refs)
      if (auto p = reply.push_list_item({{"id", ref}}); !p) return p;
    return {};
  });
  testing::TestServer server(h);
  auto cmd = command_for("search", "sounds", {{"format", {"ids"}}});
  std::string expected;
  // As JSON the 20000 references take about 629,000 bytes, so the request needs some ten
  // continuation lines. The running number makes every reference different, so one lost, doubled
  // or moved at a line's edge changes the output.
  for (int i = 0; i < 20000; ++i) {
    cmd.refs.push_back("ref-" + std::to_string(i) + std::string(20, 'z'));
    expected += cmd.refs.back() + "\n";
  }
  BufferOutput out;
  auto outcome = run_cli_command(cmd, server.data_folder, std::nullopt, out, false);
  EXPECT_EQ(outcome.exit_status, 0) << ::testing::PrintToString(outcome.messages);
  EXPECT_EQ(out.text, expected);
}

// 800,000 sound ids of 41 bytes, a --from list of 33 MB and a request of
// about 36 MB, reach the program whole: the request's limit is on its bytes.
TEST(ClientRun, EightHundredThousandReferencesFromAFileAreAccepted) {
  auto h = std::make_shared<RequestHandler>();
  // Only the number of references and the last one come back, which keeps the reply to one small
  // item while still showing that the request arrived up to its end.
  h->add_read_only("search", "sounds", [](const CmdRequest& r, CmdReply& reply) -> Result<void, CmdError> {
    return reply.push_list_item({{"refs", r.refs.size()}, {"last", r.refs.back()}});
  });
  testing::TestServer server(h);
  // Stands in for the disk: read_file gives the same text for any path, so the name ids.txt below
  // needs no real file.
  struct OneFile final : CliInputSource {
    std::string text;
    Result<std::string, std::string> read_file(const std::string&) override { return text; }
    Result<std::string, std::string> read_stdin() override { return std::string(); }
    bool stdin_is_terminal() override { return false; }
    bool exists(const std::string&) override { return true; }
  } source;
  const std::string uuid = "0a1b2c3d-0000-4000-8000-00000000b3c4:";
  // The number runs from 1000 to 9999 and so always has four digits, which keeps every line at 37
  // + 4 + 1 = 42 bytes. The ids repeat after 9000 lines; the expected count of 800000 therefore
  // also shows that repeated references are kept.
  for (int i = 0; i < 800000; ++i) source.text += uuid + std::to_string(1000 + i % 9000) + "\n";
  ASSERT_EQ(source.text.size(), 800000u * 42);
  auto parsed = parse_cli_args({"search", "sounds", "--from", "ids.txt", "--format", "ndjson"}, "/w");
  ASSERT_TRUE(std::holds_alternative<ParsedCommand>(parsed));
  auto cmd = read_cli_inputs(std::get<ParsedCommand>(parsed), "/w", source);
  ASSERT_TRUE(cmd) << cmd.error().message;
  BufferOutput out;
  auto outcome = run_cli_command(*cmd, server.data_folder, std::nullopt, out, false);
  EXPECT_EQ(outcome.exit_status, 0) << ::testing::PrintToString(outcome.messages);
  // The last index is 799999, and 799999 % 9000 is 7999, so the last id ends in 8999. The members
  // are printed sorted, last before refs, though the handler gave them the other way round.
  EXPECT_EQ(out.text, "{\"last\":\"" + uuid + "8999\",\"refs\":800000}\n{\"count\":1,\"end\":true}\n");
}

// No server is started for this folder. The short connect budget bounds how long the client keeps
// trying, and the failure shows up twice: as a message, and as JSON with a hint in the output.
TEST(ClientRun, NoProgramListening) {
  testing::RuntimeFolder runtime;
  ClientTiming timing;
  timing.connect_budget = 300ms;
  BufferOutput out;
  auto outcome = run_cli_command(command_for("get", "status"), runtime.dir.path(), std::nullopt, out, false, timing);
  EXPECT_EQ(outcome.exit_status, 5);
  ASSERT_FALSE(outcome.messages.empty());
  EXPECT_EQ(outcome.messages[0].rfind("Could not connect to Orvane: ", 0), 0u);
  EXPECT_NE(out.text.find("\"hint\":\"Orvane appears to be running"), std::string::npos);
}

TEST(ClientRun, SilentProgramIsGivenUp) {
  std::promise<void> done;
  // A shared future, because the handler is stored as a copyable function and a plain future
  // cannot be copied.
  auto released = done.get_future().share();
  auto h = std::make_shared<RequestHandler>();
  h->add_read_only("get", "status", [released](const CmdRequest&, CmdReply& reply) {
    // The wait has a bound of its own, so the handler returns even if it is never released. It has
    // to stay well above the client's 1 second, or the answer would arrive before the client gives
    // up.
    released.wait_for(20s);
    return reply.send_single_reply(1);
  });
  testing::TestServer server(h);
  ClientTiming timing;
  timing.no_progress = 1s;
  BufferOutput out;
  auto outcome = run_cli_command(command_for("get", "status"), server.data_folder, std::nullopt, out, false, timing);
  // Releases the handler before the server is destroyed at the end of the test; otherwise it would
  // sit in its wait for the rest of the 20 seconds.
  done.set_value();
  EXPECT_EQ(outcome.exit_status, 5);
  EXPECT_EQ(outcome.messages, std::vector<std::string>{"no progress from the running Orvane for 1 seconds (internal)"});
}

// Heartbeats that come before the answer say nothing of readiness: a
// "not ready" after them is waited out as one alone is.
TEST(ClientRun, WaitsWhileTheProgramIsNotReady) {
  // Atomic, as the handler counts while the server answers and the test reads the count itself. It
  // is declared before the server, which holds a reference to it through the handler and is
  // destroyed first.
  std::atomic<int> calls{0};
  auto h = std::make_shared<RequestHandler>();
  h->add_read_only("get", "status", [&](const CmdRequest&, CmdReply& reply) -> Result<void, CmdError> {
    const int call = ++calls;
    // The first call is refused at once, the second after two heartbeats and the third after
    // three; the fourth is answered. Refusals with and without heartbeats before them are thus
    // both covered in one run.
    if (call == 2 || call == 3)
      for (int i = 0; i < call; ++i)
        if (auto sent = reply.sink().write_frame("{\"heartbeat\":true}\n"); !sent) return unexpected(disconnected_error(sent.error()));
    if (call < 4) return unexpected(CmdError::make("notReady", "still loading"));
    return reply.send_single_reply("ready");
  });
  testing::TestServer server(h);
  ClientTiming timing;
  timing.retry_pause = 10ms;
  BufferOutput out;
  auto outcome = run_cli_command(command_for("get", "status"), server.data_folder, std::nullopt, out, true, timing);
  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_EQ(out.text, "{\"api_version\":1,\"ok\":true,\"result\":\"ready\"}\n") << "only the final reply is printed";
  EXPECT_EQ(calls.load(), 4);
  // without the wait the first answer counts
  calls = 0;
  BufferOutput once;
  // The counter was set back to 0, so this call is the first again and is refused. Without that it
  // would be the fifth and get the answer.
  EXPECT_EQ(run_cli_command(command_for("get", "status"), server.data_folder, std::nullopt, once, false, timing).exit_status, 5);
}

// A program without its window gives the same refusal however long the client
// waits: it is printed at once, not retried until the start's budget is spent.
TEST(ClientRun, AProgramWithoutItsWindowIsNotWaitedFor) {
  std::atomic<int> calls{0};
  auto h = std::make_shared<RequestHandler>();
  h->add_read_only("get", "status", [&](const CmdRequest&, CmdReply&) -> Result<void, CmdError> {
    ++calls;
    // The client is told to wait below, just as in the test before. The different outcome, one
    // call and not four, comes from this error alone.
    return unexpected(window_unavailable_error("show sound", "search instead"));
  });
  testing::TestServer server(h);
  ClientTiming timing;
  timing.retry_pause = 10ms;
  BufferOutput out;
  auto outcome = run_cli_command(command_for("get", "status"), server.data_folder, std::nullopt, out, true, timing);
  EXPECT_EQ(outcome.exit_status, 5);
  EXPECT_EQ(calls.load(), 1);
  EXPECT_NE(out.text.find("show sound cannot be used here (the app window is not available)"), std::string::npos) << out.text;
}

// The program may die before, while or after it makes a change, and a change
// it finished stays: a lost answer never says the change was cut short, and
// names where to see whether it was made.
TEST(ReplyHandling, ALostAnswerToAChangeSaysItMayHaveBeenMadeAndWhereToLook) {
  // Unlike command_for, this fills refs and flags, since the hint depends on what was sent: on the
  // references for one sound, on dry-run and autotag-ucs among the flags. The target is optional
  // because undo has none.
  auto change = [](std::string_view verb, std::optional<std::string_view> target, std::vector<std::string> refs = {},
                   FlagMap flags = {}) {
    ParsedCommand c;
    c.spec = find_command(verb, target);
    c.refs = std::move(refs);
    c.flags = std::move(flags);
    return c;
  };
  const std::string may = "hint: the answer was lost after the change was sent, so the change may have been made";
  const std::string undo = " (orvane undo --dry-run names the last change that can still be undone) before running it again";
  const ReplyLine cut{ReplyLine::Kind::Error, "the reply was cut off (10 bytes received)"};
  struct Case {
    std::string name;
    ParsedCommand cmd;
    std::vector<ReplyLine> lines;
    std::string hint;
  };
  // The place to look follows what is changed. A sound is looked up by its own reference, a new
  // folder has two possible places, and UCS tagging may have been made in part. After an undo the
  // dry run is itself the place to look, so it is not named a second time. A dry run changes
  // nothing and may simply be repeated.
  const Case cases[] = {
      {"one sound", change("update", "sound", {"./door.wav"}), {}, may + ": see whether it was with orvane search sounds ./door.wav" + undo},
      {"a tag, its answer cut off", change("delete", "tag", {"tag:Weather"}), {cut}, may + ": see whether it was with orvane get tags" + undo},
      {"a collection plan", change("update", "collections"), {}, may + ": see whether it was with orvane get collections" + undo},
      {"a folder", change("create", "folder"), {}, may + ": see whether it was with orvane get collections or orvane get libraries" + undo},
      {"a library set", change("delete", "library-set", {"set:A"}), {}, may + ": see whether it was with orvane get library-sets" + undo},
      {"UCS tagging, which stops part way", change("update", "libraries", {}, {{"autotag-ucs", {}}}), {},
       may + " in part: see whether it was with orvane get libraries" + undo},
      {"an undo", change("undo", std::nullopt), {}, may + ": see whether it was with orvane undo --dry-run before running it again"},
      {"a dry run", change("update", "sounds", {}, {{"dry-run", {}}}), {},
       "hint: a --dry-run changes nothing; run it again once Orvane is running"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Ends the test at a verb and target that find_command does not know, before handle is given a
    // command without a spec.
    ASSERT_NE(c.cmd.spec, nullptr);
    auto got = handle(c.cmd, c.lines);
    EXPECT_EQ(got.outcome.exit_status, 5);
    // The first message is the error itself, whose words are checked in the outcomes test above.
    // The size has to be asserted before the second one is read.
    ASSERT_EQ(got.outcome.messages.size(), 2u);
    EXPECT_EQ(got.outcome.messages[1], c.hint);
  }
}

}  // namespace
}  // namespace orvane::cli
