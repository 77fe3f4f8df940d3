// The transport waveform commands on files written by the test.
#include <gtest/gtest.h>

#include <fstream>

#include "audio_core/compressed_reader.h"
#include "audio_core/probe.h"
#include "audio_test_support.h"
#include "command_harness.h"
#include "audio_core/decoder_library.h"
#include "test_support/flac_bytes.h"
#include "test_support/length_fixtures.h"
#include "test_support/log_capture.h"
#include "test_support/temp_dir.h"
#include "transport_waveform.h"

namespace orvane::commands::playback {
namespace {

class TransportWaveform : public ::testing::Test {
 protected:
  std::string wav(const std::string& name, std::uint32_t frames, std::uint16_t channels = 2) {
    const auto p = tmp.path() / name;
    infra::audio::testing::write_float_wav(p, frames, 48000, channels);
    return p.string();
  }
  testing::Outcome extract(const std::string& path, int width) {
    const std::string args = R"({"path":")" + path + R"(","targetWidth":)" + std::to_string(width) + "}";
    return h.call("extract_transport_waveform", args.c_str());
  }
  json::Json range(const std::string& path, std::uint64_t start, std::uint64_t end, int bins) {
    const std::string args = R"({"path":")" + path + R"(","startFrame":)" + std::to_string(start) +
                             R"(,"endFrame":)" + std::to_string(end) + R"(,"bins":)" +
                             std::to_string(bins) + "}";
    return h.call("get_transport_waveform_range", args.c_str()).value;
  }
  orvane::testing::TempDir tmp;
  testing::CommandHarness h;
};

TEST_F(TransportWaveform, OverviewAtTheWidthThenZoomFromTheCache) {
  const auto path = wav("a.wav", 48000);
  EXPECT_EQ(range(path, 0, 48000, 10), nullptr);  // not extracted yet
  const auto got = extract(path, 100);
  ASSERT_TRUE(got.ok) << got.value;
  const auto& w = got.value["waveform"];
  EXPECT_EQ(w["totalSamples"], 48000);
  EXPECT_EQ(w["samplesPerPeak"], 480);
  ASSERT_EQ(w["channels"].size(), 2u);
  EXPECT_EQ(w["channels"][0]["min"].size(), 100u);
  EXPECT_EQ(w["channels"][0]["min"][0].get<float>(), infra::audio::testing::frame_value(0));
  EXPECT_EQ(got.value["spectrum"].dump(), R"({"channels":[],"samplesPerPeak":0})");
  EXPECT_EQ(got.value["zoomBaseBucket"], 16);

  const auto r = range(path, 1000, 2000, 10);
  ASSERT_TRUE(r.is_object());
  EXPECT_EQ(r["bucketFrames"], 64);
  // Bin 0 (frames 1000..1099) reads the whole 64-frame buckets under it: 960..1151.
  EXPECT_EQ(r["channels"][0]["max"][0].get<float>(), infra::audio::testing::frame_value(1151));
  EXPECT_EQ(r["channels"][0]["min"][0].get<float>(), infra::audio::testing::frame_value(960));
  EXPECT_EQ(extract(path, 0).value["waveform"], extract(path, 1).value["waveform"]);
}

TEST_F(TransportWaveform, RewrittenOrUnreadableFilesFallOutOfTheCache) {
  const auto path = wav("a.wav", 4800);
  ASSERT_TRUE(extract(path, 10).ok);
  ASSERT_TRUE(range(path, 0, 10, 1).is_object());
  wav("a.wav", 9600);  // rewritten: size changes
  EXPECT_EQ(range(path, 0, 10, 1), nullptr);

  ASSERT_TRUE(extract(path, 10).ok);
  std::ofstream(path) << "no longer audio";
  const auto failed = extract(path, 10);
  EXPECT_FALSE(failed.ok);
  wav("a.wav", 9600);  // same size and contents as when cached, but forgotten
  EXPECT_EQ(range(path, 0, 10, 1), nullptr);
}

TEST_F(TransportWaveform, NothingDecodableGivesNullsAndNoCacheEntry) {
  const auto empty = wav("empty.wav", 0);
  const auto got = extract(empty, 10);
  ASSERT_TRUE(got.ok) << got.value;
  EXPECT_EQ(got.value.dump(), R"({"waveform":null,"spectrum":null,"zoomBaseBucket":null})");
  EXPECT_EQ(range(empty, 0, 10, 1), nullptr);
}

TEST_F(TransportWaveform, FourthFilePushesOutTheLeastRecentlyUsed) {
  std::vector<std::string> paths;
  for (int i = 0; i < 4; ++i) paths.push_back(wav("f" + std::to_string(i) + ".wav", 1000, 1));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(extract(paths[i], 10).ok);
  ASSERT_TRUE(range(paths[0], 0, 10, 1).is_object());  // f0 becomes the most recent
  ASSERT_TRUE(extract(paths[3], 10).ok);
  EXPECT_EQ(range(paths[1], 0, 10, 1), nullptr);
  EXPECT_TRUE(range(paths[0], 0, 10, 1).is_object());
}

// The view asks for a file, then another before the first was served: only
// the newest is decoded.
TEST_F(TransportWaveform, RequestOvertakenWhileWaitingIsDropped) {
  const auto first = wav("first.wav", 4800), second = wav("second.wav", 4800);
  auto& queue = extraction_queue();
  auto wait_queued = [&](std::uint64_t n) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (queue.waiting() < n && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return queue.waiting() >= n;
  };
  testing::Outcome a, b;
  std::thread ta, tb;
  {
    ExtractionQueue::Turn busy(queue);  // an extraction under way
    ta = std::thread([&] { a = extract(first, 10); });
    ASSERT_TRUE(wait_queued(1));
    tb = std::thread([&] { b = extract(second, 10); });
    ASSERT_TRUE(wait_queued(2));
  }
  ta.join();
  tb.join();
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(a.value.dump(), R"({"waveform":null,"spectrum":null,"zoomBaseBucket":null})");
  EXPECT_EQ(range(first, 0, 10, 1), nullptr);
  ASSERT_TRUE(b.ok);
  EXPECT_EQ(b.value["waveform"]["totalSamples"], 4800);
}

// The length is what the decoder hands out after trimming the encoder delay,
// and the probe's length is the same: raw ADTS, whose frames hold the delay,
// included.
TEST_F(TransportWaveform, LengthComesFromTheDecoderAfterTheGaplessTrim) {
  const std::filesystem::path fixtures = ORVANE_AUDIO_FIXTURES;
  for (const char* file : {"aac_adts_44100_stereo.aac", "mp3_cbr_128_gapless.mp3", "wav_16_44100_stereo.wav"}) {
    SCOPED_TRACE(file);
    const auto path = fixtures / file;
    auto info = audio_core::parse_audio_file(path);
    ASSERT_TRUE(info);
    std::uint64_t frames = info->total_samples;
    if (auto reader = audio_core::open_compressed_reader(path, *info)) frames = reader->playable_frames_for_tests();
    EXPECT_EQ(info->total_samples, frames);

    const auto got = extract(path.string(), 100);
    ASSERT_TRUE(got.ok) << got.value;
    EXPECT_EQ(got.value["waveform"]["totalSamples"], frames);
    EXPECT_EQ(got.value["waveform"]["samplesPerPeak"], (frames + 99) / 100);
    const auto r = range(path.string(), 0, 1u << 30, 1);
    ASSERT_TRUE(r.is_object());
    EXPECT_GE(r["totalFrames"].get<std::uint64_t>(), frames) << "the mipmap holds every decoded frame";
  }
}

// Headers that count less than the file decodes (a FLAC counting only the
// burst at its start, a take joined on, chained or joined streams): the
// overview covers all of it, its peaks spread over what decoded.
TEST_F(TransportWaveform, AHeaderThatUnderCountsCutsNothing) {
  for (const auto& f : orvane::testing::length_fixtures(tmp, ORVANE_AUDIO_FIXTURES)) {
    SCOPED_TRACE(f.name);
    const auto got = extract(f.path.string(), 100);
    ASSERT_TRUE(got.ok) << got.value;
    EXPECT_EQ(got.value["waveform"]["totalSamples"], f.frames);
    EXPECT_EQ(got.value["waveform"]["samplesPerPeak"], (f.frames + 99) / 100);
  }
}

// A raw AAC stream of a few frames is drawn over what is left after the
// usual priming.
TEST_F(TransportWaveform, AShortAdtsStreamIsDrawnOverWhatIsLeftAfterItsPriming) {
  for (const auto& f : orvane::testing::adts_length_fixtures(tmp, ORVANE_AUDIO_FIXTURES)) {
    SCOPED_TRACE(f.name);
    if (f.frames == 0) continue;  // refused when read, as every file that does not parse
    const auto got = extract(f.path.string(), 100);
    ASSERT_TRUE(got.ok) << got.value;
    EXPECT_EQ(got.value["waveform"]["totalSamples"], f.frames);
  }
}

// Without the decoder library the log says so in the loader's words.
TEST_F(TransportWaveform, ADecoderThatCannotOpenIsLoggedWithItsReason) {
  const std::filesystem::path fixtures = ORVANE_AUDIO_FIXTURES;
  orvane::testing::LogCapture log;
  audio_core::g_decoder_library_hidden_for_tests = true;
  const auto got = extract((fixtures / "mp3_cbr_128_gapless.mp3").string(), 100);
  audio_core::g_decoder_library_hidden_for_tests = false;
  ASSERT_TRUE(got.ok) << got.value;
  EXPECT_EQ(got.value["waveform"], nullptr);
  ASSERT_TRUE(got.value["decoderMissing"].is_string()) << got.value.dump();
  EXPECT_NE(got.value["decoderMissing"].get<std::string>().find("hidden by the test"), std::string::npos);
  EXPECT_EQ(log.count("トランスポート波形: デコーダを開けない"), 1u) << log.text();
  EXPECT_EQ(log.count("hidden by the test"), 1u) << log.text();
}

// Extractions waiting for their turn hold no command worker: with more of
// them queued than the dispatcher has workers, a zoom request still answers.
TEST_F(TransportWaveform, WaitingExtractionsLeaveTheWorkersFree) {
  const auto path = wav("a.wav", 4800);
  auto& queue = extraction_queue();
  std::vector<std::future<testing::Outcome>> waiting;
  {
    ExtractionQueue::Turn busy(queue);  // a slow decode under way
    for (int i = 0; i < 6; ++i) {  // the harness has 4 workers
      auto promise = std::make_shared<std::promise<testing::Outcome>>();
      waiting.push_back(promise->get_future());
      shell::CommandCall c;
      c.name = "extract_transport_waveform";
      c.args = {{"path", path}, {"targetWidth", 10}};
      c.reply = shell::Reply([promise](bool ok, json::Json v) { promise->set_value({ok, std::move(v)}); });
      ASSERT_TRUE(h.dispatcher.invoke(h.app, std::move(c)));
    }
    EXPECT_EQ(range(path, 0, 10, 1), nullptr) << "answered while every extraction waits";
  }
  for (auto& w : waiting) {
    ASSERT_EQ(w.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_TRUE(w.get().ok);
  }
}

TEST_F(TransportWaveform, WidthBeyondSixteenBitsIsRefused) {
  const auto got = extract(wav("a.wav", 100), 70000);
  EXPECT_FALSE(got.ok);
  EXPECT_NE(got.value.get<std::string>().find("targetWidth"), std::string::npos);
}

}  // namespace
}  // namespace orvane::commands::playback
