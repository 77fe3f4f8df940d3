// Builds the search index and an SQLite FTS5 trigram table over the same six
// texts of a generated catalogue (eight libraries, nested folders, words drawn
// with a Zipf distribution, over 250 bytes of text per sound, common phrases
// in 15 to 67 % of sounds, one word in every sound, Japanese in one sound of
// ten), runs one query mix on both
// and on a 32-thread brute-force scan of the row texts (its own query reading
// and matching, none of the index's code), and prints each query's first
// (cold) run, p50/p99 latencies, processor time, the hits of all three (ours
// must equal the scan's), the ratios, build, save and start-up compose times
// (per step, from a cold and a warm page cache) and the live index's memory.
// The query table runs twice in the one process: fresh, then after the
// catalogue is written as a scan writes it and the index rebuilt through the
// program's feeder (FTS5 left out of the second).
// ORVANE_BENCH_SOUNDS sets the catalogue size (default 1,000,000).
#include <nlohmann/json.hpp>
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>
#include <sqlite3.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/logging.h"
#include "search_index/builder.h"
#include "search_index/query.h"
#include "search_index/search.h"
#include "search_index/state.h"
#include "support/reference_scan.h"
#include "written_as_a_scan.h"
#include "bench_figures.h"

using namespace orvane::search_index;
using orvane::Result;
using Clock = std::chrono::steady_clock;

namespace {
using orvane::bench::load_average;

struct Ucs {
  std::string category, sub, cat_id, explanation;
  std::vector<std::string> synonyms, ja_synonyms;
};

// The program's own catalogue document: names, ids and synonyms, no explanations.
std::vector<Ucs> load_ucs_catalogue() {
  std::ifstream in(ORVANE_UCS_CATALOGUE);
  auto doc = nlohmann::json::parse(in);
  std::vector<Ucs> out;
  for (auto& c : doc["categories"]) {
    Ucs u{c["category"], c["subcategory"], c["cat_id"], "", {}, {c["category_ja"], c["subcategory_ja"]}};
    for (auto& s : c["synonyms"]) u.synonyms.push_back(s);
    if (u.synonyms.empty()) u.synonyms.push_back("sound");
    out.push_back(std::move(u));
  }
  return out;
}

std::vector<Ucs> load_ucs() {
  if (std::string(ORVANE_UCS_DIR).empty()) return load_ucs_catalogue();
  std::ifstream en(std::string(ORVANE_UCS_DIR) + "/en.json");
  std::ifstream ja(std::string(ORVANE_UCS_DIR) + "/ja.json");
  auto e = nlohmann::json::parse(en);
  auto j = nlohmann::json::parse(ja);
  std::vector<Ucs> out;
  for (std::size_t i = 0; i < e.size(); ++i) {
    Ucs u{e[i]["Category"], e[i]["SubCategory"], e[i]["CatID"], e[i].value("Explanations", ""), {}, {}};
    for (auto& s : e[i]["Synonyms"]) u.synonyms.push_back(s);
    if (i < j.size()) for (auto& s : j[i]["Synonyms"]) u.ja_synonyms.push_back(s);
    if (u.synonyms.empty()) u.synonyms.push_back("sound");
    out.push_back(std::move(u));
  }
  return out;
}

// Words drawn with a Zipf distribution (weight 1/rank), as words in real
// descriptions are: a few very common, most rare.
class ZipfWords {
 public:
  explicit ZipfWords(const std::vector<Ucs>& ucs) {
    for (const auto& u : ucs) {
      for (const auto& w : u.synonyms) words_.push_back(w);
    }
    std::sort(words_.begin(), words_.end());
    words_.erase(std::unique(words_.begin(), words_.end()), words_.end());
    std::shuffle(words_.begin(), words_.end(), std::mt19937_64(7));
    double sum = 0;
    for (std::size_t r = 0; r < words_.size(); ++r) cumulative_.push_back(sum += 1.0 / double(r + 1));
  }
  const std::string& pick(std::mt19937_64& rng) const {
    const double x = std::uniform_real_distribution<double>(0, cumulative_.back())(rng);
    const auto at = std::lower_bound(cumulative_.begin(), cumulative_.end(), x) - cumulative_.begin();
    return words_[std::min<std::size_t>(at, words_.size() - 1)];
  }

 private:
  std::vector<std::string> words_;
  std::vector<double> cumulative_;
};

// Eight libraries of generated sounds, made afresh from a seed of their own
// each time they are read, so the catalogue itself holds no memory and the
// build's peak is the index's own.
class GeneratedCatalogue : public Catalogue {
 public:
  GeneratedCatalogue(const std::vector<Ucs>& ucs, std::size_t sounds)
      : ucs_(ucs), zipf_(ucs), per_library_(sounds / kLibraries) {
    for (std::uint32_t t = 1; t <= 60; ++t) {
      tag_rows.push_back({t, "tag" + std::to_string(t),
                          t > 12 ? std::optional<std::uint32_t>(1 + t % 12) : std::nullopt, std::nullopt, t});
    }
    for (std::uint32_t l = 1; l <= kLibraries; ++l) {
      libs.push_back({l, "lib-" + std::to_string(l), "/data/Library " + std::to_string(l),
                      "Library " + std::to_string(l), 1});
    }
  }
  std::vector<CatalogueLibrary> libs;
  std::vector<CatalogueTag> tag_rows;
  Result<std::vector<CatalogueLibrary>, CatalogueError> libraries() override { return libs; }
  Result<std::vector<CatalogueTag>, CatalogueError> tags() override { return tag_rows; }
  Result<void, CatalogueError> read_files(const std::string& uuid, LibraryRowSink& sink) override {
    // Called from several threads at once: generates only.
    std::vector<std::pair<std::int64_t, std::uint32_t>> links;
    for_each_file(library_number(uuid), [&](CatalogueFile&& f, std::optional<std::uint32_t> tag) {
      if (tag) links.emplace_back(f.id, *tag);
      sink.file(std::move(f));
    });
    for (auto [f, t] : links) sink.file_tag(f, t);
    return {};
  }
  // Start-up reads only each file's id, path and rating, as a database
  // answers at once: once the build has been measured, these are kept so
  // that composing does not time the generator.
  Result<void, CatalogueError> read_file_keys(const std::string& uuid, LibraryKeySink& sink) override {
    const auto found = keys_.find(uuid);
    if (found == keys_.end()) return Catalogue::read_file_keys(uuid, sink);
    for (const auto& k : found->second.files) sink.file(CatalogueFileKey(k));
    for (auto [f, t] : found->second.links) sink.file_tag(f, t);
    return {};
  }
  // The kept keys to and from a file, so that a fresh process can compose
  // without generating the catalogue again.
  void write_keys(const std::filesystem::path& file) const {
    std::ofstream out(file, std::ios::binary);
    auto put = [&](std::uint64_t v) { out.write(reinterpret_cast<const char*>(&v), sizeof v); };
    put(keys_.size());
    for (const auto& [uuid, k] : keys_) {
      put(uuid.size());
      out.write(uuid.data(), static_cast<std::streamsize>(uuid.size()));
      put(k.files.size());
      for (const auto& f : k.files) {
        put(static_cast<std::uint64_t>(f.id));
        put(static_cast<std::uint64_t>(f.rating));
        put(f.relative_path.size());
        out.write(f.relative_path.data(), static_cast<std::streamsize>(f.relative_path.size()));
      }
      put(k.links.size());
      for (auto [f, t] : k.links) {
        put(static_cast<std::uint64_t>(f));
        put(t);
      }
    }
  }
  bool read_keys(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    auto get = [&] {
      std::uint64_t v = 0;
      in.read(reinterpret_cast<char*>(&v), sizeof v);
      return v;
    };
    auto text = [&] {
      std::string t(get(), '\0');
      in.read(t.data(), static_cast<std::streamsize>(t.size()));
      return t;
    };
    for (std::uint64_t n = get(); n > 0 && in; --n) {
      Keys& k = keys_[text()];
      k.files.resize(get());
      for (auto& f : k.files) {
        f.id = static_cast<std::int64_t>(get());
        f.rating = static_cast<std::int64_t>(get());
        f.relative_path = text();
      }
      k.links.resize(get());
      for (auto& [f, t] : k.links) {
        f = static_cast<std::int64_t>(get());
        t = static_cast<std::uint32_t>(get());
      }
    }
    return static_cast<bool>(in);
  }
  void keep_keys() {
    for (const auto& lib : libs) {
      Keys& k = keys_[lib.uuid];
      for_each_file(lib.id, [&](CatalogueFile&& f, std::optional<std::uint32_t> tag) {
        if (tag) k.links.emplace_back(f.id, *tag);
        k.files.push_back({f.id, std::move(f.relative_path), f.rating.value_or(0)});
      });
    }
  }
  // Calls f(file, tag or none) for every file of library l (1-based).
  template <typename F>
  void for_each_file(std::uint32_t l, F&& f) const;

 private:
  static constexpr std::uint32_t kLibraries = 8;
  static std::uint32_t library_number(const std::string& uuid) {
    return static_cast<std::uint32_t>(std::stoul(uuid.substr(4)));
  }
  const std::vector<Ucs>& ucs_;
  ZipfWords zipf_;
  std::size_t per_library_;
  struct Keys {
    std::vector<CatalogueFileKey> files;
    std::vector<std::pair<std::int64_t, std::uint32_t>> links;
  };
  std::map<std::string, Keys> keys_;
};

template <typename F>
void GeneratedCatalogue::for_each_file(std::uint32_t l, F&& each) const {
  std::mt19937_64 rng(42 + l);
  const auto& ucs = ucs_;
  const ZipfWords& zipf = zipf_;
  const char* notes[] = {"close perspective", "medium perspective", "distant perspective",
                         "recorded by the field team", "mono", "stereo pair", "ms pair"};
  const char* exts[] = {"wav", "wav", "wav", "flac", "aif", "mp3", "ogg", "m4a"};
  const std::size_t sessions = std::max<std::size_t>(1, per_library_ / (ucs.size() * 26));
  for (std::size_t i = 0; i < per_library_; ++i) {
    const Ucs& u = ucs[rng() % ucs.size()];
    auto syn = [&] { return u.synonyms[rng() % u.synonyms.size()]; };
    CatalogueFile f;
    f.id = static_cast<std::int64_t>(i + 1);
    // Folders as libraries lay them out: category, subcategory, then a
    // session folder and up to two levels named after the sound, as many
    // sessions as keep a folder at about a dozen sounds (some 77,000 folders
    // at a million sounds).
    const std::size_t session = rng() % sessions;
    const std::size_t depth = session % 3;
    std::string folder = u.category + "/" + u.sub + "/Session " + std::to_string(session + 1);
    for (std::size_t d = 0; d < depth; ++d) {
      folder += "/" + u.synonyms[(session * 7 + d * 3) % u.synonyms.size()] + " " + std::to_string(d + 1);
    }
    f.file_name = u.cat_id + "_" + syn() + " " + syn() + "_" + std::to_string(rng() % 100) + "." + exts[rng() % 8];
    f.extension = f.file_name.substr(f.file_name.rfind('.') + 1);
    f.relative_path = folder + "/" + f.file_name;
    f.title = u.category + " " + u.sub + " " + syn();
    f.artist = "Recordist " + std::to_string(rng() % 50);
    // About 250 bytes of text per sound in all, as catalogues that were
    // described by hand hold.
    std::string desc = u.explanation.substr(0, 120) + " " + syn() + " " + syn();
    for (int w = 0; w < 6; ++w) desc += " " + zipf.pick(rng);
    // One phrase common to 15 % of sounds, the others rarer.
    if (rng() % 100 < 15) desc += ", close perspective";
    // Phrases most descriptions repeat: a hyphenated one in two sounds of
    // three, three common words in a quarter.
    if (rng() % 3 != 0) desc += " high-resolution";
    if (rng() % 100 < 24) desc += ", recorded on location";
    if (rng() % 6 == 0) desc += std::string(", ") + notes[1 + rng() % (std::size(notes) - 1)];
    // A rare word: about 180 sounds in a million.
    if (rng() % 5500 == 0) f.title = *f.title + " yak";
    if (rng() % 10 == 0 && !u.ja_synonyms.empty()) desc += " " + u.ja_synonyms[rng() % u.ja_synonyms.size()];
    f.description = desc;
    // A genre that starts the field in one sound of seven.
    f.genre = rng() % 7 ? "SFX" : "Foley";
    f.ucs = u.category + " - " + u.sub;
    f.size_bytes = static_cast<std::int64_t>(rng() % 50'000'000);
    f.modified_at = 1'600'000'000 + static_cast<std::int64_t>(rng() % 100'000'000);
    f.scanned_at = f.modified_at;
    f.sample_rate = rng() % 3 ? 48000 : 96000;
    f.bit_depth = rng() % 2 ? 24 : 32;
    f.channels = 1 + static_cast<std::int64_t>(rng() % 2);
    f.duration_ms = static_cast<std::int64_t>(rng() % 120'000);
    f.rating = static_cast<std::int64_t>(rng() % 6);
    std::optional<std::uint32_t> tag;
    if (rng() % 7 == 0) tag = static_cast<std::uint32_t>(1 + rng() % 60);
    each(std::move(f), tag);
  }
}

// Resident memory after handing freed heap back to the system, so memory the
// build used for a while and released does not count as index.
std::size_t rss_bytes() {
  malloc_trim(0);
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * 4096;
}

// Starts the count of the most resident memory afresh from what is resident
// now (where the kernel allows it).
void reset_peak_rss() {
  if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5\n", f);
    std::fclose(f);
  }
}

// The most resident memory the process has had so far.
std::size_t peak_rss_bytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

// Bytes the allocator has handed out and not had back: what the index holds,
// without the pages that freed memory around it keeps resident.
std::size_t heap_in_use() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

double cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The process's system (kernel) processor seconds so far, every thread's:
// a start from a cold disk spends part of its processor time in the kernel.
double system_seconds() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_stime.tv_sec) + static_cast<double>(usage.ru_stime.tv_usec) / 1e6;
}

struct Figures {
  double p50 = 0, p99 = 0;
  double cpu_ms = 0;  // processor time a timed run, every thread of the process
};
Figures measure(int runs, const std::function<void()>& f) {
  std::vector<double> ms;
  f();  // warm-up
  // Slow queries stop after a few seconds (at least five runs), so the whole
  // program stays within minutes at a million sounds.
  const auto started = Clock::now();
  const double cpu0 = cpu_seconds();
  for (int i = 0; i < runs && (i < 5 || Clock::now() - started < std::chrono::seconds(3)); ++i) {
    auto t = Clock::now();
    f();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count());
  }
  const double cpu_ms = 1000.0 * (cpu_seconds() - cpu0) / static_cast<double>(ms.size());
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms[std::min(ms.size() - 1, ms.size() * 99 / 100)], cpu_ms};
}

void exec(sqlite3* db, const char* sql) {
  char* err = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &err) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite: %s\n", err);
    std::exit(1);
  }
}

struct Query {
  std::string name, ours, fts_where;
  bool sort = false, facets = false;
  bool by_name = false;     // sorted by file name rather than duration
  bool title_only = false;  // searched in the title field alone
};

std::optional<UiSearchFields> fields_of(const Query& q) {
  if (!q.title_only) return std::nullopt;
  UiSearchFields f;
  f.file_name = f.artist = f.description = f.genre = f.ucs = false;
  return f;
}

IndexQuery index_query(const Query& q) {
  IndexQuery iq;
  iq.query_text = q.ours;
  iq.search_fields = fields_of(q);
  iq.limit = 100;
  iq.sort_field = q.by_name ? SortField::Filename : q.sort ? SortField::Duration : SortField::Relevance;
  iq.sort_desc = q.sort && !q.by_name;
  return iq;
}

// The second peer: every row's text checked against the query by 32 threads,
// with no index at all and its own query reading and matching.
orvane::search_index::testing::ReferenceScan scan_peer_of(const GeneratedCatalogue& cat) {
  orvane::search_index::testing::ReferenceScan scan;
  for (const auto& lib : cat.libs) {
    cat.for_each_file(lib.id, [&](CatalogueFile&& f, std::optional<std::uint32_t>) {
      scan.add_row({f.file_name, *f.title, *f.artist, *f.description, *f.genre, *f.ucs});
    });
  }
  return scan;
}

// Drops the saved files from the page cache (written back first), so the
// next compose reads them from the disk as after a reboot: the whole cache
// when allowed (as root), else these files' pages.
const char* evict_from_page_cache(const std::filesystem::path& dir) {
  ::sync();
  if (std::FILE* f = std::fopen("/proc/sys/vm/drop_caches", "w")) {
    const bool dropped = std::fputs("3\n", f) >= 0;
    if (std::fclose(f) == 0 && dropped) return "whole page cache dropped";
  }
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    const int fd = ::open(e.path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  }
  return "index files dropped from the page cache";
}

// Saves the just-built index as start-up finds it, then composes it the way
// start-up does and prints the time of every step from the compose event.
// With `free_built` the built index is dropped once saved, so the starts are
// measured, as after a reboot, with no other index in memory.
void measure_save_and_compose(GeneratedCatalogue& cat, SearchIndexState& state,
                              const BuildReport& report, bool free_built, double rebuild_cpu_s) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("orvane-bench-index-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  auto t = Clock::now();
  if (!save_all_libraries(cat, dir)) {
    std::printf("save failed\n");
    return;
  }
  const double from_catalogue_s = std::chrono::duration<double>(Clock::now() - t).count();
  t = Clock::now();
  if (!save_built_libraries(cat, state, report, dir)) {
    std::printf("save of the built index failed\n");
    return;
  }
  const double from_build_s = std::chrono::duration<double>(Clock::now() - t).count();
  std::printf("save after rebuild %.2f s from the built index, %.2f s reading the catalogue again "
              "(ratio %.2f)\n",
              from_build_s, from_catalogue_s, from_build_s / from_catalogue_s);
  if (free_built && !replace_with(state, SearchIndexState{})) {
    std::printf("could not free the built index\n");
    return;
  }
  // Each kind of start is made several times on this shared machine and
  // the median is printed with its steps. The third kind follows a library
  // saved on its own: the whole index's saved lists no longer fit and are
  // merged (and saved) again.
  const char* rounds_env = std::getenv("ORVANE_BENCH_STARTS");
  const int rounds = rounds_env ? std::max(1, std::atoi(rounds_env)) : 5;
  // Every start is made in a fresh process (this program again), as after a
  // reboot: none of this process's heap, already touched by the build, is
  // reused, and the catalogue's keys are read from a file before the clock.
  const std::filesystem::path keys_file = dir.string() + "-keys.bin";
  cat.write_keys(keys_file);
  for (const char* cache : {"cold", "warm", "warm, lists merged"}) {
    struct Start {
      double seconds = 0, cpu = 0, heap_per_sound = 0, system = 0;
      std::string steps;
    };
    std::vector<Start> starts;
    const char* eviction = std::string(cache) == "cold" ? "whole page cache dropped in the fresh process" : "";
    for (int round = 0; round < rounds; ++round) {
      if (std::string(cache) == "warm, lists merged") std::filesystem::remove_all(dir / "whole-lists");
      const std::string command = "ORVANE_BENCH_COMPOSE_DIR='" + dir.string() + "' ORVANE_BENCH_COMPOSE_COLD=" +
                                  (std::string(cache) == "cold" ? "1" : "0") + " /proc/" +
                                  std::to_string(::getpid()) + "/exe";
      std::FILE* child = ::popen(command.c_str(), "r");
      if (!child) {
        std::printf("could not start the composing process\n");
        return;
      }
      Start one;
      char line[8192];
      bool composed = false;
      while (std::fgets(line, sizeof line, child)) {
        std::string l(line);
        if (!l.empty() && l.back() == '\n') l.pop_back();
        if (l.rfind("composed ", 0) == 0) {
          composed = std::sscanf(l.c_str(), "composed %lf %lf %lf %lf", &one.seconds, &one.cpu,
                                 &one.heap_per_sound, &one.system) == 4;
        } else if (l.rfind("compose ", 0) == 0) {
          one.steps = l;
        } else {
          std::printf("%s\n", l.c_str());
        }
      }
      ::pclose(child);
      if (!composed) {
        std::printf("compose in a fresh process failed\n");
        return;
      }
      starts.push_back(std::move(one));
    }
    std::sort(starts.begin(), starts.end(),
              [](const Start& a, const Start& b) { return a.seconds < b.seconds; });
    const Start& median = starts[starts.size() / 2];
    // The peer is the rebuild start-up falls back on, timed in this run.
    std::vector<double> cpus, systems;
    for (const Start& s : starts) {
      cpus.push_back(s.cpu);
      systems.push_back(s.system);
    }
    std::sort(cpus.begin(), cpus.end());
    std::sort(systems.begin(), systems.end());
    const double median_cpu = cpus[cpus.size() / 2];
    // The processor time's spread and the load beside it: on a shared
    // machine the load moves it more than the wall time.
    std::printf("start-up compose in a fresh process, %s page cache%s%s: median %.2f s of %d (fastest %.2f, "
                "slowest %.2f; %.2f CPU-s median of the starts (least %.2f, most %.2f; %.2f of them in the kernel), %.2f x the rebuild's "
                "%.1f CPU-s in this run; target <= 2 s cold and <= 4 CPU-s; load %.1f), live index ~%.0f heap "
                "bytes per sound\n",
                cache, *eviction ? ", " : "", eviction, median.seconds, rounds, starts.front().seconds,
                starts.back().seconds, median_cpu, cpus.front(), cpus.back(), systems[systems.size() / 2],
                median_cpu / rebuild_cpu_s,
                rebuild_cpu_s, load_average(), median.heap_per_sound);
    std::printf("  %s\n", median.steps.c_str());
  }
  std::filesystem::remove(keys_file);
  std::filesystem::remove_all(dir);
}

// One start in this fresh process: the kept keys are read, the page cache
// is dropped when `cold`, and the compose is timed and printed for the
// process that started this one.
int compose_in_this_process(GeneratedCatalogue& cat, const std::filesystem::path& dir, bool cold) {
  if (!cat.read_keys(dir.string() + "-keys.bin")) return 1;
  if (cold) {
    const char* eviction = evict_from_page_cache(dir);
    if (std::string(eviction) != "whole page cache dropped") std::printf("(%s)\n", eviction);
  }
  auto log = std::make_shared<std::string>();
  orvane::logging::install_for_tests(*orvane::logging::LogFilter::parse("info"), log, {});
  // The heap is counted outside the timing: counting it walks every arena.
  const std::size_t heap0 = heap_in_use();
  const auto t = Clock::now();
  const double cpu0 = cpu_seconds();
  const double system0 = system_seconds();
  auto composed = compose_index(cat, dir);
  // The composed parts become the live state as start-up installs them
  // (which puts the sort lists in their live forms).
  std::optional<SearchIndexState> live;
  std::uint32_t composed_rows = 0;
  if (composed) {
    composed_rows = composed->column_store.row_count;
    live.emplace(std::move(*composed));
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - t).count();
  const double cpu = cpu_seconds() - cpu0;
  const double system = system_seconds() - system0;
  const std::size_t composed_heap = heap_in_use() - heap0;
  orvane::logging::reset_for_tests();
  if (!composed) {
    std::printf("compose failed: %s\n", composed.error().message.c_str());
    return 1;
  }
  const auto at = log->find("compose 工程別内訳");
  if (at != std::string::npos) std::printf("%s\n", log->substr(at, log->find('\n', at) - at).c_str());
  std::printf("composed %.4f %.4f %.1f %.4f\n", seconds, cpu,
              static_cast<double>(composed_heap) / static_cast<double>(std::max<std::uint32_t>(1, composed_rows)),
              system);
  return 0;
}

void print_live_memory(std::size_t index_bytes, std::size_t heap_bytes, std::size_t build_peak,
                       std::size_t sounds) {
  std::printf("live index ~%.0f bytes per sound (RSS growth; target < 600)\n",
              static_cast<double>(index_bytes) / static_cast<double>(sounds));
  std::printf("  of which heap in use ~%.0f bytes per sound\n",
              static_cast<double>(heap_bytes) / static_cast<double>(sounds));
  if (build_peak == 0) return;
  std::printf("peak resident memory of the build %.2f GB (target <= 1.5; the catalogue is "
              "generated as it is read)\n",
              static_cast<double>(build_peak) / 1e9);
}

// What each part of the live index holds: the parts are moved out and freed
// one after the other (moving frees a string's buffer where assigning an
// empty one would keep it) and what each drop returns is counted.
void print_memory_breakdown(SearchIndexState& state, std::size_t sounds) {
  auto access = state.edit();
  if (!access) return;
  IndexParts& p = access->parts();
  auto scope = lock_internal(p.scope_index);
  auto folders = lock_internal(p.folder_name_index);
  auto lists = lock_internal(p.sorted_lists);
  auto columns = lock_internal(p.column_store);
  auto formats = lock_internal(p.format_index);
  auto tags = lock_internal(p.tag_index);
  if (!scope || !folders || !lists || !columns || !formats || !tags) return;
  // The two parts no reader locks are taken apart here, where the index is
  // only being dismantled to weigh it, as the others are.
  auto* trigrams = &const_cast<TrigramIndex&>(p.trigram_index);
  auto* text = &const_cast<TextCache&>(p.text_cache);
  const std::vector<std::pair<const char*, std::function<void()>>> drops = {
      {"folder-name trigrams", [&] { auto gone = std::move((*folders)->trigrams); }},
      {"folder-name paths", [&] { auto gone = std::move(**folders); }},
      {"scope index", [&] { auto gone = std::move(**scope); }},
      {"trigram postings", [&] { auto gone = std::move(*trigrams); }},
      {"sort lists", [&] { auto gone = std::move(**lists); }},
      {"text cache", [&] { auto gone = std::move(*text); }},
      {"column store", [&] { auto gone = std::move(**columns); }},
      {"format index", [&] { auto gone = std::move(**formats); }},
      {"tag index", [&] { auto gone = std::move(**tags); }},
  };
  std::uint64_t entries = 0;
  std::uint64_t packed = 0;  // the sets' bytes when serialised, without the allocator's share
  std::uint64_t frozen = 0;  // the frozen buffers the live index keeps
  for (const auto& [t, rows] : trigrams->trigrams) {
    entries += rows.cardinality();
    packed += roaring_bitmap_portable_size_in_bytes(rows.view().get());
    frozen += rows.bytes();
  }
  // The sets' bytes by container kind: where a smaller form of the postings would pay.
  std::uint64_t array_bytes = 0, run_bytes = 0, bitset_bytes = 0, bitset_values = 0, bitset_count = 0;
  std::uint64_t nul_entries = 0, nul_bytes = 0;  // sets of trigrams that span two fields
  for (const auto& [t, rows] : trigrams->trigrams) {
    roaring_statistics_t st;
    roaring_bitmap_statistics(rows.view().get(), &st);
    array_bytes += st.n_bytes_array_containers;
    run_bytes += st.n_bytes_run_containers;
    bitset_bytes += st.n_bytes_bitset_containers;
    bitset_values += st.n_values_bitset_containers;
    bitset_count += st.n_bitset_containers;
    if ((t & 0xFF) == 0 || (t & 0xFF00) == 0 || (t & 0xFF0000) == 0) {
      nul_entries += rows.cardinality();
      nul_bytes += rows.bytes();
    }
  }
  std::uint64_t folder_entries = 0;
  for (const auto& [t, ids] : (*folders)->trigrams) folder_entries += ids.cardinality();
  std::printf("\ntrigrams: %zu sets holding %llu rows; folder-name trigrams: %zu sets holding %llu folders; %zu folders\n",
              trigrams->trigrams.size(), static_cast<unsigned long long>(entries),
              (*folders)->trigrams.size(), static_cast<unsigned long long>(folder_entries),
              (*scope)->nodes.size());
  std::printf("trigram sets serialised: %.0f bytes per sound, frozen %.0f\n",
              static_cast<double>(packed) / static_cast<double>(sounds),
              static_cast<double>(frozen) / static_cast<double>(sounds));
  std::printf("trigram containers (bytes per sound): arrays %.0f, runs %.0f, bitmaps %.0f (%llu bitmaps, "
              "%.1f%% of their bits set)\n",
              static_cast<double>(array_bytes) / static_cast<double>(sounds),
              static_cast<double>(run_bytes) / static_cast<double>(sounds),
              static_cast<double>(bitset_bytes) / static_cast<double>(sounds),
              static_cast<unsigned long long>(bitset_count),
              bitset_count ? 100.0 * static_cast<double>(bitset_values) / (65536.0 * static_cast<double>(bitset_count)) : 0.0);
  std::printf("trigrams spanning a field's end: %llu rows, %.0f bytes per sound\n",
              static_cast<unsigned long long>(nul_entries), static_cast<double>(nul_bytes) / static_cast<double>(sounds));
  // The sort lists' smaller forms against the same lists kept whole.
  double whole_lists = static_cast<double>((*lists)->filename_position.size()) * 4;
  int folded = 0, grouped = 0, packed_lists = 0;
  for (int k = 0; k < kSortKeyCount; ++k) {
    if ((*lists)->has_order(static_cast<SortKey>(k))) whole_lists += static_cast<double>(sounds) * 4;
    folded += (*lists)->folded_runs[k] ? 1 : 0;
    grouped += (*lists)->grouped[k] ? 1 : 0;
    packed_lists += (*lists)->packed[k] ? 1 : 0;
  }
  std::printf("sort lists: %u, %d kept as run starts, %d as stretches in file-name order, %d packed; "
              "whole they would take %.0f bytes per sound\n",
              (*lists)->list_count(), folded, grouped, packed_lists, whole_lists / static_cast<double>(sounds));
  std::printf("text arena %zu bytes, %u rows\n", text->arena.size(), text->row_count());
  std::printf("memory by part (bytes per sound)\n");
  std::printf("  %-22s %8s %8s\n", "", "resident", "heap");
  for (const auto& [name, drop] : drops) {
    const std::size_t before = rss_bytes();
    const std::size_t heap_before = heap_in_use();
    drop();
    const std::size_t after = rss_bytes();
    const std::size_t heap_after = heap_in_use();
    auto per_sound = [&](std::size_t a, std::size_t b) {
      return static_cast<double>(a > b ? a - b : 0) / static_cast<double>(sounds);
    };
    std::printf("  %-22s %8.0f %8.0f\n", name, per_sound(before, after), per_sound(heap_before, heap_after));
  }
}

// Runs each named query (comma-separated names) for three seconds, a run of
// ours and a run of the 32-thread scan in turn, so that both meet the same
// load, and prints each one's p50 and processor time a run and the ratios.
void run_named_queries(SearchIndexState& state, const std::vector<Query>& queries, std::string_view names,
                       const orvane::search_index::testing::ReferenceScan& scan_peer) {
  for (std::size_t pos = 0; pos <= names.size();) {
    const std::size_t comma = std::min(names.find(',', pos), names.size());
    const std::string name(names.substr(pos, comma - pos));
    pos = comma + 1;
    for (const auto& q : queries) {
      if (q.name != name) continue;
      const IndexQuery iq = index_query(q);
      const FieldMask mask = search_field_mask(iq.search_fields);
      std::optional<orvane::search_index::testing::ReferenceScan::Mask> scan_mask;
      if (q.title_only) scan_mask = {false, true, false, false, false, false};
      std::uint32_t total = 0;
      std::size_t scan_hits = 0;
      auto once = [&] {
        (void)state.with_view(mask, [&](IndexView& v) {
          total = run_search(v, iq).total;
          if (q.facets) (void)facet_counts(v, iq);
        });
      };
      auto scan_once = [&] { scan_hits = scan_peer.matches(q.ours, scan_mask, 32).size(); };
      once();
      scan_once();
      std::vector<double> ms, scan_ms;
      double cpu = 0, scan_cpu = 0;
      auto timed = [](auto&& f, std::vector<double>& into, double& cpu_into) {
        const double c = cpu_seconds();
        const auto t = Clock::now();
        f();
        into.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count());
        cpu_into += cpu_seconds() - c;
      };
      const auto started = Clock::now();
      while (ms.size() < 5 || Clock::now() - started < std::chrono::seconds(3)) {
        timed(once, ms, cpu);
        timed(scan_once, scan_ms, scan_cpu);
      }
      const double n = static_cast<double>(ms.size());
      std::sort(ms.begin(), ms.end());
      std::sort(scan_ms.begin(), scan_ms.end());
      const double p50 = ms[ms.size() / 2], scan_p50 = scan_ms[scan_ms.size() / 2];
      std::printf("%-22s p50 %7.2f ms, processor %7.1f ms a run; scan p50 %7.2f ms, processor %7.1f ms a run; "
                  "ratios %.3f and %.3f; %u hits%s (load %.1f)\n",
                  name.c_str(), p50, 1000.0 * cpu / n, scan_p50, 1000.0 * scan_cpu / n, p50 / scan_p50,
                  cpu / scan_cpu, total, total == scan_hits ? "" : ", DIFFERENT FROM THE SCAN'S", load_average());
    }
  }
}

}  // namespace

int main() {
  const char* env = std::getenv("ORVANE_BENCH_SOUNDS");
  const std::size_t sounds = env ? std::stoul(env) : 1'000'000;
  auto ucs = load_ucs();
  GeneratedCatalogue cat(ucs, sounds);
  if (const char* compose_dir = std::getenv("ORVANE_BENCH_COMPOSE_DIR")) {
    const char* cold = std::getenv("ORVANE_BENCH_COMPOSE_COLD");
    return compose_in_this_process(cat, compose_dir, cold && std::string(cold) == "1");
  }
  std::uint64_t text_bytes = 0;
  const auto generating = Clock::now();
  for (const auto& lib : cat.libs) {
    cat.for_each_file(lib.id, [&](CatalogueFile&& f, std::optional<std::uint32_t>) {
      text_bytes += f.file_name.size() + f.title->size() + f.artist->size() + f.description->size() +
                    f.genre->size() + f.ucs->size();
    });
  }
  std::printf("catalogue: %zu sounds in %zu libraries, %.0f bytes of text per sound; generating it "
              "once takes %.2f s on one core (the feeder's own share of every build below)\n",
              sounds, cat.libs.size(), static_cast<double>(text_bytes) / static_cast<double>(sounds),
              std::chrono::duration<double>(Clock::now() - generating).count());

  const std::size_t rss0 = rss_bytes();
  const std::size_t heap0 = heap_in_use();
  reset_peak_rss();
  SearchIndexState state;
  // The build's own split of its time, and the processor time it took: on a
  // shared machine a build spread over every core loses more to the load than
  // one on a single core does.
  auto build_log = std::make_shared<std::string>();
  orvane::logging::install_for_tests(*orvane::logging::LogFilter::parse("info"), build_log, {});
  const double build_cpu0 = cpu_seconds();
  auto t = Clock::now();
  auto built = rebuild_all(cat, state);
  const double index_build_s = std::chrono::duration<double>(Clock::now() - t).count();
  const double index_build_cpu = cpu_seconds() - build_cpu0;
  orvane::logging::reset_for_tests();
  if (!built) return 1;
  if (const auto at = build_log->find("rebuild_all 工程別内訳"); at != std::string::npos) {
    std::printf("%s; %.1f processor-s\n", build_log->substr(at, build_log->find('\n', at) - at).c_str(),
                index_build_cpu);
  }
  // The most memory the build held at once, before anything else of the
  // benchmark (FTS5, the scan peer) is made.
  const std::size_t build_peak = peak_rss_bytes();
  const std::size_t index_bytes = rss_bytes() - rss0;
  const std::size_t index_heap_bytes = heap_in_use() - heap0;
  // ORVANE_BENCH_PROFILE=build: the build and its save alone, for iterating on them.
  const char* build_profile = std::getenv("ORVANE_BENCH_PROFILE");
  if (!build_profile || std::string(build_profile) == "build") {
    // The build is followed by its save, as start-up's rebuild is: the peak
    // over both, above what the process held before (the feeder's share),
    // and the saved files' size.
    const auto saved_dir = std::filesystem::temp_directory_path() /
                           ("orvane-bench-saved-" + std::to_string(::getpid()));
    t = Clock::now();
    if (!save_built_libraries(cat, state, *built, saved_dir)) return 1;
    const double save_s = std::chrono::duration<double>(Clock::now() - t).count();
    const std::size_t build_and_save_peak = peak_rss_bytes();
    std::uint64_t disk_bytes = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(saved_dir)) {
      if (e.is_regular_file()) disk_bytes += e.file_size();
    }
    std::filesystem::remove_all(saved_dir);
    std::printf("build %.2f s, then save %.2f s: peak resident memory over both %.2f GB above the "
                "feeder (target <= 1.5), %.2f GB in all; saved files %.0f bytes per sound (target <= 700)\n",
                index_build_s, save_s,
                static_cast<double>(build_and_save_peak - std::min(build_and_save_peak, rss0)) / 1e9,
                static_cast<double>(build_and_save_peak) / 1e9,
                static_cast<double>(disk_bytes) / static_cast<double>(sounds));
  }

  auto like_all = [](const char* s) {
    std::string w;
    for (const char* c : {"name", "title", "artist", "description", "genre", "ucs"}) {
      w += (w.empty() ? "" : " OR ") + std::string(c) + " LIKE '%" + s + "%'";
    }
    return w;
  };
  // A "word*" term matches a field that starts with the word.
  auto like_prefix = [](const char* s) {
    std::string w;
    for (const char* c : {"name", "title", "artist", "description", "genre", "ucs"}) {
      w += (w.empty() ? "" : " OR ") + std::string(c) + " LIKE '" + s + "%'";
    }
    return w;
  };
  const std::vector<Query> queries = {
      {"1 char", "k", like_all("k")},
      {"2 chars", "ra", like_all("ra")},
      {"3 chars", "ram", "t MATCH 'ram'"},
      {"8 chars", "metallic", "t MATCH 'metallic'"},
      {"two-term AND", "door wood", "t MATCH 'door wood'"},
      {"phrase", "\"glass break\"", "t MATCH '\"glass break\"'"},
      {"common phrase", "\"close perspective\"", "t MATCH '\"close perspective\"'"},
      {"short phrase", "\"-by\"", like_all("by")},
      {"OR", "glass OR metal", "t MATCH 'glass OR metal'"},
      {"negation", "wind -rain", "t MATCH 'wind NOT rain'"},
      {"3 chars + sort", "ram", "t MATCH 'ram'", true},
      {"rare + name sort", "yak", "t MATCH 'yak'", true, false, true},
      {"two-term + facets", "door wood", "t MATCH 'door wood'", false, true},
      {"OR + sort + facets", "glass OR metal", "t MATCH 'glass OR metal'", true, true},
      {"1 char Japanese", "雨", like_all("雨")},
      {"2 chars Japanese", "金属", like_all("金属")},
      {"Japanese", "自動車", "t MATCH '自動車'"},
      {"mixed", "car 自動車", "t MATCH 'car 自動車'"},
      {"3-word common", "sfx close perspective", "t MATCH 'sfx close perspective'"},
      {"word in every sound", "recordist", "t MATCH 'recordist'"},
      {"every sound + sort", "recordist", "t MATCH 'recordist'", true},
      {"every sound + name", "recordist", "t MATCH 'recordist'", true, false, true},
      {"common negation", "recordist -close", "t MATCH 'recordist NOT close'"},
      {"field: title", "door", "t MATCH 'title:door'", false, false, false, true},
      {"punctuated phrase", "\"close. perspective\"", "t MATCH '\"close perspective\"'"},
      {"hyphen phrase", "\"glass-break\"", "t MATCH '\"glass break\"'"},
      {"hyphen phrase 67%", "\"high-resolution\"", "t MATCH '\"high resolution\"'"},
      {"field prefix 14%", "foley*", like_prefix("foley")},
      {"3-word phrase 24%", "\"recorded on location\"", "t MATCH '\"recorded on location\"'"},
      {"every sound -common", "recordist -resolution", "t MATCH 'recordist NOT resolution'"},
  };
  // ORVANE_BENCH_PROFILE=<query name> runs only that query of ours for a
  // while (no FTS5), for looking at it under a profiler; "save-and-compose"
  // only saves and composes; "compose" saves once and composes for a while;
  // "save" saves and keeps the files for starts run by hand;
  // "memory" prints the live index's memory after the build and after a start.
  cat.keep_keys();
  // ORVANE_BENCH_QUERIES=<name>,<name>,...: those queries of ours only, each
  // for three seconds, with their p50 and processor time a run (for comparing
  // two builds one after the other without the whole table).
  // ORVANE_BENCH_QUERY_THREADS caps the threads those queries may use, as
  // a busy machine leaves a query a few cores.
  if (const char* names = std::getenv("ORVANE_BENCH_QUERIES")) {
    const char* threads = std::getenv("ORVANE_BENCH_QUERY_THREADS");
    tbb::global_control cap(tbb::global_control::max_allowed_parallelism,
                            threads ? std::max(1ul, std::stoul(threads)) : 256);
    run_named_queries(state, queries, names, scan_peer_of(cat));
    return 0;
  }
  if (const char* only = std::getenv("ORVANE_BENCH_PROFILE")) {
    if (std::string(only) == "memory") {
      // The live figures alone: after the build, then after a start from the
      // saved files, each with its parts.
      print_live_memory(index_bytes, index_heap_bytes, build_peak, sounds);
      const auto dir = std::filesystem::temp_directory_path() /
                       ("orvane-bench-index-" + std::to_string(::getpid()));
      if (!save_built_libraries(cat, state, *built, dir)) return 1;
      // The breakdown frees the built parts one by one.
      print_memory_breakdown(state, sounds);
      const std::size_t composed_rss0 = rss_bytes();
      const std::size_t composed_heap0 = heap_in_use();
      auto composed = compose_index(cat, dir);
      std::filesystem::remove_all(dir);
      if (!composed) return 1;
      SearchIndexState started(std::move(*composed));
      std::printf("\nafter a start from the saved files\n");
      print_live_memory(rss_bytes() - composed_rss0, heap_in_use() - composed_heap0, 0, sounds);
      print_memory_breakdown(started, sounds);
      return 0;
    }
    if (std::string(only) == "save") {
      // The saved files and the catalogue's keys left in ORVANE_BENCH_SAVE_DIR,
      // for starts run by hand (under a profiler): ORVANE_BENCH_COMPOSE_DIR=<dir>
      // [ORVANE_BENCH_COMPOSE_COLD=1] and the same ORVANE_BENCH_SOUNDS.
      const char* to = std::getenv("ORVANE_BENCH_SAVE_DIR");
      if (!to || !save_built_libraries(cat, state, *built, to)) return 1;
      cat.write_keys(std::string(to) + "-keys.bin");
      std::printf("saved in %s\n", to);
      return 0;
    }
    if (std::string(only) == "save-and-compose") {
      print_live_memory(index_bytes, index_heap_bytes, build_peak, sounds);
      measure_save_and_compose(cat, state, *built, true, index_build_cpu);
      std::printf("peak resident memory of the whole run %.2f GB\n",
                  static_cast<double>(peak_rss_bytes()) / 1e9);
    }
    if (std::string(only) == "compose") {
      // Saved once, then composed for a while: a profile of start-up alone.
      const auto dir = std::filesystem::temp_directory_path() /
                       ("orvane-bench-index-" + std::to_string(::getpid()));
      if (!save_built_libraries(cat, state, *built, dir)) return 1;
      const auto started = Clock::now();
      int runs = 0;
      while (Clock::now() - started < std::chrono::seconds(20)) {
        if (!compose_index(cat, dir)) return 1;
        ++runs;
      }
      std::printf("compose: %.0f ms per run\n", 20000.0 / runs);
      std::filesystem::remove_all(dir);
    }
    for (const auto& q : queries) {
      if (q.name != only) continue;
      const IndexQuery iq = index_query(q);
      const auto started = Clock::now();
      const double cpu0 = cpu_seconds();
      int runs = 0;
      while (Clock::now() - started < std::chrono::seconds(5)) {
        (void)state.with_view(search_field_mask(iq.search_fields), [&](IndexView& v) {
          (void)run_search(v, iq);
          if (q.facets) (void)facet_counts(v, iq);
        });
        ++runs;
      }
      std::printf("%s: %.3f ms per run, %.3f ms of processor time\n", only, 5000.0 / runs,
                  1000.0 * (cpu_seconds() - cpu0) / runs);
    }
    return 0;
  }

  // ORVANE_BENCH_PEERS=scan leaves FTS5 out (its build alone takes minutes at
  // millions of sounds), for the comparison with the scan at the largest sizes.
  const char* peers = std::getenv("ORVANE_BENCH_PEERS");
  const bool with_fts = !(peers && std::string(peers) == "scan");
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  exec(db, "CREATE VIRTUAL TABLE t USING fts5(name, title, artist, description, genre, ucs, "
           "lib UNINDEXED, duration UNINDEXED, tokenize='trigram')");
  t = Clock::now();
  exec(db, "BEGIN");
  sqlite3_stmt* ins = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?,?,?,?,?,?,?,?)", -1, &ins, nullptr);
  if (with_fts) {
    for (const auto& lib : cat.libs) {
      cat.for_each_file(lib.id, [&](CatalogueFile&& f, std::optional<std::uint32_t>) {
        const std::string* texts[] = {&f.file_name, &*f.title, &*f.artist, &*f.description, &*f.genre, &*f.ucs};
        for (int k = 0; k < 6; ++k) sqlite3_bind_text(ins, k + 1, texts[k]->c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_int(ins, 7, static_cast<int>(lib.id));
        sqlite3_bind_int64(ins, 8, *f.duration_ms);
        sqlite3_step(ins);
        sqlite3_reset(ins);
      });
    }
  }
  sqlite3_finalize(ins);
  exec(db, "COMMIT");
  const double fts_build_s = std::chrono::duration<double>(Clock::now() - t).count();

  if (with_fts) {
    std::printf("\nindex build %.2f s, FTS5 build %.2f s, ratio %.3f (target <= 0.05)\n", index_build_s,
                fts_build_s, index_build_s / fts_build_s);
  } else {
    std::printf("\nindex build %.2f s (FTS5 left out)\n", index_build_s);
  }
  print_live_memory(index_bytes, index_heap_bytes, build_peak, sounds);
  measure_save_and_compose(cat, state, *built, false, index_build_cpu);
  const orvane::search_index::testing::ReferenceScan scan_peer = scan_peer_of(cat);
  // The query table: ours against FTS5 (when `fts_now`) and the scan.
  auto query_table = [&](bool fts_now) {
  std::printf("\n%-20s %9s %9s %9s %7s %9s %9s %8s %9s %8s %9s %8s %8s %8s %8s\n", "query", "ours 1st", "ours p50",
              "ours p99", "cpu/w", "cpu/run", "fts p50", "/fts", "scan p50", "/scan", "scan cpu", "cpu/scan", "hits",
              "fts", "scan");
  for (const auto& q : queries) {
    const IndexQuery iq = index_query(q);
    const FieldMask mask = search_field_mask(iq.search_fields);
    std::uint32_t total = 0;
    // The query's first run: nothing of it cached yet.
    const auto first_started = Clock::now();
    (void)state.with_view(mask, [&](IndexView& v) {
      total = run_search(v, iq).total;
      if (q.facets) (void)facet_counts(v, iq);
    });
    const double first_ms = std::chrono::duration<double, std::milli>(Clock::now() - first_started).count();
    const int runs = q.name.size() <= 7 && q.name.find("char") != std::string::npos ? 15 : 30;
    Figures ours = measure(runs, [&] {
      (void)state.with_view(mask, [&](IndexView& v) {
        total = run_search(v, iq).total;
        if (q.facets) (void)facet_counts(v, iq);
      });
    });
    // Processor time over wall time of ten more runs: how many cores one query keeps busy.
    const auto w0 = Clock::now();
    const double c0 = cpu_seconds();
    for (int i = 0; i < 10; ++i) {
      (void)state.with_view(mask, [&](IndexView& v) {
        (void)run_search(v, iq);
        if (q.facets) (void)facet_counts(v, iq);
      });
    }
    const double wall_in_runs = std::chrono::duration<double>(Clock::now() - w0).count();
    const double cpu_in_runs = cpu_seconds() - c0;
    std::string page_sql = "SELECT rowid FROM t WHERE " + q.fts_where +
                           (q.by_name ? " ORDER BY name" : q.sort ? " ORDER BY duration DESC" : "") +
                           " LIMIT 100";
    std::string count_sql = "SELECT count(*) FROM t WHERE " + q.fts_where;
    std::string facet_sql = "SELECT lib, count(*) FROM t WHERE " + q.fts_where + " GROUP BY lib";
    std::int64_t fts_hits = 0;
    Figures fts = !fts_now ? Figures{std::nan(""), std::nan("")} : measure(runs, [&] {
      for (const std::string* sql : {&page_sql, &count_sql, q.facets ? &facet_sql : nullptr}) {
        if (!sql) continue;
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, sql->c_str(), -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW) {
          if (sql == &count_sql) fts_hits = sqlite3_column_int64(st, 0);
        }
        sqlite3_finalize(st);
      }
    });
    std::optional<orvane::search_index::testing::ReferenceScan::Mask> scan_mask;
    if (q.title_only) scan_mask = {false, true, false, false, false, false};
    std::uint64_t scan_hits = 0;
    Figures scan = measure(5, [&] { scan_hits = scan_peer.matches(q.ours, scan_mask, 32).size(); });
    // The scan is the reference; FTS5 folds case and splits phrases its own way.
    const bool same = total == scan_hits;
    std::printf("%-20s %7.2fms %7.2fms %7.2fms %7.1f %7.1fms %7.2fms %8.3f %7.2fms %8.3f %7.1fms %8.3f %8u %8lld %8llu%s\n",
                q.name.c_str(), first_ms, ours.p50, ours.p99, cpu_in_runs / wall_in_runs, 100.0 * cpu_in_runs, fts.p50,
                ours.p50 / fts.p50, scan.p50, ours.p50 / scan.p50, scan.cpu_ms, 100.0 * cpu_in_runs / scan.cpu_ms, total,
                static_cast<long long>(fts_hits), static_cast<unsigned long long>(scan_hits),
                same ? "" : "  HITS DIFFER FROM THE SCAN");
  }
  };
  std::printf("\nfresh: the index built from the generated catalogue in this process (load %.1f)", load_average());
  query_table(with_fts);
  sqlite3_close(db);
  // The same queries once the catalogue has been written as a scan writes it
  // and the index rebuilt from those databases through the program's feeder,
  // in this same process: the heap a user's process searches in.
  const auto written_dir = std::filesystem::temp_directory_path() /
                           ("orvane-bench-written-" + std::to_string(::getpid()));
  auto written = orvane::bench::write_and_rebuild_as_a_scan(cat, state, written_dir);
  if (!written) {
    std::printf("\nthe write as a scan failed\n");
  } else {
    std::printf("\nafter write: %zu sounds stored through the scan's file pass in %.1f s, the index rebuilt "
                "through the catalogue feeder in %.1f s (load %.1f); FTS5 left out",
                written->sounds, written->write_s, written->rebuild_s, load_average());
    query_table(false);
  }
  std::filesystem::remove_all(written_dir);
  print_memory_breakdown(state, sounds);
  return 0;
}
