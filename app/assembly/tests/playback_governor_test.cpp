// A sound started through the audio emitter holds the background analysis
// back: the emitter and the worker's governor share one registered record.
#include <gtest/gtest.h>

#include "analysis_worker.h"
#include "commands_playback/register.h"
#include "domain_similarity/governor.h"
#include "infra_audio/audio_emitter.h"

namespace orvane::assembly {
namespace {

namespace similarity = domain::similarity;

// Value-initialised, so every field but the kind stays at its default; these tests depend on the
// kind alone.
infra::audio::PlaybackEvent event(infra::audio::PlaybackEvent::Kind kind) {
  infra::audio::PlaybackEvent e{};
  e.kind = kind;
  return e;
}

class Discard final : public infra::audio::EventSink {
 public:
  Result<void, std::string> emit_all(std::string_view, const json::Json&) override { return {}; }
};

TEST(PlaybackHoldsBackAnalysis, TheEmittersStartAndStopReachTheWorkersGovernor) {
  shell::StateRegistry registry;
  // The clock lambda captures this variable by reference, so adding to it later moves the
  // governor's time without any sleeping.
  std::uint64_t now = 60000;  // long idle: the governor would allow every thread
  registry.manage(std::make_shared<similarity::GovernorState>(4, [&now] { return now; }));
  infra::audio::AudioEmitter emitter;
  emitter.set_sink(std::make_shared<Discard>());
  commands::playback::connect_playback_activity(registry, emitter);
  // Baseline before any event: the full 4 given to the constructor, so the drop to 1 below comes
  // from the Started event.
  ASSERT_EQ(registered_analysis_governor(registry), 4u);

  emitter.emit(event(infra::audio::PlaybackEvent::Kind::Started));
  EXPECT_EQ(registered_analysis_governor(registry), 1u) << "playing";
  // Now 160000. This step is longer than the 45000 that lifts the limit after the stop, so idle
  // time alone does not end it during playback.
  now += 100000;
  EXPECT_EQ(registered_analysis_governor(registry), 1u) << "still playing";
  emitter.emit(event(infra::audio::PlaybackEvent::Kind::Stopped));
  EXPECT_EQ(registered_analysis_governor(registry), 1u)
      << "just stopped: the idle wait starts again";
  // The stop came at 160000, so at 205000 the wait counted from it is over and all 4 threads
  // return.
  now += 45000;
  EXPECT_EQ(registered_analysis_governor(registry), 4u);
}

TEST(PlaybackHoldsBackAnalysis, AnActivityRegisteredEarlierIsTheOneTheEmitterFeeds) {
  shell::StateRegistry registry;
  auto earlier = std::make_shared<similarity::PlaybackActivity>();
  // Registered before the connect call, which has to pick up this record; the checks read it
  // through the test's own pointer.
  registry.manage(earlier);
  infra::audio::AudioEmitter emitter;
  emitter.set_sink(std::make_shared<Discard>());
  commands::playback::connect_playback_activity(registry, emitter);
  emitter.emit(event(infra::audio::PlaybackEvent::Kind::Started));
  EXPECT_TRUE(earlier->playing.load());
  // Exactly one change for one event, so a doubled connection would show here.
  EXPECT_EQ(earlier->changes.load(), 1u);
}

}  // namespace
}  // namespace orvane::assembly
