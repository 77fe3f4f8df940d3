// Folder expansion: what is collected, in which order, and the 5000 limit.
#include "domain_scratch/expand.h"

#include <gtest/gtest.h>

#include <fstream>

#include "scratch_fixture.h"

namespace orvane::domain::scratch {
namespace {

namespace fs = std::filesystem;

void touch(const fs::path& p) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "";
}
// The deletion flag is set on each request, so that a file found in a folder would show it if it
// were handed down.
ScratchAddRequest req(const fs::path& p) {
  ScratchAddRequest r;
  r.path = p.string();
  r.source_app = "Finder";
  r.delete_source = true;
  return r;
}
std::vector<std::string> names(const Expansion& e, const fs::path& base) {
  std::vector<std::string> out;
  for (const auto& r : e.requests) out.push_back(fs::path(r.path).lexically_relative(base).string());
  return out;
}

TEST(Expand, CollectsVisibleAudioFilesSortedAndNothingHidden) {
  orvane::testing::TempDir tmp;
  const fs::path d = tmp / "drop";
  for (const char* f : {"b.wav", "Sound.WAV", "a/c.flac", "x.wave", "y.aifc", ".hidden.wav", ".dot/in.wav", "notes.txt"}) {
    touch(d / f);
  }
  fs::create_symlink(d / "b.wav", d / "link.wav");
  touch(tmp / ".hiddenfolder" / "z.wav");
  // The hidden folder is asked for by name and still gives nothing, without counting as a failure.
  const auto e = expand_scratch_requests({req(d), req(tmp / ".hiddenfolder")});
  // The order goes by bytes, so the capital S comes before the small letters. The .wave and .aifc
  // files, the text file, the hidden ones and the link are left out.
  EXPECT_EQ(names(e, d), (std::vector<std::string>{"Sound.WAV", "a/c.flac", "b.wav"}));
  EXPECT_EQ(e.failed, 0u);
  EXPECT_FALSE(e.capped);
  // Files found in a folder never carry the folder request's deletion flags.
  EXPECT_FALSE(e.requests[0].delete_source);
  EXPECT_EQ(e.requests[0].source_app, "Finder");
}

TEST(Expand, CapsAtFiveThousandFiles) {
  orvane::testing::TempDir tmp;
  std::vector<ScratchAddRequest> plain;
  // None of these files exist: a plain path is passed on without a look at the disk, and only the
  // 5001st meets the limit.
  for (int i = 0; i < 5001; ++i) plain.push_back(req(tmp / ("f" + std::to_string(i) + ".wav")));
  const auto e = expand_scratch_requests(plain);
  EXPECT_EQ(e.requests.size(), 5000u);
  EXPECT_TRUE(e.capped);

  const fs::path d = tmp / "big";
  fs::create_directories(d);
  for (int i = 0; i < 6000; ++i) {
    char name[32];
    // The files are made in falling order, s05999 first, so a listing in order of creation would
    // not pass.
    std::snprintf(name, sizeof name, "s%05d.wav", 5999 - i);
    std::ofstream(d / name) << "";
  }
  const auto big = expand_scratch_requests({req(d)});
  ASSERT_EQ(big.requests.size(), 5000u);
  EXPECT_TRUE(big.capped);
  EXPECT_EQ(big.failed, 0u);
  // The limit cuts the sorted list, so the first 5000 names are kept, not whichever 5000 the
  // folder listing gave first.
  EXPECT_EQ(fs::path(big.requests.front().path).filename(), "s00000.wav");
  EXPECT_EQ(fs::path(big.requests.back().path).filename(), "s04999.wav");
}

}  // namespace
}  // namespace orvane::domain::scratch
