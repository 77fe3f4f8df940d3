// Exact-length varispeed through the sinc converter.
#include "domain_export/varispeed.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>

namespace orvane::domain::export_files {
namespace {

constexpr std::size_t kBlock = audio_core::kResampleChunkFrames;

std::uint64_t round_frames(double v) {
  if (!(v > 0)) return 0;
  if (v >= 18446744073709551615.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(std::llround(v));
}

}  // namespace

std::string resampler_error_text(const audio_core::ResampleError& error) { return error.display(); }

Result<Varispeed, std::string> Varispeed::create(std::uint32_t r_in, std::uint32_t r_out,
                                                 std::uint16_t channels, std::uint64_t range_frames) {
  if (channels == 0) return unexpected(std::string("無効なパラメータ: チャンネル数が0です"));
  const double ratio = static_cast<double>(r_out) / static_cast<double>(r_in);
  // Delay: an impulse at 2N through a mono converter; the loudest output sample
  // is where the impulse landed.
  auto probe = audio_core::create_sinc_resampler(r_in, r_out, 1);
  if (!probe) return unexpected(resampler_error_text(probe.error()));
  std::vector<float> impulse(6 * kBlock, 0.0f);
  impulse[2 * kBlock] = 1.0f;
  auto response = audio_core::resample_interleaved(*probe, impulse.data(), impulse.size());
  if (!response) return unexpected(resampler_error_text(response.error()));
  if (response->empty()) return unexpected(std::string("リサンプラーの遅延を測れません"));
  std::size_t loudest = 0;
  for (std::size_t i = 0; i < response->size(); ++i) {
    if (std::abs((*response)[i]) >= std::abs((*response)[loudest])) loudest = i;
  }
  const std::int64_t delay =
      static_cast<std::int64_t>(loudest) - std::llround(2.0 * static_cast<double>(kBlock) * ratio);
  auto resampler = audio_core::create_sinc_resampler(r_in, r_out, channels);
  if (!resampler) return unexpected(resampler_error_text(resampler.error()));
  return Varispeed(std::move(*resampler), channels, ratio, delay,
                   round_frames(static_cast<double>(range_frames) * ratio));
}

Result<void, std::string> Varispeed::place(const std::vector<float>& out, ClipWriter& writer) {
  const std::uint64_t due = expected_ > written_ ? expected_ - written_ : 0;
  if (silence_ > 0) {
    const std::uint64_t n = std::min(silence_, due);
    const std::vector<float> zeros(n * channels_, 0.0f);
    if (auto w = write_clip_samples(writer, zeros); !w) return unexpected(w.error().display());
    written_ += n;
    silence_ = 0;
  }
  std::uint64_t frames = out.size() / channels_;
  std::uint64_t first = std::min(frames, drop_);
  drop_ -= first;
  const std::uint64_t left = expected_ > written_ ? expected_ - written_ : 0;
  const std::uint64_t take = std::min(frames - first, left);
  if (take == 0) return {};
  const std::span<const float> part(out.data() + first * channels_, take * channels_);
  if (auto w = write_clip_samples(writer, part); !w) return unexpected(w.error().display());
  written_ += take;
  return {};
}

Result<void, std::string> Varispeed::feed(std::span<const float> block, ClipWriter& writer) {
  auto out = audio_core::resample_interleaved(resampler_, block.data(), block.size());
  if (!out) return unexpected(resampler_error_text(out.error()));
  return place(*out, writer);
}

Result<void, VarispeedFailure> Varispeed::finish(std::uint64_t input_frames_fed, ClipWriter& writer,
                                                 const std::atomic<bool>& cancel) {
  expected_ = round_frames(static_cast<double>(input_frames_fed) * ratio_);
  const std::uint64_t missing = expected_ > written_ ? expected_ - written_ : 0;
  const double blocks = std::ceil(static_cast<double>(missing + drop_) / std::max(ratio_, 1e-9) /
                                  static_cast<double>(kBlock));
  const std::uint64_t limit = round_frames(blocks) + 4;
  const std::vector<float> zeros(kBlock * channels_, 0.0f);
  for (std::uint64_t i = 0; i < limit && written_ < expected_; ++i) {
    if (cancel.load(std::memory_order_relaxed)) return unexpected(VarispeedFailure{true, {}});
    auto out = audio_core::resample_interleaved(resampler_, zeros.data(), zeros.size());
    if (!out) return unexpected(VarispeedFailure{false, resampler_error_text(out.error())});
    if (auto placed = place(*out, writer); !placed) return unexpected(VarispeedFailure{false, placed.error()});
  }
  if (written_ < expected_) {
    return unexpected(
        VarispeedFailure{false, fmt::format("リサンプラーの出力が {} フレーム足りません", expected_ - written_)});
  }
  return {};
}

}  // namespace orvane::domain::export_files
