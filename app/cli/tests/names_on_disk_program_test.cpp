// Names on disk end to end, the real `orvane` against a running headless
// program. Decomposed Unicode: a watched library whose files are named in
// NFC, in NFD, partly decomposed and below a decomposed folder is scanned by
// the program itself; each sound is listed once under its NFC path and
// reached on disk by every verb that opens it (export, clip, search by path, Scratch
// add), also after the files are renamed with the watcher on. Letter case: a
// file named in another case than a catalogued one is another file.
#include <gtest/gtest.h>

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "base/unicode.h"
#include "fixture.h"
#include "platform/local_socket.h"
#include "test_support/program.h"
#include "test_support/temp_dir.h"
#include "test_support/wav_bytes.h"
#include "two_library_profile.h"

namespace orvane::cli {
namespace {
// Named apart: the test programs are compiled several files to a unit.
namespace names_on_disk {

namespace fs = std::filesystem;
using Json = nlohmann::json;
namespace dbt = infra::database::testing;

constexpr const char* kUuid = "0a1b2c3d-0000-4000-8000-00000000000d";

struct Name {
  const char* what;
  std::string stored;  // the catalogue path, NFC
  std::string disk;    // the path on disk
};

// Folder, then name, as one '/'-joined text.
std::string in(const std::string& folder, const std::string& name) { return folder.empty() ? name : folder + "/" + name; }

const std::string kGrusse = "Gr\xC3\xBC\xC3\x9F" "e";  // Grüße
const std::vector<Name> kNames = {
    {"composed", "K\xC3\xA4se.wav", "K\xC3\xA4se.wav"},
    {"decomposed", "M\xC3\xBCsli.wav", to_nfd("M\xC3\xBCsli.wav")},
    {"decomposed in part", "B\xC3\xA4r_\xC3\x84pfel.wav", "Ba\xCC\x88r_\xC3\x84pfel.wav"},
    {"below a decomposed folder", in(kGrusse, "T\xC3\xBCr.wav"), in(to_nfd(kGrusse), "T\xC3\xBCr.wav")},
};

struct WatchedProfile : orvane::testing::ProgramProfile {
  fs::path root = tmp / "Foley";
  WatchedProfile() {
    ::setenv("XDG_RUNTIME_DIR", (tmp / "run").c_str(), 1);  // where this process looks for the program's socket
    env["ORVANE_WATCH_DEBOUNCE_MS"] = "50";
    env["ORVANE_WATCH_MAX_WAIT_MS"] = "500";
    char fill = 1;
    for (const auto& n : kNames) write_sound(n.disk, fill++);
    auto db = dbt::open_test_db(data / "db_v5");
    dbt::core_exec(db, "INSERT INTO libraries (id, uuid, display_name, root_path, created_at, watch_enabled) VALUES (1, '" +
                           std::string(kUuid) + "', 'Foley', '" + root.string() + "', 0, 1)");
    dbt::lib_exec(db, kUuid, "SELECT 1");
  }
  void write_sound(const std::string& rel, char fill) const {
    orvane::testing::write_text(root / rel, orvane::testing::wav_bytes(4800, 48000, fill));
  }
  orvane::testing::Finished orvane(std::vector<std::string> args) const {
    return orvane::testing::run_program(ORVANE_PROGRAM, args, env);
  }
};

// ndjson lines of a list reply: the items, then the end record.
std::vector<Json> lines_of(const std::string& out) {
  std::vector<Json> lines;
  std::size_t at = 0;
  while (at < out.size()) {
    const auto nl = out.find('\n', at);
    const auto line = out.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    if (!line.empty()) lines.push_back(Json::parse(line, nullptr, false));
    at = nl == std::string::npos ? out.size() : nl + 1;
  }
  return lines;
}

struct Listed {
  std::string id;
  std::string path;
};

// Each listed sound by its catalogue path; a path listed twice counts twice.
std::multimap<std::string, Listed> listed(const WatchedProfile& p) {
  std::multimap<std::string, Listed> out;
  auto got = p.orvane({"search", "sounds", "--fields", "id,relative_path,path", "--format", "ndjson"});
  if (got.code != 0) return out;
  for (const auto& line : lines_of(got.out)) {
    if (line.contains("relative_path")) out.emplace(line["relative_path"], Listed{line["id"], line["path"]});
  }
  return out;
}

// Every name listed once, at its NFC path, with the path of its file on disk.
void expect_listed_once(const WatchedProfile& p, const std::vector<Name>& names) {
  const auto sounds = listed(p);
  EXPECT_EQ(sounds.size(), names.size());
  for (const auto& n : names) {
    SCOPED_TRACE(n.what);
    ASSERT_EQ(sounds.count(n.stored), 1u);
    EXPECT_EQ(sounds.find(n.stored)->second.path, (p.root / n.disk).string());
  }
}

// export files, whole or as clips: every sound copied, none failed.
void expect_exported(const WatchedProfile& p, const fs::path& dest, std::vector<std::string> extra) {
  fs::create_directories(dest);
  std::vector<std::string> args = {"export", "files", "--in", "library:Foley", "--dest", dest.string(), "--format", "ndjson"};
  args.insert(args.end(), extra.begin(), extra.end());
  auto done = p.orvane(args);
  ASSERT_EQ(done.code, 0) << done.err << done.out;
  const auto lines = lines_of(done.out);
  ASSERT_EQ(lines.size(), kNames.size() + 1) << done.out;
  EXPECT_EQ(lines.back()["totals"]["written"], kNames.size()) << done.out;
  EXPECT_EQ(lines.back()["totals"]["failed"], 0) << done.out;
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    EXPECT_FALSE(lines[i].contains("error")) << lines[i];
    EXPECT_TRUE(fs::exists(lines[i].value("dest", ""))) << lines[i];
  }
}

TEST(NamesOnDiskProgram, EachDecomposedNameIsListedOnceAndReachedByEveryVerbAlsoAfterARename) {
  WatchedProfile p;
  orvane::testing::Program app(ORVANE_PROGRAM, {}, p.env);
  ASSERT_TRUE(orvane::testing::eventually([&] { return platform::cli_pipe_answers(p.data); }));
  ASSERT_TRUE(orvane::testing::eventually([&] { return listed(p).size() == kNames.size(); }, std::chrono::seconds(60)))
      << "the start's scan registers every name";
  expect_listed_once(p, kNames);

  const auto sounds = listed(p);
  for (const auto& n : kNames) {
    SCOPED_TRACE(n.what);
    const std::string word = fs::path(n.stored).stem().string();
    auto found = p.orvane({"search", "sounds", "--q", word, "--format", "ids"});
    EXPECT_EQ(found.code, 0) << found.err;
    EXPECT_EQ(found.out, sounds.find(n.stored)->second.id + "\n") << word;
    // The file as it is on disk names its sound.
    auto shown = p.orvane({"search", "sounds", (p.root / n.disk).string(), "--format", "ids"});
    EXPECT_EQ(shown.code, 0) << shown.out << shown.err;
    EXPECT_EQ(shown.out, sounds.find(n.stored)->second.id + "\n") << shown.err;
    auto scratch = p.orvane({"update", "collection", "scratch:", "--add", (p.root / n.disk).string()});
    ASSERT_EQ(scratch.code, 0) << scratch.out << scratch.err;
    EXPECT_EQ(Json::parse(scratch.out, nullptr, false)["result"]["outcome"], "inLibrary") << scratch.out;
  }
  expect_exported(p, p.tmp / "copies", {});
  expect_exported(p, p.tmp / "clips", {"--range", "0.01-0.05"});

  // Renamed with the watcher on: three to new names in the same form, and
  // the one decomposed in part respelled with the other letter decomposed,
  // which leaves its catalogue path as it was.
  std::vector<Name> renamed;
  for (const auto& n : kNames) {
    const std::string folder = fs::path(n.disk).parent_path().string();
    const std::string stored_folder = fs::path(n.stored).parent_path().string();
    Name r = n;
    if (n.disk == "Ba\xCC\x88r_\xC3\x84pfel.wav") {
      r.disk = "B\xC3\xA4r_A\xCC\x88pfel.wav";
    } else {
      r.disk = in(folder, "x_" + fs::path(n.disk).filename().string());
      r.stored = in(stored_folder, "x_" + fs::path(n.stored).filename().string());
    }
    fs::rename(p.root / n.disk, p.root / r.disk);
    renamed.push_back(r);
  }
  ASSERT_TRUE(orvane::testing::eventually([&] {
    const auto sounds = listed(p);
    for (const auto& r : renamed) {
      auto it = sounds.find(r.stored);
      if (it == sounds.end() || it->second.path != (p.root / r.disk).string()) return false;
    }
    return sounds.size() == renamed.size();
  }, std::chrono::seconds(60))) << "the watcher follows every rename";
  expect_listed_once(p, renamed);
  expect_exported(p, p.tmp / "after-rename", {});

  app.signal(SIGTERM);
  EXPECT_EQ(app.wait().code, 0);
}

TEST(NamesOnDiskProgram, AFileNamedInAnotherLetterCaseIsAnotherFile) {
  testing::TwoLibraryProfile p;
  orvane::testing::Program app(ORVANE_PROGRAM, {}, p.env);
  ASSERT_TRUE(orvane::testing::eventually([&] { return platform::cli_pipe_answers(p.data); }));
  ASSERT_TRUE(orvane::testing::eventually([&] { return p.orvane({"search", "sounds", "--q", "rain_01"}).code == 0; }));
  const fs::path rain = p.roots[testing::kFoley] / "Rain";
  fs::copy_file(rain / "rain_01.wav", rain / "RAIN_01.wav");
  auto exact = p.orvane({"search", "sounds", (rain / "rain_01.wav").string(), "--format", "ids"});
  EXPECT_EQ(exact.code, 0) << exact.out << exact.err;
  EXPECT_FALSE(exact.out.empty());
  // As a drop on the window takes it: not the catalogued rain_01.wav.
  auto cased = p.orvane({"search", "sounds", (rain / "RAIN_01.wav").string(), "--format", "ids"});
  EXPECT_EQ(cased.code, 0) << cased.out << cased.err;
  EXPECT_EQ(cased.out, "") << cased.err;
  EXPECT_NE(cased.err.find("1 reference matched no sound"), std::string::npos) << cased.err;
  app.signal(SIGTERM);
  EXPECT_EQ(app.wait().code, 0);
}

}  // namespace names_on_disk
}  // namespace
}  // namespace orvane::cli
