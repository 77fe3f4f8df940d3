// What a command costs as its work grows, each figure beside its peer in the
// same run, with the machine's load beside it (a shared machine). At a
// catalogue of 1,000,000 sounds (--sounds=N to change):
//   stats:      `get stats` over every sound beside `search sounds --all
//               --format ndjson` of the same sounds (target at most 1.5x), and
//               `search sounds --limit 1 --summary` beside the same;
//   or:         a --q of 1,000 repeated OR groups ("ice OR ice ...") beside the
//               single word (target at most 3x), and 10,000 of "e", with
//               the program's processor time for each;
//   concurrent: `search sounds --q yak` sent while a --q of 3,000 OR groups
//               (distinct words of one to three letters) runs (target:
//               answered within 50 ms), beside the same alone;
//   smart:      `search sounds --in collection:SmAll --limit 200` (a smart
//               collection of rule rating>=0, every sound) beside `--where
//               'rating>=0' --limit 200`, the same rule typed (target at most
//               2x), the same for SmThird (a third of the sounds), and `get
//               stats --group-by collection` with SmAll beside `get stats`
//               (target at most 2x);
//   metadata:   `export metadata --fields all` of every sound in each format
//               (csv, its default, tsv, json, ndjson) beside `search sounds
//               --all --format <the same> --fields all` (target at most 1.5x).
// Then at 200,000 sounds with 2,040 nested tags (--tag-sounds=N):
//   groups:     `get stats --group-by tag` beside `get stats` (target at most 2x);
//   export:     `export metadata` of every sound: the program's peak memory
//               above what it held before, beside `search sounds --all
//               --format ndjson` (the plain listing of the same sounds).
// Then at 10,000 sounds:
//   unmatched:  `export metadata`, `export files` and `update sounds --dry-run`
//               --from a list of 100,000 references that name nothing, each
//               beside the same at 10,000 (target at most 10x, the work
//               linear in the list) and beside `search sounds --from` the same list.
// Every figure is the client's run from start to exit, what the user waits
// for; medians of --runs=N runs (5 unless told), each run beside its peer.
// --only=stats,or,concurrent,smart,metadata,groups,export,unmatched runs those rows alone;
// --program=PATH runs another build's `orvane` (one kept from before a change);
// --hold prints each program's pid and environment once it has settled and
// waits for a line on standard input before measuring, for a profiler.
#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "database/db.h"
#include "platform/local_socket.h"
#include "program_runs.h"

namespace {
namespace dbns = orvane::infra::database;
using namespace orvane::bench::program_runs;

std::string program = ORVANE_PROGRAM;
bool hold = false;
constexpr const char* kUuid = "0a1b2c3d-0000-4000-8000-00000000c0c7";

void core_sql(dbns::Db& db, const std::string& sql) {
  dbns::db::with_core_mut(db, [&](dbns::Connection& c) {
    if (!c.execute_batch(sql)) std::abort();
  });
}

void library_sql(dbns::Db& db, const std::string& sql) {
  auto done = dbns::db::with_library_mut(db, kUuid, [&](dbns::Connection& c) -> orvane::Result<void, dbns::DbError> {
    auto ran = c.execute_batch(sql);
    if (!ran) return orvane::unexpected(dbns::DbError(ran.error()));
    return {};
  });
  if (!done) std::abort();
}

// One library of `n` sounds shaped like a real one: formats, rates, depths,
// channels, lengths and ratings of every kind, a description each, a UCS
// value on a third, tags on a third (or, with `tag_tree`, 2,040 nested tags,
// 40 with 50 children each, two children on every sound). Every twentieth
// name is Japanese; "ice" is in a fiftieth of the names and in two thirds of
// the descriptions ("voice", "device"), "yak" in one name in 997.
void make_catalogue(const fs::path& profile, long n, bool tag_tree) {
  auto db = dbns::open_databases(profile / "data" / "db_v5", false);
  if (!db) std::abort();
  core_sql(*db, std::string("INSERT INTO libraries (id, uuid, display_name, root_path, created_at) VALUES (1, '") + kUuid +
                     "', 'Bench', '" + (profile / "no-such-root").string() + "', 0)");
  const std::string word = "(CASE i % 50 WHEN 7 THEN 'ice' WHEN 13 THEN 'rain' ELSE 'word' || (i % 50) END)";
  const std::string stem = "(CASE i % 20 WHEN 5 THEN '雨の音_屋根_' || i ELSE 'Ambience Exterior Field Recording ' || i END)";
  const std::string name = stem + " || '_' || " + word +
                           " || (CASE i % 997 WHEN 3 THEN '_yak' ELSE '' END) || '.' || "
                           "(CASE i % 10 WHEN 0 THEN 'flac' WHEN 1 THEN 'mp3' ELSE 'wav' END)";
  library_sql(*db,
              "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < " + std::to_string(n) +
                  ") INSERT INTO lib.files (id, relative_path, file_name, extension, size_bytes, modified_at, scanned_at, "
                  "sample_rate, bit_depth, channels, encoding, duration_ms, rating) SELECT i, 'Library ' || (i % 31) || "
                  "'/Session ' || (i % 30011) || '/' || " + name + ", " + name +
                  ", CASE i % 10 WHEN 0 THEN 'flac' WHEN 1 THEN 'mp3' ELSE 'wav' END, 1000 + i % 100000, 1700000000, "
                  "1700000000, CASE i % 7 WHEN 0 THEN 44100 WHEN 1 THEN 96000 WHEN 2 THEN NULL ELSE 48000 END, "
                  "CASE i % 5 WHEN 0 THEN 16 WHEN 1 THEN 32 ELSE 24 END, CASE i % 6 WHEN 0 THEN 1 WHEN 1 THEN 6 ELSE 2 END, "
                  "CASE i % 5 WHEN 1 THEN 'float' END, (i * 7919) % 120000, i % 6 FROM k;"
                  "INSERT INTO lib.file_metadata (file_id, key, value) SELECT id, 'description', 'a long take of the "
                  "' || (CASE id % 3 WHEN 0 THEN 'voice' WHEN 1 THEN 'device' ELSE 'sound' END) || ' with the room around "
                  "it, recorded close and far at the same time for the mix ' || id FROM lib.files;"
                  "INSERT INTO lib.file_metadata (file_id, key, value) SELECT id, 'ucs', 'CAT' || (id % 40) || ' - SUB' || "
                  "(id % 7) FROM lib.files WHERE id % 3 = 0");
  if (tag_tree) {
    core_sql(*db,
             "WITH RECURSIVE t(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM t WHERE i < 40) "
             "INSERT INTO tags (id, name, parent_id, sort_order, created_at, uuid) SELECT i, 'Top ' || i, NULL, i, 0, 't' || i FROM t;"
             "WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < 2000) "
             "INSERT INTO tags (id, name, parent_id, sort_order, created_at, uuid) SELECT 40 + i, 'Child ' || i, 1 + (i - 1) / 50, "
             "i, 0, 'c' || i FROM c");
    library_sql(*db,
                "INSERT INTO lib.file_tags (file_id, tag_id) SELECT id, 41 + id % 2000 FROM lib.files;"
                "INSERT OR IGNORE INTO lib.file_tags (file_id, tag_id) SELECT id, 41 + (id * 7 + 3) % 2000 FROM lib.files");
  } else {
    core_sql(*db,
             "WITH RECURSIVE t(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM t WHERE i < 50) "
             "INSERT INTO tags (id, name, parent_id, sort_order, created_at, uuid) SELECT i, 'Tag ' || i, "
             "CASE WHEN i > 10 THEN 1 + i % 10 END, i, 0, 't' || i FROM t");
    library_sql(*db, "INSERT INTO lib.file_tags (file_id, tag_id) SELECT id, 11 + id % 40 FROM lib.files WHERE id % 3 = 0");
  }
}

// A program started on a new catalogue, answering and settled.
struct Program {
  fs::path profile;
  pid_t pid = -1;
};

// The program started on the catalogue of `profile`, answering and settled.
void start_on(Program& p) {
  // The answering check looks for the program's socket in this process's runtime folder.
  ::setenv("XDG_RUNTIME_DIR", (p.profile / "run").c_str(), 1);
  p.pid = spawn({program}, p.profile);
  const auto deadline = Clock::now() + std::chrono::minutes(10);
  while (Clock::now() < deadline &&
         !(orvane::platform::cli_pipe_answers(p.profile / "data") &&
           wait_code(spawn({program, "search", "sounds", "--limit", "1"}, p.profile)) == 0))
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::printf("the program settled %.1f s after it answered\n", wait_until_settled(p.pid));
  if (hold) {
    std::printf("program pid %d; run the command line with:\n  env", static_cast<int>(p.pid));
    for (const auto& e : environment(p.profile)) std::printf(" '%s'", e.c_str());
    std::printf(" %s get stats\npress Enter to measure\n", program.c_str());
    std::fflush(stdout);
    for (int ch; (ch = std::getchar()) != EOF && ch != '\n';) {
    }
  }
}

Program start(const std::string& name, long sounds, bool tag_tree) {
  std::string pattern = (fs::temp_directory_path() / ("orvane-costs-bench-" + name + "-XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) std::abort();
  Program p{pattern};
  fs::create_directories(p.profile / "run");
  const auto made = Clock::now();
  make_catalogue(p.profile, sounds, tag_tree);
  std::printf("catalogue of %ld sounds%s made in %.1f s\n", sounds, tag_tree ? " with 2,040 nested tags" : "",
              std::chrono::duration<double>(Clock::now() - made).count());
  start_on(p);
  return p;
}

// The program ends; its catalogue stays unless `remove`.
void stop(Program& p, bool remove = true) {
  ::kill(p.pid, SIGTERM);
  wait_code(p.pid);
  p.pid = -1;
  if (remove) fs::remove_all(p.profile);
}

// A client run from start to exit with the program's processor time meanwhile.
struct Run {
  double ms = 0;
  double program_cpu_s = 0;
  bool ok = false;
};

Run run(const Program& p, const std::vector<std::string>& args, const char* out = "/dev/null") {
  const long before = cpu_ticks(p.pid);
  Timed t = run_timed(args, p.profile, out);
  const long after = cpu_ticks(p.pid);
  return Run{t.ms, static_cast<double>(after - before) / static_cast<double>(::sysconf(_SC_CLK_TCK)), t.ok};
}

std::vector<std::string> cli(std::vector<std::string> words) {
  words.insert(words.begin(), program);
  return words;
}

// The medians of two commands run in turn, so a busy moment of the machine
// falls on both alike.
struct Pair {
  double ms = 0, peer_ms = 0, cpu = 0, peer_cpu = 0;
  bool ok = true;
};

Pair side_by_side(const Program& p, int runs, const std::vector<std::string>& ours, const std::vector<std::string>& peer) {
  std::vector<double> ms, peer_ms, cpu, peer_cpu;
  Pair out;
  for (int i = 0; i < runs; ++i) {
    Run a = run(p, ours), b = run(p, peer);
    ms.push_back(a.ms);
    cpu.push_back(a.program_cpu_s);
    peer_ms.push_back(b.ms);
    peer_cpu.push_back(b.program_cpu_s);
    out.ok = out.ok && a.ok && b.ok;
  }
  out.ms = percentile(ms, 0.5);
  out.peer_ms = percentile(peer_ms, 0.5);
  out.cpu = percentile(cpu, 0.5);
  out.peer_cpu = percentile(peer_cpu, 0.5);
  return out;
}

const char* failed(bool ok) { return ok ? "" : " (some runs failed)"; }

std::string or_groups(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) out += (out.empty() ? "" : " OR ") + w;
  return out;
}

// The program's resident memory now and its peak since the last reset, in KiB.
long status_kib(pid_t pid, const char* field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + key.size());
  return -1;
}

// The program's peak memory over one command, above what it held before it:
// its resident memory of its own (anonymous pages, sampled every two
// milliseconds while the command runs), and its whole peak (the kernel's
// high-water mark, which counts the catalogue pages SQLite maps as well).
struct Peak {
  long anon_kib = -1;
  long total_kib = -1;
  double ms = 0;
  bool ok = false;
};

Peak peak_over(const Program& p, const std::vector<std::string>& args) {
  // Writing 5 to clear_refs resets the high-water mark to what is resident now.
  { std::ofstream("/proc/" + std::to_string(p.pid) + "/clear_refs") << "5"; }
  const long rss = status_kib(p.pid, "VmRSS"), anon = status_kib(p.pid, "RssAnon");
  Peak out;
  long anon_peak = anon;
  const auto t0 = Clock::now();
  const pid_t client = spawn(args, p.profile);
  int status = 0;
  while (client > 0) {
    anon_peak = std::max(anon_peak, status_kib(p.pid, "RssAnon"));
    const pid_t done = ::waitpid(client, &status, WNOHANG);
    if (done == client) {
      out.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
      break;
    }
    if (done < 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  out.ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
  out.anon_kib = anon >= 0 ? anon_peak - anon : -1;
  const long peak = status_kib(p.pid, "VmHWM");
  out.total_kib = rss >= 0 && peak >= 0 ? peak - rss : -1;
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  long sounds = 1000000, tag_sounds = 200000;
  int runs = 5;
  std::set<std::string> only;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.rfind("--program=", 0) == 0) program = arg.substr(10);
    if (arg == "--hold") hold = true;
    if (arg.rfind("--sounds=", 0) == 0) sounds = std::max(1000L, std::atol(arg.c_str() + 9));
    if (arg.rfind("--tag-sounds=", 0) == 0) tag_sounds = std::max(1000L, std::atol(arg.c_str() + 13));
    if (arg.rfind("--runs=", 0) == 0) runs = std::max(1, std::atoi(arg.c_str() + 7));
    if (arg.rfind("--only=", 0) == 0) {
      std::stringstream list(arg.substr(7));
      for (std::string row; std::getline(list, row, ',');) only.insert(row);
    }
  }
  auto wanted = [&](const char* row) { return only.empty() || only.count(row) > 0; };
  std::printf("program %s\n", program.c_str());

  if (wanted("stats") || wanted("or") || wanted("concurrent") || wanted("smart") || wanted("metadata")) {
    Program p = start("million", sounds, false);
    if (wanted("stats")) {
      const Pair stats = side_by_side(p, runs, cli({"get", "stats"}), cli({"search", "sounds", "--all", "--format", "ndjson"}));
      std::printf("get stats over %ld sounds: %.2f s, program processor %.2f s (median of %d)%s\n", sounds, stats.ms / 1000,
                  stats.cpu, runs, failed(stats.ok));
      std::printf("peer: search sounds --all --format ndjson of the same sounds: %.2f s, program processor %.2f s "
                  "(get stats / ndjson %.2fx, target at most 1.5x); load average %s\n",
                  stats.peer_ms / 1000, stats.peer_cpu, stats.ms / stats.peer_ms, load_average().c_str());
      const Pair summary = side_by_side(p, runs, cli({"search", "sounds", "--limit", "1", "--summary"}),
                                        cli({"search", "sounds", "--all", "--format", "ndjson"}));
      std::printf("search sounds --limit 1 --summary over %ld sounds: %.2f s, program processor %.2f s "
                  "(beside the same ndjson %.2f s: %.2fx)%s; load average %s\n",
                  sounds, summary.ms / 1000, summary.cpu, summary.peer_ms / 1000, summary.ms / summary.peer_ms,
                  failed(summary.ok), load_average().c_str());
    }
    if (wanted("or")) {
      const std::string repeated = or_groups(std::vector<std::string>(1000, "ice"));
      const Pair ors = side_by_side(p, runs, cli({"search", "sounds", "--q", repeated, "--limit", "200"}),
                                    cli({"search", "sounds", "--q", "ice", "--limit", "200"}));
      std::printf("search sounds --q \"ice OR ice ...\" (1,000 groups) --limit 200: %.1f ms, program processor %.2f s%s\n",
                  ors.ms, ors.cpu, failed(ors.ok));
      std::printf("peer: --q ice --limit 200: %.1f ms, program processor %.2f s (1,000 groups / one %.2fx, target at most "
                  "3x); load average %s\n",
                  ors.peer_ms, ors.peer_cpu, ors.ms / ors.peer_ms, load_average().c_str());
      // A letter that almost every sound holds, written 10,000 times.
      const std::string letters = or_groups(std::vector<std::string>(10000, "e"));
      const Pair es = side_by_side(p, runs, cli({"search", "sounds", "--q", letters, "--limit", "200"}),
                                   cli({"search", "sounds", "--q", "e", "--limit", "200"}));
      std::printf("search sounds --q \"e OR e ...\" (10,000 groups) --limit 200: %.1f ms, program processor %.2f s%s\n", es.ms,
                  es.cpu, failed(es.ok));
      std::printf("peer: --q e --limit 200: %.1f ms, program processor %.2f s (10,000 groups / one %.2fx); load average %s\n",
                  es.peer_ms, es.peer_cpu, es.ms / es.peer_ms, load_average().c_str());
    }
    if (wanted("concurrent")) {
      // 3,000 distinct words of one to three letters or digits (about seven
      // bytes a group): every short one, every piece of three of the
      // catalogue's own words (each in a great many sounds), then rare ones.
      std::vector<std::string> words;
      std::set<std::string> seen;
      const std::string alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
      for (char a : alphabet) {
        words.push_back(std::string(1, a));
        for (char b : alphabet) words.push_back(std::string{a, b});
      }
      seen.insert(words.begin(), words.end());
      std::stringstream vocabulary("ambience exterior field recording word rain ice yak voice device sound with the room "
                                   "around recorded close and far same time for mix long take");
      for (std::string w; vocabulary >> w;)
        for (std::size_t i = 0; i + 3 <= w.size(); ++i)
          if (seen.insert(w.substr(i, 3)).second) words.push_back(w.substr(i, 3));
      for (int w = 0; words.size() < 3000; w += 5) {
        const std::string three{static_cast<char>('a' + w / 676 % 26), static_cast<char>('a' + w / 26 % 26),
                                static_cast<char>('a' + w % 26)};
        if (seen.insert(three).second) words.push_back(three);
      }
      const std::string many = or_groups(words);
      std::vector<double> alone, meanwhile, long_ms, sent_at;
      bool ok = true;
      int inside = 0;
      for (int i = 0; i < runs; ++i) {
        Run a = run(p, cli({"search", "sounds", "--q", "yak", "--limit", "200"}));
        alone.push_back(a.ms);
        // The long query, then the short one once the long one is under way.
        const auto t0 = Clock::now();
        const pid_t big = spawn(cli({"search", "sounds", "--q", many, "--limit", "200"}), p.profile);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        const double sent = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        Timed small = run_timed(cli({"search", "sounds", "--q", "yak", "--limit", "200"}), p.profile, "/dev/null");
        const double answered = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        ok = ok && a.ok && small.ok && wait_code(big) == 0;
        const double whole = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        if (answered < whole) ++inside;
        meanwhile.push_back(small.ms);
        long_ms.push_back(whole);
        sent_at.push_back(sent);
      }
      std::printf("search sounds --q yak --limit 200 sent %.0f ms into a --q of 3,000 OR groups (%zu bytes, %.2f s): "
                  "answered in %.1f ms, the long one still running in %d of %d runs (target within 50 ms)%s\n",
                  percentile(sent_at, 0.5), many.size(), percentile(long_ms, 0.5) / 1000, percentile(meanwhile, 0.5), inside,
                  runs, failed(ok));
      std::printf("peer: the same alone: %.1f ms (meanwhile / alone %.2fx); load average %s\n", percentile(alone, 0.5),
                  percentile(meanwhile, 0.5) / percentile(alone, 0.5), load_average().c_str());
    }
    if (wanted("smart")) {
      const bool made =
          run(p, cli({"create", "collection", "--name", "SmAll", "--smart", R"({"where":"rating>=0"})"})).ok &&
          run(p, cli({"create", "collection", "--name", "SmThird", "--smart", R"({"where":"rating<=1"})"})).ok;
      if (!made) std::printf("the smart collections could not be made\n");
      for (const auto& [name, rule] : {std::pair{"SmAll", "rating>=0"}, std::pair{"SmThird", "rating<=1"}}) {
        const Pair range = side_by_side(p, runs, cli({"search", "sounds", "--in", std::string("collection:") + name, "--limit", "200"}),
                                        cli({"search", "sounds", "--where", rule, "--limit", "200"}));
        std::printf("search sounds --in collection:%s (rule %s) --limit 200 over %ld sounds: %.1f ms, program processor "
                    "%.2f s (median of %d)%s\n",
                    name, rule, sounds, range.ms, range.cpu, runs, failed(range.ok));
        std::printf("peer: --where '%s' --limit 200: %.1f ms, program processor %.2f s (smart range / typed %.2fx, "
                    "target at most 2x); load average %s\n",
                    rule, range.peer_ms, range.peer_cpu, range.ms / range.peer_ms, load_average().c_str());
      }
      run(p, cli({"delete", "collection", "collection:SmThird", "--yes"}));
      const Pair grouped = side_by_side(p, runs, cli({"get", "stats", "--group-by", "collection"}), cli({"get", "stats"}));
      std::printf("get stats --group-by collection with one smart collection of every sound: %.2f s, program processor "
                  "%.2f s (median of %d)%s\n",
                  grouped.ms / 1000, grouped.cpu, runs, failed(grouped.ok));
      std::printf("peer: get stats: %.2f s, program processor %.2f s (group-by collection / plain %.2fx, target at most "
                  "2x); load average %s\n",
                  grouped.peer_ms / 1000, grouped.peer_cpu, grouped.ms / grouped.peer_ms, load_average().c_str());
    }
    if (wanted("metadata")) {
      const fs::path dest = p.profile / "exports";
      fs::create_directories(dest);
      // Each format of the file beside the listing that prints the same bytes.
      for (const char* format : {"csv", "tsv", "json", "ndjson"}) {
        std::vector<double> export_ms, listing_ms;
        bool ok = true;
        for (int i = 0; i < runs; ++i) {
          Run e = run(p, cli({"export", "metadata", "--dest", dest.string(), "--format", format, "--fields", "all"}));
          Run l = run(p, cli({"search", "sounds", "--all", "--format", format, "--fields", "all"}));
          export_ms.push_back(e.ms);
          listing_ms.push_back(l.ms);
          ok = ok && e.ok && l.ok;
          for (const auto& f : fs::directory_iterator(dest)) fs::remove_all(f.path());
        }
        std::printf("export metadata --format %s --fields all of %ld sounds: %.2f s (median of %d)%s\n", format, sounds,
                    percentile(export_ms, 0.5) / 1000, runs, failed(ok));
        std::printf("peer: search sounds --all --format %s --fields all: %.2f s (export / listing %.2fx, target at most "
                    "1.5x); load average %s\n",
                    format, percentile(listing_ms, 0.5) / 1000, percentile(export_ms, 0.5) / percentile(listing_ms, 0.5),
                    load_average().c_str());
      }
    }
    stop(p);
  }

  if (wanted("groups") || wanted("export")) {
    Program p = start("tags", tag_sounds, true);
    if (wanted("groups")) {
      const Pair groups = side_by_side(p, runs, cli({"get", "stats", "--group-by", "tag"}), cli({"get", "stats"}));
      std::printf("get stats --group-by tag over %ld sounds and 2,040 tags: %.2f s, program processor %.2f s (median of %d)%s\n",
                  tag_sounds, groups.ms / 1000, groups.cpu, runs, failed(groups.ok));
      std::printf("peer: get stats: %.2f s, program processor %.2f s (group-by tag / plain %.2fx, target at most 2x); "
                  "load average %s\n",
                  groups.peer_ms / 1000, groups.peer_cpu, groups.ms / groups.peer_ms, load_average().c_str());
    }
    if (wanted("export")) {
      const fs::path dest = p.profile / "exports";
      fs::create_directories(dest);
      std::vector<double> export_anon, listing_anon, export_total, listing_total, export_ms, listing_ms;
      bool ok = true;
      // Each command on a program just started: memory a command frees stays
      // resident, and a later command reusing it would show no peak at all.
      auto fresh = [&](const std::vector<std::string>& args) {
        stop(p, false);
        start_on(p);
        return peak_over(p, args);
      };
      for (int i = 0; i < runs; ++i) {
        Peak e = fresh(cli({"export", "metadata", "--dest", dest.string(), "--format", "ndjson", "--fields", "all"}));
        Peak l = fresh(cli({"search", "sounds", "--all", "--format", "ndjson", "--fields", "all"}));
        export_anon.push_back(static_cast<double>(e.anon_kib));
        listing_anon.push_back(static_cast<double>(l.anon_kib));
        export_total.push_back(static_cast<double>(e.total_kib));
        listing_total.push_back(static_cast<double>(l.total_kib));
        export_ms.push_back(e.ms);
        listing_ms.push_back(l.ms);
        ok = ok && e.ok && l.ok;
        for (const auto& f : fs::directory_iterator(dest)) fs::remove(f.path());
      }
      std::printf("export metadata --format ndjson --fields all of %ld sounds: the program's own memory peaked %.0f KiB "
                  "above what it held (all of its memory %.0f KiB), %.2f s%s\n",
                  tag_sounds, percentile(export_anon, 0.5), percentile(export_total, 0.5), percentile(export_ms, 0.5) / 1000,
                  failed(ok));
      std::printf("peer: search sounds --all --format ndjson --fields all: %.0f KiB above (all %.0f KiB), %.2f s "
                  "(export / listing: own memory %.2fx); load average %s\n",
                  percentile(listing_anon, 0.5), percentile(listing_total, 0.5), percentile(listing_ms, 0.5) / 1000,
                  percentile(export_anon, 0.5) / std::max(1.0, percentile(listing_anon, 0.5)), load_average().c_str());
    }
    stop(p);
  }

  if (wanted("unmatched")) {
    Program p = start("unmatched", 10000, false);
    const fs::path dest = p.profile / "exports";
    fs::create_directories(dest);
    // Ids past the catalogue's last sound: every one names nothing.
    auto list_of = [&](long n) {
      const fs::path path = p.profile / ("unknown-" + std::to_string(n) + ".txt");
      std::ofstream out(path);
      for (long i = 0; i < n; ++i) out << kUuid << ':' << (1000000 + i) << '\n';
      return path.string();
    };
    const std::string small = list_of(10000), large = list_of(100000);
    const std::vector<std::pair<const char*, std::vector<std::string>>> verbs{
        {"export metadata", {"export", "metadata", "--dest", dest.string()}},
        {"export files", {"export", "files", "--dest", dest.string()}},
        {"update sounds --dry-run", {"update", "sounds", "--rating", "1", "--dry-run"}},
    };
    auto from = [&](std::vector<std::string> words, const std::string& list) {
      words.push_back("--from");
      words.push_back(list);
      return cli(std::move(words));
    };
    for (const auto& [name, words] : verbs) {
      const Pair sizes = side_by_side(p, runs, from(words, large), from(words, small));
      const Pair search = side_by_side(p, runs, from(words, large), from({"search", "sounds", "--format", "ids"}, large));
      std::printf("%s --from 100,000 references that name nothing: %.2f s, program processor %.2f s (median of %d)%s\n", name,
                  sizes.ms / 1000, sizes.cpu, runs, failed(sizes.ok && search.ok));
      std::printf("peers: the same --from 10,000: %.2f s, program processor %.2f s (100,000 / 10,000 %.1fx, target at "
                  "most 10x: linear in the list); search sounds --from the 100,000: %.2f s, program processor %.2f s (%.2fx); load average %s\n",
                  sizes.peer_ms / 1000, sizes.peer_cpu, sizes.cpu / std::max(0.01, sizes.peer_cpu), search.peer_ms / 1000,
                  search.peer_cpu, search.ms / search.peer_ms, load_average().c_str());
      for (const auto& f : fs::directory_iterator(dest)) fs::remove_all(f.path());
    }
    stop(p);
  }
  return 0;
}
