// show sound and show similar over a real catalogue whose libraries hold real
// files: the refusals in their order (and which of them the window hears of),
// the matches by place and by identity, the ranges as the window receives
// them, and the delete-source warnings from the real fences.
#include "cli_verbs/show_file.h"
#include "cli/verb_errors.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <set>

#include "cli/client.h"
#include "cli/parse_args.h"
#include "cli/request.h"
#include "domain_library/launch_options.h"
#include "domain_search_testing/db_fixture.h"
#include "test_support/scoped_env.h"

namespace orvane::cli_verbs {
namespace {

namespace fs = std::filesystem;
using cli::CmdError;
using cli::FlagMap;
using cli::SortedJson;
using domain::search::testing::lib_uuid;
using scratch_cli::CliRange;
using scratch_cli::ScratchCliRequest;

constexpr const char* kRangeHint = "--range <start>-<end> in seconds, e.g. --range 1.5-3";
constexpr const char* kGoneHint = "it may have been moved or deleted; check the path, or rescan the library in the app";
constexpr const char* kRefusedHint = cli::kPermissionHint;
constexpr const char* kRangeMessage = "--range expects <start>-<end> in seconds (e.g. 12.5-14.0 or 12.5-), got: ";

// Library 3 "Foley" at foley/, library 5 "All" at all/ holding foley/ inside
// it: a file under foley/ is registered in both.
class ShowFile : public domain::search::testing::CatalogueTest {
 protected:
  ShowFile() {
    foley = tmp.path() / "all" / "foley";
    add_library(5, (tmp.path() / "all").string(), "All");
    add_library(3, foley.string(), "Foley");
    write(foley / "rain.wav", "RIFF rain");
    write(foley / "door.wav", "RIFF door!");
    write(tmp.path() / "elsewhere" / "door.wav", "RIFF door!");
    write(tmp.path() / "elsewhere" / "DOOR.WAV", "RIFF door!");
    write(tmp.path() / "elsewhere" / "notes.wav", "plain text");
    row(3, 1, "rain.wav");
    row(5, 9, "foley/rain.wav");
    row(3, 2, "door.wav");
    row(3, 4, "gone.wav");  // catalogued, not on disk
    // The copy outside keeps the name, the size and the time; DOOR.WAV beside
    // it has the size and the time under another name.
    const auto when = fs::last_write_time(foley / "door.wav");
    fs::last_write_time(tmp.path() / "elsewhere" / "door.wav", when);
    fs::last_write_time(tmp.path() / "elsewhere" / "DOOR.WAV", when);
  }
  static void write(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
  }
  // A catalogue row for the file as it is on disk (100 bytes at 1000 s when it is not there).
  void row(int library, std::int64_t id, const std::string& relative) {
    struct stat st {};
    const fs::path on_disk = fs::path(library == 3 ? foley : tmp.path() / "all") / relative;
    const bool there = ::stat(on_disk.c_str(), &st) == 0;
    const std::string name = relative.substr(relative.rfind('/') == std::string::npos ? 0 : relative.rfind('/') + 1);
    lib(library, "INSERT INTO lib.files (id, relative_path, file_name, extension, size_bytes, modified_at, scanned_at) VALUES (" +
                     std::to_string(id) + ", '" + relative + "', '" + name + "', 'wav', " +
                     std::to_string(there ? st.st_size : 100) + ", " + std::to_string(there ? st.st_mtim.tv_sec : 1000) +
                     ", 1000)");
  }
  std::string at(const fs::path& relative) const { return (tmp.path() / relative).string(); }

  ShowFileSources sources(bool with_db = true) {
    ShowFileSources s;
    s.db = with_db ? db.get() : nullptr;
    s.not_ready = [](std::string_view what) { return CmdError::make("notReady", "the " + std::string(what) + " is not ready yet"); };
    s.file_access = [this](const std::string& path) -> std::optional<CmdError> {
      if (refused.count(path)) return CmdError::make("unreadable", "access to the file was refused: " + path).with_hint(kRefusedHint);
      if (!fs::is_regular_file(path)) return CmdError::make("notFound", "the file does not exist on disk: " + path).with_hint(kGoneHint);
      return std::nullopt;
    };
    // Our audio here is any file that starts with "RIFF".
    s.audio_unfit = [](const std::string& path) -> std::optional<std::string> {
      std::ifstream in(path, std::ios::binary);
      if (!in) return std::string("the file does not exist");
      std::string head(4, '\0');
      in.read(head.data(), 4);
      if (head != "RIFF") return std::string("the header cannot be read, or the format is not supported");
      return std::nullopt;
    };
    s.data_folders = [this] { return std::vector<fs::path>{tmp.path() / "db_v5"}; };
    s.scratch_room = [this](std::uintmax_t bytes) {
      asked_room.push_back(bytes);
      return bytes <= room;
    };
    s.submit = [this](ScratchCliRequest r) { submitted.push_back(std::move(r)); };
    return s;
  }
  static cli::CmdRequest request(std::string target, std::vector<std::string> refs, FlagMap flags = {}) {
    cli::CmdRequest r;
    r.verb = "show";
    r.target = std::move(target);
    r.refs = std::move(refs);
    r.flags = std::move(flags);
    return r;
  }
  Result<SortedJson, CmdError> sound(std::vector<std::string> refs, FlagMap flags = {}, bool with_db = true) {
    return show_sound_command(request("sound", std::move(refs), std::move(flags)), sources(with_db));
  }
  Result<SortedJson, CmdError> similar(std::vector<std::string> refs, FlagMap flags = {}, bool with_db = true) {
    return show_similar_command(request("similar", std::move(refs), std::move(flags)), sources(with_db));
  }

  fs::path foley;
  std::set<std::string> refused;
  std::vector<ScratchCliRequest> submitted;
  // The bytes the data folder's disk can take for scratch, and each ask.
  std::uintmax_t room = UINTMAX_MAX;
  std::vector<std::uintmax_t> asked_room;
};

struct Refusal {
  std::string verb;
  std::vector<std::string> refs;
  FlagMap flags;
  bool with_db;
  std::string code, message;
  std::optional<std::string> hint;
  // show sound, past the options and the database: the window comes forward
  // and says why itself, unless --no-focus keeps it where it is.
  bool window_told = false;
  std::optional<CliRange> range = std::nullopt;
};

TEST_F(ShowFile, RefusalsReachTheWindowOnlyWhenItComesForward) {
  const std::string rain = foley.string() + "/rain.wav";
  const std::string gone = foley.string() + "/gone.wav";
  const std::string locked = foley.string() + "/door.wav";
  const std::string stranger = at("elsewhere/notes.wav");
  const std::string missing = at("elsewhere/missing.wav");
  refused.insert(locked);
  const std::string unlisted_hint = "the file is matched by its path, or by the same name, size and modified time";
  const Refusal cases[] = {
      {"sound", {}, {}, true, "badArgs", "give exactly one path", std::nullopt},
      {"similar", {rain, rain}, {}, true, "badArgs", "give exactly one path", std::nullopt},
      {"sound", {"foley/rain.wav"}, {}, true, "badArgs", "not an absolute path: foley/rain.wav", std::nullopt},
      {"sound", {rain}, {{"range", {"3-1.5"}}}, true, "badArgs", "the end of --range must be after its start: 3-1.5", kRangeHint},
      {"sound", {rain}, {{"range", {"2-2"}}}, true, "badArgs", "the end of --range must be after its start: 2-2", kRangeHint},
      {"sound", {rain}, {{"range", {"abc"}}}, false, "badArgs", std::string(kRangeMessage) + "abc", kRangeHint},
      {"similar", {rain}, {{"range", {"-1-2"}}}, true, "badArgs", std::string(kRangeMessage) + "-1-2", kRangeHint},
      {"similar", {rain}, {{"range", {"-2"}}}, true, "badArgs", std::string(kRangeMessage) + "-2", kRangeHint},
      // Checked before the database is asked for, even while the program starts.
      {"similar", {rain}, {{"delete-source-dir", {"true"}}}, false, "badArgs", "--delete-source-dir requires --delete-source",
       "the folder is removed only after the file itself has been deleted"},
      {"similar", {rain}, {{"range", {"1-2"}}, {"delete-source", {"true"}}}, false, "badArgs",
       "--delete-source cannot be used together with --range", "the file of a ranged search is kept; drop one of the two"},
      {"sound", {rain}, {}, false, "notReady", "the database is not ready yet", std::nullopt},
      {"sound", {missing}, {}, false, "notReady", "the database is not ready yet", std::nullopt},
      {"similar", {rain}, {}, false, "notReady", "the database is not ready yet", std::nullopt},
      // Registered, but not readable on disk.
      {"sound", {gone}, {}, true, "notFound", "the file does not exist on disk: " + gone, kGoneHint, true},
      {"similar", {gone}, {}, true, "notFound", "the file does not exist on disk: " + gone, kGoneHint},
      {"sound", {locked}, {}, true, "unreadable", "access to the file was refused: " + locked, kRefusedHint, true},
      {"similar", {locked}, {}, true, "unreadable", "access to the file was refused: " + locked, kRefusedHint},
      // Not registered: show sound has nothing to show ...
      {"sound", {stranger}, {}, true, "notFound", "not in any library: " + stranger, unlisted_hint, true},
      {"sound", {stranger}, {{"range", {"1.5-3"}}}, true, "notFound", "not in any library: " + stranger, unlisted_hint, true,
       CliRange{1500, 3000}},
      {"sound", {missing}, {}, true, "notFound", "the file does not exist on disk: " + missing, kGoneHint, true},
      // ... and show similar would copy into scratch what it cannot read as audio.
      {"similar", {stranger}, {}, true, "unreadable",
       "cannot read as audio: " + stranger + " (the header cannot be read, or the format is not supported)",
       "check the file with: orvane probe files <path>"},
      {"similar", {missing}, {}, true, "unreadable", "cannot read as audio: " + missing + " (the file does not exist)",
       "check the file with: orvane probe files <path>"},
  };
  for (const auto& c : cases) {
    // show sound's refusals, each also with --no-focus; show similar has no such flag.
    for (const bool no_focus : c.verb == "sound" ? std::vector<bool>{false, true} : std::vector<bool>{false}) {
      FlagMap flags = c.flags;
      if (no_focus) flags["no-focus"] = {"true"};
      SCOPED_TRACE(c.verb + " " + ::testing::PrintToString(c.refs) + " " + ::testing::PrintToString(flags));
      submitted.clear();
      auto got = c.verb == "sound" ? sound(c.refs, flags, c.with_db) : similar(c.refs, flags, c.with_db);
      ASSERT_FALSE(got) << got->dump();
      EXPECT_EQ(got.error().code, c.code);
      EXPECT_EQ(got.error().message, c.message);
      EXPECT_EQ(got.error().hint, c.hint);
      if (!c.window_told || no_focus) {
        EXPECT_TRUE(submitted.empty()) << submitted.front().path;
        continue;
      }
      ASSERT_EQ(submitted.size(), 1u);
      const auto& r = submitted.front();
      EXPECT_EQ(r.path, c.refs.front());
      EXPECT_EQ(r.action, "show-in-library");
      EXPECT_FALSE(r.no_focus || r.delete_source || r.delete_source_dir);
      ASSERT_EQ(r.range.has_value(), c.range.has_value());
      if (r.range) {
        EXPECT_EQ(r.range->start_ms, c.range->start_ms);
        EXPECT_EQ(r.range->end_ms, c.range->end_ms);
      }
    }
  }
}

// Through the real launch channel: what the window receives for a file that
// is not there, one that is in no library, and one it can show.
TEST_F(ShowFile, TheWindowHearsOfTheFileItIsToShow) {
  std::mutex mutex;
  std::vector<std::string> events;
  scratch_cli::LaunchDelivery delivery;
  delivery.ready([&](std::string_view event, const json::Json& payload) -> Result<void, std::string> {
    std::lock_guard lock(mutex);
    events.push_back(std::string(event) + " " + payload.dump());
    return {};
  });
  auto to_window = sources();
  to_window.submit = [&](ScratchCliRequest r) { delivery.submit(std::move(r)); };
  const std::string missing = at("elsewhere/missing.wav");
  const std::string stranger = at("elsewhere/notes.wav");
  const std::string rain = foley.string() + "/rain.wav";
  EXPECT_FALSE(show_sound_command(request("sound", {missing}), to_window));
  EXPECT_FALSE(show_sound_command(request("sound", {missing}, {{"no-focus", {"true"}}}), to_window));
  EXPECT_FALSE(show_sound_command(request("sound", {stranger}), to_window));
  EXPECT_TRUE(show_sound_command(request("sound", {rain}, {{"no-focus", {"true"}}}), to_window));
  ASSERT_TRUE(delivery.wait_idle_for_tests(std::chrono::seconds(20)));
  std::lock_guard lock(mutex);
  EXPECT_EQ(events, (std::vector<std::string>{
                        R"(scratch-cli-rejected {"reason":"not-found"})",
                        R"(scratch-cli-request {"path":")" + stranger + R"(","action":"show-in-library"})",
                        R"(scratch-cli-request {"path":")" + rain + R"(","action":"show-in-library","noFocus":true})",
                    }));
}

TEST_F(ShowFile, HintsNameTheUnreleasedVerbsOnlyWhenAsked) {
  const std::string stranger = at("elsewhere/notes.wav");
  orvane::testing::ScopedEnv unreleased("ORVANE_CLI_SHOW_UNRELEASED", "1");
  auto unlisted = sound({stranger});
  ASSERT_FALSE(unlisted);
  EXPECT_EQ(unlisted.error().hint,
            "the file is matched by its path, or by the same name, size and modified time (see: orvane search sounds <path>)");
  auto unreadable = similar({stranger});
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().hint, "check the file with: orvane probe files <path>");
}

TEST_F(ShowFile, ShowSoundNamesTheFirstMatchAndHandsTheFileOn) {
  struct Case {
    std::string path;
    FlagMap flags;
    SortedJson reply;
    std::optional<CliRange> range;
    bool no_focus;
  };
  const Case cases[] = {
      // Registered in both libraries: the lower library id comes first.
      {foley.string() + "/rain.wav", {}, {{"id", lib_uuid(3) + ":1"}, {"matched", 2}}, std::nullopt, false},
      {foley.string() + "/door.wav", {{"no-focus", {"true"}}, {"range", {"1.5-3"}}}, {{"id", lib_uuid(3) + ":2"}, {"matched", 1}},
       CliRange{1500, 3000}, true},
      // Moved out of the library with its name, size and time.
      {at("elsewhere/door.wav"), {{"range", {"12.5-"}}}, {{"id", lib_uuid(3) + ":2"}, {"matched", 1}},
       CliRange{12500, std::nullopt}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    submitted.clear();
    auto got = sound({c.path}, c.flags);
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(*got, c.reply);
    ASSERT_EQ(submitted.size(), 1u);
    const auto& r = submitted.front();
    EXPECT_EQ(r.path, c.path);
    EXPECT_EQ(r.action, "show-in-library");
    EXPECT_EQ(r.range.has_value(), c.range.has_value());
    if (r.range && c.range) {
      EXPECT_EQ(r.range->start_ms, c.range->start_ms);
      EXPECT_EQ(r.range->end_ms, c.range->end_ms);
    }
    EXPECT_EQ(r.no_focus, c.no_focus);
    EXPECT_FALSE(r.delete_source || r.delete_source_dir);
  }
  // Names are case-sensitive: another letter case is another file, as a drop on the window takes it.
  auto cased = sound({at("elsewhere/DOOR.WAV")});
  ASSERT_FALSE(cased);
  EXPECT_EQ(cased.error().message, "not in any library: " + at("elsewhere/DOOR.WAV"));
}

// What the window would not do is said here, and nothing is queued: a range
// past the sound's end as the catalogue knows its length, and a sound whose
// every match the active library set hides. The healthy cases beside them
// still go through.
TEST_F(ShowFile, ShowSoundRefusesWhatTheWindowWouldNotShow) {
  const std::string door = foley.string() + "/door.wav";
  const std::string rain = foley.string() + "/rain.wav";
  lib(3, "UPDATE lib.files SET duration_ms = 800 WHERE id = 2");
  struct Case {
    std::string path;
    FlagMap flags;
    std::string refusal;  // empty: shown
    SortedJson reply = {};
  };
  const std::string outside = "lies outside the sound, which is 0.800 s long, so the window would select nothing";
  const Case ranges[] = {
      {door, {{"range", {"0.5-1.0"}}}, "--range 0.5-1.0 " + outside},
      {door, {{"range", {"0.9-"}}, {"no-focus", {"true"}}}, "--range 0.9- " + outside},
      {door, {{"range", {"0.8-"}}}, "--range 0.8- " + outside},
      {door, {{"range", {"0.5-0.8"}}}, "", {{"id", lib_uuid(3) + ":2"}, {"matched", 1}}},
      {door, {{"range", {"0.2-"}}}, "", {{"id", lib_uuid(3) + ":2"}, {"matched", 1}}},
      // A sound whose length the catalogue does not hold is measured by the window.
      {rain, {{"range", {"5-9"}}}, "", {{"id", lib_uuid(3) + ":1"}, {"matched", 2}}},
  };
  auto check = [&](const Case& c) {
    SCOPED_TRACE(c.path + " " + ::testing::PrintToString(c.flags));
    submitted.clear();
    auto got = sound({c.path}, c.flags);
    if (c.refusal.empty()) {
      ASSERT_TRUE(got) << got.error().message;
      EXPECT_EQ(*got, c.reply);
      EXPECT_EQ(submitted.size(), 1u);
      return;
    }
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, c.refusal);
    EXPECT_TRUE(submitted.empty()) << "the window could not say it";
  };
  for (const auto& c : ranges) check(c);
  EXPECT_EQ(sound({door}, {{"range", {"0.5-1.0"}}}).error().code, "badArgs");

  // The active set holds "All" only: a sound in "All" too is shown from
  // there, one in "Foley" alone would be selected nowhere.
  core("INSERT INTO library_sets (id, uuid, name, sort_order, created_at) VALUES (1, 'set-1', 'Mix stage', 0, 0)");
  core("INSERT INTO library_set_members (set_id, library_id) VALUES (1, 5)");
  core("INSERT INTO app_config (key, value) VALUES ('active_library_set_uuid', 'set-1')");
  const std::string hidden = "the window would not show it: its library \"Foley\" is not in the active library set \"Mix stage\": ";
  const Case sets[] = {
      {door, {}, hidden + door},
      {door, {{"no-focus", {"true"}}}, hidden + door},
      {rain, {}, "", {{"id", lib_uuid(5) + ":9"}, {"matched", 2}}},
  };
  for (const auto& c : sets) check(c);
  EXPECT_EQ(sound({door}).error().code, "notFound");
}

TEST_F(ShowFile, ShowSimilarPassesTheRangeAsParsed) {
  struct Case {
    std::string value;
    std::uint64_t start;
    std::optional<std::uint64_t> end;
  };
  const Case cases[] = {
      {"1.5-3", 1500, 3000},
      {"12.5-", 12500, std::nullopt},
      {"12.5", 12500, std::nullopt},
      {"0.0005-1", 1, 1000},  // half away from zero
      {"1e-3-2", 1, 2000},    // the exponent's minus is no separator
      {"1.5 - 3", 1500, 3000},
      {"3-1.5", 3000, 1500},  // the window checks the order itself
      {"2-2", 2000, 2000},
      {"1e300-", 9223372036854775807u, std::nullopt},  // held at the top, never wrapped round
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    submitted.clear();
    auto got = similar({foley.string() + "/rain.wav"}, {{"range", {c.value}}});
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(*got, (SortedJson{{"registered", true}}));
    ASSERT_EQ(submitted.size(), 1u);
    EXPECT_EQ(submitted.front().action, "find-similar");
    ASSERT_TRUE(submitted.front().range);
    EXPECT_EQ(submitted.front().range->start_ms, c.start);
    EXPECT_EQ(submitted.front().range->end_ms, c.end);
  }
}

// The window copies a file outside the libraries into scratch only after the
// reply has gone: a disk that cannot take the copy is said in the reply and
// the window is handed nothing. A registered sound is never copied.
TEST_F(ShowFile, ShowSimilarRefusesAFileTheFullDataDiskCannotCopy) {
  const fs::path take = tmp.path() / "elsewhere" / "take.wav";
  write(take, "RIFF a take of 24 bytes.");
  room = 23;
  struct Case {
    std::string path;
    FlagMap flags;
    bool refused;
    std::vector<std::uintmax_t> asked;
  };
  const Case cases[] = {
      {take.string(), {}, true, {24}},
      // An excerpt's size is known only once decoded: only the records' room.
      {take.string(), {{"range", {"0-0.5"}}}, false, {0}},
      {foley.string() + "/rain.wav", {}, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path + " " + ::testing::PrintToString(c.flags));
    submitted.clear();
    asked_room.clear();
    auto got = similar({c.path}, c.flags);
    EXPECT_EQ(asked_room, c.asked);
    if (!c.refused) {
      EXPECT_TRUE(got) << got.error().message;
      EXPECT_EQ(submitted.size(), 1u);
      continue;
    }
    ASSERT_FALSE(got) << got->dump();
    EXPECT_EQ(got.error().code, "writeFailed");
    EXPECT_EQ(got.error().message, "the disk of the data folder is full");
    EXPECT_EQ(got.error().hint, "free some space on the drive of the data folder, then retry");
    EXPECT_TRUE(submitted.empty());
  }
  room = 24;
  EXPECT_TRUE(similar({take.string()}));
}

TEST_F(ShowFile, DeleteSourceWarnsWhyTheFileWouldBeKept) {
  // A temporary folder of our own, as the scratch area's fence demands.
  const fs::path temp = tmp.path() / "own-temp";
  fs::create_directories(temp);
  fs::permissions(temp, fs::perms::owner_all);
  orvane::testing::ScopedEnv tmpdir("TMPDIR", temp.string());
  write(temp / "take.wav", "RIFF take");
  write(tmp.path() / "elsewhere" / "take.wav", "RIFF take, elsewhere");
  fs::create_symlink(temp / "take.wav", temp / "link.wav");
  add_library(7, (temp / "lib").string(), "Temp");
  write(temp / "lib" / "new.wav", "RIFF not scanned yet");

  const std::string keep = "--delete-source: the file will be kept because ";
  struct Case {
    std::string path;
    bool registered;
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      {(temp / "take.wav").string(), false, {}},
      {at("elsewhere/take.wav"), false, {keep + "it is not inside your own temporary folder ($TMPDIR, $XDG_RUNTIME_DIR or Orvane's runtime folder)"}},
      {(temp / "link.wav").string(), false, {keep + "it is a link (the file it points to is kept)"}},
      {(temp / "lib" / "new.wav").string(), false, {keep + "it is inside a library"}},
      {foley.string() + "/rain.wav", true,
       {"--delete-source: the file is a registered sound, so it is not copied into scratch and is never deleted"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    submitted.clear();
    auto got = similar({c.path}, {{"delete-source", {"true"}}, {"delete-source-dir", {"true"}}});
    ASSERT_TRUE(got) << got.error().message;
    SortedJson expected = {{"registered", c.registered}};
    if (!c.warnings.empty()) expected["warnings"] = c.warnings;
    EXPECT_EQ(*got, expected);
    ASSERT_EQ(submitted.size(), 1u);
    EXPECT_TRUE(submitted.front().delete_source);
    EXPECT_TRUE(submitted.front().delete_source_dir);
    EXPECT_FALSE(submitted.front().range);
  }

  // With no TMPDIR (a desktop's default), a DAW's render in the user's private
  // runtime folder is inside a temporary folder; one others may write into is not.
  {
    orvane::testing::ScopedEnv no_tmpdir("TMPDIR", std::nullopt);
    const fs::path runtime = tmp.path() / "runtime";
    const fs::path render = runtime / "orvane-render" / "1700000000-123456" / "take.wav";
    write(render, "RIFF render");
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    orvane::testing::ScopedEnv own_runtime("XDG_RUNTIME_DIR", runtime.string());
    auto got = similar({render.string()}, {{"delete-source", {"true"}}, {"delete-source-dir", {"true"}}});
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(*got, (SortedJson{{"registered", false}}));
    fs::permissions(runtime, fs::perms::all, fs::perm_options::replace);
    got = similar({render.string()}, {{"delete-source", {"true"}}});
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ((*got)["warnings"],
              (SortedJson{keep + "it could not be confirmed that the file is inside your own temporary folder"}));
  }

  // Another user's file in our temporary folder: the deletion would refuse
  // it, so the warning says so now. Only root can make such a file here.
  if (::geteuid() == 0) {
    write(temp / "theirs.wav", "RIFF someone else's take");
    ASSERT_EQ(::chown((temp / "theirs.wav").c_str(), 65534, 65534), 0);
    auto got = similar({(temp / "theirs.wav").string()}, {{"delete-source", {"true"}}});
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ((*got)["warnings"], (SortedJson{keep + "it belongs to another user"}));
  }

  orvane::testing::ScopedEnv unreleased("ORVANE_CLI_SHOW_UNRELEASED", "1");
  auto named = similar({foley.string() + "/rain.wav"}, {{"delete-source", {"true"}}});
  ASSERT_TRUE(named);
  EXPECT_EQ((*named)["warnings"],
            (SortedJson{"--delete-source: the file is a registered sound, so it is not copied into scratch and is never deleted"}));
}

// The old launch form reaches the verb rewritten into --delete-source (as
// the REAPER extension's older releases type it): the warnings still name the
// option the user typed. Each spelling goes the client's way: the launch form
// rewritten, the words parsed, the request line written and read back.
TEST_F(ShowFile, TheDeleteWarningNamesTheOptionAsTyped) {
  const fs::path temp = tmp.path() / "own-temp";
  fs::create_directories(temp);
  fs::permissions(temp, fs::perms::owner_all);
  orvane::testing::ScopedEnv tmpdir("TMPDIR", temp.string());
  const std::string take = at("elsewhere/take.wav");
  write(take, "RIFF take, elsewhere");
  const std::string rain = foley.string() + "/rain.wav";
  const std::string outside =
      ": the file will be kept because it is not inside your own temporary folder ($TMPDIR, $XDG_RUNTIME_DIR or Orvane's runtime folder)";
  const std::string registered = ": the file is a registered sound, so it is not copied into scratch and is never deleted";
  struct Case {
    std::vector<std::string> typed;
    cli::TypedSpellings forged;  // a "typed" the client never writes
    std::string warning;
  };
  const Case cases[] = {
      {{"show", "similar", take, "--delete-source"}, {}, "--delete-source" + outside},
      {{"show", "similar", take, "--delete-source", "--delete-source-dir"}, {}, "--delete-source" + outside},
      {{"--find-similar", take, "--delete-source-after-scratch-add"}, {}, "--delete-source-after-scratch-add" + outside},
      {{"--find-similar", take, "--delete-source-after-scratch-add", "--delete-source-dir-if-empty"}, {},
       "--delete-source-after-scratch-add" + outside},
      {{"--find-similar", rain, "--delete-source-after-scratch-add"}, {}, "--delete-source-after-scratch-add" + registered},
      // Only the old launch spelling is taken from a request.
      {{"show", "similar", take, "--delete-source"}, {{"delete-source", "--rm"}}, "--delete-source" + outside},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.typed));
    submitted.clear();
    std::vector<std::string> words = c.typed;
    cli::TypedSpellings spelled = c.forged;
    auto launch = domain::library::parse_startup_options(c.typed, tmp.path());
    if (auto* rewritten = std::get_if<domain::library::StartupCommand>(&launch)) {
      words = rewritten->words;
      spelled = rewritten->typed;
    }
    auto parsed = cli::parse_cli_args(words, tmp.path());
    auto* command = std::get_if<cli::ParsedCommand>(&parsed);
    ASSERT_NE(command, nullptr);
    command->typed = spelled;
    auto line = json::Json::parse(cli::request_line_json(cli::request_of(*command)));
    auto request = cli::parse_cmd_request(line);
    ASSERT_TRUE(request) << request.error();
    auto got = show_similar_command(*request, sources(true));
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ((*got)["warnings"], (SortedJson{c.warning}));
    ASSERT_EQ(submitted.size(), 1u);
    EXPECT_TRUE(submitted.front().delete_source);
  }
}

TEST_F(ShowFile, AnUnreadableCatalogueIsAnErrorNotAMissingSound) {
  infra::database::evict_library_connection(*db, lib_uuid(5));
  std::ofstream(tmp.path() / "db_v5" / "libs" / lib_uuid(5) / "meta.db", std::ios::trunc) << "not a database";
  const std::string stranger = at("elsewhere/notes.wav");
  // Only show sound, coming forward, tells the window (which looks the file up itself).
  struct Case {
    std::string verb;
    FlagMap flags;
    std::size_t told;
  };
  const Case cases[] = {{"sound", {}, 1}, {"sound", {{"no-focus", {"true"}}}, 0}, {"similar", {}, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.verb + " " + ::testing::PrintToString(c.flags));
    submitted.clear();
    auto got = c.verb == "sound" ? sound({stranger}, c.flags) : similar({stranger}, c.flags);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().code, "internal");
    EXPECT_EQ(got.error().message.rfind("internal error: could not look up " + stranger + ": library #5: ", 0), 0u)
        << got.error().message;
    EXPECT_FALSE(got.error().hint);
    EXPECT_EQ(submitted.size(), c.told);
  }
}

}  // namespace
}  // namespace orvane::cli_verbs
