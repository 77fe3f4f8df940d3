// The decode threads driven by a consumer of our own in place of the audio
// callback: whole sounds, loops, seeks, speed, silence skipping, stopping,
// and agreement with the compressed reader on gapless lengths.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <thread>

#include "audio_core/compressed_reader.h"
#include "audio_core/playback_decoder.h"
#include "audio_core/playback_dsp.h"
#include "audio_core/probe.h"
#include "read/bytes.h"
#include "test_support/damaged_audio.h"
#include "test_support/temp_dir.h"
#include "test_wav.h"
// After test_wav.h, whose helpers name orvane::testing.
#include "support/audio_builders.h"
#include "support/audio_shapes.h"

namespace orvane::audio_core {
namespace {

const std::filesystem::path kFixtures = ORVANE_AUDIO_FIXTURES;

// An in-memory PCM file: frame f of channel c holds f (+0.5 for c = 1), so
// every frame says where it came from.
PcmRangeReader ramp_reader(std::uint64_t frames, std::uint16_t channels) {
  return [=](std::uint64_t start, std::uint64_t count) -> Result<std::vector<float>, std::string> {
    std::vector<float> out;
    for (std::uint64_t f = start; f < std::min(frames, start + count); ++f) {
      for (std::uint16_t c = 0; c < channels; ++c) out.push_back(float(f) + 0.5f * c);
    }
    return out;
  };
}

PcmRangeReader buffer_reader(std::shared_ptr<std::vector<float>> samples, std::uint16_t channels) {
  return [=](std::uint64_t start, std::uint64_t count) -> Result<std::vector<float>, std::string> {
    const std::uint64_t frames = samples->size() / channels;
    if (start >= frames) return std::vector<float>{};
    const auto end = std::min(frames, start + count);
    return std::vector<float>(samples->begin() + static_cast<std::ptrdiff_t>(start * channels),
                              samples->begin() + static_cast<std::ptrdiff_t>(end * channels));
  };
}

// Stands in for the engine and the audio callback.
class Player {
 public:
  Player(DecodeThreadParams params, bool pcm, std::uint64_t start = 0,
         std::size_t ring_floats = 24000 * 2)
      : shared_(std::make_shared<PlaybackShared>()),
        ring_(std::make_shared<FloatRing>(ring_floats)),
        requests_(std::make_shared<DecodeRequestChannel>(8)),
        channels_(params.output_channels) {
    shared_->start_frame = start;
    shared_->seek_target = start;
    shared_->seek_pending = true;
    params.shared = shared_;
    params.ring = ring_;
    params.requests = requests_;
    configure_ = [this, params, pcm]() mutable {
      thread_ = std::thread([this, params = std::move(params), pcm]() mutable {
        gave_up_ = pcm ? decode_thread_pcm(std::move(params))
                       : decode_thread_compressed(std::move(params));
        ended_ = true;
      });
    };
  }
  ~Player() { stop(); }

  PlaybackShared& shared() { return *shared_; }
  // Why the thread gave up on the file; read after stop().
  const std::optional<std::string>& gave_up() const { return gave_up_; }
  void start() {
    configure_();
    fill();
  }
  void fill() { requests_->try_send({DecodeRequest::Kind::Fill, 4096, 0}); }
  void wait_and_fill() {
    fill();
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }

  // Consumes until `frames` output frames were taken, or the end.
  std::vector<float> take(std::size_t frames) {
    std::vector<float> got, buf(1024);
    while (got.size() < frames * channels_) {
      const std::size_t want = std::min(buf.size(), frames * channels_ - got.size());
      const std::size_t n = ring_->pop(buf.data(), want);
      // The flag is read after the pop: while it is set, what came out
      // predates the seek and is dropped, as the output side does; it keeps
      // asking for data, since the thread may have used up the requests.
      if (shared_->flush.load()) {
        if (n == 0) wait_and_fill();
        continue;
      }
      got.insert(got.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n));
      if (n == 0) {
        if (ended_.load() && ring_->available() == 0) break;  // gave up on the file
        if (shared_->finished.load() && !shared_->seek_pending.load() && ring_->available() == 0)
          break;
        wait_and_fill();
      }
    }
    return got;
  }
  std::vector<float> take_all() { return take(~std::size_t{0} / 4); }
  // Throws away what the ring holds.
  void drain() {
    std::vector<float> buf(1024);
    while (ring_->pop(buf.data(), buf.size()) > 0) {
    }
  }

  void seek(std::uint64_t target) {
    shared_->flush = true;
    shared_->seek_target = target;
    shared_->seek_pending = true;
    fill();
  }

  void stop() {
    if (!thread_.joinable()) return;
    // A thread that gave up no longer takes requests: a full queue must not
    // hold the stop back (closing it ends the thread too).
    requests_->try_send({DecodeRequest::Kind::Stop, 0, 0});
    requests_->close();
    thread_.join();
  }

 private:
  std::shared_ptr<PlaybackShared> shared_;
  std::shared_ptr<FloatRing> ring_;
  std::shared_ptr<DecodeRequestChannel> requests_;
  std::size_t channels_;
  std::function<void()> configure_;
  std::optional<std::string> gave_up_;
  std::atomic<bool> ended_{false};
  std::thread thread_;
};

DecodeThreadParams pcm_params(PcmRangeReader reader, std::uint64_t total,
                              std::uint16_t channels = 2) {
  DecodeThreadParams p;
  p.pcm_reader = std::move(reader);
  p.source_channels = channels;
  p.total_frames = total;
  p.output_channels = 2;
  return p;
}

TEST(PcmPlayback, DeliversEveryFrameOnceThenFinishes) {
  Player player(pcm_params(ramp_reader(10000, 2), 10000), true);
  player.start();
  const auto got = player.take_all();
  ASSERT_EQ(got.size(), 20000u);
  for (std::size_t f = 0; f < 10000; ++f) {
    ASSERT_EQ(got[f * 2], float(f));
    ASSERT_EQ(got[f * 2 + 1], float(f) + 0.5f);
  }
  EXPECT_TRUE(player.shared().finished);
}

TEST(PcmPlayback, LoopRegionRepeatsWithoutAGap) {
  Player player(pcm_params(ramp_reader(10000, 2), 10000), true);
  player.shared().set_loop({1000, 1999, 1000, 1999, true});
  player.start();
  const auto got = player.take(6000);
  ASSERT_EQ(got.size(), 12000u);
  for (std::size_t f = 0; f < 6000; ++f) {
    const float want = f < 2000 ? float(f) : float(1000 + (f - 2000) % 1000);
    ASSERT_EQ(got[f * 2], want) << "at output frame " << f;
  }
  EXPECT_TRUE(player.shared().loop_wrapped);
}

TEST(PcmPlayback, LoopBeforeTheStartIsIgnored) {
  Player player(pcm_params(ramp_reader(5000, 2), 5000), true, 3000);
  player.shared().set_loop({1000, 1999, 1000, 1999, true});
  player.start();
  const auto got = player.take_all();
  ASSERT_EQ(got.size(), 4000u);
  EXPECT_EQ(got.front(), 3000.0f);
  EXPECT_EQ(got[got.size() - 2], 4999.0f);
  EXPECT_TRUE(player.shared().finished);
}

TEST(PcmPlayback, SeekWhileFinishedResumesAtTheTarget) {
  Player player(pcm_params(ramp_reader(3000, 2), 3000), true);
  player.start();
  ASSERT_EQ(player.take_all().size(), 6000u);
  ASSERT_TRUE(player.shared().finished);
  player.seek(2500);
  const auto again = player.take_all();
  ASSERT_EQ(again.size(), 1000u);
  EXPECT_EQ(again.front(), 2500.0f);
  EXPECT_EQ(player.shared().seek_landed, 2500u);
  EXPECT_FALSE(player.shared().seek_failed);
}

TEST(PcmPlayback, DoubleSpeedHalvesTheFramesWithoutRepeats) {
  // g = 0.5: every output frame advances two file frames, also across chunk
  // boundaries (no frame is repeated where one chunk meets the next).
  Player player(pcm_params(ramp_reader(20000, 2), 20000), true);
  player.shared().speed = 2.0f;
  player.start();
  const auto got = player.take_all();
  ASSERT_NEAR(got.size() / 2.0, 10000.0, 2.0);
  for (std::size_t f = 1; f + 1 < got.size() / 2; ++f) {
    ASSERT_FLOAT_EQ(got[f * 2] - got[(f - 1) * 2], 2.0f) << "at output frame " << f;
  }
}

TEST(PcmPlayback, MapsToTheOutputChannels) {
  auto p = pcm_params(ramp_reader(100, 1), 100, 1);
  Player player(std::move(p), true);
  player.start();
  const auto got = player.take_all();
  ASSERT_EQ(got.size(), 200u);
  EXPECT_EQ(got[20], 10.0f);
  EXPECT_EQ(got[21], 10.0f);
}

TEST(PcmPlayback, PlaysAWavFileAsThePcmDecoderReadsIt) {
  const auto path = kFixtures / "wav_16_48000_6ch.wav";
  auto info = parse_audio_file(path);
  ASSERT_TRUE(info);
  auto decoder = open_pcm_decoder(path, *info);
  ASSERT_TRUE(decoder);
  std::vector<float> six(info->total_samples * 6);
  auto n = read_pcm_frames(*decoder, six);
  ASSERT_TRUE(n);
  ASSERT_EQ(*n, info->total_samples);

  auto p = pcm_params(file_range_reader(pcm_source_from_info(path, *info)), info->total_samples, 6);
  Player player(std::move(p), true);
  player.start();
  const auto got = player.take_all();
  // Played on stereo: 5.1 folded down, the LFE dropped.
  const auto want = map_channels(six.data(), six.size(), 6, 2);
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) ASSERT_FLOAT_EQ(got[i], want[i]) << i;
}

TEST(PcmPlayback, PublishesLongSilencesOnly) {
  // 1 s tone, 3 s silence, 1 s tone, 0.5 s silence, 1 s tone at 48 kHz mono.
  const std::uint64_t rate = 48000;
  auto samples = std::make_shared<std::vector<float>>();
  auto tone = [&](double seconds) {
    for (std::uint64_t i = 0; i < std::uint64_t(seconds * rate); ++i)
      samples->push_back(0.5f * float(std::sin(i * 0.1)) + 0.6f);
  };
  auto quiet = [&](double seconds) {
    samples->insert(samples->end(), std::size_t(seconds * rate), 0.0f);
  };
  tone(1), quiet(3), tone(1), quiet(0.5), tone(1);
  const std::uint64_t total = samples->size();
  Player player(pcm_params(buffer_reader(samples, 1), total, 1), true);
  player.shared().silence_skip_enabled = true;
  player.shared().silence_threshold = 0.001f;
  player.shared().silence_min_frames = rate;
  player.start();
  std::vector<std::pair<std::uint64_t, std::uint64_t>> published;
  while (!(player.shared().finished && player.take(1).empty())) {
    player.take(4096);
    if (player.shared().silence_found.exchange(false)) {
      published.emplace_back(player.shared().silence_start.load(),
                             player.shared().silence_end.load());
      player.seek(published.back().second);  // jump over it, as the output side does
    }
  }
  ASSERT_EQ(published.size(), 1u);
  EXPECT_EQ(published[0].first, rate);
  EXPECT_EQ(published[0].second, 4 * rate);
}

TEST(PcmPlayback, SilenceInsideALoopEndsAtTheWrapAndStopStillWorks) {
  // 3000 loud frames, then silence to the end; the loop 4000-7999 is silent
  // throughout. The scan for the end of the silence used to follow the loop
  // for ever: nothing more was pushed and Stop was never seen.
  const std::uint64_t total = 10000;
  auto samples = std::make_shared<std::vector<float>>(total, 0.0f);
  std::fill(samples->begin(), samples->begin() + 3000, 0.5f);
  Player player(pcm_params(buffer_reader(samples, 1), total, 1), true);
  player.shared().set_loop({4000, 7999, 4000, 7999, true});
  player.shared().silence_skip_enabled = true;
  player.shared().silence_threshold = 0.001f;
  player.shared().silence_min_frames = 500;
  player.start();
  auto taken = std::async(std::launch::async, [&] { return player.take(20000); });
  const bool played = taken.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  if (!played) {  // release the stuck scan so that the test can end
    player.shared().silence_skip_enabled = false;
    player.shared().seek_pending = true;
  }
  ASSERT_TRUE(played) << "the decode thread stopped pushing";
  EXPECT_EQ(taken.get().size(), 40000u);
  ASSERT_TRUE(player.shared().silence_found.load());
  EXPECT_EQ(player.shared().silence_start.load(), 3000u);
  EXPECT_EQ(player.shared().silence_end.load(), 8000u) << "the wrap ends the silence";
  auto stopped = std::async(std::launch::async, [&] { player.stop(); });
  EXPECT_EQ(stopped.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST(PcmPlayback, StopEndsTheThreadWhileTheRingIsFull) {
  Player player(pcm_params(ramp_reader(1'000'000, 2), 1'000'000), true, 0, 4096);
  player.start();
  player.fill();
  player.fill();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let the ring fill up
  // stop() returns only once the thread has ended: a thread deaf to the Stop
  // fails the case here instead of hanging the test program.
  auto stopped = std::async(std::launch::async, [&] { player.stop(); });
  const bool ended = stopped.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  // Release a thread stuck on the full ring, so that the test can end.
  while (!ended && stopped.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
    player.drain();
  EXPECT_TRUE(ended) << "the Stop was not heard while the ring was full";
}

TEST(PcmPlayback, ReadErrorsAreRetriedOnTheNextRequest) {
  auto failures = std::make_shared<int>(2);
  auto inner = ramp_reader(500, 2);
  PcmRangeReader flaky = [=](std::uint64_t s,
                             std::uint64_t n) -> Result<std::vector<float>, std::string> {
    if ((*failures)-- > 0) return unexpected(std::string("読み込みエラー: test"));
    return inner(s, n);
  };
  Player player(pcm_params(flaky, 500), true);
  player.start();
  const auto got = player.take_all();
  ASSERT_EQ(got.size(), 1000u);
  EXPECT_EQ(got.front(), 0.0f);
}

// A moment's hiccup of the disk, however often it comes over a long play, is
// retried and the play goes on; only reads failing 32 times in a row (the file
// gone from under the play) end it, with the reader's words.
TEST(PcmPlayback, OnlyReadsFailingManyTimesInARowEndThePlay) {
  struct Case {
    const char* name;
    int failures;      // failed reads in all
    int run;           // failed reads in a row before a read succeeds
    bool plays_to_the_end;
  };
  const Case cases[] = {
      {"40 scattered failures, one at a time", 40, 1, true},
      {"runs of 31 failures", 62, 31, true},
      {"32 failures in a row", 32, 32, false},
  };
  constexpr std::uint64_t kFrames = 200'000;  // many refills: a long play
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    struct Flaky {
      int failures_left;
      int in_run = 0;
    };
    auto state = std::make_shared<Flaky>(Flaky{c.failures});
    auto inner = ramp_reader(kFrames, 2);
    const int run = c.run;
    PcmRangeReader flaky = [=](std::uint64_t s,
                               std::uint64_t n) -> Result<std::vector<float>, std::string> {
      if (state->failures_left > 0 && state->in_run < run) {
        --state->failures_left;
        ++state->in_run;
        return unexpected(std::string("読み込みエラー: test"));
      }
      state->in_run = 0;
      return inner(s, n);
    };
    Player player(pcm_params(flaky, kFrames), true, 0, 4096);
    player.start();
    auto taken = std::async(std::launch::async, [&] { return player.take_all(); });
    ASSERT_EQ(taken.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    const auto got = taken.get();
    player.stop();
    if (c.plays_to_the_end) {
      ASSERT_EQ(got.size(), kFrames * 2);
      for (std::size_t f = 0; f < kFrames; f += 997) ASSERT_EQ(got[f * 2], float(f));
      EXPECT_FALSE(player.gave_up().has_value());
      EXPECT_EQ(state->failures_left, 0) << "every failure was met";
    } else {
      EXPECT_LT(got.size(), kFrames * 2);
      ASSERT_TRUE(player.gave_up().has_value());
      EXPECT_EQ(*player.gave_up(), "読み込みエラー: test");
    }
  }
}

DecodeThreadParams compressed_params(const std::filesystem::path& path, const std::string& type) {
  DecodeThreadParams p;
  p.path = path;
  p.format_type = type;
  p.total_frames = 44100;
  p.output_channels = 2;
  return p;
}

// The fixture's bytes with the first occurrence of `from` replaced by `to`
// (same length), to give a tool-made file the odd structure under test.
testing::Bytes patched(const char* fixture, std::string_view from, std::string_view to) {
  testing::Bytes bytes = orvane::testing::read_text(kFixtures / fixture);
  const std::size_t at = bytes.find(from);
  EXPECT_NE(at, std::string::npos) << fixture;
  if (at != std::string::npos) bytes.replace(at, from.size(), to);
  return bytes;
}

namespace shapes = testing::shapes;

TEST(CompressedPlayback, ProbeReaderAndPlaybackAgreeOnTheLength) {
  // The probe's length, the reader's frames and the frames played must be one
  // number, and where the source is known, the source's.
  orvane::testing::TempDir dir;
  using testing::Bytes;
  const Bytes mp3 = orvane::testing::read_text(kFixtures / "mp3_cbr_128_gapless.mp3");
  const Bytes flac = orvane::testing::read_text(kFixtures / "flac_16_44100_stereo.flac");
  const Bytes tag = testing::id3_tag({testing::id3_text("TIT2", "Tagged")});
  // FFmpeg's 1 s mono MP3: an Info frame (delay 576, padding 1404), then 40
  // frames of 1,152.
  const Bytes mono = orvane::testing::read_text(kFixtures / "mp3_ffmpeg_1s_mono.mp3");
  auto fixture_bytes = [](const char* name) { return orvane::testing::read_text(kFixtures / name); };
  struct Case {
    const char* name;
    std::filesystem::path path;
    std::uint64_t want;  // 0: only agreement is checked
    std::uint32_t rate = 44100;
    std::uint16_t channels = 0;  // 0: not checked
  };
  const Case cases[] = {
      {"lame gapless", kFixtures / "mp3_cbr_128_gapless.mp3", 44100},
      {"ffmpeg-made mp3 names itself Lavc", kFixtures / "mp3_ffmpeg_vbr.mp3", 44100},
      {"two id3 tags before the audio",
       testing::write_file(dir, "two_tags.mp3", tag + testing::id3_tag({}, 3, 700) + mp3), 44100},
      {"one large id3 tag",
       testing::write_file(dir, "big_tag.mp3",
                           testing::id3_tag({testing::id3_text("TIT2", "x")}, 3, 300000) + mp3),
       44100},
      {"vbr mp3 without a vbr header", kFixtures / "mp3_vbr_no_header.mp3", 0},
      {"m4a", kFixtures / "m4a_aac_44100_stereo.m4a", 44100},
      {"m4a past 1 MiB with moov at the end", kFixtures / "m4a_aac_40s_moov_at_end.m4a",
       40 * 44100},
      {"video track first", kFixtures / "mp4_video_then_aac.mp4", 44100},
      {"alac without an edit list: no priming to drop",
       testing::write_file(dir, "alac.m4a", patched("m4a_alac_44100_stereo.m4a", "edts", "free")),
       44100},
      {"mp3 in mp4 without an edit list: no aac priming",
       testing::write_file(dir, "mp3.mp4", patched("mp4_mp3_44100_stereo.mp4", "edts", "free")), 0},
      // FFmpeg's encoder signals "no SBR" in the configuration's extension;
      // turning it on makes the decoder run at twice the container's rate.
      {"aac with sbr decodes at twice the container rate",
       testing::write_file(
           dir, "sbr.m4a",
           patched("m4a_aac_44100_stereo.m4a", std::string_view("\x12\x10\x56\xE5\x00", 5),
                   std::string_view("\x12\x10\x56\xE5\x88", 5))),
       88200, 88200},
      {"flac behind an id3 tag", testing::write_file(dir, "tagged.flac", tag + flac), 44100},
      {"ogg vorbis with its comments across pages", kFixtures / "ogg_vorbis_cover_art.ogg", 44100},
      // Two frames and an ID3v1 tag: the first frame's successors are a frame
      // and the tag, which must not refuse it.
      {"mp3 of two frames then an id3v1 tag",
       testing::write_file(dir, "two_frames.mp3",
                           shapes::id3v1_appended(fixture_bytes("mp3_two_frames.mp3"))),
       2 * 1152, 44100, 1},  // a false sync in the frame data read as 11025 Hz stereo
      // The decoder must start where the probe found the first frame, or it
      // misses the Info frame and decodes it as a frame of silence.
      {"junk between the id3 tag and the info frame",
       testing::write_file(dir, "junk.mp3", shapes::junk_after_id3(mono, 512)), 44100},
      {"mpeg-4 als in mp4 has no aac priming",
       testing::write_file(dir, "als.m4a", shapes::als_in_mp4(10000)), 10000, 44100, 1},
      // The configuration starts F8 9E: rate index 15, then 24 bits of rate.
      {"mpeg-4 als in mp4 with an explicit rate",
       testing::write_file(dir, "als_rate.m4a", shapes::als_in_mp4(10000, true)), 10000, 44100, 1},
      // The tag is over 1/16 of the audio, so FFmpeg distrusts the Info
      // frame's count and states no length: the file's own count caps.
      {"short mp3 with a large id3v1 tag", kFixtures / "mp3_short_id3v1.mp3", 2205},
      {"fragmented m4a with an empty moov", kFixtures / "m4a_fragmented.m4a",
       2 * 44100 + 1024 - 2048},  // FFmpeg's 1,024 of priming; the usual 2,048 dropped
      // The decoder's 529 frames of delay push the last 529 - padding frames
      // of the audio past the stream's end: they never come out.
      {"lame padding below the decoder delay",
       testing::write_file(dir, "pad0.mp3", shapes::lame_padding(mono, 0)), 40 * 1152 - 576 - 529},
      // The cut takes the short last frame and part of the one before: 43
      // whole frames of 1,024 are left, less the 2,048 of priming.
      {"adts with its last frame cut short",
       testing::write_file(dir, "cut.aac",
                           shapes::cut_end(fixture_bytes("aac_adts_1s_mono.aac"), 100)),
       43 * 1024 - 2048, 44100, 1},
      {"flac in mp4 at 96 kHz, 48 kHz in the entry's 16-bit rate",
       testing::write_file(dir, "flac96.mp4",
                           shapes::entry_rate(fixture_bytes("mp4_flac_96000.mp4"), "fLaC", 48000)),
       96000, 96000},
      {"vbr header with a frame count of 0",
       testing::write_file(dir, "count0.mp3", shapes::vbr_frame_count(mono, 0)), 44100},
      // FFmpeg writes the edit in milliseconds, truncated: the edit ends up
      // to a millisecond before the media's end, which holds no padding.
      {"m4a of a length in no whole milliseconds, moov at the end",
       kFixtures / "m4a_aac_44123_frames.m4a", 44123},
      {"m4a of a length in no whole milliseconds, moov first",
       kFixtures / "m4a_aac_54437_frames_moov_first.m4a", 54437, 48000},
  };
  // One case's failure must not hide the next: each runs in its own call.
  auto check = [](const Case& c) {
    auto info = parse_audio_file(c.path);
    ASSERT_TRUE(info) << parse_error_display(info.error());
    EXPECT_EQ(info->sample_rate, c.rate);
    if (c.want) {
      EXPECT_EQ(info->total_samples, c.want);
    }
    auto reader = open_compressed_reader(c.path, *info);
    ASSERT_TRUE(reader) << reader.error().display();
    EXPECT_EQ(reader->sample_rate(), c.rate);
    if (c.channels) {
      EXPECT_EQ(info->channels, c.channels);
      EXPECT_EQ(reader->channels(), c.channels);
    }
    const std::size_t ch = reader->channels();
    std::vector<float> expected(info->total_samples * ch + 100000);
    std::size_t at = 0;
    while (auto n = read_compressed_frames(*reader, expected.data() + at, expected.size() - at)) {
      if (*n == 0) break;
      at += *n * ch;
    }
    expected.resize(at);
    ASSERT_EQ(expected.size(), info->total_samples * ch) << "the reader decodes the probe's length";

    auto params = compressed_params(c.path, info->format_type);
    params.total_frames = info->total_samples;
    Player player(std::move(params), false);
    player.start();
    const auto got = player.take_all();
    const auto want = map_channels(expected.data(), expected.size(), ch, 2);
    ASSERT_EQ(got.size(), want.size()) << "playback plays the reader's frames";
    for (std::size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], want[i], 1e-6) << i;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    check(c);
  }
}

TEST(CompressedPlayback, SeeksExactly) {
  auto info = parse_audio_file(kFixtures / "flac_16_44100_stereo.flac");
  ASSERT_TRUE(info);
  auto reader = open_compressed_reader(kFixtures / "flac_16_44100_stereo.flac", *info);
  ASSERT_TRUE(reader);
  std::vector<float> all(44100 * 2);
  ASSERT_TRUE(seek_to_frame(*reader, 0));
  std::size_t at = 0;
  while (auto n = read_compressed_frames(*reader, all.data() + at, all.size() - at)) {
    if (*n == 0) break;
    at += *n * 2;
  }
  Player player(compressed_params(kFixtures / "flac_16_44100_stereo.flac", "flac"), false, 30000);
  player.start();
  const auto got = player.take_all();
  ASSERT_EQ(got.size(), (44100u - 30000u) * 2);
  EXPECT_EQ(got[0], all[30000 * 2]);
  EXPECT_EQ(player.shared().seek_landed, 30000u);
}

TEST(CompressedPlayback, AFailedSeekIsReportedWithTheRealPosition) {
  // The file is cut short while it plays: a seek cannot reach its target, and
  // the thread must say so instead of showing the target while the audio is
  // elsewhere.
  orvane::testing::TempDir dir;
  const auto file = dir / "cut.wav";
  test::write_wav(file, 30 * 44100);
  auto params = compressed_params(file, "wav");
  params.total_frames = 30 * 44100;
  Player player(std::move(params), false);
  player.start();
  ASSERT_EQ(player.take(2000).size(), 4000u);
  std::filesystem::resize_file(file, 0);
  const std::uint64_t target = 25 * 44100;
  player.seek(target);
  player.take_all();
  EXPECT_TRUE(player.shared().seek_failed);
  EXPECT_LT(player.shared().seek_landed, target);
}

TEST(CompressedPlayback, UnreadableFilesEndTheThread) {
  orvane::testing::TempDir dir;
  orvane::testing::write_text(dir / "x.mp3", std::string(2048, '\x07'));
  Player player(compressed_params(dir / "x.mp3", "mp3"), false);
  player.start();
  player.stop();  // the thread has already ended; joining must not hang
  EXPECT_FALSE(player.shared().finished);
}

// A play of a file from which no frame decodes (whole headers over random
// bytes, handed to the thread without the probe that would refuse them) ends
// as a failure, nothing pushed: a FLAC, which opens, in the one text of such
// a file; an MP3 or Ogg, which the library will not open, as a decode error
// (both the window's "damaged"). The same file whole plays and ends cleanly.
TEST(CompressedPlayback, AFileFromWhichNoFrameDecodesFailsAsDamaged) {
  orvane::testing::TempDir dir;
  const std::pair<const char*, const char*> whole[] = {
      {"garbage.flac", "flac_16_44100_stereo.flac"}, {"garbage.mp3", "mp3_cbr_128_gapless.mp3"},
      {"garbage.ogg", "ogg_vorbis_44100_stereo.ogg"}};
  for (const auto& file : orvane::testing::damaged_audio_files(kFixtures)) {
    if (!file.no_frame_decodes) continue;
    SCOPED_TRACE(file.name);
    const auto path = dir / file.name;
    orvane::testing::write_text(path, file.bytes);
    const std::string type = path.extension().string().substr(1);
    Player damaged(compressed_params(path, type), false);
    damaged.start();
    EXPECT_TRUE(damaged.take_all().empty());
    damaged.stop();
    ASSERT_TRUE(damaged.gave_up());
    if (type == "flac") {
      EXPECT_EQ(*damaged.gave_up(), kNoFrameDecodes);
    } else if (type == "aac") {
      // Nothing past its first header is a stream the decoder opens: the
      // probe refuses it as damaged before any play is asked of a player.
      EXPECT_FALSE(damaged.gave_up()->empty());
    } else {
      EXPECT_TRUE(damaged.gave_up()->starts_with("デコードエラー: ")) << *damaged.gave_up();
    }
    for (const auto& [name, source] : whole) {
      if (std::string_view(name) != file.name) continue;
      Player healthy(compressed_params(kFixtures / source, type), false);
      healthy.start();
      EXPECT_FALSE(healthy.take_all().empty());
      healthy.stop();
      EXPECT_EQ(healthy.gave_up(), std::nullopt);
    }
  }
}

}  // namespace
}  // namespace orvane::audio_core
