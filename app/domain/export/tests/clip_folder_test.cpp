// The clip folder: the setting and its fall-backs, the guard's wording, the
// guarded creation, and the sweep that deletes only partial clips.
#include "domain_export/clip_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>

#include "fixture.h"
#include "test_support/deadline.h"
#include "test_support/temp_dir.h"

namespace orvane::domain::export_files {
namespace {

namespace fs = std::filesystem;
namespace dbt = infra::database::testing;

// Builds guard roots with one library and one protected folder. The registered and the resolved
// root hold the same path, so the tests do not depend on which of the two a check compares with.
// The sweep takes these roots as they are, the folder checks take them through
// build_guard_from_roots.
GuardRoots roots_with_library(const fs::path& library, const fs::path& data) {
  GuardRoots roots;
  LibraryRootRow row;
  row.id = 1;
  row.uuid = "lib-1";
  row.display_name = "SFX";
  row.registered_root = library.string();
  row.resolved_root = library.string();
  roots.libraries.push_back(row);
  roots.protected_folders.push_back(data);
  return roots;
}

TEST(ClipFolder, SettingTextKeepsWhatLiesBetweenTheBlanks) {
  // Six characters count as blanks at either end: space, tab, CR, LF, vertical tab and form feed.
  // Text made of nothing else gives nullopt just as empty text does, so a blanked setting is the
  // same as none.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"/x/clips", "/x/clips"},
      {" \t/x/clips\r\n", "/x/clips"},
      {"\v/my clips/take 2\f", "/my clips/take 2"},  // blanks inside stay
      {"", std::nullopt},
      {" \t\n\r\f\v", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(clip_folder_setting_text(text), expected);
  }
}

TEST(ClipFolder, SettingAndFallBacks) {
  const fs::path portable = "/p/Orvane";
  const fs::path docs = "/home/u/Documents";
  // The setting is tried first, then the portable folder, then the documents folder. A setting is
  // used as the clip folder itself, with no Clips level appended.
  EXPECT_EQ(effective_clip_export_dir(std::string("  /x/clips \t"), portable, docs),
            fs::path("/x/clips"));
  // Blank text counts as no setting, so the portable folder is next and wins over the documents
  // folder although both are given: /p/Orvane/Clips.
  EXPECT_EQ(effective_clip_export_dir(std::string("   "), portable, docs), portable / "Clips");
  // The documents folder gets an extra Orvane level, here /home/u/Documents/Orvane/Clips, while
  // the portable folder gets Clips alone.
  EXPECT_EQ(effective_clip_export_dir(std::nullopt, std::nullopt, docs), docs / "Orvane" / "Clips");
  EXPECT_EQ(effective_clip_export_dir(std::nullopt, std::nullopt, std::nullopt), std::nullopt);

  orvane::testing::TempDir tmp;
  auto db = dbt::open_test_db(tmp / "data");
  // The answer has two layers: the outer result says whether the read worked, the inner optional
  // whether a value is stored. A missing row is therefore a successful read of nullopt, not an
  // error.
  auto none = read_clip_export_dir(db);
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, std::nullopt);
  dbt::core_exec(db, "INSERT INTO app_config (key, value) VALUES ('clip_export_dir', '/x/clips')");
  auto stored = read_clip_export_dir(db);
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, std::optional<std::string>("/x/clips"));
}

TEST(ClipFolder, RefusedInsideLibrariesAndDataFoldersAndCreatedOutside) {
  orvane::testing::TempDir tmp;
  fs::create_directories(tmp / "lib");
  fs::create_directories(tmp / "data");
  const ExportGuard guard = build_guard_from_roots(roots_with_library(tmp / "lib", tmp / "data"));

  auto in_library = ensure_clip_folder(tmp / "lib" / "Clips", guard);
  ASSERT_FALSE(in_library);
  EXPECT_EQ(in_library.error().display(),
            "クリップ保存フォルダがライブラリの中にあります。設定 > "
            "システムでライブラリの外のフォルダを選んでください");
  // The refusal has to come before any folder is made, or the library would be left with an empty
  // Clips folder.
  EXPECT_FALSE(fs::exists(tmp / "lib" / "Clips"));
  // The error of check_clip_folder is the text itself, while the one of ensure_clip_folder has to
  // be worded through display().
  auto in_data = check_clip_folder(tmp / "data" / "Clips", guard);
  ASSERT_FALSE(in_data);
  EXPECT_EQ(in_data.error(),
            "クリップ保存フォルダがアプリのデータフォルダの中にあります。設定 > "
            "システムで別のフォルダを選んでください");
  // A relative path would depend on the working directory of the process, so it is refused rather
  // than completed.
  auto relative = ensure_clip_folder("Clips", guard);
  ASSERT_FALSE(relative);
  EXPECT_EQ(relative.error().display(), "クリップ保存フォルダは絶対パスで指定してください");

  // Neither docs nor docs/Orvane exists yet, so the whole chain of parents has to be made and not
  // just the last folder.
  ASSERT_TRUE(ensure_clip_folder(tmp / "docs" / "Orvane" / "Clips", guard));
  EXPECT_TRUE(fs::is_directory(tmp / "docs" / "Orvane" / "Clips"));

  // A Documents that is a file is there: the clip folder is refused as going
  // through no folder, not as one that does not exist.
  { std::ofstream(tmp / "Documents") << "notes"; }
  // The message names the part of the path that is a file, tmp/Documents, not the clip folder two
  // levels below it.
  auto over_file = ensure_clip_folder(tmp / "Documents" / "Orvane" / "Clips", guard);
  ASSERT_FALSE(over_file);
  EXPECT_EQ(over_file.error().display(), "フォルダではありません: " + (tmp / "Documents").string());
}

TEST(ClipFolder, PartialClipNames) {
  // A partial name needs every piece: the bracketed range, a tag of exactly eight lowercase hex
  // digits, a lowercase clip extension and .part at the end. Each refused name breaks one piece: a
  // tag in capitals, seven digits, mp3, no .part, WAV in capitals, no range. The check has to be
  // this narrow because the sweep deletes what matches.
  const std::pair<const char*, bool> cases[] = {
      {"door slam [0m01.250s-0m03.000s] 1a2b3c4d.wav.part", true},
      {"x [0m00.000s-1m05.250s] 00ff00ff.aifc.part", true},
      {"door slam [0m01.250s-0m03.000s] 1A2B3C4D.wav.part", false},
      {"door slam [0m01.250s-0m03.000s] 1a2b3c4.wav.part", false},
      {"door slam [0m01.250s-0m03.000s] 1a2b3c4d.mp3.part", false},
      {"door slam [0m01.250s-0m03.000s] 1a2b3c4d.wav", false},
      {"door slam [0m01.250s-0m03.000s] 1a2b3c4d.WAV.part", false},
      {"door slam 1a2b3c4d.wav.part", false},
  };
  for (const auto& [name, partial] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(is_partial_clip_name(name), partial);
  }
}

TEST(ClipFolder, SweepDeletesOnlyPartialClipFilesAtTheTop) {
  orvane::testing::TempDir tmp;
  const std::string part = "door slam [0m01.250s-0m03.000s] 1a2b3c4d.wav.part";
  const fs::path clips = tmp / "Clips";
  fs::create_directories(clips / "sub");
  fs::create_directories(clips /
                         "x [0m00.000s-0m01.000s] 0a0b0c0d.wav.part");  // a folder of that shape
  // Of these three files only the first is partial. The second has a tag in capitals and the third
  // is a finished clip without .part.
  for (const auto& name : {part, std::string("door slam [0m01.250s-0m03.000s] 1A2B3C4D.wav.part"),
                           std::string("door slam [0m01.250s-0m03.000s] 1a2b3c4d.wav")}) {
    std::ofstream(clips / name) << "x";
  }
  std::ofstream(clips / "sub" / part) << "x";
  // The link's own name has the partial shape and it points to a real partial file, so a sweep
  // that follows links would delete here or in sub.
  fs::create_symlink(clips / "sub" / part, clips / "y [0m00.000s-0m01.000s] 0a0b0c0d.wav.part");

  // Empty roots protect nothing, so the sweep runs. Of the six entries at the top it may delete
  // one, the regular file with a partial name.
  const SweepReport report = sweep_stale_clip_parts(clips, GuardRoots{});
  EXPECT_TRUE(report.ran);
  EXPECT_EQ(report.deleted, 1u);
  EXPECT_FALSE(fs::exists(clips / part));
  EXPECT_TRUE(fs::exists(clips / "door slam [0m01.250s-0m03.000s] 1A2B3C4D.wav.part"));
  EXPECT_TRUE(fs::exists(clips / "door slam [0m01.250s-0m03.000s] 1a2b3c4d.wav"));
  EXPECT_TRUE(fs::exists(clips / "sub" / part));
  EXPECT_TRUE(fs::is_directory(clips / "x [0m00.000s-0m01.000s] 0a0b0c0d.wav.part"));
  EXPECT_TRUE(fs::is_symlink(clips / "y [0m00.000s-0m01.000s] 0a0b0c0d.wav.part"));

  // A clip folder inside a library is not touched at all.
  fs::create_directories(tmp / "lib" / "Clips");
  std::ofstream(tmp / "lib" / "Clips" / part) << "x";
  const SweepReport refused =
      sweep_stale_clip_parts(tmp / "lib" / "Clips", roots_with_library(tmp / "lib", tmp / "data"));
  // The flag ran tells a refused sweep from one that ran and found nothing, as both would report
  // no deletions.
  EXPECT_FALSE(refused.ran);
  EXPECT_TRUE(fs::exists(tmp / "lib" / "Clips" / part));
}

// user-dirs.dirs replaced by a FIFO, a link to a device or a huge file is
// taken for no file: the documents folder falls back to ~/Documents at once.
TEST(ClipFolder, OddUserDirsFilesFallBackToTheHomeDocumentsAtOnce) {
  struct Case {
    const char* name;
    // The makers return void because ASSERT_EQ, used for the FIFO, returns from the function it
    // stands in without a value.
    std::function<void(const fs::path&)> make;
  };
  const Case cases[] = {
      {"regular file",
       [](const fs::path& p) { std::ofstream(p) << "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n"; }},
      {"FIFO without a writer", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"link to /dev/zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
      {"sparse file of 1 GiB",
       [](const fs::path& p) {
         std::ofstream(p).close();
         // Growing an empty file by resizing writes no content, so the case has a huge size
         // without filling the disk on file systems with sparse files.
         fs::resize_file(p, std::uint64_t{1} << 30);
       }},
  };
  const char* old_home = std::getenv("HOME");
  const char* old_config = std::getenv("XDG_CONFIG_HOME");
  // The values are copied because a later setenv may invalidate the pointers from getenv. The
  // optional keeps an unset variable apart from an empty one, so that each can be put back as it
  // was.
  const std::optional<std::string> home_before =
      old_home ? std::optional<std::string>(old_home) : std::nullopt;
  const std::optional<std::string> config_before =
      old_config ? std::optional<std::string>(old_config) : std::nullopt;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    orvane::testing::TempDir tmp;
    fs::create_directories(tmp / "config");
    fs::create_directories(tmp / "Documents");
    c.make(tmp / "config" / "user-dirs.dirs");
    ::setenv("HOME", tmp.path().c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (tmp / "config").c_str(), 1);
    // Opening a FIFO for reading can block until a writer comes, so the call runs on its own
    // thread and is waited for with a deadline. The thread starts after both setenv calls, since
    // changing the environment while another thread reads it is a data race.
    auto found = std::async(std::launch::async, [] { return user_documents_folder(); });
    orvane::testing::require_within(found, c.name);
    const bool regular = std::string_view(c.name) == "regular file";
    // The regular file wins with tmp/Docs, which is never created, although tmp/Documents exists.
    // The other three cases must give tmp/Documents.
    EXPECT_EQ(found.get(), regular ? tmp / "Docs" : tmp / "Documents");
  }
  auto restore = [](const char* name, const std::optional<std::string>& value) {
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  };
  restore("HOME", home_before);
  restore("XDG_CONFIG_HOME", config_before);
}

// A fresh home has no user-dirs.dirs and no Documents folder yet: the folder
// is still ~/Documents; only a home that names no absolute folder has none.
TEST(ClipFolder, DocumentsFolderOfAHomeWithoutOne) {
  orvane::testing::TempDir tmp;
  fs::create_directories(tmp / "bare");
  const std::string bare = (tmp / "bare").string();
  const struct Case {
    const char* name;
    std::optional<std::string> home;
    // An empty or relative HOME is expected to give the same nullopt as an unset one.
    std::optional<fs::path> expected;
  } cases[] = {
      {"bare home", bare, tmp / "bare" / "Documents"},
      {"no HOME", std::nullopt, std::nullopt},
      {"empty HOME", std::string(), std::nullopt},
      {"relative HOME", std::string("somewhere/home"), std::nullopt},
  };
  const char* old_home = std::getenv("HOME");
  const char* old_config = std::getenv("XDG_CONFIG_HOME");
  const std::optional<std::string> home_before =
      old_home ? std::optional<std::string>(old_home) : std::nullopt;
  const std::optional<std::string> config_before =
      old_config ? std::optional<std::string>(old_config) : std::nullopt;
  auto put = [](const char* name, const std::optional<std::string>& value) {
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  };
  ::unsetenv("XDG_CONFIG_HOME");
  // XDG_CONFIG_HOME is unset for the whole loop, so a value from the machine running the test
  // cannot point the lookup at a real user-dirs.dirs.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    put("HOME", c.home);
    EXPECT_EQ(user_documents_folder(), c.expected);
  }
  put("HOME", home_before);
  put("XDG_CONFIG_HOME", config_before);
  EXPECT_FALSE(fs::exists(tmp / "bare" / "Documents"));  // deciding makes nothing
}

}  // namespace
}  // namespace orvane::domain::export_files
