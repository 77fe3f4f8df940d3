// Safe, numbered and temporary names, and publishing that never replaces.
#include "domain_export/output_naming.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "test_support/temp_dir.h"

namespace orvane::domain::export_files {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(OutputNaming, SafeNames) {
  // Reserved names are matched whatever their case on the part before the first dot, and the
  // underscore goes there: Com1.tar.gz gives Com1_.tar.gz, while CONSOLE only starts like one.
  // Trailing dots and spaces are dropped, so a name of nothing else becomes _. The bytes c2 85 are
  // one UTF-8 control character and give one underscore, not two.
  const std::pair<std::string, std::string> cases[] = {
      {"a:b?.wav", "a_b_.wav"},
      {". . ..", "_"},
      {"prn.WAV", "prn_.WAV"},
      {"LPT¹.aif", "LPT¹_.aif"},
      {"CONIN$", "CONIN$_"},
      {"NUL", "NUL_"},
      {"con.txt", "con_.txt"},
      {"Com1.tar.gz", "Com1_.tar.gz"},
      {"CONSOLE.txt", "CONSOLE.txt"},
      {"CON1", "CON1"},
      {"take. ", "take"},
      {"tab\there\x7f\xc2\x85|x", "tab_here___x"},
      {"パス\\名*\"<>", "パス_名____"},
  };
  for (const auto& [in, want] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(safe_output_name(in), want);
  }
}

TEST(OutputNaming, NumberedAndTemporaryNames) {
  EXPECT_EQ(numbered_output_name("clip.wav", 1), "clip.wav");
  EXPECT_EQ(numbered_output_name("clip.wav", 9999), "clip (9999).wav");
  EXPECT_EQ(numbered_output_name("take.01.wav", 2), "take.01 (2).wav");
  // The number goes before the last dot, so take.01 above stays whole, but a leading dot alone
  // starts no extension.
  EXPECT_EQ(numbered_output_name(".hidden", 2), ".hidden (2)");
  EXPECT_EQ(numbered_output_name("README", 2), "README (2)");

  const std::string fifty(50, 'x');
  const std::string a = temp_output_name(fifty);
  const std::string b = temp_output_name(fifty);
  // Fifty characters are cut to 40; with a dot on either side that is 42.
  EXPECT_EQ(a.substr(0, 42), "." + std::string(40, 'x') + ".");
  EXPECT_EQ(a.size(), 1 + 40 + 1 + 12 + std::string(".orvane-part").size());
  // Two calls for one name must differ, so that exports running side by side do not share a
  // temporary.
  EXPECT_NE(a, b);
  // Characters, not bytes: a Japanese name keeps whole characters.
  EXPECT_EQ(first_characters("あいう", 2), "あい");
}

TEST(OutputNaming, PublishingNumbersOrRefusesAndNeverReplaces) {
  orvane::testing::TempDir tmp;
  { std::ofstream(tmp / "clip.wav") << "old1"; }
  { std::ofstream(tmp / "clip (2).wav") << "old2"; }
  { std::ofstream(tmp / "t.part") << "new"; }

  auto refused = publish_without_overwrite(tmp / "t.part", tmp.path(), "clip.wav", false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, OutputPublishErrorKind::NameTaken);
  EXPECT_EQ(refused.error().path, tmp / "clip.wav");
  // A refusal leaves the temporary as it was, which lets the next call publish the same file.
  EXPECT_EQ(read_text(tmp / "t.part"), "new");

  auto published = publish_without_overwrite(tmp / "t.part", tmp.path(), "clip.wav", true);
  ASSERT_TRUE(published);
  // clip.wav and clip (2).wav are taken, so 3 is the first free number.
  EXPECT_EQ(*published, tmp / "clip (3).wav");
  EXPECT_EQ(read_text(tmp / "clip (3).wav"), "new");
  EXPECT_EQ(read_text(tmp / "clip.wav"), "old1");
  EXPECT_EQ(read_text(tmp / "clip (2).wav"), "old2");
  EXPECT_FALSE(fs::exists(tmp / "t.part"));

  remove_temp_output(tmp / "t.part");  // already gone: no failure
}

}  // namespace
}  // namespace orvane::domain::export_files
