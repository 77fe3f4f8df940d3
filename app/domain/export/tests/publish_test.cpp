// Publishing never replaces a file, on the fast path and on the copy fallback.
#include "domain_export/publish.h"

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

TEST(Publish, MovesOrRefusesWithoutOverwriting) {
  using Fn = Result<void, PublishError> (*)(const fs::path&, const fs::path&);
  const std::pair<const char*, Fn> ways[] = {{"rename without replace", publish_without_replace},
                                             {"exclusive copy", publish_by_exclusive_copy}};
  for (const auto& [name, publish] : ways) {
    SCOPED_TRACE(name);
    orvane::testing::TempDir tmp;
    { std::ofstream(tmp / "clip.part") << "new"; }
    ASSERT_TRUE(publish(tmp / "clip.part", tmp / "clip.wav"));
    EXPECT_EQ(read_text(tmp / "clip.wav"), "new");
    EXPECT_FALSE(fs::exists(tmp / "clip.part"));

    // Someone else created the final name meanwhile: theirs stays, ours stays put.
    { std::ofstream(tmp / "clip.part") << "second"; }
    auto again = publish(tmp / "clip.part", tmp / "clip.wav");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind, PublishErrorKind::Exists);
    EXPECT_EQ(read_text(tmp / "clip.wav"), "new");
    EXPECT_EQ(read_text(tmp / "clip.part"), "second");
  }
}

}  // namespace
}  // namespace orvane::domain::export_files
