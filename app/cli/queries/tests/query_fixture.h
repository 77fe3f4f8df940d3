/*
 * Writes library and file rows through SQL, feeds them to a search index and lets a test run a
 * query against the result. The constructor inserts the rows before rebuild() reads them, so rows
 * a test adds later need another rebuild() to reach the index. run() turns references and flags
 * into a query and evaluates it with services(), which points at the fixture's own database, index
 * and token store; names() turns the resulting keys back into file names. Tests may assign scratch
 * or home directly, because services() reads both through lambdas when they are called.
 */
#pragma once
// Two libraries in a real catalogue, their search index and a scratch list,
// with the services a query runs on.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "cli_queries/evaluation.h"
#include "cli_queries/search_sounds.h"
#include "cli_queries/sound_rows.h"
#include "domain_search_testing/db_fixture.h"
#include "domain_search_testing/db_index_feeder.h"

namespace orvane::cli::queries::testing {

inline constexpr const char* kFoley = "0a1b2c3d-0000-4000-8000-000000000001";
inline constexpr const char* kAmbience = "0a1b2c3d-0000-4000-8000-000000000002";

// Keeps a command's single answer; a list's items and end are let go.
struct SingleReply final : QueryReply {
  Result<void, CmdError> single(const SortedJson& result) override {
    got = result;
    return {};
  }
  void start_list() override {}
  Result<void, CmdError> item(const SortedJson&) override { return {}; }
  void end_meta(const SortedJson&) override {}
  SortedJson got;
};

class QueryFixture : public domain::search::testing::CatalogueTest {
 protected:
  // Libraries come before their files, since file() writes into a library's own database, and
  // rebuild() comes last. The scratch item "Rain_01.WAV" differs from Foley's "rain_01.wav" in
  // letter case and length (4000 against 12000 ms), so a test can tell the two apart.
  QueryFixture() {
    library(1, kFoley, "Foley", "/data/foley");
    library(2, kAmbience, "Ambience", "/data/ambience");
    file(kFoley, 1, "Rain/rain_01.wav", 12000, 2);
    file(kFoley, 2, "Doors/door.wav", 800, 5);
    file(kFoley, 3, "Rain/drops.flac", 3000, 0);
    file(kAmbience, 7, "rain forest.wav", 20000, 1);
    file(kAmbience, 8, "wind.wav", 1500, 0);
    scratch = {scratch_item(11, "Rain_01.WAV", 4000), scratch_item(12, "click.wav", 100)};
    rebuild();
  }
  // Static, so a lambda that captures nothing can build an item too.
  static ScratchSound scratch_item(std::uint32_t id, std::string name, std::int64_t duration_ms) {
    ScratchSound s;
    s.id = id;
    s.file_name = std::move(name);
    s.duration_ms = duration_ms;
    s.size_bytes = 10;
    return s;
  }
  void library(int id, const char* uuid, const std::string& name, const std::string& root) {
    core("INSERT INTO libraries (id, uuid, display_name, root_path, created_at) VALUES (" + std::to_string(id) + ", '" +
         uuid + "', '" + name + "', '" + root + "', 0)");
    // Changes nothing; it opens the library once through with_library_mut even when no file is
    // ever added.
    run_lib(uuid, "SELECT 1");
  }
  void run_lib(const char* uuid, const std::string& sql) {
    auto done = infra::database::db::with_library_mut(*db, uuid, [&](infra::database::Connection& c)
                                                                     -> Result<void, infra::database::DbError> {
      auto ran = c.execute_batch(sql);
      if (!ran) throw std::runtime_error(sql + ": " + ran.error().display());
      return {};
    });
    if (!done) throw std::runtime_error(done.error().display());
  }
  void file(const char* uuid, std::int64_t id, const std::string& relative, int duration_ms, int rating) {
    // "Rain/rain_01.wav" has its last slash at 4, so the name starts at 5; "wind.wav" has none and
    // is taken from 0. A name without a dot would become its own extension, as npos + 1 wraps to
    // 0.
    auto name = relative.substr(relative.rfind('/') == std::string::npos ? 0 : relative.rfind('/') + 1);
    auto ext = name.substr(name.rfind('.') + 1);
    run_lib(uuid, "INSERT INTO lib.files (id, relative_path, file_name, extension, size_bytes, modified_at, scanned_at, "
                  "sample_rate, duration_ms, rating) VALUES (" + std::to_string(id) + ", '" + relative + "', '" + name +
                      "', '" + ext + "', 100, 1000, 1000, 48000, " + std::to_string(duration_ms) + ", " +
                      std::to_string(rating) + ")");
  }
  // Replaces the index, so a QueryServices taken earlier is left with a pointer to the old one;
  // call services() again afterwards.
  void rebuild() { state = domain::search::testing::DbIndexFeeder(*db).build(); }
  // The library's catalogue is damaged after the index was built.
  void damage(const char* uuid) {
    infra::database::evict_library_connection(*db, uuid);
    std::ofstream(tmp.path() / "db_v5" / "libs" / uuid / "meta.db", std::ios::trunc) << "not a database";
  }

  QueryServices services() {
    QueryServices s;
    s.db = db.get();
    s.index = state.get();
    s.tokens = &tokens;
    s.scratch = [this]() -> Result<std::vector<ScratchSound>, CmdError> { return scratch; };
    s.home = [this] { return home; };
    // Both clocks stand still, so a token issued through these services does not age during a
    // test.
    s.now_seconds = 1800000000;
    s.now = TokenClock::time_point(std::chrono::hours(1000));
    return s;
  }
  Result<Evaluation, CmdError> run(std::vector<std::string> refs, FlagMap flags) {
    auto query = build_sound_query(refs, flags);
    ORVANE_TRY(query);
    return evaluate_sound_query(services(), *query);
  }
  // The names of the matched sounds, in result order.
  std::vector<std::string> names(const Evaluation& e) {
    auto loader = SoundRowLoader::load(*db, services().scratch);
    EXPECT_TRUE(loader);
    auto rows = loader->rows(e.keys);
    EXPECT_TRUE(rows);
    std::vector<std::string> out;
    for (const auto& r : *rows) out.push_back(r.fields["name"].get<std::string>());
    return out;
  }
  // A failed query fails the test as well as giving an empty list, so a test that expects no names
  // cannot pass on an error.
  std::vector<std::string> names_of(std::vector<std::string> refs, FlagMap flags) {
    auto e = run(std::move(refs), std::move(flags));
    EXPECT_TRUE(e) << (e ? "" : e.error().message);
    return e ? names(*e) : std::vector<std::string>{};
  }

  std::unique_ptr<search_index::SearchIndexState> state;
  ResultTokenStore tokens;
  std::vector<ScratchSound> scratch;
  std::optional<domain::search::HomeScope> home;
};

using Names = std::vector<std::string>;

}  // namespace orvane::cli::queries::testing
