// The drag icon of a clip drag: size checks, premultiplying, the three modes
// and the gauge's columns, redrawn only when what it shows changes.
#include "domain_export/drag_ghost.h"

#include <gtest/gtest.h>

namespace orvane::domain::export_files {
namespace {

using namespace std::chrono_literals;

DragImage solid(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> rgba) {
  DragImage image;
  image.width = w;
  image.height = h;
  for (std::uint32_t i = 0; i < w * h; ++i) image.rgba.insert(image.rgba.end(), rgba.begin(), rgba.end());
  return image;
}

TEST(DragGhost, RefusesImagesWhoseBytesDoNotFit) {
  DragImage short_one = solid(4, 3, {1, 2, 3, 4});
  short_one.rgba.pop_back();
  std::string why;
  EXPECT_FALSE(DragGhost::make(short_one, &why));
  EXPECT_EQ(why, "4x3, 47 バイト");
  EXPECT_FALSE(DragGhost::make(solid(0, 3, {1, 2, 3, 4})));
}

TEST(DragGhost, DimmedThenGaugeThenWholeAndOnlyOnChange) {
  DragImage image = solid(120, 11, {200, 100, 50, 255});
  image.gauge = GaugeColors{{0, 0, 255, 255}, {255, 0, 0, 255}};
  auto ghost = DragGhost::make(image);
  ASSERT_TRUE(ghost);
  auto dimmed = ghost->redraw(5000, 0ms);
  ASSERT_TRUE(dimmed);
  EXPECT_EQ((*dimmed)[0], 25);   // blue halved, B first
  EXPECT_EQ((*dimmed)[2], 100);  // red halved
  EXPECT_EQ((*dimmed)[3], 127);
  EXPECT_FALSE(ghost->redraw(5000, 100ms));  // nothing new to show

  auto gauge = ghost->redraw(5000, 200ms);  // value 500: columns 10..59 fill, 60..109 track
  ASSERT_TRUE(gauge);
  const auto at = [&](int x, int y) { return &(*gauge)[(static_cast<std::size_t>(y) * 120 + x) * 4]; };
  EXPECT_EQ(at(30, 5)[2], 255);  // fill is red
  EXPECT_EQ(at(80, 5)[0], 255);  // track is blue
  EXPECT_EQ(at(10, 5)[2], 255);  // the ends are covered in the middle rows only
  EXPECT_EQ(at(10, 2)[2], 100);
  EXPECT_EQ(at(5, 5)[2], 100);   // outside the gauge: only dimmed
  EXPECT_FALSE(ghost->redraw(5005, 300ms));  // the same thousandth
  EXPECT_TRUE(ghost->redraw(5010, 300ms));

  auto whole = ghost->redraw(ClipDragState::kProgressDone, 400ms);
  ASSERT_TRUE(whole);
  EXPECT_EQ((*whole)[2], 200);
  EXPECT_EQ((*whole)[3], 255);
}

TEST(DragGhost, SmallPicturesAndClearColoursShowNoGauge) {
  for (auto [w, h] : {std::pair{35u, 20u}, std::pair{60u, 10u}}) {
    DragImage image = solid(w, h, {10, 20, 30, 255});
    image.gauge = GaugeColors{{0, 0, 255, 255}, {255, 0, 0, 255}};
    auto ghost = DragGhost::make(image);
    auto dimmed = ghost->redraw(0, 0ms);
    EXPECT_EQ(ghost->redraw(0, 500ms), dimmed);
  }
  DragImage clear = solid(120, 11, {10, 20, 30, 255});
  clear.gauge = GaugeColors{{0, 0, 255, 0}, {255, 0, 0, 0}};
  auto ghost = DragGhost::make(clear);
  auto dimmed = ghost->redraw(0, 0ms);
  EXPECT_EQ(ghost->redraw(0, 500ms), dimmed);
}

}  // namespace
}  // namespace orvane::domain::export_files
