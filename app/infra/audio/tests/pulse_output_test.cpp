// The PulseAudio layer against a real server: a private daemon with a null
// sink, started by with-pulse-daemon.sh (these cases run only under it).
#include <gtest/gtest.h>

#include <cstdlib>

#include "audio_test_support.h"
#include "infra_audio/audio_engine.h"
#include "infra_audio/device_watcher.h"
#include "test_support/temp_dir.h"

namespace orvane::infra::audio {
namespace {

using testing::RecordingSink;

// Drives the output layer through a running sound server: device listing, a play that ends at a
// set frame, and device change events. The fixture makes a fresh backend for each case and skips
// the case when the environment variable is unset. Nothing here renders buffers by hand, so the
// cases wait for events that arrive from other threads.
constexpr const char* kSink = "Orvane-Test-Sink";

class PulseOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip or a failed assertion in SetUp keeps the test body from running, so the bodies can
    // use the backend without checking it.
    if (!std::getenv("ORVANE_PULSE_TEST")) GTEST_SKIP() << "runs under with-pulse-daemon.sh";
    auto made = make_pulse_backend();
    ASSERT_TRUE(made) << made.error();
    backend = *made;
  }
  std::shared_ptr<OutputBackend> backend;
};

TEST_F(PulseOutput, ListsTheNullSinkAsTheDefaultByItsDescription) {
  auto devices = backend->list_devices();
  ASSERT_TRUE(devices) << devices.error();
  ASSERT_FALSE(devices->empty());
  auto fallback = backend->default_device();
  ASSERT_TRUE(fallback);
  EXPECT_EQ(fallback->name, kSink);
  auto config = open_output_device(*backend, std::string(kSink));
  ASSERT_TRUE(config) << config.error();
  EXPECT_GT(config->sample_rate, 0u);
  EXPECT_GE(config->channels, 1u);
}

TEST_F(PulseOutput, PlaysToThePlayEndThroughARealStream) {
  orvane::testing::TempDir tmp;
  const auto wav = tmp.path() / "tone.wav";
  testing::write_float_wav(wav, 48000);
  auto sink = std::make_shared<RecordingSink>();
  auto emitter = std::make_shared<AudioEmitter>();
  emitter->set_sink(sink);
  auto engine = AudioEngine::start(backend, emitter);
  {
    // The end is set before the load command is sent, so the play cannot run past frame 4800
    // first; the mutex guards it against the engine's own use.
    std::lock_guard lock(engine->shared().play_end_mutex);
    engine->shared().play_end.play_end = 4800;  // a tenth of a second
  }
  auto prepared = prepare_audio(wav.string());
  ASSERT_TRUE(prepared) << prepared.error();
  const auto gen = engine->next_generation();
  ASSERT_TRUE(engine->send(
      command::LoadAndPlay{std::nullopt, *prepared, std::chrono::steady_clock::now(), gen}));
  ASSERT_TRUE(sink->wait_count("Started", 1));
  ASSERT_TRUE(sink->wait_count("Stopped", 1));
  EXPECT_EQ(sink->events().back().payload["payload"]["reason"]["type"], "PlayEndReached");
}

TEST_F(PulseOutput, ReportsADefaultSinkChange) {
  auto sink = std::make_shared<RecordingSink>();
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<DeviceEvent> seen;
  ASSERT_TRUE(backend->watch_devices([&](const DeviceEvent& e) {
    std::lock_guard lock(mutex);
    seen.push_back(e);
    changed.notify_all();
  }));
  ASSERT_EQ(std::system("pactl load-module module-null-sink sink_name=second "
                        "sink_properties=device.description=Second-Sink >/dev/null"),
            0);
  ASSERT_EQ(std::system("pactl set-default-sink second"), 0);
  std::unique_lock lock(mutex);
  // The predicate searches all events seen so far, so one that came before the wait began still
  // counts. Devices are matched by description, "Second-Sink", not by the sink name "second".
  const bool got = changed.wait_for(lock, testing::kDeadline, [&] {
    for (const auto& e : seen) {
      if (e.kind == DeviceEvent::Kind::DefaultChanged && e.device_id == "Second-Sink") return true;
    }
    return false;
  });
  EXPECT_TRUE(got);
  bool added = false;
  for (const auto& e : seen) added |= e.kind == DeviceEvent::Kind::Added && e.device_id == "Second-Sink";
  EXPECT_TRUE(added);
  // The handler takes this mutex too, so it is released before the backend is torn down; a handler
  // still waiting for it can then finish.
  lock.unlock();
  // The default sink belongs to the daemon and outlives this case, so it is put back for cases
  // that run later.
  std::system("pactl set-default-sink orvane_test");
  // The handler refers to locals of this body, which are destroyed before the fixture's own
  // backend member would be.
  backend.reset();  // no handler runs after this
}

}  // namespace
}  // namespace orvane::infra::audio
