/*
 * Tests the path from an audio file to embedded regions, from the vector helpers through
 * compute_segment_embeddings to SegmentDecoder. The audio is mostly written on the spot, so
 * expected frames follow from the tones. FakeHost stands in for the model and counts its sessions
 * and runs, which shows when work is shared or skipped. The last tests use fixture files whose
 * true length differs from what the header or stream suggests.
 */
#include "domain_segments/compute.h"

#include <gtest/gtest.h>

#include "audio_core/probe.h"
#include "segment_fixtures.h"
#include "test_support/length_fixtures.h"
#include "test_support/temp_dir.h"

namespace orvane::domain::segments {
namespace {

using testing::add_tone;
using testing::FakeHost;
using testing::write_wav;

TEST(SegmentVectors, QuantiseNormaliseAndResample) {
  // The largest magnitude maps to 127, so 0.5 becomes 63.5 and rounds to 64, and 0.25 becomes
  // 31.75 and rounds to 32.
  const float v[] = {0.5f, -1.0f, 0.25f};
  auto q = quantize_segment_vector(v);
  EXPECT_FLOAT_EQ(q.scale, 1.0f / 127.0f);
  EXPECT_EQ(q.bytes, (std::vector<std::int8_t>{64, -127, 32}));
  // All zeros have no largest magnitude to divide by; the scale is 0 and the bytes stay 0.
  const float zeros[] = {0.0f, 0.0f};
  auto z = quantize_segment_vector(zeros);
  EXPECT_EQ(z.scale, 0.0f);
  EXPECT_EQ(z.bytes, (std::vector<std::int8_t>{0, 0}));

  // The length of (3, 4) is 5, so the first value becomes 0.6. A zero vector is left as it is.
  std::vector<float> n = {3.0f, 4.0f};
  normalize_l2(n);
  EXPECT_FLOAT_EQ(n[0], 0.6f);
  std::vector<float> none = {0.0f};
  normalize_l2(none);
  EXPECT_EQ(none[0], 0.0f);

  // Ten seconds stay ten seconds: 441000 samples at 44100 become 480000 at 48000.
  EXPECT_EQ(resample_to_48k(std::vector<float>(441000, 0.1f), 44100).size(), 480000u);
  // At half the target rate one sample becomes two. There is no second input to blend with, so the
  // last value is held.
  const float one[] = {0.25f};
  EXPECT_EQ(resample_to_48k(one, 24000), (std::vector<float>{0.25f, 0.25f}));
  EXPECT_TRUE(resample_to_48k({}, 44100).empty());
  EXPECT_TRUE(resample_to_48k(one, 0).empty());
}

TEST(SegmentVectors, ModelInputRepeatsShortWindowsAndCutsLongOnes) {
  // Three seconds fit three whole times into the ten-second input, which fills 432000 samples. The
  // rest is zeros, not part of a fourth copy.
  std::vector<float> three(144000, 1.0f);
  auto in = prepare_model_input(three);
  ASSERT_EQ(in.size(), 480000u);
  EXPECT_EQ(std::count(in.begin(), in.end(), 1.0f), 432000);
  EXPECT_EQ(in[431999], 1.0f);
  EXPECT_EQ(in[432000], 0.0f);
  std::vector<float> long_window(500000, 2.0f);
  // Marks the last sample that should survive, which shows that the window is cut at its end and
  // not at its start.
  long_window[479999] = 3.0f;
  auto cut = prepare_model_input(long_window);
  EXPECT_EQ(cut.size(), 480000u);
  EXPECT_EQ(cut.back(), 3.0f);
}

// Built anew for each test, so the host's counters start at zero, the session slot is empty and
// cancel is off.
class SegmentCompute : public ::testing::Test {
 protected:
  orvane::testing::TempDir dir;
  FakeHost host;
  SessionSlot slot;
  std::atomic<bool> cancel{false};
};

TEST_F(SegmentCompute, ASilentFileHasNoRegion) {
  std::vector<float> s;
  // A frequency of 0 writes silence.
  add_tone(s, 1.0, 0);
  write_wav(dir / "silent.wav", s);
  auto out = compute_segment_embeddings(dir / "silent.wav", slot, host, cancel);
  ASSERT_TRUE(out) << out.error().text;
  EXPECT_TRUE(out->regions.empty());
  // One second gives 100 blocks, so a block is 10 ms.
  EXPECT_EQ(out->level.size(), 100u);
  EXPECT_EQ(std::count(out->level.begin(), out->level.end(), 0), 100);
  EXPECT_EQ(std::count(out->peak.begin(), out->peak.end(), 0), 100);
  // With no sound to measure against, the threshold stays at about 0.001.
  EXPECT_NEAR(out->threshold_amplitude, 0.001f, 1e-7);
  // Without a region there is nothing to embed, so the model is not run.
  EXPECT_EQ(host.model_runs, 0);
}

TEST_F(SegmentCompute, TwoTonesGiveTwoRegionsEmbeddedApart) {
  // At 48000 Hz the tones cover frames 24000 to 72000 and 96000 to 144000. The checks allow one
  // block of 480 frames, since detection works in blocks.
  std::vector<float> s;
  add_tone(s, 0.5, 0);
  add_tone(s, 1.0, 440);
  add_tone(s, 0.5, 0);
  add_tone(s, 1.0, 2000);
  add_tone(s, 0.5, 0);
  write_wav(dir / "two.wav", s, 48000);
  auto out = compute_segment_embeddings(dir / "two.wav", slot, host, cancel);
  ASSERT_TRUE(out) << out.error().text;
  ASSERT_EQ(out->regions.size(), 2u);
  EXPECT_NEAR(static_cast<double>(out->regions[0].start), 24000, 480);
  EXPECT_NEAR(static_cast<double>(out->regions[1].end), 48000 * 3.0, 480);
  // The padding is exactly three blocks, because the silence before the tone leaves room for it.
  EXPECT_EQ(out->regions[0].padded_start + 3 * 480, out->regions[0].start);
  EXPECT_NE(out->regions[0].embedding, out->regions[1].embedding);
  // Both regions go through one session, with one model run each.
  EXPECT_EQ(host.sessions, 1);
  EXPECT_EQ(host.model_runs, 2);
  EXPECT_TRUE(slot.last_use);
}

TEST_F(SegmentCompute, StereoAt44100IsMixedAndResampled) {
  std::vector<float> mono;
  add_tone(mono, 1.0, 0, 0.5f, 44100);
  add_tone(mono, 1.0, 440, 0.5f, 44100);
  // Both channels carry the same samples, so mixing them down gives back the mono signal.
  std::vector<float> stereo;
  for (float x : mono) {
    stereo.push_back(x);
    stereo.push_back(x);
  }
  write_wav(dir / "stereo.wav", stereo, 44100, 2);
  auto out = compute_segment_embeddings(dir / "stereo.wav", slot, host, cancel);
  ASSERT_TRUE(out) << out.error().text;
  ASSERT_EQ(out->regions.size(), 1u);
  // Blocks follow the file's own rate, 10 ms at 44100 Hz, and region bounds are frames of the file
  // too. The tone runs to the end, so the region ends at exactly 88200, with no trace of the 48
  // kHz used for the model.
  EXPECT_EQ(out->block_frames, 441u);
  EXPECT_EQ(out->regions[0].end, 88200u);
}

TEST_F(SegmentCompute, FailuresMapToTheirKinds) {
  orvane::testing::write_text(dir / "junk.wav", "not audio at all");
  auto junk = compute_segment_embeddings(dir / "junk.wav", slot, host, cancel);
  ASSERT_FALSE(junk);
  EXPECT_EQ(junk.error().kind, ComputeError::Kind::Decode);
  EXPECT_EQ(junk.error().text, "ヘッダを読めない (未対応形式 / 破損)");

  std::vector<float> s;
  add_tone(s, 1.0, 440);
  write_wav(dir / "tone.wav", s);
  // The host's message must come through unchanged, under the Inference kind.
  host.session_error = "CLAP 音声モデルが見つからない";
  auto no_model = compute_segment_embeddings(dir / "tone.wav", slot, host, cancel);
  ASSERT_FALSE(no_model);
  EXPECT_EQ(no_model.error().kind, ComputeError::Kind::Inference);
  EXPECT_EQ(no_model.error().text, "CLAP 音声モデルが見つからない");

  // Cleared so that the cancel flag is the only reason left for the next call to fail.
  host.session_error.clear();
  cancel = true;
  auto cancelled = compute_segment_embeddings(dir / "tone.wav", slot, host, cancel);
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().kind, ComputeError::Kind::Cancelled);
}

TEST_F(SegmentCompute, ACancelBetweenWindowsEndsWithoutAResult) {
  // The silence between the tones splits them into two regions, so there is a second window left
  // to skip.
  std::vector<float> s;
  add_tone(s, 1.0, 440);
  add_tone(s, 1.0, 0);
  add_tone(s, 1.0, 880);
  write_wav(dir / "two.wav", s);
  host.cancel_on_run = &cancel;  // the first model run sets the flag
  auto out = compute_segment_embeddings(dir / "two.wav", slot, host, cancel);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().kind, ComputeError::Kind::Cancelled);
  // The flag is looked at before the second window, and the first result is dropped, not returned
  // in part.
  EXPECT_EQ(host.model_runs, 1);
}

TEST_F(SegmentCompute, DecodeRangeSeeksIntoPcmData) {
  std::vector<float> s;
  // The ramp repeats every 1000 frames, so a sample's value tells where it was read: frame 10500
  // holds 500 / 1000 = 0.5.
  for (int i = 0; i < 20000; ++i) s.push_back(static_cast<float>(i % 1000) / 1000.0f);
  write_wav(dir / "ramp.wav", s);
  auto info = audio_core::parse_audio_file(dir / "ramp.wav");
  ASSERT_TRUE(info);
  auto dec = SegmentDecoder::open(dir / "ramp.wav", *info);
  ASSERT_TRUE(dec);
  std::vector<float> got;
  EXPECT_EQ(dec->decode_range(
                10500, 10510,
                [&](std::span<const float> f) { got.insert(got.end(), f.begin(), f.end()); }),
            10u);
  ASSERT_EQ(got.size(), 10u);
  EXPECT_NEAR(got[0], 0.5f, 1e-3);
  got.clear();
  // Back to an earlier place, and a range running past the end.
  EXPECT_EQ(
      dec->decode_range(
          100, 105, [&](std::span<const float> f) { got.insert(got.end(), f.begin(), f.end()); }),
      5u);
  EXPECT_NEAR(got[0], 0.1f, 1e-3);
  // Only 10 of the 20000 frames are left from 19990, and the return value counts what was decoded,
  // not what was asked for. An empty range gives 0.
  EXPECT_EQ(dec->decode_range(19990, 30000, [](std::span<const float>) {}), 10u);
  EXPECT_EQ(dec->decode_range(5, 5, [](std::span<const float>) {}), 0u);
}

// A mono ramp of 16-bit samples in 3 bytes or 24-bit ones in 4: the seek
// steps by the file's block align, where bits / 8 would land mid-frame.
TEST_F(SegmentCompute, DecodeRangeSeeksByTheBlockAlign) {
  for (const auto& [bits, bytes] : {std::pair{16, 3}, std::pair{24, 4}}) {
    SCOPED_TRACE(bits);
    // Writes the low n bytes of v, lowest first, as WAV stores its numbers.
    auto le = [](std::uint64_t v, int n) {
      std::string out;
      for (int i = 0; i < n; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
      return out;
    };
    std::string data;
    for (int i = 0; i < 20000; ++i) {
      const double v = static_cast<double>(i % 1000) / 1000.0;
      const double scale = static_cast<double>(1ull << (8 * bytes - 1));
      // The sample fills the whole container and the unused low bits are then cleared. For 16 bits
      // in 3 bytes, 0.5 becomes 0x400000 and the mask clears the lowest 8 bits.
      const auto full = static_cast<std::uint64_t>(v * scale);
      data += le(full & ~((1ull << (8 * bytes - bits)) - 1), bytes);
    }
    // A plain 44-byte header, written by hand so that block align and bits can disagree: the first
    // is the container size, the second the valid bits.
    const std::string file = "RIFF" + le(36 + data.size(), 4) + "WAVE" + "fmt " + le(16, 4) +
                             le(1, 2) + le(1, 2) + le(48000, 4) + le(48000ull * bytes, 4) +
                             le(bytes, 2) + le(bits, 2) + "data" + le(data.size(), 4) + data;
    const auto path = dir / ("ramp" + std::to_string(bits) + ".wav");
    orvane::testing::write_text(path, file);
    auto info = audio_core::parse_audio_file(path);
    ASSERT_TRUE(info);
    auto dec = SegmentDecoder::open(path, *info);
    ASSERT_TRUE(dec);
    std::vector<float> got;
    EXPECT_EQ(dec->decode_range(
                  10500, 10510,
                  [&](std::span<const float> f) { got.insert(got.end(), f.begin(), f.end()); }),
              10u);
    ASSERT_EQ(got.size(), 10u);
    EXPECT_NEAR(got[0], 0.5f, 1e-3);
    // The last of the ten samples shows that the step from frame to frame is right too, not just
    // the place of the seek.
    EXPECT_NEAR(got[9], 0.509f, 1e-3);
  }
}

}  // namespace
}  // namespace orvane::domain::segments

namespace orvane::domain::segments {
namespace {

// Files whose headers count less than they decode are segmented to their
// decoded end, from the start and from past the header's count.
TEST(SegmentDecoderLength, IsWhatTheWholeFileDecodes) {
  orvane::testing::TempDir dir;
  for (const auto& f : orvane::testing::length_fixtures(dir, ORVANE_AUDIO_FIXTURES)) {
    SCOPED_TRACE(f.name);
    auto info = audio_core::parse_audio_file(f.path);
    ASSERT_TRUE(info);
    auto dec = SegmentDecoder::open(f.path, *info);
    ASSERT_TRUE(dec);
    EXPECT_EQ(dec->total_frames(), f.frames);
    // Begins 4410 frames past the header's count, where a decoder that trusted the header would
    // have nothing left to give.
    const std::uint64_t past_header = f.header + 4410;
    EXPECT_EQ(dec->decode_range(past_header, dec->total_frames(), [](std::span<const float>) {}),
              f.frames - past_header);
    const std::uint64_t short_of_it = f.header / 2;
    EXPECT_EQ(dec->decode_range(short_of_it, dec->total_frames(), [](std::span<const float>) {}),
              f.frames - short_of_it);
    // Goes back to 0 after the earlier calls ran to the end, so one decoder has to serve ranges in
    // any order.
    EXPECT_EQ(dec->decode_range(0, dec->total_frames(), [](std::span<const float>) {}), f.frames);
  }
}

// The same files searched for their sounding parts: none is cut at the
// header's count (a burst's silence after it ends there), and the part that
// sounds after that count (a take joined on) is found and embedded.
TEST(SegmentComputeLength, APartPastTheHeadersCountIsFoundAndEmbedded) {
  orvane::testing::TempDir dir;
  for (const auto& f : orvane::testing::length_fixtures(dir, ORVANE_AUDIO_FIXTURES)) {
    SCOPED_TRACE(f.name);
    FakeHost host;
    SessionSlot slot;
    std::atomic<bool> cancel{false};
    auto out = compute_segment_embeddings(f.path, slot, host, cancel);
    ASSERT_TRUE(out) << out.error().text;
    ASSERT_FALSE(out->regions.empty());
    // The last region must reach at least the header's count and stay within the frames that
    // really decode.
    EXPECT_GE(out->regions.back().end, f.header);
    EXPECT_LE(out->regions.back().end, f.frames);
  }
}

// A raw AAC stream of a few frames is segmented as far as is left after the
// usual priming.
TEST(SegmentDecoderLength, AShortAdtsStreamIsWhatIsLeftAfterItsPriming) {
  orvane::testing::TempDir dir;
  for (const auto& f : orvane::testing::adts_length_fixtures(dir, ORVANE_AUDIO_FIXTURES)) {
    SCOPED_TRACE(f.name);
    auto info = audio_core::parse_audio_file(f.path);
    // Zero frames marks a stream that priming uses up entirely; the header parser has to refuse
    // it, so no decoder is opened.
    if (f.frames == 0) {
      EXPECT_FALSE(info) << "refused: nothing to segment";
      continue;
    }
    ASSERT_TRUE(info);
    auto dec = SegmentDecoder::open(f.path, *info);
    ASSERT_TRUE(dec);
    EXPECT_EQ(dec->total_frames(), f.frames);
    EXPECT_EQ(dec->decode_range(0, dec->total_frames(), [](std::span<const float>) {}), f.frames);
  }
}

}  // namespace
}  // namespace orvane::domain::segments
