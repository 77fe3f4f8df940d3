// orvane_search through the server's dispatch on a generated catalogue
// (1,000,000 sounds by default; ORVANE_BENCH_SOUNDS changes it): the handle,
// its summary and the reply, against the window's search_files (first 200
// rows) on the same queries in the same run. Prints p50/p99 of both and the
// ratio (target: orvane_search within 1.5x of search_files).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "commands_search/search_commands.h"
#include "database/db.h"
#include "domain_mutation/undo_history.h"
#include "domain_search/catalogue_db.h"
#include "domain_search/live_index.h"
#include "domain_search/search_service.h"
#include "domain_search/search_settings.h"
#include "domain_search_testing/db_index_feeder.h"
#include "mcp/handler.h"
#include "mcp_tools/tool_bodies.h"
#include "shell/shell.h"
#include "test_support/temp_dir.h"

namespace {

using namespace orvane;
using Clock = std::chrono::steady_clock;

// Two of these 24 words are drawn, with repeats, for each file name. One given word is therefore
// in about 8% of names (47 of 576 ordered pairs), and two given words together in about 0.35% (2
// of 576).
constexpr const char* kWords[] = {"rain", "wind", "door", "metal", "impact", "whoosh", "thunder", "footstep",
                                  "glass", "water", "engine", "crowd", "forest", "city", "fire", "ice",
                                  "wood", "paper", "cloth", "bird", "dog", "car", "train", "bell"};
// Given to every second sound as its ucs value. Words such as rain and metal are here as well as
// in kWords, so a query word can be in a sound's metadata without being in its name.
constexpr const char* kUcs[] = {"AMBIENCE - CITY", "DOORS - WOOD", "WEATHER - RAIN", "VEHICLES - CAR",
                                "ANIMALS - BIRD", "IMPACTS - METAL", "WATER - FLOW", "FOLEY - CLOTH"};
// Made of words from kWords, so that a large catalogue has matching names for each query. The text
// is pasted into JSON unescaped in main, so it must hold no quote or backslash.
const char* kQueries[] = {"rain", "door metal", "thunder", "glass", "wind forest", "bell"};

// Only an unset variable gives the default; text that does not start with a number gives 0, and
// the catalogue then has no sounds.
std::size_t sound_count() {
  const char* env = std::getenv("ORVANE_BENCH_SOUNDS");
  return env ? std::strtoull(env, nullptr, 10) : 1'000'000;
}

// Spreads the sounds evenly over four libraries, dropping the remainder: 1,000,003 sounds give
// 250,000 in each. The random seed is fixed, so repeated runs of one build search the same
// catalogue.
void fill(infra::database::Db& db, std::size_t sounds) {
  constexpr int kLibraries = 4;
  std::mt19937 rng(7);
  for (int lib = 1; lib <= kLibraries; ++lib) {
    // Room for 32 hex digits and the terminating null; library 1 becomes 31 zeros and a 1.
    char uuid[33];
    std::snprintf(uuid, sizeof uuid, "%032x", lib);
    infra::database::db::with_core_mut(db, [&](infra::database::Connection& c) {
      (void)c.execute_batch("INSERT INTO libraries (id, uuid, display_name, root_path, created_at) VALUES (" +
                            std::to_string(lib) + ", '" + uuid + "', 'Library " + std::to_string(lib) +
                            "', '/data/lib" + std::to_string(lib) + "', 0)");
    });
    (void)infra::database::db::with_library_mut(
        db, uuid, [&](infra::database::Connection& c) -> Result<void, infra::database::DbError> {
          // One transaction spans all of a library's rows; without it SQLite would commit each
          // insert separately, which is far slower at this size.
          auto tx = c.begin();
          auto files = c.prepare(
              "INSERT INTO lib.files (id, relative_path, file_name, extension, size_bytes, modified_at, "
              "scanned_at, sample_rate, bit_depth, channels, duration_ms, rating, format_type) "
              "VALUES (?1, ?2, ?3, 'wav', ?4, ?5, 0, 48000, 24, 2, ?6, ?7, 'wav')");
          auto meta = c.prepare("INSERT INTO lib.file_metadata (file_id, key, value) VALUES (?1, 'ucs', ?2)");
          std::size_t per_lib = sounds / kLibraries;
          for (std::size_t i = 0; i < per_lib; ++i) {
            // Ids restart at 1 in each library, so an id names a sound only together with its
            // library.
            std::int64_t id = static_cast<std::int64_t>(i + 1);
            // The counter keeps names distinct within a library even when the same two words are
            // drawn again.
            std::string name = std::string(kWords[rng() % std::size(kWords)]) + " " +
                               kWords[rng() % std::size(kWords)] + " " + std::to_string(i) + ".wav";
            // SQLite refuses new bindings on a statement that has run and was not reset, so the
            // reset has to come before the binds.
            files->reset();
            (void)files->bind(1, id);
            (void)files->bind(2, std::string_view("Folder/" + std::to_string(i % 50) + "/" + name));
            (void)files->bind(3, std::string_view(name));
            (void)files->bind(4, static_cast<std::int64_t>(rng() % 10'000'000));
            (void)files->bind(5, static_cast<std::int64_t>(1'600'000'000 + rng() % 100'000'000));
            (void)files->bind(6, static_cast<std::int64_t>(rng() % 120'000));
            (void)files->bind(7, static_cast<std::int64_t>(rng() % 6));
            (void)files->execute();
            // Even i means odd ids: sounds 1, 3, 5 and so on have a ucs row, the others have no
            // metadata row.
            if (i % 2 == 0) {
              meta->reset();
              (void)meta->bind(1, id);
              (void)meta->bind(2, std::string_view(kUcs[rng() % std::size(kUcs)]));
              (void)meta->execute();
            }
          }
          (void)tx->commit();
          return {};
        });
  }
}

// Takes a copy, so sorting leaves the caller's samples in order. The rank is rounded down: with
// 120 samples p50 is index 59 (59.5) and p99 is index 117 (117.81), leaving two slower samples
// above it. The empty test comes before size() - 1, which would wrap around.
double pct(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

}  // namespace

int main() {
  orvane::testing::TempDir tmp;
  auto opened = infra::database::open_databases(tmp.path() / "db_v5", true);
  if (!opened) return 1;
  // Shared because the registry holds the database too, while the window's side uses it by
  // reference and raw pointer.
  auto db = std::make_shared<infra::database::Db>(std::move(*opened));
  std::size_t sounds = sound_count();
  auto t0 = Clock::now();
  fill(*db, sounds);
  // Built after fill, from the rows it wrote. Both sides search this one index, so a difference in
  // time does not come from different data.
  std::shared_ptr<search_index::SearchIndexState> state = domain::search::testing::DbIndexFeeder(*db).build();
  std::printf("catalogue of %zu sounds and its index made in %.1f s\n", sounds,
              std::chrono::duration<double>(Clock::now() - t0).count());

  // The window's side: the search command as the page calls it.
  domain::search::LiveIndex index(*state);
  domain::search::DbCatalogue catalogue(*db);
  domain::search::LastSearchStore last;
  domain::search::SearchService service(index, catalogue, [] { return std::vector<std::uint32_t>{}; }, last);
  // Holds plain pointers to the locals above, which therefore have to live as long as the calls in
  // the loop.
  commands::search::SearchCommandStates states;
  states.search = &service;
  states.db = db.get();
  states.index = &index;

  // The assistant's side: the tool through the server's dispatch.
  auto registry = std::make_shared<shell::StateRegistry>();
  registry->manage(db);
  registry->manage(state);
  registry->manage(std::make_shared<domain::search::McpSearchFieldsState>());
  registry->manage(std::make_shared<domain::search::McpHomeScopeState>());
  registry->manage(std::make_shared<domain::mutation::UndoHistory>());
  shell::AppHandle app(registry, shell::make_headless_host_for_tests());
  auto deps = std::make_shared<mcp::McpDeps>();
  deps->data_folder = tmp.path();
  deps->catalog = mcp_tools::catalog_with_tool_bodies(app);
  // An MCP session opens with initialize, so this goes before the first tools/call; it is not
  // timed.
  mcp::McpHandler handler(deps);
  (void)handler.handle_line(
      R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})");

  // Six queries in turn give 20 samples of each per side. The two sides alternate within a round,
  // so a slow spell of the machine tends to touch both.
  constexpr int kRounds = 120;
  std::vector<double> window_ms, mcp_ms;
  for (int i = 0; i < kRounds; ++i) {
    std::string text = kQueries[i % std::size(kQueries)];
    std::string args = R"({"req":{"query":")" + text +
                       R"(","limit":200,"sort":{"key":"filename","direction":"asc"}},"runId":)" + std::to_string(i + 1) + "}";
    // The clock starts once the argument text is built, so only the dispatch and its reply are
    // measured.
    auto a = Clock::now();
    auto reply = commands::search::dispatch_json_for_tests("search_files", args, states);
    window_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - a).count());
    if (!reply) {
      std::fprintf(stderr, "search_files failed: %s\n", reply.error().c_str());
      return 1;
    }
    // The assistant sends the words of one search as alternatives only when it
    // means OR; one query text here is the same AND search the window runs.
    std::string line = R"({"jsonrpc":"2.0","id":)" + std::to_string(i + 1) +
                       R"(,"method":"tools/call","params":{"name":"orvane_search","arguments":{"queries":[")" + text +
                       R"("]}}})";
    auto b = Clock::now();
    auto answer = handler.handle_line(line);
    mcp_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - b).count());
    // Getting an answer is not enough: it must also mention result_handle. A failure ends the run
    // before any percentile is printed.
    if (!answer || answer->find("result_handle") == std::string::npos) {
      std::fprintf(stderr, "orvane_search failed: %s\n", answer ? answer->c_str() : "(no answer)");
      return 1;
    }
  }
  // The samples of all six queries are pooled, so p99 mostly shows the slowest queries rather than
  // a rare delay in a typical one.
  double w50 = pct(window_ms, 0.5), w99 = pct(window_ms, 0.99);
  double m50 = pct(mcp_ms, 0.5), m99 = pct(mcp_ms, 0.99);
  std::printf("search_files (200 rows):            p50 %.2f ms  p99 %.2f ms\n", w50, w99);
  std::printf("orvane_search (handle and summary): p50 %.2f ms  p99 %.2f ms\n", m50, m99);
  // Divides percentile by percentile, not call by call: 12 ms against 10 ms prints 1.20x. The
  // target is only printed; missing it does not change the exit code.
  std::printf("ratio orvane_search / search_files:  p50 %.2fx  p99 %.2fx  (target: within 1.5x)\n", m50 / w50,
              m99 / w99);
  return 0;
}
