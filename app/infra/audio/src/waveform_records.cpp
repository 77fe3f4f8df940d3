#include "infra_audio/waveform_records.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

#include "base/logging.h"

namespace orvane::infra::audio {
namespace {

constexpr std::string_view kLog = "orvane::infra::waveform";
constexpr std::size_t kPeaksHeader = 14, kSpectrumHeader = 10;
constexpr std::uint8_t kVersion = 1;

std::uint32_t saturate_u32(std::uint64_t v) {
  return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v);
}

class Writer {
 public:
  explicit Writer(std::size_t size) : out_(size) {}
  void u8(std::uint8_t v) { out_[at_++] = std::byte{v}; }
  void u16(std::uint16_t v) { u8(v & 0xFF), u8(v >> 8); }
  void u32(std::uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); }
  void f32(float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    u32(bits);
  }
  std::vector<std::byte> take() { return std::move(out_); }

 private:
  std::vector<std::byte> out_;
  std::size_t at_ = 0;
};

std::uint8_t b(std::span<const std::byte> s, std::size_t i) { return std::to_integer<std::uint8_t>(s[i]); }
std::uint16_t u16(std::span<const std::byte> s, std::size_t i) { return b(s, i) | (b(s, i + 1) << 8); }
std::uint32_t u32(std::span<const std::byte> s, std::size_t i) {
  return std::uint32_t{u16(s, i)} | (std::uint32_t{u16(s, i + 2)} << 16);
}
float f32(std::span<const std::byte> s, std::size_t i) {
  const std::uint32_t bits = u32(s, i);
  float v;
  std::memcpy(&v, &bits, 4);
  return v;
}

std::uint8_t quantise(float v) {
  if (std::isnan(v)) return 0;
  const double q = std::round(std::clamp(double(v), 0.0, 1.0) * 255.0);
  return static_cast<std::uint8_t>(std::clamp(q, 0.0, 255.0));
}

// --- JSON fallback -------------------------------------------------------
// Older rows hold the records as JSON: objects with named members or arrays
// of the same members in order. Errors name the expected struct.
using J = json::Json;
template <typename T>
using Read = Result<T, std::string>;

std::string expected_struct(const J& v, std::string_view name) {
  return "invalid type: " + std::string(v.type_name()) + ", expected struct " + std::string(name);
}

// The members of a struct, by name from an object or by position from an array.
Read<std::vector<const J*>> members(const J& v, std::initializer_list<std::string_view> names,
                                    std::string_view type) {
  std::vector<const J*> out;
  if (v.is_array()) {
    if (v.size() != names.size()) {
      return unexpected("invalid length " + std::to_string(v.size()) + ", expected struct " +
                        std::string(type) + " with " + std::to_string(names.size()) + " elements");
    }
    for (const auto& e : v) out.push_back(&e);
    return out;
  }
  if (!v.is_object()) return unexpected(expected_struct(v, type));
  for (auto name : names) {
    auto it = v.find(std::string(name));
    if (it == v.end()) return unexpected("missing field `" + std::string(name) + "`");
    out.push_back(&*it);
  }
  return out;
}

Read<std::vector<float>> floats(const J& v) {
  if (!v.is_array()) return unexpected("invalid type: " + std::string(v.type_name()) + ", expected a sequence");
  std::vector<float> out;
  out.reserve(v.size());
  for (const auto& e : v) {
    if (!e.is_number()) return unexpected("invalid type: " + std::string(e.type_name()) + ", expected f32");
    out.push_back(e.get<float>());
  }
  return out;
}

template <typename T, typename F>
Read<std::vector<T>> list_of(const J& v, F read) {
  if (!v.is_array()) return unexpected("invalid type: " + std::string(v.type_name()) + ", expected a sequence");
  std::vector<T> out;
  for (const auto& e : v) {
    ORVANE_TRY_ASSIGN(auto item, read(e));
    out.push_back(std::move(item));
  }
  return out;
}

Read<ChannelPeaks> channel_peaks(const J& v) {
  ORVANE_TRY_ASSIGN(auto m, members(v, {"min", "max"}, "ChannelPeaks"));
  ORVANE_TRY_ASSIGN(auto min, floats(*m[0]));
  ORVANE_TRY_ASSIGN(auto max, floats(*m[1]));
  return ChannelPeaks{std::move(min), std::move(max)};
}

Read<SpectrumChannel> spectrum_channel(const J& v) {
  ORVANE_TRY_ASSIGN(auto m, members(v, {"centroid"}, "SpectrumChannel"));
  ORVANE_TRY_ASSIGN(auto c, floats(*m[0]));
  return SpectrumChannel{std::move(c)};
}

Read<WaveformPeaks> peaks_from_json(const J& v) {
  ORVANE_TRY_ASSIGN(auto m,
                    members(v, {"channels", "totalSamples", "samplesPerPeak"}, "WaveformPeaks"));
  ORVANE_TRY_ASSIGN(auto channels, list_of<ChannelPeaks>(*m[0], channel_peaks));
  ORVANE_TRY_ASSIGN(auto total, json::as_u64(*m[1]));
  ORVANE_TRY_ASSIGN(auto per, json::as_u64(*m[2]));
  return WaveformPeaks{std::move(channels), total, per};
}

Read<WaveformSpectrum> spectrum_from_json(const J& v) {
  ORVANE_TRY_ASSIGN(auto m, members(v, {"channels", "samplesPerPeak"}, "WaveformSpectrum"));
  ORVANE_TRY_ASSIGN(auto channels, list_of<SpectrumChannel>(*m[0], spectrum_channel));
  ORVANE_TRY_ASSIGN(auto per, json::as_u64(*m[1]));
  return WaveformSpectrum{std::move(channels), per};
}

template <typename T, typename F>
std::optional<T> json_fallback(std::span<const std::byte> bytes, F read, const char* what) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  auto parsed = json::parse_strict(text);
  Read<T> value = parsed ? read(*parsed) : Read<T>(unexpected(parsed.error()));
  if (!value) {
    logging::debug(kLog, "waveform {} JSON fallback decode failed ({} bytes): {}", what,
                   bytes.size(), value.error());
    return std::nullopt;
  }
  return std::move(*value);
}

}  // namespace

std::optional<WaveformBlobs> encode_waveform_blob(const WaveformPeaks& peaks,
                                                  const WaveformSpectrum& spectrum) {
  const std::size_t c = peaks.channels.size();
  if (c == 0 || c > 255) return std::nullopt;
  const std::size_t p = peaks.channels[0].min.size();
  if (p > 65535) return std::nullopt;
  for (const auto& ch : peaks.channels) {
    if (ch.min.size() != p || ch.max.size() != p) return std::nullopt;
  }
  Writer w(kPeaksHeader + 8 * c * p);
  w.u8('R'), w.u8('W'), w.u8(kVersion), w.u8(static_cast<std::uint8_t>(c));
  w.u16(static_cast<std::uint16_t>(p));
  w.u32(saturate_u32(peaks.total_samples));
  w.u32(saturate_u32(peaks.samples_per_peak));
  for (const auto& ch : peaks.channels) {
    for (float v : ch.min) w.f32(v);
    for (float v : ch.max) w.f32(v);
  }
  WaveformBlobs out{w.take(), std::nullopt};

  const std::size_t sc = spectrum.channels.size();
  if (sc == 0 || sc > 255) return out;
  const std::size_t n = spectrum.channels[0].centroid.size();
  if (n > 65535) return out;
  for (const auto& ch : spectrum.channels) {
    if (ch.centroid.size() != n) return out;
  }
  Writer s(kSpectrumHeader + sc * n);
  s.u8('R'), s.u8('S'), s.u8(kVersion), s.u8(static_cast<std::uint8_t>(sc));
  s.u16(static_cast<std::uint16_t>(n));
  s.u32(saturate_u32(spectrum.samples_per_peak));
  for (const auto& ch : spectrum.channels) {
    for (float v : ch.centroid) s.u8(quantise(v));
  }
  out.spectrum = s.take();
  return out;
}

std::optional<WaveformPeaks> decode_peaks_blob(std::span<const std::byte> bytes) {
  if (bytes.size() < 2 || b(bytes, 0) != 'R' || b(bytes, 1) != 'W') {
    return json_fallback<WaveformPeaks>(bytes, peaks_from_json, "peaks");
  }
  if (bytes.size() < kPeaksHeader) {
    logging::debug(kLog, "waveform peaks binary too short: {} bytes", bytes.size());
    return std::nullopt;
  }
  if (b(bytes, 2) != kVersion) {
    logging::debug(kLog, "waveform peaks binary unsupported version: {}", b(bytes, 2));
    return std::nullopt;
  }
  const std::size_t c = b(bytes, 3), p = u16(bytes, 4);
  const std::size_t expected = kPeaksHeader + 8 * c * p;
  if (bytes.size() != expected) {
    logging::debug(kLog, "waveform peaks binary length mismatch: got {}, expected {} (ch={} peak={})",
                   bytes.size(), expected, c, p);
    return std::nullopt;
  }
  WaveformPeaks out;
  out.total_samples = u32(bytes, 6);
  out.samples_per_peak = u32(bytes, 10);
  out.channels.resize(c);
  std::size_t at = kPeaksHeader;
  for (auto& ch : out.channels) {
    ch.min.resize(p);
    ch.max.resize(p);
    for (auto& v : ch.min) v = f32(bytes, at), at += 4;
    for (auto& v : ch.max) v = f32(bytes, at), at += 4;
  }
  return out;
}

std::optional<WaveformSpectrum> decode_spectrum_blob(std::span<const std::byte> bytes) {
  if (bytes.size() < 2 || b(bytes, 0) != 'R' || b(bytes, 1) != 'S') {
    return json_fallback<WaveformSpectrum>(bytes, spectrum_from_json, "spectrum");
  }
  if (bytes.size() < kSpectrumHeader) {
    logging::debug(kLog, "waveform spectrum binary too short: {} bytes", bytes.size());
    return std::nullopt;
  }
  if (b(bytes, 2) != kVersion) {
    logging::debug(kLog, "waveform spectrum binary unsupported version: {}", b(bytes, 2));
    return std::nullopt;
  }
  const std::size_t c = b(bytes, 3), n = u16(bytes, 4);
  const std::size_t expected = kSpectrumHeader + c * n;
  if (bytes.size() != expected) {
    logging::debug(kLog,
                   "waveform spectrum binary length mismatch: got {}, expected {} (ch={} peak={})",
                   bytes.size(), expected, c, n);
    return std::nullopt;
  }
  WaveformSpectrum out;
  out.samples_per_peak = u32(bytes, 6);
  out.channels.resize(c);
  std::size_t at = kSpectrumHeader;
  for (auto& ch : out.channels) {
    ch.centroid.resize(n);
    for (auto& v : ch.centroid) v = static_cast<float>(b(bytes, at++)) / 255.0f;
  }
  return out;
}

json::Json float_json(float value) {
  if (!std::isfinite(value)) return nullptr;
  // The double nearest to the float's shortest decimal, so that the JSON
  // writer prints that decimal and not the float's full binary expansion.
  char buf[32];
  const auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
  double d = 0.0;
  std::from_chars(buf, end, d);
  return d;
}

namespace {
json::Json float_list(const std::vector<float>& values) {
  json::Json out = json::Json::array();
  for (float v : values) out.push_back(float_json(v));
  return out;
}
}  // namespace

json::Json peaks_json(const std::optional<WaveformPeaks>& peaks) {
  if (!peaks) return nullptr;
  json::Json channels = json::Json::array();
  for (const auto& ch : peaks->channels) {
    json::Json c = json::Json::object();
    c["min"] = float_list(ch.min);
    c["max"] = float_list(ch.max);
    channels.push_back(std::move(c));
  }
  json::Json out = json::Json::object();
  out["channels"] = std::move(channels);
  out["totalSamples"] = peaks->total_samples;
  out["samplesPerPeak"] = peaks->samples_per_peak;
  return out;
}

json::Json spectrum_json(const std::optional<WaveformSpectrum>& spectrum) {
  if (!spectrum) return nullptr;
  json::Json channels = json::Json::array();
  for (const auto& ch : spectrum->channels) {
    json::Json c = json::Json::object();
    c["centroid"] = float_list(ch.centroid);
    channels.push_back(std::move(c));
  }
  json::Json out = json::Json::object();
  out["channels"] = std::move(channels);
  out["samplesPerPeak"] = spectrum->samples_per_peak;
  return out;
}

}  // namespace orvane::infra::audio
