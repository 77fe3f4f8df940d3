// export files in clip mode over a real catalogue whose library holds small
// generated WAV and AIFC files: spans and speeds, the checks of each range
// against its file, dry-run estimates, fresh names, and a reader that goes
// away in the middle of a clip.
#include "cli_verbs/export_clips.h"

#include <fmt/format.h>

#include <fstream>
#include <regex>

#include "audio_core/sound_length.h"
#include "clip_fixtures.h"
#include "audio_core/compressed_reader.h"
#include "audio_core/probe.h"
#include "test_support/damaged_audio.h"
#include "test_support/length_fixtures.h"
#include "query_fixture.h"

namespace orvane::cli_verbs {
namespace {

namespace fs = std::filesystem;
namespace ex = domain::export_files;
using cli::CmdError;
using cli::FlagMap;
using cli::SortedJson;
using namespace cli::queries;
using namespace cli::queries::testing;

constexpr const char* kTakes = "0a1b2c3d-0000-4000-8000-000000000003";
constexpr const char* kAudioOnly =
    "partial export writes the audio only, as the app does: metadata (BWF, iXML, loop points, tags in the file) is not carried over";

// Records the reply; with `gone_after` the reader goes away once that many
// items have arrived and the command has shown signs of work since.
struct Recorder final : QueryReply {
  Result<void, CmdError> single(const SortedJson&) override { return {}; }
  void start_list() override {}
  Result<void, CmdError> item(const SortedJson& item) override {
    items.push_back(item);
    return {};
  }
  void end_meta(const SortedJson& fields) override { end = fields; }
  bool reader_gone() const override { return gone_after && items.size() >= *gone_after && marks_since > 0; }
  void mark_activity() override {
    if (gone_after && items.size() >= *gone_after) ++marks_since;
  }
  std::optional<std::size_t> gone_after;
  // The item of a sound: sounds come by name, not in the order of their ids.
  const SortedJson& of(const std::string& id) const {
    static const SortedJson none;
    for (const auto& item : items)
      if (item["id"] == id) return item;
    return none;
  }
  std::size_t marks_since = 0;
  std::vector<SortedJson> items;
  SortedJson end;
};

class ExportClips : public QueryFixture {
 protected:
  ExportClips() {
    root = tmp.path() / "takes";
    dest = tmp.path() / "handoff";
    fs::create_directories(root);
    fs::create_directories(dest);
    ex::testing::write_sine_wav(root / "two.wav", 44100, 88200, 440);  // 2 s, 16-bit mono
    ex::testing::write_sine_wav(root / "one.WAVE", 44100, 44100, 330);
    ex::testing::write_float_aifc(root / "pad.aifc", 48000);           // 1 s, float stereo
    library(3, kTakes, "Takes", root.string());
    file(kTakes, 1, "two.wav", 2000, 0);
    file(kTakes, 2, "one.WAVE", 1000, 0);
    file(kTakes, 3, "pad.aifc", 1000, 0);
    file(kTakes, 4, "gone.wav", 1000, 0);  // catalogued, not on disk
    rebuild();
  }
  Result<void, CmdError> run_export(FlagMap flags, std::vector<std::string> refs, Recorder& out) {
    cli::CmdRequest request;
    request.verb = "export";
    request.target = "files";
    request.refs = std::move(refs);
    request.flags = std::move(flags);
    QueryEnvironment env;
    env.services = [this]() -> Result<QueryServices, CmdError> { return services(); };
    env.data_folders = [this] { return std::vector<fs::path>{tmp.path() / "db_v5"}; };
    return export_files_command(env, request, out);
  }
  FlagMap with_dest(FlagMap flags) {
    flags["dest"] = {dest.string()};
    return flags;
  }
  static std::string sound(int id) { return std::string(kTakes) + ":" + std::to_string(id); }
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<std::string> dest_names() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dest)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  fs::path root, dest;
};

TEST_F(ExportClips, WholeFilesAtAnotherSpeedKeepTheirFormatAndReportWhatFailed) {
  Recorder out;
  auto done = run_export(with_dest({{"in", {"library:Takes"}}, {"speed", {"1.5"}}}), {}, out);
  ASSERT_TRUE(done) << done.error().message;
  ASSERT_EQ(out.items.size(), 4u);
  const auto& two = out.of(sound(1));
  EXPECT_EQ(two["id"], sound(1));
  EXPECT_EQ(two["source"], (root / "two.wav").string());
  EXPECT_EQ(two["format"], "wav");
  EXPECT_EQ(two["sample_rate"], 44100);
  EXPECT_EQ(two["channels"], 1);
  EXPECT_EQ(two["bit_depth"], 16);
  EXPECT_NEAR(two["length_s"].get<double>(), 2.0 / 1.5, 0.001);
  const fs::path written = two["dest"].get<std::string>();
  EXPECT_EQ(written.parent_path(), dest);
  EXPECT_TRUE(std::regex_match(written.filename().string(), std::regex(R"(two \[0m00\.000s-0m02\.000s\] [0-9a-f]{8}\.wav)")))
      << written;
  EXPECT_EQ(two["bytes"], fs::file_size(written));
  // The source's own extension and container are kept.
  EXPECT_EQ(fs::path(out.of(sound(2))["dest"].get<std::string>()).extension(), ".wave");
  EXPECT_EQ(out.of(sound(3))["format"], "aiff");
  EXPECT_EQ(out.of(sound(3))["bit_depth"], 32);
  EXPECT_EQ(out.of(sound(3))["channels"], 2);
  EXPECT_EQ(fs::path(out.of(sound(3))["dest"].get<std::string>()).extension(), ".aifc");
  EXPECT_EQ(out.of(sound(4))["dest"], nullptr);
  EXPECT_EQ(out.of(sound(4))["error"], (SortedJson{{"code", "notFound"}, {"message", "the file is not on disk"}}));
  EXPECT_FALSE(out.of(sound(4)).contains("format"));

  EXPECT_EQ(out.end["totals"]["written"], 3);
  EXPECT_EQ(out.end["totals"]["failed"], 1);
  EXPECT_EQ(out.end["totals"]["renamed"], 0);
  std::uint64_t sum = 0;
  for (int id = 1; id <= 3; ++id) sum += out.of(sound(id))["bytes"].get<std::uint64_t>();
  EXPECT_EQ(out.end["totals"]["bytes"], sum);
  EXPECT_EQ(out.end["error"]["code"], "partial");
  EXPECT_EQ(out.end["error"]["message"], "1 of 4 files could not be written");
  EXPECT_EQ(out.end["warnings"][0], kAudioOnly);
  EXPECT_FALSE(out.end.contains("cancelled"));
  EXPECT_EQ(dest_names().size(), 3u);  // the clips, no temporary beside them
}

// A range past a file's end names its length as the list and a clip's name
// do, in whole milliseconds (1.4637 s is 1.463 s).
TEST_F(ExportClips, ARangePastTheEndNamesTheLengthAsTheListDoes) {
  ex::testing::write_sine_wav(root / "odd.wav", 44100, 64552, 440);
  file(kTakes, 5, "odd.wav", 1463, 0);
  rebuild();
  Recorder past;
  ASSERT_TRUE(run_export(with_dest({{"range", {"1.5-2"}}}), {sound(5)}, past));
  ASSERT_EQ(past.items.size(), 1u);
  EXPECT_EQ(past.items[0]["error"]["message"], "the range starts at 1.5s but the file is 1.463s long");
  Recorder whole;
  ASSERT_TRUE(run_export(with_dest({{"range", {"0-"}}}), {sound(5)}, whole));
  ASSERT_EQ(whole.items.size(), 1u);
  EXPECT_NE(whole.items[0]["dest"].get<std::string>().find("-0m01.463s]"), std::string::npos) << whole.items[0]["dest"];
}

TEST_F(ExportClips, AnUnchangedSpanIsTheSourcesOwnSamples) {
  Recorder out;
  ASSERT_TRUE(run_export(with_dest({{"range", {"0.5-1"}}}), {sound(1)}, out));
  ASSERT_EQ(out.items.size(), 1u);
  const fs::path written = out.items[0]["dest"].get<std::string>();
  EXPECT_TRUE(std::regex_match(written.filename().string(), std::regex(R"(two \[0m00\.500s-0m01\.000s\] [0-9a-f]{8}\.wav)")));
  EXPECT_NEAR(out.items[0]["length_s"].get<double>(), 0.5, 1e-9);
  const std::string source = read(root / "two.wav");
  const std::string clip = read(written);
  const std::string span = source.substr(44 + 22050 * 2, 22050 * 2);
  ASSERT_GE(clip.size(), span.size());
  EXPECT_NE(clip.find(span), std::string::npos);
  // The notice comes first; the fixture's other libraries add the guard's notes after it.
  EXPECT_EQ(out.end["warnings"][0], kAudioOnly);
  for (const auto& w : out.end["warnings"]) EXPECT_EQ(w.get<std::string>().find("--range"), std::string::npos) << w;
}

TEST_F(ExportClips, EachRangeIsCheckedAgainstItsFile) {
  struct Case {
    const char* range;
    const char* code;
    const char* message;
  };
  const Case cases[] = {
      {"2-3", "rangeOutOfBounds", "the range starts at 2s but the file is 2.000s long"},
      {"2.5", "rangeOutOfBounds", "the range starts at 2.5s but the file is 2.000s long"},
      {"1-1.00001", "rangeTooShort", "the range is shorter than one sample of this file (44100 Hz)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range);
    Recorder out;
    ASSERT_TRUE(run_export(with_dest({{"range", {c.range}}}), {sound(1)}, out));
    ASSERT_EQ(out.items.size(), 1u);
    EXPECT_EQ(out.items[0]["error"]["code"], c.code);
    EXPECT_EQ(out.items[0]["error"]["message"], c.message);
    EXPECT_EQ(out.end["error"]["code"], "partial");
    EXPECT_EQ(out.end["warnings"][0], kAudioOnly);  // also when nothing was written
  }
  EXPECT_TRUE(dest_names().empty());

  // An end past the file is moved to it, and the reply says so once.
  Recorder out;
  ASSERT_TRUE(run_export(with_dest({{"range", {"1.5-9"}}}), {sound(1)}, out));
  ASSERT_EQ(out.items.size(), 1u);
  EXPECT_NEAR(out.items[0]["length_s"].get<double>(), 0.5, 1e-9);
  EXPECT_NE(out.items[0]["dest"].get<std::string>().find("[0m01.500s-0m02.000s]"), std::string::npos);
  EXPECT_EQ(out.end["warnings"][0], kAudioOnly);
  EXPECT_EQ(out.end["warnings"][1], "the end of --range was past the end of 1 file(s); those clips end at the end of the file");
  EXPECT_FALSE(out.end.contains("error"));
}

TEST_F(ExportClips, AFileWhoseHeaderDeclaresNoSamplesHoldsTooLittleAudio) {
  // A header that declares no samples, and a catalogue that knows no length:
  // no audio at all, refused as probe files and Scratch refuse it.
  std::ofstream(root / "empty.wav", std::ios::binary) << ex::testing::wav_file_bytes({.channels = 1, .rate = 44100, .bits = 16, .tag = 1, .frames = 0});
  file(kTakes, 5, "empty.wav", 0, 0);
  rebuild();
  Recorder out;
  ASSERT_TRUE(run_export(with_dest({{"range", {"1"}}}), {sound(5)}, out));
  ASSERT_EQ(out.items.size(), 1u);
  EXPECT_EQ(out.items[0]["error"],
            (SortedJson{{"code", "unreadable"}, {"message", "the file is cut off and too little audio is left"}}));
}

TEST_F(ExportClips, ADryRunEstimatesAndWritesNothing) {
  Recorder first, second;
  ASSERT_TRUE(run_export(with_dest({{"range", {"0-1"}}, {"dry-run", {"true"}}}), {sound(1), sound(3)}, first));
  ASSERT_TRUE(run_export(with_dest({{"range", {"0-1"}}, {"dry-run", {"true"}}}), {sound(1)}, second));
  ASSERT_EQ(first.items.size(), 2u);
  EXPECT_EQ(first.end["dry_run"], true);
  EXPECT_EQ(first.of(sound(1))["bytes"], 44100 * 2 + 44);
  EXPECT_EQ(first.of(sound(1))["bit_depth"], 16);
  EXPECT_NEAR(first.of(sound(1))["length_s"].get<double>(), 1.0, 1e-9);
  EXPECT_EQ(first.of(sound(3))["bytes"], 48000 * 4 * 2 + 54);  // float stereo AIFC
  EXPECT_NE(first.of(sound(1))["dest"], second.items[0]["dest"]);  // a new name on every run
  EXPECT_EQ(first.end["totals"]["bytes"], 44100 * 2 + 44 + 48000 * 4 * 2 + 54);
  EXPECT_TRUE(dest_names().empty());
}

TEST_F(ExportClips, AReaderThatGoesAwayStopsTheClipBeingWrittenAndKeepsTheOthers) {
  ex::testing::write_sine_wav(root / "three.wav", 44100, 88200, 550);
  file(kTakes, 6, "three.wav", 2000, 0);
  rebuild();
  Recorder out;
  out.gone_after = 2;
  ASSERT_TRUE(run_export(with_dest({{"speed", {"0.5"}}}), {sound(1), sound(2), sound(6)}, out));
  ASSERT_EQ(out.items.size(), 2u);
  EXPECT_EQ(out.end["cancelled"], true);
  EXPECT_EQ(out.end["totals"]["written"], 2);
  EXPECT_EQ(out.end["error"]["code"], "partial");
  EXPECT_EQ(out.end["error"]["message"], "cancelled after 2 files were written");
  EXPECT_EQ(out.end["error"]["hint"], "the files already written stay in the folder") << "no item failed";
  // Two finished clips (one and three, by name); nothing of the third, two,
  // and no temporary file.
  const auto names = dest_names();
  ASSERT_EQ(names.size(), 2u);
  for (const auto& n : names) EXPECT_EQ(n.find("two"), std::string::npos) << n;
}

TEST_F(ExportClips, ACompressedSourceBecomes24BitWavAt48kHz) {
  fs::copy_file(fs::path(ORVANE_AUDIO_FIXTURES) / "mp3_cbr_128_gapless.mp3", root / "loop.mp3");
  file(kTakes, 7, "loop.mp3", 1000, 0);
  rebuild();
  for (bool dry_run : {true, false}) {
    SCOPED_TRACE(dry_run);
    FlagMap flags = with_dest({{"range", {"0.25-0.75"}}});
    if (dry_run) flags["dry-run"] = {"true"};
    Recorder out;
    ASSERT_TRUE(run_export(flags, {sound(7)}, out));
    ASSERT_EQ(out.items.size(), 1u);
    const auto& item = out.items[0];
    ASSERT_FALSE(item.contains("error")) << item.dump();
    EXPECT_EQ(item["format"], "wav");
    EXPECT_EQ(item["bit_depth"], 24);
    EXPECT_EQ(item["sample_rate"], 48000);
    EXPECT_EQ(item["channels"], 2);
    EXPECT_NEAR(item["length_s"].get<double>(), 0.5, 0.001);
    EXPECT_TRUE(std::regex_match(fs::path(item["dest"].get<std::string>()).filename().string(),
                                 std::regex(R"(loop \[0m00\.250s-0m00\.750s\] [0-9a-f]{8}\.wav)")));
  }
  EXPECT_EQ(dest_names().size(), 1u);
}

TEST_F(ExportClips, ClipWriterFailuresBecomeItemErrors) {
  struct Case {
    ex::ClipExportError error;
    const char* code;
    const char* message;
    std::optional<std::string> hint;
  };
  const Case cases[] = {
      {ex::ClipExportError::format("x"),
       "unreadable",
       "this file cannot be clipped (the format or its header is not supported)",
       {}},
      {ex::ClipExportError::too_large(), "fileTooLarge",
       "the clip would be larger than 4 GB, which the app does not write (no RF64)",
       "use a shorter --range"},
      {ex::ClipExportError::exists("x"),
       "writeFailed",
       "a file with the same name already exists",
       {}},
      {ex::ClipExportError::io_error(std::make_error_code(std::errc::no_space_on_device), "x"),
       "writeFailed", "could not write the file (No space left on device)",
       "the drive may be full or disconnected; check the folder, then retry"},
      {ex::ClipExportError::read("x"), "unreadable", "could not decode the audio", {}},
      {ex::ClipExportError::unopened(
           {audio_core::CompressedReadError::Kind::DecoderMissing, {}, "x"}),
       "unreadable", "could not decode the audio",
       "the decoder libraries (FFmpeg: libavutil, libavcodec, libavformat) cannot be loaded here, "
       "so compressed files "
       "cannot be decoded; install them and restart Orvane"},
      {ex::ClipExportError::write("x"), "writeFailed", "could not write the clip", {}},
      {ex::ClipExportError::request("x"),
       "writeFailed",
       "the clip was not written: the range may be past the decoded audio",
       {}},
      {ex::ClipExportError::cancelled(), "cancelled", "cancelled", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const auto e = clip_item_error(c.error);
    EXPECT_EQ(e.code, c.code);
    EXPECT_EQ(e.message, c.message);
    EXPECT_EQ(e.hint, c.hint);
  }
}

TEST_F(ExportClips, BitDepthsOfWrittenAndEstimatedClips) {
  auto plan_of = [](const char* format, const char* encoding, std::uint16_t bits, double speed, bool compressed) {
    ex::ClipPlan p;
    p.info.format_type = format;
    p.info.encoding = encoding;
    p.info.bit_depth = bits;
    p.info.channels = 2;
    p.info.sample_rate = 44100;
    p.output_rate = compressed ? 48000 : 44100;
    p.compressed = compressed;
    p.speed = speed;
    p.start = 0;
    p.end = 44100;
    return p;
  };
  struct Case {
    ex::ClipPlan plan;
    ex::ClipStrategy strategy;
    std::uint16_t written, estimated;
  };
  const Case cases[] = {
      {plan_of("wav", "pcm", 16, 1.0, false), ex::ClipStrategy::ByteCopy, 16, 16},
      {plan_of("wav", "pcm", 20, 1.5, false), ex::ClipStrategy::UncompressedDecode, 24, 24},
      {plan_of("wav", "float", 64, 2.0, false), ex::ClipStrategy::UncompressedDecode, 64, 64},
      {plan_of("aiff", "float", 32, 0.5, false), ex::ClipStrategy::UncompressedDecode, 32, 32},
      {plan_of("mp3", "mp3", 0, 1.0, true), ex::ClipStrategy::CompressedDecode, 24, 24},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plan.info.encoding + std::to_string(c.plan.info.bit_depth));
    EXPECT_EQ(written_clip_bit_depth(c.plan, c.strategy), c.written);
    EXPECT_EQ(estimate_clip_output(c.plan).bit_depth, c.estimated);
  }
  // A compressed source is resampled to 48 kHz: its frames follow the rates.
  const auto mp3 = estimate_clip_output(plan_of("mp3", "mp3", 0, 1.0, true));
  EXPECT_EQ(mp3.frames, 48000u);
  EXPECT_EQ(mp3.bytes, 48000u * 3 * 2 + 44);
}

}  // namespace
}  // namespace orvane::cli_verbs

namespace orvane::cli_verbs {
namespace {

// What a clip holds of a compressed source, at 48 kHz: the frames of the
// written WAV (24-bit, data after a 44-byte header).
std::uint64_t clip_frames(const fs::path& clip, std::uint16_t channels) {
  return (fs::file_size(clip) - 44) / (3u * channels);
}

// Files whose headers count less than they decode are cut by what decodes,
// from the start and past the header's count, even where the catalogue
// still lists the header's length.
TEST_F(ExportClips, ACompressedClipGoesAsFarAsTheSoundDecodes) {
  orvane::testing::TempDir made;
  const auto fixtures = orvane::testing::length_fixtures(made, ORVANE_AUDIO_FIXTURES);
  int id = 20;
  for (const auto& f : fixtures) {
    fs::copy_file(f.path, root / f.path.filename());
    file(kTakes, id++, f.path.filename().string(), static_cast<std::int64_t>(f.header * 1000 / 44100), 0);
  }
  rebuild();
  id = 20;
  for (const auto& f : fixtures) {
    SCOPED_TRACE(f.name);
    const std::uint64_t past_header = f.header + 4410;  // 0.1 s past it
    struct Range {
      std::string text;
      std::uint64_t start;
    };
    const Range ranges[] = {{"0-", 0}, {fmt::format("{}-", double(past_header) / 44100), past_header}};
    for (const auto& r : ranges) {
      SCOPED_TRACE(r.text);
      Recorder out;
      ASSERT_TRUE(run_export(with_dest({{"range", {r.text}}}), {sound(id)}, out));
      ASSERT_EQ(out.items.size(), 1u);
      const auto& item = out.items[0];
      ASSERT_FALSE(item.contains("error")) << item.dump();
      const std::uint64_t want = ex::output_frames_at_speed(f.frames - r.start, 44100, 1.0, 48000);
      EXPECT_EQ(clip_frames(item["dest"].get<std::string>(), 2), want);
      EXPECT_EQ(item["length_s"].get<double>(), double(orvane::audio_core::whole_ms(want, 48000)) / 1000) << "in whole milliseconds";
      const std::string end = fmt::format("-0m{:02}.{:03}s]", f.frames / 44100, f.frames * 1000 / 44100 % 1000);
      EXPECT_NE(item["dest"].get<std::string>().find(end), std::string::npos) << "the name ends at the sound's end";
    }
    ++id;
  }
}

// An MP3 cut short, catalogued at its VBR header's second: a clip goes as
// far as its whole frames decode, its name says so, and a range that starts
// past them is out of bounds.
TEST_F(ExportClips, ACutMp3IsClippedAsFarAsItsFramesDecode) {
  const std::string cbr = read(fs::path(ORVANE_AUDIO_FIXTURES) / "mp3_cbr_128_gapless.mp3");
  // The VBR header frame and 19 audio frames whole, part of the next: 20,783 frames once the delay is dropped.
  std::ofstream(root / "cut.mp3", std::ios::binary) << cbr.substr(0, 20 * 418 + 100);
  file(kTakes, 30, "cut.mp3", 1000, 0);
  rebuild();
  constexpr std::uint64_t kHeld = 19 * 1152 - 1105;
  struct Case {
    const char* range;
    std::uint64_t start;  // frames of the clip from here to the end held
    const char* error;    // none: written
  };
  const Case cases[] = {{"0-", 0, nullptr}, {"0.3-0.9", 13230, nullptr}, {"0.5-0.9", 0, "rangeOutOfBounds"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.range);
    Recorder out;
    ASSERT_TRUE(run_export(with_dest({{"range", {c.range}}}), {sound(30)}, out));
    ASSERT_EQ(out.items.size(), 1u);
    const auto& item = out.items[0];
    if (c.error) {
      EXPECT_EQ(item["error"]["code"], c.error) << item.dump();
      continue;
    }
    ASSERT_FALSE(item.contains("error")) << item.dump();
    EXPECT_EQ(clip_frames(item["dest"].get<std::string>(), 2), ex::output_frames_at_speed(kHeld - c.start, 44100, 1.0, 48000));
    EXPECT_NE(item["dest"].get<std::string>().find("-0m00.471s]"), std::string::npos) << item.dump();
  }
}

// Every frame the compressed reader hands out of a file, read from its start.
std::uint64_t frames_decoded(const fs::path& path) {
  auto info = orvane::audio_core::parse_audio_file(path);
  if (!info) return 0;
  auto reader = orvane::audio_core::open_compressed_reader(path, *info);
  if (!reader) return 0;
  std::vector<float> block(4096 * reader->channels());
  std::uint64_t total = 0;
  for (;;) {
    auto n = orvane::audio_core::read_compressed_frames(*reader, block.data(), block.size());
    if (!n || *n == 0) return total;
    total += *n;
  }
}

// A file whose audio gives way to random bytes after its first 30 % (MP3,
// FLAC, Ogg, raw AAC, M4A; 1 s by its header), listed at the length that
// decodes: a clip to its end holds that part and its name ends there, a range
// running past it is cut at it, and one starting past it is out of bounds,
// with the length the list shows.
TEST_F(ExportClips, AFileDamagedAfterItsStartIsClippedAsFarAsItDecodes) {
  std::vector<orvane::testing::FormatDamage> late;
  for (auto& f : orvane::testing::format_damage_table(ORVANE_AUDIO_FIXTURES))
    if (std::string_view(f.damage) == "late" && std::string_view(f.format) != "WAV") late.push_back(std::move(f));
  ASSERT_EQ(late.size(), 5u);
  int id = 50;
  std::vector<std::uint64_t> decoded;
  for (const auto& f : late) {
    std::ofstream(root / f.name, std::ios::binary) << f.bytes;
    decoded.push_back(frames_decoded(root / f.name));
    file(kTakes, id++, f.name, static_cast<std::int64_t>(orvane::audio_core::whole_ms(decoded.back(), 44100)), 0);
  }
  rebuild();
  for (std::size_t i = 0; i < late.size(); ++i) {
    SCOPED_TRACE(late[i].name);
    const std::uint64_t held = decoded[i];
    ASSERT_GT(held, 4410u);
    ASSERT_LT(held, 44100u * 3 / 4) << "well short of the header's second";
    const std::uint64_t ms = orvane::audio_core::whole_ms(held, 44100);
    const std::string end = fmt::format("-0m{:02}.{:03}s]", ms / 1000, ms % 1000);
    struct Range {
      std::string text;
      std::uint64_t start;
    };
    for (const Range& r : {Range{"0-", 0}, Range{"0.1-0.9", 4410}}) {
      SCOPED_TRACE(r.text);
      Recorder out;
      ASSERT_TRUE(run_export(with_dest({{"range", {r.text}}}), {sound(50 + static_cast<int>(i))}, out));
      ASSERT_EQ(out.items.size(), 1u);
      const auto& item = out.items[0];
      ASSERT_FALSE(item.contains("error")) << item.dump();
      const auto channels = static_cast<std::uint16_t>(orvane::audio_core::parse_audio_file(root / late[i].name)->channels);
      EXPECT_EQ(clip_frames(item["dest"].get<std::string>(), channels),
                ex::output_frames_at_speed(held - r.start, 44100, 1.0, 48000));
      EXPECT_NE(item["dest"].get<std::string>().find(end), std::string::npos) << item.dump();
    }
    Recorder past;
    ASSERT_TRUE(run_export(with_dest({{"range", {"0.8-0.9"}}}), {sound(50 + static_cast<int>(i))}, past));
    ASSERT_EQ(past.items.size(), 1u);
    EXPECT_EQ(past.items[0]["error"]["code"], "rangeOutOfBounds") << past.items[0].dump();
    EXPECT_EQ(past.items[0]["error"]["message"],
              fmt::format("the range starts at 0.8s but the file is {}.{:03}s long", ms / 1000, ms % 1000));
  }
}

// A raw AAC stream of a few frames is clipped as far as is left after the
// usual priming.
TEST_F(ExportClips, AShortAdtsClipIsWhatIsLeftAfterItsPriming) {
  orvane::testing::TempDir made;
  std::vector<orvane::testing::AdtsLengthFixture> fixtures;
  for (auto& f : orvane::testing::adts_length_fixtures(made, ORVANE_AUDIO_FIXTURES)) {
    if (f.frames > 0) fixtures.push_back(f);  // refused by the scan: never listed
  }
  int id = 40;
  for (const auto& f : fixtures) {
    fs::copy_file(f.path, root / f.path.filename());
    file(kTakes, id++, f.path.filename().string(), static_cast<std::int64_t>(f.frames * 1000 / 44100), 0);
  }
  rebuild();
  id = 40;
  for (const auto& f : fixtures) {
    SCOPED_TRACE(f.name);
    Recorder out;
    ASSERT_TRUE(run_export(with_dest({{"range", {"0-"}}}), {sound(id++)}, out));
    ASSERT_EQ(out.items.size(), 1u);
    const auto& item = out.items[0];
    ASSERT_FALSE(item.contains("error")) << item.dump();
    EXPECT_EQ(clip_frames(item["dest"].get<std::string>(), 2), ex::output_frames_at_speed(f.frames, 44100, 1.0, 48000));
  }
}

}  // namespace
}  // namespace orvane::cli_verbs
