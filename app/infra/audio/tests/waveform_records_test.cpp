// Stored waveform records: byte layout, refusals, the JSON fallback of older
// rows and the JSON sent to the front-end.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "infra_audio/waveform_records.h"

namespace orvane::infra::audio {
namespace {

// Passes waveform peaks and spectra through their stored form and their JSON form, and compares
// sizes, values and refusals. Records come either from the encoder or from hand-written strings,
// which this helper views as bytes without copying, so the string must outlive the span. The
// encoder is strict about shape, while the decoder also takes JSON that the encoder would never
// have stored.
std::span<const std::byte> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::byte*>(s.data()), s.size()};
}

WaveformPeaks stereo(std::size_t n) {
  // With n at 200 the shape agrees with itself: 200 peaks of 240 samples are 48000 samples.
  WaveformPeaks p{{{std::vector<float>(n, -0.5f), std::vector<float>(n, 0.5f)},
                   {std::vector<float>(n, -0.25f), std::vector<float>(n, 0.25f)}},
                  48000,
                  240};
  return p;
}

TEST(WaveformRecords, RoundTripAndSizes) {
  WaveformPeaks peaks = stereo(200);
  peaks.channels[0].min[3] = std::nanf("");
  // Saturating gives 4294967295; a plain cut to 32 bits would give 705032704, a believable but
  // wrong length.
  peaks.total_samples = 5000000000;  // beyond 32 bits: saturates
  WaveformSpectrum spectrum{{{std::vector<float>(200, 0.5f)}, {std::vector<float>(200, 2.0f)}}, 240};
  spectrum.channels[0].centroid[0] = -1.0f;
  auto blobs = encode_waveform_blob(peaks, spectrum);
  ASSERT_TRUE(blobs);
  // 14 header bytes plus 2 channels of 200 min and 200 max floats at 4 bytes each: 14 + 3200.
  EXPECT_EQ(blobs->peaks.size(), 3214u);
  ASSERT_TRUE(blobs->spectrum);
  // A centroid takes one byte: 10 header bytes plus 2 channels of 200.
  EXPECT_EQ(blobs->spectrum->size(), 410u);

  auto back = decode_peaks_blob(blobs->peaks);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->total_samples, 4294967295u);
  EXPECT_EQ(back->samples_per_peak, 240u);
  EXPECT_TRUE(std::isnan(back->channels[0].min[3]));
  EXPECT_EQ(back->channels[1].max[199], 0.25f);
  // The NaN survives in the record as a float and turns into null only in JSON, which has no NaN.
  EXPECT_EQ(peaks_json(back)["channels"][0]["min"][3], nullptr);

  auto s = decode_spectrum_blob(*blobs->spectrum);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->channels[0].centroid[0], 0.0f);
  // Centroids are clamped to 0..1 and stored in 255 steps: 0.5 is 127.5 steps, rounded to 128, so
  // it does not come back exactly. The values -1.0 and 2.0 come back as 0.0 and 1.0.
  EXPECT_EQ(s->channels[0].centroid[1], 128.0f / 255.0f);
  EXPECT_EQ(s->channels[1].centroid[0], 1.0f);
}

TEST(WaveformRecords, ImpossibleShapesAreNotStored) {
  WaveformPeaks ragged = stereo(10);
  ragged.channels[1].max.pop_back();
  EXPECT_FALSE(encode_waveform_blob(ragged, {}));
  EXPECT_FALSE(encode_waveform_blob(WaveformPeaks{}, {}));

  WaveformSpectrum uneven{{{std::vector<float>(10)}, {std::vector<float>(9)}}, 1};
  // A misshapen spectrum costs only itself: the peaks are still stored, whereas misshapen peaks
  // leave no record at all.
  auto blobs = encode_waveform_blob(stereo(10), uneven);
  ASSERT_TRUE(blobs);
  EXPECT_FALSE(blobs->spectrum);
  EXPECT_FALSE(encode_waveform_blob(stereo(10), {})->spectrum);
}

TEST(WaveformRecords, MalformedValuesDecodeToNothing) {
  // The lengths are given because the literals contain zero bytes, where a plain C string would
  // end.
  std::string header14 = std::string("RW\x01\x00\x00\x00", 6) + std::string("\x10\x00\x00\x00\x20\x00\x00\x00", 8);
  struct Case {
    const char* name;
    std::string bytes;
    bool peaks_ok;
  };
  // A bare 14-byte header is a complete record without channels; one byte fewer or four more is
  // refused. JSON may be positional or keyed: an extra key is ignored, a repeated or missing one
  // refuses the value. Lists of unequal length, which the encoder rejects, are accepted here.
  const Case cases[] = {
      {"empty record with two totals", header14, true},
      {"13 bytes with the magic", header14.substr(0, 13), false},
      {"unknown version is not read as JSON", "RW\x02" + header14.substr(3), false},
      {"body length differs", header14 + "1234", false},
      {"one byte goes to JSON", "[", false},
      {"array form", "[[], 0, 0]", true},
      {"object form with an extra key", R"({"channels":[],"totalSamples":1,"samplesPerPeak":2,"x":3})", true},
      {"repeated key", R"({"channels":[],"channels":[],"totalSamples":1,"samplesPerPeak":2})", false},
      {"missing key", R"({"channels":[],"totalSamples":1})", false},
      {"trailing data", "[[], 0, 0] x", false},
      {"ragged JSON lists are taken as they are", R"([[{"min":[1,2],"max":[3]}], 5, 6])", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode_peaks_blob(bytes_of(c.bytes)).has_value(), c.peaks_ok);
  }
  auto empty = decode_peaks_blob(bytes_of(header14));
  EXPECT_TRUE(empty->channels.empty());
  // The two totals are little-endian 32-bit numbers: bytes 10 00 00 00 read as 16, and 20 00 00 00
  // as 32.
  EXPECT_EQ(empty->total_samples, 16u);
  EXPECT_EQ(empty->samples_per_peak, 32u);
  EXPECT_EQ(decode_peaks_blob(bytes_of("[[], 0, 0]"))->channels.size(), 0u);
  EXPECT_TRUE(decode_spectrum_blob(bytes_of(R"({"channels":[[[0.5]]],"samplesPerPeak":7})")));
  EXPECT_FALSE(decode_spectrum_blob(bytes_of(std::string("RS\x01\x01\x02\x00\x00\x00\x00\x00\x01", 11))));
}

TEST(WaveformRecords, JsonWritesShortestFloatsAndNullForAbsent) {
  // 0.1f must print as 0.1, not as its widened double 0.10000000149; infinity becomes null, as NaN
  // does.
  WaveformPeaks p{{{{0.1f, -1.0f}, {INFINITY, 0.5f}}}, 2, 1};
  EXPECT_EQ(peaks_json(p).dump(),
            R"({"channels":[{"min":[0.1,-1.0],"max":[null,0.5]}],"totalSamples":2,"samplesPerPeak":1})");
  EXPECT_EQ(peaks_json(std::nullopt), nullptr);
  EXPECT_EQ(spectrum_json(WaveformSpectrum{}).dump(), R"({"channels":[],"samplesPerPeak":0})");
}

}  // namespace
}  // namespace orvane::infra::audio
