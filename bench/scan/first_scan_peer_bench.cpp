// The first full scan of a generated mixed library against its peers: TagLib
// reading every file on 32 threads from a streamed folder walk and feeding one
// SQLite writer (the same catalogue tables, prepared statements, transactions
// of 2,048 files, at most four batches waiting), nothing else loaded. The
// speed peer keeps every tag TagLib's property map gives, as the program keeps
// every tag it reads; the memory peer only the tags of TagLib's tag interface
// (title, artist, album, comment, genre), the leanest reading of tags (about
// 11 MB at 10,000 files, against 15 MB for the speed peer).
//
// The library (mixed_corpus.h): WAV 16- and 24-bit with INFO and sometimes
// bext, MP3 with ID3v2, FLAC, M4A/AAC and Ogg Vorbis of varied lengths, rates
// and channel counts, with tags that differ from file to file. Each run is a
// fresh process of a program of its own (first_scan_side_peer.cpp,
// first_scan_side_orvane.cpp), so its peak memory (VmHWM, over the whole
// run) holds only its own code, libraries and work; runs of the three
// alternate, and the ratios are given as min / median / max over the rounds.
// All sides also run once over an empty folder first: their fixed cost.
//   bench_scan_first_peer                10,000 files, 3 rounds
//   bench_scan_first_peer --files=N --rounds=R
//   --corpus=DIR   keep the generated library in DIR and reuse it next time
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mixed_corpus.h"

namespace {

namespace fs = std::filesystem;

constexpr int kPeerThreads = 32;  // as first_scan_side_peer.cpp reads

struct RunResult {
  double seconds = 0;
  long peak_kib = 0;
  std::size_t files = 0;
};

// Runs one side in a fresh process of its own program, found beside this
// one: its files, its time and its own peak memory.
RunResult in_child(const std::string& side, const fs::path& root, const fs::path& out,
                   const std::string& reading = "") {
  const fs::path program =
      fs::read_symlink("/proc/self/exe").parent_path() / ("scan_first_side_" + side);
  const std::string command = "'" + program.string() + "' '" + root.string() + "' '" +
                              out.string() + "'" + (reading.empty() ? "" : " " + reading);
  RunResult r;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return r;
  if (std::fscanf(pipe, "%zu %lf %ld", &r.files, &r.seconds, &r.peak_kib) != 3) r = {};
  ::pclose(pipe);
  return r;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t files = 10000;
  int rounds = 3;
  fs::path kept_corpus;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--files=", 0) == 0) files = std::stoul(arg.substr(8));
    if (arg.rfind("--rounds=", 0) == 0) rounds = std::max(1, std::stoi(arg.substr(9)));
    if (arg.rfind("--corpus=", 0) == 0) kept_corpus = arg.substr(9);
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  char pattern[] = "/tmp/orvane-bench-first-scan-XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  const fs::path work = pattern;
  const fs::path corpus = kept_corpus.empty() ? work : kept_corpus / std::to_string(files);
  const fs::path root = corpus / "sfx";
  if (!fs::exists(corpus / "complete")) {
    std::printf("generating %zu mixed files (wav16, wav24, mp3, flac, m4a, ogg)...\n", files);
    std::error_code ec;
    fs::remove_all(corpus, ec);
    if (!orvane::bench::make_mixed_corpus(corpus, root, files)) return 1;
    std::ofstream(corpus / "complete") << files << "\n";
  }

  {
    const fs::path empty = work / "empty";
    fs::create_directories(empty / "sfx");
    const RunResult lean = in_child("peer", empty / "sfx", empty / "lean.db", "lean");
    const RunResult full = in_child("peer", empty / "sfx", empty / "full.db", "full");
    const RunResult ours = in_child("orvane", empty / "sfx", empty / "data");
    std::printf("empty folder (fixed cost): orvane peak %ld KiB | memory peer peak %ld KiB = %.2fx "
                "| speed peer peak %ld KiB\n",
                ours.peak_kib, lean.peak_kib,
                static_cast<double>(ours.peak_kib) / static_cast<double>(std::max(lean.peak_kib, 1L)),
                full.peak_kib);
    std::error_code ec;
    fs::remove_all(empty, ec);
  }

  std::vector<double> speed_ratio, memory_ratio;
  for (int r = 0; r < rounds; ++r) {
    const fs::path run_dir = work / ("run" + std::to_string(r));
    fs::create_directories(run_dir);
    const RunResult lean = in_child("peer", root, run_dir / "lean.db", "lean");
    const RunResult full = in_child("peer", root, run_dir / "full.db", "full");
    const RunResult ours = in_child("orvane", root, run_dir / "data");
    if (ours.files == 0 || full.files == 0 || lean.files == 0 || ours.seconds <= 0 ||
        full.seconds <= 0) {
      std::fprintf(stderr, "a run failed (orvane %zu files, peers %zu and %zu files)\n", ours.files,
                   full.files, lean.files);
      return 1;
    }
    const double ours_rate = static_cast<double>(ours.files) / ours.seconds;
    const double peer_rate = static_cast<double>(full.files) / full.seconds;
    speed_ratio.push_back(ours_rate / peer_rate);
    memory_ratio.push_back(static_cast<double>(ours.peak_kib) / static_cast<double>(lean.peak_kib));
    std::printf("round %d: orvane %zu files in %.3f s = %.0f files/s, peak %ld KiB | speed peer "
                "(TagLib all tags x%d + one SQLite writer) %.3f s = %.0f files/s, peak %ld KiB | "
                "memory peer (TagLib tag interface x%d + one SQLite writer) %.3f s, peak %ld KiB\n",
                r + 1, ours.files, ours.seconds, ours_rate, ours.peak_kib, kPeerThreads,
                full.seconds, peer_rate, full.peak_kib, kPeerThreads, lean.seconds, lean.peak_kib);
    std::error_code ec;
    fs::remove_all(run_dir, ec);
  }
  auto [smin, smax] = std::minmax_element(speed_ratio.begin(), speed_ratio.end());
  auto [mmin, mmax] = std::minmax_element(memory_ratio.begin(), memory_ratio.end());
  std::printf("first full scan speed, orvane / speed peer: min %.2fx, median %.2fx, max %.2fx (target at least 1.0x)\n",
              *smin, median(speed_ratio), *smax);
  std::printf("peak memory, orvane / memory peer: min %.2fx, median %.2fx, max %.2fx (target at most 2.0x)\n",
              *mmin, median(memory_ratio), *mmax);
  std::error_code ec;
  fs::remove_all(work, ec);
  return 0;
}
