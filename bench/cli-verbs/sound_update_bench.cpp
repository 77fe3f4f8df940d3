// update sounds --in library:X --rating 4 on 100,000 sounds, then its undo:
// the prepare step (query evaluation, tag checks), the journalled change, the
// undo, each with its time and the process's peak memory after it.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "cli_verbs/sound_update_run.h"
#include "database/db.h"
#include "domain_mutation/undo_redo.h"
#include "domain_search_testing/db_index_feeder.h"

namespace {

namespace fs = std::filesystem;
namespace dbs = orvane::infra::database;
namespace mut = orvane::domain::mutation;
namespace q = orvane::cli::queries;
namespace v = orvane::cli_verbs;

// Both the libraries row and with_library_mut name the library by this value, so the two uses have
// to stay equal.
const std::string kUuid = "00000000000000000000000000000001";

void exec(dbs::Connection& c, const std::string& sql) {
  if (!c.execute_batch(sql)) std::abort();
}

// On Linux ru_maxrss counts KiB, so 1024 turns it into MiB. It is a high-water mark that never
// falls, which is why a later step's figure can't be lower than an earlier one's.
double peak_mib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

template <typename F>
double timed_ms(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int sounds = argc > 1 ? std::atoi(argv[1]) : 100000;
  // mkdtemp rewrites the six X in place, so the template sits in a mutable string, which holds the
  // real folder name afterwards.
  std::string pattern = (fs::temp_directory_path() / "orvane-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return 1;
  const fs::path dir = pattern;

  auto opened = dbs::open_databases(dir / "db_v5", false);
  if (!opened) return 1;
  dbs::Db db = std::move(*opened);
  dbs::db::with_core_mut(db, [&](dbs::Connection& c) {
    exec(c, "INSERT INTO libraries (id, uuid, display_name, root_path, created_at) VALUES (1, '" + kUuid +
                "', 'X', '/data/x', 0)");
  });
  auto filled = dbs::db::with_library_mut(db, kUuid, [&](dbs::Connection& c) -> orvane::Result<void, dbs::DbError> {
    // Ratings cycle through 1, 2, 0 (i % 3), so no sound starts at 4 and the update has a real
    // change to make on each row.
    exec(c, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(sounds) +
                ") INSERT INTO files (id, relative_path, file_name, extension, size_bytes, modified_at, scanned_at, rating) "
                "SELECT i, 'f' || i || '.wav', 'f' || i || '.wav', 'wav', 1, 0, 0, i % 3 FROM n");
    return {};
  });
  if (!filled) return 1;
  // The index is built from the filled library, and the base peak is read after that, so the "+"
  // figures leave out the cost of loading.
  auto index = orvane::domain::search::testing::DbIndexFeeder(db).build();
  const double base = peak_mib();

  q::ResultTokenStore tokens;
  mut::UndoHistory history;
  orvane::cli::CmdRequest request;
  request.verb = "update";
  request.target = "sounds";
  request.flags = {{"in", {"library:X"}}, {"rating", {"4"}}};
  // Each call hands out a new set of services with the clock read at that moment. The pointers
  // borrow db, index and tokens, which therefore have to outlive every use of this source.
  v::ServicesSource services = [&]() -> orvane::Result<q::QueryServices, orvane::cli::CmdError> {
    q::QueryServices s;
    s.db = &db;
    s.index = index.get();
    s.tokens = &tokens;
    s.now = q::TokenClock::now();
    return s;
  };

  // Starts as an error because the timed lambda can only assign to something that already exists;
  // the call then replaces it with its own outcome.
  orvane::Result<v::PreparedSoundUpdate, orvane::cli::CmdError> prepared = orvane::unexpected(orvane::cli::CmdError{});
  const double prepare_ms = timed_ms([&] { prepared = v::prepare_update_sounds(services, request); });
  if (!prepared) {
    std::fprintf(stderr, "prepare: %s\n", prepared.error().message.c_str());
    return 1;
  }
  const double after_prepare = peak_mib();
  v::RunStates states;
  states.db = &db;
  states.index = index.get();
  states.history = &history;
  v::SoundUpdateRun run;
  // The plan is moved into the run, so prepared must not be read for its plan after this.
  const double run_ms = timed_ms([&] { run = v::run_sound_update(states, std::move(prepared->plan), false); });
  if (run.kind != v::SoundUpdateRun::Kind::Done) return 1;
  const double after_run = peak_mib();
  // The undo works on the same database, index and history objects as the run, because the change
  // to take back was recorded through them.
  mut::UndoRedoContext context{db, *index, history};
  bool undone = false;
  const double undo_ms = timed_ms([&] { undone = mut::undo_redo(context, mut::UndoDirection::Undo).has_value(); });
  if (!undone) return 1;
  const double after_undo = peak_mib();

  std::printf("update sounds --rating 4 on %d sounds (%s changed)\n", sounds, run.result["changed"].dump().c_str());
  std::printf("  prepare  %9.1f ms   peak %7.1f MiB (+%.1f over the loaded catalogue and index)\n", prepare_ms, after_prepare,
              after_prepare - base);
  std::printf("  change   %9.1f ms   peak %7.1f MiB (+%.1f)\n", run_ms, after_run, after_run - base);
  std::printf("  undo     %9.1f ms   peak %7.1f MiB (+%.1f)\n", undo_ms, after_undo, after_undo - base);
  // Milliseconds times 1000 over the count gives microseconds per sound: 500 ms over 100,000
  // sounds is 5.00 us.
  std::printf("  per sound: change %.2f us, undo %.2f us\n", run_ms * 1000.0 / sounds, undo_ms * 1000.0 / sounds);
  fs::remove_all(dir);
  return 0;
}
