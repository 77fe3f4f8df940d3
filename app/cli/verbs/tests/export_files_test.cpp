// export files over a real catalogue whose library holds real files: copies
// never replace, names are numbered, a dry run plans what a run would write,
// and a refused folder or a missing source is reported, not written.
#include "cli_verbs/export_files.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "domain_export/file_handle.h"
#include "query_fixture.h"

namespace orvane::cli_verbs {
namespace {

namespace fs = std::filesystem;
using cli::CmdError;
using cli::FlagMap;
using cli::SortedJson;
using namespace cli::queries;
using namespace cli::queries::testing;

// The library's id. A sound is addressed as this id, a colon and its catalogue number, so the
// first hit is expected to come back with ":1" after it.
constexpr const char* kTakes = "0a1b2c3d-0000-4000-8000-000000000003";

// Two of the sounds share the name hit.wav in different folders, so copying both into one folder
// forces the numbering. The files hold short text instead of audio: a plain copy takes them as
// they are, while the clip path fails on their headers.
class ExportFiles : public QueryFixture {
 protected:
  ExportFiles() {
    root = tmp.path() / "takes";
    dest = tmp.path() / "handoff";
    fs::create_directories(root / "a");
    fs::create_directories(root / "b");
    fs::create_directories(dest);
    // The two texts differ in length (9 and 11 bytes) as well as in words, so a test can tell from
    // the size or the content which source a numbered copy came from.
    std::ofstream(root / "a" / "hit.wav", std::ios::binary) << "first hit";
    std::ofstream(root / "b" / "hit.wav", std::ios::binary) << "second hit!";
    library(3, kTakes, "Takes", root.string());
    file(kTakes, 1, "a/hit.wav", 100, 0);
    file(kTakes, 2, "b/hit.wav", 100, 0);
    file(kTakes, 3, "lost.wav", 100, 0);  // catalogued, not on disk; after the hits by name
    rebuild();
  }
  // What one run gave back. Items are kept apart from the result, so a test can check that a
  // refused command sent none, and that an accepted one reported a failed file as an item.
  struct Answer {
    Result<void, CmdError> result;
    std::vector<SortedJson> items;
    SortedJson end;
  };
  // Passes the reply on to an Answer it does not own. The pointer must be set before the command
  // runs, because item() and end_meta() write through it without a check.
  struct Recorder final : QueryReply {
    Result<void, CmdError> single(const SortedJson&) override { return {}; }
    void start_list() override {}
    Result<void, CmdError> item(const SortedJson& item) override {
      answer->items.push_back(item);
      return {};
    }
    void end_meta(const SortedJson& fields) override { answer->end = fields; }
    Answer* answer = nullptr;
  };
  // Calls the command directly with a request built by hand, so the flags are already split into
  // names and value lists. With no refs, the selection has to come from flags such as "in".
  Answer run_export(FlagMap flags, std::vector<std::string> refs = {}) {
    cli::CmdRequest request;
    request.verb = "export";
    request.target = "files";
    request.refs = std::move(refs);
    request.flags = std::move(flags);
    QueryEnvironment env;
    env.services = [this]() -> Result<QueryServices, CmdError> { return services(); };
    // This folder is the one that the refusal test later passes as a destination inside the data
    // folder.
    env.data_folders = [this] { return std::vector<fs::path>{tmp.path() / "db_v5"}; };
    // The closing fields start as JSON null and stay so unless the command calls end_meta().
    Answer a{{}, {}, nullptr};
    Recorder recorder;
    recorder.answer = &a;
    a.result = export_files_command(env, request, recorder);
    return a;
  }
  FlagMap takes(std::string to) { return {{"in", {"library:Takes"}}, {"dest", {std::move(to)}}}; }
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Directory order is unspecified, hence the sort. A space sorts before a dot, so "hit (2).wav"
  // comes ahead of "hit.wav" in the expected lists. Dot files are listed too, so a hidden
  // temporary would show up.
  std::vector<std::string> dest_names() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dest)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  fs::path root, dest;
};

TEST_F(ExportFiles, CopiesUnderNumberedNamesAndReportsWhatFailed) {
  // Takes the plain name before the run. The first copy must then become "hit (2).wav", and the
  // second "hit (3).wav", because the first copy has used up number 2.
  std::ofstream(dest / "hit.wav") << "already here";
  auto a = run_export(takes(dest.string()));
  // One missing source does not make the command itself fail: the failure shows in that file's
  // item and in the closing error.
  ASSERT_TRUE(a.result) << a.result.error().message;
  ASSERT_EQ(a.items.size(), 3u);
  EXPECT_EQ(a.items[0]["dest"], (dest / "hit (2).wav").string());
  EXPECT_EQ(a.items[0]["bytes"], 9);
  EXPECT_EQ(a.items[0]["source"], (root / "a" / "hit.wav").string());
  EXPECT_EQ(a.items[0]["id"], std::string(kTakes) + ":1");
  EXPECT_EQ(a.items[1]["dest"], (dest / "hit (3).wav").string());
  // A failed item keeps its "dest" key with a null value but has no "bytes" key at all, so a
  // consumer can't mistake it for an empty file.
  EXPECT_EQ(a.items[2]["dest"], nullptr);
  EXPECT_EQ(a.items[2]["error"], (SortedJson{{"code", "notFound"}, {"message", "the file is not on disk"}}));
  EXPECT_FALSE(a.items[2].contains("bytes"));
  // The existing file is untouched; no temporary is left behind.
  EXPECT_EQ(read(dest / "hit.wav"), "already here");
  EXPECT_EQ(read(dest / "hit (2).wav"), "first hit");
  EXPECT_EQ(read(dest / "hit (3).wav"), "second hit!");
  EXPECT_EQ(dest_names(), (std::vector<std::string>{"hit (2).wav", "hit (3).wav", "hit.wav"}));
  // The bytes are 9 + 11 = 20. Both copies count as renamed since neither kept the name hit.wav,
  // and the missing file adds to "failed" alone.
  EXPECT_EQ(a.end["totals"], (SortedJson{{"bytes", 20}, {"failed", 1}, {"renamed", 2}, {"written", 2}}));
  EXPECT_EQ(a.end["dry_run"], false);
  EXPECT_EQ(a.end["error"]["code"], "partial");
  EXPECT_EQ(a.end["error"]["message"], "1 of 3 files could not be written");
}

TEST_F(ExportFiles, ADryRunPlansTheNamesARunWouldTakeAndWritesNothing) {
  // With the plain name and number 2 taken, the first free number is 3.
  for (const char* existing : {"hit.wav", "hit (2).wav"}) std::ofstream(dest / existing) << "x";
  auto flags = takes(dest.string());
  flags["dry-run"] = {"true"};
  auto a = run_export(flags, {});
  ASSERT_TRUE(a.result) << a.result.error().message;
  ASSERT_EQ(a.items.size(), 3u);
  EXPECT_EQ(a.items[0]["dest"], (dest / "hit (3).wav").string());
  // Number 4, although no "hit (3).wav" is on disk: the plan has to count the names it has already
  // given out in the same run.
  EXPECT_EQ(a.items[1]["dest"], (dest / "hit (4).wav").string());
  EXPECT_EQ(a.items[0]["bytes"], 9);  // the source's size
  EXPECT_EQ(a.end["dry_run"], true);
  EXPECT_EQ(dest_names(), (std::vector<std::string>{"hit (2).wav", "hit.wav"}));
  // Then the real run takes exactly those names.
  flags.erase("dry-run");
  // The same numbers can only come out if the dry run left the folder as it was, so this run also
  // checks that nothing was reserved or written.
  auto real = run_export(flags, {});
  ASSERT_TRUE(real.result);
  EXPECT_EQ(real.items[0]["dest"], a.items[0]["dest"]);
  EXPECT_EQ(real.items[1]["dest"], a.items[1]["dest"]);
}

// A copy under way has no name in the destination: a kill at that moment
// leaves nothing there. The source is a pipe, so the copy waits part way,
// after its first bytes were written.
TEST_F(ExportFiles, ACopyUnderWayHasNoNameInTheDestination) {
  {
    // Where the file system cannot make an unnamed file, the recorded named
    // way is taken instead; this test is about the unnamed one.
    domain::export_files::FileHandle probe(::open(dest.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644));
    // Skipped, not failed, when the probe cannot be opened. The enclosing block ends the probe's
    // life before the copy starts.
    if (!probe.is_open()) GTEST_SKIP() << "no unnamed files on this file system";
  }
  // The pipe needs a catalogue entry as well, added below, because the export picks it by path and
  // a path that matches no sound gives only a warning.
  ASSERT_EQ(::mkfifo((root / "pipe.wav").c_str(), 0600), 0);
  file(kTakes, 4, "pipe.wav", 100, 0);
  rebuild();
  // Read and write: the open does not wait for the copier, and a copier that
  // ends early cannot leave the test waiting.
  const int feed = ::open((root / "pipe.wav").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(feed, 0);
  // Ten bytes fit in the pipe's buffer, so this write returns although no copier is reading yet.
  ASSERT_EQ(::write(feed, "first half", 10), 10);
  Answer a{{}, {}, nullptr};
  std::atomic<bool> finished{false};
  // The thread writes the answer, so the test must not read it before the join. Until then only
  // the atomic flag is shared with the loop below.
  std::thread copier([&] {
    a = run_export({{"dest", {dest.string()}}}, {(root / "pipe.wav").string()});
    finished = true;
  });
  // Drained by the copier, which then waits for the rest.
  int unread = 1;
  // Starts at 1 so that the pipe is asked at least once. The loop ends when the pipe is drained,
  // when the copier has returned, or when the ioctl fails; the two checks after it tell these
  // apart.
  while (unread > 0 && !finished && ::ioctl(feed, FIONREAD, &unread) == 0) {
    if (unread > 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // The copier must still be waiting, since the open descriptor counts as a writer and the pipe
  // has not reached its end. EXPECT is used because an ASSERT would return here and destroy a
  // joinable thread, which terminates the process.
  EXPECT_FALSE(finished);
  EXPECT_EQ(unread, 0);
  EXPECT_EQ(dest_names(), std::vector<std::string>{});
  ::close(feed);
  // Joined after the close: losing its last writer is what gives the copier an end of file. In the
  // other order the join would wait forever.
  copier.join();
  ASSERT_TRUE(a.result) << a.result.error().message;
  ASSERT_EQ(a.items.size(), 1u);
  EXPECT_EQ(a.items[0]["dest"], (dest / "pipe.wav").string());
  EXPECT_EQ(read(dest / "pipe.wav"), "first half");
  EXPECT_EQ(dest_names(), std::vector<std::string>{"pipe.wav"});
}

TEST_F(ExportFiles, RefusedDestinationsWriteNothing) {
  std::ofstream(tmp.path() / "a-file") << "x";
  // The link's own path lies outside the library, so this case is refused only if the link is
  // followed. The message still names the path as it was given.
  fs::create_directory_symlink(root / "a", tmp.path() / "link-into-takes");
  struct Case {
    const char* name;
    // No value means the flag is left out altogether, which is a different error from a blank one.
    std::optional<std::string> dest;
    const char* code;
    // The whole message for destRejected, and just its beginning for the other codes.
    std::string message_start;
    std::string hint;
  };
  const Case cases[] = {
      {"missing", std::nullopt, "badArgs", "export files requires --dest <folder>",
       "pass an existing folder outside the libraries, e.g. --dest ~/Desktop/Handoff"},
      {"blank", std::string("   "), "badArgs", "--dest is empty", "pass an existing folder outside the libraries"},
      {"inside a library", (root / "a").string(), "destRejected",
       "cannot write to this folder: " + (root / "a").string() + " is inside the library \"Takes\"",
       "choose a folder outside every library (see: orvane get libraries)"},
      {"the library root", root.string(), "destRejected",
       "cannot write to this folder: " + root.string() + " is inside the library \"Takes\"",
       "choose a folder outside every library (see: orvane get libraries)"},
      {"a link into a library", (tmp.path() / "link-into-takes").string(), "destRejected",
       "cannot write to this folder: " + (tmp.path() / "link-into-takes").string() + " is inside the library \"Takes\"",
       "choose a folder outside every library (see: orvane get libraries)"},
      {"the data folder", (tmp.path() / "db_v5").string(), "destRejected",
       "cannot write to this folder: " + (tmp.path() / "db_v5").string() + " is inside the data folder of Orvane",
       "choose a folder outside the data folder of Orvane"},
      {"no such folder", (tmp.path() / "nowhere").string(), "destRejected",
       "cannot write to this folder: not an existing folder: " + (tmp.path() / "nowhere").string(),
       "pass an existing folder (create it first)"},
      {"a file", (tmp.path() / "a-file").string(), "destRejected",
       "cannot write to this folder: not a folder: " + (tmp.path() / "a-file").string(), "pass a folder, not a file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FlagMap flags{{"in", {"library:Takes"}}};
    if (c.dest) flags["dest"] = {*c.dest};
    auto a = run_export(flags);
    ASSERT_FALSE(a.result);
    EXPECT_EQ(a.result.error().code, c.code);
    // The std::string makes this compare the text; two const char pointers would compare
    // addresses.
    if (c.code == std::string("destRejected")) {
      EXPECT_EQ(a.result.error().message, c.message_start) << "the command line's words, not the window's";
    } else {
      EXPECT_EQ(a.result.error().message.rfind(c.message_start, 0), 0u) << a.result.error().message;
    }
    EXPECT_EQ(a.result.error().hint.value_or(""), c.hint);
    EXPECT_TRUE(a.items.empty());
  }
  // The folder holds just its own hit.wav. It is the target of both the direct case and the link
  // case, so a file written by either would raise the count.
  EXPECT_EQ(std::distance(fs::directory_iterator(root / "a"), fs::directory_iterator()), 1);
}

TEST_F(ExportFiles, AnEmptySelectionEndsWithZeroTotals) {
  auto a = run_export({{"in", {"library:Takes"}}, {"where", {"name~nothing"}}, {"dest", {dest.string()}}});
  ASSERT_TRUE(a.result) << a.result.error().message;
  EXPECT_TRUE(a.items.empty());
  // Selecting nothing is a success: the totals are there as zeros and no "partial" error is added.
  EXPECT_EQ(a.end["totals"], (SortedJson{{"bytes", 0}, {"failed", 0}, {"renamed", 0}, {"written", 0}}));
  EXPECT_FALSE(a.end.contains("error"));
}

// A path that names no sound is said, as a change would say it; the
// sounds that were named are copied all the same.
TEST_F(ExportFiles, APathThatMatchesNothingIsAWarning) {
  const std::string stray = (tmp.path() / "nowhere" / "take.wav").string();
  for (bool dry_run : {false, true}) {
    SCOPED_TRACE(dry_run);
    FlagMap flags{{"dest", {dest.string()}}};
    if (dry_run) flags["dry-run"] = {"true"};
    auto a = run_export(flags, {stray, (root / "a" / "hit.wav").string()});
    ASSERT_TRUE(a.result) << a.result.error().message;
    // The path that matches nothing gets no item of its own, so the count stays at the one sound
    // that was found.
    EXPECT_EQ(a.items.size(), 1u);
    ASSERT_TRUE(a.end.contains("warnings")) << a.end.dump();
    EXPECT_EQ(a.end["warnings"][0], "no sound matches: " + stray);
  }
  auto clip = run_export({{"dest", {dest.string()}}, {"range", {"0-0.01"}}}, {stray});
  ASSERT_TRUE(clip.result) << clip.result.error().message;
  EXPECT_TRUE(clip.items.empty());
  const auto& warnings = clip.end["warnings"];
  // Searched for anywhere in the list, since a clip run can put other notices ahead of this one.
  EXPECT_NE(std::find(warnings.begin(), warnings.end(), SortedJson("no sound matches: " + stray)), warnings.end())
      << clip.end.dump();
}

TEST_F(ExportFiles, RangeAndSpeedTexts) {
  struct Ok {
    const char* text;
    double start;
    std::optional<double> end;
  };
  // "2" and "2-" both leave the end open. In "1e-3-2" the first dash belongs to the exponent, so
  // the text splits at the second one into 0.001 and 2. Spaces around either number are ignored.
  const Ok ranges[] = {{"1.25-3.5", 1.25, 3.5}, {"2", 2, std::nullopt}, {"2-", 2, std::nullopt},
                       {"1e-3-2", 0.001, 2.0}, {" 0 - 1 ", 0, 1.0}};
  for (const auto& r : ranges) {
    SCOPED_TRACE(r.text);
    auto got = parse_range_option(r.text);
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(got->start_s, r.start);
    EXPECT_EQ(got->end_s, r.end);
  }
  // A leading dash directly before a digit is read as a sign in "-1-2", but after a space, as in "
  // -5", it is the separator with no start before it. The messages repeat the text untrimmed,
  // hence the two spaces. "inf" and "nan" get the same refusal as a negative number.
  const std::pair<const char*, const char*> bad_ranges[] = {
      {"-1-2", "--range -1-2: seconds must be 0 or more"}, {"2-2", "--range 2-2: the end must be after the start"},
      {" -5", "--range  -5: the start is missing"},            {"a-2", "--range a-2: not a number of seconds"},
      {"inf", "--range inf: seconds must be 0 or more"},   {"1-nan", "--range 1-nan: seconds must be 0 or more"}};
  for (const auto& [text, message] : bad_ranges) {
    SCOPED_TRACE(text);
    auto got = parse_range_option(text);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, message);
  }
  // 0.25 and 4 are the ends of the accepted span and both belong to it.
  EXPECT_EQ(*parse_speed_option("0.25"), 0.25);
  EXPECT_EQ(*parse_speed_option("4"), 4.0);
  EXPECT_EQ(*parse_speed_option("1.50"), 1.5);
  // 1.005 lies within the span but between two steps, while 4.01 is a proper step just past the
  // upper end.
  const std::pair<const char*, const char*> bad_speeds[] = {{"1.005", "--speed 1.005: use steps of 0.01"},
                                                            {"4.01", "--speed 4.01: out of range"},
                                                            {"0.2", "--speed 0.2: out of range"},
                                                            {"fast", "--speed fast: not a number"}};
  for (const auto& [text, message] : bad_speeds) {
    SCOPED_TRACE(text);
    auto got = parse_speed_option(text);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, message);
  }
  // A speed of 1.00 without --range is a plain copy; a range or another speed
  // writes clips, which these files (not audio) cannot give.
  auto flags = takes(dest.string());
  flags["speed"] = {"1.00"};
  auto copied = run_export(flags);
  ASSERT_TRUE(copied.result);
  EXPECT_EQ(copied.items[0]["bytes"], 9);
  // "0-" covers the whole file at normal speed, yet giving a range at all is enough to choose the
  // clip path.
  for (auto clip : {FlagMap{{"range", {"0-"}}}, FlagMap{{"speed", {"1.5"}}}}) {
    // A separate folder, because the plain copy above has already filled the usual one and the
    // check below needs an empty one. Creating it again on the second pass does no harm.
    auto f = takes((tmp.path() / "clips").string());
    fs::create_directories(tmp.path() / "clips");
    f.insert(clip.begin(), clip.end());
    auto clipped = run_export(f);
    // The command succeeds even though no clip could be made; each of the three sounds still gets
    // an item.
    ASSERT_TRUE(clipped.result);
    ASSERT_EQ(clipped.items.size(), 3u);
    EXPECT_EQ(clipped.items[0]["error"]["message"], "the header cannot be read, or the format is not supported: I/O error: unexpected end of file");
    EXPECT_TRUE(fs::is_empty(tmp.path() / "clips"));
  }
}

}  // namespace
}  // namespace orvane::cli_verbs
