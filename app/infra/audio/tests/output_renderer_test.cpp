// The output callback on its own: a ring filled by hand in place of the
// decoder, the shared state set as the engine would.
#include <gtest/gtest.h>

#include <numeric>

#include "frame_math.h"
#include "output_renderer.h"
#include "seq_slot.h"

namespace orvane::infra::audio {
namespace {

constexpr std::uint16_t kChannels = 2;

class Renderer : public ::testing::Test {
 protected:
  Renderer() {
    state->active = true;
    state->loop.store({});
  }
  // Frames counted from `first`, value = frame number, both channels.
  void feed(std::uint64_t first, std::size_t frames) {
    std::vector<float> samples;
    for (std::size_t f = 0; f < frames; ++f) {
      samples.push_back(static_cast<float>(first + f) / 1024.0f);
      samples.push_back(static_cast<float>(first + f) / 1024.0f);
    }
    ASSERT_EQ(ring->push(samples.data(), samples.size()), samples.size());
  }
  std::vector<float> render(std::size_t frames) {
    std::vector<float> out(frames * kChannels, -9.0f);
    renderer.render(out.data(), out.size());
    return out;
  }
  std::vector<CallbackNotice> notices() {
    std::vector<CallbackNotice> out;
    while (auto n = relay->take_notice()) out.push_back(*n);
    return out;
  }

  std::shared_ptr<SharedPlaybackState> state = std::make_shared<SharedPlaybackState>();
  std::shared_ptr<audio_core::FloatRing> ring = std::make_shared<audio_core::FloatRing>(48000);
  std::shared_ptr<CallbackRelay> relay = std::make_shared<CallbackRelay>();
  OutputRenderer renderer{state, ring, kChannels, relay, 7};
};

TEST_F(Renderer, PausedOrStoppedOutputsExactZerosAndHoldsThePosition) {
  feed(0, 64);
  state->position = 500;
  for (bool paused : {true, false}) {
    SCOPED_TRACE(paused ? "paused" : "not active");
    state->paused = paused;
    state->active = paused;
    for (float v : render(32)) EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(state->position.load(), 500u);
    EXPECT_EQ(ring->available(), 128u);
  }
}

TEST_F(Renderer, UnderrunPlaysWhatThereIsThenSilenceAndAdvancesByFramesPlayed) {
  state->position = 10;
  feed(10, 5);
  const auto out = render(20);
  for (std::size_t f = 0; f < 5; ++f) EXPECT_EQ(out[f * 2], static_cast<float>(10 + f) / 1024.0f);
  for (std::size_t i = 10; i < out.size(); ++i) EXPECT_EQ(out[i], 0.0f) << i;
  EXPECT_EQ(state->position.load(), 15u);
  EXPECT_TRUE(notices().empty());
}

TEST_F(Renderer, VolumeScalesAndSamplesAreClampedFirst) {
  const float loud[] = {2.0f, -3.0f, 0.5f, -0.5f};
  ring->push(loud, 4);
  state->volume = 0.5f;
  const auto out = render(2);
  EXPECT_EQ(out, (std::vector<float>{0.5f, -0.5f, 0.25f, -0.25f}));
}

// Loop 0..99 (end frame inclusive), position 90, a 20-frame buffer: frames
// 90..99 then 0..9 are heard, so the position lands on 10.
TEST_F(Renderer, LoopWrapLandsOnTheFrameAfterTheWrappedPart) {
  state->loop.store({0, 99, 0, 99, true});
  state->position = 90;
  state->decoder->loop_wrapped = true;  // the decoder already went on at the start
  feed(90, 10);
  feed(0, 10);
  render(20);
  EXPECT_EQ(state->position.load(), 10u);
  EXPECT_EQ(state->loop_count.load(), 1u);
  EXPECT_FALSE(state->decoder->loop_wrapped.load());
  const auto got = notices();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].kind, CallbackNotice::Kind::Loop);
  EXPECT_EQ(got[0].loop_count, 1u);
  EXPECT_EQ(got[0].play_serial, 7u);
}

TEST_F(Renderer, LoopWrapWithoutTheDecoderSilencesThePastTheEndAndRestarts) {
  state->loop.store({0, 99, 0, 99, true});
  state->position = 90;
  feed(90, 30);  // the decoder ran past the loop end
  const auto out = render(20);
  EXPECT_EQ(out[9 * 2], 99.0f / 1024.0f);
  for (std::size_t i = 10 * 2; i < out.size(); ++i) EXPECT_EQ(out[i], 0.0f) << i;
  EXPECT_EQ(state->position.load(), 0u);
  EXPECT_EQ(ring->available(), 0u);
  EXPECT_TRUE(state->restart_requested.load());
  EXPECT_TRUE(state->decoder->seek_pending.load());
  EXPECT_EQ(state->decoder->seek_target.load(), 0u);
  EXPECT_EQ(state->loop_count.load(), 1u);
  // Until the decoder takes the restart, the ring holds nothing wanted.
  feed(110, 10);
  for (float v : render(10)) EXPECT_EQ(v, 0.0f);
  EXPECT_EQ(state->position.load(), 0u);
}

TEST_F(Renderer, PlayEndCutsTheBufferAndStopsOnce) {
  state->play_end.store({100, 100, true});
  state->position = 90;
  feed(90, 40);
  const auto out = render(20);
  EXPECT_EQ(out[9 * 2], 99.0f / 1024.0f);
  for (std::size_t i = 10 * 2; i < out.size(); ++i) EXPECT_EQ(out[i], 0.0f) << i;
  EXPECT_FALSE(state->active.load());
  EXPECT_EQ(state->position.load(), 0u);
  for (int i = 0; i < 3; ++i) render(20);  // the stream keeps running
  const auto got = notices();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].kind, CallbackNotice::Kind::Stopped);
  EXPECT_EQ(got[0].reason, StopReason::PlayEndReached);
}

TEST_F(Renderer, PlayEndBeyondARunningLoopIsIgnoredWhileTheLoopRuns) {
  state->loop.store({0, 49, 0, 49, true});
  state->play_end.store({60, 60, true});
  state->position = 40;
  state->decoder->loop_wrapped = true;
  feed(40, 10);
  feed(0, 30);
  render(20);
  EXPECT_TRUE(state->active.load());
  EXPECT_EQ(state->position.load(), 10u);
}

TEST_F(Renderer, EndOfFileStopsExactlyOnce) {
  state->position = 0;
  feed(0, 10);
  render(10);
  EXPECT_TRUE(state->active.load());
  state->decoder->finished = true;
  for (int i = 0; i < 4; ++i) render(10);
  const auto got = notices();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].reason, StopReason::EndOfFile);
}

// A restart's "finished" may be the old position's until the decoder takes
// it; a start's is its own (the engine clears it before the decoder starts),
// so a start with nothing to play ends.
TEST_F(Renderer, NoStopWhileRestartingButAStartWithNothingToPlayEnds) {
  state->decoder->finished = true;
  state->restart_requested = true;
  render(10);
  EXPECT_TRUE(state->active.load());
  EXPECT_TRUE(notices().empty());
  state->restart_requested = false;
  state->starting = true;
  render(10);
  EXPECT_FALSE(state->active.load());
  const auto got = notices();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].kind, CallbackNotice::Kind::Stopped);
  EXPECT_EQ(got[0].reason, StopReason::EndOfFile);
}

// A decoder that gave up ends the play as a failure once the ring has played
// out, or at once when a seek or loop asks it for a restart it will never take.
TEST_F(Renderer, ADecoderThatGaveUpEndsThePlayAsAFailure) {
  for (const bool restart : {false, true}) {
    SCOPED_TRACE(restart ? "with a restart asked" : "at its start");
    state->active = true;
    state->stop_reported = false;
    state->starting = !restart;
    state->decoder_failed = true;
    state->decoder->finished = true;
    if (restart) {
      feed(0, 10);
      state->request_restart(5);
    }
    for (int i = 0; i < 3; ++i) render(10);
    EXPECT_FALSE(state->active.load());
    const auto got = notices();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].kind, CallbackNotice::Kind::Failed);
  }
}

TEST_F(Renderer, AsksForARefillWhenTheRingRunsLow) {
  feed(0, 10);
  render(5);
  EXPECT_TRUE(relay->take_refill());
}

TEST(FrameMath, ConversionsRoundAsEachUseNeeds) {
  struct Case {
    const char* name;
    std::uint64_t (*convert)(std::uint64_t, double);
    std::uint64_t frame;
    double factor;
    std::uint64_t want;
  };
  const Case cases[] = {
      {"start truncates", output_frame_truncated, 3, 0.5, 1},
      {"loop rounds to nearest", output_frame_nearest, 3, 0.5, 2},
      {"play end rounds up", output_frame_play_end, 3, 1.0 / 3.0 * 1.1, 2},
      {"play end within 1e-6 takes nearest", output_frame_play_end, 3, 1.0 / 3.0, 1},
      {"saturates", output_frame_truncated, UINT64_MAX, 4.0, UINT64_MAX},
      {"back to file frames", file_frame_of, 24000, 0.5, 48000},
      {"factor 0 leaves the position", file_frame_of, 123, 0.0, 123},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.convert(c.frame, c.factor), c.want);
  }
}

// A reader racing a writer only ever sees records the writer wrote whole.
TEST(SeqSlot, ReaderNeverSeesATornRecord) {
  struct Pair {
    std::uint64_t a, b, c;
  };
  SeqSlot<Pair> slot;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (std::uint64_t i = 0; i < 200000; ++i) slot.store({i, i, i});
    done = true;
  });
  std::uint64_t torn = 0;
  while (!done) {
    const Pair p = slot.load();
    torn += (p.a != p.b || p.b != p.c);
  }
  writer.join();
  EXPECT_EQ(torn, 0u);
}

}  // namespace
}  // namespace orvane::infra::audio
