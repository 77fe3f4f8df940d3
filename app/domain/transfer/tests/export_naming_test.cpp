// Export file names: what the user sees proposed, and that no proposal ever
// names an existing file.
#include "domain_transfer/export_naming.h"

#include <gtest/gtest.h>

#include <fstream>

#include "test_support/temp_dir.h"

namespace orvane::domain::transfer {
namespace {

TEST(ExportNaming, SafeBaseNames) {
  // Reserved device names match in any case but only as the whole name, so "AUX1" and "con.txt"
  // stay as they are. Each forbidden character becomes its own underscore: eight in, eight out.
  // The last case composes e plus a combining accent into one character.
  const std::pair<std::string, std::string> cases[] = {
      {"a:b?c", "a_b_c"},
      {"aux", "aux_"},
      {"CON", "CON_"},
      {"AUX1", "AUX1"},
      {"com7", "com7_"},
      {"con.txt", "con.txt"},
      {"", "untitled"},
      {"\"*/<>|\\\x01", "________"},
      {std::string(300, 'a'), std::string(64, 'a')},
      {"e\xCC\x81", "\xC3\xA9"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(safe_export_base_name(in), want) << in;
  std::string kana;
  for (int i = 0; i < 100; ++i) kana += "\xE3\x81\x82";  // あ
  // The limit counts characters, not bytes: 64 kana of 3 bytes each give 192, so no character is
  // cut in half.
  EXPECT_EQ(safe_export_base_name(kana).size(), 192u);
}

TEST(ExportNaming, Stamps) {
  EXPECT_TRUE(check_export_stamp("2024-05-01-120000"));
  // Only the digit and hyphen pattern is checked, so month 99 passes.
  EXPECT_TRUE(check_export_stamp("9999-99-99-999999"));
  for (const char* bad : {"2024-05-01 120000", "2024-05-01-12000", "2024-5-1", "2024-05-01-1200000"}) {
    auto r = check_export_stamp(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().display(), std::string("日時スタンプの形式が不正です (yyyy-mm-dd-hhmmss): ") + bad);
  }
}

TEST(ExportNaming, FreePathSkipsTakenAndReservedNames) {
  orvane::testing::TempDir tmp;
  auto first = free_export_path(tmp.path(), "CON", "2024-05-01-120000", {});
  ASSERT_TRUE(first);
  // The double underscore is the one added to the device name "CON" followed by the separator
  // before the stamp.
  EXPECT_EQ(*first, tmp.path() / "CON__2024-05-01-120000.ovlib");
  std::ofstream(*first).put('x');
  std::ofstream(tmp.path() / "CON__2024-05-01-120000 (1).ovlib").put('x');
  EXPECT_EQ(*free_export_path(tmp.path(), "CON", "2024-05-01-120000", {}),
            tmp.path() / "CON__2024-05-01-120000 (2).ovlib");
  // This path exists only in the reserved list and differs in letter case, yet it still blocks
  // (2), so the next proposal is (3).
  std::vector<std::filesystem::path> reserved{tmp.path() / "con__2024-05-01-120000 (2).OVLIB"};
  EXPECT_EQ(*free_export_path(tmp.path(), "CON", "2024-05-01-120000", reserved),
            tmp.path() / "CON__2024-05-01-120000 (3).ovlib");
  EXPECT_EQ(*free_export_path(tmp.path(), "", "2024-05-01-120000", {}, ".ovcol"),
            tmp.path() / "untitled_2024-05-01-120000.ovcol");
  EXPECT_FALSE(free_export_path(tmp.path(), "x", "2024-5-1", {}));
}

}  // namespace
}  // namespace orvane::domain::transfer
