// Every output format and encoding on one list, checked against what jq and
// iconv make of it.
#include "cli/output.h"

#include <gtest/gtest.h>

#include "buffer_output.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "test_support/temp_dir.h"

namespace orvane::cli {
namespace {

using testing::BufferOutput;

ParsedCommand command(std::vector<std::string> format_encoding_fields) {
  ParsedCommand c;
  c.spec = find_command("get", "tags");
  for (std::size_t i = 0; i + 1 < format_encoding_fields.size(); i += 2)
    c.client_flags[format_encoding_fields[i]].push_back(format_encoding_fields[i + 1]);
  return c;
}

// The same three items in every test: unordered keys, a comma, a tab and a
// backslash, a number, a missing member, a wave dash, an emoji, a formula.
std::vector<SortedJson> items() {
  return {SortedJson::parse(R"j({"path":"/a/雨 〜.wav","id":"u:1","name":"rain, heavy"})j"),
          SortedJson::parse(R"j({"id":"u:2","name":"tab\there \\ back","size":12})j"),
          SortedJson::parse(R"j({"path":"/b/😀.wav","name":"=HYPERLINK(\"x\")"})j")};
}

struct Printed {
  std::string out;
  CliOutcome outcome;
};

Printed print(std::vector<std::string> options, const SortedJson& rest = SortedJson::object()) {
  BufferOutput out;
  auto cmd = command(std::move(options));
  ListOutput list(cmd, out);
  for (const auto& item : items()) EXPECT_TRUE(list.add(item));
  auto outcome = list.finish(rest);
  return {out.text, outcome};
}

std::string run_tool(const std::string& command, const std::string& input) {
  orvane::testing::TempDir dir;
  auto in = dir.path() / "in";
  std::ofstream(in, std::ios::binary) << input;
  std::string out;
  if (FILE* p = ::popen((command + " < " + in.string()).c_str(), "r")) {
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    if (::pclose(p) != 0) ADD_FAILURE() << command << " failed";
  } else {
    ADD_FAILURE() << "cannot run " << command;
  }
  return out;
}

TEST(ListOutput, JsonAndNdjsonReadBackWithJq) {
  auto json = print({}, {{"next_cursor", "c1"}});
  EXPECT_EQ(run_tool("jq -c '[.api_version,.ok,.count,.next_cursor,(.items|map(.name))]'", json.out),
            "[1,true,3,\"c1\",[\"rain, heavy\",\"tab\\there \\\\ back\",\"=HYPERLINK(\\\"x\\\")\"]]\n");
  auto nd = print({"format", "ndjson"}, {{"next_cursor", "c1"}});
  EXPECT_EQ(run_tool("jq -c '.path // .end'", nd.out), "\"/a/雨 〜.wav\"\nnull\n\"/b/😀.wav\"\ntrue\n");
  EXPECT_NE(nd.out.find("{\"count\":3,\"end\":true,\"next_cursor\":\"c1\"}\n"), std::string::npos);
  EXPECT_TRUE(nd.outcome.messages.empty()) << "json formats carry the cursor themselves";

  BufferOutput empty;
  auto cmd = command({});
  ListOutput list(cmd, empty);
  list.finish(SortedJson::object());
  EXPECT_EQ(empty.text, "{\"api_version\":1,\"count\":0,\"items\":[],\"ok\":true}\n");
}

// The json reply gathers its items as text; its bytes are those of the whole
// reply written as one value, whether an item comes as the frame's text or as
// a value, whatever the other members sort before or after "items", after an
// error too, and on a list longer than one gathered piece.
// The formats that print whole items are handed each item's text as it
// came: json gathers those texts, never a parsed tree of each item (a
// million of them would hold gigabytes). The line formats take one member.
// The tables are made from each item's text too, cell by cell.
TEST(ListOutput, JsonNdjsonAndTablesAreHandedItemsWholeTheLineFormatsAMember) {
  struct Case {
    std::vector<std::string> flags;
    bool whole;
    std::optional<std::string_view> member;
  };
  const Case cases[] = {
      {{}, true, std::nullopt},
      {{"format", "json"}, true, std::nullopt},
      {{"format", "ndjson"}, true, std::nullopt},
      {{"format", "tsv"}, true, std::nullopt},
      {{"format", "csv"}, true, std::nullopt},
      {{"format", "paths"}, false, "path"},
      {{"format", "ids"}, false, "id"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags.empty() ? "default" : c.flags[1]);
    const auto cmd = command(c.flags);
    EXPECT_EQ(takes_whole_items(cmd), c.whole);
    EXPECT_EQ(printed_member(cmd), c.member);
  }
}

TEST(ListOutput, JsonGatheredAsTextIsTheWholeReplyByteForByte) {
  std::vector<SortedJson> table = items();
  table.push_back(SortedJson::parse(R"j({"nested":{"b":[1,2.5,null,true],"a":"\u0001\""},"n":-3})j"));
  table.push_back(SortedJson{{"path", std::string("/c/bad\xff\xfe.wav")}, {"name", std::string("caf\xc3")}});
  table.push_back(SortedJson{{"path", std::string(3000, 'x')}});
  for (int i = 0; i < 2000; ++i) table.push_back(SortedJson{{"id", "u:" + std::to_string(i)}, {"name", std::string(900, 'n')}});
  table.push_back("a bare string");
  table.push_back(7);
  const SortedJson rests[] = {SortedJson::object(), SortedJson{{"next_cursor", "c1"}, {"warnings", {"w"}}},
                              SortedJson{{"aaa", 1}, {"items", "kept out"}, {"zz", SortedJson::object()}}};
  const auto error = CmdError::make("cancelled", "stopped").with_hint("again");
  for (const auto& rest : rests) {
    SCOPED_TRACE(dump_compact(rest));
    SortedJson whole = {{"api_version", 1}, {"ok", true}, {"items", table}, {"count", table.size()}};
    SortedJson result = {{"items", table}, {"count", table.size()}};
    for (auto it = rest.begin(); it != rest.end(); ++it) {
      if (!whole.contains(it.key())) whole[it.key()] = it.value();
      if (!result.contains(it.key())) result[it.key()] = it.value();
    }
    for (bool as_text : {false, true}) {
      SCOPED_TRACE(as_text ? "as text" : "as values");
      BufferOutput out, failed;
      auto cmd = command({});
      ListOutput list(cmd, out), with_error(cmd, failed);
      for (const auto& item : table) {
        ASSERT_TRUE(as_text ? list.add_item_text(dump_compact(item)) : list.add(item));
        ASSERT_TRUE(as_text ? with_error.add_item_text(dump_compact(item)) : with_error.add(item));
      }
      EXPECT_TRUE(out.text.empty()) << "json writes nothing before its end";
      list.finish(rest);
      EXPECT_TRUE(out.text == dump_compact(whole) + "\n");
      with_error.finish_with_error(error, rest);
      EXPECT_TRUE(failed.text == reply_frame_with(result, error));
    }
  }
}

TEST(ListOutput, PathsAndIdsSkipItemsWithoutTheValue) {
  auto paths = print({"format", "paths"}, {{"next_cursor", "c1"}});
  EXPECT_EQ(paths.out, "/a/雨 〜.wav\n/b/😀.wav\n");
  EXPECT_EQ(paths.outcome.messages, (std::vector<std::string>{"1 items had no value for this format and were skipped",
                                                             "more items are available; continue with: --cursor c1"}));
  EXPECT_EQ(print({"format", "ids"}).out, "u:1\nu:2\n");
}

TEST(ListOutput, PathsStayOnePerLineAndTrue) {
  struct Case {
    const char* name;
    std::string path;
    bool written;
  };
  const Case cases[] = {
      {"plain", "/sfx/rain.wav", true},
      {"a backslash is a name character here", "/sfx/a\\b.wav", true},
      {"line feed", "/sfx/two\nlines", false},
      {"carriage return", "/sfx/cr\rname", false},
      {"bytes that were not UTF-8", "/sfx/\xEF\xBF\xBD.wav", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BufferOutput out;
    auto cmd = command({"format", "paths"});
    ListOutput list(cmd, out);
    EXPECT_TRUE(list.add(SortedJson{{"path", "/first.wav"}}));
    EXPECT_TRUE(list.add(SortedJson{{"path", c.path}}));
    auto outcome = list.finish(SortedJson::object());
    if (c.written) {
      EXPECT_EQ(out.text, "/first.wav\n" + c.path + "\n");
      EXPECT_TRUE(outcome.messages.empty());
    } else {
      EXPECT_EQ(out.text, "/first.wav\n");
      EXPECT_EQ(outcome.messages,
                std::vector<std::string>{"1 paths hold a line break or bytes that are not UTF-8, cannot be written "
                                         "one per line and were skipped; --format ndjson lists them"});
    }
  }
}

TEST(ListOutput, TablesQuoteEscapeAndDefuseFormulas) {
  auto csv = print({"format", "csv", "encoding", "utf8"});
  EXPECT_EQ(csv.out,
            "id,name,path,size\r\n"
            "u:1,\"rain, heavy\",/a/雨 〜.wav,\r\n"
            "u:2,tab\there \\ back,,12\r\n"
            ",\"'=HYPERLINK(\"\"x\"\")\",/b/😀.wav,\r\n");
  auto tsv = print({"format", "tsv", "encoding", "utf8", "fields", "name", "fields", "size"});
  EXPECT_EQ(tsv.out, "name\tsize\nrain, heavy\t\ntab\\there \\\\ back\t12\n=HYPERLINK(\"x\")\t\n");
  // A TSV stream carries no byte-order mark unless asked for: the mark would
  // read as part of the first column's name. Asked for, it stands once.
  EXPECT_EQ(print({"format", "tsv", "fields", "id"}).out, "id\nu:1\nu:2\n\n");
  EXPECT_EQ(print({"format", "tsv", "encoding", "utf8-bom", "fields", "id"}).out, "\xEF\xBB\xBFid\nu:1\nu:2\n\n");
  EXPECT_EQ(print({"format", "csv", "fields", "id"}).out, "\xEF\xBB\xBFid\r\nu:1\r\nu:2\r\n\r\n");

  BufferOutput empty;
  auto cmd = command({"format", "csv", "fields", "id"});
  ListOutput list(cmd, empty);
  list.finish(SortedJson::object());
  EXPECT_EQ(empty.text, "\xEF\xBB\xBFid\r\n") << "an empty list still has its header";
}

// Every CSV the command line writes (listings and export metadata) takes its
// cells from here: texts that a spreadsheet would run are defused, values
// that are not texts are their JSON, never defused.
TEST(CsvCell, QuotesAndDefusesEachKindOfValue) {
  struct Case {
    const char* name;
    SortedJson cell;
    std::string want;
  };
  const Case cases[] = {
      {"plain", "rain.wav", "rain.wav"},
      {"equals", "=formula.wav", "'=formula.wav"},
      {"plus", "+1 take.wav", "'+1 take.wav"},
      {"minus", "-dash lead.wav", "'-dash lead.wav"},
      {"at", "@SUM(A1)", "'@SUM(A1)"},
      {"formula with quotes", "=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
      {"formula with a comma", "=1,2", "\"'=1,2\""},
      {"sign later in the text", "a=b-c", "a=b-c"},
      {"space first", " =x", " =x"},
      {"apostrophe first", "'=x", "'=x"},
      {"comma", "rain, heavy", "\"rain, heavy\""},
      {"quote", "say \"hi\"", "\"say \"\"hi\"\"\""},
      {"line feed", "a\nb", "\"a\nb\""},
      {"carriage return", "a\rb", "\"a\rb\""},
      {"tab stays bare", "a\tb", "a\tb"},
      {"empty text", "", ""},
      {"null", nullptr, ""},
      {"negative number", -3, "-3"},
      {"fraction", 1.5, "1.5"},
      {"boolean", true, "true"},
      {"list of texts", SortedJson::array({"=X", "Y"}), "\"[\"\"=X\"\",\"\"Y\"\"]\""},
      {"object", SortedJson{{"cat", "-"}}, "\"{\"\"cat\"\":\"\"-\"\"}\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(csv_cell(c.cell), c.want);
  }
}

// A table row taken from the item's text is byte for byte the row of the
// item read as a value, in each table format and encoding, for texts the
// writer would print (as the frames hand them over) and for texts it would
// not (escapes of its own, members out of order), with the columns asked for
// and with the columns chosen from the first items.
TEST(ListOutput, TableRowsFromItemTextsAreTheRowsOfTheItems) {
  struct Row {
    const char* name;
    std::string json;
  };
  const Row rows[] = {
      {"escapes", R"j({"id":"u:1","name":"tab\there \\ back \"q\" \/ nl\n cr\r bs\b ff\f, end"})j"},
      {"\\u escapes and a surrogate pair", R"j({"id":"u:2","name":"\u96e8 \ud83d\ude00 \u00e9 \u0001\u001f","path":"\/x"})j"},
      {"raw UTF-8", R"j({"id":"u:3","name":"雨の音 〜 😀 −","path":"/a/雨.wav"})j"},
      {"nested arrays and objects",
       R"j({"id":"u:4","meta":{"b":[1,{"z":null,"a":"x,\"y\""}],"a":"\t"},"tags":[["a","b\\c"],[],{}]})j"},
      {"numbers", R"j({"big":0.30000000000000004,"id":18446744073709551615,"length_s":1.5,"neg":-12.0,"size":-9223372036854775808})j"},
      {"exponents", R"j({"big":1e300,"length_s":1E2,"small":-2.5E-7})j"},
      {"numbers not as the writer prints them", R"j({"big":0.3000000000000000444,"length_s":1.50,"neg":-0,"size":100})j"},
      {"null, true and false", R"j({"id":null,"name":true,"path":false,"tags":[null,true,false]})j"},
      {"a missing member", R"j({"id":"u:5"})j"},
      {"no members", "{}"},
      {"formulas", R"j({"id":"-3","meta":"@SUM(A1)","name":"=HYPERLINK(\"x\")","path":"+1, 2","size":-3,"tags":["=x"]})j"},
      {"keys in any order", R"j({"path":"/p","name":"n","id":"i","size":1})j"},
      {"a key beyond the columns", R"j({"id":"u:6","zzz":"not shown","名前":"雨"})j"},
      {"not an object: a list", R"j(["a","=b"])j"},
      {"not an object: a text", R"j("=text, quoted")j"},
      {"not an object: a number", "-4"},
      {"not an object: null", "null"},
      {"deeply nested", std::string(100, '[') + std::string(100, ']')},
  };
  const std::vector<std::string> columns{"id",  "name", "path",  "size", "length_s", "tags",
                                         "meta", "big", "small", "neg",  "名前",      "absent"};
  struct Case {
    const char* name;
    std::vector<std::string> options;
  };
  const Case cases[] = {
      {"tsv", {"format", "tsv"}},
      {"tsv with a mark", {"format", "tsv", "encoding", "utf8-bom"}},
      {"csv", {"format", "csv"}},
      {"csv in utf8", {"format", "csv", "encoding", "utf8"}},
      {"csv in Shift_JIS", {"format", "csv", "encoding", "sjis"}},
      {"tsv in Shift_JIS", {"format", "tsv", "encoding", "sjis"}},
  };
  for (const auto& c : cases) {
    for (bool preset : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (preset ? ", columns asked for" : ", columns from the items"));
      auto options = c.options;
      if (preset)
        for (const auto& column : columns) options.insert(options.end(), {"fields", column});
      const auto cmd = command(options);
      // Past the items that choose the columns, so both ways of choosing
      // them meet rows read from text.
      std::vector<SortedJson> values;
      for (int i = 0; i < 1100; ++i) values.push_back(SortedJson{{"id", "u:" + std::to_string(i)}, {"name", "n"}});
      for (const auto& row : rows) values.push_back(SortedJson::parse(row.json));
      BufferOutput as_values, as_written, as_read;
      ListOutput values_list(cmd, as_values), written_list(cmd, as_written), read_list(cmd, as_read);
      std::size_t r = 0;
      for (const auto& value : values) {
        SCOPED_TRACE(r < 1100 ? std::string("a plain row") : rows[r - 1100].name);
        ASSERT_TRUE(values_list.add(value));
        ASSERT_TRUE(written_list.add_item_text(dump_compact(value)));
        ASSERT_TRUE(read_list.add_item_text(r < 1100 ? dump_compact(value) : rows[r - 1100].json));
        ++r;
      }
      const auto want = values_list.finish(SortedJson::object());
      const auto written = written_list.finish(SortedJson::object());
      const auto read = read_list.finish(SortedJson::object());
      EXPECT_TRUE(as_written.text == as_values.text) << as_written.text.substr(as_written.text.size() - 2000);
      EXPECT_TRUE(as_read.text == as_values.text) << as_read.text.substr(as_read.text.size() - 2000);
      EXPECT_EQ(written.messages, want.messages);
      EXPECT_EQ(read.messages, want.messages);
    }
  }
}

// --fields takes commas as well as repeated flags; without it the columns
// are every member of the list's items, whichever item comes first.
TEST(ListOutput, TableColumnsAreTheOnesAskedForOrEveryMember) {
  struct Case {
    std::vector<std::string> options;
    std::string header;
  };
  const Case cases[] = {
      {{"fields", "id,name,path"}, "id\tname\tpath"},
      {{"fields", "id, name", "fields", "path"}, "id\tname\tpath"},
      {{"fields", "name,name,id"}, "name\tid"},
      {{"fields", "id", "fields", "path"}, "id\tpath"},
      {{"fields", "all"}, "id\tname\tpath\tsize"},
      {{}, "id\tname\tpath\tsize"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    std::vector<std::string> options{"format", "tsv"};
    options.insert(options.end(), c.options.begin(), c.options.end());
    auto printed = print(options);
    EXPECT_EQ(printed.out.substr(0, printed.out.find('\n')), c.header);
    EXPECT_EQ(std::count(printed.out.begin(), printed.out.end(), '\n'), 4);
  }
  // A folder listed before a library keeps the library's columns.
  BufferOutput out;
  auto cmd = command({"format", "csv", "encoding", "utf8"});
  ListOutput list(cmd, out);
  ASSERT_TRUE(list.add(SortedJson::parse(R"({"id":1,"kind":"folder","name":"Disk A"})")));
  ASSERT_TRUE(list.add(SortedJson::parse(R"({"id":1,"kind":"library","name":"Foley","path":"/sfx/Foley","uuid":"u"})")));
  list.finish(SortedJson::object());
  EXPECT_EQ(out.text, "id,kind,name,path,uuid\r\n1,folder,Disk A,,\r\n1,library,Foley,/sfx/Foley,u\r\n");
}

TEST(ListOutput, SoundListingsGivenPathsShowTheirInput) {
  BufferOutput out;
  ParsedCommand cmd;
  cmd.spec = find_command("search", "sounds");
  cmd.client_flags["format"] = {"tsv"};
  cmd.client_flags["encoding"] = {"utf8"};
  cmd.flags["fields"] = {"name"};
  cmd.refs = {"library:Foley", "0f8fad5b-d9cb-469f-a165-70867728950e:4", "/in/take.wav"};
  ListOutput list(cmd, out);
  ASSERT_TRUE(list.add(SortedJson{{"name", "take"}, {"input", "/in/take.wav"}, {"match", "path"}}));
  list.finish(SortedJson::object());
  EXPECT_EQ(out.text, "name\tinput\tmatch\ntake\t/in/take.wav\tpath\n");
}

// A sound listing's table has its fields' fixed order whatever order the
// program's items hold them in, so the first column is always the id; an
// empty result still has its header.
TEST(ListOutput, SoundListingColumnsFollowTheFieldOrder) {
  const std::string kDefault = "id\tpath\tname\tlength_s\tformat\tsample_rate\tbit_depth\tchannels\trating\ttags\n";
  const std::string kAll =
      "id\tpath\tlibrary\tlibrary_uuid\trelative_path\tname\text\tsize_bytes\tmodified_at\tformat\tsample_rate\t"
      "bit_depth\tfloat\tchannels\tbit_rate\tlength_s\tloop\trating\tchecked\tin_play_history\ttags\tucs\ttitle\t"
      "producer\tdescription\tgenre\n";
  struct Case {
    std::string name;
    std::vector<std::string> fields;
    bool with_item;
    std::string want;
  };
  const Case cases[] = {
      {"default", {}, true, kDefault + "u:1\t/a/x.wav\tx.wav\t1.5\twav\t48000\t24\t2\t3\t[]\n"},
      {"default, empty result", {}, false, kDefault},
      {"all", {"all"}, false, kAll},
      {"all with more", {"name,all"}, false, kAll},
      {"named", {"rating,id"}, true, "rating\tid\n3\tu:1\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BufferOutput out;
    ParsedCommand cmd;
    cmd.spec = find_command("search", "sounds");
    cmd.client_flags["format"] = {"tsv"};
    cmd.client_flags["encoding"] = {"utf8"};
    if (!c.fields.empty()) cmd.flags["fields"] = c.fields;
    ListOutput list(cmd, out);
    if (c.with_item) {
      ASSERT_TRUE(list.add(SortedJson::parse(
          R"({"bit_depth":24,"channels":2,"format":"wav","id":"u:1","length_s":1.5,"name":"x.wav","path":"/a/x.wav","rating":3,"sample_rate":48000,"tags":[]})")));
    }
    list.finish(SortedJson::object());
    EXPECT_EQ(out.text, c.want);
  }
}

TEST(ListOutput, ShiftJisReadsBackWithIconv) {
  auto sjis = print({"format", "csv", "encoding", "sjis", "fields", "path"});
  EXPECT_EQ(run_tool("iconv -f CP932 -t UTF-8", sjis.out), "path\r\n/a/雨 ～.wav\r\n\r\n/b/?.wav\r\n")
      << "the wave dash becomes the full-width tilde of code page 932, the emoji a question mark";
  EXPECT_EQ(sjis.outcome.messages,
            std::vector<std::string>{"some characters cannot be written in Shift_JIS and were replaced with '?'"});
  bool replaced = false;
  auto composed = to_shift_jis("\xE3\x81\x8B\xE3\x82\x99", replaced);  // か + combining voiced mark
  ASSERT_TRUE(composed);
  EXPECT_EQ(*composed, "\x82\xAA") << "written as the one character が";
  EXPECT_FALSE(replaced);
}

TEST(ListOutput, EndingsAfterErrorsAndWriteFailures) {
  BufferOutput out;
  auto cmd = command({"format", "csv", "encoding", "utf8"});
  ListOutput list(cmd, out);
  for (const auto& item : items()) ASSERT_TRUE(list.add(item));
  auto failed = list.fail(CmdError::make("internal", "broken"));
  EXPECT_EQ(failed.exit_status, 5);
  EXPECT_EQ(failed.messages, (std::vector<std::string>{"broken (internal)", "3 items were received before the error"}));
  EXPECT_EQ(std::count(out.text.begin(), out.text.end(), '\n'), 4) << "the rows already written stay";

  BufferOutput broken;
  broken.fail = true;
  auto ndjson = command({"format", "ndjson"});
  ListOutput list2(ndjson, broken);
  auto w = list2.add(1);
  ASSERT_FALSE(w);
  auto outcome = list2.fail_write(w.error());
  EXPECT_EQ(outcome.exit_status, 5);
  EXPECT_EQ(outcome.messages, std::vector<std::string>{"could not write the output: Broken pipe"});
}

// A line format has no end frame: the reply's warnings and its references
// that matched nothing are said on standard error instead, after the list's
// own; json and ndjson keep them in their end.
TEST(ListOutput, LineFormatsSayTheRepliesWarningsAndUnmatchedReferences) {
  const SortedJson rest = SortedJson::parse(
      R"({"warnings":["no sound matches: /x/gone.wav"],"unmatched":["u:7","u:8"],"next_cursor":"c1"})");
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> messages;
  } cases[] = {
      {{"format", "paths"},
       {"1 items had no value for this format and were skipped", "no sound matches: /x/gone.wav",
        "2 references matched no sound; --format ndjson lists them",
        "more items are available; continue with: --cursor c1"}},
      {{"format", "tsv"},
       {"no sound matches: /x/gone.wav",
        "2 references matched no sound; --format ndjson lists them",
        "more items are available; continue with: --cursor c1"}},
      {{"format", "ndjson"}, {}},
      {{"format", "json"}, {}},
  };
  for (const auto& c : cases) {
    auto printed = print(c.options, rest);
    EXPECT_EQ(printed.outcome.messages, c.messages) << c.options[1];
    EXPECT_EQ(printed.outcome.exit_status, 0) << c.options[1];
  }
  // One reference is said as one.
  auto one = print({"format", "tsv"}, SortedJson::parse(R"({"unmatched":["u:7"]})"));
  EXPECT_EQ(one.outcome.messages, (std::vector<std::string>{"1 reference matched no sound; --format ndjson lists it"}));
  BufferOutput out;
  auto ids = command({"format", "ids"});
  ListOutput list(ids, out);
  auto failed = list.finish_with_error(CmdError::make("internal", "broken"), rest);
  EXPECT_EQ(failed.messages,
            (std::vector<std::string>{"no sound matches: /x/gone.wav",
                                      "2 references matched no sound; --format ndjson lists them",
                                      "broken (internal)"}));
}

// Standard output that is not open (closed by the caller) fails its writes
// in those words, not as a bad descriptor.
TEST(StandardOutput, OneThatIsNotOpenSaysSo) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::close(ends[0]);
  ::close(ends[1]);  // a number no descriptor holds now
  auto out = make_stdout(ends[1]);
  auto cmd = command({});
  ListOutput list(cmd, *out);
  ASSERT_TRUE(list.add(1));
  auto outcome = list.finish(SortedJson::object());
  EXPECT_EQ(outcome.exit_status, 5);
  EXPECT_EQ(outcome.messages, std::vector<std::string>{"could not write the output: the output could not be opened"});
}

TEST(StandardOutput, PipedJsonStaysAscii) {
  AsciiJsonEscaper escaper;
  std::string text = "{\"t\":\"caf\xC3";  // the é is split across two writes
  std::string out = escaper.feed(text);
  out += escaper.feed("\xA9 \xF0\x9F\x98\x80\"}");
  out += escaper.finish();
  EXPECT_EQ(out, "{\"t\":\"caf\\u00e9 \\ud83d\\ude00\"}");
  EXPECT_EQ(run_tool("jq -r .t", out + "\n"), "café 😀\n");
}

// What the standard output passes on when its descriptor is a pipe or a
// terminal: piped JSON stays ASCII, so no code page of the reader garbles it;
// a terminal shows the letters themselves, as do the line formats anywhere.
TEST(StandardOutput, EscapesNonAsciiOnlyInPipedJson) {
  const std::string line = "{\"title\":\"\xe9\x9b\xa8 caf\xc3\xa9\"}\n";
  struct Case {
    const char* what;
    bool terminal;
    bool raw;  // a line format asks for its bytes unchanged
    std::string expected;
  };
  const Case cases[] = {
      {"piped json", false, false, "{\"title\":\"\\u96e8 caf\\u00e9\"}\n"},
      {"piped line format", false, true, line},
      {"json on a terminal", true, false, line},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int read_end = -1, write_end = -1;
    if (c.terminal) {
      read_end = ::posix_openpt(O_RDWR | O_NOCTTY);
      ASSERT_GE(read_end, 0);
      ASSERT_EQ(::grantpt(read_end), 0);
      ASSERT_EQ(::unlockpt(read_end), 0);
      write_end = ::open(::ptsname(read_end), O_RDWR | O_NOCTTY);
      ASSERT_GE(write_end, 0);
      termios mode{};
      ASSERT_EQ(::tcgetattr(write_end, &mode), 0);
      ::cfmakeraw(&mode);  // no line feed turned into CR LF on the way
      ASSERT_EQ(::tcsetattr(write_end, TCSANOW, &mode), 0);
    } else {
      int fds[2];
      ASSERT_EQ(::pipe(fds), 0);
      read_end = fds[0];
      write_end = fds[1];
    }
    {
      auto out = make_stdout(write_end);
      if (c.raw) out->force_raw();
      ASSERT_TRUE(out->write(line.substr(0, 12)));  // a character cut between two writes
      ASSERT_TRUE(out->write(line.substr(12)));
      ASSERT_TRUE(out->flush());
    }
    std::string got(256, '\0');
    const ssize_t n = ::read(read_end, got.data(), got.size());
    ASSERT_GT(n, 0);
    got.resize(static_cast<std::size_t>(n));
    EXPECT_EQ(got, c.expected);
    ::close(write_end);
    ::close(read_end);
  }
}

}  // namespace
}  // namespace orvane::cli
