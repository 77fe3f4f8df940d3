// How well a folder holds a library's matching material: full, partial or not.
#include <gtest/gtest.h>

#include "domain_library/root_material.h"
#include "test_support/temp_dir.h"

namespace orvane::domain::library {
namespace {

using orvane::testing::TempDir;
using orvane::testing::write_text;

TEST(RootMaterial, AFolderHoldsAllOfItHalfOfItOrTooLittle) {
  MatchMaterial material;
  material.top_folders = {"A", "B", "C"};
  TempDir candidate;
  for (int i : {1, 3, 5, 7, 10}) {
    const std::string folder = i <= 3 ? "A" : i <= 6 ? "B" : "C";
    const std::string path = folder + "/f" + std::to_string(i) + ".wav";
    material.samples.push_back({i, path, 4, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    write_text(candidate / path, "abcd");
  }
  EXPECT_EQ(evaluate_material_at(candidate.path(), material).verdict, MaterialVerdict::Full);
  std::filesystem::remove_all(candidate / "C");  // 2 samples + 1 folder of 8 probes missing
  auto partial = evaluate_material_at(candidate.path(), material);
  EXPECT_EQ(partial.verdict, MaterialVerdict::Partial);
  EXPECT_EQ(partial.missing, (std::vector<std::string>{"C", "C/f7.wav", "C/f10.wav"}));
  std::filesystem::remove_all(candidate / "B");  // 5 of 8 missing
  EXPECT_EQ(evaluate_material_at(candidate.path(), material).verdict, MaterialVerdict::Mismatch);

  // An empty library has nothing to miss: any folder of it is its root, as
  // the portable matching finds it.
  EXPECT_EQ(evaluate_material_at(candidate.path(), MatchMaterial{}).verdict, MaterialVerdict::Full);
  write_text(candidate / "file", "x");
  EXPECT_EQ(evaluate_material_at(candidate / "file", material).verdict, MaterialVerdict::Mismatch);
}

}  // namespace
}  // namespace orvane::domain::library
