// The trim's view of the player's waveform: the finest level of the cached
// mipmap, for the file as it is on disk now.
#include <gtest/gtest.h>

#include "commands_segments/register.h"
#include "infra_audio/peak_mipmap.h"
#include "test_support/temp_dir.h"

namespace orvane::commands::segments {
namespace {

TEST(PlayerWaveform, TheFinestLevelOfTheCachedMipmap) {
  orvane::testing::TempDir dir;
  const auto path = (dir / "a.wav").string();
  orvane::testing::write_text(path, "some bytes");
  EXPECT_FALSE(waveform_of_player(path));

  auto mipmap = std::make_shared<infra::audio::TransportMipmap>();
  mipmap->base_bucket = 32;
  mipmap->total_frames = 96;
  mipmap->levels = {{{{-0.5f, 0.5f}, {-0.1f, 0.2f}, {0.0f, 0.0f}}, {{-0.5f, 0.5f}}}};
  auto key = infra::audio::transport_cache_key(path);
  ASSERT_TRUE(key);
  infra::audio::transport_cache().insert(*key, mipmap);
  auto w = waveform_of_player(path);
  ASSERT_TRUE(w);
  EXPECT_EQ(w->bin_frames, 32u);
  EXPECT_EQ(w->total_frames, 96u);
  ASSERT_EQ(w->channels.size(), 1u);
  EXPECT_EQ(w->channels[0].size(), 3u);
  EXPECT_EQ(w->channels[0][1], (std::pair<float, float>{-0.1f, 0.2f}));
  // The file changed: the entry no longer stands for it.
  orvane::testing::write_text(path, "other, longer bytes");
  EXPECT_FALSE(waveform_of_player(path));
  infra::audio::transport_cache().forget(path);
}

}  // namespace
}  // namespace orvane::commands::segments
