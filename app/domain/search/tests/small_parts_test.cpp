// The hold queue of command-line scratch requests, the root identity, and the
// result-row and response writers.
#include <gtest/gtest.h>

#include <limits>

#include <memory>

#include "base/logging.h"
#include "test_support/log_capture.h"
#include "test_support/temp_dir.h"
#include "domain_search/file_row.h"
#include "domain_search/json_text.h"
#include "domain_search/root_identity.h"
#include "domain_search/scratch_hold_queue.h"
#include "domain_search/search_response.h"

namespace orvane::domain::search {
namespace {

using orvane::testing::LogCapture;

// The queue takes its output callback and its clock as lambdas over the fixture's own members, so
// a test reads emissions straight from emitted and moves time by adding to now, without sleeping.
class HoldQueue : public ::testing::Test {
 protected:
  ScratchEntry request(int n) { return ScratchEntry{false, {}, Json{{"n", n}}}; }
  std::vector<int> emitted_numbers() const {
    std::vector<int> out;
    // A rejected entry carries no "n" to read, so it becomes -1. The tests number their requests
    // from 1 up, so -1 can't be mistaken for a request.
    for (const auto& e : emitted) out.push_back(e.rejected ? -1 : e.request["n"].get<int>());
    return out;
  }
  // emitted and now must stay declared above queue. Members are built in declaration order and
  // destroyed in reverse, and the queue's callbacks use both through this.
  std::vector<ScratchEntry> emitted;
  // Starts at the clock's epoch and moves only when a test adds to it, so intervals are exact to
  // the tick.
  std::chrono::steady_clock::time_point now{};
  ScratchHoldQueue queue{[this](const ScratchEntry& e) { emitted.push_back(e); },
                         [this] { return now; }};
};

// A rejected entry waits in the same line as ordinary requests and keeps its place, which gives 1,
// -1 after the flush. Once the front end is ready, request 3 is passed on within hold_or_emit
// itself.
TEST_F(HoldQueue, HeldUntilReadyThenEmittedInOrder) {
  queue.hold_or_emit(request(1));
  queue.hold_or_emit(ScratchEntry{true, "not-found", {}});
  EXPECT_TRUE(emitted.empty());
  queue.front_end_ready();
  EXPECT_EQ(emitted_numbers(), (std::vector<int>{1, -1}));
  queue.hold_or_emit(request(3));
  EXPECT_EQ(emitted_numbers(), (std::vector<int>{1, -1, 3}));
}

TEST_F(HoldQueue, PageReloadMakesTheFrontEndUnreadyAgain) {
  queue.front_end_ready();
  // A new page load cancels the earlier ready signal. Without that, request 1 would be emitted to
  // a page that hasn't announced itself, instead of waiting for the next front_end_ready.
  queue.page_load_started();
  queue.hold_or_emit(request(1));
  EXPECT_TRUE(emitted.empty());
  EXPECT_EQ(queue.held_count_for_tests(), 1u);
  queue.front_end_ready();
  EXPECT_EQ(emitted_numbers(), (std::vector<int>{1}));
}

TEST_F(HoldQueue, SixtyFifthEntryPushesOutTheOldest) {
  LogCapture log;
  // The oldest entry is made a rejected one so that it differs from all the later ones, both in
  // the log and in the emitted numbers.
  queue.hold_or_emit(ScratchEntry{true, "not-absolute", {}});
  // Adds 63 requests, numbered 1 to 63, to the rejected entry: exactly 64 held, which still fits,
  // so nothing is dropped yet.
  for (int i = 1; i < 64; ++i) queue.hold_or_emit(request(i));
  EXPECT_EQ(log.count("保留が上限に達したため最古の要求を破棄しました"), 0u);
  queue.hold_or_emit(request(64));
  EXPECT_EQ(queue.held_count_for_tests(), 64u);
  EXPECT_EQ(log.count("保留が上限に達したため最古の要求を破棄しました"), 1u);
  // The kind logged is that of the entry thrown away. The incoming entry is an ordinary request,
  // so "rejected" can only describe the oldest one.
  EXPECT_NE(log.text().find("kind=rejected"), std::string::npos) << log.text();
  EXPECT_NE(log.text().find("max=64"), std::string::npos);
  queue.front_end_ready();
  EXPECT_EQ(emitted.size(), 64u);
  // Request 1 at the front instead of -1 shows that the rejected entry was the one lost. Requests
  // 1 to 64 remain.
  EXPECT_EQ(emitted_numbers().front(), 1);
}

// Entries arrive at 0, 30, 60, 119 and 120 seconds. Warnings come at 60, when the oldest has
// waited a full minute, and at 120, a full minute after the first warning. Both limits include the
// exact minute.
TEST_F(HoldQueue, PileUpWarningAtMostOncePerMinute) {
  LogCapture log;
  const char* warning = "フロントの受け取り準備が整わないまま要求が滞留しています";
  queue.hold_or_emit(request(1));
  now += std::chrono::seconds(30);
  queue.hold_or_emit(request(2));
  EXPECT_EQ(log.count(warning), 0u);
  now += std::chrono::seconds(30);
  queue.hold_or_emit(request(3));
  EXPECT_EQ(log.count(warning), 1u);
  // The entry that triggers the warning is already counted: requests 1, 2 and 3 give pending=3,
  // and secs=60 is the wait since request 1.
  EXPECT_NE(log.text().find("pending=3"), std::string::npos) << log.text();
  EXPECT_NE(log.text().find("secs=60"), std::string::npos);
  // This is 119 seconds from the start but only 59 since the last warning, so the warning stays
  // silent although the pile-up goes on.
  now += std::chrono::seconds(59);
  queue.hold_or_emit(request(4));
  EXPECT_EQ(log.count(warning), 1u);
  now += std::chrono::seconds(1);
  queue.hold_or_emit(request(5));
  EXPECT_EQ(log.count(warning), 2u);
}

// The second argument replaces the function that reads the identity, so both outcomes can be
// produced without a real folder. A failed read reaches the caller as an empty optional, and its
// reason goes only to the log.
TEST(RootIdentity, PassesTheIdentityOrWarnsAndGivesNothing) {
  LogCapture log;
  auto ok = library_root_id_or_defer("/lib", [](const std::filesystem::path&) {
    return Result<std::string, std::string>(std::string("unix:803:1a2b"));
  });
  EXPECT_EQ(ok, std::optional<std::string>("unix:803:1a2b"));
  auto missing = library_root_id_or_defer("/gone", [](const std::filesystem::path& p) {
    return Result<std::string, std::string>(
        unexpected("could not read the volume serial and file id: " + p.string()));
  });
  EXPECT_FALSE(missing);
  // The log line is the fixed text followed by the reader's error unchanged, so the path appears
  // because the lambda put it there.
  EXPECT_EQ(log.count("ライブラリのルートの ID を取れません (後で補完します): could not read the "
                      "volume serial and file id: /gone"),
            1u);
}

TEST(RootIdentity, RealFoldersHaveAStableUnixIdentity) {
  orvane::testing::TempDir tmp;
  // With no second argument the real reader is used, so this test touches the file system.
  auto first = library_root_id_or_defer(tmp.path());
  ASSERT_TRUE(first);
  // rfind with position 0 can match only at the start, which makes it a starts-with test. The rest
  // of the identity depends on the machine and is left unchecked.
  EXPECT_EQ(first->rfind("unix:", 0), 0u);
  EXPECT_EQ(library_root_id_or_defer(tmp.path()), first);
  // Capture begins after the successful lookups, so the counts below belong to the failing one
  // alone.
  LogCapture log;
  EXPECT_FALSE(library_root_id_or_defer(tmp / "unplugged"));
  const std::string message = "ライブラリのルートの ID を取れません (後で補完します): could not read "
                              "the volume serial and file id: " + (tmp / "unplugged").string();
  EXPECT_EQ(log.count(message), 1u) << log.text();
  // The message ends with the path; the system's reason is logged apart.
  EXPECT_EQ(log.count(message + " ("), 0u) << log.text();
  // The reason appears exactly once in the whole capture, so it is neither lost nor repeated in
  // the main message.
  EXPECT_EQ(log.count("No such file or directory"), 1u) << log.text();
}

TEST(FileRowJson, KeysInOrderWithDerivedFlags) {
  FileRow row;
  row.library_id = 3;
  row.display_name = "SFX";
  row.root = "/data/sfx";
  row.id = 42;
  // The C++ escape stands for one backslash, which is an ordinary name character here. It must
  // reach absolutePath unchanged and not be turned into a separator.
  row.relative_path = "Rain/a\\b.wav";
  row.file_name = "a\\b.wav";
  row.extension = "wav";
  row.size_bytes = 10;
  // Padding and mixed case are deliberate: isFloat has to come from the trimmed, case-folded text
  // and not from a plain comparison.
  row.encoding = " IEEE_Float ";
  // Zero is a real sample position, so it counts as a known start. hasLoop stays false because the
  // end is unset, not because the start is 0.
  row.loop_start_sample = 0;
  row.rating = 5;
  OrderedJson j = serialize_file_row(row);
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  // The comparison covers order as well as presence, since OrderedJson keeps keys in the order
  // they were inserted. Adding or moving a key in the writer means changing this list too.
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "id", "libraryId", "libraryName", "relativePath", "fileName", "extension",
                      "absolutePath", "sizeBytes", "modifiedAt", "formatType", "sampleRate",
                      "bitDepth", "isFloat", "channels", "bitRate", "durationMs", "loopStartSample",
                      "loopEndSample", "hasLoop", "analyzedAt", "rating", "ordinal"}));
  EXPECT_EQ(j["absolutePath"], "/data/sfx/Rain/a\\b.wav");
  EXPECT_EQ(j["isFloat"], true);
  EXPECT_EQ(j["hasLoop"], false);  // only the start is known
  // An unset value is written as null and its key stays, so a reader finds the same 22 keys on
  // each row.
  EXPECT_TRUE(j["formatType"].is_null());
  // A row has no ordinal of its own, so the row writer puts 0. The response writer fills in the
  // real one from its ordinals list.
  EXPECT_EQ(j["ordinal"], 0);
  EXPECT_EQ(serialize_file_key(3, 42).dump(), R"({"libraryId":3,"fileId":42})");
}

// Written for every row of a reply: the float test folds ASCII case and trims
// Unicode white space, nothing more; the path joins the parts with one slash.
TEST(FileRowJson, FloatEncodingAndAbsolutePathOfEveryRow) {
  // U+3000, the ideographic space, is trimmed, but U+FF26, the full-width F, is not folded to f.
  // "ieee float" fails because only the underscore spelling is known.
  const std::pair<std::optional<std::string>, bool> encodings[] = {
      {std::nullopt, false}, {"float", true},       {"FLOAT", true},        {" IEEE_Float ", true},
      {"\u3000float\t", true}, {"floats", false}, {"ieee float", false},  {"", false},
      {"pcm", false},        {"\uff26LOAT", false}};
  for (const auto& [encoding, is_float] : encodings) {
    EXPECT_EQ(is_float_encoding(encoding), is_float) << encoding.value_or("(none)");
  }
  EXPECT_EQ(library_file_path("", "a/b"), "a/b");
  // Repeated slashes collapse and the trailing one goes: "/r/" and "a//b/" give "/r/a/b".
  EXPECT_EQ(library_file_path("/r/", "a//b/"), "/r/a/b");
  EXPECT_EQ(library_file_path("/r", ""), "/r");
  EXPECT_EQ(library_file_path("", "/a"), "a");
  SearchResponse reply;
  // The long path comes first, so any text carried over from one row to the next would show at the
  // end of the shorter second path.
  for (const char* path : {"Long folder name/deeper/a sound.wav", "b.wav"}) {
    FileRow row;
    row.root = "/data";
    row.relative_path = path;
    reply.rows.push_back(row);
  }
  auto text = serialize_search_response(reply);
  ASSERT_TRUE(text);
  const Json j = Json::parse(*text);
  EXPECT_EQ(j["files"][0]["absolutePath"], "/data/Long folder name/deeper/a sound.wav");
  EXPECT_EQ(j["files"][1]["absolutePath"], "/data/b.wav");
}

TEST(SearchResponseJson, OptionalMembersOnlyWhenGiven) {
  SearchResponse plain;
  plain.sql_ms = 1.5;
  plain.index_generation = 7;
  auto a = serialize_search_response(plain);
  ASSERT_TRUE(a);
  // Comparing the whole text pins key order and spacing too. The folder figures and similarScores
  // are left out entirely when unset, unlike a row's unset values, which are written null.
  EXPECT_EQ(*a, R"({"files":[],"perf":{"sqlMs":1.5,"mapMs":0.0,"totalNativeMs":0.0},"indexGeneration":7})");
  SearchResponse full = plain;
  // The three folder figures join the perf object as folderIndexMs 2.0, folderDirHits 3 and
  // folderExpandedFiles 4, while similarScores becomes a top-level member after indexGeneration.
  full.folder = FolderFigures{2.0, 3, 4};
  full.similar_scores = OrderedJson::array({0.5});
  auto b = serialize_search_response(full);
  ASSERT_TRUE(b);
  EXPECT_EQ(*b,
            R"({"files":[],"perf":{"sqlMs":1.5,"mapMs":0.0,"totalNativeMs":0.0,"folderIndexMs":2.0,)"
            R"("folderDirHits":3,"folderExpandedFiles":4},"indexGeneration":7,"similarScores":[0.5]})");
  // A time that is not a finite number is written null.
  SearchResponse odd = plain;
  // JSON has no spelling for NaN or infinity, so writing them as numbers would make the whole
  // reply unparsable.
  odd.map_ms = std::numeric_limits<double>::quiet_NaN();
  odd.total_ms = std::numeric_limits<double>::infinity();
  auto c = serialize_search_response(odd);
  ASSERT_TRUE(c);
  EXPECT_EQ(*c, R"({"files":[],"perf":{"sqlMs":1.5,"mapMs":null,"totalNativeMs":null},"indexGeneration":7})");
  // Each file is written as a sound's record is (serialize_file_row), with its ordinal.
  SearchResponse rows = full;
  FileRow row;
  // The name holds a byte that is not valid UTF-8, a double quote and a newline, each of which
  // would break the JSON text if copied as it is.
  row.file_name = "bad \xFF name \"q\"\n.wav";
  row.display_name = "Lib";
  row.sample_rate = 48000;
  row.encoding = "float";
  rows.rows = {row, row};
  // One ordinal for two rows: the first row gets 7, and the second, past the end of the list,
  // falls back to 0.
  rows.ordinals = {7};
  auto text = serialize_search_response(rows);
  ASSERT_TRUE(text);
  const OrderedJson parsed = OrderedJson::parse(*text);
  for (std::uint32_t i = 0; i < 2; ++i) {
    OrderedJson want = serialize_file_row(row);
    want["ordinal"] = i == 0 ? 7u : 0u;
    // Compared as written text because the parsed side already holds the replacement character,
    // while want still holds the raw byte until dump_json writes it.
    EXPECT_EQ(dump_json(parsed["files"][i]), dump_json(want)) << i;
  }
  // EF BF BD is U+FFFD in UTF-8: one replacement character stands for the one bad byte.
  EXPECT_NE(text->find("bad \xEF\xBF\xBD name"), std::string::npos);
}

}  // namespace
}  // namespace orvane::domain::search

#include "domain_search/clipboard_files.h"

namespace orvane::domain::search {
namespace {

TEST(ClipboardFiles, UriListGivesDecodedFilePaths) {
  // Mixes the lines to skip (a comment, a web address, a file on another host, a blank line) with
  // those to keep, and ends lines with both CRLF and a bare LF.
  std::string list =
      "# copied\r\nfile:///home/u/Rain%20Heavy.wav\r\nhttps://example.org/x\r\n"
      "file://localhost/a%5Cb.wav\r\nfile://otherhost/x.wav\r\n\r\nfile:///bad%zz\n";
  // localhost counts as this machine, and %5C decodes to a backslash. The malformed escape %zz is
  // kept as written and the entry isn't dropped.
  EXPECT_EQ(parse_uri_list(list),
            (std::vector<std::string>{"/home/u/Rain Heavy.wav", "/a\\b.wav", "/bad%zz"}));
}

TEST(ClipboardFiles, CopiedListReadsBackByteForByte) {
  // Names a file manager or a careless encoder would change: spaces, '%' and
  // '#', a backslash (a legal name character here), Japanese, and a byte that
  // is not UTF-8.
  const std::vector<std::string> paths = {"/s/Rain Heavy #2 100%.wav", "/s/a\\b.wav",
                                          "/s/雨の音.wav", std::string("/s/raw\xff.wav")};
  const ClipboardFileOffer offer = clipboard_file_offer(paths);
  EXPECT_EQ(parse_uri_list(offer.uri_list), paths);
  // Looks at the first line only: a space becomes %20, '#' becomes %23 and '%' becomes %25. An
  // unescaped '%' could be decoded as the start of an escape on reading back.
  EXPECT_EQ(offer.uri_list.substr(0, offer.uri_list.find("\r\n")),
            "file:///s/Rain%20Heavy%20%232%20100%25.wav");
  // The last CRLF sits two bytes before the end, so the final entry is terminated like the others.
  EXPECT_EQ(offer.uri_list.size() - 2, offer.uri_list.rfind("\r\n"));
  const std::string copied = offer.gnome_copied_files;
  ASSERT_EQ(copied.rfind("copy\n", 0), 0u);
  // Skips the five bytes of "copy\n". What follows is again a list of file URIs, so the same
  // parser reads it.
  EXPECT_EQ(parse_uri_list(copied.substr(5)), paths);
  EXPECT_EQ(offer.plain_text, paths[0] + "\n" + paths[1] + "\n" + paths[2] + "\n" + paths[3]);

  const ClipboardFileOffer one = clipboard_file_offer({"/x.wav"});
  EXPECT_EQ(one.uri_list, "file:///x.wav\r\n");
  // Unlike uri_list, this form and the plain text have no line end after the last entry.
  EXPECT_EQ(one.gnome_copied_files, "copy\nfile:///x.wav");
  EXPECT_EQ(one.plain_text, "/x.wav");
}

TEST(ClipboardFiles, SameListRuleIgnoresOrderButNotCaseOrCounts) {
  using V = std::vector<std::string>;
  EXPECT_TRUE(is_same_file_list(V{"/a", "/b", "/c"}, V{"/c", "/a", "/b"}));
  // Both lists have three entries and the same distinct names, so comparing sizes or sets would
  // call them equal. The counts differ: "/a" twice against "/b" twice.
  EXPECT_FALSE(is_same_file_list(V{"/a", "/a", "/b"}, V{"/a", "/b", "/b"}));
  EXPECT_FALSE(is_same_file_list(V{"/X.wav"}, V{"/x.wav"}));
  EXPECT_FALSE(is_same_file_list(V{"/a"}, V{"/a", "/a"}));
}

// take hands over the stored list and leaves nothing behind, so one copy can be claimed only once.
// It also gives nothing before the first store.
TEST(ClipboardFiles, CopiedListIsTakenOnce) {
  LastAppCopiedFiles last;
  EXPECT_FALSE(last.take());
  last.store({"/a"});
  EXPECT_EQ(last.take(), (std::vector<std::string>{"/a"}));
  EXPECT_FALSE(last.take());
  HeadlessClipboardReader headless;
  auto read = headless.read_file_list();
  ASSERT_FALSE(read);
  // Only the prefix is checked. The reader and the writer share it, so a caller sees the same kind
  // of failure from both.
  EXPECT_EQ(read.error().rfind("クリップボードを開けません: ", 0), 0u);
  HeadlessClipboardWriter no_display;
  auto put = no_display.put_file_list({"/a"});
  ASSERT_FALSE(put);
  EXPECT_EQ(put.error().rfind("クリップボードを開けません: ", 0), 0u);
  EXPECT_FALSE(no_display.has_file_list());
}

}  // namespace
}  // namespace orvane::domain::search
