// Cutting whole files at their silences: where the loud parts begin and end,
// padding and merging, files that are silent or unreadable, item ranges,
// cancelling, and a whole send that places each part.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <future>

#include "daw/silence.h"
#include "reaper_ext_testing/hosted.h"

namespace orvane::daw {
namespace {

using Segments = std::vector<std::pair<double, double>>;

// 1 kHz mono: `loud` marks the frames at full scale, the rest are silent.
std::vector<float> frames(size_t n, std::vector<std::pair<size_t, size_t>> loud, float level = 1.0f) {
  // Each range is half-open and clipped to n: {100, 150} fills frames 100 to 149, which at 1 kHz
  // is 0.1 s to 0.15 s. So frame numbers in the tests read directly as milliseconds.
  std::vector<float> out(n, 0.0f);
  for (auto [a, b] : loud) {
    for (size_t i = a; i < b && i < n; ++i) out[i] = level;
  }
  return out;
}

// 16-bit mono PCM at 1 kHz.
std::string wav(const std::vector<float>& samples) {
  // Writes the lowest n bytes of v, least significant first, as WAV requires: le(1000, 2) gives E8
  // 03.
  auto le = [](std::uint32_t v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    return s;
  };
  std::string data;
  for (float f : samples) data += le(static_cast<std::uint16_t>(static_cast<std::int16_t>(f * 32767)), 2);
  const auto size = static_cast<std::uint32_t>(data.size());
  // The RIFF size counts everything after its own field: 4 bytes of "WAVE", 24 of the fmt chunk
  // and 8 of the data header make 36, plus the samples. The byte rate 2000 is 1000 frames of 2
  // bytes.
  return "RIFF" + le(36 + size, 4) + "WAVE" + "fmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(1000, 4) + le(2000, 4) +
         le(2, 2) + le(16, 2) + "data" + le(size, 4) + data;
}

void expect_segments(const Segments& got, const Segments& want, const std::string& name) {
  // Leaves this helper before the loop could index past the shorter list; the calling test itself
  // goes on.
  ASSERT_EQ(got.size(), want.size()) << name;
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i].first, want[i].first, 1e-9) << name << " #" << i;
    EXPECT_NEAR(got[i].second, want[i].second, 1e-9) << name << " #" << i;
  }
}

TEST(LoudParts, SegmentsSplitPadAndMerge) {
  struct Case {
    const char* name;
    std::vector<float> samples;
    SilenceSettings settings;
    Segments want;
  };
  // Threshold in dB, shortest silence that splits, then padding before and after, all three in
  // milliseconds. Zero padding lets the expected times equal the loud frames.
  const SilenceSettings bare{-48, 200, 0, 0};
  // In the second case the gap of 150 ms is under 200 ms, so the parts stay one. In the padding
  // case 5 - 10 is cut to 0 and 990 + 100 to the end at 1000. In the merging case the 250 ms gap
  // does split, but padding gives 0-350 and 300-650, which overlap and become 0-650. A level of
  // 0.001 is -60 dB, below the threshold of -48.
  const std::vector<Case> cases = {
      {"two parts", frames(1000, {{100, 150}, {500, 600}}), bare, {{0.1, 0.15}, {0.5, 0.6}}},
      {"a short silence does not split", frames(1000, {{100, 150}, {300, 400}}), bare, {{0.1, 0.4}}},
      {"padding, cut at the ends", frames(1000, {{5, 50}, {900, 990}}), {-48, 200, 10, 100}, {{0, 0.15}, {0.89, 1.0}}},
      {"padding that meets merges", frames(1000, {{100, 150}, {400, 450}}), {-48, 200, 100, 200},
       {{0.0, 0.65}}},
      {"all silent", frames(1000, {}), bare, {}},
      {"below the threshold", frames(1000, {{100, 200}}, 0.001f), bare, {}},
  };
  for (const auto& c : cases) {
    LoudParts parts(1000, 1, c.settings);
    parts.add(c.samples);
    expect_segments(parts.finish(), c.want, c.name);
  }
  // Stereo: the louder channel counts; NaN never does.
  LoudParts stereo(1000, 2, bare);
  std::vector<float> s(2000, 0.0f);
  // Samples are interleaved, so this is the second channel of frame 300 alone, with the first
  // silent. One loud frame gives a part 1 ms long.
  s[2 * 300 + 1] = 1.0f;
  s[2 * 600] = std::nanf("");
  stereo.add(s);
  expect_segments(stereo.finish(), {{0.3, 0.301}}, "stereo");
}

// Out-of-range numbers go to the nearest limit (-120 to -96, 9000 to 4000), while a value of the
// wrong type and a missing one take the defaults, 10 and 100.
TEST(LoudParts, SettingsAreResolvedAndClamped) {
  const auto s = resolve_silence_settings(json::Json::parse(R"({"thresholdDb":-120,"minSilenceMs":9000,"padPreMs":"x"})"));
  EXPECT_EQ(s.threshold_db, -96);
  EXPECT_EQ(s.min_silence_ms, 4000);
  EXPECT_EQ(s.pad_pre_ms, 10);
  EXPECT_EQ(s.pad_post_ms, 100);
}

class Detection : public ::testing::Test {
 protected:
  std::string file(const std::string& name, const std::string& bytes) {
    const std::string p = dir.path() + "/" + name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }
  SendPayloadItem item(const std::string& path, std::optional<double> start = {}, std::optional<double> end = {}) {
    SendPayloadItem i;
    i.path = path;
    i.start_s = start;
    i.end_s = end;
    return i;
  }
  reaper_testing::TempDir dir;
  SilenceSettings bare{-48, 200, 0, 0};
};

TEST_F(Detection, EachFileIsReadOnceAndItsItemsGetItsSegments) {
  const std::string two = file("two.wav", wav(frames(1000, {{100, 150}, {500, 600}})));
  const std::string quiet = file("quiet.wav", wav(frames(500, {})));
  const std::string junk = file("junk.wav", "not audio at all");
  // The last two items reuse two.wav with ranges. 0.2-0.4 falls between its loud parts, at
  // 0.1-0.15 and 0.5-0.6, so it holds nothing loud; 0.0-0.12 overlaps the first.
  std::vector<SendPayloadItem> items{item(two), item(quiet), item(junk), item(two, 0.2, 0.4), item(two, 0.0, 0.12)};
  std::vector<double> ratios;
  std::atomic<bool> cancel{false};
  auto notices = detect_send_silence(items, bare, cancel, [&](double r) { ratios.push_back(r); });
  ASSERT_TRUE(notices) << notices.error().message;
  std::vector<std::pair<std::string, std::string>> got;
  for (const auto& n : *notices) got.push_back({n.name, n.kind});
  // Notices follow the item order. The one for two.wav belongs to the item with the silent range;
  // the other two items of that file raise none.
  EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{
                     {"quiet.wav", "allSilent"}, {"junk.wav", "unreadable"}, {"two.wav", "allSilent"}}));
  expect_segments(*items[0].segments, {{0.1, 0.15}, {0.5, 0.6}}, "whole");
  expect_segments(*items[1].segments, {{0, 0.5}}, "silent file sent whole");
  EXPECT_FALSE(items[2].segments);  // unreadable: sent whole
  EXPECT_FALSE(items[3].segments);  // its range holds nothing loud
  expect_segments(*items[4].segments, {{0.1, 0.15}, {0.5, 0.6}}, "not cut to the range");
  ASSERT_FALSE(ratios.empty());
  // Progress must start at 0, end at 1 and never step back, even with an unreadable file among the
  // items.
  EXPECT_EQ(ratios.front(), 0);
  EXPECT_EQ(ratios.back(), 1);
  EXPECT_TRUE(std::is_sorted(ratios.begin(), ratios.end()));
}

TEST_F(Detection, ACancelStopsItWithNothingKept) {
  // Twenty seconds of sound, long enough that the cancel arrives while detection is still under
  // way.
  const std::string long_file = file("long.wav", wav(frames(20000, {{100, 200}})));
  std::vector<SendPayloadItem> items{item(long_file), item(long_file)};
  std::atomic<bool> cancel{false};
  // Cancelled after the first block.
  auto r = detect_send_silence(items, bare, cancel, [&](double ratio) {
    // The opening report of 0 is passed over, so the cancel comes only after some reading was
    // done.
    if (ratio > 0) cancel = true;
  });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, DawErrorCode::Cancelled);
  EXPECT_EQ(r.error().message, "無音の検出を取り消しました");
  // The loud part lies at the very start of the file, yet a cancelled run must leave the items
  // without segments.
  EXPECT_FALSE(items[0].segments);
}

}  // namespace
}  // namespace orvane::daw

namespace orvane::daw {
namespace {

// Leaves records() to the base class and forbids no folder, as this send is only about cutting and
// placing.
class OneFolderSounds : public SoundSource {
 public:
  explicit OneFolderSounds(std::string folder) : folder_(std::move(folder)) {}
  Result<std::vector<ResolvedSound>, DawCommandError> resolve(const std::vector<SendItem>& items) override {
    std::vector<ResolvedSound> out;
    for (const auto& i : items) out.push_back({"id:" + std::to_string(i.file_id), folder_ + "/s" + std::to_string(i.file_id) + ".wav"});
    return out;
  }
  Result<std::vector<std::string>, DawCommandError> forbidden_dirs() override { return std::vector<std::string>{}; }

 private:
  std::string folder_;
};

TEST(WholeSend, EachLoudPartIsPlacedAndNoticesComeBack) {
  reaper_testing::Hosted hosted;
  hosted.host->config().project_media_dir = hosted.dir.path() + "/media";
  std::filesystem::create_directories(hosted.dir.path() + "/library");
  std::ofstream(hosted.dir.path() + "/library/s0.wav", std::ios::binary) << wav(frames(1000, {{100, 150}, {500, 600}}));
  std::ofstream(hosted.dir.path() + "/library/s1.wav", std::ios::binary) << wav(frames(1000, {}));
  DawSendJobs jobs;
  OneFolderSounds sounds(hosted.dir.path() + "/library");
  SendDeps deps;
  deps.jobs = &jobs;
  deps.sounds = &sounds;
  deps.endpoint = hosted.socket();
  deps.launcher = "/opt/orvane/orvane-cli";
  std::vector<json::Json> progress;
  deps.progress = [&](const json::Json& r) { progress.push_back(r); };
  SendRequest req;
  req.items = {{1, 0, std::nullopt, std::nullopt}, {1, 1, std::nullopt, std::nullopt}};
  req.whole = true;
  req.job_id = "j";
  // Zero padding keeps the two parts apart; the members not named here take their defaults.
  req.strip_silence = json::Json::parse(R"({"padPreMs":0,"padPostMs":0})");
  // The send waits on the extension, so it runs on another thread while this one pumps the host.
  // The locals it refers to outlive it because get() is called before they go.
  auto result = std::async(std::launch::async, [&] { return send_to_daw(deps, req); });
  hosted.host->pump_until([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  auto r = result.get();
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ((*r)["placed"], 3);  // two parts of the first sound, the silent one whole
  EXPECT_EQ((*r)["stripNotices"].dump(), R"([{"name":"s1.wav","kind":"allSilent"}])");
  ASSERT_FALSE(progress.empty());
  // Detection has to report before placing, since the parts to place are known only once the files
  // were read.
  EXPECT_EQ(progress.front()["phase"], "detect");
  EXPECT_EQ(progress.back()["phase"], "place");
}

}  // namespace
}  // namespace orvane::daw
