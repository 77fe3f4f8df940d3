// orvane_search with exclude_similar_to at its limits, through the server's
// dispatch: 50,000 candidates against 100 references whose embeddings are
// unlike every candidate (so each candidate is scored against all 100, the
// worst case), next to the same search without the exclusion. Prints p50/p99
// of both and the exclusion's share.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "database/db.h"
#include "database/full_scan.h"
#include "domain_mutation/undo_history.h"
#include "domain_search/search_settings.h"
#include "domain_search_testing/db_index_feeder.h"
#include "domain_similarity/similarity_state.h"
#include "mcp/handler.h"
#include "mcp_tools/tool_bodies.h"
#include "shell/shell.h"
#include "test_support/temp_dir.h"

namespace {

using namespace orvane;
using Clock = std::chrono::steady_clock;
namespace dbs = infra::database;

// The 50,000 and 5,000,000 in the printed text are fixed and must be changed along with this
// value: 50,000 candidates times 100 references gives the 5,000,000 scores.
constexpr std::size_t kSounds = 50'000;
// Stored in the library row and again with each embedding, which is how the analysis rows refer to
// this library's files.
constexpr const char* kUuid = "00000000000000000000000000000001";

// Writes one library, its files, and one embedding per file under the same id. The fixed seed
// makes the generator yield the same numbers on each run, so runs stay comparable.
void fill(dbs::Db& db) {
  std::mt19937 rng(11);
  std::normal_distribution<float> gauss;
  dbs::db::with_core_mut(db, [&](dbs::Connection& c) {
    (void)c.execute_batch(std::string("INSERT INTO libraries (id, uuid, display_name, root_path, created_at) VALUES "
                                      "(1, '") + kUuid + "', 'Library', '/data/lib', 0)");
  });
  (void)dbs::db::with_library_mut(db, kUuid, [&](dbs::Connection& c) -> Result<void, dbs::DbError> {
    // One transaction spans all the inserts, because committing each of the 50,000 rows by itself
    // would dominate the set-up time.
    auto tx = c.begin();
    auto files = c.prepare(
        "INSERT INTO lib.files (id, relative_path, file_name, extension, size_bytes, modified_at, scanned_at, "
        "sample_rate, bit_depth, channels, duration_ms, rating, format_type) "
        "VALUES (?1, ?2, ?2, 'wav', 1, 0, 0, 48000, 24, 2, 1000, 0, 'wav')");
    for (std::size_t i = 1; i <= kSounds; ++i) {
      // A prepared statement that has run must be reset before it can take new values.
      files->reset();
      (void)files->bind(1, static_cast<std::int64_t>(i));
      (void)files->bind(2, std::string_view("take " + std::to_string(i) + ".wav"));
      (void)files->execute();
    }
    (void)tx->commit();
    return {};
  });
  // Random unit vectors: in 512 dimensions no two come near the threshold.
  dbs::db::with_analysis_mut(db, [&](dbs::Connection& c) {
    auto tx = c.begin();
    auto stmt = c.prepare("INSERT INTO audio_features VALUES (?1, ?2, ?3, ?4, ?5, 0)");
    std::vector<float> v(domain::similarity::kEmbeddingDim);
    for (std::size_t i = 1; i <= kSounds; ++i) {
      // Sums the squares while drawing, then divides by the root to give length 1. Two values 3
      // and 4 would sum to 25 and become 0.6 and 0.8. Normal draws scaled this way favour no
      // direction.
      float norm = 0;
      for (auto& x : v) {
        x = gauss(rng);
        norm += x * x;
      }
      for (auto& x : v) x /= std::sqrt(norm);
      stmt->reset();
      (void)stmt->bind(1, std::string_view(kUuid));
      (void)stmt->bind(2, static_cast<std::int64_t>(i));
      (void)stmt->bind(3, dbs::kClapExtractorName);
      (void)stmt->bind(4, dbs::kClapExtractorVersion);
      (void)stmt->bind(5, std::as_bytes(std::span(v)));
      (void)stmt->execute();
    }
    (void)tx->commit();
  });
}

// Takes the samples by value, so sorting leaves the caller's order alone. The index is rounded
// down: with 15 samples, 0.5 gives index 7, the median, and 0.99 gives 13.86, so index 13, the
// second largest. An empty list gives 0 before the size is reduced by one.
double pct(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

// Sends one search through the handler and returns the tool's own reply. That reply travels as
// JSON text inside the result's first content item, so it is parsed a second time here. A missing
// reply or one without a result ends the program, so no timing is taken from it.
json::Json call(mcp::McpHandler& handler, int id, const json::Json& args) {
  json::Json m{{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"}};
  m["params"] = {{"name", "orvane_search"}, {"arguments", args}};
  auto out = handler.handle(m);
  if (!out || !out->contains("result")) {
    std::fprintf(stderr, "call failed: %s\n", out ? out->dump().c_str() : "no reply");
    std::exit(1);
  }
  return json::Json::parse((*out)["result"]["content"][0]["text"].get<std::string>());
}

}  // namespace

int main() {
  orvane::testing::TempDir tmp;
  auto opened = dbs::open_databases(tmp.path() / "db_v5", true);
  if (!opened) return 1;
  auto db = std::make_shared<dbs::Db>(std::move(*opened));
  // The printed set-up time runs from here to the handshake, so it includes the index build as
  // well as the inserts.
  auto t0 = Clock::now();
  fill(*db);
  auto registry = std::make_shared<shell::StateRegistry>();
  registry->manage(db);
  // The index is built from the database, so this has to follow fill().
  registry->manage(std::shared_ptr<search_index::SearchIndexState>(domain::search::testing::DbIndexFeeder(*db).build()));
  registry->manage(std::make_shared<domain::search::McpSearchFieldsState>());
  registry->manage(std::make_shared<domain::search::McpHomeScopeState>());
  registry->manage(std::make_shared<domain::mutation::UndoHistory>());
  registry->manage(std::make_shared<domain::similarity::SimilarityState>(tmp.path() / "similarity"));
  shell::AppHandle app(registry, shell::make_headless_host_for_tests());
  auto deps = std::make_shared<mcp::McpDeps>();
  deps->data_folder = tmp.path();
  deps->catalog = mcp_tools::catalog_with_tool_bodies(app);
  mcp::McpHandler handler(deps);
  (void)handler.handle_line(
      R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})");
  std::printf("%zu sounds with embeddings made in %.1f s\n", kSounds,
              std::chrono::duration<double>(Clock::now() - t0).count());

  // No query text, and a format that every inserted sound has, so all 50,000 are candidates.
  const json::Json plain{{"queries", json::Json::array()}, {"formats", {"wav"}}};
  // The handle names a result held on the server side, so the excluding searches go through the
  // same handler that issued it.
  const std::string handle = call(handler, 1, plain)["result_handle"].get<std::string>();
  json::Json indexes = json::Json::array();
  for (int i = 0; i < 100; ++i) indexes.push_back(i * 40);  // within the 5,000 the handle keeps
  // Copied from the plain search, so the exclusion is the only difference between the two timed
  // requests.
  json::Json excluding = plain;
  excluding["exclude_similar_to"] = {{"result_handle", handle}, {"indexes", indexes}};
  (void)call(handler, 2, excluding);  // loads the similarity index

  constexpr int kRounds = 15;
  std::vector<double> with, without;
  std::uint32_t excluded = 0;
  // The two searches alternate, so slow drift in the machine's speed affects both alike. Ids run
  // from 10 to 24 and from 100 to 114, clear of the earlier 0, 1 and 2. Both timings include
  // parsing the reply in call().
  for (int r = 0; r < kRounds; ++r) {
    auto a = Clock::now();
    json::Json reply = call(handler, 10 + r, excluding);
    auto b = Clock::now();
    (void)call(handler, 100 + r, plain);
    auto c = Clock::now();
    // Read after the last clock reading, so the lookup is in neither timing.
    excluded = reply["excluded_by_similarity"].get<std::uint32_t>();
    with.push_back(std::chrono::duration<double, std::milli>(b - a).count());
    without.push_back(std::chrono::duration<double, std::milli>(c - b).count());
  }
  std::printf("orvane_search, 50,000 candidates:        p50 %.2f ms  p99 %.2f ms\n", pct(without, 0.5),
              pct(without, 0.99));
  std::printf("the same with 100 exclusion references: p50 %.2f ms  p99 %.2f ms  (excluded %u: the references)\n",
              pct(with, 0.5), pct(with, 0.99), excluded);
  // This is the difference between the two medians, not the median of the differences per round.
  // Costs common to both searches largely cancel out.
  std::printf("exclusion share of the call: p50 %.2f ms (5,000,000 scores)\n", pct(with, 0.5) - pct(without, 0.5));
  return 0;
}
