// Probe throughput: parse_audio_file over 10,000 small generated files of
// mixed kinds (WAV with INFO and ID3, RF64, AIFF with text chunks, AIFC 'sowt',
// MP3 with an ID3 tag and a LAME frame, FLAC with Vorbis comments), warm
// cache. Reports files per second, overall and per kind.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "audio_core/probe.h"
#include "support/audio_builders.h"

namespace {

using namespace orvane::audio_core;
using namespace orvane::audio_core::testing;

constexpr int kFiles = 10000;

// Builds the 34-byte STREAMINFO body: block sizes, two zero 24-bit frame sizes (zero means
// unknown), the packed word and a zero MD5.
Bytes flac_streaminfo(std::uint32_t rate, std::uint8_t channels, std::uint8_t bits,
                      std::uint64_t frames) {
  Bytes b = be16(4096) + be16(4096) + Bytes(3, '\0') + Bytes(3, '\0');
  // One 64-bit big-endian word holds 20 bits of rate, 3 of channels minus one, 5 of bit depth
  // minus one and 36 of sample count. For 44100 Hz, stereo, 16-bit the middle fields hold 1 and
  // 15. A value too wide for its field would spill into the one above it.
  const std::uint64_t packed = (std::uint64_t{rate} << 44) | (std::uint64_t{channels - 1u} << 41) |
                               (std::uint64_t{bits - 1u} << 36) | frames;
  b += be64(packed) + zeros(16);
  return flac_block(0, b);
}

// The index modulo 6 picks the kind, so kinds alternate through the corpus; with 10000 files the
// first four kinds get 1667 each and the last two 1666. `kind` also becomes the file's extension.
Bytes make_file(int i, std::string* kind) {
  const Bytes title = "Rain " + std::to_string(i);
  switch (i % 6) {
    case 0:
      *kind = "wav";
      return wav_file(
          {fmt_chunk(1, 2, 48000, 24), bext_chunk("field recording", 0),
           info_list({{"INAM", title}, {"IART", "\x8C\xF8\x89\xCA\x89\xB9"}}),
           riff_chunk("id3 ", id3_tag({id3_text("TIT2", title), id3_text("TCON", "(26)")})),
           data_chunk(zeros(6000))});
    case 1:
      *kind = "rf64";
      // The data chunk's 32-bit size is the RF64 marker that sends the reader to ds64, whose 4000
      // bytes at 4 bytes a frame match its 1000 samples.
      return wav_file({riff_chunk("ds64", le64(0) + le64(4000) + le64(1000) + le32(0)),
                       fmt_chunk(1, 2, 48000, 16), "data" + le32(0xFFFFFFFF) + zeros(4000)},
                      "RF64");
    case 2:
      *kind = "aiff";
      return aiff_file(
          "AIFF", {comm_chunk(2, 1000, 16, 44100), iff_chunk("NAME", title),
                   iff_chunk("AUTH", "me"), inst_chunk(1, 1, 2),
                   iff_chunk("MARK", mark_payload({{1, 10}, {2, 900}})), ssnd_chunk(zeros(4000))});
    case 3:
      *kind = "aifc";
      return aiff_file("AIFC", {comm_chunk(1, 1000, 16, 48000, "sowt"), ssnd_chunk(zeros(2000))});
    case 4: {
      *kind = "mp3";
      Bytes frames = lame_frame(576, 1000);
      for (int f = 0; f < 20; ++f) frames += mp3_frame();
      return id3_tag(
                 {id3_text("TIT2", title), id3_text("TPE1", "Caf\xE9"), id3_text("TRCK", "3/12")},
                 3, 200) +
             frames;
    }
    default:
      *kind = "flac";
      return "fLaC" + flac_streaminfo(44100, 2, 16, 44100) +
             flac_block(
                 4, vorbis_comments({"TITLE=" + title, "ARTIST=me", "LOOPSTART=10", "LOOPEND=100"}),
                 true);
  }
}

// `paths` and `kinds` run in parallel: entry i of both describes file i.
struct Corpus {
  orvane::testing::TempDir dir;
  std::vector<std::filesystem::path> paths;
  std::vector<std::string> kinds;
  Corpus() {
    for (int i = 0; i < kFiles; ++i) {
      std::string kind;
      const Bytes bytes = make_file(i, &kind);
      paths.push_back(write_file(dir, "f" + std::to_string(i) + "." + kind, bytes));
      kinds.push_back(kind);
    }
  }
};

// Built on the first call and shared by all benchmarks here. They call it ahead of their timing
// loops, so writing the files is not measured.
Corpus& corpus() {
  static Corpus c;
  return c;
}

void BM_ProbeMixed(benchmark::State& state) {
  auto& c = corpus();
  // Summed over every iteration, so one unreadable file counts once per pass.
  std::int64_t failures = 0;
  for (auto _ : state) {
    for (const auto& p : c.paths) {
      auto info = parse_audio_file(p);
      failures += info ? 0 : 1;
      benchmark::DoNotOptimize(info);
    }
  }
  // kIsRate divides the total by the elapsed time, which UseRealTime makes wall time: 3 iterations
  // count as 30000 files.
  state.counters["files_per_sec"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * kFiles, benchmark::Counter::kIsRate);
  state.counters["failures"] = static_cast<double>(failures);
}
BENCHMARK(BM_ProbeMixed)->Unit(benchmark::kMillisecond)->UseRealTime();

// `kind` must match a string make_file sets, or the subset stays empty and the loop times nothing.
// Failed parses are not counted here.
void BM_ProbeKind(benchmark::State& state, const std::string& kind) {
  auto& c = corpus();
  std::vector<std::filesystem::path> subset;
  for (std::size_t i = 0; i < c.paths.size(); ++i) {
    if (c.kinds[i] == kind) subset.push_back(c.paths[i]);
  }
  for (auto _ : state) {
    for (const auto& p : subset) benchmark::DoNotOptimize(parse_audio_file(p));
  }
  state.counters["files_per_sec"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(subset.size()),
      benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(BM_ProbeKind, wav, std::string("wav"))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ProbeKind, aiff, std::string("aiff"))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ProbeKind, mp3, std::string("mp3"))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ProbeKind, flac, std::string("flac"))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
