/*
 * Turns ranked regions into the frame ranges to cut out. Each region is first widened block by
 * block while the stored levels stay loud, then its edges are pulled in to the outermost loud peak
 * bins, and it never crosses a neighbouring region. The peaks come through LevelSource, with one
 * implementation for a cached waveform, one that decodes and one that has nothing.
 * trim_ranked_segments picks the source, and trim_segments does the same work with any of them.
 */
#include "domain_segments/trim.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "audio_core/probe.h"
#include "base/logging.h"
#include "base/named_thread.h"
#include "domain_segments/compute.h"

namespace orvane::domain::segments {
namespace {

using logging::Level;
constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();

// Rounds up without the overflow that a + b - 1 could cause: 7 by 3 gives 3. b must not be 0.
std::uint64_t ceil_div(std::uint64_t a, std::uint64_t b) { return a / b + (a % b != 0); }

// Answers in whole bins of the stored waveform, so the first bin can begin before the range. With
// bins of 256 frames, a request for 300 to 700 gives bins 1 and 2, which cover 256 to 767.
class CachedSource final : public LevelSource {
 public:
  explicit CachedSource(std::shared_ptr<const CachedWaveform> w) : w_(std::move(w)) {}
  std::uint64_t bin_frames() const override { return std::max<std::uint64_t>(w_->bin_frames, 1); }
  std::optional<std::uint64_t> total_frames() const override { return w_->total_frames; }
  bool is_cached() const override { return true; }
  std::optional<PeakBins> peak_bins(std::uint64_t from, std::uint64_t to) override {
    const std::uint64_t b = bin_frames(), t = w_->total_frames;
    const std::uint64_t f = std::min(from, t);
    // A reversed range, or one past the end, collapses to an empty one.
    const std::uint64_t e = std::max(std::min(to, t), f);
    PeakBins out{{}, b, f / b};
    if (w_->channels.empty() || w_->channels.front().empty()) return out;
    // The first channel sets the number of bins; a shorter channel is passed over below where it
    // has none.
    const std::uint64_t last = std::min<std::uint64_t>(ceil_div(e, b), w_->channels.front().size());
    for (std::uint64_t k = out.first_bin; k < last; ++k) {
      float v = 0.0f;
      for (const auto& ch : w_->channels) {
        if (k >= ch.size()) continue;
        const float a = std::max(std::fabs(ch[k].first), std::fabs(ch[k].second));
        if (!std::isnan(a)) v = std::max(v, a);
      }
      out.values.push_back(v);
    }
    return out;
  }

 private:
  std::shared_ptr<const CachedWaveform> w_;
};

// Having no peaks makes trim_segments keep a region's widened or padded range and count it as
// untrimmed.
class NoSource final : public LevelSource {
 public:
  std::uint64_t bin_frames() const override { return 1; }
  std::optional<std::uint64_t> total_frames() const override { return std::nullopt; }
  bool is_cached() const override { return false; }
  std::optional<PeakBins> peak_bins(std::uint64_t, std::uint64_t) override { return std::nullopt; }
};

// Measures peaks by decoding just the range asked for, with the bin size that new_peak_accumulator
// would choose for the file. d_ must be declared before bin_, because the initialiser of bin_
// reads it.
class DecoderSource final : public LevelSource {
 public:
  explicit DecoderSource(SegmentDecoder d)
      : d_(std::move(d)), bin_(new_peak_accumulator(d_.channels(), d_.total_frames()).bin_frames) {}
  std::uint64_t bin_frames() const override { return bin_; }
  std::optional<std::uint64_t> total_frames() const override { return d_.total_frames(); }
  bool is_cached() const override { return false; }
  std::optional<PeakBins> peak_bins(std::uint64_t from, std::uint64_t to) override {
    const std::uint64_t b = bin_;
    if (from >= to) return PeakBins{{}, b, 0};
    // The range is widened to whole bins, so each value covers its full bin, as in a cached
    // waveform.
    const std::uint64_t first = from / b, end_bin = ceil_div(to, b);
    PeakBins out{std::vector<float>(end_bin - first, 0.0f), b, first};
    std::uint64_t n = 0;
    const std::uint32_t ch = d_.channels();
    const std::uint64_t got =
        d_.decode_range(first * b, end_bin * b, [&](std::span<const float> frames) {
          // n counts frames across calls, because the decoder may deliver the range in several
          // pieces.
          for (std::size_t i = 0; i + ch <= frames.size(); i += ch, ++n) {
            float v = 0.0f;
            for (std::uint32_t c = 0; c < ch; ++c) {
              const float a = std::fabs(frames[i + c]);
              if (!std::isnan(a)) v = std::max(v, a);
            }
            float& slot = out.values[n / b];
            slot = std::max(slot, v);
          }
        });
    // Nothing decoded is reported as a failure; returning zeros would look like silence and trim
    // the edge away.
    if (got == 0) return std::nullopt;
    // Drops the bins that a short decode never reached: 600 frames in bins of 256 leave 3.
    out.values.resize(ceil_div(got, b));
    return out;
  }

 private:
  SegmentDecoder d_;
  std::uint64_t bin_;
};

// The first loud bin of the head, the end of the last loud bin of the tail.
std::pair<std::uint64_t, std::uint64_t> edges(const PeakBins& head, const PeakBins& tail,
                                              float threshold, std::uint64_t s, std::uint64_t e,
                                              std::optional<std::uint64_t> total) {
  // Starts from the unpadded region and can only grow outwards, so the detected sound itself is
  // never cut.
  std::uint64_t start = s, end = e;
  // Searches from the outside in, so quiet bins between the first loud one and the region are
  // kept.
  for (std::size_t k = 0; k < head.values.size(); ++k) {
    if (head.values[k] > threshold) {
      start = std::min(s, (head.first_bin + k) * head.bin_frames);
      break;
    }
  }
  for (std::size_t k = tail.values.size(); k-- > 0;) {
    if (tail.values[k] > threshold) {
      // The end is exclusive, hence the + 1: a loud bin 4 of 256 frames ends at 1280.
      end = std::max(e, (tail.first_bin + k + 1) * tail.bin_frames);
      break;
    }
  }
  // A last bin can reach past the end of the file. The cap is never below e, even if the total is.
  if (total) end = std::min(end, std::max(e, *total));
  return {start, end};
}

}  // namespace

std::unique_ptr<LevelSource> cached_level_source(std::shared_ptr<const CachedWaveform> waveform) {
  return std::make_unique<CachedSource>(std::move(waveform));
}
std::unique_ptr<LevelSource> no_level_source() { return std::make_unique<NoSource>(); }

// Chooses the smallest power of two, from 16 up, that fits the file into a.c bins. Stereo with
// 48000000 frames has a.c = 524288, needs 92 frames per bin and gets 128.
PeakAccumulator new_peak_accumulator(std::uint32_t channels, std::uint64_t total_frames) {
  PeakAccumulator a;
  a.channels = std::max<std::uint32_t>(channels, 1);
  const std::uint64_t per = channels == 0 ? 1048576 : 1048576 / channels;
  a.c = (per < 3 || channels > 1048576) ? 2 : per - per % 2;
  const std::uint64_t need = std::max<std::uint64_t>(16, ceil_div(total_frames, a.c));
  a.bin_frames = 1;
  while (a.bin_frames < need) a.bin_frames <<= 1;
  a.bins.assign(a.channels, {});
  // An inverted pair, so the first sample replaces both the minimum and the maximum.
  a.current.assign(a.channels, {std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity()});
  return a;
}

// Results keep the order of ranked, and each carries the index of its region. Indexes out of range
// are skipped, so there can be fewer results than entries.
TrimResult trim_segments(LevelSource& source, const SegmentEmbeddings& t,
                         const std::vector<std::size_t>& ranked, float level_offset_db,
                         std::uint32_t search_ms) {
  TrimResult out;
  const std::uint64_t blk = std::max<std::uint32_t>(t.block_frames, 1);
  const float x = t.threshold_amplitude;
  // The threshold in decibels plus the offset, and z is the same limit as an amplitude. A
  // threshold of 0.01 is -40 dB; an offset of -6 makes y -46 and z about 0.005. The floor of 1e-10
  // avoids the logarithm of 0.
  const double y = 20.0 * std::log10(std::max(static_cast<double>(x), 1e-10)) + level_offset_db;
  const auto z = static_cast<float>(std::pow(10.0, y / 20.0));
  const bool no_widening = search_ms == 0 || t.block_frames == 0 || t.level.empty();
  // One block is taken for each started 10 ms: 25 ms with blocks of 480 frames gives 3 * 480 =
  // 1440.
  const std::uint64_t margin = ceil_div(search_ms, 10) * blk;
  std::uint64_t limit = kNoLimit;
  if (auto total = source.total_frames()) {
    limit = *total;
  } else if (t.block_frames != 0 && !t.level.empty()) {
    limit = t.level.size() * blk;
  }
  const std::size_t levels = t.level.size();

  for (std::size_t i : ranked) {
    if (i >= t.regions.size()) continue;
    const SegmentRegion& r = t.regions[i];
    const std::uint64_t ps = r.padded_start, pe = r.padded_end, s = r.start, e = r.end;
    // Bounds set by the nearest other sound on either side. Regions that were never embedded count
    // too, so a result doesn't run into them.
    std::uint64_t prev_end = 0, next_start = kNoLimit;
    auto neighbour = [&](std::uint64_t os, std::uint64_t oe) {
      if (oe <= s) prev_end = std::max(prev_end, oe);
      if (os >= e) next_start = std::min(next_start, os);
    };
    for (std::size_t j = 0; j < t.regions.size(); ++j)
      if (j != i) neighbour(t.regions[j].start, t.regions[j].end);
    for (const auto& u : t.unembedded) neighbour(u.start, u.end);

    std::uint64_t start_w = ps, end_w = pe;
    if (!no_widening) {
      const std::uint64_t hi = std::min({pe + margin, next_start, limit});
      const std::uint64_t lo = std::max(ps > margin ? ps - margin : 0, prev_end);
      if (hi > pe) {
        // Walks on from the block that holds the padded end. With pe = 1000 and blocks of 480 it
        // starts at block 2; if blocks 2 and 3 are loud and 4 is not, it stops at 1920. The result
        // is then held between pe and hi.
        std::uint64_t j = pe / blk, at = j * blk;
        while (at < hi && j < levels && level_db(t.level[j]) > y) at = ++j * blk;
        end_w = std::max(pe, std::min(hi, at));
      }
      if (lo < ps) {
        // The same walk backwards, beginning with the block before the one that holds the padded
        // start.
        std::uint64_t j = ps / blk, at = j * blk;
        while (at > lo && j >= 1 && j - 1 < levels && level_db(t.level[j - 1]) > y) at = --j * blk;
        start_w = std::min(ps, std::max(lo, at));
      }
    }
    // The start is judged by u and the end by tt. A side that was widened uses the lower limit z,
    // because x could trim away the quieter blocks just added.
    const float u = (start_w < ps && z < x) ? z : x;
    const float tt = (end_w > pe && z < x) ? z : x;

    auto finish = [&](std::uint64_t a, std::uint64_t b) {
      out.segments.push_back({std::max(prev_end, a), std::min(next_start, b), i});
    };
    // A side without padding stays empty, and edges then leaves it at s or e.
    PeakBins head{{}, source.bin_frames(), 0}, tail{{}, source.bin_frames(), 0};
    if (s > start_w) {
      auto h = source.peak_bins(start_w, s);
      if (!h) {
        ++out.untrimmed;
        finish(start_w, end_w);
        continue;
      }
      head = std::move(*h);
    }
    if (end_w > e) {
      auto tl = source.peak_bins(e, end_w);
      if (!tl) {
        ++out.untrimmed;
        finish(start_w, end_w);
        continue;
      }
      tail = std::move(*tl);
    }
    // If no cached bin of the region rises above the threshold, the peaks give nothing to trim by
    // and the range stays whole. This isn't counted as untrimmed, since the waveform could be
    // read.
    if (source.is_cached()) {
      auto p = source.peak_bins(ps, pe);
      if (!p) {
        ++out.untrimmed;
        finish(start_w, end_w);
        continue;
      }
      if (std::none_of(p->values.begin(), p->values.end(), [&](float v) { return v > x; })) {
        finish(start_w, end_w);
        continue;
      }
    }
    const auto total = source.total_frames();
    auto [start_u, end_u] = edges(head, tail, u, s, e, total);
    if (end_u <= start_u) {
      start_u = start_w;
      end_u = end_w;
    }
    // With equal limits one pass settles both ends. Otherwise a second pass runs with tt, and the
    // result takes its start from the first and its end from the second.
    if (u == tt) {
      finish(start_u, end_u);
      continue;
    }
    auto [start_t, end_t] = edges(head, tail, tt, s, e, total);
    if (end_t <= start_t) {
      start_t = start_w;
      end_t = end_w;
    }
    finish(start_u, end_t > start_t ? end_t : end_w);
  }
  return out;
}

// Prefers the cached waveform and decodes only without one. Every failure ends in a run without
// peaks, so the caller still gets ranges and just a warning is logged.
std::vector<FrameRange> trim_ranked_segments(SegmentHost& host, const SegmentEmbeddings& target,
                                             const std::vector<std::size_t>& ranked,
                                             const std::string& path, float level_offset_db,
                                             std::uint32_t search_ms) {
  TrimResult result;
  auto with_none = [&] {
    auto none = no_level_source();
    result = trim_segments(*none, target, ranked, level_offset_db, search_ms);
  };
  if (auto waveform = host.find_cached_waveform(path)) {
    auto source = cached_level_source(std::move(waveform));
    result = trim_segments(*source, target, ranked, level_offset_db, search_ms);
  } else if (auto info = audio_core::parse_audio_file(path); !info) {
    logging::record(Level::Warn, kLog, "類似区間: トリム用にヘッダを読めません", {{"path", path}});
    with_none();
  } else {
    // Written by the thread and read only after join, so it needs no atomic. The lambda holds
    // references to these locals, which is why join must come before the function returns.
    bool finished = false;
    auto thread = NamedThread::spawn("similar-segments-trim", [&] {
      // An exception that left the thread function would end the process. Here it just leaves
      // finished false, and the work is redone without peaks.
      try {
        auto decoder = SegmentDecoder::open(path, *info);
        if (!decoder) {
          logging::record(Level::Warn, kLog, "類似区間: トリム用のデコーダを開けません",
                          {{"path", path}});
          auto none = no_level_source();
          result = trim_segments(*none, target, ranked, level_offset_db, search_ms);
        } else {
          DecoderSource source(std::move(*decoder));
          result = trim_segments(source, target, ranked, level_offset_db, search_ms);
        }
        finished = true;
      } catch (...) {
      }
    });
    if (!thread) {
      logging::record(Level::Warn, kLog, "類似区間: トリム用のスレッドを起動できません",
                      {{"error", thread.error().message}});
      with_none();
    } else {
      thread->join();
      if (!finished) {
        logging::record(Level::Warn, kLog, "類似区間: トリム用のデコードが異常終了しました",
                        {{"path", path}});
        with_none();
      }
    }
  }
  if (result.untrimmed > 0) {
    logging::record(Level::Warn, kLog,
                    "類似区間: トリム用の波形を読めなかった区間は、トリムせずに選びます",
                    {{"path", path}, {"failed", std::to_string(result.untrimmed)}});
  }
  std::vector<FrameRange> out;
  out.reserve(result.segments.size());
  for (const auto& s : result.segments) out.push_back({s.start, s.end});
  return out;
}

}  // namespace orvane::domain::segments
