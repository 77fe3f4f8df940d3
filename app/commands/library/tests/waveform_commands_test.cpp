// The stored waveforms of a batch of sounds, as the result list and the
// transport fetch them.
#include <gtest/gtest.h>

#include "infra_audio/waveform_records.h"
#include "library_harness.h"

namespace orvane::commands::library::testing {
namespace {

using Waveforms = LibraryCommandsTest;

// A stored row's BLOBs as SQL hex literals.
std::string hex(const std::vector<std::byte>& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out = "X'";
  for (std::byte b : bytes) {
    out += digits[std::to_integer<int>(b) >> 4];
    out += digits[std::to_integer<int>(b) & 15];
  }
  return out + "'";
}

TEST_F(Waveforms, AnswersStoredRowsOncePerSoundInRequestOrder) {
  add_library(1);
  infra::audio::WaveformPeaks peaks;
  peaks.channels = {{{-0.5f, -0.25f}, {0.5f, 0.25f}}};
  peaks.total_samples = 1000;
  peaks.samples_per_peak = 500;
  infra::audio::WaveformSpectrum spectrum;
  spectrum.channels = {{{0.5f, 1.0f}}};
  spectrum.samples_per_peak = 500;
  auto blobs = infra::audio::encode_waveform_blob(peaks, spectrum);
  ASSERT_TRUE(blobs && blobs->spectrum);
  lib(1, "INSERT INTO wf.waveforms (file_id, peaks, spectrum, generated_at) VALUES "
         "(1, " + hex(blobs->peaks) + ", " + hex(*blobs->spectrum) + ", 0), "
         "(2, X'', " + hex(*blobs->spectrum) + ", 0), "
         "(3, X'0102', NULL, 0)");

  auto r = call("get_waveform_peaks", {{"keys", json::Json::array({
                                            {{"libraryId", 1}, {"fileId", 2}},
                                            {{"libraryId", 1}, {"fileId", 1}},
                                            {{"libraryId", 1}, {"fileId", 2}},
                                            {{"libraryId", 1}, {"fileId", 9}},
                                            {{"libraryId", 1}, {"fileId", 3}},
                                        })}});
  ASSERT_TRUE(r.ok) << r.value.dump();
  ASSERT_EQ(r.value.size(), 3u) << r.value.dump();
  EXPECT_EQ(r.value[0]["fileId"], 2);
  EXPECT_TRUE(r.value[0]["waveform"].is_null()) << "an empty peaks BLOB gives no waveform";
  EXPECT_EQ(r.value[0]["spectrum"]["channels"][0]["centroid"].size(), 2u);
  EXPECT_EQ(r.value[1]["fileId"], 1);
  EXPECT_EQ(r.value[1]["waveform"]["channels"][0]["max"][0], 0.5);
  EXPECT_EQ(r.value[1]["waveform"]["totalSamples"], 1000);
  EXPECT_EQ(r.value[2]["fileId"], 3);
  EXPECT_TRUE(r.value[2]["waveform"].is_null()) << "a BLOB the decoder refuses is no failure";
  EXPECT_TRUE(r.value[2]["spectrum"].is_null());

  auto empty = call("get_waveform_peaks", {{"keys", json::Json::array()}});
  ASSERT_TRUE(empty.ok);
  EXPECT_EQ(empty.value, json::Json::array());

  auto unknown = call("get_waveform_peaks", {{"keys", json::Json::array({{{"libraryId", 7}, {"fileId", 1}}})}});
  ASSERT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.value, "library id 7 not found");

  auto scratch = call("get_waveform_peaks", {{"keys", json::Json::array({{{"libraryId", 0}, {"fileId", 4}},
                                                                         {{"libraryId", 1}, {"fileId", 1}}})}});
  ASSERT_TRUE(scratch.ok) << "scratch keys are left out, library keys answered";
  EXPECT_EQ(scratch.value.size(), 1u);

  auto malformed = call("get_waveform_peaks", {{"keys", json::Json::array({{{"libraryId", -1}, {"fileId", 1}}})}});
  EXPECT_FALSE(malformed.ok);
}

}  // namespace
}  // namespace orvane::commands::library::testing
