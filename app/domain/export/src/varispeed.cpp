// Exact-length varispeed through the sinc converter.
#include "domain_export/varispeed.h"

#include <fmt/format.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <cmath>
#include <cstdlib>
#include <numeric>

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
                                                 std::uint16_t channels, std::uint64_t range_frames,
                                                 std::size_t pool_threads) {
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
  const std::uint64_t expected = round_frames(static_cast<double>(range_frames) * ratio);
  const std::uint64_t g =
      r_out == 0 ? r_in
                 : std::max<std::uint64_t>(1, std::gcd(std::uint64_t{r_in}, std::uint64_t{r_out}));
  const std::uint64_t p_in = std::max<std::uint64_t>(1, r_in / g);
  const std::uint64_t section = p_in * ((65536 + p_in - 1) / p_in);
  if (p_in > 16384 || section >= range_frames) {
    auto resampler = audio_core::create_sinc_resampler(r_in, r_out, channels);
    if (!resampler) return unexpected(resampler_error_text(resampler.error()));
    return Varispeed(std::move(*resampler), channels, ratio, delay, expected);
  }
  Varispeed v(std::nullopt, channels, ratio, delay, expected);
  v.section_ = true;
  v.r_in_ = r_in;
  v.r_out_ = r_out;
  v.p_in_ = p_in;
  v.p_out_ = r_out / g;
  v.s_ = section;
  const std::size_t threads = std::max<std::size_t>(
      1, pool_threads ? pool_threads
                      : static_cast<std::size_t>(tbb::this_task_arena::max_concurrency()));
  const std::uint64_t samples = std::uint64_t{channels} * section;
  v.batch_ = samples <= 4194304
                 ? std::max<std::size_t>(1, std::min<std::size_t>(4194304 / samples, threads))
                 : 1;
  // The delay in input frames sizes the lead-in and the tail of each section.
  const auto delay_in =
      static_cast<std::uint64_t>(std::ceil(static_cast<double>(std::llabs(delay)) / ratio));
  const auto up = [&](std::uint64_t n) { return p_in * ((n + p_in - 1) / p_in); };
  v.lead_ = up(delay_in + 1024);
  v.tail_ = up(2 * delay_in + 2560);
  return v;
}

// One section resampled from its own lead-in: output frame k of the section
// is converter output frame os + D - o + k, o being the output frame of the
// first input frame fed (exact, since that frame lies on the period).
Result<std::vector<float>, std::string> Varispeed::run_section(const Section& sec,
                                                               bool end_of_clip) const {
  const std::uint64_t h = std::max(sec.s > lead_ ? sec.s - lead_ : 0, base_);
  if (h % p_in_ != 0)
    return unexpected(std::string("リサンプルの区間の境目が周期に揃っていません"));
  const std::uint64_t u = std::min(sec.e + tail_, buffer_end());
  if (h < base_ || u > buffer_end() || u < h) {
    return unexpected(std::string("リサンプルの区間の入力が貯めにありません"));
  }
  auto resampler = audio_core::create_sinc_resampler(r_in_, r_out_, channels_);
  if (!resampler) return unexpected(resampler_error_text(resampler.error()));
  const std::int64_t o = static_cast<std::int64_t>(h / p_in_ * p_out_);
  const std::int64_t need_signed = static_cast<std::int64_t>(sec.oe) + delay_ - o;
  const std::uint64_t need = need_signed > 0 ? static_cast<std::uint64_t>(need_signed) : 0;
  auto out = audio_core::resample_interleaved(*resampler, input_.data() + (h - base_) * channels_,
                                              (u - h) * channels_);
  if (!out) return unexpected(resampler_error_text(out.error()));
  std::vector<float> produced = std::move(*out);
  std::uint64_t q = produced.size() / channels_;
  if (q < need) {
    if (!end_of_clip) {
      return unexpected(
          fmt::format("リサンプルの区間の後ろの入力が足りません ({} フレーム)", need - q));
    }
    const std::vector<float> zeros(kBlock * channels_, 0.0f);
    const std::uint64_t limit = (need - q + kBlock - 1) / kBlock * 4 + 8;
    for (std::uint64_t i = 0; i < limit && q < need; ++i) {
      auto more = audio_core::resample_interleaved(*resampler, zeros.data(), zeros.size());
      if (!more) return unexpected(resampler_error_text(more.error()));
      produced.insert(produced.end(), more->begin(), more->end());
      q = produced.size() / channels_;
    }
    if (q < need)
      return unexpected(fmt::format("リサンプラーの出力が {} フレーム足りません", need - q));
  }
  std::vector<float> result((sec.oe - sec.os) * channels_, 0.0f);
  const std::int64_t first = static_cast<std::int64_t>(sec.os) + delay_ - o;
  for (std::uint64_t j = 0; j < sec.oe - sec.os; ++j) {
    const std::int64_t idx = first + static_cast<std::int64_t>(j);
    if (idx < 0 || static_cast<std::uint64_t>(idx) >= q) continue;
    std::copy_n(produced.begin() + idx * channels_, channels_,
                result.begin() + static_cast<std::ptrdiff_t>(j * channels_));
  }
  return result;
}

Result<void, std::string> Varispeed::run_batch(const std::vector<Section>& sections,
                                               bool end_of_clip, ClipWriter& writer) {
  std::vector<Result<std::vector<float>, std::string>> results(sections.size(),
                                                               std::vector<float>());
  tbb::parallel_for(std::size_t{0}, sections.size(),
                    [&](std::size_t i) { results[i] = run_section(sections[i], end_of_clip); });
  for (auto& r : results) {
    if (!r) return unexpected(r.error());
    if (auto w = write_clip_samples(writer, *r); !w) return unexpected(w.error().display());
    written_ += r->size() / channels_;
  }
  return {};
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
  if (section_) {
    input_.insert(input_.end(), block.begin(), block.end());
    while (buffer_end() >= next_ + batch_ * s_ + tail_) {
      std::vector<Section> batch;
      for (std::size_t i = 0; i < batch_; ++i) {
        const std::uint64_t s = next_ + i * s_;
        const std::uint64_t e = s + s_;
        batch.push_back({s, e, s / p_in_ * p_out_, e / p_in_ * p_out_});
      }
      if (auto done = run_batch(batch, false, writer); !done) return done;
      next_ += batch_ * s_;
      // Keep only the lead-in of the next section.
      const std::uint64_t keep_from = std::max(next_ > lead_ ? next_ - lead_ : 0, base_);
      input_.erase(input_.begin(),
                   input_.begin() + static_cast<std::ptrdiff_t>((keep_from - base_) * channels_));
      base_ = keep_from;
    }
    return {};
  }
  auto out = audio_core::resample_interleaved(*resampler_, block.data(), block.size());
  if (!out) return unexpected(resampler_error_text(out.error()));
  return place(*out, writer);
}

Result<void, VarispeedFailure> Varispeed::finish(std::uint64_t input_frames_fed, ClipWriter& writer,
                                                 const std::atomic<bool>& cancel) {
  if (section_) {
    expected_ = round_frames(static_cast<double>(r_out_) * static_cast<double>(input_frames_fed) /
                             static_cast<double>(r_in_));
    std::vector<Section> left;
    for (std::uint64_t s = next_; s < input_frames_fed; s += s_) {
      const std::uint64_t e = std::min(s + s_, input_frames_fed);
      left.push_back({s, e, std::min(expected_, s / p_in_ * p_out_),
                      e == input_frames_fed ? expected_ : e / p_in_ * p_out_});
    }
    for (std::size_t i = 0; i < left.size(); i += batch_) {
      if (cancel.load(std::memory_order_relaxed)) return unexpected(VarispeedFailure{true, {}});
      const std::vector<Section> batch(
          left.begin() + static_cast<std::ptrdiff_t>(i),
          left.begin() + static_cast<std::ptrdiff_t>(std::min(left.size(), i + batch_)));
      if (auto done = run_batch(batch, true, writer); !done)
        return unexpected(VarispeedFailure{false, done.error()});
    }
    if (written_ != expected_) {
      const std::uint64_t off = written_ > expected_ ? written_ - expected_ : expected_ - written_;
      return unexpected(VarispeedFailure{
          false,
          fmt::format("リサンプルの出力が {} フレームずれました (期待 {})", off, expected_)});
    }
    return {};
  }
  expected_ = round_frames(static_cast<double>(input_frames_fed) * ratio_);
  const std::uint64_t missing = expected_ > written_ ? expected_ - written_ : 0;
  const double blocks = std::ceil(static_cast<double>(missing + drop_) / std::max(ratio_, 1e-9) /
                                  static_cast<double>(kBlock));
  const std::uint64_t limit = round_frames(blocks) + 4;
  const std::vector<float> zeros(kBlock * channels_, 0.0f);
  for (std::uint64_t i = 0; i < limit && written_ < expected_; ++i) {
    if (cancel.load(std::memory_order_relaxed)) return unexpected(VarispeedFailure{true, {}});
    auto out = audio_core::resample_interleaved(*resampler_, zeros.data(), zeros.size());
    if (!out) return unexpected(VarispeedFailure{false, resampler_error_text(out.error())});
    if (auto placed = place(*out, writer); !placed)
      return unexpected(VarispeedFailure{false, placed.error()});
  }
  if (written_ < expected_) {
    return unexpected(VarispeedFailure{
        false, fmt::format("リサンプラーの出力が {} フレーム足りません", expected_ - written_)});
  }
  return {};
}

}  // namespace orvane::domain::export_files
