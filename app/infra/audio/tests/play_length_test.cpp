// A play of a file whose header counts less than it decodes goes on to the
// decoded end, and tells the window that length.
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "audio_test_support.h"
#include "infra_audio/audio_engine.h"
#include "test_support/damaged_audio.h"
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

// A play of a file whose audio gives way to random bytes after its first
// part tells the window the length that decodes, not its header's, and ends
// there by itself, as a play that reached its end.
TEST(PlayLength, AFileDamagedAfterItsStartPlaysToWhereItsAudioBreaksOff) {
  orvane::testing::TempDir dir;
  for (const auto& f : orvane::testing::format_damage_table(ORVANE_AUDIO_FIXTURES)) {
    if (std::string_view(f.damage) != "late" || std::string_view(f.format) == "WAV") continue;
    SCOPED_TRACE(f.name);
    const auto path = dir / f.name;
    std::ofstream(path, std::ios::binary) << f.bytes;
    auto prepared = prepare_audio(path.string());
    ASSERT_TRUE(prepared) << prepared.error();
    EXPECT_LT(prepared->total_frames, prepared->info.total_samples) << "not the header's length";

    auto backend = std::make_shared<ManualBackend>();
    backend->default_name = "Headphones";
    auto sink = std::make_shared<RecordingSink>();
    auto emitter = std::make_shared<AudioEmitter>();
    emitter->set_sink(sink);
    auto engine = AudioEngine::start(backend, emitter);
    const std::uint64_t frames = prepared->total_frames;
    ASSERT_TRUE(engine->send(command::LoadAndPlay{std::nullopt, std::move(*prepared),
                                                  std::chrono::steady_clock::now(), engine->next_generation()}));
    ASSERT_TRUE(sink->wait_count("Started", 1));
    EXPECT_EQ(sink->events().front().payload["payload"]["total_file_frames"], frames);
    const auto until = std::chrono::steady_clock::now() + kDeadline;
    while (RecordingSink::count(sink->events(), "Stopped") == 0 && RecordingSink::count(sink->events(), "Error") == 0 &&
           std::chrono::steady_clock::now() < until) {
      backend->render(1024);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_EQ(RecordingSink::count(sink->events(), "Error"), 0u);
    ASSERT_EQ(RecordingSink::count(sink->events(), "Stopped"), 1u) << "the play ends by itself";
    for (const auto& e : sink->events()) {
      if (e.payload["type"] == "Stopped") {
        EXPECT_EQ(e.payload["payload"]["reason"]["type"], "EndOfFile") << e.payload.dump();
      }
    }
  }
}

// A raw AAC stream of a few frames plays what is left after the usual
// priming, which never takes its last frame.
TEST(PlayLength, AShortAdtsStreamPlaysWhatIsLeftAfterItsPriming) {
  orvane::testing::TempDir dir;
  for (const auto& f : orvane::testing::adts_length_fixtures(dir, ORVANE_AUDIO_FIXTURES)) {
    SCOPED_TRACE(f.name);
    auto prepared = prepare_audio(f.path.string());
    ASSERT_TRUE(prepared) << prepared.error();
    EXPECT_EQ(prepared->total_frames, f.frames);
  }
}

// A compressed file cut before its first whole frame holds nothing to play:
// its play says so as a decode error (the window's "damaged"): refused before
// it starts where its length is decoded (FLAC), else ended as a failure.
TEST(PlayLength, AFileCutBeforeItsFirstFrameSaysItCannotBePlayed) {
  orvane::testing::TempDir dir;
  const std::filesystem::path fixtures = ORVANE_AUDIO_FIXTURES;
  struct Case {
    const char* fixture;
    const char* cut;
    std::size_t bytes;
    bool refused_before;
  };
  const Case cases[] = {{"flac_16_44100_stereo.flac", "cut.flac", 6000, true},
                        {"ogg_vorbis_44100_stereo.ogg", "cut.ogg", 5000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cut);
    std::ifstream in(fixtures / c.fixture, std::ios::binary);
    std::string all(std::istreambuf_iterator<char>(in), {});
    std::ofstream(dir.path() / c.cut, std::ios::binary) << all.substr(0, c.bytes);
    auto prepared = prepare_audio((dir.path() / c.cut).string());
    if (c.refused_before) {
      ASSERT_FALSE(prepared);
      EXPECT_EQ(prepared.error().rfind("デコードエラー: ", 0), 0u) << prepared.error();
      continue;
    }
    ASSERT_TRUE(prepared) << prepared.error();
    auto backend = std::make_shared<ManualBackend>();
    auto sink = std::make_shared<RecordingSink>();
    auto emitter = std::make_shared<AudioEmitter>();
    emitter->set_sink(sink);
    auto engine = AudioEngine::start(backend, emitter);
    ASSERT_TRUE(engine->send(command::LoadAndPlay{std::nullopt, std::move(*prepared),
                                                  std::chrono::steady_clock::now(), engine->next_generation()}));
    const auto until = std::chrono::steady_clock::now() + kDeadline;
    while (RecordingSink::count(sink->events(), "Error") + RecordingSink::count(sink->events(), "Stopped") == 0 &&
           std::chrono::steady_clock::now() < until) {
      backend->render(1024);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const auto events = sink->events();
    ASSERT_EQ(RecordingSink::count(events, "Error"), 1u);
    EXPECT_EQ(RecordingSink::count(events, "Stopped"), 0u);
    EXPECT_EQ(RecordingSink::count(events, "Started"), 0u) << "nothing of it was heard";
    EXPECT_EQ(events.back().payload["payload"]["message"].get<std::string>().rfind("デコードエラー: ", 0), 0u)
        << events.back().payload.dump();
  }
}

}  // namespace
}  // namespace orvane::infra::audio
