// Probe verdicts on made-up headers and the copy naming rules.
#include "domain_scratch/probe_naming.h"

#include <gtest/gtest.h>

#include <fstream>

#include "domain_scratch/scratch_store.h"
#include "scratch_fixture.h"

namespace orvane::domain::scratch {
namespace {

namespace fs = std::filesystem;

// A WAV header declaring `declared_frames` of 16-bit audio, followed by
// `present_frames` frames of silence.
void write_wav(const fs::path& p, std::uint16_t channels, std::uint32_t declared_frames, std::uint32_t present_frames) {
  const std::uint32_t align = channels * 2u;
  auto le = [](std::ofstream& o, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) o.put(static_cast<char>(v >> (8 * i)));
  };
  std::ofstream o(p, std::ios::binary);
  o << "RIFF";
  le(o, 36 + declared_frames * align, 4);
  o << "WAVEfmt ";
  le(o, 16, 4);
  le(o, 1, 2);
  le(o, channels, 2);
  le(o, 44100, 4);
  le(o, 44100 * align, 4);
  le(o, align, 2);
  le(o, 16, 2);
  o << "data";
  le(o, declared_frames * align, 4);
  o << std::string(static_cast<std::size_t>(present_frames) * align, '\0');
}

TEST(ProbeScratchSource, Verdicts) {
  orvane::testing::TempDir tmp;
  struct Case {
    const char* name;
    std::uint16_t channels;
    std::uint32_t declared, present;
    ProbeVerdict want;
  };
  const Case cases[] = {
      {"whole", 2, 4410, 4410, ProbeVerdict::Accepted},
      // A cut-short WAV is taken with the audio it has when a tenth of a
      // second is left, whatever size its header declares.
      {"10 s declared, 0.05 s present", 1, 441000, 2205, ProbeVerdict::TruncatedTooShort},
      {"10 s declared, 0.1 s present", 1, 441000, 4410, ProbeVerdict::Accepted},
      {"0 channels", 0, 100, 100, ProbeVerdict::ZeroRateOrChannels},
      {"65 channels", 65, 10, 10, ProbeVerdict::TooManyChannels},
      {"64 channels", 64, 10, 10, ProbeVerdict::Accepted},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path p = tmp / "x.wav";
    write_wav(p, c.channels, c.declared, c.present);
    const ProbeVerdict got = probe_scratch_source(p);
    // A header the parser refuses outright counts as unreadable too.
    if (c.want == ProbeVerdict::ZeroRateOrChannels || c.want == ProbeVerdict::TooManyChannels) {
      EXPECT_TRUE(got == c.want || got == ProbeVerdict::HeaderUnreadable);
    } else {
      EXPECT_EQ(got, c.want);
    }
  }
  EXPECT_EQ(probe_scratch_source(tmp.path()), ProbeVerdict::HeaderUnreadable);
}

TEST(ScratchCopyName, Rules) {
  struct Case {
    const char* name;
    std::optional<ClampedRange> range;
    std::optional<std::string> requested;
    const char* source;
    const char* want;
  };
  const Case cases[] = {
      {"own name", std::nullopt, std::nullopt, "/in/door slam.WAV", "door slam.WAV"},
      {"requested name", std::nullopt, "Take 3", "/in/door slam.WAV", "Take 3.wav"},
      // Fault mended: the window sends a dropped file's own name; no "a.wav.wav".
      {"requested name with the extension", std::nullopt, "a.WAV", "/in/a.wav", "a.wav"},
      {"excerpt", ClampedRange{1500, 3250}, "ignored", "/in/door slam.WAV", "door slam [1.500-3.250s].wav"},
      {"hidden file", std::nullopt, std::nullopt, "/in/.hidden", "hidden"},
      {"hidden excerpt", ClampedRange{0, 1000}, std::nullopt, "/in/.hidden", "hidden [0.000-1.000s].wav"},
      {"dots and slashes", std::nullopt, "../..//", "/in/a.mp3", "a.mp3"},
      {"odd extension", std::nullopt, "x", "/in/take.mp3~", "x"},
      {"odd extension kept whole", std::nullopt, std::nullopt, "/in/take.mp3~", "take.mp3~"},
      {"nothing usable", std::nullopt, std::nullopt, "/in/...", "scratch_20260101-000000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(scratch_copy_name(c.range, c.requested, c.source, "20260101-000000"), c.want);
  }
}

TEST(SanitizeScratchName, DropsControlsAndTrims) {
  EXPECT_EQ(sanitize_scratch_name("  ..Door..  "), "Door");
  EXPECT_EQ(sanitize_scratch_name(".."), "");
  EXPECT_EQ(sanitize_scratch_name("a\x01/b\\c\xC2\x85"), "abc");
  EXPECT_EQ(trim_dots("..a.b.."), "a.b");
}

TEST(IsFloatFormat, TrimsAndIgnoresCase) {
  EXPECT_TRUE(is_float_format(std::string(" IEEE_Float ")));
  EXPECT_TRUE(is_float_format(std::string("float")));
  // No-break and ideographic spaces count as white space too.
  EXPECT_TRUE(is_float_format(std::string("\xC2\xA0" "float" "\xE3\x80\x80")));
  EXPECT_FALSE(is_float_format(std::string("pcm")));
  EXPECT_FALSE(is_float_format(std::nullopt));
}

}  // namespace
}  // namespace orvane::domain::scratch
