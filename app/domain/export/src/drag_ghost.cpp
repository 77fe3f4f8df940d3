// Drawing the drag icon of a clip drag.
#include "domain_export/drag_ghost.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace orvane::domain::export_files {

namespace {

// Adding 127 rounds to the nearest value: 200 at alpha 128 gives 25727 / 255 = 100. Alpha 255
// leaves the colour unchanged and alpha 0 gives 0.
std::uint8_t premultiply(std::uint8_t c, std::uint8_t a) {
  return static_cast<std::uint8_t>((unsigned{c} * a + 127) / 255);
}

// A capsule 7 rows high across the picture, 10 pixels in from each side;
// columns left of the gauge value take `fill`, the rest `track`.
void draw_gauge(std::vector<std::uint8_t>& px, int w, int h, std::uint32_t g,
                const GaugeColors& colors) {
  // With a height of 64 the top row is 28, the rows are 28 to 34 and the centre line is at 31.5.
  const int top = (h - 7) / 2;
  const double cy = top + 3.5;
  // a and b are the centres of the two round ends, 10 pixels of margin plus the radius of 3.5.
  const double a = 13.5;
  const double b = std::max(w - 13.5, 13.5);
  // At g = 500 and a width of 120 this is 500 * 100 / 1000 + 10 = 60, so columns 10 to 59 are
  // filled. The width must be at least 20 or the unsigned subtraction goes wrong; redraw asks for
  // 36.
  const int split = static_cast<int>(g * static_cast<std::uint32_t>(w - 20) / 1000) + 10;
  for (int y = top; y <= top + 6; ++y) {
    for (int x = 10; x <= w - 11; ++x) {
      const double pxc = x + 0.5, pyc = y + 0.5;
      // The distance is taken to the nearest point between a and b, so dx is 0 along the straight
      // part and only the ends are rounded. 12.25 is the radius squared.
      const double dx = pxc - std::clamp(pxc, a, b), dy = pyc - cy;
      if (dx * dx + dy * dy > 12.25) continue;
      const auto& c = x < split ? colors.fill : colors.track;
      std::uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
      const unsigned ca = c[3], inv = 255 - ca;
      // The gauge colour is RGBA and not premultiplied, while the picture is premultiplied BGRA.
      // Hence the swapped indices and the factor ca on the new colour only.
      p[0] = static_cast<std::uint8_t>((c[2] * ca + p[0] * inv + 127) / 255);
      p[1] = static_cast<std::uint8_t>((c[1] * ca + p[1] * inv + 127) / 255);
      p[2] = static_cast<std::uint8_t>((c[0] * ca + p[2] * inv + 127) / 255);
      p[3] = static_cast<std::uint8_t>(std::min(ca + (p[3] * inv + 127) / 255, 255u));
    }
  }
}

}  // namespace

std::optional<DragGhost> DragGhost::make(const DragImage& image, std::string* why) {
  const std::uint64_t w = image.width, h = image.height;
  // The order of the tests keeps the arithmetic in range: both sides fit an int before they are
  // multiplied, and the cap on the area is tested before the factor 4. A picture of 2 by 3 must
  // have exactly 24 bytes.
  const bool fits = w > 0 && h > 0 && w <= std::numeric_limits<int>::max() &&
                    h <= std::numeric_limits<int>::max() && w * h <= (std::uint64_t{1} << 40) &&
                    image.rgba.size() == w * h * 4;
  if (!fits) {
    if (why) *why = fmt::format("{}x{}, {} バイト", w, h, image.rgba.size());
    return std::nullopt;
  }
  DragGhost g;
  g.width_ = static_cast<int>(w);
  g.height_ = static_cast<int>(h);
  g.offset_x_ = image.offset_x;
  g.offset_y_ = image.offset_y;
  g.gauge_ = image.gauge;
  g.picture_.resize(image.rgba.size());
  for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
    const std::uint8_t r = image.rgba[i], gr = image.rgba[i + 1], b = image.rgba[i + 2],
                       a = image.rgba[i + 3];
    // Stored as blue, green, red, alpha, with the colours premultiplied, which is the layout
    // draw_gauge blends into.
    g.picture_[i] = premultiply(b, a);
    g.picture_[i + 1] = premultiply(gr, a);
    g.picture_[i + 2] = premultiply(r, a);
    g.picture_[i + 3] = a;
  }
  return g;
}

// Returns a picture only if it would differ in mode or gauge from the last one drawn. It works on
// a copy, so picture_ stays at full strength and dimming does not add up.
std::optional<std::vector<std::uint8_t>> DragGhost::redraw(std::uint32_t shown,
                                                           std::chrono::milliseconds elapsed) {
  const Mode mode = shown >= ClipDragState::kProgressDone ? Mode::Complete
                    : elapsed < kGaugeAfter              ? Mode::Dimmed
                                                         : Mode::DimmedWithGauge;
  // Steps of a thousandth: 4567 gives 456, so a change from 4567 to 4569 needs no new picture.
  const std::uint32_t gauge = std::min<std::uint32_t>(shown / 10, 1000);
  const bool same = drawn_ && *drawn_ == mode && (mode != Mode::DimmedWithGauge || gauge == drawn_gauge_);
  if (same) return std::nullopt;
  std::vector<std::uint8_t> px = picture_;
  if (mode != Mode::Complete) {
    // Alpha is halved along with the colours. That keeps the pixels premultiplied and makes the
    // whole icon half as opaque.
    for (auto& c : px) c = static_cast<std::uint8_t>(c / 2);
  }
  // At the smallest size, 36 by 11, the capsule still has 16 columns and 7 rows. Smaller pictures,
  // or those without gauge colours, are just dimmed.
  if (mode == Mode::DimmedWithGauge && gauge_ && width_ >= 36 && height_ >= 11) {
    draw_gauge(px, width_, height_, gauge, *gauge_);
  }
  drawn_ = mode;
  drawn_gauge_ = gauge;
  return px;
}

}  // namespace orvane::domain::export_files
