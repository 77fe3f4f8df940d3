// Query figures at a catalogue of 1,000,000 sounds (--sounds=N to change):
// `orvane search sounds --q <word> --limit 200` from process start to exit
// (p50, target under 30 ms) and the stream of `--where length_s>10 --all
// --format paths` (items per second, target at least 200,000), each beside
// `sqlite3` answering the same question from the same catalogue in the same run;
// the whole catalogue as ndjson (target at least 300,000 items/s) beside
// `sqlite3 -json`; then the sounds longer than 10 s (a tenth) piped back as
// ndjson references to `update sounds - --rating 4 --dry-run` beside the same
// selection given as options (target at most 3x). The stream runs
// --stream-runs=N times (3 unless told), each beside its peer, and the medians
// are printed. Then the whole catalogue streamed as paths (`search sounds --all
// --format paths`, target at least 1,000,000 items/s, its lines checked against
// the peer's), and `get status` from process start to exit beside `sqlite3`
// counting the libraries of the core database (target at most 1.5x).
// The catalogue is shaped like a real one: tens of thousands of folders, long
// names of common words, some of them Japanese.
// The default format, json, which gathers every item before it writes, beside
// ndjson on the whole catalogue: time and the client's peak memory (targets:
// at most 1.5x ndjson's time, a peak within the output's size + 64 MiB);
// --json-only runs that row alone. The tables (`--format tsv` and `csv`) beside
// ndjson on the whole catalogue: time and the client's processor time
// (targets: at most 1.5x ndjson's time and 2x its processor time);
// --tables-only runs that row alone.
// --whole-only runs the whole catalogue's stream alone; --hold prints the
// program's pid and its environment once it answers, and waits for a line on
// standard input before measuring, so a profiler can be attached to it.
// Measuring begins once the program has settled after its start.
// --program=PATH runs another build's `orvane` (one kept from before a change)
// in place of this build's.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "database/db.h"
#include "platform/local_socket.h"
#include "program_runs.h"

namespace {
namespace fs = std::filesystem;
namespace dbns = orvane::infra::database;
using namespace orvane::bench::program_runs;

std::string program = ORVANE_PROGRAM;
constexpr const char* kUuid = "0a1b2c3d-0000-4000-8000-00000000b3c4";

// One library of `n` sounds: about 250 bytes of text each (path, name and a
// description of common words), about 30,000 folders, every twentieth name in
// Japanese; names carry one of 50 words, a tenth is longer than 10 s.
fs::path make_catalogue(const fs::path& profile, long n) {
  auto db = dbns::open_databases(profile / "data" / "db_v5", false);
  if (!db) std::abort();
  dbns::db::with_core_mut(*db, [&](dbns::Connection& c) {
    (void)c.execute_batch(std::string("INSERT INTO libraries (id, uuid, display_name, root_path, created_at) VALUES (1, '") +
                          kUuid + "', 'Bench', '" + (profile / "no-such-root").string() + "', 0)");
  });
  auto filled = dbns::db::with_library_mut(*db, kUuid, [&](dbns::Connection& c) -> orvane::Result<void, dbns::DbError> {
    const std::string word = "(CASE i % 50 WHEN 7 THEN 'rain' ELSE 'word' || (i % 50) END)";
    const std::string stem = "(CASE i % 20 WHEN 5 THEN '雨の音_屋根_' || i ELSE 'Ambience Exterior Field Recording ' || i END)";
    const std::string folder = "'Sound Library ' || (i % 31) || '/Category ' || (i % 977) || '/Session ' || (i % 30011)";
    const std::string name = stem + " || '_' || " + word + " || '.wav'";
    auto done = c.execute_batch(
        "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < " + std::to_string(n) +
        ") INSERT INTO lib.files (id, relative_path, file_name, extension, size_bytes, modified_at, scanned_at, "
        "sample_rate, bit_depth, channels, duration_ms) SELECT i, " + folder + " || '/' || " + name + ", " + name +
        ", 'wav', 1000, 1700000000, 1700000000, 48000, 24, 2, CASE i % 10 WHEN 3 THEN 15000 ELSE 2000 END FROM k;"
        "INSERT INTO lib.file_metadata (file_id, key, value) SELECT id, 'description', 'a long take of the sound with "
        "the room around it, recorded close and far at the same time for the mix ' || id FROM lib.files");
    if (!done) return orvane::unexpected(dbns::DbError(done.error()));
    return {};
  });
  if (!filled) std::abort();
  return profile / "data" / "db_v5" / "libs" / kUuid / "meta.db";
}

std::vector<std::string> sorted_lines(const fs::path& file, const std::string& strip_prefix) {
  std::vector<std::string> lines;
  std::FILE* f = std::fopen(file.c_str(), "r");
  if (!f) return lines;
  std::string line;
  for (int ch; (ch = std::fgetc(f)) != EOF;) {
    if (ch != '\n') {
      line.push_back(static_cast<char>(ch));
      continue;
    }
    if (line.rfind(strip_prefix, 0) == 0) line.erase(0, strip_prefix.size());
    lines.push_back(std::move(line));
    line.clear();
  }
  std::fclose(f);
  std::sort(lines.begin(), lines.end());
  return lines;
}

}  // namespace

int main(int argc, char** argv) {
  long sounds = 1000000;
  int runs = 20;
  int stream_runs = 3;
  bool whole_only = false, hold = false, json_only = false, tables_only = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--whole-only") whole_only = true;
    if (arg == "--hold") hold = true;
    if (arg == "--json-only") json_only = true;
    if (arg == "--tables-only") tables_only = true;
    if (arg.rfind("--program=", 0) == 0) program = arg.substr(10);
    if (arg.rfind("--sounds=", 0) == 0) sounds = std::max(1L, std::atol(arg.c_str() + 9));
    if (arg.rfind("--runs=", 0) == 0) runs = std::max(1, std::atoi(arg.c_str() + 7));
    if (arg.rfind("--stream-runs=", 0) == 0) stream_runs = std::max(1, std::atoi(arg.c_str() + 14));
  }
  std::string pattern = (fs::temp_directory_path() / "orvane-query-bench-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return 1;
  const fs::path profile = pattern;
  fs::create_directories(profile / "run");
  auto t_build = Clock::now();
  const fs::path meta = make_catalogue(profile, sounds);
  const fs::path core = profile / "data" / "db_v5" / "core.db";
  std::printf("program %s; catalogue of %ld sounds made in %.1f s\n", program.c_str(), sounds,
              std::chrono::duration<double>(Clock::now() - t_build).count());

  ::setenv("XDG_RUNTIME_DIR", (profile / "run").c_str(), 1);
  pid_t app = spawn({program}, profile);
  auto deadline = Clock::now() + std::chrono::minutes(10);
  int ignored = 0;
  while (Clock::now() < deadline &&
         !(orvane::platform::cli_pipe_answers(profile / "data") &&
           wait_code(spawn({program, "search", "sounds", "--limit", "1"}, profile)) == 0))
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

  std::printf("the program settled %.1f s after it answered\n", wait_until_settled(app));
  if (hold) {
    std::printf("program pid %d; run the command line with:\n  env", static_cast<int>(app));
    for (const auto& e : environment(profile)) std::printf(" '%s'", e.c_str());
    std::printf(" %s search sounds --all --format paths\npress Enter to measure\n", program.c_str());
    std::fflush(stdout);
    for (int ch; (ch = std::getchar()) != EOF && ch != '\n';) {
    }
  }

  const bool peer = fs::exists("/usr/bin/sqlite3");
  int failures = 0;
  if (!whole_only && !json_only) {
    // The tables beside ndjson, each run of the three in turn so that a busy
    // moment of the machine falls on all of them alike.
    const std::vector<std::string> formats{"ndjson", "tsv", "csv"};
    std::vector<std::vector<double>> ms(formats.size()), cpu(formats.size());
    std::vector<long long> bytes(formats.size(), 0);
    bool all_ok = true;
    for (int i = 0; i < stream_runs; ++i)
      for (std::size_t f = 0; f < formats.size(); ++f) {
        const fs::path file = profile / ("all." + formats[f]);
        auto t = run_timed({program, "search", "sounds", "--all", "--format", formats[f]}, profile, file.c_str());
        ms[f].push_back(t.ms);
        cpu[f].push_back(t.cpu_s);
        bytes[f] = bytes_of(file);
        all_ok = all_ok && t.ok;
        fs::remove(file);
      }
    const double nd_ms = percentile(ms[0], 0.5), nd_cpu = percentile(cpu[0], 0.5);
    std::printf("search sounds --all --format ndjson at %ld sounds: %.2f s, client processor time %.2f s (medians of %d), "
                "output %lld bytes%s\n",
                sounds, nd_ms / 1000.0, nd_cpu, stream_runs, bytes[0], all_ok ? "" : " (some runs failed)");
    for (std::size_t f = 1; f < formats.size(); ++f) {
      const double f_ms = percentile(ms[f], 0.5), f_cpu = percentile(cpu[f], 0.5);
      std::printf("search sounds --all --format %s: %.2f s, client processor time %.2f s, output %lld bytes "
                  "(%s / ndjson: time %.2fx, target at most 1.5x; processor time %.2fx, target at most 2x)\n",
                  formats[f].c_str(), f_ms / 1000.0, f_cpu, bytes[f], formats[f].c_str(), f_ms / nd_ms, f_cpu / nd_cpu);
    }
    std::printf("load average %s\n", load_average().c_str());
  }
  if (tables_only) {
    ::kill(app, SIGTERM);
    wait_code(app);
    fs::remove_all(profile);
    return 0;
  }
  if (!whole_only) {
    // json gathers every item before it writes; ndjson writes each at once.
    const fs::path json_out = profile / "all.json", nd_out = profile / "all.ndjson";
    std::vector<double> json_ms, nd_ms;
    long json_peak = 0, nd_peak = 0;
    bool all_ok = true;
    for (int i = 0; i < stream_runs; ++i) {
      auto j = run_measured({program, "search", "sounds", "--all"}, profile, json_out.c_str());
      auto n = run_measured({program, "search", "sounds", "--all", "--format", "ndjson"}, profile, nd_out.c_str());
      json_ms.push_back(j.ms);
      nd_ms.push_back(n.ms);
      json_peak = std::max(json_peak, j.peak_kib);
      nd_peak = std::max(nd_peak, n.peak_kib);
      all_ok = all_ok && j.ok && n.ok;
    }
    const double j50 = percentile(json_ms, 0.5), n50 = percentile(nd_ms, 0.5);
    const long long json_bytes = bytes_of(json_out);
    const double room_kib = static_cast<double>(json_bytes) / 1024.0 + 65536.0;
    std::printf("search sounds --all (json) at %ld sounds: %.2f s (median of %d), client peak %ld KiB, output %lld bytes "
                "(target peak at most output + 64 MiB = %.0f KiB: %.2fx of it)%s\n",
                sounds, j50 / 1000.0, stream_runs, json_peak, json_bytes, room_kib, static_cast<double>(json_peak) / room_kib,
                all_ok ? "" : " (some runs failed)");
    std::printf("peer: search sounds --all --format ndjson: %.2f s, client peak %ld KiB, output %lld bytes "
                "(json / ndjson time %.2fx, target at most 1.5x); load average %s\n",
                n50 / 1000.0, nd_peak, bytes_of(nd_out), j50 / n50, load_average().c_str());
    fs::remove(json_out);
    fs::remove(nd_out);
  }
  if (json_only) {
    ::kill(app, SIGTERM);
    wait_code(app);
    fs::remove_all(profile);
    return 0;
  }
  if (!whole_only) {
    std::vector<double> ms, peer_ms;
    for (int i = 0; i < runs; ++i) {
      ms.push_back(run_ms({program, "search", "sounds", "--q", "rain", "--limit", "200"}, profile, &failures));
      if (peer)
        peer_ms.push_back(run_ms({"/usr/bin/sqlite3", "-readonly", meta.string(),
                                  "SELECT id, relative_path FROM files WHERE file_name LIKE '%rain%' ORDER BY file_name LIMIT 200"},
                                 profile, &ignored));
    }
    const double p50 = percentile(ms, 0.5);
    std::printf("search sounds --q rain --limit 200, start to exit: p50 %.1f ms, p90 %.1f ms over %d runs (target p50 under 30 ms: %.2fx of it)%s\n",
                p50, percentile(ms, 0.9), runs, p50 / 30.0, failures ? " (some runs failed)" : "");
    if (peer)
      std::printf("peer: sqlite3 LIKE '%%rain%%' LIMIT 200 on the catalogue: p50 %.1f ms (orvane / sqlite3 %.2fx)\n",
                  percentile(peer_ms, 0.5), p50 / percentile(peer_ms, 0.5));

    const double matching = static_cast<double>(sounds) / 10.0;
    failures = 0;
    std::vector<double> stream_ms, sql_ms;
    for (int i = 0; i < stream_runs; ++i) {
      stream_ms.push_back(run_ms({program, "search", "sounds", "--where", "length_s>10", "--all", "--format", "paths"},
                                 profile, &failures));
      if (peer)
        sql_ms.push_back(run_ms({"/usr/bin/sqlite3", "-readonly", meta.string(), "SELECT relative_path FROM files WHERE duration_ms > 10000"},
                                profile, &ignored));
    }
    const double stream_p50 = percentile(stream_ms, 0.5);
    const double rate = matching / (stream_p50 / 1000.0);
    std::printf("search sounds --where length_s>10 --all --format paths: %.0f items in %.2f s (median of %d), %.0f items/s (target 200,000: %.2fx)%s\n",
                matching, stream_p50 / 1000.0, stream_runs, rate, rate / 200000.0, failures ? " (some runs failed)" : "");
    if (peer) {
      const double sql_rate = matching / (percentile(sql_ms, 0.5) / 1000.0);
      std::printf("peer: sqlite3 SELECT relative_path WHERE duration_ms > 10000: %.0f items/s (orvane / sqlite3 %.2fx)\n", sql_rate,
                  rate / sql_rate);
    }
  }

  if (!whole_only) {
    // The whole catalogue as ndjson, the form the changing verbs read, beside
    // sqlite3 writing the files' columns as JSON.
    failures = 0;
    std::vector<double> nd_ms, nd_sql_ms;
    for (int i = 0; i < stream_runs; ++i) {
      nd_ms.push_back(run_ms({program, "search", "sounds", "--all", "--format", "ndjson"}, profile, &failures));
      if (peer)
        nd_sql_ms.push_back(run_ms({"/usr/bin/sqlite3", "-readonly", "-json", meta.string(), "SELECT * FROM files"}, profile,
                                   &ignored));
    }
    const double nd_rate = static_cast<double>(sounds) / (percentile(nd_ms, 0.5) / 1000.0);
    std::printf("search sounds --all --format ndjson: %ld items in %.2f s (median of %d), %.0f items/s (target 300,000: %.2fx)%s\n",
                sounds, percentile(nd_ms, 0.5) / 1000.0, stream_runs, nd_rate, nd_rate / 300000.0,
                failures ? " (some runs failed)" : "");
    if (peer) {
      const double sql_rate = static_cast<double>(sounds) / (percentile(nd_sql_ms, 0.5) / 1000.0);
      std::printf("peer: sqlite3 -json SELECT * FROM files: %.0f items/s (orvane / sqlite3 %.2fx); load average %s\n", sql_rate,
                  nd_rate / sql_rate, load_average().c_str());
    }

    // The sounds longer than 10 s piped back as references (a tenth of the
    // catalogue) against the same selection given as options.
    const fs::path refs = profile / "long-sounds.ndjson";
    failures = 0;
    run_ms({program, "search", "sounds", "--where", "length_s>10", "--all", "--format", "ndjson"}, profile, &failures,
           refs.c_str());
    std::vector<double> piped_ms, options_ms;
    for (int i = 0; i < stream_runs; ++i) {
      piped_ms.push_back(run_ms({program, "update", "sounds", "-", "--rating", "4", "--dry-run"}, profile, &failures,
                                "/dev/null", refs.c_str()));
      options_ms.push_back(run_ms({program, "update", "sounds", "--where", "length_s>10", "--rating", "4", "--dry-run"},
                                  profile, &failures));
    }
    const double piped = percentile(piped_ms, 0.5), options = percentile(options_ms, 0.5);
    std::printf("update sounds - --rating 4 --dry-run with %.0f piped references: %.2f s (median of %d)%s\n",
                static_cast<double>(sounds) / 10.0, piped / 1000.0, stream_runs, failures ? " (some runs failed)" : "");
    std::printf("peer: the same selection as options (--where length_s>10): %.2f s (piped / options %.2fx, target at most 3x); "
                "load average %s\n",
                options / 1000.0, piped / options, load_average().c_str());
  }

  // The whole catalogue as paths, its lines the same set as the peer's.
  failures = 0;
  std::vector<double> all_ms, all_sql_ms;
  const fs::path ours = profile / "paths-orvane.txt", theirs = profile / "paths-sqlite3.txt";
  for (int i = 0; i < stream_runs; ++i) {
    all_ms.push_back(run_ms({program, "search", "sounds", "--all", "--format", "paths"}, profile, &failures,
                            ours.c_str()));
    if (peer)
      all_sql_ms.push_back(
          run_ms({"/usr/bin/sqlite3", "-readonly", meta.string(), "SELECT relative_path FROM files"}, profile, &ignored,
                 theirs.c_str()));
  }
  std::printf("each run:");
  for (std::size_t i = 0; i < all_ms.size(); ++i)
    std::printf(" %.0f items/s", static_cast<double>(sounds) / (all_ms[i] / 1000.0));
  if (!all_sql_ms.empty()) {
    std::printf("; peer:");
    for (double t : all_sql_ms) std::printf(" %.0f items/s", static_cast<double>(sounds) / (t / 1000.0));
  }
  std::printf("; load average %s\n", load_average().c_str());
  const double all_rate = static_cast<double>(sounds) / (percentile(all_ms, 0.5) / 1000.0);
  std::printf("search sounds --all --format paths: %ld items in %.2f s (median of %d), %.0f items/s (target 1,000,000: %.2fx)%s\n",
              sounds, percentile(all_ms, 0.5) / 1000.0, stream_runs, all_rate, all_rate / 1000000.0,
              failures ? " (some runs failed)" : "");
  if (peer) {
    const double sql_rate = static_cast<double>(sounds) / (percentile(all_sql_ms, 0.5) / 1000.0);
    const auto a = sorted_lines(ours, (profile / "no-such-root").string() + "/");
    const auto b = sorted_lines(theirs, "");
    std::printf("peer: sqlite3 SELECT relative_path FROM files: %.0f items/s (orvane / sqlite3 %.2fx); the same %zu lines: %s\n",
                sql_rate, all_rate / sql_rate, b.size(), a == b ? "yes" : "NO");
  }

  if (!whole_only) {
    // get status on the same catalogue beside sqlite3 counting the libraries
    // of the core database, the one question get status cannot do without.
    failures = 0;
    std::vector<double> status_ms, count_ms;
    for (int i = 0; i < runs; ++i) {
      status_ms.push_back(run_ms({program, "get", "status"}, profile, &failures));
      if (peer)
        count_ms.push_back(
            run_ms({"/usr/bin/sqlite3", "-readonly", core.string(), "SELECT count(*) FROM libraries"}, profile, &ignored));
    }
    const double status_p50 = percentile(status_ms, 0.5);
    std::printf("get status at %ld sounds, start to exit: p50 %.1f ms, p90 %.1f ms over %d runs%s\n", sounds, status_p50,
                percentile(status_ms, 0.9), runs, failures ? " (some runs failed)" : "");
    if (peer)
      std::printf("peer: sqlite3 core.db SELECT count(*) FROM libraries: p50 %.1f ms (orvane / sqlite3 %.2fx, target at most 1.5x)\n",
                  percentile(count_ms, 0.5), status_p50 / percentile(count_ms, 0.5));
    std::printf("load average %s\n", load_average().c_str());
  }
  ::kill(app, SIGTERM);
  wait_code(app);
  fs::remove_all(profile);
  return 0;
}
