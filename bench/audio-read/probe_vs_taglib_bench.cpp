// Probe speed against TagLib, warm cache, on a generated set of
// mixed formats made by ordinary tools (sox, ffmpeg, lame, flac, oggenc) plus
// the odd shapes real libraries hold (FFmpeg-made MP3, MP3 without a VBR
// header or behind two ID3 tags, FLAC behind an ID3 tag, FLAC of noise (the
// largest frames), M4A with a video track first or ALAC, Ogg comments across
// pages, WAV with a placeholder data size). Each round times our probe and TagLib (tags and audio properties)
// over the same files, interleaved; the ratio TagLib time / our time is
// printed per format as min / median / max over the rounds. Two tables: one
// thread (7 rounds), and 32 threads sharing the files as a scan's readers do
// (5 rounds): ours through the probe pool scans parse on (here with 32
// workers, a scan's has up to 16), TagLib on 32 threads each taking the next
// file; both sides' threads are started before the clock. Target: at least 3x for FLAC, MP3, Ogg and M4A
// at the median, and WAV kept where it is.
#include <taglib/audioproperties.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "audio_core/probe.h"
#include "audio_core/probe_pool.h"
#include "support/audio_builders.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace orvane::audio_core;
namespace b = orvane::audio_core::testing;

constexpr int kCopies = 150;  // files per shape
constexpr int kRounds = 7;
constexpr int kThreads = 32;
constexpr int kThreadedRounds = 5;
// The threaded rounds go over a format's files as many times as it takes
// to probe at least this many, so that each of the 32 threads has a thousand
// files or so however few the format has, and our side's round (some tens of
// milliseconds) is longer than a busy machine's scheduling hiccups.
constexpr std::size_t kThreadedProbes = 38400;
std::size_t threaded_passes(const std::vector<fs::path>& files) {
  return (kThreadedProbes + files.size() - 1) / files.size();
}

struct Shape {
  const char* name;
  const char* format;  // the group its ratio is reported under
  const char* file;    // made by `command` (in the base folder), or by `build`
  std::string command;
};

void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(1);
  }
}

std::vector<Shape> shapes() {
  const std::string src = "src.wav";
  const std::string meta = " -metadata title='Rain on a tin roof' -metadata artist='Field' ";
  return {
      {"wav 16-bit with INFO", "wav16", "wav16.wav",
       "ffmpeg -v error -y -i " + src + meta + "-c:a pcm_s16le wav16.wav"},
      {"wav 24-bit with INFO", "wav24", "wav24.wav",
       "ffmpeg -v error -y -i " + src + meta + "-c:a pcm_s24le wav24.wav"},
      {"mp3 lame VBR, ID3v2.3", "mp3", "lame.mp3",
       "lame --quiet -V 2 --id3v2-only --tt 'Rain on a tin roof' --ta Field " + src + " lame.mp3"},
      {"mp3 made by ffmpeg", "mp3", "ffmpeg.mp3",
       "ffmpeg -v error -y -i " + src + meta + "-c:a libmp3lame -q:a 2 -id3v2_version 3 ffmpeg.mp3"},
      {"mp3 without a VBR header", "mp3", "plain.mp3",
       "lame --quiet -t -V 2 " + src + " plain.mp3"},
      {"mp3 behind two ID3 tags", "mp3", "two_tags.mp3", ""},
      {"flac with comments", "flac", "tagged.flac",
       "flac --silent -f -T 'TITLE=Rain on a tin roof' -T ARTIST=Field -o tagged.flac " + src},
      {"flac behind an ID3 tag", "flac", "id3.flac", ""},
      // Frames of the largest size: the check that a frame follows the first
      // reads the most here.
      {"flac of loud noise", "flac", "noise.flac",
       "sox -q -n -r 44100 -c 2 -b 16 noise.wav synth 1 whitenoise gain -1 && flac --silent -f -o noise.flac noise.wav"},
      {"m4a aac", "m4a", "aac.m4a",
       "ffmpeg -v error -y -i " + src + meta + "-c:a aac -b:a 128k aac.m4a"},
      {"m4a alac", "m4a", "alac.m4a", "ffmpeg -v error -y -i " + src + meta + "-c:a alac alac.m4a"},
      {"mp4 video track first", "m4a", "video.mp4",
       "ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=25 -i " + src +
           " -map 0:v -map 1:a -c:v mpeg4 -c:a aac -shortest video.mp4"},
      {"ogg vorbis", "ogg", "tagged.ogg",
       "oggenc --quiet -q 3 -t 'Rain on a tin roof' -a Field -o tagged.ogg " + src},
      {"ogg comments across pages", "ogg", "cover.ogg",
       "oggenc --quiet -q 3 -c \"COVERART=$(head -c 100000 /dev/zero | tr '\\0' 'A')\" "
       "-t 'Rain on a tin roof' -o cover.ogg " +
           src},
      {"wav with a placeholder data size", "wav16", "placeholder.wav", ""},
  };
}

// Shapes no tool writes, built from the tool-made files.
void build_derived(const fs::path& base) {
  const b::Bytes tag = b::id3_tag({b::id3_text("TIT2", "Rain on a tin roof")}, 3, 512);
  const b::Bytes lame = orvane::testing::read_text(base / "lame.mp3");
  orvane::testing::write_text(base / "two_tags.mp3", tag + b::id3_tag({}, 3, 2048) + lame);
  const b::Bytes flac = orvane::testing::read_text(base / "tagged.flac");
  orvane::testing::write_text(base / "id3.flac", tag + flac);
  b::Bytes wav = orvane::testing::read_text(base / "wav16.wav");
  const std::size_t data = wav.find("data");
  wav.replace(data + 4, 4, b::le32(0xFFFFFFFF));
  orvane::testing::write_text(base / "placeholder.wav", wav);
}

struct Set {
  std::map<std::string, std::vector<fs::path>> by_format;
};

Set make_set(const fs::path& dir) {
  const fs::path base = dir / "base";
  fs::create_directories(base);
  const std::string cd = "cd '" + base.string() + "' && ";
  run(cd + "sox -q -n -r 44100 -c 2 -b 16 src.wav synth 1 sine 440 sine 660 gain -6");
  const auto all = shapes();
  for (const auto& s : all) {
    if (!s.command.empty()) run(cd + s.command);
  }
  build_derived(base);
  Set set;
  for (const auto& s : all) {
    const fs::path folder = dir / "set" / s.format;
    fs::create_directories(folder);
    const fs::path from = base / s.file;
    for (int i = 0; i < kCopies; ++i) {
      const fs::path to =
          folder / (std::to_string(i) + "_" + from.stem().string() + from.extension().string());
      fs::copy_file(from, to, fs::copy_options::overwrite_existing);
      set.by_format[s.format].push_back(to);
    }
  }
  return set;
}

double time_ours(const std::vector<fs::path>& files, int* failures) {
  const auto start = Clock::now();
  for (const auto& f : files) {
    auto info = parse_audio_file(f);
    if (!info) ++*failures;
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double time_taglib(const std::vector<fs::path>& files, int* failures) {
  const auto start = Clock::now();
  for (const auto& f : files) {
    TagLib::FileRef ref(f.c_str(), true, TagLib::AudioProperties::Average);
    if (ref.isNull() || !ref.audioProperties()) {
      ++*failures;
      continue;
    }
    volatile int sink = ref.audioProperties()->lengthInMilliseconds() +
                        ref.audioProperties()->sampleRate() + ref.audioProperties()->channels();
    if (ref.tag()) sink = sink + static_cast<int>(ref.tag()->title().size());
    (void)sink;
  }
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Times `probe` over `files` on kThreads threads, each taking the next file
// (threaded_passes times over the list); the threads exist before the clock
// starts and the time ends when the last one is done.
template <typename Probe>
double time_threaded(const std::vector<fs::path>& files, Probe probe, int* failures) {
  const std::size_t total = files.size() * threaded_passes(files);
  std::atomic<std::size_t> next{0};
  std::atomic<int> failed{0};
  std::latch ready(kThreads), start(1);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      ready.count_down();
      start.wait();
      int mine = 0;
      for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < total;) {
        mine += probe(files[i % files.size()]);
      }
      failed += mine;
    });
  }
  ready.wait();
  const auto t0 = Clock::now();
  start.count_down();
  for (auto& t : threads) t.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  *failures += failed.load();
  return seconds;
}

// Times our side of a threaded round: the same files, as many times over,
// handed to the pool in one call.
double time_pool(ProbePool& pool, const std::vector<fs::path>& files, int* failures) {
  const std::size_t total = files.size() * threaded_passes(files);
  std::vector<fs::path> all;
  all.reserve(total);
  for (std::size_t i = 0; i < total; ++i) all.push_back(files[i % files.size()]);
  const auto t0 = Clock::now();
  const auto probed = pool.parse(all);
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  for (const auto& p : probed) *failures += p->info ? 0 : 1;
  return seconds;
}

int probe_taglib(const fs::path& f) {
  TagLib::FileRef ref(f.c_str(), true, TagLib::AudioProperties::Average);
  if (ref.isNull() || !ref.audioProperties()) return 1;
  volatile int sink = ref.audioProperties()->lengthInMilliseconds() +
                      ref.audioProperties()->sampleRate() + ref.audioProperties()->channels();
  if (ref.tag()) sink = sink + static_cast<int>(ref.tag()->title().size());
  (void)sink;
  return 0;
}

void threaded_table(const Set& set) {
  ProbePool pool(kThreads);
  pool.start_all_for_tests();
  std::printf("\nprobe vs TagLib, %d threads, at least %zu probes per round, %d interleaved rounds\n",
              kThreads, kThreadedProbes, kThreadedRounds);
  std::printf("%-6s %6s %12s %12s   %s\n", "format", "files", "ours kf/s", "taglib kf/s",
              "taglib/ours min / median / max (target >= 3x at the median)");
  for (const auto& [format, files] : set.by_format) {
    int our_failures = 0, taglib_failures = 0;
    std::vector<double> ours, theirs, ratios;
    for (int r = 0; r < kThreadedRounds; ++r) {
      ours.push_back(time_pool(pool, files, &our_failures));
      theirs.push_back(time_threaded(files, probe_taglib, &taglib_failures));
      ratios.push_back(theirs.back() / ours.back());
    }
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    std::sort(ratios.begin(), ratios.end());
    const double probed = static_cast<double>(files.size() * threaded_passes(files)) / 1e3;
    std::printf("%-6s %6zu %12.1f %12.1f   %.2fx / %.2fx / %.2fx", format.c_str(), files.size(),
                probed / ours[kThreadedRounds / 2], probed / theirs[kThreadedRounds / 2],
                ratios.front(), ratios[kThreadedRounds / 2], ratios.back());
    if (our_failures || taglib_failures) {
      std::printf("   (failures: ours %d, taglib %d)", our_failures / kThreadedRounds,
                  taglib_failures / kThreadedRounds);
    }
    std::printf("\n");
  }
}

}  // namespace

int main() {
  const fs::path dir = fs::temp_directory_path() / "orvane-bench-probe-taglib";
  fs::remove_all(dir);
  const Set set = make_set(dir);
  std::printf("probe vs TagLib, 1 thread, %d files per shape, %d interleaved rounds\n", kCopies,
              kRounds);
  std::printf("%-6s %6s %12s %12s   %s\n", "format", "files", "ours us/f", "taglib us/f",
              "taglib/ours min / median / max (target >= 3x)");
  for (const auto& [format, files] : set.by_format) {
    int our_failures = 0, taglib_failures = 0;
    time_ours(files, &our_failures);  // warm the cache once for both
    time_taglib(files, &taglib_failures);
    our_failures = taglib_failures = 0;
    std::vector<double> ours, theirs, ratios;
    for (int r = 0; r < kRounds; ++r) {
      ours.push_back(time_ours(files, &our_failures));
      theirs.push_back(time_taglib(files, &taglib_failures));
      ratios.push_back(theirs.back() / ours.back());
    }
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    std::sort(ratios.begin(), ratios.end());
    const double per_file = 1e6 / static_cast<double>(files.size());
    std::printf("%-6s %6zu %12.1f %12.1f   %.2fx / %.2fx / %.2fx", format.c_str(), files.size(),
                ours[kRounds / 2] * per_file, theirs[kRounds / 2] * per_file, ratios.front(),
                ratios[kRounds / 2], ratios.back());
    if (our_failures || taglib_failures) {
      std::printf("   (failures: ours %d, taglib %d)", our_failures / kRounds,
                  taglib_failures / kRounds);
    }
    std::printf("\n");
  }
  threaded_table(set);
  fs::remove_all(dir);
  return 0;
}
