// End to end through the command entry on a generated catalogue (1,000,000
// sounds by default; ORVANE_BENCH_SOUNDS changes it): search_files with 200 and
// 5000 rows, facet counts and the re-sort of a 5000-row result; the first
// page of 200 rows of a search and of a re-sort against the bare query, the
// index's own query of the same request cut to 200 rows, in the same run (and
// in one table, for every sort key both ways at few, thousands and hundreds
// of thousands of hits, with the re-sort straight after a first page). The index's own
// query time is the reply's sqlMs; "outside" is everything else (argument
// reading, row fetch, reply writing), and added_over_index = outside / index.
// The catalogue is laid out as described libraries are: about 250 bytes of text
// per sound (name, path, title and a description), tens of thousands of
// folders at a million sounds, a phrase common to 15 % of sounds, one word in
// every sound, a rare word (about 180 sounds in a million) and Japanese in one
// sound in ten. Facet counts are timed as the reply the window receives.
// Each search, re-sort and facet figure is taken twice in the one run: fresh,
// then ("/after_write") once the catalogue has been stored again through the
// scan's file pass and the index rebuilt through the program's feeder, as a
// user's process has done before it searches; "extra" is a page's time above
// its bare query.
// ORVANE_BENCH_CATALOGUE_DIR=<folder> keeps the written catalogue there and
// reads it back in later runs of the same size instead of writing it again
// (the index is built from it in every run).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <span>

#include "commands_search/search_commands.h"
#include "database/db.h"
#include "database/libraries.h"
#include "domain_search/catalogue_db.h"
#include "domain_search/catalogue_feeder.h"
#include "domain_search/live_index.h"
#include "domain_search/search_service.h"
#include "scan/file_pass.h"
#include "search_index/builder.h"
#include "test_support/temp_dir.h"
#include "bench_figures.h"

namespace {

// A library's uuid as the bench writes its catalogue: its number in 32 hex digits.
std::string library_uuid(std::uint32_t lib) {
  char uuid[33];
  std::snprintf(uuid, sizeof uuid, "%032x", lib);
  return uuid;
}

using orvane::bench::load_average;
using orvane::bench::median;

using namespace orvane;
using namespace orvane::domain::search;
using Clock = std::chrono::steady_clock;

constexpr std::array<const char*, 24> kWords = {
    "rain", "wind", "door", "metal", "impact", "whoosh", "thunder", "footstep", "glass", "water",
    "engine", "crowd", "forest", "city", "fire", "ice", "wood", "paper", "cloth", "bird",
    "dog", "car", "train", "bell"};
constexpr std::array<const char*, 8> kCategories = {"Ambience", "Foley", "Vehicles", "Weather",
                                                    "Animals", "Impacts", "Doors", "Water"};

struct World {
  orvane::testing::TempDir tmp;
  std::unique_ptr<infra::database::Db> db;
  std::unique_ptr<search_index::SearchIndexState> state;
  std::unique_ptr<LiveIndex> index;
  std::unique_ptr<DbCatalogue> catalogue;
  LastSearchStore last;
  std::unique_ptr<SearchService> service;
  commands::search::SearchCommandStates states;
  std::size_t sounds = 0;
};

std::size_t sound_count() {
  const char* env = std::getenv("ORVANE_BENCH_SOUNDS");
  return env ? std::strtoull(env, nullptr, 10) : 1'000'000;
}

World& world() {
  static World* w = [] {
    auto* w = new World;
    // The world lives until exit (its threads and statements outlast static
    // destruction), so its catalogue folder, about a gigabyte at a million
    // sounds, is removed by hand when the run ends.
    static std::filesystem::path folder = w->tmp.path();
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    });
    w->sounds = sound_count();
    const char* kept_dir = std::getenv("ORVANE_BENCH_CATALOGUE_DIR");
    const std::filesystem::path data = kept_dir ? std::filesystem::path(kept_dir) : w->tmp.path();
    const std::filesystem::path written_mark = data / ("written-" + std::to_string(w->sounds));
    const bool reuse = kept_dir && std::filesystem::exists(written_mark);
    if (kept_dir && !reuse) {
      std::error_code ignored;
      std::filesystem::remove_all(data / "db_v5", ignored);
      std::filesystem::create_directories(data);
    }
    auto opened = infra::database::open_databases(data / "db_v5", true);
    if (!opened) std::abort();
    w->db = std::make_unique<infra::database::Db>(std::move(*opened));
    constexpr int kLibraries = 4;
    std::mt19937 rng(7);
    auto t0 = Clock::now();
    for (int lib = 1; lib <= kLibraries && !reuse; ++lib) {
      const std::string uuid = library_uuid(lib);
      infra::database::db::with_core_mut(*w->db, [&](infra::database::Connection& c) {
        (void)c.execute_batch("INSERT INTO libraries (id, uuid, display_name, root_path, created_at) VALUES (" +
                              std::to_string(lib) + ", '" + uuid + "', 'Library " + std::to_string(lib) +
                              "', '/data/lib" + std::to_string(lib) + "', 0)");
      });
      (void)infra::database::db::with_library_mut(
          *w->db, uuid, [&](infra::database::Connection& c) -> Result<void, infra::database::DbError> {
            auto tx = c.begin();
            auto stmt = c.prepare(
                "INSERT INTO lib.files (id, relative_path, file_name, extension, size_bytes, modified_at, "
                "scanned_at, sample_rate, bit_depth, channels, duration_ms, rating, format_type) "
                "VALUES (?1, ?2, ?3, 'wav', ?4, ?5, 0, 48000, 24, 2, ?6, ?7, 'wav')");
            auto meta = c.prepare("INSERT INTO lib.file_metadata (file_id, key, value) VALUES (?1, ?2, ?3)");
            auto put_meta = [&](std::int64_t id, const char* key, const std::string& value) {
              meta->reset();
              (void)meta->bind(1, id);
              (void)meta->bind(2, std::string_view(key));
              (void)meta->bind(3, std::string_view(value));
              (void)meta->execute();
            };
            auto word = [&] { return std::string(kWords[rng() % kWords.size()]); };
            std::size_t per_lib = w->sounds / kLibraries;
            // About 19,000 folders a library at a million sounds: tens of sounds each.
            const std::size_t leaves = std::max<std::size_t>(1, per_lib / (kCategories.size() * kWords.size() * 13));
            for (std::size_t i = 0; i < per_lib; ++i) {
              std::int64_t id = static_cast<std::int64_t>(i + 1);
              std::string name = word() + " " + word() + " " + std::to_string(i) + ".wav";
              std::string folder = std::string(kCategories[rng() % kCategories.size()]) + "/" + word() + "/" +
                                   "take " + std::to_string(rng() % leaves);
              std::string title = std::string(kCategories[rng() % kCategories.size()]) + " " + word() + " " + word();
              if (rng() % 5500 == 0) title += " yak";
              std::string description = "sfx " + word() + " " + word() + " recorded on location with a " + word() +
                                        " and a " + word() + " in the " + word() + " at dusk, edited and cleaned, " +
                                        word() + " " + word() + " " + word() + " " + word() + " " + word();
              if (rng() % 100 < 15) description += ", close perspective";
              if (rng() % 10 == 0) description += " 雨の音 木のドア";
              stmt->reset();
              (void)stmt->bind(1, id);
              (void)stmt->bind(2, std::string_view(folder + "/" + name));
              (void)stmt->bind(3, std::string_view(name));
              (void)stmt->bind(4, static_cast<std::int64_t>(rng() % 10'000'000));
              (void)stmt->bind(5, static_cast<std::int64_t>(1'600'000'000 + rng() % 100'000'000));
              (void)stmt->bind(6, static_cast<std::int64_t>(rng() % 120'000));
              (void)stmt->bind(7, static_cast<std::int64_t>(rng() % 6));
              (void)stmt->execute();
              put_meta(id, "title", title);
              put_meta(id, "description", description);
            }
            (void)tx->commit();
            return {};
          });
    }
    if (kept_dir && !reuse) {
      if (std::FILE* mark = std::fopen(written_mark.c_str(), "w")) std::fclose(mark);
    }
    // Closed as the program closes at its end and opened again, as a user's
    // next start finds it: a catalogue reopened with its write-ahead log still
    // full (a kept one from a run that did not close it) is read through that
    // log, page by page, until something is written again. Each library is
    // opened first, so a kept one is closed (and its log emptied) too.
    for (int lib = 1; lib <= kLibraries; ++lib) {
      const std::string uuid = library_uuid(lib);
      (void)infra::database::db::with_library(
          *w->db, uuid, [](infra::database::Connection&) -> Result<void, infra::database::DbError> { return {}; });
    }
    infra::database::close_databases(*w->db);
    auto reopened = infra::database::open_databases(data / "db_v5", true);
    if (!reopened) std::abort();
    *w->db = std::move(*reopened);
    auto t1 = Clock::now();
    // Built through the feeder the program reads its catalogue with: every
    // text a sound has is searched, as in the program.
    w->state = std::make_unique<search_index::SearchIndexState>();
    {
      std::shared_ptr<infra::database::Db> db(w->db.get(), [](infra::database::Db*) {});
      if (!search_index::rebuild_all(*make_catalogue_feeder(db), *w->state)) std::abort();
    }
    auto t2 = Clock::now();
    std::printf("catalogue of %zu sounds %s in %.1f s, index built in %.1f s\n", w->sounds,
                reuse ? "kept from an earlier run, opened" : "written",
                std::chrono::duration<double>(t1 - t0).count(), std::chrono::duration<double>(t2 - t1).count());
    w->index = std::make_unique<LiveIndex>(*w->state);
    w->catalogue = std::make_unique<DbCatalogue>(*w->db);
    w->service = std::make_unique<SearchService>(*w->index, *w->catalogue,
                                                 [] { return std::vector<std::uint32_t>{}; }, w->last);
    w->states.search = w->service.get();
    w->states.db = w->db.get();
    w->states.index = w->index.get();
    return w;
  }();
  return *w;
}

// What a user's process has behind it before it searches: every sound's
// format values and texts stored again through the scan's own file pass (its
// batches of 500), then the index rebuilt through the catalogue feeder the
// program reads with, swapped in and saved, as a scan ends. The texts are the
// ones written first, so every query keeps its hits. Benchmarks named
// ".../after_write" run after it, in the same process as the fresh ones.
void write_as_a_scan(World& w) {
  auto t0 = Clock::now();
  std::size_t written = 0;
  for (std::uint32_t lib = 1; lib <= 4; ++lib) {
    const std::string uuid = library_uuid(lib);
    std::vector<infra::scan::ScanWriteItem> items;
    (void)infra::database::db::with_library(
        *w.db, uuid, [&](infra::database::Connection& c) -> Result<void, infra::database::DbError> {
          auto stmt = c.prepare(
              "SELECT f.id, f.duration_ms, "
              "(SELECT value FROM lib.file_metadata m WHERE m.file_id = f.id AND m.key = 'title'), "
              "(SELECT value FROM lib.file_metadata m WHERE m.file_id = f.id AND m.key = 'description') "
              "FROM lib.files f ORDER BY f.id");
          while (stmt && stmt->step().value_or(false)) {
            infra::scan::ScanWriteItem item;
            item.file_id = static_cast<std::uint32_t>(stmt->get_i64(0).value_or(0));
            audio_core::AudioFileInfo info;
            info.format_type = "wav";
            info.encoding = "pcm";
            info.sample_rate = 48000;
            info.bit_depth = 24;
            info.channels = 2;
            info.duration = static_cast<double>(stmt->get_i64(1).value_or(0)) / 1000.0;
            audio_core::AudioMetadata meta;
            meta.title = stmt->get_opt_text(2).value_or(std::nullopt);
            info.metadata = std::move(meta);
            item.info = std::move(info);
            item.ucs.description = stmt->get_opt_text(3).value_or(std::nullopt);
            items.push_back(std::move(item));
          }
          return {};
        });
    for (std::size_t at = 0; at < items.size(); at += infra::scan::kWriteBatchFiles) {
      const std::size_t end = std::min(items.size(), at + infra::scan::kWriteBatchFiles);
      std::vector<infra::scan::ScanWriteItem> batch(std::make_move_iterator(items.begin() + static_cast<std::ptrdiff_t>(at)),
                                                    std::make_move_iterator(items.begin() + static_cast<std::ptrdiff_t>(end)));
      auto stored = infra::scan::write_scan_result(*w.db, uuid, 1, batch);
      if (!stored) std::abort();
      written += *stored;
    }
  }
  auto t1 = Clock::now();
  // The program's feeder holds the database shared; the world owns it.
  std::shared_ptr<infra::database::Db> db(w.db.get(), [](infra::database::Db*) {});
  auto feeder = make_catalogue_feeder(db);
  auto report = search_index::rebuild_and_swap(*feeder, *w.state);
  if (!report) std::abort();
  const auto saved = w.tmp.path() / "index";
  if (!search_index::save_rebuilt_index(*feeder, *w.state, *report, saved)) std::abort();
  std::printf("after write: %zu sounds stored again through the scan's file pass in %.1f s, rebuilt through "
              "the catalogue feeder and saved in %.1f s (load %.1f)\n",
              written, std::chrono::duration<double>(t1 - t0).count(),
              std::chrono::duration<double>(Clock::now() - t1).count(), load_average());
  std::fflush(stdout);
}

// The write above, once in the run.
void written_as_a_scan() {
  static const bool written = [] {
    write_as_a_scan(world());
    return true;
  }();
  (void)written;
}

// The same benchmark once the process has made the write above.
template <void (*Benchmark)(benchmark::State&)>
void after_write(benchmark::State& state) {
  written_as_a_scan();
  Benchmark(state);
}

// Every search of the run numbered above the last: a smaller run id would
// leave the context of an earlier benchmark in place.
std::string next_run_id() {
  static std::uint64_t last = 0;
  return std::to_string(++last);
}

struct Samples {
  std::vector<double> total_ms;
  std::vector<double> outside_ms;  // serialisation and row fetch: all but the index's query time
  void report(benchmark::State& state) {
    auto pct = [](std::vector<double> v, double p) {
      std::sort(v.begin(), v.end());
      return v.empty() ? 0.0 : v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
    };
    double p50 = pct(total_ms, 0.5);
    state.counters["p50_ms"] = p50;
    state.counters["p99_ms"] = pct(total_ms, 0.99);
    double out50 = pct(outside_ms, 0.5);
    state.counters["outside_p50_ms"] = out50;
    state.counters["outside_share"] = p50 > 0 ? out50 / p50 : 0;
  }
};

const char* kQueries[] = {"rain", "door metal", "thunder", "glass", "wind forest", "bell"};

void search_files(benchmark::State& state, std::uint32_t limit) {
  World& w = world();
  Samples samples;
  std::vector<double> index_ms;
  std::size_t i = 0;
  for (auto _ : state) {
    std::string text = kQueries[i++ % std::size(kQueries)];
    std::string args = R"({"req":{"query":")" + text + R"(","limit":)" + std::to_string(limit) +
                       R"(,"sort":{"key":"filename","direction":"asc"}},"runId":)" + next_run_id() + "}";
    auto start = Clock::now();
    auto reply = commands::search::dispatch_json_for_tests("search_files", args, w.states);
    double total = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!reply) state.SkipWithError(reply.error().c_str());
    auto json = Json::parse(*reply);
    double index_part = json["perf"]["sqlMs"].get<double>();  // the index's own query
    samples.total_ms.push_back(total);
    samples.outside_ms.push_back(total - index_part);
    index_ms.push_back(index_part);
  }
  samples.report(state);
  std::sort(index_ms.begin(), index_ms.end());
  double index50 = index_ms[index_ms.size() / 2];
  state.counters["index_p50_ms"] = index50;
  state.counters["added_over_index"] = index50 > 0 ? state.counters["outside_p50_ms"] / index50 : 0;
}

void BM_SearchFiles200(benchmark::State& state) { search_files(state, 200); }
void BM_SearchFiles5000(benchmark::State& state) { search_files(state, 5000); }

// Facet counts of the queries in turn, timed to the reply's text as the window
// gets it; the reply names every folder with a hit, so its size is printed too.
void facet_counts(benchmark::State& state, std::span<const char* const> queries) {
  World& w = world();
  Samples samples;
  std::size_t reply_bytes = 0;
  std::size_t i = 0;
  for (auto _ : state) {
    std::string args = std::string(R"({"req":{"query":")") + queries[i++ % queries.size()] + R"("}})";
    auto start = Clock::now();
    auto reply = commands::search::dispatch_json_for_tests("get_facet_counts", args, w.states);
    if (!reply) state.SkipWithError(reply.error().c_str());
    samples.total_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    samples.outside_ms.push_back(0);
    if (reply) reply_bytes = reply->size();
  }
  samples.report(state);
  state.counters["reply_kb"] = static_cast<double>(reply_bytes) / 1024.0;
}

void BM_FacetCounts(benchmark::State& state) { facet_counts(state, kQueries); }
// A rare word (about 180 hits in a million) and one in every sound: the time
// follows the folders named, not the hits.
constexpr const char* kRare[] = {"yak"};
constexpr const char* kEveryRow[] = {"sfx"};
void BM_FacetCountsRare(benchmark::State& state) { facet_counts(state, kRare); }
void BM_FacetCountsEveryRow(benchmark::State& state) { facet_counts(state, kEveryRow); }

void BM_ResortLast5000(benchmark::State& state) {
  World& w = world();
  auto seeded = commands::search::dispatch_json_for_tests(
      "search_files", R"({"req":{"query":"rain","limit":5000},"runId":)" + next_run_id() + "}", w.states);
  if (!seeded) state.SkipWithError(seeded.error().c_str());
  const char* sorts[] = {"rating", "duration", "filename", "modifiedAt"};
  Samples samples;
  std::size_t i = 0;
  for (auto _ : state) {
    std::string args = std::string(R"({"req":{"sort":{"key":")") + sorts[i++ % 4] + R"(","direction":"desc"}}})";
    auto start = Clock::now();
    auto reply = commands::search::dispatch_json_for_tests("sort_search_results", args, w.states);
    double total = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!reply) state.SkipWithError(reply.error().c_str());
    auto json = Json::parse(*reply);
    samples.total_ms.push_back(total);
    samples.outside_ms.push_back(total - json["perf"]["sqlMs"].get<double>());
  }
  samples.report(state);
}

// The index's own query for a request, cut to `limit` rows: the bare query
// a first page is compared with. Only the query itself is timed.
struct BareQuery {
  double ms = 0;
  std::uint32_t hits = 0;
};
BareQuery bare_query(World& w, const std::string& request_json, std::uint32_t limit) {
  auto request = ui_search_request_from_value(Json::parse(request_json));
  if (!request) std::abort();
  auto query = w.service->resolve_library_set_scope(std::move(*request), limit);
  if (!query) std::abort();
  auto lease = w.index->read_lease();
  if (!lease) std::abort();
  auto start = Clock::now();
  auto hits = w.index->run_query(**lease, *query);
  BareQuery out{std::chrono::duration<double, std::milli>(Clock::now() - start).count(), 0};
  if (!hits) std::abort();
  out.hits = hits->total;
  return out;
}

std::string request_json(const char* text, std::uint32_t limit, const char* key, const char* dir) {
  return std::string(R"({"query":")") + text + R"(","limit":)" + std::to_string(limit) +
         R"(,"sort":{"key":")" + key + R"(","direction":")" + dir + R"("}})";
}

// The reply's own split: the index's part and the row fetch.
struct ReplyFigures {
  std::size_t rows = 0;
  double sql_ms = 0;
  double map_ms = 0;
};
double timed_dispatch(World& w, const char* command, const std::string& args, benchmark::State& state,
                      ReplyFigures* figures = nullptr) {
  auto start = Clock::now();
  auto reply = commands::search::dispatch_json_for_tests(command, args, w.states);
  double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (!reply) {
    state.SkipWithError(reply.error().c_str());
    return ms;
  }
  if (figures) {
    auto json = Json::parse(*reply);
    *figures = {json["files"].size(), json["perf"]["sqlMs"].get<double>(), json["perf"]["mapMs"].get<double>()};
  }
  return ms;
}

// The process's processor seconds so far, every thread's.
double process_cpu_seconds() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return secs(usage.ru_utime) + secs(usage.ru_stime);
}

// One command's wall and processor milliseconds (every thread's), and the
// rows of its reply, read once the clocks are stopped.
struct TimedReply {
  double ms = 0;
  double cpu_ms = 0;
  std::size_t rows = 0;
};
TimedReply timed_with_cpu(World& w, const char* command, const std::string& args, benchmark::State& state) {
  const double cpu0 = process_cpu_seconds();
  const auto start = Clock::now();
  auto reply = commands::search::dispatch_json_for_tests(command, args, w.states);
  TimedReply out{std::chrono::duration<double, std::milli>(Clock::now() - start).count(),
                 1000.0 * (process_cpu_seconds() - cpu0), 0};
  if (!reply) {
    state.SkipWithError(reply.error().c_str());
    return out;
  }
  out.rows = Json::parse(*reply)["files"].size();
  return out;
}

// The window's paged re-sort of a 5,000-row result (a first page of 200,
// then pages of 1,000 from offset 200 to the end) against the single request
// that re-sorts and replies the whole at once, in the same round and in turn
// first and second, each after a search of its own so neither finds the
// other's order kept. Wall and processor time of the commands alone; the
// ratios are each round's own.
void BM_ResortWindowPagesAgainstWhole(benchmark::State& state) {
  World& w = world();
  const char* sorts[] = {"rating", "duration", "modifiedAt", "title"};
  const char* texts[] = {"rain", "thunder", "glass", "door"};
  std::vector<double> pages_ms, whole_ms, pages_cpu, whole_cpu, wall_ratio, cpu_ratio;
  std::size_t rows_paged = 0, pages = 0;
  std::size_t i = 0;
  for (auto _ : state) {
    const char* key = sorts[i % std::size(sorts)];
    const char* text = texts[(i / std::size(sorts)) % std::size(texts)];
    const std::string sort = std::string(R"({"key":")") + key + R"(","direction":"desc"})";
    TimedReply paged, whole;
    for (int turn = 0; turn < 2; ++turn) {
      (void)timed_dispatch(w, "search_files",
                           R"({"req":)" + request_json(text, 5000, "filename", "asc") + R"(,"runId":)" +
                               next_run_id() + "}",
                           state);
      if ((turn == 0) == (i % 2 == 0)) {
        paged = {};
        pages = 0;
        for (std::uint32_t offset = 0;; offset = offset == 0 ? 200 : offset + 1000) {
          const std::uint32_t limit = offset == 0 ? 200 : 1000;
          const TimedReply one =
              timed_with_cpu(w, "sort_search_results",
                             R"({"req":{"sort":)" + sort + R"(,"limit":)" + std::to_string(limit) +
                                 R"(,"offset":)" + std::to_string(offset) + "}}",
                             state);
          paged.ms += one.ms;
          paged.cpu_ms += one.cpu_ms;
          paged.rows += one.rows;
          ++pages;
          if (one.rows < limit) break;
        }
        rows_paged = paged.rows;
      } else {
        whole = timed_with_cpu(w, "sort_search_results", R"({"req":{"sort":)" + sort + "}}", state);
      }
    }
    ++i;
    pages_ms.push_back(paged.ms);
    whole_ms.push_back(whole.ms);
    pages_cpu.push_back(paged.cpu_ms);
    whole_cpu.push_back(whole.cpu_ms);
    wall_ratio.push_back(whole.ms > 0 ? paged.ms / whole.ms : 0);
    cpu_ratio.push_back(whole.cpu_ms > 0 ? paged.cpu_ms / whole.cpu_ms : 0);
  }
  std::printf("re-sort of %zu rows: the window's %zu pages %.2f ms (cpu %.2f ms), the single request %.2f ms "
              "(cpu %.2f ms): %.2fx wall, %.2fx cpu (medians of %zu rounds; load %.1f)\n",
              rows_paged, pages, median(pages_ms), median(pages_cpu), median(whole_ms), median(whole_cpu),
              median(wall_ratio), median(cpu_ratio), pages_ms.size(), load_average());
  std::fflush(stdout);
  state.counters["pages_p50_ms"] = median(pages_ms);
  state.counters["single_p50_ms"] = median(whole_ms);
  state.counters["wall_ratio_p50"] = median(wall_ratio);
  state.counters["cpu_ratio_p50"] = median(cpu_ratio);
  state.counters["load1"] = load_average();
}

// Queries whose hits are between 9,000 and 24,000 at a million sounds: more
// than the kept 5,000, too few for the index to walk a stored order.
const char* kMidQueries[] = {"rain 99", "rain 50", "glass 12", "door 12", "rain 12"};

// The window's first page (200 rows) end to end against the bare query of
// the same request in the same iteration, in turn first and second; then,
// untimed against the peer, the rest of the kept result read in pages of 1,000.
void first_page(benchmark::State& state, const char* key, const char* dir) {
  World& w = world();
  std::vector<double> page_ms, bare_ms, ratio, extra, rest_ms, sql_ms, map_ms;
  std::uint32_t hits_min = UINT32_MAX, hits_max = 0;
  std::size_t i = 0;
  for (auto _ : state) {
    const char* text = kMidQueries[i % std::size(kMidQueries)];
    const std::string req = request_json(text, 200, key, dir);
    const std::string args = R"({"req":)" + req + R"(,"runId":)" + next_run_id() + "}";
    BareQuery bare;
    ReplyFigures figures;
    double page = 0;
    if (i % 2 == 0) {
      bare = bare_query(w, req, 200);
      page = timed_dispatch(w, "search_files", args, state, &figures);
    } else {
      page = timed_dispatch(w, "search_files", args, state, &figures);
      bare = bare_query(w, req, 200);
    }
    ++i;
    sql_ms.push_back(figures.sql_ms);
    map_ms.push_back(figures.map_ms);
    page_ms.push_back(page);
    bare_ms.push_back(bare.ms);
    ratio.push_back(bare.ms > 0 ? page / bare.ms : 0);
    extra.push_back(page - bare.ms);
    hits_min = std::min(hits_min, bare.hits);
    hits_max = std::max(hits_max, bare.hits);
    double rest = 0;
    for (std::uint32_t offset = 200;; offset += 1000) {
      ReplyFigures rows;
      rest += timed_dispatch(w, "sort_search_results",
                             std::string(R"({"req":{"sort":{"key":")") + key + R"(","direction":")" + dir +
                                 R"("},"limit":1000,"offset":)" + std::to_string(offset) + "}}",
                             state, &rows);
      if (rows.rows < 1000) break;
    }
    rest_ms.push_back(rest);
  }
  state.counters["first_page_p50_ms"] = median(page_ms);
  state.counters["bare_query_p50_ms"] = median(bare_ms);
  state.counters["ratio_p50"] = median(ratio);
  state.counters["extra_p50_ms"] = median(extra);
  state.counters["rest_pages_p50_ms"] = median(rest_ms);
  state.counters["reply_sql_p50_ms"] = median(sql_ms);
  state.counters["reply_map_p50_ms"] = median(map_ms);
  state.counters["hits_min"] = hits_min;
  state.counters["hits_max"] = hits_max;
  state.counters["load1"] = load_average();
}
// The first 200 rows against the bare query of the same request, at few,
// thousands, hundreds of thousands and every one of the million hits, in turn
// first and second in each round: one printed line a band, the extra (page
// minus bare query, each round's own) beside the bare query, with the load.
void BM_FirstPageExtraByHits(benchmark::State& state) {
  World& w = world();
  struct Band {
    const char* name;
    const char* text;
  };
  const Band bands[] = {{"few", "yak"}, {"mid", "rain 99"}, {"many", "rain"}, {"every", "sfx"}};
  constexpr int kRounds = 30;
  for (auto _ : state) {
    double worst = 0;
    for (const Band& band : bands) {
      std::vector<double> page_ms, bare_ms, extra, sql_ms, map_ms;
      std::uint32_t hits = 0;
      for (int round = 0; round < kRounds; ++round) {
        const std::string req = request_json(band.text, 200, "filename", "asc");
        const std::string args = R"({"req":)" + req + R"(,"runId":)" + next_run_id() + "}";
        BareQuery bare;
        ReplyFigures figures;
        double page = 0;
        if (round % 2 == 0) bare = bare_query(w, req, 200);
        page = timed_dispatch(w, "search_files", args, state, &figures);
        if (round % 2 != 0) bare = bare_query(w, req, 200);
        hits = bare.hits;
        page_ms.push_back(page);
        bare_ms.push_back(bare.ms);
        extra.push_back(page - bare.ms);
        sql_ms.push_back(figures.sql_ms);
        map_ms.push_back(figures.map_ms);
      }
      worst = std::max(worst, median(extra));
      // The reply's own split: its query (every match kept) and its rows (keys and fetch).
      std::printf("first 200 rows, %-5s hits %7u: page %.2f ms, bare query %.2f ms, over the bare query %.2f ms "
                  "(the page's query %.2f, its rows %.2f; medians of %d rounds; load %.1f)\n",
                  band.name, hits, median(page_ms), median(bare_ms), median(extra), median(sql_ms), median(map_ms),
                  kRounds, load_average());
      state.counters[std::string("extra_p50_ms_") + band.name] = median(extra);
    }
    std::fflush(stdout);
    state.counters["worst_extra_p50_ms"] = worst;
    state.counters["load1"] = load_average();
  }
}

void BM_FirstPage200FileName(benchmark::State& state) { first_page(state, "filename", "asc"); }
void BM_FirstPage200Duration(benchmark::State& state) { first_page(state, "duration", "desc"); }

// A re-sort whose first 200 rows are asked for; the peer is the index's query
// of the same request in the re-sort's order, cut to 200 rows. The window
// re-sorts once the search's pages are all read (`pages_read`); straight after
// a first page is the worst case.
void resort_first_page(benchmark::State& state, std::vector<const char*> queries, bool pages_read) {
  World& w = world();
  const char* sorts[] = {"rating", "duration", "modifiedAt", "title"};
  std::vector<double> page_ms, bare_ms, ratio, extra;
  std::uint32_t hits_min = UINT32_MAX, hits_max = 0;
  std::size_t i = 0;
  for (auto _ : state) {
    const char* text = queries[i % queries.size()];
    const char* key = sorts[(i / queries.size()) % std::size(sorts)];
    state.PauseTiming();
    (void)timed_dispatch(w, "search_files",
                         R"({"req":)" + request_json(text, 200, "filename", "asc") + R"(,"runId":)" +
                             next_run_id() + "}",
                         state);
    for (std::uint32_t offset = 200; pages_read; offset += 1000) {
      ReplyFigures rows;
      (void)timed_dispatch(w, "sort_search_results",
                           R"({"req":{"sort":{"key":"filename","direction":"asc"},"limit":1000,"offset":)" +
                               std::to_string(offset) + "}}",
                           state, &rows);
      if (rows.rows < 1000) break;
    }
    state.ResumeTiming();
    const std::string args = std::string(R"({"req":{"sort":{"key":")") + key +
                             R"(","direction":"desc"},"limit":200,"offset":0}})";
    const std::string peer = request_json(text, 200, key, "desc");
    BareQuery bare;
    double page = 0;
    if (i % 2 == 0) {
      bare = bare_query(w, peer, 200);
      page = timed_dispatch(w, "sort_search_results", args, state);
    } else {
      page = timed_dispatch(w, "sort_search_results", args, state);
      bare = bare_query(w, peer, 200);
    }
    ++i;
    page_ms.push_back(page);
    bare_ms.push_back(bare.ms);
    ratio.push_back(bare.ms > 0 ? page / bare.ms : 0);
    extra.push_back(page - bare.ms);
    hits_min = std::min(hits_min, bare.hits);
    hits_max = std::max(hits_max, bare.hits);
  }
  state.counters["resort_page_p50_ms"] = median(page_ms);
  state.counters["bare_query_p50_ms"] = median(bare_ms);
  state.counters["ratio_p50"] = median(ratio);
  state.counters["extra_p50_ms"] = median(extra);
  state.counters["hits_min"] = hits_min;
  state.counters["hits_max"] = hits_max;
  state.counters["load1"] = load_average();
}
void BM_ResortFirst200MidHits(benchmark::State& state) {
  resort_first_page(state, {std::begin(kMidQueries), std::end(kMidQueries)}, true);
}
void BM_ResortFirst200ManyHits(benchmark::State& state) { resort_first_page(state, {"rain", "thunder"}, true); }
void BM_ResortFirst200RightAfterFirstPage(benchmark::State& state) {
  resort_first_page(state, {std::begin(kMidQueries), std::end(kMidQueries)}, false);
}

// Every sort key the search offers, both ways, against the bare query of the
// same request in the same round (taken in turn first and second): the first
// page of 200 rows of a search, and the re-sort of a first page to that key
// straight after it. One line per key, direction and number of hits, medians
// of each round's own ratio, with the first page's own split (sql: the
// index's part, map: the rows' keys and their fetch); the worst ratio of each
// kind last.
void BM_FirstPageEveryKey(benchmark::State& state) {
  World& w = world();
  constexpr const char* kKeys[] = {"filename", "title",    "artist",   "duration", "fileSize",
                                   "modifiedAt", "sampleRate", "relevance", "format", "bitRate",
                                   "channels", "bitDepth", "library",  "hasLoop",  "description",
                                   "genre",    "ucs",      "rating",   "folder"};
  struct Band {
    const char* name;
    std::vector<const char*> queries;
  };
  const Band bands[] = {{"few", {"yak"}}, {"mid", {"rain 99", "glass 12"}}, {"many", {"rain", "thunder"}}};
  constexpr int kRounds = 5;
  for (auto _ : state) {
    double worst_page = 0, worst_resort = 0, worst_page_extra = 0, worst_resort_extra = 0;
    std::printf("%-12s %-4s %-4s %8s %8s %8s %7s %7s %6s %6s %8s %8s %7s %7s\n", "key", "dir", "hits", "hits_max",
                "page_ms", "bare_ms", "ratio", "extra", "sql", "map", "resort", "bare_ms", "ratio", "extra");
    // ORVANE_BENCH_KEYS="folder,rating" runs only those keys (for a profile of one).
    const char* only = std::getenv("ORVANE_BENCH_KEYS");
    for (const char* key : kKeys) {
      if (only && !std::strstr(("," + std::string(only) + ",").c_str(), ("," + std::string(key) + ",").c_str())) {
        continue;
      }
      for (const char* dir : {"asc", "desc"}) {
        for (const Band& band : bands) {
          std::vector<double> page_ms, page_bare, page_ratio, page_extra, page_sql, page_map, resort_ms, resort_bare,
              resort_ratio, resort_extra;
          std::uint32_t hits_max = 0;
          for (int round = 0; round < kRounds; ++round) {
            for (const char* text : band.queries) {
              const bool bare_first = (page_ms.size() % 2) == 0;
              const std::string req = request_json(text, 200, key, dir);
              const std::string args = R"({"req":)" + req + R"(,"runId":)" + next_run_id() + "}";
              BareQuery bare;
              double page = 0;
              ReplyFigures figures;
              if (bare_first) bare = bare_query(w, req, 200);
              page = timed_dispatch(w, "search_files", args, state, &figures);
              if (!bare_first) bare = bare_query(w, req, 200);
              hits_max = std::max(hits_max, bare.hits);
              page_sql.push_back(figures.sql_ms);
              page_map.push_back(figures.map_ms);
              page_ms.push_back(page);
              page_bare.push_back(bare.ms);
              page_ratio.push_back(bare.ms > 0 ? page / bare.ms : 0);
              page_extra.push_back(page - bare.ms);

              // A first page by name, then at once the re-sort to this key.
              (void)timed_dispatch(w, "search_files",
                                   R"({"req":)" + request_json(text, 200, "filename", "asc") + R"(,"runId":)" +
                                       next_run_id() + "}",
                                   state);
              const std::string resort_args = std::string(R"({"req":{"sort":{"key":")") + key +
                                              R"(","direction":")" + dir + R"("},"limit":200,"offset":0}})";
              double resort = 0;
              if (bare_first) bare = bare_query(w, req, 200);
              resort = timed_dispatch(w, "sort_search_results", resort_args, state);
              if (!bare_first) bare = bare_query(w, req, 200);
              resort_ms.push_back(resort);
              resort_bare.push_back(bare.ms);
              resort_ratio.push_back(bare.ms > 0 ? resort / bare.ms : 0);
              resort_extra.push_back(resort - bare.ms);
            }
          }
          const double pr = median(page_ratio);
          const double rr = median(resort_ratio);
          worst_page = std::max(worst_page, pr);
          worst_resort = std::max(worst_resort, rr);
          const double pe = median(page_extra);
          const double re = median(resort_extra);
          worst_page_extra = std::max(worst_page_extra, pe);
          worst_resort_extra = std::max(worst_resort_extra, re);
          std::printf("%-12s %-4s %-4s %8u %8.2f %8.2f %7.2f %7.2f %6.2f %6.2f %8.2f %8.2f %7.2f %7.2f\n", key, dir,
                      band.name, hits_max, median(page_ms), median(page_bare), pr, pe, median(page_sql),
                      median(page_map), median(resort_ms), median(resort_bare), rr, re);
        }
      }
    }
    std::printf("worst first-page ratio %.2f, extra %.2f ms; worst re-sort ratio %.2f, extra %.2f ms (load %.1f)\n",
                worst_page, worst_page_extra, worst_resort, worst_resort_extra, load_average());
    std::fflush(stdout);
    state.counters["worst_first_page_ratio"] = worst_page;
    state.counters["worst_resort_ratio"] = worst_resort;
    state.counters["worst_first_page_extra_ms"] = worst_page_extra;
    state.counters["worst_resort_extra_ms"] = worst_resort_extra;
  }
}

BENCHMARK(BM_FirstPageEveryKey)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FirstPageExtraByHits)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FirstPage200FileName)->Unit(benchmark::kMillisecond)->Iterations(24);
BENCHMARK(BM_FirstPage200Duration)->Unit(benchmark::kMillisecond)->Iterations(24);
BENCHMARK(BM_ResortFirst200MidHits)->Unit(benchmark::kMillisecond)->Iterations(32);
BENCHMARK(BM_ResortFirst200ManyHits)->Unit(benchmark::kMillisecond)->Iterations(24);
BENCHMARK(BM_ResortFirst200RightAfterFirstPage)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_SearchFiles200)->Unit(benchmark::kMillisecond)->Iterations(60);
BENCHMARK(BM_SearchFiles5000)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_FacetCounts)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_FacetCountsRare)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_FacetCountsEveryRow)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_ResortLast5000)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_ResortWindowPagesAgainstWhole)->Unit(benchmark::kMillisecond)->Iterations(24);

// The same rows once the process has written the catalogue as a scan does.
#define AFTER_WRITE(fn, n) \
  BENCHMARK(after_write<fn>)->Name(#fn "/after_write")->Unit(benchmark::kMillisecond)->Iterations(n)
AFTER_WRITE(BM_FirstPageEveryKey, 1);
AFTER_WRITE(BM_FirstPageExtraByHits, 1);
AFTER_WRITE(BM_FirstPage200FileName, 24);
AFTER_WRITE(BM_FirstPage200Duration, 24);
AFTER_WRITE(BM_ResortFirst200MidHits, 32);
AFTER_WRITE(BM_ResortFirst200ManyHits, 24);
AFTER_WRITE(BM_ResortFirst200RightAfterFirstPage, 20);
AFTER_WRITE(BM_SearchFiles200, 60);
AFTER_WRITE(BM_SearchFiles5000, 30);
AFTER_WRITE(BM_FacetCounts, 30);
AFTER_WRITE(BM_FacetCountsRare, 20);
AFTER_WRITE(BM_FacetCountsEveryRow, 20);
AFTER_WRITE(BM_ResortLast5000, 30);
AFTER_WRITE(BM_ResortWindowPagesAgainstWhole, 24);

}  // namespace

namespace {
// The row fetch and the reply writing on their own, for the split of the
// time spent outside the index.
std::vector<FileKey> some_keys(std::size_t n) {
  std::vector<FileKey> keys;
  for (std::size_t i = 0; i < n; ++i) keys.push_back({static_cast<std::uint32_t>(1 + i % 4), static_cast<std::int64_t>(1 + i * 7 % 20000)});
  return keys;
}
void BM_FetchRows5000(benchmark::State& state) {
  World& w = world();
  auto keys = some_keys(5000);
  for (auto _ : state) benchmark::DoNotOptimize(w.catalogue->fetch_files_by_keys(keys));
}
void BM_WriteReply5000(benchmark::State& state) {
  World& w = world();
  SearchResponse r;
  r.rows = *w.catalogue->fetch_files_by_keys(some_keys(5000));
  for (auto _ : state) benchmark::DoNotOptimize(serialize_search_response(r));
}
void BM_FetchRows200(benchmark::State& state) {
  World& w = world();
  auto keys = some_keys(200);
  for (auto _ : state) benchmark::DoNotOptimize(w.catalogue->fetch_files_by_keys(keys));
}
// 200 sounds spread over every library's ids, as a first page's are: each
// read lands on a page of its own.
void BM_FetchRows200Spread(benchmark::State& state) {
  World& w = world();
  std::mt19937 rng(11);
  const std::size_t per_lib = std::max<std::size_t>(1, w.sounds / 4);
  std::size_t round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<FileKey> keys;
    for (std::size_t i = 0; i < 200; ++i) {
      keys.push_back({static_cast<std::uint32_t>(1 + (i + round) % 4), static_cast<std::int64_t>(1 + rng() % per_lib)});
    }
    ++round;
    state.ResumeTiming();
    benchmark::DoNotOptimize(w.catalogue->fetch_files_by_keys(keys));
  }
}
// The page's row fetch against the plain way of reading the same rows, run
// in turn in the same round: the libraries' names by one statement parsed for
// the call, then one cached point lookup per row inside one read transaction
// per library, each row's columns and its library's names read into a FileRow,
// the rows kept with their places and sorted back into key order.
std::vector<FileRow> point_lookups(World& w, std::span<const FileKey> keys) {
  std::vector<std::pair<FileKey, std::size_t>> wanted;
  for (std::size_t i = 0; i < keys.size(); ++i) wanted.emplace_back(keys[i], i);
  std::sort(wanted.begin(), wanted.end());
  wanted.erase(std::unique(wanted.begin(), wanted.end(),
                           [](const auto& a, const auto& b) { return a.first == b.first; }),
               wanted.end());
  std::vector<FileKey> sorted;
  for (const auto& [key, place] : wanted) sorted.push_back(key);
  std::vector<std::pair<std::size_t, FileRow>> found;
  std::vector<std::uint32_t> library_ids;
  for (const FileKey& k : sorted) {
    if (library_ids.empty() || library_ids.back() != k.library_id) library_ids.push_back(k.library_id);
  }
  auto libraries = infra::database::load_libraries_by_ids(*w.db, library_ids);
  if (!libraries) return {};
  for (auto first = sorted.begin(); first != sorted.end();) {
    auto last = std::find_if(first, sorted.end(), [&](const FileKey& k) { return k.library_id != first->library_id; });
    const std::string uuid = library_uuid(first->library_id);
    (void)infra::database::db::with_library(
        *w.db, uuid, [&](infra::database::Connection& c) -> Result<void, infra::database::DbError> {
          auto tx = c.begin();
          auto stmt = c.prepare_cached(
              "SELECT f.id, f.relative_path, f.file_name, f.extension, f.size_bytes, f.modified_at, "
              "f.format_type, f.sample_rate, f.bit_depth, f.channels, f.bit_rate, f.duration_ms, "
              "f.loop_start_sample, f.loop_end_sample, f.analyzed_at, f.encoding, f.rating FROM lib.files f "
              "WHERE f.id = ?1");
          for (auto k = first; k != last; ++k) {
            stmt->reset();
            (void)stmt->bind(1, k->file_id);
            if (!stmt->step().value_or(false)) continue;
            FileRow row;
            row.id = static_cast<std::uint32_t>(stmt->get_i64(0).value_or(0));
            row.relative_path = stmt->get_text(1).value_or("");
            row.file_name = stmt->get_text(2).value_or("");
            row.extension = stmt->get_text(3).value_or("");
            row.size_bytes = static_cast<std::uint64_t>(stmt->get_i64(4).value_or(0));
            row.modified_at = stmt->get_i64(5).value_or(0);
            row.format_type = stmt->get_opt_text(6).value_or(std::nullopt);
            for (int col = 7; col <= 14; ++col) benchmark::DoNotOptimize(stmt->get_opt_i64(col));
            row.encoding = stmt->get_opt_text(15).value_or(std::nullopt);
            row.rating = static_cast<std::uint8_t>(stmt->get_i64(16).value_or(0));
            const auto& lib = libraries->at(k->library_id);
            row.uuid = lib.uuid;
            row.display_name = lib.display_name;
            row.root = lib.root_path;
            found.emplace_back(wanted[static_cast<std::size_t>(k - sorted.begin())].second, std::move(row));
          }
          stmt->reset();
          (void)tx->commit();
          return {};
        });
    first = last;
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<FileRow> out;
  out.reserve(found.size());
  for (auto& [place, row] : found) out.push_back(std::move(row));
  return out;
}
void BM_FetchRowsAgainstPointLookups(benchmark::State& state) {
  World& w = world();
  std::mt19937 rng(13);
  const std::size_t per_lib = std::max<std::size_t>(1, w.sounds / 4);
  for (auto _ : state) {
    std::printf("%6s %10s %10s %7s\n", "rows", "fetch_ms", "peer_ms", "ratio");
    for (std::size_t n : {200, 5000}) {
      std::vector<double> fetch_ms, peer_ms, ratio;
      for (int round = 0; round < 40; ++round) {
        double fetch = 0, peer = 0;
        for (int turn = 0; turn < 2; ++turn) {
          // Keys of their own for each side: rows just read by the other
          // would be found in the processor's caches.
          std::vector<FileKey> keys;
          for (std::size_t i = 0; i < n; ++i) {
            keys.push_back({static_cast<std::uint32_t>(1 + rng() % 4), static_cast<std::int64_t>(1 + rng() % per_lib)});
          }
          auto start = Clock::now();
          if ((turn == 0) == (round % 2 == 0)) {
            auto rows = w.catalogue->fetch_files_by_keys(keys);
            fetch = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            if (!rows) state.SkipWithError(rows.error().c_str());
          } else {
            auto rows = point_lookups(w, keys);
            peer = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            benchmark::DoNotOptimize(rows);
          }
        }
        fetch_ms.push_back(fetch);
        peer_ms.push_back(peer);
        ratio.push_back(peer > 0 ? fetch / peer : 0);
      }
      std::printf("%6zu %10.3f %10.3f %7.2f\n", n, median(fetch_ms), median(peer_ms), median(ratio));
      state.counters["ratio_" + std::to_string(n)] = median(ratio);
    }
    std::printf("(load %.1f)\n", load_average());
    std::fflush(stdout);
  }
}
// The page's fetch against SQLite's own floor, on the same connections and
// keys: the fetch's statement (its columns, 50 ids a run, ORDER BY id)
// prepared once on each library's connection and stepped bare inside one read
// transaction per library, every column read where it lies and nothing
// built. Each round draws two sets of 200 keys spread over every library,
// one for each side, and takes the sides in turn first and second; the
// difference is each round's own.
struct BareLibrary {
  std::uint32_t id = 0;
  sqlite3* db = nullptr;
  sqlite3_stmt* rows = nullptr;
  sqlite3_stmt* begin = nullptr;
  sqlite3_stmt* commit = nullptr;
};
std::vector<BareLibrary>& bare_libraries(World& w) {
  static std::vector<BareLibrary> libs = [&] {
    std::string sql =
        "SELECT f.id, f.relative_path, f.file_name, f.extension, f.size_bytes, f.modified_at, "
        "f.format_type, f.sample_rate, f.bit_depth, f.channels, f.bit_rate, f.duration_ms, "
        "f.loop_start_sample, f.loop_end_sample, f.analyzed_at, f.encoding, f.rating FROM lib.files f WHERE f.id IN (";
    for (int i = 0; i < 50; ++i) sql += (i ? ",?" : "?") + std::to_string(i + 1);
    sql += ") ORDER BY f.id";
    std::vector<BareLibrary> out;
    for (std::uint32_t lib = 1; lib <= 4; ++lib) {
      const std::string uuid = library_uuid(lib);
      BareLibrary b;
      b.id = lib;
      (void)infra::database::db::with_library(
          *w.db, uuid, [&](infra::database::Connection& c) -> Result<void, infra::database::DbError> {
            b.db = c.raw();
            return {};
          });
      if (!b.db || sqlite3_prepare_v3(b.db, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &b.rows, nullptr) != SQLITE_OK ||
          sqlite3_prepare_v3(b.db, "BEGIN", -1, SQLITE_PREPARE_PERSISTENT, &b.begin, nullptr) != SQLITE_OK ||
          sqlite3_prepare_v3(b.db, "COMMIT", -1, SQLITE_PREPARE_PERSISTENT, &b.commit, nullptr) != SQLITE_OK) {
        std::abort();
      }
      out.push_back(b);
    }
    return out;
  }();
  return libs;
}
std::size_t bare_fetch(World& w, std::vector<FileKey> keys) {
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  std::size_t sum = 0;
  for (BareLibrary& lib : bare_libraries(w)) {
    auto first = std::lower_bound(keys.begin(), keys.end(), FileKey{lib.id, 0});
    auto last = std::lower_bound(keys.begin(), keys.end(), FileKey{lib.id + 1, 0});
    if (first == last) continue;
    sqlite3_step(lib.begin);
    sqlite3_reset(lib.begin);
    for (auto at = first; at < last; at += 50) {
      const auto n = std::min<std::ptrdiff_t>(50, last - at);
      sqlite3_reset(lib.rows);
      for (int j = 0; j < 50; ++j) sqlite3_bind_int64(lib.rows, j + 1, at[std::min<std::ptrdiff_t>(j, n - 1)].file_id);
      while (sqlite3_step(lib.rows) == SQLITE_ROW) {
        for (int col = 0; col < 17; ++col) {
          if (sqlite3_column_type(lib.rows, col) == SQLITE_TEXT) {
            sum += static_cast<std::size_t>(sqlite3_column_bytes(lib.rows, col));
            sum += static_cast<unsigned char>(*sqlite3_column_text(lib.rows, col));
          } else {
            sum += static_cast<std::size_t>(sqlite3_column_int64(lib.rows, col));
          }
        }
      }
    }
    sqlite3_reset(lib.rows);
    sqlite3_step(lib.commit);
    sqlite3_reset(lib.commit);
  }
  return sum;
}
void BM_FetchRows200AgainstBareStep(benchmark::State& state) {
  World& w = world();
  std::mt19937 rng(17);
  const std::size_t per_lib = std::max<std::size_t>(1, w.sounds / 4);
  auto spread = [&] {
    std::vector<FileKey> keys;
    for (std::size_t i = 0; i < 200; ++i) {
      keys.push_back({static_cast<std::uint32_t>(1 + rng() % 4), static_cast<std::int64_t>(1 + rng() % per_lib)});
    }
    return keys;
  };
  std::vector<double> fetch_ms, bare_ms, extra_ms;
  for (auto _ : state) {
    for (int round = 0; round < 200; ++round) {
      double fetch = 0, bare = 0;
      for (int turn = 0; turn < 2; ++turn) {
        const std::vector<FileKey> keys = spread();
        auto start = Clock::now();
        if ((turn == 0) == (round % 2 == 0)) {
          auto rows = w.catalogue->fetch_files_by_keys(keys);
          fetch = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
          if (!rows) state.SkipWithError(rows.error().c_str());
        } else {
          benchmark::DoNotOptimize(bare_fetch(w, keys));
          bare = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        }
      }
      fetch_ms.push_back(fetch);
      bare_ms.push_back(bare);
      extra_ms.push_back(fetch - bare);
    }
  }
  std::printf("fetch_files_by_keys of 200 keys %.3f ms, bare sqlite3_step loop %.3f ms, difference %.3f ms "
              "(medians of %zu rounds; load %.1f)\n",
              median(fetch_ms), median(bare_ms), median(extra_ms), extra_ms.size(), load_average());
  std::fflush(stdout);
  state.counters["fetch_p50_ms"] = median(fetch_ms);
  state.counters["bare_p50_ms"] = median(bare_ms);
  state.counters["difference_p50_ms"] = median(extra_ms);
  state.counters["load1"] = load_average();
}

void BM_LibrarySet(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) benchmark::DoNotOptimize(w.catalogue->library_set_member_ids());
}
void BM_ParseArgs(benchmark::State& state) {
  const char* args = R"({"req":{"query":"rain","limit":200,"sort":{"key":"filename","direction":"asc"}},"runId":5})";
  for (auto _ : state) benchmark::DoNotOptimize(parse_strict_json(args));
}
BENCHMARK(BM_FetchRows200)->Unit(benchmark::kMicrosecond)->Iterations(200);
BENCHMARK(BM_FetchRows200AgainstBareStep)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FetchRowsAgainstPointLookups)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FetchRows200Spread)->Unit(benchmark::kMicrosecond)->Iterations(200);
BENCHMARK(BM_LibrarySet)->Unit(benchmark::kMicrosecond)->Iterations(200);
BENCHMARK(BM_ParseArgs)->Unit(benchmark::kMicrosecond)->Iterations(200);
BENCHMARK(BM_FetchRows5000)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_WriteReply5000)->Unit(benchmark::kMillisecond)->Iterations(20);
}  // namespace
