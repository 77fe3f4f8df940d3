// Playback benchmarks on the null output. The sound files are made once per
// run with sox into a temporary folder (a 10-second tone as WAV, FLAC and MP3,
// and a 10-minute WAV for the waveform).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "infra_audio/audio_engine.h"
#include "infra_audio/peak_mipmap.h"
#include "transport_waveform.h"

namespace fs = std::filesystem;
using namespace orvane::infra::audio;
using orvane::Result;
using Clock = std::chrono::steady_clock;

namespace {

// The run's folder, removed at exit.
struct WorkDir {
  fs::path path;
  ~WorkDir() { fs::remove_all(path); }
};

const fs::path& work_dir() {
  static const WorkDir dir{[] {
    fs::path d = fs::temp_directory_path() / ("orvane-playback-bench-" + std::to_string(::getpid()));
    fs::create_directories(d);
    const std::string tone = "sox -n -r 48000 -c 2 ";
    const std::string q = "\"" + d.string() + "/";
    std::system((tone + q + "tone.wav\" synth 10 sine 440 vol 0.5").c_str());
    std::system((tone + q + "tone.flac\" synth 10 sine 440 vol 0.5").c_str());
    std::system(("lame --quiet -b 192 " + q + "tone.wav\" " + q + "tone.mp3\"").c_str());
    std::system((tone + "-b 16 " + q + "long.wav\" synth 600 pinknoise vol 0.5").c_str());
    return d;
  }()};
  return dir.path;
}

// The null output, with a look at every buffer: the time the first sounding
// sample left the callback.
class ProbeBackend final : public OutputBackend {
 public:
  std::atomic<bool> armed{false};
  std::atomic<std::int64_t> heard_ns{0};

  Result<std::vector<DeviceDesc>, std::string> list_devices() override {
    return null_->list_devices();
  }
  std::optional<DeviceDesc> default_device() override { return null_->default_device(); }
  Result<void, std::string> watch_devices(DeviceEventHandler) override { return {}; }
  Result<std::unique_ptr<OutputStream>, std::string> build_stream(
      const OutputConfig& config, RenderCallback render, StreamErrorCallback on_error) override {
    return null_->build_stream(
        config,
        [this, render](float* out, std::size_t n) {
          render(out, n);
          if (!armed.load()) return;
          for (std::size_t i = 0; i < n; ++i) {
            if (out[i] != 0.0f) {
              heard_ns = Clock::now().time_since_epoch().count();
              armed = false;
              return;
            }
          }
        },
        std::move(on_error));
  }

 private:
  std::shared_ptr<OutputBackend> null_ = make_null_backend();
};

// One play request as the commands make it: parse, then LoadAndPlay.
double play_to_first_frame_ms(AudioEngine& engine, ProbeBackend& probe, const fs::path& file) {
  probe.heard_ns = 0;
  probe.armed = true;
  const auto start = Clock::now();
  auto prepared = prepare_audio(file.string());
  if (!prepared) return -1;
  engine.send(command::LoadAndPlay{std::nullopt, std::move(*prepared), start,
                                   engine.next_generation()});
  const auto deadline = start + std::chrono::seconds(5);
  while (probe.heard_ns.load() == 0 && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  const std::int64_t heard = probe.heard_ns.load();
  if (heard == 0) return -1;
  return double(heard - start.time_since_epoch().count()) / 1e6;
}

const char* kFormats[] = {"tone.wav", "tone.flac", "tone.mp3"};

// Cold: a fresh engine and a file this process has never opened (each
// iteration copies the file to a new name; the system's page cache is warm).
void BM_PlayToFirstFrameCold(benchmark::State& state) {
  const fs::path source = work_dir() / kFormats[state.range(0)];
  int copy = 0;
  for (auto _ : state) {
    const fs::path file = work_dir() / ("cold-" + std::to_string(copy++) + source.filename().string());
    fs::copy_file(source, file, fs::copy_options::overwrite_existing);
    auto probe = std::make_shared<ProbeBackend>();
    auto engine = AudioEngine::start(probe, nullptr);
    const double ms = play_to_first_frame_ms(*engine, *probe, file);
    state.SetIterationTime(ms / 1000.0);
    engine.reset();
    fs::remove(file);
  }
  state.SetLabel(source.filename().string());
}

// Warm: the same file again on a running engine.
void BM_PlayToFirstFrameWarm(benchmark::State& state) {
  const fs::path file = work_dir() / kFormats[state.range(0)];
  auto probe = std::make_shared<ProbeBackend>();
  auto engine = AudioEngine::start(probe, nullptr);
  play_to_first_frame_ms(*engine, *probe, file);
  for (auto _ : state) state.SetIterationTime(play_to_first_frame_ms(*engine, *probe, file) / 1000.0);
  state.SetLabel(file.filename().string());
}

// Extraction of a 10-minute stereo file, then zooms from the whole file down
// to a tenth of a second at 1000 bins.
void BM_TransportWaveform10Minutes(benchmark::State& state) {
  const std::string file = (work_dir() / "long.wav").string();
  for (auto _ : state) {
    auto got = orvane::commands::playback::extract_transport_waveform(file, 1000);
    benchmark::DoNotOptimize(got);
  }
}

void BM_TransportZoom(benchmark::State& state) {
  const std::string file = (work_dir() / "long.wav").string();
  if (!cached_transport_for_path(file)) {
    auto got = orvane::commands::playback::extract_transport_waveform(file, 1000);
    benchmark::DoNotOptimize(got);
  }
  auto mipmap = cached_transport_for_path(file);
  const std::uint64_t total = mipmap->total_frames;
  const std::uint64_t span = total >> (3 * state.range(0));  // 1, 1/8, 1/64, 1/512, 1/4096
  for (auto _ : state) {
    auto r = transport_range(*mipmap, total / 3, total / 3 + span, 1000);
    benchmark::DoNotOptimize(r);
  }
  state.SetLabel("span " + std::to_string(span) + " frames, bucket " +
                 std::to_string(transport_range(*mipmap, total / 3, total / 3 + span, 1000).bucket_frames));
}

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The process's CPU share while a file plays in real time on the null output.
void BM_SteadyPlaybackCpu(benchmark::State& state) {
  const fs::path file = work_dir() / kFormats[state.range(0)];
  auto probe = std::make_shared<ProbeBackend>();
  auto engine = AudioEngine::start(probe, nullptr);
  double share = 0;
  for (auto _ : state) {
    play_to_first_frame_ms(*engine, *probe, file);
    const double cpu0 = cpu_seconds();
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    share = (cpu_seconds() - cpu0) / wall;
    state.SetIterationTime(wall);
  }
  state.counters["cpu_percent"] = share * 100.0;
  state.SetLabel(file.filename().string());
}

}  // namespace

BENCHMARK(BM_PlayToFirstFrameCold)->DenseRange(0, 2)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlayToFirstFrameWarm)->DenseRange(0, 2)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TransportWaveform10Minutes)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TransportZoom)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SteadyPlaybackCpu)->DenseRange(0, 2)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
