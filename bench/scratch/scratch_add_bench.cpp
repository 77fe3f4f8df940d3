// Adding a folder of mixed sounds to the scratch area (copy, probe, register,
// read back) against `cp -r` of the same files plus the project's probe of
// each; and writing excerpts against `sox trim` of the same ranges. Each side
// runs five times in this process; the medians and their ratio are printed.
//   bench_scratch_add [files=5000]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "audio_core/probe.h"
#include "domain_scratch/add_pipeline.h"
#include "domain_scratch/expand.h"
#include "domain_scratch/scratch_copy.h"
#include "domain_scratch/scratch_store.h"

namespace {

namespace fs = std::filesystem;
namespace ds = orvane::domain::scratch;
using Clock = std::chrono::steady_clock;

// Ends the whole process when the command fails, so callers need no check and no median is printed
// from a failed step. The exit codes tell failures apart: 1 for a command or the work folder, 2
// for the add, 3 for a probe, 4 for an excerpt.
void run(const std::string& cmd) {
  if (std::system(cmd.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", cmd.c_str());
    std::exit(1);
  }
}

fs::path make_folder() {
  // mkdtemp fills in the name inside this string's own buffer, so the string returned is the
  // folder that was made.
  std::string pattern = (fs::temp_directory_path() / "orvane-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) std::exit(1);
  return pattern;
}

// Only the body is timed. The setup gets the same run number, so it can prepare a folder for that
// run. Five runs give the third smallest time, at index 2; at least one run is required.
double median_ms(int runs, const std::function<void(int)>& setup, const std::function<void(int)>& body) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    setup(i);
    const auto t0 = Clock::now();
    body(i);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int files = argc > 1 ? std::atoi(argv[1]) : 5000;
  const fs::path work = make_folder();
  const fs::path src = work / "src";
  fs::create_directories(src);
  // Three short sounds of different formats, copied under many names.
  run("sox -n -r 48000 -c 2 -b 24 '" + (work / "t.wav").string() + "' synth 0.5 sine 440");
  run("sox -n -r 44100 -c 2 -b 16 '" + (work / "t.flac").string() + "' synth 0.5 sine 550");
  // m.wav is only the input for lame and is not among the kinds copied below.
  run("sox -n -r 44100 -c 2 -b 16 '" + (work / "m.wav").string() + "' synth 0.5 sine 660 && lame --quiet '" +
      (work / "m.wav").string() + "' '" + (work / "t.mp3").string() + "'");
  const char* kinds[] = {"t.wav", "t.flac", "t.mp3"};
  for (int i = 0; i < files; ++i) {
    const std::string kind = kinds[i % 3];
    // Dropping the leading "t" leaves the extension, so file 4 takes kind 1 and becomes s4.flac.
    fs::copy_file(work / kind, src / ("s" + std::to_string(i) + kind.substr(1)));
  }
  std::vector<fs::path> listed;
  // Listed once beforehand, so the peer's probe loop does not pay for reading the directory.
  for (const auto& e : fs::directory_iterator(src)) listed.push_back(e.path());

  std::shared_ptr<ds::ScratchStore> store;
  const double ours = median_ms(
      5,
      [&](int i) {
        // Each run adds to a new, empty store. Opening it, and letting go of the previous one,
        // happens here outside the timing.
        store = *ds::open_scratch_store(work / ("scratch" + std::to_string(i)));
        // Writes out what earlier steps left dirty, so that this does not slow the timed part. The
        // peer's setup does the same.
        run("sync");
      },
      [&](int) {
        ds::ScratchAddRequest folder;
        folder.path = src.string();
        auto expanded = ds::expand_scratch_requests({folder});
        auto counts = ds::add_scratch_items(*store, expanded.requests, {});
        // A short count would mean that less work was timed, so the run stops instead of printing
        // a figure.
        if (!counts || counts->added.size() != std::min<std::size_t>(files, ds::kMaxScratchItems)) std::exit(2);
      });
  const double peer = median_ms(
      5, [&](int) { run("sync"); },
      [&](int i) {
        // The target must not exist yet: cp -r then makes it the copy of src itself. In an
        // existing folder the files would land one level deeper, and the probe below would not
        // find them.
        run("cp -r '" + src.string() + "' '" + (work / ("cp" + std::to_string(i))).string() + "'");
        for (const auto& p : listed) {
          if (!orvane::audio_core::parse_audio_file(work / ("cp" + std::to_string(i)) / p.filename())) std::exit(3);
        }
      });
  std::printf("scratch add of %d files: median %.1f ms; cp -r + probe: %.1f ms; ratio %.2f\n", files, ours, peer,
              ours / peer);

  // Excerpts: ten 2-second ranges of a 60-second 24-bit stereo WAV.
  const fs::path long_wav = work / "long.wav";
  run("sox -n -r 48000 -c 2 -b 24 '" + long_wav.string() + "' synth 60 sine 440");
  auto estore = *ds::open_scratch_store(work / "excerpts");
  const double cut = median_ms(
      5, [](int) {},
      [&](int run_no) {
        for (int k = 0; k < 10; ++k) {
          // The five runs share one store, so ids must not repeat: run 2 with k = 3 gives 24, and
          // all runs together use 1 to 50.
          const std::uint32_t id = static_cast<std::uint32_t>(run_no * 10 + k + 1);
          // Start in milliseconds. The last range, k = 9, is 45000 to 47000 and stays within the
          // 60-second file.
          const std::uint64_t s = static_cast<std::uint64_t>(k) * 5000;
          if (!ds::copy_into_scratch(*estore, id, long_wav, "x.wav", ds::ClampedRange{s, s + 2000})) std::exit(4);
        }
      });
  const fs::path sox_out = work / "sox";
  fs::create_directories(sox_out);
  const double sox = median_ms(
      5, [](int) {},
      [&](int) {
        for (int k = 0; k < 10; ++k) {
          // sox takes a start and a length in seconds: k = 3 gives "trim 15 2", the same range as
          // 15000 to 17000 above.
          run("sox '" + long_wav.string() + "' '" + (sox_out / ("x" + std::to_string(k) + ".wav")).string() +
              "' trim " + std::to_string(k * 5) + " 2");
        }
      });
  std::printf("ten 2 s excerpts of a 60 s WAV: median %.1f ms; sox trim: %.1f ms; ratio %.2f\n", cut, sox, cut / sox);
  fs::remove_all(work);
  return 0;
}
