#pragma once
// The picture that follows the pointer during a clip drag (the drag icon):
// the page's image at half opacity while the clip is written, with a thin
// progress gauge once that lasts 200 ms, and whole once the clip is complete.
// Pixels come out premultiplied B, G, R, A (cairo's ARGB32 on this platform).
// Plain data; the window thread owns one per drag.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain_export/clip_drag_state.h"

namespace orvane::domain::export_files {

class DragGhost {
 public:
  enum class Mode { Dimmed, DimmedWithGauge, Complete };
  static constexpr std::chrono::milliseconds kGaugeAfter{200};

  // None (and the reason in `why`) when the image's size and bytes disagree.
  static std::optional<DragGhost> make(const DragImage& image, std::string* why = nullptr);

  // The picture for `shown` (ten-thousandths, 10000 complete) `elapsed` after
  // the drag began; none when the one drawn last still holds.
  std::optional<std::vector<std::uint8_t>> redraw(std::uint32_t shown,
                                                  std::chrono::milliseconds elapsed);

  int width() const { return width_; }
  int height() const { return height_; }
  int offset_x() const { return offset_x_; }
  int offset_y() const { return offset_y_; }

 private:
  std::vector<std::uint8_t> picture_;  // premultiplied BGRA
  int width_ = 0, height_ = 0, offset_x_ = 0, offset_y_ = 0;
  std::optional<GaugeColors> gauge_;
  std::optional<Mode> drawn_;
  std::uint32_t drawn_gauge_ = 0;
};

}  // namespace orvane::domain::export_files
