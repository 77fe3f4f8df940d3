#pragma once
// A running headless program's profile whose catalogue holds two libraries
// of real (tiny) WAV files: Foley with three sounds, Ambience with one.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include <nlohmann/json.hpp>

#include "database/paths.h"
#include "fixture.h"
#include "platform/local_socket.h"
#include "test_support/program.h"
#include "test_support/wav_bytes.h"

namespace orvane::cli::testing {

namespace fs = std::filesystem;
namespace dbt = infra::database::testing;

constexpr const char* kFoley = "0a1b2c3d-0000-4000-8000-000000000001";
constexpr const char* kAmbience = "0a1b2c3d-0000-4000-8000-000000000002";

struct TwoLibraryProfile : orvane::testing::ProgramProfile {
  TwoLibraryProfile() {
    ::setenv("XDG_RUNTIME_DIR", (tmp / "run").c_str(), 1);
    auto db = dbt::open_test_db(data / "db_v5");
    add_library(db, 1, kFoley, "Foley", tmp / "foley");
    add_library(db, 2, kAmbience, "Ambience", tmp / "ambience");
    add_file(db, kFoley, 1, "Rain/rain_01.wav", 12000);
    add_file(db, kFoley, 2, "Doors/door.wav", 800);
    add_file(db, kFoley, 3, "Rain/rain, \"heavy\".wav", 3000);
    add_file(db, kAmbience, 7, "rain forest.wav", 20000);
  }
  void add_library(infra::database::Db& db, int id, const char* uuid, const char* name, const fs::path& root) {
    fs::create_directories(root);
    dbt::core_exec(db, "INSERT INTO libraries (id, uuid, display_name, root_path, created_at) VALUES (" + std::to_string(id) +
                           ", '" + uuid + "', '" + name + "', '" + root.string() + "', 0)");
    roots[uuid] = root;
  }
  void add_file(infra::database::Db& db, const char* uuid, int id, const std::string& relative, int duration_ms) {
    const auto path = roots[uuid] / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << orvane::testing::wav_bytes(4800);
    std::string name = relative.substr(relative.rfind('/') == std::string::npos ? 0 : relative.rfind('/') + 1);
    auto quoted = [](std::string s) {
      for (std::size_t at = s.find('\''); at != std::string::npos; at = s.find('\'', at + 2)) s.insert(at, "'");
      return "'" + s + "'";
    };
    dbt::lib_exec(db, uuid,
                  "INSERT INTO lib.files (id, relative_path, file_name, extension, size_bytes, modified_at, scanned_at, "
                  "format_type, sample_rate, bit_depth, channels, duration_ms) VALUES (" +
                      std::to_string(id) + ", " + quoted(relative) + ", " + quoted(name) +
                      ", 'wav', 100, 1769817600, 1769817600, 'WAV', 48000, 16, 1, " + std::to_string(duration_ms) + ")");
  }
  // The library as a scan of its own folder leaves it, real-time updates on:
  // the folder's identity kept, and its rows describing the files as they
  // are (by name and size), so the start's comparison finds nothing changed.
  void scanned_in_own_folder(int id, const char* uuid) {
    auto db = dbt::open_test_db(data / "db_v5");
    const fs::path& root = roots[uuid];
    struct ::stat st {};
    ASSERT_EQ(::stat(root.c_str(), &st), 0);
    const auto identity = infra::database::read_file_identity(root.string());
    ASSERT_TRUE(identity);
    dbt::core_exec(db, "UPDATE libraries SET watch_enabled = 1, root_fs_id = '" + *identity + "' WHERE id = " +
                           std::to_string(id));
    dbt::lib_exec(db, uuid,
                  "INSERT OR REPLACE INTO lib.scan_meta (key, value) VALUES ('root_dev', " +
                      std::to_string(static_cast<std::int64_t>(st.st_dev)) + "), ('root_ino', " +
                      std::to_string(static_cast<std::int64_t>(st.st_ino)) + ")");
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      struct ::stat file {};
      if (!e.is_regular_file() || ::stat(e.path().c_str(), &file) != 0) continue;
      dbt::lib_exec(db, uuid,
                    "UPDATE lib.files SET size_bytes = " + std::to_string(file.st_size) + ", modified_at = " +
                        std::to_string(file.st_mtime) + " WHERE file_name = '" + e.path().filename().string() + "'");
    }
  }
  orvane::testing::Finished orvane(std::vector<std::string> args) const { return orvane::testing::run_program(ORVANE_PROGRAM, args, env); }
  // Runs a shell line with the profile's environment (for jq and python).
  orvane::testing::Finished shell(const std::string& line) const {
    auto e = env;
    e["ORVANE"] = ORVANE_PROGRAM;
    return orvane::testing::run_program("/bin/sh", {"-c", line}, e);
  }
  // Each sound's rating by name, as `search sounds` lists them.
  std::map<std::string, int> ratings() const {
    auto listed = orvane({"search", "sounds", "--fields", "name,rating", "--format", "ndjson"});
    std::map<std::string, int> out;
    std::istringstream lines(listed.out);
    for (std::string line; std::getline(lines, line);) {
      auto row = nlohmann::json::parse(line, nullptr, false);
      if (row.is_object() && row.contains("name")) out[row["name"].get<std::string>()] = row["rating"].get<int>();
    }
    return out;
  }
  std::map<std::string, fs::path> roots;
};

// A reply's result (the whole reply when it is not wrapped; standard error's
// when standard output holds none).
inline nlohmann::json reply_result(const orvane::testing::Finished& run) {
  nlohmann::json reply = nlohmann::json::parse(run.out, nullptr, false);
  if (reply.is_discarded()) reply = nlohmann::json::parse(run.err, nullptr, false);
  if (reply.is_object() && reply.contains("result")) return reply["result"];
  return reply;
}

// The profile's headless program, answering queries once it is ready; ended
// by SIGTERM, which it must answer with exit code 0.
class RunningProgram {
 public:
  explicit RunningProgram(const TwoLibraryProfile& p) : app_(ORVANE_PROGRAM, {}, p.env) {
    ready_ = orvane::testing::eventually([&] { return platform::cli_pipe_answers(p.data); }) &&
             orvane::testing::eventually([&] { return p.orvane({"search", "sounds", "--limit", "1"}).code == 0; });
  }
  ~RunningProgram() {
    app_.signal(SIGTERM);
    EXPECT_EQ(app_.wait().code, 0);
  }
  bool ready() const { return ready_; }

 private:
  orvane::testing::Program app_;
  bool ready_ = false;
};

// A line a script runs (by /bin/sh, with $ORVANE set) and what it must give:
// the exit code, standard output (exactly; after "~" only contained) and a
// text standard error contains.
struct ShellCase {
  std::string line;
  int code;
  std::string out;
  std::string err;
};

inline void check_shell_lines(const TwoLibraryProfile& p, const std::vector<ShellCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto got = p.shell(c.line);
    EXPECT_EQ(got.code, c.code) << got.out << got.err;
    if (c.out.rfind('~', 0) == 0) {
      EXPECT_NE(got.out.find(c.out.substr(1)), std::string::npos) << got.out;
    } else {
      EXPECT_EQ(got.out, c.out) << got.err;
    }
    EXPECT_NE(got.err.find(c.err), std::string::npos) << got.err;
  }
}

}  // namespace orvane::cli::testing
