/*
 * Finds the audible parts of the sounds in a send and stores them as segments on the payload
 * items. Each distinct file is decoded once, block by block, into a LoudParts, which tracks loud
 * runs by frame number and turns them into padded, merged time ranges at the end. Those results
 * are kept by path and handed to the items only after all files are done, so a cancelled run
 * leaves the items untouched. A file that can't be read or holds no sound does not fail the send;
 * it yields a notice instead.
 */
#include "daw/silence.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>

#include "audio_core/probe.h"
#include "base/logging.h"
#include "scan/block_decode.h"

namespace orvane::daw {
namespace {

constexpr std::string_view kLog = "orvane::daw";
constexpr const char* kCancelledText = "無音の検出を取り消しました";

// Thrown from the block callback to leave the decoder early, and caught right around the decode
// call.
struct Cancelled {};

// A missing, non-numeric or non-finite value takes the fallback; a finite one is pulled into the
// range. A threshold of -200 becomes -96, and the text "-50" becomes -48.
double setting(const json::Json& strip, const char* key, double fallback, double low, double high) {
  double v = fallback;
  if (strip.is_object()) {
    auto it = strip.find(key);
    if (it != strip.end() && it->is_number() && std::isfinite(it->get<double>())) v = it->get<double>();
  }
  return std::min(std::max(v, low), high);
}

std::string display_name(const std::string& path) {
  const auto name = std::filesystem::path(path).filename().string();
  return name.empty() ? path : name;
}

// Estimates a file's share of the progress bar in frames. Without a stated length it uses rate
// times duration, so 44100 Hz and 2 s give 88200. If nothing usable is known, a flat 48000 keeps
// the weight above zero.
std::uint64_t weight_of(const std::optional<audio_core::AudioFileInfo>& info) {
  if (!info) return 48000;
  if (info->total_samples > 0) return info->total_samples;
  const double seconds = std::max(info->duration, 0.0);
  const auto w = static_cast<std::uint64_t>(std::llround(info->sample_rate * seconds));
  return w > 0 ? w : 48000;
}

struct FileResult {
  bool unreadable = false;
  bool all_silent = false;
  std::vector<std::pair<double, double>> segments;
};

}  // namespace

SilenceSettings resolve_silence_settings(const json::Json& strip) {
  return {setting(strip, "thresholdDb", -48, -96, 0), setting(strip, "minSilenceMs", 200, 0, 4000),
          setting(strip, "padPreMs", 10, 0, 10000), setting(strip, "padPostMs", 100, 0, 10000)};
}

// A rate or channel count of 0 is raised to 1, since both are used as divisors later.
LoudParts::LoudParts(std::uint32_t rate, std::uint32_t channels, const SilenceSettings& settings)
    : rate_(rate == 0 ? 1 : rate), channels_(channels == 0 ? 1 : channels), settings_(settings) {
  // Decibels to linear amplitude, to be compared with sample peaks: -48 dB gives 10^-2.4, about
  // 0.004.
  threshold_ = static_cast<float>(std::pow(10.0, settings.threshold_db / 20.0));
  const double m = std::round(settings.min_silence_ms / 1000.0 * rate_);
  // The minimum silence in frames: 200 ms at 48000 Hz gives 9600. The upper test avoids converting
  // a double beyond the 64-bit range, which is undefined.
  split_ = m <= 0 ? 1 : m >= 1.8e19 ? UINT64_MAX : static_cast<std::uint64_t>(m);
  if (split_ == 0) split_ = 1;
}

// Can be called block after block: the frame counter and the open run carry over, so block borders
// don't affect the result. Each block should hold whole frames, as leftover samples are not looked
// at.
void LoudParts::add(std::span<const float> interleaved) {
  const size_t n = interleaved.size() / channels_;
  for (size_t f = 0; f < n; ++f, ++frames_) {
    float peak = 0;
    for (size_t c = 0; c < channels_; ++c) {
      const float v = std::fabs(interleaved[f * channels_ + c]);
      if (v > peak) peak = v;  // NaN never compares greater
    }
    // A frame is loud when its loudest channel reaches the threshold, so sound in one channel is
    // enough to keep it.
    if (!(peak >= threshold_)) continue;
    const std::uint64_t i = frames_;
    if (!open_) {
      open_ = i;
    } else if (i - *last_loud_ > split_) {
      raw_.push_back({*open_, *last_loud_ + 1});
      open_ = i;
    }
    last_loud_ = i;
  }
}

std::vector<std::pair<double, double>> LoudParts::finish() const {
  auto raw = raw_;
  if (open_) raw.push_back({*open_, *last_loud_ + 1});
  const double r = rate_;
  const double length = static_cast<double>(frames_) / r;
  std::vector<std::pair<double, double>> out;
  for (const auto& [s, e] : raw) {
    const double start = std::max(static_cast<double>(s) / r - settings_.pad_pre_ms / 1000.0, 0.0);
    const double end = std::min(static_cast<double>(e) / r + settings_.pad_post_ms / 1000.0, length);
    if (!(start < end)) continue;
    // Padding can make neighbours touch or overlap; they are then joined. Looking at the last
    // output alone is enough because the runs are in time order.
    if (!out.empty() && start <= out.back().second) {
      out.back().second = std::max(out.back().second, end);
    } else {
      out.push_back({start, end});
    }
  }
  return out;
}

Result<std::vector<StripNotice>, DawCommandError> detect_send_silence(std::vector<SendPayloadItem>& items,
                                                                      const SilenceSettings& settings,
                                                                      const std::atomic<bool>& cancel,
                                                                      const DetectProgress& progress) {
  const DawCommandError cancelled{DawErrorCode::Cancelled, kCancelledText};
  std::vector<std::string> files;
  for (const auto& item : items) {
    if (std::find(files.begin(), files.end(), item.path) == files.end()) files.push_back(item.path);
  }
  std::vector<std::uint64_t> weights;
  std::uint64_t total = 0;
  for (const auto& f : files) {
    auto info = audio_core::parse_audio_file(f);
    weights.push_back(weight_of(info ? std::optional(*info) : std::nullopt));
    total += weights.back();
  }
  // With no items the total would be 0, and the progress division needs at least 1.
  total = std::max<std::uint64_t>(total, 1);
  const auto report = [&](double done) {
    if (progress) progress(std::min(done / static_cast<double>(total), 1.0));
  };
  report(0);
  std::vector<StripNotice> notices;
  std::map<std::string, FileResult> results;
  std::uint64_t done = 0;
  for (size_t k = 0; k < files.size(); ++k) {
    if (cancel.load()) return unexpected(cancelled);
    const std::string& path = files[k];
    const auto started = std::chrono::steady_clock::now();
    FileResult result;
    auto info = audio_core::parse_audio_file(path);
    std::optional<infra::scan::SampleReader> reader;
    if (info) {
      if (auto opened = infra::scan::open_sample_reader(path, *info)) reader = std::move(*opened);
    }
    std::uint64_t frames = 0;
    if (reader) {
      LoudParts parts(reader->info().sample_rate, reader->info().channels, settings);
      try {
        (void)infra::scan::decode_file_blocks(
            std::move(*reader),
            [&](std::span<const float> block) {
              parts.add(block);
              // Capped at the file's weight, so a file that decodes to more frames than estimated
              // can't eat into the share of the next.
              report(static_cast<double>(done + std::min(weights[k], parts.frames())));
              if (cancel.load()) throw Cancelled{};
            },
            std::nullopt);
      } catch (const Cancelled&) {
        return unexpected(cancelled);
      }
      frames = parts.frames();
      if (frames > 0) {
        result.segments = parts.finish();
        if (result.segments.empty()) {
          result.all_silent = true;
          // A fully silent file gets one segment over its whole length, so it is sent complete
          // rather than as nothing.
          result.segments.push_back({0.0, static_cast<double>(frames) / std::max<std::uint32_t>(info->sample_rate, 1)});
          notices.push_back({display_name(path), "allSilent"});
        }
        logging::info(kLog, "DAW 連携: 無音を検出しました file={} ms={} segments={} all_silent={}", display_name(path),
                      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
                          .count(),
                      result.segments.size(), result.all_silent);
      }
    }
    // The optional still counts as set after its content was moved into the decoder, so the first
    // test is true only if opening failed. The second covers files that opened but gave no frames.
    if (!reader || frames == 0) {
      logging::warn(kLog, "DAW 連携: 無音を検出するために読めないため、ファイル全体を送ります path={}", path);
      notices.push_back({display_name(path), "unreadable"});
      result = FileResult{true, false, {}};
    }
    results[path] = std::move(result);
    // Added for unreadable files too, so the progress still reaches 1 at the end.
    done += weights[k];
    report(static_cast<double>(done));
  }
  for (auto& item : items) {
    const FileResult& r = results[item.path];
    if (r.unreadable) continue;
    if (item.start_s && item.end_s && !r.all_silent) {
      // The comparisons are strict: a segment that only touches the range, such as one ending at
      // 2.0 for a range starting at 2.0, is no overlap. Without overlap the item gets a notice of
      // its own and no segments.
      const bool overlaps = std::any_of(r.segments.begin(), r.segments.end(), [&](const std::pair<double, double>& s) {
        return s.first < *item.end_s && s.second > *item.start_s;
      });
      if (!overlaps) {
        notices.push_back({display_name(item.path), "allSilent"});
        continue;
      }
    }
    item.segments = r.segments;
  }
  return notices;
}

}  // namespace orvane::daw
