// A play of a file whose header counts less than it decodes goes on to the
// decoded end, and tells the window that length.
#include <gtest/gtest.h>

#include <thread>

#include "audio_test_support.h"
#include "infra_audio/audio_engine.h"
#include "test_support/length_fixtures.h"
#include "test_support/temp_dir.h"

namespace orvane::infra::audio {
namespace {

using testing::kDeadline;
using testing::ManualBackend;
using testing::RecordingSink;

TEST(PlayLength, APlayGoesOnToTheDecodedEnd) {
  orvane::testing::TempDir dir;
  for (const auto& f : orvane::testing::length_fixtures(dir, ORVANE_AUDIO_FIXTURES)) {
    SCOPED_TRACE(f.name);
    auto prepared = prepare_audio(f.path.string());
    ASSERT_TRUE(prepared) << prepared.error();
    EXPECT_EQ(prepared->total_frames, f.frames);

    auto backend = std::make_shared<ManualBackend>();
    backend->default_name = "Headphones";  // 44.1 kHz: a file frame per output frame
    auto sink = std::make_shared<RecordingSink>();
    auto emitter = std::make_shared<AudioEmitter>();
    emitter->set_sink(sink);
    auto engine = AudioEngine::start(backend, emitter);
    ASSERT_TRUE(engine->send(command::LoadAndPlay{std::nullopt, std::move(*prepared),
                                                  std::chrono::steady_clock::now(), engine->next_generation()}));
    ASSERT_TRUE(sink->wait_count("Started", 1));
    EXPECT_EQ(sink->events().front().payload["payload"]["total_file_frames"], f.frames);
    std::uint64_t rendered = 0;
    std::uint64_t last_sound = 0;  // the end of the last buffer that held any
    const auto until = std::chrono::steady_clock::now() + kDeadline;
    while (RecordingSink::count(sink->events(), "Stopped") == 0 && std::chrono::steady_clock::now() < until) {
      const auto out = backend->render(1024);
      rendered += 1024;
      for (float v : out) {
        if (v != 0.0f) {
          last_sound = rendered;
          break;
        }
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_EQ(RecordingSink::count(sink->events(), "Stopped"), 1u) << "the play ends by itself";
    // Sound is heard past what the header counts (the burst's silence aside).
    if (f.frames - f.header > 3 * 44100 - 100) continue;
    EXPECT_GT(last_sound, f.header + 4096);
  }
}

// A raw AAC stream of a few frames plays what is left after the usual
// priming; one of its priming alone is not played, and says why.
TEST(PlayLength, AShortAdtsStreamPlaysWhatIsLeftAfterItsPriming) {
  orvane::testing::TempDir dir;
  for (const auto& f : orvane::testing::adts_length_fixtures(dir, ORVANE_AUDIO_FIXTURES)) {
    SCOPED_TRACE(f.name);
    auto prepared = prepare_audio(f.path.string());
    if (f.frames == 0) {
      ASSERT_FALSE(prepared);
      EXPECT_NE(prepared.error().find("音が残りません"), std::string::npos) << prepared.error();
      continue;
    }
    ASSERT_TRUE(prepared) << prepared.error();
    EXPECT_EQ(prepared->total_frames, f.frames);
  }
}

}  // namespace
}  // namespace orvane::infra::audio
