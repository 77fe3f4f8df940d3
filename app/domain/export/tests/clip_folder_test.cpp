// The clip folder: the setting and its fall-backs, the guard's wording, the
// guarded creation, and the sweep that deletes only partial clips.
#include "domain_export/clip_folder.h"

#include <gtest/gtest.h>

#include <fstream>

#include "fixture.h"
#include "test_support/temp_dir.h"

namespace orvane::domain::export_files {
namespace {

namespace fs = std::filesystem;
namespace dbt = infra::database::testing;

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

TEST(ClipFolder, SettingAndFallBacks) {
  const fs::path portable = "/p/Orvane";
  const fs::path docs = "/home/u/Documents";
  EXPECT_EQ(effective_clip_export_dir(std::string("  /x/clips \t"), portable, docs),
            fs::path("/x/clips"));
  EXPECT_EQ(effective_clip_export_dir(std::string("   "), portable, docs), portable / "Clips");
  EXPECT_EQ(effective_clip_export_dir(std::nullopt, std::nullopt, docs), docs / "Orvane" / "Clips");
  EXPECT_EQ(effective_clip_export_dir(std::nullopt, std::nullopt, std::nullopt), std::nullopt);

  orvane::testing::TempDir tmp;
  auto db = dbt::open_test_db(tmp / "data");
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
  EXPECT_FALSE(fs::exists(tmp / "lib" / "Clips"));
  auto in_data = check_clip_folder(tmp / "data" / "Clips", guard);
  ASSERT_FALSE(in_data);
  EXPECT_EQ(in_data.error(),
            "クリップ保存フォルダがアプリのデータフォルダの中にあります。設定 > "
            "システムで別のフォルダを選んでください");
  auto relative = ensure_clip_folder("Clips", guard);
  ASSERT_FALSE(relative);
  EXPECT_EQ(relative.error().display(), "クリップ保存フォルダは絶対パスで指定してください");

  ASSERT_TRUE(ensure_clip_folder(tmp / "docs" / "Orvane" / "Clips", guard));
  EXPECT_TRUE(fs::is_directory(tmp / "docs" / "Orvane" / "Clips"));
}

TEST(ClipFolder, PartialClipNames) {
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
  for (const auto& name : {part, std::string("door slam [0m01.250s-0m03.000s] 1A2B3C4D.wav.part"),
                           std::string("door slam [0m01.250s-0m03.000s] 1a2b3c4d.wav")}) {
    std::ofstream(clips / name) << "x";
  }
  std::ofstream(clips / "sub" / part) << "x";
  fs::create_symlink(clips / "sub" / part, clips / "y [0m00.000s-0m01.000s] 0a0b0c0d.wav.part");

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
  EXPECT_FALSE(refused.ran);
  EXPECT_TRUE(fs::exists(tmp / "lib" / "Clips" / part));
}

}  // namespace
}  // namespace orvane::domain::export_files
