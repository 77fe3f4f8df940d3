/*
 * Gives the segment tests audio of known pitch and a host they can steer. Tests append tones and
 * silence to one sample vector, write it as a WAV and register the path with the host, which then
 * resolves keys, creates models and runs the work. Counters, flags and the during_compute hook
 * live in the host, so a test can watch or hold a computation from its own thread.
 */
#pragma once
// Small WAV files and a fake host for the segment tests: the fake model's
// embedding is a one-hot of the window's zero-crossing rate, so two tones of
// one pitch score 1 against each other and tones of other pitches 0.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <numbers>
#include <string>
#include <vector>

#include "domain_segments/host.h"

namespace orvane::domain::segments::testing {

// 16-bit PCM, interleaved `channels`.
inline void write_wav(const std::filesystem::path& path, const std::vector<float>& samples,
                      std::uint32_t rate = 48000, std::uint16_t channels = 1) {
  // Writes the low n bytes of v, lowest first: 48000 (0xBB80) in 4 bytes becomes 80 BB 00 00.
  auto le = [](std::string& s, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  std::string out = "RIFF";
  // Two bytes for each sample of each channel, as `samples` already holds the channels
  // interleaved. The RIFF size adds the 36 header bytes that follow its own field.
  const auto data = static_cast<std::uint32_t>(samples.size() * 2);
  le(out, 36 + data, 4);
  out += "WAVEfmt ";
  le(out, 16, 4);
  le(out, 1, 2);
  le(out, channels, 2);
  le(out, rate, 4);
  le(out, rate * 2 * channels, 4);
  le(out, 2 * channels, 2);
  le(out, 16, 2);
  out += "data";
  le(out, data, 4);
  for (float s : samples) {
    const auto v = static_cast<std::int16_t>(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767.0f));
    le(out, static_cast<std::uint16_t>(v), 2);
  }
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write(out.data(), static_cast<std::streamsize>(out.size()));
}

// Appends `seconds` of a sine (frequency 0: silence) at `amplitude`.
inline void add_tone(std::vector<float>& samples, double seconds, double hz, float amplitude = 0.5f,
                     std::uint32_t rate = 48000) {
  const auto n = static_cast<std::size_t>(seconds * rate);
  for (std::size_t i = 0; i < n; ++i) {
    samples.push_back(
        hz == 0 ? 0.0f
                : amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * hz * i / rate)));
  }
}

// Holds a reference to the host's run counter, so the count carries on over several sessions and
// the host must outlive the model.
class PitchModel final : public SegmentModel {
 public:
  explicit PitchModel(std::atomic<int>& runs, std::atomic<bool>* cancel_on_run)
      : runs_(runs), cancel_on_run_(cancel_on_run) {}
  Result<std::vector<float>, std::string> embed(std::span<const float> window) override {
    ++runs_;
    if (cancel_on_run_) cancel_on_run_->store(true);
    std::size_t crossings = 0, sounding = 0;
    for (std::size_t i = 1; i < window.size(); ++i) {
      if ((window[i - 1] < 0) != (window[i] < 0)) ++crossings;
      // Silence from add_tone is exactly 0, so counting non-zero samples keeps padding around a
      // tone from lowering its pitch.
      if (window[i] != 0.0f) ++sounding;
    }
    std::vector<float> v(512, 0.0f);
    // Crossings per second of sound, in 20 Hz buckets.
    const double seconds = std::max<double>(sounding, 1) / 48000.0;
    // 440 Hz crosses zero about 880 times a second; halved and divided by 20 that is bucket 22,
    // while 2000 Hz lands in bucket 100. A silent window falls in bucket 0, and the last bucket
    // takes everything from 10,220 Hz up.
    v[std::min<std::size_t>(511, static_cast<std::size_t>(crossings / seconds / 2 / 20))] = 1.0f;
    return v;
  }

 private:
  std::atomic<int>& runs_;
  std::atomic<bool>* cancel_on_run_;
};

class FakeHost : public SegmentHost {
 public:
  std::map<FileKey, SegmentFileInfo> files;
  std::atomic<int> model_runs{0};
  std::atomic<int> sessions{0};
  std::atomic<bool> exiting{false};
  std::atomic<bool>* cancel_on_run = nullptr;
  std::string session_error;             // non-empty: sessions fail with it
  std::function<void()> during_compute;  // runs inside run_governed, before the work
  std::shared_ptr<const CachedWaveform> waveform;
  Clock::time_point clock = Clock::time_point{} + std::chrono::hours(1);
  bool fixed_clock = false;

  // Adding a key again replaces its entry, which is how a test gives the same file a new
  // pooled_hash. Library 0 stands for scratch files.
  void add_file(FileKey key, const std::filesystem::path& path, std::uint64_t pooled_hash = 1) {
    SegmentFileInfo info;
    info.path = path.string();
    info.library_uuid = key.library_id == 0 ? "scratch" : "lib-" + std::to_string(key.library_id);
    info.file_id = key.file_id;
    info.base_extractor = "clap-htsat-unfused-int8@2";
    info.pooled_hash = pooled_hash;
    std::lock_guard lock(mutex_);
    files[key] = info;
  }
  Result<SegmentFileInfo, SegmentResolveError> resolve_key(std::int64_t file_id,
                                                           std::uint32_t library_id) override {
    std::lock_guard lock(mutex_);
    auto it = files.find(FileKey{file_id, library_id});
    if (it == files.end())
      return unexpected(SegmentResolveError{SegmentResolveError::Kind::NotAnalyzed, {}});
    return it->second;
  }
  Result<std::unique_ptr<SegmentModel>, std::string> create_segment_session() override {
    if (!session_error.empty()) return unexpected(session_error);
    ++sessions;
    // The cancel_on_run pointer is copied into the model here, so setting it later has no effect
    // on a session that already exists.
    return std::unique_ptr<SegmentModel>(std::make_unique<PitchModel>(model_runs, cancel_on_run));
  }
  void run_governed(const std::function<void()>& work) override {
    // Hook and work both run on the caller's thread, so a hook that blocks holds the computation
    // before its work begins.
    if (during_compute) during_compute();
    work();
  }
  bool is_exiting() const override { return exiting.load(); }
  std::shared_ptr<const CachedWaveform> find_cached_waveform(const std::string&) override {
    return waveform;
  }
  Clock::time_point now() const override { return fixed_clock ? clock : Clock::now(); }

 private:
  std::mutex mutex_;
};

}  // namespace orvane::domain::segments::testing
