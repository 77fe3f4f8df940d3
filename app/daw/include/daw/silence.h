#pragma once
// Cutting whole files at their silences before a send: each distinct file is
// read once in blocks of 4096 frames, the parts louder than the threshold
// become its segments (padded, merged), and the items carry them to the DAW.
// Progress is reported per whole percent; a cancel stops between blocks.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "base/strict_json.h"
#include "daw/errors.h"
#include "daw/send.h"

namespace orvane::daw {

struct SilenceSettings {
  double threshold_db = -48;
  double min_silence_ms = 200;
  double pad_pre_ms = 10;
  double pad_post_ms = 100;
};
// From a stripSilence record: each value used when present and finite, then
// clamped (threshold -96..0, silence 0..4000, pads 0..10000).
SilenceSettings resolve_silence_settings(const json::Json& strip);

struct StripNotice {
  std::string name;
  std::string kind;  // "allSilent" or "unreadable"
};

// The loud stretches of one stream of interleaved frames.
class LoudParts {
 public:
  LoudParts(std::uint32_t rate, std::uint32_t channels, const SilenceSettings& settings);
  void add(std::span<const float> interleaved);
  std::uint64_t frames() const { return frames_; }
  // Segments in seconds, padded and merged; empty when nothing was loud.
  std::vector<std::pair<double, double>> finish() const;

 private:
  std::uint32_t rate_, channels_;
  SilenceSettings settings_;
  float threshold_;
  std::uint64_t split_;
  std::uint64_t frames_ = 0;
  std::optional<std::uint64_t> open_, last_loud_;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> raw_;
};

using DetectProgress = std::function<void(double ratio)>;

// Sets the items' segments; gives the notices, or `cancelled`.
Result<std::vector<StripNotice>, DawCommandError> detect_send_silence(std::vector<SendPayloadItem>& items,
                                                                      const SilenceSettings& settings,
                                                                      const std::atomic<bool>& cancel,
                                                                      const DetectProgress& progress);

}  // namespace orvane::daw
